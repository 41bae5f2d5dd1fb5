// The rhythm check of bars: each bar's four voices are added up and compared with the bar length of
// the time signature in force. One walk serves four callers: the page drawing marks faulty bars,
// the rhythm-errors window collects them, the end of reading counts them, and the savers warn.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

struct PageData;

struct RhythmFaultRecord {
    std::int32_t page = 0, bar = 0, staff = 0, position = 0;
};
constexpr int RhythmFaultCapacity = 256;
constexpr int RhythmPageListCapacity = 400;

// The global settings "Show bad timing" and "Show BTWarning dialog", kept here by the shell.
extern bool ShowBadTimingSetting;
extern bool ShowBTWarningSetting;
// The pages with faulty bars as the warning dialog shows them: at most six numbers and "and more".
extern TCHAR BadTimingBarsText[256];

// One bar as the drawing mode hands it to the bar-duration marks.
struct BarDurationCheck {
    std::int32_t totals[4] = {};
    std::int32_t numerator = 4, denominatorCode = 5;
    bool tupletSeen[4] = {};
    std::int32_t staff = 0, position = 0;
    std::int32_t screenItem = -1;   // the bar line's entry of the screen item table, -1 none
    std::int32_t barStartX = 0;
    bool selected = false;
};

// What the check needs of the layers above; each entry may be left empty.
struct RhythmCheckClients {
    bool (*showBTMessageDialog)() = nullptr;   // true: go on; none: go on
    bool (*isSelectedRhythmError)(std::int32_t staff, std::int32_t position) = nullptr;
    void (*drawBarDurationError)(const BarDurationCheck& bar) = nullptr;
    void (*drawRhythmErrorMark)(std::int32_t screenItem) = nullptr;
};
extern RhythmCheckClients RhythmClients;
// Puts the renderer's bar-duration marks and break marks in as the drawing clients, at the bar
// lines' boxes of the screen item table.
void InstallRhythmMarkDrawing();

// page: a page number (from 1) or -1 for the whole score (the current page in drawing mode);
// pageRecord null: OutputPageData. faultRecords holds RhythmFaultCapacity entries.
bool FindRhythmErrorBars(bool drawMarks, std::int32_t* barCount, std::int32_t* faultCount, bool* timeSigFound,
                         std::int32_t page, RhythmFaultRecord* faultRecords, PageData* pageRecord);

// The duration of a note or rest item (whole note 1024), 0 for a grace note.
std::int32_t RhythmItemDuration(const std::uint8_t* item);
// A tuplet-scaled duration: round(d × N / A).
std::int32_t ScaleTupletDuration(std::int32_t d, std::int32_t nominal, std::int32_t actual);
// When voice 0 or 1 exactly fills the bar and no voice exceeds it, every voice holding time is full.
void CompleteVoicesAtBar(std::int32_t totals[4], std::int32_t barLength);
// The rule that decides whether a bar (totals after the fills) is faulty.
bool IsBarFaulty(const std::int32_t totals[4], std::int32_t barLength, const bool tupletSeen[4], bool countRequested);

void ResetRhythmCheck();   // settings on, clients empty (tests)
