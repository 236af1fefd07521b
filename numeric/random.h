// The program's one pseudo-random generator: the minimal-standard multiplicative congruence
// (16807 x mod 2^31-1) behind a 32-entry shuffle table, with uniform and normal deviates.
//
// Seed convention (all three): 0 continues the sequence, a positive seed restarts from it,
// a negative seed restarts from the clock (calendar seconds modulo 1e9).
#pragma once

#include <cstdint>

int32_t random_int(int32_t seed);     // 1 .. 2147483646
double random_uniform(int32_t seed);  // in (0, 1)
double random_gauss(int32_t seed);    // mean 0, variance 1 (polar Box-Muller, pairs)
