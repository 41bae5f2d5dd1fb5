# vt_optimised_options(<variable>): the options of the code optimised whatever the build type.
function(vt_optimised_options out)
  set(options -O1)
  if(VT_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Under the checkers the engine's one-line pixel and map accessors grow past clang's inlining
    # limit, and a call each is most of a page's reading time: a higher limit inlines them again.
    # The object-size check is left to the address checker, which finds the same overruns; the
    # vptr check, a type look-up at every member call through the engine's polymorphic maps and
    # regions, is left out here only. Together they halve the time the checked tests take.
    list(APPEND options -fno-sanitize=object-size,vptr -mllvm -inline-threshold=500)
  endif()
  set(${out} ${options} PARENT_SCOPE)
endfunction()

# vt_optimise_sources(<files>): those of the files named in VT_OPTIMISED_SOURCES are optimised so,
# each compiled on its own (a file with options of its own is no part of a unity unit). A name
# that is no file of the tree stops the configure: the names are written by hand, and a file
# renamed or moved would otherwise go back to unoptimised without a word.
function(vt_optimise_sources files)
  vt_optimised_options(options)
  foreach(f IN LISTS VT_OPTIMISED_SOURCES)
    if(f STREQUAL "")
      continue()
    endif()
    if(NOT EXISTS "${CMAKE_SOURCE_DIR}/${f}" OR IS_DIRECTORY "${CMAKE_SOURCE_DIR}/${f}")
      message(FATAL_ERROR "VT_OPTIMISED_SOURCES names \"${f}\", which is no file of ${CMAKE_SOURCE_DIR} "
                          "(renamed or moved?): name it as it is now, from the source root")
    endif()
    set(f ${CMAKE_SOURCE_DIR}/${f})
    if(f IN_LIST files)
      set_source_files_properties(${f} PROPERTIES COMPILE_OPTIONS "${options}")
    endif()
  endforeach()
endfunction()

# vt_library(<name> [DEPS <libs>...] [EXTRA <sources>...])
# One static library per Code/ folder: every .cpp under the folder (recursively) is compiled into it.
# EXTRA sources of another folder are compiled into this library only: the library of their own
# folder (which comes later in the order) leaves them out.
function(vt_library name)
  cmake_parse_arguments(VT "" "" "DEPS;EXTRA" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  get_property(borrowed GLOBAL PROPERTY VT_BORROWED_SOURCES)
  if(borrowed AND srcs)
    list(REMOVE_ITEM srcs ${borrowed})
  endif()
  if(VT_EXTRA)
    set_property(GLOBAL APPEND PROPERTY VT_BORROWED_SOURCES ${VT_EXTRA})
  endif()
  add_library(${name} STATIC ${srcs} ${VT_EXTRA})
  if(VT_UNITY_LIBS)
    # Eight files a unit: a unit reads the Qt and standard headers once for its eight files, which
    # takes a third of the time the files take one by one. The files of cmake/unity-alone.txt
    # define a file-local name that another file of their unit defines too (or a macro that
    # changes the next): they are compiled on their own.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/unity-alone.txt alone REGEX "^[^#]")
    foreach(f IN LISTS alone)
      set(f ${CMAKE_SOURCE_DIR}/${f})
      if(f IN_LIST srcs OR f IN_LIST VT_EXTRA)
        set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  if(name IN_LIST VT_OPTIMISED_LIBS)
    # The recognition engine's libraries, optimised even in an unoptimised build: the checkers'
    # builds otherwise spend most of their test time reading pages.
    vt_optimised_options(options)
    target_compile_options(${name} PRIVATE ${options})
  else()
    vt_optimise_sources("${srcs};${VT_EXTRA}")
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/Code ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  if(VT_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  target_compile_definitions(${name} PUBLIC VT_INSTALL_PREFIX="${CMAKE_INSTALL_PREFIX}")
  target_link_libraries(${name} PUBLIC ${VT_DEPS})
  # The resources are read at run time only, so the libraries compile while the generators run;
  # the programs and the tests wait for them.
endfunction()

# vt_tests(<folder> LIBS <libs>... [LABELS <extra labels>...] [ALONE <files>...] [CASES <suites>...])
# One test program per tests/ folder, labelled with the folder; tests that need a display add the
# label "display" (they run offscreen, but the sanitizer run leaves them out).
# With VT_UNITY_TESTS a program's files are compiled together in eight units, each file going to
# the unit its path's hash picks, so that a file added or removed changes its own unit only. The
# test framework's and Qt's headers are then read eight times a program instead of once a file,
# which halves the time the tests take to compile. Two files of one unit must not define the same
# file-local name: when they do, the build stops with a redefinition, and one of them is renamed or
# named in ALONE (compiled on its own).
function(vt_tests folder)
  cmake_parse_arguments(VT "" "" "LIBS;LABELS;ALONE;CASES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(exe test_${folder})
  set(compiled ${srcs})
  if(VT_UNITY_TESTS)
    list(TRANSFORM VT_ALONE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    foreach(f IN LISTS VT_OPTIMISED_SOURCES)
      list(APPEND VT_ALONE ${CMAKE_SOURCE_DIR}/${f})
    endforeach()
    set(unit_dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
    set(compiled "")
    set(units "")
    foreach(src ${srcs})
      if(src IN_LIST VT_ALONE)
        list(APPEND compiled ${src})
        continue()
      endif()
      file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
      string(MD5 hash ${rel})
      string(SUBSTRING ${hash} 0 6 hash)
      math(EXPR unit "0x${hash} % 8")
      # By the path from the unit, so that the unit reads alike in every clone laid out alike and
      # the compiler cache serves them all.
      file(RELATIVE_PATH from_unit ${unit_dir} ${src})
      string(APPEND unit_${unit} "#include \"${from_unit}\"\n")
      list(APPEND units ${unit})
    endforeach()
    list(REMOVE_DUPLICATES units)
    list(SORT units)
    foreach(unit ${units})
      file(GENERATE OUTPUT ${unit_dir}/${exe}_${unit}.cpp CONTENT "${unit_${unit}}")
      list(APPEND compiled ${unit_dir}/${exe}_${unit}.cpp)
    endforeach()
  endif()
  add_executable(${exe} ${compiled})
  vt_optimise_sources("${srcs}")
  if(VT_UNITY_TESTS)
    # A fixture in a file's anonymous namespace is no less file-local for being included.
    target_compile_options(${exe} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  target_compile_options(${exe} PRIVATE -Wall -Wextra $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  target_compile_definitions(${exe} PRIVATE VT_FIXTURES_DIR="${VT_FIXTURES_DIR}"
                                            VT_RESOURCE_DIR="${VT_RESOURCE_DIR}")
  target_link_libraries(${exe} PRIVATE ${VT_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Extra labels go on the folder: the test discovery writes each property value word by word, so a
  # second label given there would be read as a property name and lost.
  if(VT_LABELS)
    set_property(DIRECTORY APPEND PROPERTY LABELS ${VT_LABELS})
  endif()
  # One CTest test a suite ("<folder>:<suite>"), run by the program filtered to that suite: starting
  # a process a test case cost four times the CPU time the cases themselves take, more still under
  # the sanitizers. The suites named in CASES take seconds a case and are registered case by case
  # ("<folder>:<suite>.<case>") so that they spread over the cores and each case has its own time-out.
  # The test names are read from the program when CTest reads the tests, so a build that adds a
  # test needs no new configure.
  string(JOIN "|" cases_regex ${VT_CASES})
  if(cases_regex)
    set(cases_regex "^(${cases_regex})$")
  endif()
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake CONTENT
"set(VT_PROGRAM \"$<TARGET_FILE:${exe}>\")
set(VT_FOLDER ${folder})
set(VT_CASES_REGEX \"${cases_regex}\")
set(VT_WORKING_DIRECTORY \"${CMAKE_CURRENT_BINARY_DIR}\")
include(\"${CMAKE_SOURCE_DIR}/cmake/RegisterSuites.cmake\")
set(${exe}_TESTS \"\${VT_REGISTERED}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake)
endfunction()

# vt_fuzzer(<name> SOURCES <files>... LIBS <libs>...)
# A libFuzzer program bin/fuzz_<name> (VT_FUZZ builds only); its seeds come from
# scripts/make-fuzz-seeds.sh.
function(vt_fuzzer name)
  cmake_parse_arguments(VT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${VT_SOURCES})
  target_compile_options(fuzz_${name} PRIVATE -Wall -Wextra -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(fuzz_${name} PRIVATE ${VT_LIBS})
endfunction()

# vt_label_suites(<test program> <label> <suite>...)
# Adds a label to the discovered tests of those suites (for example "scanner", whose tests alone are
# run again after a time-out). The test names are known only once the program has listed them, so
# this is done by a CTest script read after the discovered tests (there a label given adds to the
# test's labels).
function(vt_label_suites exe label)
  string(JOIN "|" suites ${ARGN})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${exe}_${label}_label.cmake)
  file(WRITE ${script}
    "foreach(t IN LISTS ${exe}_TESTS)\n"
    "  if(t MATCHES \"^[^:]*:(${suites})(\\\\.|$)\")\n"
    "    set_tests_properties(\"\${t}\" PROPERTIES LABELS ${label})\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# vt_generate(OUTPUT <files>... [DIRS <folders>...] <the rest of add_custom_command's arguments>)
# The custom command of a data generator. A build configured with VT_GENERATED_FROM=<another build
# folder of this tree> copies that build's outputs, and the DIRS whole, instead of making them again:
# CI's sanitizer build takes the data its first build made. The generators are always optimised and
# left uninstrumented, so the bytes are those either build would write.
set(VT_GENERATED_FROM "" CACHE PATH "Build folder whose generated data this build copies instead of making it")
function(vt_generate)
  set(keywords OUTPUT DIRS COMMAND DEPENDS COMMENT VERBATIM WORKING_DIRECTORY BYPRODUCTS)
  set(outputs "")
  set(dirs "")
  set(rest "")
  set(mode "")
  foreach(a IN LISTS ARGN)
    if(a IN_LIST keywords)
      set(mode ${a})
      if(NOT a MATCHES "^(OUTPUT|DIRS)$")
        list(APPEND rest ${a})
      endif()
    elseif(mode STREQUAL "OUTPUT")
      list(APPEND outputs ${a})
    elseif(mode STREQUAL "DIRS")
      list(APPEND dirs ${a})
    else()
      list(APPEND rest ${a})
    endif()
  endforeach()
  if(NOT VT_GENERATED_FROM)
    add_custom_command(OUTPUT ${outputs} ${rest})
    return()
  endif()
  set(paths "")
  foreach(p ${outputs} ${dirs})
    file(RELATIVE_PATH r ${CMAKE_BINARY_DIR} ${p})
    list(APPEND paths ${r})
  endforeach()
  string(REPLACE ";" "|" paths "${paths}")
  list(GET outputs 0 first)
  file(RELATIVE_PATH first ${CMAKE_BINARY_DIR} ${first})
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -DFROM=${VT_GENERATED_FROM} -DTO=${CMAKE_BINARY_DIR} -DPATHS=${paths}
            -P ${CMAKE_SOURCE_DIR}/cmake/CopyGenerated.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/CopyGenerated.cmake
    COMMENT "Copying ${first} from ${VT_GENERATED_FROM}"
    VERBATIM)
endfunction()

# vt_programs_need_resources(<folder>...)
# Every program of those source folders (and their subfolders) waits for the run-time resources;
# the libraries do not, so that they compile while the generators run.
function(vt_programs_need_resources)
  foreach(dir ${ARGN})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "EXECUTABLE")
        add_dependencies(${t} vt_resources)
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    if(subdirs)
      vt_programs_need_resources(${subdirs})
    endif()
  endforeach()
endfunction()

# vt_late_library(<target> <pkg-config prefix> <define>)
# A library the target opens itself when first used (see platform/LateLibraries.h): its headers are
# compiled against, it is not linked, and <define> names the file the library is opened by (the
# installed library's SONAME, so that it is the version the headers belong to).
function(vt_late_library target prefix define)
  find_library(${prefix}_FILE NAMES ${${prefix}_LIBRARIES} HINTS ${${prefix}_LIBRARY_DIRS} REQUIRED)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${${prefix}_FILE} OUTPUT_VARIABLE dump)
  string(REGEX MATCH "SONAME +([^\n ]+)" found "${dump}")
  if(NOT found)
    message(FATAL_ERROR "no SONAME in ${${prefix}_FILE}")
  endif()
  target_include_directories(${target} PRIVATE ${${prefix}_INCLUDE_DIRS})
  target_compile_definitions(${target} PRIVATE ${define}="${CMAKE_MATCH_1}")
endfunction()
