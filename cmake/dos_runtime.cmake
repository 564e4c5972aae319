# The GCC runtime for the DOS programs, compiled for the 386 from the GCC sources Debian
# ships (gcc-12-source): the unwinder and the 64-bit arithmetic helpers of libgcc, the
# language support of libsupc++ and the few non-template parts of libstdc++ the programs
# use. The host's 32-bit libraries are i686 builds (CMOV, long NOPs) and are not linked.
set(UPDATER_GCC_SOURCE_TARBALL "/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz"
    CACHE FILEPATH "The GCC source tarball the DOS runtime is built from")
if(NOT EXISTS "${UPDATER_GCC_SOURCE_TARBALL}")
  message(FATAL_ERROR "The DOS build needs the GCC 12 sources: apt-get install gcc-12-source "
                      "(or set UPDATER_GCC_SOURCE_TARBALL)")
endif()

set(_gcc_top gcc-12.2.0)
set(_gcc_root ${CMAKE_BINARY_DIR}/gcc-runtime-source)
set(_gcc ${_gcc_root}/${_gcc_top})

set(_libgcc_sources unwind-dw2.c unwind-dw2-fde.c)
set(_libgcc2_functions udivdi3 divdi3 umoddi3 moddi3 udivmoddi4 divmoddi4 clz clzsi2 ctzsi2
                       clzdi2 ctzdi2 popcountsi2 popcountdi2 popcount_tab ffssi2 ffsdi2
                       fixunsdfdi fixunssfdi fixunsxfdi floatundidf floatundisf floatundixf)
set(_libsupcxx_sources
  array_type_info.cc bad_alloc.cc bad_array_length.cc bad_array_new.cc bad_cast.cc
  bad_typeid.cc class_type_info.cc del_op.cc del_opa.cc del_opant.cc del_opnt.cc del_ops.cc
  del_opsa.cc del_opv.cc del_opva.cc del_opvant.cc del_opvnt.cc del_opvs.cc del_opvsa.cc
  dyncast.cc eh_alloc.cc eh_aux_runtime.cc eh_call.cc eh_catch.cc eh_exception.cc
  eh_personality.cc eh_ptr.cc eh_term_handler.cc eh_terminate.cc eh_throw.cc eh_type.cc
  eh_unex_handler.cc enum_type_info.cc function_type_info.cc fundamental_type_info.cc
  guard_error.cc hash_bytes.cc nested_exception.cc new_handler.cc new_op.cc new_opa.cc
  new_opant.cc new_opnt.cc new_opv.cc new_opva.cc new_opvant.cc new_opvnt.cc
  pbase_type_info.cc pmem_type_info.cc pointer_type_info.cc pure.cc si_class_type_info.cc
  tinfo.cc tinfo2.cc vec.cc vmi_class_type_info.cc)
set(_libstdcxx_sources
  c++98/list.cc c++98/tree.cc c++98/stdexcept.cc c++11/cow-stdexcept.cc c++11/cxx11-stdexcept.cc c++11/functexcept.cc c++11/functional.cc
  c++11/snprintf_lite.cc c++11/string-inst.cc c++11/cow-string-inst.cc c++11/hash_c++0x.cc
  c++17/floating_from_chars.cc)

set(_extracted)
foreach(file IN LISTS _libgcc_sources)
  list(APPEND _extracted ${_gcc}/libgcc/${file})
endforeach()
list(APPEND _extracted ${_gcc}/libgcc/libgcc2.c)
foreach(file IN LISTS _libsupcxx_sources)
  list(APPEND _extracted ${_gcc}/libstdc++-v3/libsupc++/${file})
endforeach()
foreach(file IN LISTS _libstdcxx_sources)
  list(APPEND _extracted ${_gcc}/libstdc++-v3/src/${file})
endforeach()

# Once per build tree: only the directories the runtime compiles from.
add_custom_command(
  OUTPUT ${_extracted}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_gcc_root}
  COMMAND tar -xJf ${UPDATER_GCC_SOURCE_TARBALL} -C ${_gcc_root} --touch
          ${_gcc_top}/libgcc ${_gcc_top}/include ${_gcc_top}/gcc/tsystem.h
          ${_gcc_top}/gcc/coretypes.h ${_gcc_top}/gcc/defaults.h
          ${_gcc_top}/libstdc++-v3/libsupc++ ${_gcc_top}/libstdc++-v3/src
          ${_gcc_top}/libstdc++-v3/include/bits/shared_ptr_atomic.h
  DEPENDS ${UPDATER_GCC_SOURCE_TARBALL}
  COMMENT "Extracting the GCC runtime sources"
  VERBATIM)

# What configure would write for this target: a 32-bit x86 without a C library's threads.
set(_config ${CMAKE_BINARY_DIR}/gcc-runtime-config)
file(WRITE ${_config}/tconfig.h "#define USED_FOR_TARGET 1\n")
file(WRITE ${_config}/tm.h
     "#define MIN_UNITS_PER_WORD 4\n#define DWARF_REG_TO_UNWIND_COLUMN(R) (R)\n")
file(WRITE ${_config}/libgcc_tm.h "")
file(WRITE ${_config}/auto-target.h "#define HAVE_GETIPINFO 1\n")
file(WRITE ${_config}/md-unwind-support.h "")
file(WRITE ${_config}/gthr-default.h "#include \"gthr-single.h\"\n")
file(WRITE ${_config}/unwind.h "#include \"unwind-generic.h\"\n")
set(_libgcc2_wrappers)
foreach(function IN LISTS _libgcc2_functions)
  set(wrapper ${_config}/libgcc2_${function}.c)
  file(WRITE ${wrapper}.in "#define L_${function}\n#include \"libgcc2.c\"\n")
  configure_file(${wrapper}.in ${wrapper} COPYONLY)
  list(APPEND _libgcc2_wrappers ${wrapper})
endforeach()
set_source_files_properties(${_libgcc2_wrappers} PROPERTIES OBJECT_DEPENDS ${_gcc}/libgcc/libgcc2.c)

list(TRANSFORM _libgcc_sources PREPEND ${_gcc}/libgcc/)
add_library(dos_libgcc STATIC ${_libgcc_sources} ${_libgcc2_wrappers})
target_include_directories(dos_libgcc PRIVATE ${_config} ${_gcc}/libgcc ${_gcc}/gcc ${_gcc}/include)
target_compile_options(dos_libgcc PRIVATE -O2 -fbuilding-libgcc -fexceptions -w)
target_compile_definitions(dos_libgcc PRIVATE IN_LIBGCC2 inhibit_libc)

list(TRANSFORM _libsupcxx_sources PREPEND ${_gcc}/libstdc++-v3/libsupc++/)
list(TRANSFORM _libstdcxx_sources PREPEND ${_gcc}/libstdc++-v3/src/)
add_library(dos_libstdcxx STATIC ${_libsupcxx_sources} ${_libstdcxx_sources})
target_include_directories(dos_libstdcxx PRIVATE ${_gcc}/libstdc++-v3/libsupc++ ${_config}
                                                 ${_gcc}/libgcc)
target_compile_options(dos_libstdcxx PRIVATE -O2 -w -std=gnu++17)
