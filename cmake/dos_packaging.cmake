# The DOS zip, conference-updaters-VERSION-dos.zip: `cpack` in the DOS tree (the dos
# workflow's package step) packs the four .EXE files, README.TXT and LICENSE.TXT, the
# project's licence followed by the notices of the code from elsewhere in the programs.
# The texts have CR LF line ends, as DOS editors and TYPE expect.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME conference-updaters-${PROJECT_VERSION}-dos)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX "")
set(CPACK_STRIP_FILES OFF)
# Only the folder staged here goes in: no install rule of the tree (those are for POSIX).
set(CPACK_INSTALL_CMAKE_PROJECTS "")
# The texts are made when the tree is configured; the programs' folder is made anew
# at each build, so a program no longer built leaves nothing behind in it.
set(UPDATER_DOS_ZIP_DIR ${CMAKE_BINARY_DIR}/dos-zip)
set(dos_zip_programs_dir ${CMAKE_BINARY_DIR}/dos-zip-programs)
set(CPACK_INSTALLED_DIRECTORIES "${UPDATER_DOS_ZIP_DIR};.")

file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
file(READ ${CMAKE_CURRENT_LIST_DIR}/dos/NOTICES.TXT notices)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/dos-licence.txt CONTENT "${licence}${notices}" @ONLY)
configure_file(${CMAKE_BINARY_DIR}/dos-licence.txt ${UPDATER_DOS_ZIP_DIR}/LICENSE.TXT @ONLY
               NEWLINE_STYLE CRLF)
configure_file(${CMAKE_CURRENT_LIST_DIR}/dos/README.TXT ${UPDATER_DOS_ZIP_DIR}/README.TXT @ONLY
               NEWLINE_STYLE CRLF)

# The programs under their DOS names, copied in whenever they are built.
set(dos_zip_copies COMMAND ${CMAKE_COMMAND} -E rm -rf ${dos_zip_programs_dir}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${dos_zip_programs_dir})
set(dos_programs_staged OFF)
foreach(target IN LISTS UPDATER_DOS_PROGRAMS)
  if(TARGET ${target})
    list(APPEND dos_zip_copies COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_PROPERTY:${target},UPDATER_DOS_IMAGE>
         ${dos_zip_programs_dir}/$<UPPER_CASE:$<TARGET_FILE_BASE_NAME:${target}>>.EXE)
    set(dos_programs_staged ON)
  endif()
endforeach()
if(dos_programs_staged)
  list(APPEND CPACK_INSTALLED_DIRECTORIES "${dos_zip_programs_dir};.")
  add_custom_target(dos_zip_programs ALL ${dos_zip_copies} DEPENDS ${UPDATER_DOS_PROGRAMS}
                    COMMENT "Staging the DOS programs for the zip")

  find_package(Python3 3.8 REQUIRED COMPONENTS Interpreter)
  set(built)
  foreach(target IN LISTS UPDATER_DOS_PROGRAMS)
    list(APPEND built "$<UPPER_CASE:$<TARGET_FILE_BASE_NAME:${target}>>.EXE=$<TARGET_PROPERTY:${target},UPDATER_DOS_IMAGE>")
  endforeach()
  add_test(NAME dos_zip_contents
           COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/dos/zip_contents_test.py
                   ${UPDATER_DOS_ZIP_DIR} ${dos_zip_programs_dir} ${PROJECT_SOURCE_DIR} ${built})
endif()
