/*
 * Turns the system's monotonic clock into whole milliseconds, dropping any fraction.
 */
#include "platform/clock.h"

#include <ctime>

uint64_t plat_monotonic_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
