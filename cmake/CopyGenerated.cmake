# Copies generated data from one build folder to another: cmake -DFROM=<build> -DTO=<build>
# -DPATHS=<path|path...> -P CopyGenerated.cmake, each path relative to both folders, a folder copied
# whole. Data missing in FROM stops the build rather than leaving the tests to meet it.
string(REPLACE "|" ";" paths "${PATHS}")
foreach(p IN LISTS paths)
  if(IS_DIRECTORY "${FROM}/${p}")
    file(COPY "${FROM}/${p}/" DESTINATION "${TO}/${p}")
  elseif(EXISTS "${FROM}/${p}")
    get_filename_component(dir "${TO}/${p}" DIRECTORY)
    file(COPY "${FROM}/${p}" DESTINATION "${dir}")
  else()
    message(FATAL_ERROR "${FROM}/${p} has not been made: build that folder first")
  endif()
endforeach()
