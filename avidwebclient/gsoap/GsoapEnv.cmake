# Generates the Interplay "Assets" stubs into OUT: the service from Assets.h
# in the C++ namespace NS (client stubs with ROLE -C, server with -S), and,
# with ENV set, the global header and fault of env.h.
execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory ${OUT})
execute_process(COMMAND ${SOAPCPP2} ${ROLE} -j -L -x -w -q${NS} -d${OUT} -I${IMPORT} ${SRC}/Assets.h
                OUTPUT_FILE ${OUT}/soapcpp2-${NS}.log ERROR_FILE ${OUT}/soapcpp2-${NS}.log
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "soapcpp2 failed on Assets.h, see ${OUT}/soapcpp2-${NS}.log")
endif()
if(ENV)
  execute_process(COMMAND ${SOAPCPP2} -L -x -w -penv -d${OUT} ${SRC}/env.h
                  OUTPUT_FILE ${OUT}/soapcpp2-env.log ERROR_FILE ${OUT}/soapcpp2-env.log
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "soapcpp2 failed on env.h, see ${OUT}/soapcpp2-env.log")
  endif()
endif()
