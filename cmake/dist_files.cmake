# Writes the man pages and the desktop entry from their templates, with the
# version and the installed paths under DIST_PREFIX, into DIST_FOLDER; with
# DIST_INSTALL set also installs each where it belongs under DIST_PREFIX.
# Runs at configure time (copies for the tests) and at install time, when
# the prefix being installed to is known.
set(templates
  docs/man/demoplay.6.in|${DIST_MANDIR}/man6
  docs/man/demotool.1.in|${DIST_MANDIR}/man1
  dist/demoplay.desktop.in|${DIST_DATADIR}/applications)
set(DEMOPLAY_PRODUCTION_DIR ${DIST_PREFIX}/${DIST_GAMEDATADIR}/production)
set(DEMOPLAY_DOC_DIR ${DIST_PREFIX}/${DIST_DOCDIR})
set(DEMOPLAY_PLAYER ${DIST_PREFIX}/${DIST_PLAYERDIR}/demoplay)
foreach(entry ${templates})
  string(REPLACE "|" ";" entry ${entry})
  list(GET entry 0 template)
  list(GET entry 1 destination)
  get_filename_component(name ${template} NAME_WLE)
  configure_file(${DIST_SOURCE_DIR}/${template} ${DIST_FOLDER}/${name} @ONLY)
  if(DIST_INSTALL)
    file(INSTALL ${DIST_FOLDER}/${name} DESTINATION ${DIST_PREFIX}/${destination})
  endif()
endforeach()
