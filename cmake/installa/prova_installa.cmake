# Installs the build into a fresh prefix and checks the layout the
# self-update relies on: exactly these files, the program executable, the
# marker, the trivo folder, the link and a desktop entry naming the program.
#   cmake -DBUILD=<build dir> -DPREFISSO=<empty folder> -P prova_installa.cmake
file(REMOVE_RECURSE "${PREFISSO}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFISSO}"
                RESULT_VARIABLE esito OUTPUT_QUIET)
if(NOT esito EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${esito}")
endif()

file(GLOB_RECURSE trovati LIST_DIRECTORIES true RELATIVE "${PREFISSO}" "${PREFISSO}/*")
list(SORT trovati)
set(attesi
  bin
  bin/quiverel-librarian
  lib
  lib/quiverel-librarian
  lib/quiverel-librarian/.quiverel-installazione
  lib/quiverel-librarian/quiverel-librarian
  lib/quiverel-librarian/quiverel-librarian.svg
  lib/quiverel-librarian/trivo
  share
  share/applications
  share/applications/quiverel-librarian.desktop)
if(NOT trovati STREQUAL attesi)
  message(FATAL_ERROR "installed files:\n${trovati}\nexpected:\n${attesi}")
endif()

set(cartella "${PREFISSO}/lib/quiverel-librarian")
if(NOT IS_SYMLINK "${PREFISSO}/bin/quiverel-librarian")
  message(FATAL_ERROR "bin/quiverel-librarian is not a link")
endif()
file(READ "${cartella}/.quiverel-installazione" segno)
if(NOT segno STREQUAL "quiverel-installazione 1\n")
  message(FATAL_ERROR "the installation marker reads: ${segno}")
endif()
file(READ "${PREFISSO}/share/applications/quiverel-librarian.desktop" voce)
foreach(riga IN ITEMS "Exec=\"${cartella}/quiverel-librarian\"" "Icon=${cartella}/quiverel-librarian.svg"
                      "Type=Application" "Name=Quiverel Librarian")
  string(FIND "${voce}" "${riga}\n" dove)
  if(dove LESS 0)
    message(FATAL_ERROR "the desktop entry lacks ${riga}:\n${voce}")
  endif()
endforeach()
execute_process(COMMAND test -x "${cartella}/quiverel-librarian" RESULT_VARIABLE eseguibile)
if(NOT eseguibile EQUAL 0)
  message(FATAL_ERROR "the installed program is not executable")
endif()
file(REMOVE_RECURSE "${PREFISSO}")
