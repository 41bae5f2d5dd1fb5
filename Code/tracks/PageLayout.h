// The page side of laying tracks out as score pages: the tries at smaller staves, the margins,
// the choice among the variants of a page, the search for a system's spacing factor, the
// comparison of layout progress and the pixel sizes of the emission.
#pragma once

#include "tracks/LayoutState.h"

#include <cstdint>
#include <functional>
#include <vector>

// The spacing factor a system was justified with and the room left at the right of its line.
struct SystemFit {
    double spacing = 0;
    double slack = 0;
};

// Millimetres to pixels of the page resolution: rounded by adding 0.5 and truncating.
int32_t LayoutPixels(double millimetres, double dpi);

// The height one system is expected to need, in millimetres: stave size x 2.32 per staff.
double SystemHeightEstimate(double staveSize, int32_t totalStaves);

// One of the five layout tries: its stave size, whether staves are spaced by their contents
// (strict) and whether it is skipped because one system cannot fit between the margins.
struct LayoutTry {
    double staveSize = 6.0;
    bool strictFit = true;
    bool skipped = false;
};
// pageHeight in tenths of a millimetre, margins in millimetres.
std::vector<LayoutTry> PlanLayoutTries(int32_t totalStaves, int32_t pageHeight, double top, double bottom);

// The top and bottom margins in millimetres: the source score's, scaled to the new page height,
// but never below 18.5 and 13. Setup values are tenths of a millimetre; 0 setup height: defaults.
struct LayoutMargins {
    double top = 18.5, bottom = 13, left = 14.5, right = 14.5;
};
LayoutMargins LayoutMarginsFor(int32_t pageHeight, int32_t setupHeight, int32_t setupTop, int32_t setupBottom);

// The line width in layout units (an eighth of the stave size each).
double LayoutLineWidth(int32_t pageWidth, const LayoutMargins& margins, double staveSize);

// 0 when both states have reached the same notes and events in every voice of the first
// trackCount tracks; -1 when some voice of a lags behind b; else 1.
int CompareLayoutProgress(const LayoutState& a, const LayoutState& b, uint32_t trackCount);

// One variant of a page as LayoutPages weighs it.
struct PageVariant {
    std::vector<SystemFit> systems;
};
// The index of the variant the page keeps, or -1 when none placed a system. firstPage: this is
// the first page of the try; singleStaff: the whole score has one staff.
int ChoosePageVariant(const std::vector<PageVariant>& variants, bool firstPage, bool singleStaff);

// One pass of a system at a spacing factor: whether it placed the same bars as the trial (0),
// fewer notes (-1) or more (1), and the slack it left.
struct SpacingPass {
    int progress = 0;
    double slack = 0;
};
// The spacing search of one system after its trial at 2.0: the factor kept. pass lays the system
// out again at a factor; the search keeps the largest factor at which the bars stayed the same.
double SearchSystemSpacing(const std::function<SpacingPass(double spacing)>& pass, double trialSlack);

// The indent of a system that starts after a coda gap, in pixels.
int32_t CodaGapIndent(double staveSize, double dpi);

// How an emitted page spreads the room left at its bottom: share goes below every system (three
// times), gap below every staff. Pixels; a page without systems spreads nothing.
struct PageSpread {
    int32_t share = 0;
    int32_t gap = 0;
};
PageSpread PageStaffSpread(int32_t freeSpace, int32_t totalStaves, int32_t systems, double staveSize, double dpi);

// The staves and voices of the visible tracks: every staff counts once; a staff's voice count is
// 1 or one more than the highest voice (0-3) its notes name.
struct LayoutCounts {
    int32_t staves = 0;
    int32_t voices = 0;
};
LayoutCounts CountLayoutStaves(LayoutState& layout);

// A fresh layout at the start of the music: every voice of a visible track at its first note
// (skipped, kVoiceTableSize counters, takes how many notes of the staff lie before it), the bar
// codes given (or all normal), each track's transposition from the instrument dictionary, and the
// time signature, keys and clefs the voices' first events carry.
void StartLayoutState(LayoutState& layout, uint32_t* skipped, const int32_t* barCodes, bool strictFit);
