// Voice clocks of a bar: four running times advanced column by column, a late or re-entering voice
// brought to the time the others stand at, and the measures comparing end times with the bar length.
#pragma once

#include "RhythmGrid.h"

#include <cstdint>

// Which voices are active, kept from one column to the next; each user clocking bars owns one, so
// bars can be clocked on several threads at once. Cleared by a call with all times at or below 0.
struct VoiceActivity {
    bool active[4] = {};
};

// Returns the column's common start time; `floors` may be null.
int32_t AlignVoiceTimes(VoiceActivity& activity, int32_t times[4], const int32_t noteLengths[4],
                        const int32_t restLengths[4], int32_t* floors);

// Runs the clocks through a whole grid from zero; true when some cell lasts a whole note or more.
bool VoiceEndTimes(const GridColumn* grid, const int32_t* counts, int32_t columnCount, int32_t times[4],
                   int32_t& mostItems);

void SnapVoiceTimesToBar(int32_t times[4], int32_t barLength);
int32_t VoicesAgree(const int32_t times[4], int32_t expected);
int32_t VoiceTimeMismatch(const int32_t times[4], int32_t barLength);
int32_t MaxVoiceDeviation(const int32_t times[4], int32_t barLength);
int32_t SumVoiceTimes(const int32_t times[4]);
