# The tests of the Windows build: the core's own tests and the Windows platform's,
# cross-built and run under wine, and the end-to-end run of the four programs in tmux
# under wine, driven by a native program built alongside.

set(UPDATER_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
if(NOT EXISTS ${UPDATER_GOOGLETEST_SOURCE}/CMakeLists.txt)
  if(UPDATER_TESTS_REQUIRED)
    message(FATAL_ERROR "GoogleTest sources not found at ${UPDATER_GOOGLETEST_SOURCE}, and the "
                        "tests need them: apt-get install googletest (or configure with "
                        "-DUPDATER_TESTS=OFF)")
  endif()
  message(WARNING "GoogleTest sources not found at ${UPDATER_GOOGLETEST_SOURCE} (Debian: googletest): no tests are built")
  return()
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${UPDATER_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

find_program(UPDATER_WINE NAMES wine wine64)
if(NOT UPDATER_WINE AND UPDATER_TESTS_REQUIRED)
  message(FATAL_ERROR "wine not found, and the Windows tests run under it: apt-get install "
                      "wine wine64 (or configure with -DUPDATER_TESTS=OFF)")
endif()
set(UPDATER_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
set(UPDATER_WINE_ENVIRONMENT WINEPREFIX=${UPDATER_WINE_PREFIX} WINEDEBUG=-all
                             "WINEDLLOVERRIDES=mscoree,mshtml=")
if(UPDATER_WINE)
  # Set before the test targets are made: each takes it as its emulator.
  set(CMAKE_CROSSCOMPILING_EMULATOR env ${UPDATER_WINE_ENVIRONMENT} ${UPDATER_WINE})
  add_custom_target(wine_prefix ALL
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-prefix ${UPDATER_WINE_PREFIX}
    COMMENT "Preparing the wine prefix and its server"
    VERBATIM)
endif()

# The tests of the core and of the platforms' common part that need no POSIX host, and
# every Windows platform test.
set(core_tests conference_map_test console_test cp437_test emergency_cleanup_test
               field_editor_test frame_pacer_test line_rules_test number_text_test
               program_run_test rewrite_pass_test screen_kit_test screen_size_test text_file_test
               unified_diff_test)
file(GLOB windows_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows_*_test.cpp)
list(FILTER windows_tests EXCLUDE REGEX "/windows_e2e_test\\.cpp$")
foreach(name IN LISTS core_tests)
  list(APPEND windows_tests ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
endforeach()

foreach(source IN LISTS windows_tests)
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE platform_testing platform_windows updater_profiles
                                        GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE UPDATER_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  updater_warnings(${name})
  # The console host's tests need a console: the end-to-end test runs them in its pane.
  if(UPDATER_WINE AND NOT name STREQUAL "windows_console_host_test")
    add_dependencies(${name} wine_prefix)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endforeach()

if(NOT UPDATER_WINE)
  add_test(NAME windows_tests_under_wine
           COMMAND sh -c "echo 'wine not found (Debian: wine wine64): the Windows tests cannot run'; exit 77")
  set_tests_properties(windows_tests_under_wine PROPERTIES SKIP_RETURN_CODE 77)
  return()
endif()

# The end-to-end driver runs here, not under wine: it starts tmux, and wine in it.
include(ExternalProject)
ExternalProject_Add(windows_e2e_driver
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/windows_e2e
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows_e2e
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATER_SOURCE_DIR=${PROJECT_SOURCE_DIR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
add_dependencies(windows_e2e_driver quvant quvar pelk brimo windows_console_host_test wine_prefix)
add_test(NAME windows_e2e
         COMMAND env ${UPDATER_WINE_ENVIRONMENT} UPDATER_WINE=${UPDATER_WINE}
                 UPDATER_EXE_DIR=$<TARGET_FILE_DIR:quvant>
                 ${CMAKE_BINARY_DIR}/windows_e2e/windows_e2e_test)
set_tests_properties(windows_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)

# A Windows machine may lack every DLL but the system's own: the programs import only
# KERNEL32, the C runtime, SHELL32 (which splits the command line) and ADVAPI32 (which
# tells who owns a link).
find_program(UPDATER_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump)
if(UPDATER_MINGW_OBJDUMP)
  add_test(NAME windows_programs_import_system_dlls_only
           COMMAND sh -c "status=0; for exe; do dlls=$(\"${UPDATER_MINGW_OBJDUMP}\" -p \"$exe\" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr A-Z a-z | sort | tr '\\n' ' '); echo \"$exe: $dlls\"; [ \"$dlls\" = 'advapi32.dll kernel32.dll msvcrt.dll shell32.dll ' ] || status=1; done; exit $status"
                   sh $<TARGET_FILE:quvant> $<TARGET_FILE:quvar> $<TARGET_FILE:pelk> $<TARGET_FILE:brimo>)
endif()
