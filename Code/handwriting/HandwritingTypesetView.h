// The typeset view of the handwriting window: the handwriting score converted into the main score
// and shown as its pages instead of the ink. The switch between the two views, the page shown, its
// zoom and scroll (animated, with fling), the scroll indicators, the highlighted note, and a
// double tap that leads back to the handwritten bar. Main thread only.
#pragma once

#include <cstdint>

// Whether the view is shown is the view's own flag (typesetViewFlag, HandwritingViewGeometry).
struct TypesetViewState {
    bool pending = false;          // the switch waits for the recognition worker
    double zoom = 1;               // the page's zoom in the view
    double fitZoom = 0;            // the fit-to-width zoom, found once (0: not yet)
    int32_t x = 0, y = 0;          // scroll, view pixels
    int32_t maxX = 0, maxY = 0;    // maxX is negative when the page is narrower than the view
    int32_t halfX = 0, halfY = 0;  // the animation's half-way point
    int32_t targetX = 0, targetY = 0;
    float vx = 0, vy = 0;          // fling, view pixels per ms (positive: the content moves left/up)
    int32_t lastStepMs = 0;
    int32_t highlight[4] = {};     // top, left, bottom, right in page units; all zero: none
    int32_t highlightMs = -1;
};
TypesetViewState& TypesetView();
void resetTypesetView();

bool isTypesetView();
bool isTypesetPending();

// The switches. showTypesetView does nothing without parts, or when shown unless forced;
// hideTypesetView ignores a negative part, staff or bar, and answers the transcription's result.
void showTypesetView(bool force);
bool hideTypesetView(bool force, int32_t part, int32_t staff, int32_t bar);
// At the end of a transcription run: a switch left waiting completes.
void resumePendingTypesetView();

// Pages, zoom and scroll. The page is clamped to 1 .. page count.
void showTypesetPage(int32_t page, bool redraw);
void fitTypesetZoom();
void setTypesetZoom(double zoom, int32_t keepX, int32_t keepY);
// True when the position changed; always false while animating (not immediate).
bool setTypesetScroll(int32_t x, int32_t y, bool immediate);
void turnTypesetPage(int32_t direction);
void stopTypesetScrollAnimation();
void startTypesetFling(int32_t elapsedMs, int32_t dx, int32_t dy, int32_t msSinceLastMove);
void typesetScrollStep();   // deferred call 10036
void typesetFlingStep();    // deferred call 10037
bool isTypesetScrollMoving();
bool typesetAtLeftEdge();
bool typesetAtRightEdge();
void drawTypesetScrollIndicators();

// The page's size in view pixels at the current zoom, and its top-left corner in the view.
void typesetPageViewSize(int32_t* width, int32_t* height);
void typesetPageOrigin(int32_t* x, int32_t* y);
// The main score's current page drawn in the view; false when there is none.
bool drawTypesetPage(int32_t top, int32_t left, int32_t bottom, int32_t right);

// The highlight: a box in page units and its time.
void setTypesetHighlight(const int32_t pageBox[4], double seconds);
bool hasTypesetHighlight();
// The highlight in view pixels (top, left, bottom, right); false when none.
bool typesetHighlightInView(int32_t box[4]);
void highlightTypesetNoteAt(int32_t x, int32_t y);
// A tap on the title, composer or copyright text asks for a new one (kept in the handwriting
// score, the composer and copyright also as the next scores' defaults); one on a tempo text is
// taken unchanged. True when the tap was the text's.
bool editTypesetText(int32_t x, int32_t y);
// True when a score item lay under the point and the ink of its bar is shown instead.
bool jumpToHandwritingBarAt(int32_t x, int32_t y);

// The part and its staff of a main-score staff number (from 1), by the parts' staff counts.
void partOfScoreStaff(int32_t staffNumber, int32_t* part, int32_t* staff);

// Before an export: true when the main score holds the converted handwriting score.
bool prepareMainScoreForExport();

void installHandwritingTypesetView();
