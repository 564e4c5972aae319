# The DOS build: GCC's runtime for the 386 and the function that turns objects into an .EXE.
include(${CMAKE_CURRENT_LIST_DIR}/dos_runtime.cmake)

set(UPDATER_DOS_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/platform/dos/runtime/image.ld)
find_program(UPDATER_OBJCOPY NAMES objcopy REQUIRED)

# The runtime comes last on every link line, where the C library would, searched as a group:
# our C library and GCC's parts call each other.
set(_dos_libraries dos_runtime dos_libstdcxx dos_libgcc)
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,--start-group")
foreach(library IN LISTS _dos_libraries)
  string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " ${CMAKE_BINARY_DIR}/lib${library}.a")
endforeach()
string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -Wl,--end-group")
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# updater_dos_executable(target OUTPUT_NAME NAME SOURCES source... LIBRARIES library...)
# links `target` (an ELF file under elf/, for objdump and the debugger) and makes
# bin/NAME.EXE of it.
function(updater_dos_executable target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_NAME" "SOURCES;LIBRARIES")
  add_executable(${target} ${arg_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${arg_OUTPUT_NAME}
    SUFFIX .elf
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/elf
    LINK_DEPENDS ${UPDATER_DOS_LINKER_SCRIPT}
    # What DOS runs: the tests and the zip take this, not the ELF file.
    UPDATER_DOS_IMAGE ${CMAKE_BINARY_DIR}/bin/${arg_OUTPUT_NAME}.EXE)
  target_link_options(${target} PRIVATE -T ${UPDATER_DOS_LINKER_SCRIPT} -Wl,-u,dos_entry
                      -Wl,--orphan-handling=error -Wl,-Map=${CMAKE_BINARY_DIR}/elf/${arg_OUTPUT_NAME}.map)
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
  add_dependencies(${target} ${_dos_libraries})
  foreach(library IN LISTS _dos_libraries)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_BINARY_DIR}/lib${library}.a)
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
    COMMAND ${UPDATER_OBJCOPY} -O binary $<TARGET_FILE:${target}>
            ${CMAKE_BINARY_DIR}/bin/${arg_OUTPUT_NAME}.EXE
    VERBATIM)
endfunction()
