// The track model laid out as pages of the main score: up to five tries at smaller staves, per
// page up to twenty variants of which the most even is kept, each system justified to fill its
// line, and the chosen page handed to the score assembly as a page that was read.
#pragma once

#include "platform/TChar.h"
#include "tracks/PageLayout.h"
#include "tracks/SystemLayout.h"

#include <cstdint>
#include <vector>

// Per track (index = track): line count, tablature flag, the staff attribute and the name.
struct LayoutStaffAttributes {
    const int32_t* lineCounts = nullptr;
    const uint8_t* tablature = nullptr;
    const int16_t* attributes = nullptr;
    const TCHAR (*names)[128] = nullptr;
};

// The source score's first page: its stream items, size and margins (tenths of a millimetre).
struct LayoutPageSetup {
    const uint8_t* items = nullptr;
    int32_t length = 0;
    int32_t width = 0, height = 0;
    int32_t top = 0, unused = 0, bottom = 0;
};

// True when a shown track holds a note or a rest; otherwise the user is told there is nothing to
// lay out. The layout refuses such tracks before it empties the score.
bool TracksHoldMusic();

// pageSize: width and height in inches, or null for A4. Failures are reported to the user. True
// when the tracks were laid out into a new score; false when the score was kept (a Cancel, or no
// track had a note), or no try fitted the notes (the score saved before is then put back).
bool makeScoreFromTracks(int quiet, const float* pageSize, bool upright, const LayoutStaffAttributes* staffAttributes,
                         const int32_t* barCodes, const LayoutPageSetup* pageSetup, const void* extra,
                         bool fromHandwriting);

// The output window brought up to a score rebuilt from tracks: the selection cancelled, the
// prevailing time signature found again, the window refreshed with its title and the view laid
// out anew.
void ShowRebuiltScore();

// The clock (centiseconds) after which a long layout shows its progress; null: the monotonic
// clock. Tests install one of their own.
void InstallLayoutClock(int32_t (*clock)());

// ---- The steps, for tests and the benchmark ------------------------------------------------------
// The page of a layout try: sizes in tenths of a millimetre, margins and stave size in millimetres.
struct LayoutPageMetrics {
    int32_t pageWidth = 2100, pageHeight = 2970;
    LayoutMargins margins;
    double dpi = 300;
    double staveSize = 6;
    int32_t totalStaves = 0;
};

// One laid-out system as the page keeps it.
struct LaidOutSystem {
    SystemFit fit;
    bool leftOut[kMaxTracks][kLayoutStaves] = {};
    std::vector<double> barStartX;
    int32_t firstBar = 0;
    StaffRooms rooms;
};

struct LaidOutPage {
    std::vector<LaidOutSystem> systems;
    int32_t freeSpace = 0;
    bool ended = false;
};

// Lays one system out and justifies it; its data in system. The end-of-tracks answer of the trial.
bool FitSystemSpacing(LayoutState& state, bool& pickupFlag, LaidOutSystem& system, double lineWidth,
                      double reduction, int32_t pageIndex);
// Systems stacked down one page for one width reduction.
bool LayoutSystemsOnPage(LayoutState& state, bool& pickupFlag, const LayoutPageMetrics& page, double lineWidth,
                         double reduction, int32_t pageIndex, LaidOutPage& out);
// The best of the page's variants, its state left in state; false when none placed a system.
bool LayoutPages(LayoutState& state, bool& pickupFlag, const LayoutPageMetrics& page, double lineWidth,
                 int32_t pageIndex, LaidOutPage& chosen);
// Lays out and emits one page into the score; true when the end of the tracks was reached.
bool LayoutTracksIntoPages(LayoutState& state, bool& pickupFlag, const LayoutPageMetrics& page, int32_t pageIndex,
                           const LayoutPageSetup* setup, const LayoutStaffAttributes* attributes);

// What the last emitted page held, for tests: its stave records and the symbols and notes of its
// systems as the score assembly got them.
struct EmittedPageDump {
    std::vector<TStaveRecord> staves;
    std::vector<TRecognisedSymbol> symbols;
    std::vector<TNoteCandidate> notes;
    int32_t systems = 0;
};
const EmittedPageDump& LastEmittedPage();
