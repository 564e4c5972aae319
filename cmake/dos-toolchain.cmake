# The DOS programs: the host's g++ in 32-bit mode, limited to the 386's instructions, with
# our own start-up and C library in place of the system's (platform/dos/runtime).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
# No program links before the runtime exists, so the compiler checks build libraries.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# -mtune=i386 keeps out tzcnt, -fcf-protection=none endbr32; no position-independent code
# and no stack protector (it reads %gs:0x14, and GS is ours).
set(_dos_flags "-m32 -march=i386 -mtune=i386 -fcf-protection=none -fno-pic -fno-pie")
string(APPEND _dos_flags " -fno-stack-protector -U_FORTIFY_SOURCE -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${_dos_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_dos_flags} -fno-threadsafe-statics")
set(CMAKE_ASM_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--no-warn-rwx-segments -Wl,--build-id=none")

set(UPDATER_DOS ON CACHE BOOL "Build the DOS programs" FORCE)
