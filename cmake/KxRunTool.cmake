# cmake -DPROGRAM=... -DARGS=a;b -DINPUT=file -DWORKDIR=dir -DOUTPUT=file
#       [-DWRITTEN_IN=dir|dir] [-DOPTIONAL=reason] -P KxRunTool.cmake
# Runs one of our programs at build time with standard input from INPUT
# (so that a console dialog never waits for a person) in WORKDIR, and
# checks that it made OUTPUT; a file of OUTPUT's name that the program
# wrote into one of the WRITTEN_IN folders is moved there first. A missing OUTPUT fails the build, unless
# OPTIONAL gives the reason why the step may not be possible yet: then
# the build goes on with a warning and the program's messages.
execute_process(COMMAND ${PROGRAM} ${ARGS}
  INPUT_FILE ${INPUT}
  WORKING_DIRECTORY ${WORKDIR}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
get_filename_component(name ${OUTPUT} NAME)
string(REPLACE "|" ";" folders "${WRITTEN_IN}")
foreach(dir ${folders})
  if(NOT EXISTS ${OUTPUT} AND EXISTS ${dir}/${name})
    file(RENAME ${dir}/${name} ${OUTPUT})
  endif()
endforeach()
if(NOT EXISTS ${OUTPUT})
  if(DEFINED OPTIONAL)
    message(WARNING "${OUTPUT} was not made (${OPTIONAL}); the program said:\n${out}")
  else()
    message(FATAL_ERROR "${OUTPUT} was not made (status ${status}); the program said:\n${out}")
  endif()
endif()
