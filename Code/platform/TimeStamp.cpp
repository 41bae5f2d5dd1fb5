/*
 * Packs wall-clock seconds and processor time into one 32-bit number.
 */
#include "platform/TimeStamp.h"

#include <cmath>
#include <ctime>

int32_t TimeStampOf(double secondsSince1970, double processorSeconds)
{
    const uint64_t seconds = uint64_t(std::trunc(secondsSince1970));
    const uint64_t ticks = uint64_t(processorSeconds * 64) % 64;
    // Only the low 26 bits of the seconds survive, so stamps repeat and can be negative.
    return int32_t(uint32_t((seconds << 6 | ticks) & 0xFFFFFFFFu));
}

int32_t MakeTimeStamp()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return TimeStampOf(double(now.tv_sec), double(std::clock()) / CLOCKS_PER_SEC);
}
