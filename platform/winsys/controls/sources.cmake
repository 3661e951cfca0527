# The built-in controls of KWINSYS; the core's CMake adds these to the module.
# The *_model.cpp files hold the controls' logic without any window, so the
# controls' tests compile them directly (KORALIND_WINSYS_CONTROL_MODEL_SOURCES).
set(KORALIND_WINSYS_CONTROL_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/button_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notebook_model.cpp)
set(KORALIND_WINSYS_CONTROL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/button.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notebook.cpp
  ${KORALIND_WINSYS_CONTROL_MODEL_SOURCES})
