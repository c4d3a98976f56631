#pragma once
// The intrinsics header for files built for AVX-512 (each module's x86/*_avx512*.cpp). gcc 12
// warns that the undefined pass-through operand its own AVX-512 intrinsics start from may be
// (or, for some such as the two-source lane shuffles, is) used uninitialised, wherever they are
// inlined; the warnings are turned off for the header's lines alone (the code that includes it
// keeps them).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
