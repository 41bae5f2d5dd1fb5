// The time stamp from which page keys and layout stamps are made: the seconds since 1970 shifted
// left by 6, with the processor time in 64ths of a second in the low 6 bits.
#pragma once

#include <cstdint>

// The stamp of a moment given as seconds since 1970 and seconds of processor time used.
int32_t TimeStampOf(double secondsSince1970, double processorSeconds);
// The stamp of now.
int32_t MakeTimeStamp();
// The same value under the name the score model knows it by.
inline int32_t MakeTimeBasedId() { return MakeTimeStamp(); }
