// Monotonic time for timers and elapsed-time measurements.
#pragma once

#include <cstdint>

// Milliseconds of a monotonic clock (arbitrary origin, never goes back).
uint64_t plat_monotonic_ms();
