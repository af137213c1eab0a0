# CTest runs a GoogleTest binary once per suite rather than once per test: a
# start of the sanitized binary costs more than most tests do. A test that
# leaves the process other than it found it (forks where threads matter,
# signal dispositions, rlimits, the environment or current directory left
# changed, threads left running) is named in the alone file and gets a
# process of its own.
#
# sorvik_suite_tests(TARGET ALONE_FILE file TIMEOUT seconds)
# Once the binary is linked it lists its tests (cmake/ListSuiteTests.cmake)
# and CTest reads the entries written then. The binary's main ends a run in
# which every test skipped with SORVIK_TESTS_SKIPPED_STATUS.

set(SORVIK_TESTS_SKIPPED_STATUS 77)

function(sorvik_suite_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ALONE_FILE;TIMEOUT" "")
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  add_custom_command(OUTPUT "${ctest_file}"
    COMMAND "${CMAKE_COMMAND}"
            -D "TEST_BINARY=$<TARGET_FILE:${target}>"
            -D "CTEST_FILE=${ctest_file}"
            -D "ALONE_FILE=${arg_ALONE_FILE}"
            -D "TIMEOUT=${arg_TIMEOUT}"
            -D "SKIP_CODE=${SORVIK_TESTS_SKIPPED_STATUS}"
            -P "${CMAKE_SOURCE_DIR}/cmake/ListSuiteTests.cmake"
    DEPENDS ${target} "${arg_ALONE_FILE}" "${CMAKE_SOURCE_DIR}/cmake/ListSuiteTests.cmake"
    COMMENT "Listing the suites of ${target}"
    VERBATIM)
  add_custom_target(${target}_suites ALL DEPENDS "${ctest_file}")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS [==[${ctest_file}]==])\n"
    "  include([==[${ctest_file}]==])\n"
    "else()\n"
    "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
