// Time signatures of a read page: the signature in force after a number of system breaks, and the
// survey that measures every bar of the page, lets the staves vote on its length and writes the
// signature it settles on into the bar-start placeholders. A signature that was read is never
// overwritten.
#pragma once

#include <cstdint>
#include <vector>

struct StreamTable;

// The signature in force after the first n system breaks, over slots 1 .. slotCount - 1 of the
// reading streams or of the score's streams. A placeholder (second byte's top bit set) never counts.
bool TimeSignatureAtBar(int32_t n, int& numerator, int& denominatorCode, int32_t& barLength, int slotCount,
                        bool fromReadingStreams);
bool TimeSignatureAtBar(const StreamTable& table, int32_t n, int& numerator, int& denominatorCode,
                        int32_t& barLength, int slotCount);

struct StandardTimeSignature {
    int length;  // 128ths
    int numerator;
    int code;
};
constexpr int StandardTimeSignatureCount = 15;
extern const StandardTimeSignature StandardTimeSignatures[StandardTimeSignatureCount];
// The row whose length in ticks is `ticks`, -1 when none.
bool IsStandardBarLength(int32_t ticks);

constexpr int SurveySystems = 65;
constexpr int SurveyBars = 64;

// Per page, of each surveyed bar: its length in ticks, how many staves agree on it (-1: not to be
// trusted), the kind of the bar line that ends it (-1: a system, page or stream end), and how many
// notes of each value (codes 0-7) it holds over all staves. -1 lengths mark bars no staff has.
struct BarSurvey {
    int32_t length[SurveySystems][SurveyBars];
    int32_t votes[SurveySystems][SurveyBars];
    int32_t end[SurveySystems][SurveyBars];
    int32_t noteValues[SurveySystems][SurveyBars][8];
    BarSurvey();
};

// What the survey works on: the reading streams of slots 1 .. slotCount - 1; pageNumber 0 lets a
// pickup at the page's start take the length of the first full bar.
struct TimeSurveyPage {
    int slotCount = 0;
    int32_t pageNumber = 0;
};

// Measures every bar of the page (at most 65 systems of 64 bars).
void SurveyPageBars(const TimeSurveyPage& page, BarSurvey& survey);
// Writes time signatures into the placeholders of the surveyed bars.
void PlaceSurveyedTimeSignatures(const TimeSurveyPage& page, BarSurvey& survey);
// Both, as the page finish runs them.
void InferPageTimeSignatures(const TimeSurveyPage& page);
