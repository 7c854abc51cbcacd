# SPDX-License-Identifier: BSD-2-Clause
# The Debian package: `cpack -G DEB` in the build directory, from the same install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "case checker for C sources, paragraph joiner and screen saver from DOS")
set(CPACK_PACKAGE_DESCRIPTION
  "Three small command-line utilities born on MS-DOS, running byte for byte as
they do there.
KORVEL finds identifiers in C and C++ sources that are written with different
upper and lower case in different places, with a survey file of every place.
PARMEL copies a text file for a word processor, joining the lines of each
paragraph. TOLVERIN saves and restores the colour text screen of a Linux
virtual console. The command processor and sort filter that KORVEL runs come
with them, among the package's helpers.")
set(DOSUTILS_MAINTAINER "dosutils maintainers <maintainers@dosutils.invalid>"
  CACHE STRING "The package's maintainer, as the Debian control file names one")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DOSUTILS_MAINTAINER})

# The licence and the history, where a Debian system keeps every package's: the copyright file
# as it is, the changelog (in the form of debian/changelog, signed by the maintainer) compressed.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9nkf ${CMAKE_BINARY_DIR}/doc/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  # Made at configure time; the target is there for what waits on it.
  add_custom_target(changelog)
  install(FILES ${CMAKE_BINARY_DIR}/doc/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # What dpkg-shlibdeps finds for these programs on Debian 12.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.4), libstdc++6 (>= 6)")
endif()
# The install a package is made from is recorded apart, so that making a package leaves
# install_manifest.txt, and with it the uninstall target, to the user's own install.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
