# The built-in controls of KWINSYS; the core's CMake adds these to the module.
set(KORALIND_WINSYS_CONTROL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text.cpp)
