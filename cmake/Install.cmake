# What `cmake --install` puts under the prefix, and the Debian package CPack
# makes of it (scripts/package).
#   bin/lithophane-gcode, bin/lithophane (with the window)
#   share/applications/lithophane.desktop
#   share/icons/hicolor/<size>/apps/lithophane.png, scalable/apps/lithophane.svg
#   share/man/man1/lithophane-gcode.1.gz
include(GNUInstallDirs)

install(TARGETS lithophane-gcode RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(LITHO_BUILD_GUI)
  install(TARGETS lithophane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/data/lithophane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/lithophane.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Manual pages are installed compressed, as Debian's policy asks.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(MAN_PAGE_GZ ${PROJECT_BINARY_DIR}/man/lithophane-gcode.1.gz)
add_custom_command(
  OUTPUT ${MAN_PAGE_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/lithophane-gcode.1 ${PROJECT_BINARY_DIR}/man/
  COMMAND ${GZIP_PROGRAM} -9 -n -f ${PROJECT_BINARY_DIR}/man/lithophane-gcode.1
  DEPENDS ${PROJECT_SOURCE_DIR}/man/lithophane-gcode.1
  VERBATIM)
add_custom_target(man_pages ALL DEPENDS ${MAN_PAGE_GZ})
install(FILES ${MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian 12 package. Its dependencies are the runtime packages of the
# shared libraries the programs load (ldd on the built programs, dpkg -S on
# the libraries), named here so that the package build needs no dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lithophane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vevividuva Dizurovid")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lithophane milling: picture to G-code toolpath")
set(CPACK_PACKAGE_DESCRIPTION "Vevividuva Dizurovid turns a picture (BMP, JPEG, GIF, EMF or PNG) into a \
G-code toolpath that mills a lithophane: a window program, lithophane, and the command-line generator \
lithophane-gcode.")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vevividuva Dizurovid developers <lithophane@localhost>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# The versions are those dpkg-shlibdeps asks for on Debian 12.
set(LITHO_DEB_DEPENDS
  "libc6 (>= 2.34)" "libgcc-s1 (>= 3.0)" "libstdc++6 (>= 11)" "libglib2.0-0 (>= 2.12.0)"
  "libjpeg62-turbo (>= 1.3.1)" "libgif7 (>= 5.1)" "libpng16-16 (>= 1.6.2-1)" "libemf2svg1 (>= 1.1.0+ds)"
  "librsvg2-2 (>= 2.46.0)" "libcairo2 (>= 1.2.4)")
if(LITHO_BUILD_GUI)
  # The platform plugins are in their own package; without them the window
  # cannot start. A font for the window's texts is recommended.
  list(APPEND LITHO_DEB_DEPENDS "libqt6core6 (>= 6.4.0)" "libqt6gui6 (>= 6.1.2)" "libqt6widgets6 (>= 6.1.2)"
       qt6-qpa-plugins)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-dejavu-core)
endif()
list(JOIN LITHO_DEB_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
include(CPack)
