// The timing solver: from the timed chords of one bar of a stave (or of a pair of joined staves),
// how long the bar really is, and when each chord starts, in which time column and voice it
// stands, which way a stemless chord's stem points and whether runs of equal notes are triplets.
#pragma once
#include <cstdint>

#include "Intmath.h"

namespace quenz {

constexpr int32_t kTimingListEntries = 100;
constexpr int32_t kTimingNotes = 6;
constexpr int32_t kTimingGroupMembers = 40;

struct TimingEntry {
  uint8_t rest;
  int32_t tipHeight;  // half-spaces above the bottom line
  int32_t x;          // the stem's column
  int32_t beam;
  int32_t noteCount;
  int32_t heights[kTimingNotes];  // the first note's is the chord's height
  Rational duration;
  int32_t tupletId;
  Rational tupletRatio;
  int8_t stem;  // +1 up, -1 down, 0 none (the solver may imply one)
  int32_t column;
  Rational start;
  int32_t voice;
  uint8_t tripletCandidate;
  uint8_t list;
};

struct TimingList {
  int32_t count;
  TimingEntry* entries;
};

struct TimingSwitches {
  bool triplets;
  bool attach;          // attach the groups no complete voice took
  bool repeatAttach;    // and go on attaching until none is left
  bool allowOverflow;   // appended groups may run past the bar's end
};

// Each answers 0, or 1 when a list is refused (missing, a negative count, no entries, more
// entries than the solver holds or a beam group of more members): a refused call computes nothing.
int32_t EstimateBarLength(TimingList* list, Rational nominal, Rational* length);
int32_t EstimatePairLength(TimingList* list1, TimingList* list2, Rational nominal, Rational* length);
int32_t EstimateUnmeteredLength(TimingList* list, Rational* length);
int32_t SolveVoices(TimingList* list, Rational nominal, int32_t voiceLimit, const TimingSwitches& switches);
// The limit counts over both lists as twice the one given.
int32_t SolvePairVoices(TimingList* list1, TimingList* list2, Rational nominal, int32_t voiceLimit,
                        const TimingSwitches& switches);

}  // namespace quenz
