// Where the handwriting view puts everything: the handwriting area's mode and height, the staff-row
// templates, the row scale, the part-name margin, horizontal and vertical scrolling with animation
// and momentum, the zoom button, presentation, redraw requests, beginning and closing a score, and
// the offset of bars read from old files.
#pragma once

#include "handwriting/input/InkRecords.h"
#include "reading/task/StaveRecord.h"

#include <cstdint>

class DrawContext;

// Where the handwriting area lies: 0 a strip at the top, 1 at the bottom, 2 over the current part's
// row, 3 as 2 with left bars typeset, 4 (settings only) as 3.
extern uint8_t HandwritingAreaMode;

constexpr float ViewScale = 1.0f;
constexpr int32_t kTextBandHeight = 44;

// The geometry of a staff row in row units (also the page handed to the recognition engine).
struct RecognitionPage {
    int32_t originX = 0, originY = 0;
    int32_t bitmapWidth = 0, bitmapHeight = 0;
    int32_t resolution = 0;
    TStaveRecord staves[2] = {};
    int32_t staffCount = 0;
};
// The templates for rows of 0, 1 and 2 staves.
extern RecognitionPage StaffRowTemplates[3];

struct ScrollAnimation {
    int32_t from = 0, to = 0, startMs = 0, endMs = 0;
};
extern ScrollAnimation HandwritingScrollAnimation;

// What the view needs of the window, the clock and the rest of the handwriting layer; tests install
// stand-ins. An entry left empty answers 0 or does nothing.
struct HandwritingViewServices {
    int32_t (*nowMs)() = nullptr;                               // MillisecondClock when empty
    void (*scheduleDeferredCall)(int32_t id, int32_t ms) = nullptr;
    // The handwriting window's frame (width, height); the main window's when it has none.
    void (*viewFrame)(int32_t* width, int32_t* height) = nullptr;
    void (*mainWindowFrame)(int32_t* width, int32_t* height) = nullptr;
    double (*currentZoom)() = nullptr;                         // 1 when empty
    void (*setZoom)(bool redraw, double zoom) = nullptr;
    void (*useHandwritingWindowZoom)() = nullptr;
    void (*redraw)(bool now) = nullptr;
    // Text width of a part name in the current font (view units).
    int32_t (*measureText)(const char16_t* text) = nullptr;
    // The extent of a part's row (top, bottom, in scrolled view units of the stack of rows).
    bool (*partRowExtent)(int32_t part, bool grouped, int32_t* top, int32_t* bottom) = nullptr;
    void (*layoutParts)() = nullptr;
    void (*selectCurrentPart)(bool fullRefresh) = nullptr;
    void (*selectPartUnderView)() = nullptr;
    void (*layoutCanvasButtons)() = nullptr;
    bool (*horizontalPanActive)() = nullptr;
    bool (*verticalPanActive)() = nullptr;
    bool (*isTypesetView)() = nullptr;
    // scoreModified: the score itself changed, so that the write saves it; force: now, not at
    // most once an interval.
    void (*writeViewState)(bool scoreModified, bool force) = nullptr;
    void (*updateMenuState)() = nullptr;
    void (*rebuildPartHeaders)() = nullptr;
    // An empty score offers its instrument menu so that the user picks the first part.
    void (*refreshInstrumentPrompt)() = nullptr;
    // Presentation: the window over the whole screen with the system's interface hidden, and back.
    void (*enterPresentation)() = nullptr;
    void (*leavePresentation)() = nullptr;
    // Beginning and closing a score.
    bool (*canBeginHandwritingScore)() = nullptr;              // true when empty
    bool (*discardMainScore)() = nullptr;                      // true when empty
    bool (*waitForRecognitionIdle)(int32_t ms) = nullptr;      // true when empty
    void (*clearHandwritingScore)(bool fromFile) = nullptr;
    void (*prepareScoreDocument)(const char16_t* path, bool fromFile) = nullptr;
    void (*saveHandwritingScore)() = nullptr;
    void (*stopPlayback)() = nullptr;
    void (*dismissHandwritingWindow)() = nullptr;
};
HandwritingViewServices& ViewServices();
void resetHandwritingView();

