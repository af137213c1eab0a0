# Run after each link of the test binary (cmake -P): lists its tests and
# writes the CTest file of cmake/SuiteTests.cmake, one entry per suite plus
# one per test that stays alone.
#   TEST_BINARY  the test binary
#   CTEST_FILE   the file to write
#   ALONE_FILE   patterns of the tests that stay alone, one a line
#   TIMEOUT      seconds one entry may run
#   SKIP_CODE    the exit status of an entry whose tests all skipped

execute_process(COMMAND "${TEST_BINARY}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing_err RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_BINARY} --gtest_list_tests failed (${status}):\n${listing}${listing_err}")
endif()

# A pattern is a test filter of the binary (`*` any run of characters,
# `?` one), as in --gtest_filter.
file(STRINGS "${ALONE_FILE}" alone_lines)
set(alone_regexes)
foreach(line IN LISTS alone_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(REGEX REPLACE "([][.+^$(){}|\\\\])" "\\\\\\1" regex "${line}")
  string(REPLACE "*" ".*" regex "${regex}")
  string(REPLACE "?" "." regex "${regex}")
  list(APPEND alone_regexes "^${regex}$")
endforeach()

# The listing: "Suite." lines, each followed by its tests indented by two
# spaces; parameterized ones carry a "  # ..." note after the name.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
set(suites)
set(suite "")
foreach(line IN LISTS listing)
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(grouped_${suite})
    set(alone_${suite})
  elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
    set(test "${suite}.${CMAKE_MATCH_1}")
    set(on_its_own FALSE)
    foreach(regex IN LISTS alone_regexes)
      if(test MATCHES "${regex}")
        set(on_its_own TRUE)
        break()
      endif()
    endforeach()
    if(on_its_own)
      list(APPEND alone_${suite} "${test}")
    else()
      list(APPEND grouped_${suite} "${test}")
    endif()
  endif()
endforeach()

set(script "")
set(entries 0)
macro(add_entry name filter cost)
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_BINARY}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TIMEOUT} SKIP_RETURN_CODE ${SKIP_CODE} COST ${cost})\n")
  math(EXPR entries "${entries} + 1")
endmacro()
foreach(suite IN LISTS suites)
  list(LENGTH grouped_${suite} grouped)
  if(grouped GREATER 0)
    set(filter "${suite}.*")
    if(alone_${suite})
      list(JOIN alone_${suite} ":" excluded)
      string(APPEND filter "-${excluded}")
    endif()
    add_entry("${suite}" "${filter}" ${grouped})
  endif()
  foreach(test IN LISTS alone_${suite})
    add_entry("${test}" "${test}" 1)
  endforeach()
endforeach()
if(entries EQUAL 0)
  message(FATAL_ERROR "${TEST_BINARY} lists no tests")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
