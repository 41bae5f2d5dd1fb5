# Run from the source root: cmake -P tests/OptimisedSources.cmake
# The files the sanitizer build optimises are named by hand (scripts/sanitizer-build.sh). Checks
# that every one of them is a file of the tree, and that a configure given a name that is not
# stops with a message naming it rather than leaving the file unoptimised.
cmake_minimum_required(VERSION 3.25)

if(DEFINED NAMES)
  # One configure's call of the helper, with the names given ("|" between them).
  include(${CMAKE_CURRENT_LIST_DIR}/../cmake/VtHelpers.cmake)
  string(REPLACE "|" ";" VT_OPTIMISED_SOURCES "${NAMES}")
  vt_optimise_sources("")
  return()
endif()

file(READ scripts/sanitizer-build.sh script)
if(NOT script MATCHES "\noptimised_sources=\"([^\"\n]+)\"")
  message(FATAL_ERROR "no optimised_sources=\"...\" line read from scripts/sanitizer-build.sh")
endif()
string(REPLACE ";" "|" names "${CMAKE_MATCH_1}")

# name list | whether the configure goes on | what its message must hold
set(cases
  "${names}" ok ""
  "${names}|" ok ""
  "${names}|Code/editor/PageImages.cpp" fails "names \"Code/editor/PageImages.cpp\", which is no file"
  "Code/editor" fails "names \"Code/editor\", which is no file"
  "tests/Quenz/GrangeMerger.cpp|${names}" fails "names \"tests/Quenz/GrangeMerger.cpp\"")
set(failures 0)
while(cases)
  list(POP_FRONT cases given expected message)
  execute_process(COMMAND ${CMAKE_COMMAND} -DNAMES=${given} -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(expected STREQUAL "ok" AND NOT rc EQUAL 0)
    message(SEND_ERROR "${given}: the configure stopped: ${err}")
    math(EXPR failures "${failures} + 1")
  elseif(expected STREQUAL "fails" AND (rc EQUAL 0 OR NOT err MATCHES "VT_OPTIMISED_SOURCES"))
    message(SEND_ERROR "${given}: the configure went on (${rc}): ${err}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT message STREQUAL "")
    string(FIND "${err}" "${message}" at)
    if(at LESS 0)
      message(SEND_ERROR "${given}: the message does not say '${message}': ${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endwhile()
if(failures EQUAL 0)
  message(STATUS "the sanitizer build's optimised files are all there; a name of no file stops the configure")
endif()
