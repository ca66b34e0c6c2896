# cmake -DOUTPUT=file -DINPUTS=a;b;... -P KxConcat.cmake: writes the inputs
# one after the other into the output.
set(text "")
foreach(f ${INPUTS})
  file(READ ${f} part)
  string(APPEND text "${part}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
