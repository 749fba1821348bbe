# Checks that the shipped program carries nothing of the test builds: no
# weak undefined symbol of its own, which a preloaded library could define
# (the test builds' trust of their own authority and update key is linked
# into them as objects instead), and no symbol of the test support.
#   cmake -DPROGRAMMA=<program file> -P prova_simboli.cmake
execute_process(COMMAND nm -C --dynamic --undefined-only "${PROGRAMMA}"
                OUTPUT_VARIABLE dinamici RESULT_VARIABLE esito)
if(NOT esito EQUAL 0)
  message(FATAL_ERROR "nm could not read ${PROGRAMMA}")
endif()
string(REGEX MATCHALL "[^\n]* [wv] ql::[^\n]*" deboli "${dinamici}")
if(deboli)
  message(FATAL_ERROR "weak undefined symbols in the program:\n${deboli}")
endif()
execute_process(COMMAND nm -C "${PROGRAMMA}" OUTPUT_VARIABLE tutti RESULT_VARIABLE esito)
if(NOT esito EQUAL 0)
  message(FATAL_ERROR "nm could not read ${PROGRAMMA}")
endif()
string(REGEX MATCHALL "[^\n]*ql::testing::[^\n]*" di_prova "${tutti}")
if(di_prova)
  message(FATAL_ERROR "test support in the program:\n${di_prova}")
endif()
