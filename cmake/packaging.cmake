# Installation rules and the Debian package (./vorn deb). The laid-out program folder is
# installed whole under lib/vornplayer, with launchers in bin, the desktop entry and the icon.
# The program keeps its settings in $XDG_DATA_HOME/vornplayer when its folder is not writable.
include(GNUInstallDirs)

set(VORN_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/vornplayer)
if(CMAKE_INSTALL_LIBDIR MATCHES "^lib/")
  set(VORN_PROGRAM_DIR lib/vornplayer) # one folder whatever the multiarch triplet
endif()

# Files a run of the laid-out program in place may have left there: never packaged.
install(DIRECTORY ${VORN_OUT_DIR}/ DESTINATION ${VORN_PROGRAM_DIR} USE_SOURCE_PERMISSIONS
  PATTERN "settings.ini" EXCLUDE
  PATTERN "*.tmp" EXCLUDE
  PATTERN "LastFM.Queue*" EXCLUDE
  PATTERN "NowPlaying.txt" EXCLUDE)

set(VORN_EXEC ${CMAKE_INSTALL_PREFIX}/${VORN_PROGRAM_DIR}/VornPlayer)
configure_file(${CMAKE_SOURCE_DIR}/data/desktop/vornplayer.desktop.in
  ${CMAKE_BINARY_DIR}/vornplayer.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/vornplayer.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/vornplayer.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Launchers: links in bin to the programs in their folder (the programs find their data folders
# from their own real path, so the links may live anywhere).
foreach(pair "vornplayer:VornPlayer" "vornaudio:vornaudio" "vornthemeeditor:VornThemeEditor")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 link)
  list(GET pair 1 program)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    if(EXISTS \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VORN_PROGRAM_DIR}/${program}\")
      file(MAKE_DIRECTORY \"\${bin}\")
      file(CREATE_LINK \"../${VORN_PROGRAM_DIR}/${program}\" \"\${bin}/${link}\" SYMBOLIC)
    endif()")
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornplayer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "VornPlayer developers <vornplayer@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small, fast music player for files, tracker modules and internet radio")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # dependencies found by dpkg-shlibdeps
# The libraries loaded at run time (FFmpeg through the decoder module, libcurl on first download)
# are found by dpkg-shlibdeps in the module; libcurl is opened by name.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4")
# WebP covers are read through Qt's image format plug-ins.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-image-formats-plugins")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
