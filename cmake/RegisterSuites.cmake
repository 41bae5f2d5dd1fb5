# Read by CTest with the tests of a test program: lists the program's tests and registers one test a
# suite, "<folder>:<suite>", run as the program filtered to that suite, and one test a case,
# "<folder>:<suite>.<case>", for the suites VT_CASES_REGEX matches. Disabled tests are left out as
# the framework leaves them out. Set by the caller: VT_PROGRAM, VT_FOLDER, VT_CASES_REGEX (empty:
# none), VT_WORKING_DIRECTORY. Leaves the names registered in VT_REGISTERED.
set(VT_REGISTERED "")
if(NOT EXISTS "${VT_PROGRAM}")
  # A program that was not built fails as a test rather than leaving its tests out unseen.
  add_test("${VT_FOLDER}:NOT_BUILT" "${VT_PROGRAM}")
  return()
endif()
execute_process(COMMAND "${VT_PROGRAM}" --gtest_list_tests OUTPUT_VARIABLE listing
                RESULT_VARIABLE listed TIMEOUT 120)
if(NOT listed EQUAL 0)
  add_test("${VT_FOLDER}:NOT_LISTED" "${VT_PROGRAM}" --gtest_list_tests)
  return()
endif()

macro(vt_register name filter)
  add_test("${name}" "${VT_PROGRAM}" "--gtest_filter=${filter}")
  set_tests_properties("${name}" PROPERTIES LABELS "${VT_FOLDER}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                       WORKING_DIRECTORY "${VT_WORKING_DIRECTORY}")
  list(APPEND VT_REGISTERED "${name}")
endmacro()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(by_case FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    set(by_case FALSE)
    if(VT_CASES_REGEX AND suite MATCHES "${VT_CASES_REGEX}")
      set(by_case TRUE)
    elseif(NOT suite MATCHES "(^|/)DISABLED_")
      vt_register("${VT_FOLDER}:${suite}" "${suite}.*")
    endif()
  elseif(by_case AND line MATCHES "^  ([^ ]+)")
    set(case "${CMAKE_MATCH_1}")
    if(NOT case MATCHES "^DISABLED_")
      vt_register("${VT_FOLDER}:${suite}.${case}" "${suite}.${case}")
    endif()
  endif()
endforeach()
