// A whole page of the output score on a surface: ground and page edges, the highlight band,
// selection, insertion cursor and playback bar, the staves in as many layout passes as the layout
// still moves (at most ten), then what depends on the finished layout (performance mode's header
// and page map, rhythm marks, names and braces, the rubber band, the notice of a page with nothing
// to edit). Also the print-pass switch and the print geometry set up for a printed page.
#pragma once

#include "BraceGroups.h"
#include "platform/Colours.h"

#include <cstdint>
#include <vector>

class DrawContext;
struct PageData;
struct PrintJob;

void SetPrintPass(bool on);

// The two score-ground colours of the drawing set-up: [0] when no score is shown or in
// performance mode, [1] behind an edited score.
extern ColourTriple ScoreGroundColours[2];

// Work of other subsystems that page drawing calls when it is installed (none: skipped).
struct PageDrawingHooks {
    void (*setViewOrigin)(int viewX, int viewY) = nullptr;
    void (*prepareStaffTable)() = nullptr;              // display staff table and page metrics
    void (*makeDisplayStaffTable)(bool noShift) = nullptr;   // the handwriting view's staff table
    void (*computeStaffNameLayout)() = nullptr;        // none: the renderer's own layout
    bool (*refitNoteGroupsOnPage)(int) = nullptr;
    void (*drawRhythmErrorBars)() = nullptr;
    void (*drawStaffNamesAndMarks)(bool performanceMode) = nullptr;   // none: the renderer's names and braces
    void (*restoreScreenZoom)() = nullptr;
    bool (*isScoreLoaded)() = nullptr;                   // false: "ER_noedit2"
};
extern PageDrawingHooks ThePageDrawingHooks;
// Fills the hooks with the score model's display staff table, page metrics, note-group refitting
// and the rhythm check's drawing form (start-up).
void InstallPageDrawingServices();
void MakePageDisplayStaffTable(bool noShift);

// Page state the editor and the output window keep.
extern std::int32_t OutputStaffNameCount;
extern bool NoteGroupsNeedRefitting;
// The editor's request to align the columns of the page's systems afresh, and the page drawing's
// half of the handshake: the column table was cleared for the alignment running now.
extern bool ColumnAlignmentRequested;
extern bool ColumnTableCleared;
extern bool PerformanceModeOn;
// Passes run by the last DrawScorePage call.
extern int ScorePageLayoutPasses;

// The highlight band's colour i (0 .. 11) steps from white to the ground channel g (0 .. 255).
int HighlightBandChannel(int i, int g);

// Frees every block of a staff-group mark queue (the page drawing's queue also goes on every way
// out, exceptions included, as it is a local object).
void DestroyStaffGroupMarkQueue(StaffGroupMarkQueue& queue);

// The band of a page (page units, y downwards) that a performance screen shows: its staves with
// their own items and the page texts beside them, a margin around, never reaching past halfway to
// the neighbouring staves, whose lines, bar lines and bar numbers are drawn though their music is
// not. Empty (bottom < top) when first .. last names no staves.
struct PerformanceBandStaff {
    std::int32_t top = 0, bottom = 0;
};
struct PerformanceBandItem {
    std::int32_t top = 0, bottom = 0, row = -1;   // row: the laid-out staff, negative for none
};
struct PerformanceBand {
    std::int32_t top = 0, bottom = -1;
};
PerformanceBand PerformanceScreenBand(const std::vector<PerformanceBandStaff>& staves, std::int32_t first,
                                      std::int32_t last, const std::vector<PerformanceBandItem>& items,
                                      std::int32_t margin);
// The band of the rows on the current performance screen, from the page's last layout.
PerformanceBand CurrentPerformanceBand();

// updateRect: left, top, right, bottom in view pixels (or null).
void DrawScorePage(int viewX, int viewY, DrawContext* printContext, const std::int32_t* updateRect, bool forPrint,
                   PrintJob* printJob);
// The measuring pass of the page drawing over a page's record and its part of the streams (the
// output page and the current page, or a page laid out away from view), tidying its bars when
// asked; NoteGroupsNeedRefitting, the output page's own request, is left as it is.
void MeasureScorePageRecord(PageData& page, std::int32_t scorePage, bool tidy);
// The printed drawing of a page laid out away from view, over its own record, its bars as they stand.
void PrintScorePageRecord(PageData& page, std::int32_t scorePage, DrawContext* printContext, PrintJob* printJob);
void ResetPageDrawing();
