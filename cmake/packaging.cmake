# Packages: `cpack -G DEB` in the Release build folder (build-gcc-release, as CI makes
# it) turns what `cmake --install` puts in place into a Debian package, its library
# dependencies found by dpkg-shlibdeps; on Windows `cpack` makes the zip.
set(UPDATER_PACKAGE_MAINTAINER "Thornlay's Software <updaters@thornlay.invalid>"
    CACHE STRING "The maintainer named in the packages")
set(CPACK_PACKAGE_NAME "conference-updaters")
set(CPACK_PACKAGE_VENDOR "Thornlay's Software")
set(CPACK_PACKAGE_CONTACT "${UPDATER_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "renumber message conferences in configuration files")
set(CPACK_PACKAGE_DESCRIPTION
    "After a hub has re-sorted its message conferences, these four text-mode\n\
programs give the conferences in a configuration file their new numbers from\n\
the conference map UPDATE.DAT: quvant (a node's Corvan configuration), quvar\n\
(the hub's), pelk (the Pellix configuration) and brimo (the Brimlow areas\n\
file). Each runs full screen on a terminal, or without screens from a script.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A native package (no Debian revision): the project makes its own package, so its
# changelog is the project's and a new package comes with a new version.
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

if(UPDATER_DOS_HARNESS)
  include(${CMAKE_CURRENT_LIST_DIR}/dos_packaging.cmake)
elseif(WIN32)
  # One zip of the four .exe files and two texts, with CR LF line ends: Notepad before
  # Windows 10 shows a text with LF alone as one long line.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME conference-updaters-${PROJECT_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
  configure_file(${PROJECT_SOURCE_DIR}/platform/windows/README.txt README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
          DESTINATION .)
else()
  # The licence in Debian's machine-readable form and the package's changelog, in the
  # folder Debian gives each package's documents.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${licence}")
  set(UPDATER_COPYRIGHT "${CMAKE_MATCH_1}")
  string(FIND "${licence}" "Permission" terms)
  string(SUBSTRING "${licence}" ${terms} -1 terms)
  string(STRIP "${terms}" terms)
  # Continuation lines begin with a blank, and an empty line is a lone dot.
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " terms "${terms}")
  set(UPDATER_LICENCE_TEXT " ${terms}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in copyright @ONLY)

  configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in changelog @ONLY)
  updater_gzip(${CMAKE_CURRENT_BINARY_DIR}/changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)

  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/conference-updaters)

  # Stripping, for the package or `cmake --install --strip`, also takes the compilers'
  # notes (.comment), as Debian's own tools do.
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        foreach(program quvant quvar pelk brimo)
          execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                                  --remove-section=.note
                                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                          COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
      endif()")
  endif()
endif()
include(CPack)