// ---- Area mode and geometry ----------------------------------------------------------------------
void setHandwritingAreaMode(uint8_t mode);
bool isAreaBelowScore();
void initStaffRowLayout(RecognitionPage* page, int32_t originX, int32_t originY, int32_t staffCount);
void initStaffRowTemplates();
int32_t staffRowOfPart(int32_t part);
float staffRowScale(int32_t row);
int32_t staffRowUnit(int32_t row);
int32_t staffRowHeight(int32_t row);
int32_t staffCountOfRow(int32_t row);
int32_t staffTopY(int32_t n, int32_t row);
int32_t staffBottomY(int32_t n, int32_t row);
int32_t staffMidY(int32_t n, int32_t row);
int32_t staffLineCount(int32_t n, int32_t row);
double staffLineSpacing(int32_t n, int32_t row);
bool staffRowValid(int32_t row);
int32_t leftMarginInRowUnits();
int32_t rowContentWidth(int32_t row);
int32_t handwritingViewSize();
int32_t handwritingViewHeight();
int32_t canvasButtonBarHeight();
int32_t handwritingAreaHeight();
int32_t inkAreaHeight();
int32_t handwritingAreaTop();
int32_t rowsViewHeight();
int32_t minAreaHeight();
int32_t maxAreaHeight();
void setHandwritingAreaHeight(int32_t height);
void setAreaHeights(int32_t portrait, int32_t landscape);
void initAreaHeights();
int32_t portraitAreaHeight();
int32_t landscapeAreaHeight();
int32_t overlayAreaHeight();
int32_t overlayAreaTop();
void setOverlayAreaTop(int32_t y);
void syncAreaToCurrentPart();
bool isPortraitView();

// ---- Scrolling and zoom --------------------------------------------------------------------------
int32_t getScrollX();
int32_t getScrollY();
int32_t getMaxScrollY();
int32_t getContentWidth();
int32_t partNameMargin();
bool setScrollX(int32_t x, bool immediate);
bool setScrollY(int32_t y, bool selectPart);
bool setScroll(int32_t x, int32_t y, bool selectPart, bool immediate);
void updateScrollLimits();
void computePartNameMargin();
void stopScrolling();
void startFlingScroll(int32_t stepMs, int32_t stepDistance, int32_t msSinceLastMove);
float flingVelocity();
void stepZoom();
void resizeHandwritingArea(int32_t height, int32_t anchorX, bool redraw);
void relayoutHandwritingView();
void refreshAfterViewChange(bool keepButtons);
// The window gave the view a new size: everything measured from it is laid out again.
void handwritingViewResized();

bool startScrollAnimation(ScrollAnimation* a, int32_t from, int32_t to);
void finishScrollAnimationAt(ScrollAnimation* a, int32_t x);
bool isScrollAnimationActive(ScrollAnimation* a);
bool stepScrollAnimation(ScrollAnimation* a, int32_t* x);
void runScrollAnimationStep();   // deferred call 10032
void runFlingStep();             // deferred call 10033
constexpr int32_t kScrollAnimationCall = 10032;
constexpr int32_t kFlingCall = 10033;

// ---- Redraw, presentation, documents -------------------------------------------------------------
void requestHandwritingRedraw(bool now);
bool isPresentationMode();
void togglePresentationMode();
void leavePresentationMode();
bool beginHandwritingScore(bool fromFile, const char16_t* path, int32_t reserved, bool keepMainScore);
bool closeHandwritingScore();
// After a score was written into the window: part 0 current, the view laid out again from its
// canvas buttons on, then the score saved (and its title refreshed).
void showFirstPartAfterLoad();

// Whether the typeset view is shown in place of the rows; a new score or writing notation clears it.
bool typesetViewFlag();
void setTypesetViewFlag(bool shown);

// The offset added to the y of a bar's points read from an old file.
int32_t applyLegacyBarOffset(const CInkBar* bar, InkPoint* points, uint32_t count);

// The hooks of the rest of the program that this view fills: the renderer's view clients and the
// core's scroll offsets, the view's wheel calls and the application menu's four area items.
void installHandwritingViewHooks();
