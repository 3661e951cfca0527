# Builds each case target of tests/layers/CMakeLists.txt and checks that it
# compiles or fails as the case says; a failure must be the header's absence.
# -DBUILD_DIR=<build tree> -DCASES=<target>=<COMPILES|FAILS>=<header>;...
set(wrong 0)
foreach(case ${CASES})
  string(REPLACE "=" ";" fields "${case}")
  list(GET fields 0 target)
  list(GET fields 1 expect)
  list(GET fields 2 header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # g++ says "HEADER: No such file or directory", clang "'HEADER' file not found".
  string(FIND "${output}" "${header}: No such file or directory" missing)
  if(missing EQUAL -1)
    string(FIND "${output}" "'${header}' file not found" missing)
  endif()
  if(expect STREQUAL "COMPILES" AND NOT status EQUAL 0)
    message(SEND_ERROR "${target}: #include \"${header}\" should compile:\n${output}")
    math(EXPR wrong "${wrong} + 1")
  elseif(expect STREQUAL "FAILS" AND (status EQUAL 0 OR missing EQUAL -1))
    message(SEND_ERROR "${target}: #include \"${header}\" should not be found:\n${output}")
    math(EXPR wrong "${wrong} + 1")
  else()
    message(STATUS "${target}: #include \"${header}\" ${expect}, as the layers require")
  endif()
endforeach()
if(wrong GREATER 0)
  message(FATAL_ERROR "${wrong} include case(s) not as the layers require")
endif()
