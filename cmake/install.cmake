# What `cmake --install` puts where (any --prefix, and DESTDIR):
#   bin/                                   demoplay (DEMOPLAY_PLAYER_DIR), demotool
#   share/demoplay/production/             the sample production, ready to play
#   share/doc/demoplay/                    README.md and docs/
#   share/man/man6/demoplay.6, man1/demotool.1
#   share/applications/demoplay.desktop    starts the installed sample
#   share/icons/hicolor/scalable/apps/     the icon
#   share/bash-completion/completions/     completion for both programs

install(TARGETS demoplay RUNTIME DESTINATION ${DEMOPLAY_PLAYER_DIR})
install(TARGETS demotool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Without demotool build's record and lock: they describe the build tree, not the installed copy.
install(DIRECTORY ${PROJECT_BINARY_DIR}/production/ DESTINATION ${CMAKE_INSTALL_DATADIR}/demoplay/production
  PATTERN ".demotool-build*" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs PATTERN man EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/dist/demoplay.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/dist/bash-completion/demoplay ${PROJECT_SOURCE_DIR}/dist/bash-completion/demotool
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The man pages and the desktop entry name installed paths: written now for
# the tests (${PROJECT_BINARY_DIR}/dist), and again at install time, when the
# prefix being installed to is known.
set(DIST_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(DIST_MANDIR ${CMAKE_INSTALL_MANDIR})
set(DIST_DATADIR ${CMAKE_INSTALL_DATADIR})
set(DIST_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(DIST_PLAYERDIR ${DEMOPLAY_PLAYER_DIR})
set(DIST_PREFIX ${CMAKE_INSTALL_PREFIX})
set(DIST_FOLDER ${PROJECT_BINARY_DIR}/dist)
set(DIST_INSTALL OFF)
include(${PROJECT_SOURCE_DIR}/cmake/dist_files.cmake)
install(CODE "
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(DIST_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(DIST_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
  set(DIST_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(DIST_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
  set(DIST_PLAYERDIR \"${DEMOPLAY_PLAYER_DIR}\")
  set(DIST_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(DIST_FOLDER \"${PROJECT_BINARY_DIR}/dist/installed\")
  set(DIST_INSTALL ON)
  include(\"${PROJECT_SOURCE_DIR}/cmake/dist_files.cmake\")
")
