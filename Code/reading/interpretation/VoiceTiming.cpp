// The voice clock rule and the end-time measures.
#include "VoiceTiming.h"

#include <algorithm>
#include <cstdlib>

// Brings a voice that enters, or comes back after lapsing, to the time the others stand at, while
// a voice still running keeps its own clock. The column's lengths are not added here:
// VoiceEndTimes does that afterwards, so on return the times are still start times.
int32_t AlignVoiceTimes(VoiceActivity& activity, int32_t times[4], const int32_t noteLengths[4],
                        const int32_t restLengths[4], int32_t* floors)
{
    bool* A = activity.active;
    if (times[0] <= 0 && times[1] <= 0 && times[2] <= 0 && times[3] <= 0)
        std::fill(A, A + 4, false);

    int32_t common = 0;
    bool found = false;
    // The column starts at the latest clock among active voices with a note here; rests have no
    // say. Without such a voice, or with a result of 0, the latest of all four clocks serves
    // instead.
    for (int v = 0; v < 4; ++v) {
        if (noteLengths[v] > 0 && A[v]) {
            const int32_t t = v == 0 ? std::max(times[0], int32_t(0)) : times[v];
            common = found ? std::max(common, t) : t;
            found = true;
        }
    }
    if (!found || common == 0)
        common = std::max({std::max(times[0], int32_t(0)), times[1], times[2], times[3]});

    for (int v = 0; v < 4; ++v) {
        const bool hasItem = noteLengths[v] != 0 || restLengths[v] != 0;
        if (!hasItem || A[v])
            continue;
        bool otherActive = false;
        for (int u = 0; u < 4; ++u)
            if (u != v && A[u])
                otherActive = true;
        // A voice with no active company keeps its clock. With voice 0 active at 960 and a first
        // note in voice 1 at 0, voice 1 moves to 960.
        if (otherActive) {
            times[v] = common;
            if (floors)
                floors[v] = std::max(floors[v], int32_t(0));
        }
    }

    bool old[4];
    std::copy(A, A + 4, old);
    for (int v = 0; v < 4; ++v) {
        if (noteLengths[v] > 0 || restLengths[v] > 0) {
            A[v] = true;
            continue;
        }
        // A voice without an item stays active while its clock is ahead of an active one, so while
        // its last item still sounds: 960 against 480 keeps it, 960 against 960 lets it lapse, and
        // its next item is realigned. Voices below v are judged by their items in this column,
        // those above by their state before it.
        bool ahead = false;
        for (int u = 0; u < 4 && !ahead; ++u) {
            if (u == v)
                continue;
            const bool uActive = u < v ? (noteLengths[u] != 0 || restLengths[u] != 0) : old[u];
            ahead = uActive && times[v] > times[u];
        }
        A[v] = ahead;
    }
    return common;
}

namespace {
struct TupletClock {
    int64_t span = 0, written = 0, consumed = 0, toGive = 0;
};
} // namespace

