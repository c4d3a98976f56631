# SIMD routines: each module keeps them in an x86/ folder beside its
# reference routines. A file's name tells its instruction set, and only that
# file is compiled for it (…_ssse3, …_sse41, …_avx2, …_avx512); the module's
# table fill picks them at run time from the CPU flags (common/cpu.h).
option(FLVIMPORT_SIMD "Build the SIMD routines (OFF: plain reference routines only)" ON)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86|x86)$")
  set(FLVIMPORT_X86 ON)
else()
  set(FLVIMPORT_X86 OFF)
endif()

# Adds <folder>/x86/*.cpp to target when SIMD is built, with the per-file
# instruction-set options, and tells the target's code (and its users)
# through FLVIMPORT_SIMD_X86 whether those routines exist.
function(flvimport_add_x86_sources target folder)
  if(NOT (FLVIMPORT_SIMD AND FLVIMPORT_X86))
    target_compile_definitions(${target} PUBLIC FLVIMPORT_SIMD_X86=0)
    return()
  endif()
  file(GLOB x86_sources CONFIGURE_DEPENDS "${folder}/x86/*.cpp")
  # 64-bit Windows keeps the stack 16-byte aligned only: there the assembler
  # turns aligned 32- and 64-byte moves (of spilled registers) into unaligned ones.
  set(wide "")
  if(MINGW)
    set(wide ";-Wa,-muse-unaligned-vector-move")
  endif()
  foreach(source IN LISTS x86_sources)
    if(source MATCHES "_avx512[^/]*\\.cpp$")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512bw;-mavx512vl;-mavx2${wide}")
    elseif(source MATCHES "_avx2[^/]*\\.cpp$")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-mavx2${wide}")
    elseif(source MATCHES "_sse41[^/]*\\.cpp$")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-msse4.1")
    elseif(source MATCHES "_ssse3[^/]*\\.cpp$")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-mssse3")
    endif()
  endforeach()
  target_sources(${target} PRIVATE ${x86_sources})
  target_compile_definitions(${target} PUBLIC FLVIMPORT_SIMD_X86=1)
endfunction()

# The CPU levels tests run at: every level some module has routines for.
if(FLVIMPORT_SIMD AND FLVIMPORT_X86)
  set(FLVIMPORT_CPU_TEST_LEVELS ref sse2 avx2 avx512)
else()
  set(FLVIMPORT_CPU_TEST_LEVELS ref)
endif()

# Registers the tests of a program built with vp6_test_main once per level,
# with the level's name as the test suffix (.ref, .sse2, .avx2, .avx512).
function(flvimport_discover_tests_per_cpu_level target)
  foreach(level IN LISTS FLVIMPORT_CPU_TEST_LEVELS)
    gtest_discover_tests(${target} EXTRA_ARGS --cpu=${level} TEST_SUFFIX .${level} DISCOVERY_TIMEOUT 60 ${ARGN})
  endforeach()
endfunction()
