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
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/Code ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  if(VT_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  target_compile_definitions(${name} PUBLIC VT_INSTALL_PREFIX="${CMAKE_INSTALL_PREFIX}")
  target_link_libraries(${name} PUBLIC ${VT_DEPS})
  add_dependencies(${name} vt_resources)
endfunction()

# vt_tests(<folder> LIBS <libs>... [LABELS <extra labels>...])
# One test program per tests/ folder, labelled with the folder; tests that need a display add the
# label "display" (they run offscreen, but the sanitizer run leaves them out).
function(vt_tests folder)
  cmake_parse_arguments(VT "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(exe test_${folder})
  add_executable(${exe} ${srcs})
  target_compile_options(${exe} PRIVATE -Wall -Wextra)
  target_compile_definitions(${exe} PRIVATE VT_FIXTURES_DIR="${VT_FIXTURES_DIR}"
                                            VT_RESOURCE_DIR="${VT_RESOURCE_DIR}")
  target_link_libraries(${exe} PRIVATE ${VT_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Extra labels go on the folder: the test discovery writes each property value word by word, so a
  # second label given there would be read as a property name and lost.
  if(VT_LABELS)
    set_property(DIRECTORY APPEND PROPERTY LABELS ${VT_LABELS})
  endif()
  gtest_discover_tests(${exe}
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${folder} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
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
