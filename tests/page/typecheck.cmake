# Runs the TypeScript check and ends with the closing line CI reads.
execute_process(COMMAND ${NODE} node_modules/typescript/bin/tsc --noEmit RESULT_VARIABLE rc)
if(rc EQUAL 0)
  message("1 passed, 0 failed")
else()
  message("0 passed, 1 failed")
  message(FATAL_ERROR "type check failed")
endif()
