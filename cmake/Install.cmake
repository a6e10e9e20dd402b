# What `cmake --install` puts under the prefix, and the Debian package CPack
# makes of it (scripts/package).
#   bin/lithophane-gcode, bin/lithophane (with the window)
#   share/applications/lithophane.desktop
#   share/icons/hicolor/<size>/apps/lithophane.png, scalable/apps/lithophane.svg
#   share/man/man1/lithophane-gcode.1.gz, lithophane.1.gz (with the window)
#   share/doc/lithophane/copyright, changelog.gz
include(GNUInstallDirs)

install(TARGETS lithophane-gcode RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(LITHO_BUILD_GUI)
  install(TARGETS lithophane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/data/lithophane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/lithophane.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Manual pages are installed compressed, as Debian's policy asks: the
# command line's always, the window's with the window.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(LITHO_MAN_PAGES lithophane-gcode)
if(LITHO_BUILD_GUI)
  list(APPEND LITHO_MAN_PAGES lithophane)
endif()
set(LITHO_MAN_PAGES_GZ)
foreach(page IN LISTS LITHO_MAN_PAGES)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/${page}.1 ${PROJECT_BINARY_DIR}/man/
    COMMAND ${GZIP_PROGRAM} -9 -n -f ${PROJECT_BINARY_DIR}/man/${page}.1
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1
    VERBATIM)
  list(APPEND LITHO_MAN_PAGES_GZ ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${LITHO_MAN_PAGES_GZ})
install(FILES ${LITHO_MAN_PAGES_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Who answers for the package: its Maintainer field and the changelog's
# signature. Set it to the packager's own name and address.
set(LITHO_PACKAGE_MAINTAINER "Vevividuva Dizurovid packaging <packaging@vevividuva-dizurovid.example>"
    CACHE STRING "The Debian package's maintainer, \"Name <address>\"")

# The package's documents under share/doc/lithophane: the copyright file and
# the changelog, compressed as Debian's policy asks. The package is native
# (its version has no Debian revision; there is no separate upstream), so
# the changelog is changelog.gz, not changelog.Debian.gz.
set(LITHO_CHANGELOG ${PROJECT_BINARY_DIR}/doc/changelog)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${LITHO_CHANGELOG} @ONLY)
add_custom_command(
  OUTPUT ${LITHO_CHANGELOG}.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -k -f ${LITHO_CHANGELOG}
  DEPENDS ${LITHO_CHANGELOG}
  VERBATIM)
add_custom_target(package_documents ALL DEPENDS ${LITHO_CHANGELOG}.gz)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${LITHO_CHANGELOG}.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lithophane)

# The Debian 12 package. Its dependencies are the runtime packages of the
# shared libraries the programs load (ldd on the built programs, dpkg -S on
# the libraries), named here so that the package build needs no dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lithophane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vevividuva Dizurovid")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture to G-code toolpath for milling a lithophane")
# The extended description, one line of the control file each (under 80
# characters).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Vevividuva Dizurovid turns a picture (BMP, JPEG, GIF, EMF or PNG) into a"
  "G-code toolpath for a three-axis CNC mill (GRBL 1.1, LinuxCNC) that mills"
  "a lithophane: a relief whose depth follows the picture's brightness, so"
  "that light shining through the milled panel shows the picture."
  ""
  "The package holds the window program, lithophane, with a preview of the"
  "lit piece and its machining time, and the command-line generator,"
  "lithophane-gcode, for batch work and scripting.")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LITHO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# The versions are those dpkg-shlibdeps asks for on Debian 12.
set(LITHO_DEB_DEPENDS
  "libc6 (>= 2.34)" "libgcc-s1 (>= 3.0)" "libstdc++6 (>= 11)" "libglib2.0-0 (>= 2.12.0)"
  "libjpeg62-turbo (>= 1.3.1)" "libgif7 (>= 5.1)" "libpng16-16 (>= 1.6.2-1)" "libemf2svg1 (>= 1.1.0+ds)"
  "librsvg2-2 (>= 2.46.0)" "libcairo2 (>= 1.2.4)")
if(LITHO_BUILD_GUI)
  # The platform plugins are in their own package; without them the window
  # cannot start. The window is laid out for Liberation Sans (WindowFont):
  # in a wider substitute the right-aligned titles lose their first letters.
  list(APPEND LITHO_DEB_DEPENDS "libqt6core6 (>= 6.4.0)" "libqt6gui6 (>= 6.1.2)" "libqt6widgets6 (>= 6.1.2)"
       qt6-qpa-plugins "fonts-liberation2 | fonts-liberation")
endif()
list(JOIN LITHO_DEB_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
include(CPack)
