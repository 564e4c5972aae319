# The compiler and linker flags Debian builds its packages with, from dpkg-buildflags:
# fortified functions, the stack protector, read-only relocations bound at start. All
# the hardening unless DEB_BUILD_MAINT_OPTIONS says otherwise. They go ahead of the
# build type's own flags, so its -O level still decides.
find_program(UPDATER_DPKG_BUILDFLAGS_PROGRAM dpkg-buildflags)
if(NOT UPDATER_DPKG_BUILDFLAGS_PROGRAM)
  message(FATAL_ERROR "dpkg-buildflags not found: apt-get install dpkg-dev "
                      "(or configure with -DUPDATER_DPKG_BUILDFLAGS=OFF)")
endif()
if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
  set(updater_maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
else()
  set(updater_maint_options hardening=+all)
endif()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  # Run from the source folder: its path is what -ffile-prefix-map takes out of the binaries.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${updater_maint_options}
                          ${UPDATER_DPKG_BUILDFLAGS_PROGRAM} --get ${kind}
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE updater_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
string(APPEND CMAKE_CXX_FLAGS " ${updater_CPPFLAGS} ${updater_CXXFLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${updater_LDFLAGS}")
message(STATUS "dpkg-buildflags (${updater_maint_options}): ${updater_CPPFLAGS} ${updater_CXXFLAGS} ${updater_LDFLAGS}")