bool VoiceEndTimes(const GridColumn* grid, const int32_t* counts, int32_t columnCount, int32_t times[4],
                   int32_t& mostItems)
{
    std::fill(times, times + 4, 0);
    int32_t items[4] = {};
    TupletClock tuplet[4];
    VoiceActivity activity;
    bool wholeOrLonger = false;
    const int32_t columns = std::min(columnCount, int32_t(GridColumnLimit));

    for (int32_t col = 0; col < columns; ++col) {
        int32_t N[4] = {}, R[4] = {};
        const int n = std::min(counts[col], int32_t(GridSlots));
        bool allTimeless = true;
        for (int s = 0; s < n; ++s) {
            const TVoiceGridCell& c = grid[col][s];
            if (c.Empty())
                continue;
            const int v = c.voice;
            ++items[v];
            if (!c.IsNote())
                R[v] = std::max(R[v], c.duration);
            else if (!(c.flags & TimelessFlag))
                N[v] = std::max(N[v], c.duration);
            if (!(c.flags & TimelessFlag))
                allTimeless = false;
            if (c.tupletNumber != 0) {
                // A new tuplet number restarts the voice's count even when the former tuplet was
                // not used up.
                TupletClock& t = tuplet[v];
                t.span = int64_t(c.tupletSpan) * 8;
                t.written = int64_t(c.tupletNumber) * (c.tupletUnitLess1 + 1) * 8;
                t.consumed = 0;
                t.toGive = t.span;
            }
            if (c.duration >= WholeNoteTicks)
                wholeOrLonger = true;
        }
        if (!allTimeless) {
            for (int s = 0; s < n; ++s) {
                const TVoiceGridCell& c = grid[col][s];
                if (c.Empty())
                    continue;
                const int v = c.voice;
                TupletClock& t = tuplet[v];
                if ((N[v] == 0 && R[v] == 0) || t.written <= 0)
                    continue;
                int32_t& length = R[v] > N[v] ? R[v] : N[v];
                // Number 7, unit 1 and span 4 give written 56 and span 32: six lengths of 8 become
                // 5 each and the seventh takes the remaining 2, so the sum is exact. A length that
                // overshoots written stays unscaled and ends the tuplet.
                t.consumed += length;
                if (t.consumed < t.written) {
                    // Halves round up so that the rounding errors land on the tuplet's last note.
                    length = int32_t((int64_t(length) * t.span * 2 / t.written + 1) / 2);
                    t.toGive -= length;
                } else if (t.consumed == t.written) {
                    length = int32_t(t.toGive);
                }
                if (t.consumed >= t.written)
                    t.written = 0;
            }
        }
        AlignVoiceTimes(activity, times, N, R, nullptr);
        for (int v = 0; v < 4; ++v)
            if (N[v] != 0 || R[v] != 0)
                times[v] += std::max(N[v], R[v]);
    }
    mostItems = *std::max_element(items, items + 4);
    return wholeOrLonger;
}

// Changes nothing unless voice 0 or 1 ends exactly at the bar and no voice passes it. With a bar
// of 1920, {1920, 960, 0, 0} becomes {1920, 1920, 0, 0}; unused voices stay at 0.
void SnapVoiceTimesToBar(int32_t times[4], int32_t barLength)
{
    if (times[0] != barLength && times[1] != barLength)
        return;
    for (int v = 0; v < 4; ++v)
        if (times[v] > barLength)
            return;
    for (int v = 0; v < 4; ++v)
        if (times[v] > 0)
            times[v] = barLength;
}

// Gives the shared end time of the used voices, 0 when none is used, and -1 when they differ from
// each other or from expected. An expected of -1 switches the second test off.
int32_t VoicesAgree(const int32_t times[4], int32_t expected)
{
    int32_t common = 0;
    for (int v = 0; v < 4; ++v) {
        if (times[v] == 0)
            continue;
        if ((common != 0 && times[v] != common) || (expected != -1 && times[v] != expected))
            return -1;
        common = times[v];
    }
    return common;
}

// For {960, 960, 480, 0} and a bar of 960 the result is 480. With -1 each voice's distances to the
// others are summed and the largest sum counts: voice 2 gives 480 + 480 = 960.
int32_t VoiceTimeMismatch(const int32_t times[4], int32_t barLength)
{
    if (barLength != -1) {
        int32_t sum = 0;
        for (int v = 0; v < 4; ++v)
            if (times[v] != 0)
                sum += std::abs(barLength - times[v]);
        return sum;
    }
    int32_t largest = 0;
    for (int v = 0; v < 4; ++v) {
        if (times[v] == 0)
            continue;
        int32_t sum = 0;
        for (int u = 0; u < 4; ++u)
            if (u != v && times[u] != 0)
                sum += std::abs(times[v] - times[u]);
        largest = std::max(largest, sum);
    }
    return largest;
}

// Unlike VoiceTimeMismatch, -1 has no special meaning here and would be taken as a length.
int32_t MaxVoiceDeviation(const int32_t times[4], int32_t barLength)
{
    int32_t largest = 0;
    for (int v = 0; v < 4; ++v)
        if (times[v] != 0)
            largest = std::max(largest, std::abs(barLength - times[v]));
    return largest;
}

int32_t SumVoiceTimes(const int32_t times[4]) { return times[0] + times[1] + times[2] + times[3]; }
