#pragma once
// The intrinsics header for files built for AVX-512. gcc 12 warns that the
// undefined pass-through operand its own AVX-512 intrinsics start from may be
// used uninitialised, wherever they are inlined; the warning is turned off for
// the header's lines alone (the code that includes it keeps it).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
