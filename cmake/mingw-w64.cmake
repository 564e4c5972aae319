# Cross-compiling the Windows console programs with mingw-w64 (the POSIX-threads
# flavour, which has std::thread and friends), run under wine where tests need it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(UPDATER_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${UPDATER_MINGW_PREFIX}-gcc-posix ${UPDATER_MINGW_PREFIX}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${UPDATER_MINGW_PREFIX}-g++-posix ${UPDATER_MINGW_PREFIX}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${UPDATER_MINGW_PREFIX}-windres)
# Without it CMake would go on with the host's compiler and fail at the first link.
if(NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "mingw-w64 (g++-mingw-w64-x86-64-posix) not found: "
                      "apt-get install g++-mingw-w64-x86-64-posix")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${UPDATER_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: a Windows machine has no libstdc++, libgcc or winpthread DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# GCC 12's -Wrestrict misfires on libstdc++'s own string code as inlined for mingw.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
