// A whole page of the output score on a surface: ground and page edges, the staves in as many
// layout passes as the layout still moves (at most ten), then what depends on the finished layout,
// and the notice of a page with nothing to edit. Also the print-pass switch.
#pragma once

#include <cstdint>

class DrawContext;

void SetPrintPass(bool on);

// Work of other subsystems that page drawing calls when it is installed (none: skipped).
struct PageDrawingHooks {
    void (*setViewOrigin)(int viewX, int viewY) = nullptr;
    void (*prepareStaffTable)() = nullptr;              // display staff table and page metrics
    void (*computeStaffNameLayout)() = nullptr;        // none: the renderer's own layout
    bool (*refitNoteGroupsOnPage)(int) = nullptr;
    void (*drawRhythmErrorBars)() = nullptr;
    void (*drawStaffNamesAndMarks)(bool performanceMode) = nullptr;   // none: the renderer's names and braces
    void (*restoreScreenZoom)() = nullptr;
    bool (*isScoreLoaded)() = nullptr;                   // false: "ER_noedit2"
};
extern PageDrawingHooks ThePageDrawingHooks;

// Page state the editor and the output window keep.
extern std::int32_t OutputStaffNameCount;
extern bool NoteGroupsNeedRefitting;
extern bool ColumnAlignmentRequested;
extern bool PerformanceModeOn;
// Passes run by the last DrawScorePage call.
extern int ScorePageLayoutPasses;

// updateRect: left, top, right, bottom in view pixels (or null).
void DrawScorePage(int viewX, int viewY, DrawContext* printContext, const std::int32_t* updateRect, bool forPrint,
                   void* printJob);
void ResetPageDrawing();
