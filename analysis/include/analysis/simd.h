// Where the day loops take their SSE2 paths. Every such path has a plain loop beside it that gives the
// same numbers and handles the days left over; TESSARO_NO_SSE2 makes the plain loops do all the days,
// so that a build on a processor without SSE2 stays correct and one test build checks them
// (tessaro_analysis_plain, whose users see the definition too, as the headers' inline loops must
// take the same path in every file of a program).
#pragma once

#if defined(__SSE2__) && !defined(TESSARO_NO_SSE2)
#define TESSARO_SSE2 1
#include <emmintrin.h>
#else
#define TESSARO_SSE2 0
#endif
