# The tests of the DOS tree: the runtime's self-test in DOSBox, and the check that no
# image holds an instruction a 386 lacks.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(UPDATER_DOSBOX NAMES dosbox)
find_program(UPDATER_OBJDUMP NAMES objdump REQUIRED)

if(UPDATER_DOSBOX)
  add_test(NAME dos_runtime_selftest
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/platform/dos/runtime/run_in_dosbox.py
                   --dosbox ${UPDATER_DOSBOX} --expect
                   ${PROJECT_SOURCE_DIR}/platform/dos/runtime/selftest.expected --status 3
                   "--arguments=one \"two  three\"\tfour a\"b c\"d \"\"" ${CMAKE_BINARY_DIR}/bin/SELFTEST.EXE)
  # A CPU exception in protected mode ends the program with status 255, not a hang.
  add_test(NAME dos_runtime_cpu_exception
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/platform/dos/runtime/run_in_dosbox.py
                   --dosbox ${UPDATER_DOSBOX} --expect
                   ${PROJECT_SOURCE_DIR}/platform/dos/runtime/selftest_fault.expected --status 255
                   --arguments=-x ${CMAKE_BINARY_DIR}/bin/SELFTEST.EXE)
  # Every way out gives int 1Bh back: a run after a run (after main's return, after a CPU
  # exception) finds the BIOS's vector again.
  foreach(way returned faulted)
    if(way STREQUAL "returned")
      set(first "--first=")
    else()
      set(first "--first=-x")
    endif()
    add_test(NAME dos_runtime_restores_break_vector_${way}
             COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/platform/dos/runtime/run_in_dosbox.py
                     --dosbox ${UPDATER_DOSBOX} --expect
                     ${PROJECT_SOURCE_DIR}/platform/dos/runtime/selftest_restored.expected
                     ${first} --arguments=-v ${CMAKE_BINARY_DIR}/bin/SELFTEST.EXE)
  endforeach()
elseif(UPDATER_TESTS_REQUIRED)
  message(FATAL_ERROR "The DOS tests need DOSBox (apt-get install dosbox)")
endif()

set(_dos_images SELFTEST)
foreach(program quvant quvar pelk brimo)
  if(TARGET ${program})
    string(TOUPPER ${program} name)
    list(APPEND _dos_images ${name})
  endif()
endforeach()
list(TRANSFORM _dos_images PREPEND ${CMAKE_BINARY_DIR}/elf/)
list(TRANSFORM _dos_images APPEND .elf)
add_test(NAME dos_no_post_386
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/dos/no_post_386.py
                 --objdump ${UPDATER_OBJDUMP} ${_dos_images})
# The check itself: it must refuse a sample with the instructions it looks for.
add_test(NAME dos_no_post_386_rejects
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/dos/no_post_386.py
                 --objdump ${UPDATER_OBJDUMP} --self-test)
