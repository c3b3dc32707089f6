// Whether the scans take their SSE2 forms.
#ifndef VARLOOM_TEXT_SIMD_H_
#define VARLOOM_TEXT_SIMD_H_

// Wherever the compiler targets SSE2, unless VARLOOM_NO_SSE2 asks for the
// word-at-a-time forms that machines without it run (so that an x86 build
// can test those too).
#if defined(__SSE2__) && !defined(VARLOOM_NO_SSE2)
#define VARLOOM_SSE2 1
#include <emmintrin.h>
#else
#define VARLOOM_SSE2 0
#endif

#endif  // VARLOOM_TEXT_SIMD_H_
