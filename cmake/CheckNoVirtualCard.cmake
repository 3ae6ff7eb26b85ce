# cmake -DNM=nm -DPROGRAM=path -P CheckNoVirtualCard.cmake
#
# Fails when the program holds any code of the virtual sound card
# (namespace platform::virtualcard), which only tests, demos and benchmarks
# may link. The program's symbol table is read with nm; it must name the main
# window, so that a stripped program cannot pass by holding no names at all.

execute_process(COMMAND ${NM} -C ${PROGRAM}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${PROGRAM}")
endif()
string(FIND "${symbols}" "TMainForm::" main_window)
if(main_window EQUAL -1)
  message(FATAL_ERROR "${PROGRAM} names no TMainForm symbol: stripped?")
endif()
string(REGEX MATCHALL "[^\n]*platform::virtualcard[^\n]*" virtual_card "${symbols}")
if(virtual_card)
  list(JOIN virtual_card "\n" lines)
  message(FATAL_ERROR "${PROGRAM} holds virtual sound card code:\n${lines}")
endif()
message(STATUS "${PROGRAM} holds no virtual sound card code")
