# `cmake --install build --prefix <prefix>` lays the program out as one
# folder that the self-update can replace whole:
#   <prefix>/lib/quiverel-librarian/    the program, its icon, the marker
#                                       that says it was installed, and
#                                       trivo/ where the maker's tool goes
#   <prefix>/bin/quiverel-librarian     a link to the program
#   <prefix>/share/applications/quiverel-librarian.desktop
# The desktop entry names the program and icon by absolute path, so the
# launcher finds them under any prefix. Test doubles are never installed.
set(QL_CARTELLA_INSTALLATA lib/quiverel-librarian)

install(TARGETS quiverel-librarian RUNTIME DESTINATION ${QL_CARTELLA_INSTALLATA})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/installa/quiverel-librarian.svg
        DESTINATION ${QL_CARTELLA_INSTALLATA})
install(CODE "
  set(radice \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(cartella \"\${CMAKE_INSTALL_PREFIX}/${QL_CARTELLA_INSTALLATA}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${cartella}/trivo\")
  file(WRITE \"\$ENV{DESTDIR}\${cartella}/.quiverel-installazione\" \"quiverel-installazione 1\\n\")
  file(MAKE_DIRECTORY \"\${radice}/bin\")
  file(CREATE_LINK \"../${QL_CARTELLA_INSTALLATA}/quiverel-librarian\"
       \"\${radice}/bin/quiverel-librarian\" SYMBOLIC)
  file(READ \"${PROJECT_SOURCE_DIR}/cmake/installa/quiverel-librarian.desktop.in\" voce)
  string(REPLACE \"@CARTELLA@\" \"\${cartella}\" voce \"\${voce}\")
  file(WRITE \"\${radice}/share/applications/quiverel-librarian.desktop\" \"\${voce}\")
  message(STATUS \"Installing: \${radice}/share/applications/quiverel-librarian.desktop\")
")

if(NOT QL_FUZZ)
  add_test(NAME installa.disposizione
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DPREFISSO=${CMAKE_BINARY_DIR}/prova-installa
            -P ${PROJECT_SOURCE_DIR}/cmake/installa/prova_installa.cmake)
  set_tests_properties(installa.disposizione PROPERTIES LABELS integration TIMEOUT 120)
endif()
