# What `cmake --install` puts where (any --prefix, and DESTDIR):
#   bin/                                   demoplay (DEMOPLAY_PLAYER_DIR), demotool
#   share/demoplay/production/             the sample production, ready to play (DEMOPLAY_DATA_DIR)
#   share/doc/demoplay/                    README.md, LICENSE and docs/
#   share/man/man6/demoplay.6, man1/demotool.1
#   share/applications/demoplay.desktop    starts the installed sample
#   share/metainfo/                        the AppStream description of the player
#   share/icons/hicolor/*/apps/            the icon: the SVG and PNGs drawn from it
#   share/bash-completion/completions/     completion for both programs

install(TARGETS demoplay RUNTIME DESTINATION ${DEMOPLAY_PLAYER_DIR})
install(TARGETS demotool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Without demotool build's record and lock: they describe the build tree, not the installed copy.
install(DIRECTORY ${PROJECT_BINARY_DIR}/production/ DESTINATION ${DEMOPLAY_DATA_DIR}/production
  PATTERN ".demotool-build*" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs PATTERN man EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/dist/demoplay.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/dist/example.demoplay.demoplay.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/dist/bash-completion/demoplay ${PROJECT_SOURCE_DIR}/dist/bash-completion/demotool
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Menus that cannot scale the SVG take a PNG of the nearest size: each drawn
# from the SVG, so the two never differ.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_source ${PROJECT_SOURCE_DIR}/dist/demoplay.svg)
set(icons)
foreach(size 16 24 32 48 64 128 256)
  set(icon ${PROJECT_BINARY_DIR}/dist/icons/${size}x${size}/demoplay.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/dist/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${icon} ${icon_source}
    DEPENDS ${icon_source} VERBATIM)
  list(APPEND icons ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(icons ALL DEPENDS ${icons})

# The man pages and the desktop entry name installed paths: written now for
# the tests (${PROJECT_BINARY_DIR}/dist), and again at install time, when the
# prefix being installed to is known.
set(DIST_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(DIST_MANDIR ${CMAKE_INSTALL_MANDIR})
set(DIST_DATADIR ${CMAKE_INSTALL_DATADIR})
set(DIST_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(DIST_PLAYERDIR ${DEMOPLAY_PLAYER_DIR})
set(DIST_GAMEDATADIR ${DEMOPLAY_DATA_DIR})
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
  set(DIST_GAMEDATADIR \"${DEMOPLAY_DATA_DIR}\")
  set(DIST_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(DIST_FOLDER \"${PROJECT_BINARY_DIR}/dist/installed\")
  set(DIST_INSTALL ON)
  include(\"${PROJECT_SOURCE_DIR}/cmake/dist_files.cmake\")
")
