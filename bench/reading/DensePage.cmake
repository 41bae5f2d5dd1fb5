# cmake -DSCRIPT=piano_dense.py -DPYTHON=... -DLILYPOND=... -DOUT=dir/name -DTALL=0|1 -P DensePage.cmake
# Typesets one page of the dense piano score at 300 dpi into OUT.png. TALL=1 sets the two pages'
# sixteen systems on one page of twice the height, so that twice the content reads as one page.
execute_process(COMMAND ${PYTHON} ${SCRIPT} 2 OUTPUT_VARIABLE score RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${SCRIPT} failed")
endif()
if(TALL)
  string(REPLACE "\\pageBreak" "\\break" score "${score}")
  string(REPLACE "#(set-paper-size \"a4\")" "paper-width = 210\\mm paper-height = 594\\mm" score "${score}")
else()
  execute_process(COMMAND ${PYTHON} ${SCRIPT} 1 OUTPUT_VARIABLE score RESULT_VARIABLE failed)
endif()
file(WRITE ${OUT}.ly "${score}")
get_filename_component(folder ${OUT} DIRECTORY)
execute_process(COMMAND ${LILYPOND} -dno-point-and-click --png -dresolution=300 -o ${OUT} ${OUT}.ly
                WORKING_DIRECTORY ${folder} RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
if(failed OR NOT EXISTS ${OUT}.png)
  message(FATAL_ERROR "LilyPond did not typeset ${OUT}.ly")
endif()
