# Registers the tests of one GoogleTest executable with ctest, one ctest test per test suite
# (the executable run with --gtest_filter=Suite.*): a suite's cases share one process, which
# spares each of them the start of a sanitized Qt program (about half a second, most of the run
# of a quick case). The cases of the suites named in ISOLATED each run in a process of their own
# (ctest test Suite.Case), for suites whose cases need a fresh process. The suites named in
# SLOW (those that play sound in real time or wait on servers for long) get a high COST, so that
# a parallel ctest starts them first rather than last.
#
# Run after the executable is built:
#   cmake -D TEST_EXECUTABLE=... -D CTEST_FILE=... -D WORKING_DIR=... -D PROPERTIES_FILE=...
#         -D ISOLATED=Suite,... -D SLOW=Suite,... -D TIMEOUT=seconds -P discover_suites.cmake
# PROPERTIES_FILE holds the text that follows "PROPERTIES" in set_tests_properties().
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}" TIMEOUT ${TIMEOUT}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()
file(READ "${PROPERTIES_FILE}" properties)
string(REPLACE "," ";" ISOLATED "${ISOLATED}")
string(REPLACE "," ";" SLOW "${SLOW}")

function(quoted text out)
  set(eq "=")
  while(text MATCHES "]${eq}]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${text}]${eq}]" PARENT_SCOPE)
endfunction()

set(script "")
macro(add_one name filter)
  quoted("${name}" q_name)
  quoted("--gtest_filter=${filter}" q_filter)
  quoted("${TEST_EXECUTABLE}" q_exe)
  quoted("${WORKING_DIR}" q_dir)
  set(cost "")
  if(suite IN_LIST SLOW)
    set(cost " COST 1000")
  endif()
  string(APPEND script "add_test(${q_name} ${q_exe} ${q_filter})\n"
    "set_tests_properties(${q_name} PROPERTIES WORKING_DIRECTORY ${q_dir} ${properties}${cost})\n")
endmacro()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  # "Suite." (maybe followed by "  # TypeParam = ..."), then "  Case" lines (maybe with a comment).
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite IN_LIST ISOLATED AND NOT suite MATCHES "^DISABLED_")
      add_one("${suite}" "${suite}.*")
    endif()
  elseif(line MATCHES "^  ([^ ]+)$" AND suite IN_LIST ISOLATED)
    set(case "${CMAKE_MATCH_1}")
    if(NOT case MATCHES "^DISABLED_")
      add_one("${suite}.${case}" "${suite}.${case}")
    endif()
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
