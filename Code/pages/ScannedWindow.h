// The scanned-page window's core: its program-wide view state, making a page current (with the
// deferred image load of quick page turns), the work area, the title, the fitted zoom and the
// drawing of the page. What it needs of the windows above it comes through ScannedWindowHooks.
#pragma once

#include "pages/PageStore.h"
#include "platform/TChar.h"
#include "platform/WindowSystem.h"

#include <cstdint>

class OverlayCanvas;

struct ScannedViewStateRecord {
    int32_t ScannedZoomPercent = 50;
    bool ScannedZoomToFit = true;
    bool ScannedPreviewMode = false;
    bool ScannedLinked = false;
    TCHAR documentPath[1024] = {};
    int32_t SelectedStave = -1;
    int32_t StaveDragType = -1;
    int32_t HoverHandle = -1;
    // The deferred image load of quick page turns.
    bool deferredRegistered = false;
    int32_t deferredTime = 0;
    int32_t deferredPage = -1;
    bool deferredFlag = false;
    // A stave search started from the window runs in the background meanwhile.
    bool busy = false;
    // The last pointer position over the window, in view pixels (y downwards).
    int32_t pointerX = 0, pointerY = 0;
};
extern ScannedViewStateRecord ScannedViewState;

// The page shown in the window is the page store's current page (-1 none).
inline int32_t ScannedPageIndex() { return PageStore.CurrentPageIndex; }

// Pointer shapes the window asks for.
enum class ScannedCursor { Arrow, Diagonal, UpDown, LeftRight, CornerFall, CornerRise, Cross };

struct ScannedWindowServices {
    int32_t (*clock)() = nullptr;                     // centiseconds; none: the program's clock
    void (*windowFrame)(WindowBox* box) = nullptr;    // screen box; all zero while there is no window
    bool (*windowVisible)() = nullptr;
    void (*bringForward)() = nullptr;                 // make the window the visible main window
    void (*closeWindow)() = nullptr;
    void (*setTitle)(const TCHAR* title) = nullptr;
    void (*setWorkArea)(int32_t x0, int32_t y0, int32_t x1, int32_t y1) = nullptr;
    void (*redrawAll)() = nullptr;
    // A box in work-area units (y 0 at the top, negative downwards).
    void (*redrawArea)(int32_t x0, int32_t y0, int32_t x1, int32_t y1) = nullptr;
    void (*setScroll)(bool vertical, double fraction) = nullptr;
    void (*setCursor)(ScannedCursor shape) = nullptr;
    void (*beep)() = nullptr;
    void (*message)(const char* key) = nullptr;
    void (*contextMenu)(int32_t x, int32_t y) = nullptr;
    bool (*drawingSuspended)() = nullptr;
    // Fits a stave's lines to the image (the fit flag also finds its line count); none: the lines are
    // laid straight and evenly between top and bottom.
    void (*refitStave)(int32_t index, bool fit) = nullptr;
    bool (*commandHeld)() = nullptr;
    // The reading task: staves of the page being read found; page being read (-1 none) comes from
    // the page store's hooks.
    bool (*readingStavesFound)() = nullptr;
    // Runs the stave search off the main thread and calls done on the main thread afterwards;
    // none: a background task with an idle poll.
    void (*runInBackground)(void (*work)(), void (*done)()) = nullptr;
    // The handwriting window.
    void (*writeHandwritingViewState)() = nullptr;
    void (*selectHandwrittenPage)(int32_t index) = nullptr;
    bool (*openHandwrittenPage)(int32_t index) = nullptr;
    bool (*closeHandwritingScore)() = nullptr;   // false: the user kept it
    // The output side.
    void (*redrawOutputWindows)() = nullptr;     // output, output image and detail windows
    void (*outputPageChanged)() = nullptr;       // hovered staff none, page metrics again
    void (*showReadingReport)(int32_t index) = nullptr;
    // Loading: the page data of a page-list entry into OutputPageData and the stored image.
    void (*loadPageData)(int32_t index, bool flag) = nullptr;
    bool (*loadScanImage)(int32_t index, bool flag) = nullptr;
    // The page image drawn at the zoom, its top-left corner at (x, y) in view pixels.
    void (*drawImage)(OverlayCanvas* canvas, int32_t x, int32_t y, int32_t zoom) = nullptr;
};
extern ScannedWindowServices ScannedWindowHooks;

void ShowScannedPage(int32_t pageIndex);
// Finds the staves of the page shown, as showing a page without any does.
void FindStavesOfShownPage();
bool LoadScannedPage(int32_t pageIndex, bool quick, bool flag);
void ShowScannedImage(bool fit);
bool ReloadScannedImage(bool skip, bool flag);
void ShowWaitImage();
void RefreshScannedWindow(int32_t* outWidth, int32_t* outHeight);
// The title alone, as the page count or the page's place in the list changed.
void RetitleScannedWindow();
// A quick page turn's image load still waiting is dropped: the page shown is no longer turned to.
void CancelDeferredPageImage();
int32_t FitScannedZoomPercent();
// Draws into the canvas; left and top are the view position of the image's top-left corner.
void DrawScannedPage(OverlayCanvas* canvas, int32_t left, int32_t top, const int32_t clip[4]);
bool DeferredPageImageCallback();
bool ScannedImageIsWait();

// The save name of a page: a name of at least 5 characters whose fourth character from the end is
// "." loses its last four characters.
void MakeSaveName(const TCHAR* pageName, TCHAR* out, int capacity);
// The title in the order the window shows it (message texts looked up by key).
void BuildScannedTitle(TCHAR* out, int capacity);
// Calls through the hooks with their defaults.
int32_t ScannedNow();
void ScannedBeep();
void ScannedRedrawArea(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void ScannedRedrawAll();
void ScannedSetCursor(ScannedCursor shape);
// Scrolls 32 pixels towards each edge of the window's content box that the pointer (view pixels) is
// within margin of, the offsets kept within their extents; true when anything scrolled.
bool ScrollScannedTowardsEdge(int32_t viewX, int32_t viewY, int32_t margin);
// The window's scrolling in the core's offsets (the scrollers show them as fractions of the
// extents): a fraction (not a number: ignored) clamped to 0-1 sets the offset and the scroller;
// a delta moves the offset within 0 and the extent.
void SetScannedScroll(bool vertical, double fraction);
void ScrollScannedBy(bool vertical, int32_t delta);
// A scroller's hit part: 1 page back, 3 page on (by visible pixels), 2 knob and 6 slot (the
// fraction sets the offset); 0 and the rest do nothing. True when the window is to be redrawn.
bool ScannedScrollerAction(bool vertical, int32_t part, int32_t visible, double fraction);
// The wheel: a delta in lines becomes whole pixels at 16 a line; with Shift a purely vertical
// delta scrolls horizontally. True when anything scrolled.
int32_t ScannedWheelPixels(double delta);
bool ScannedWheel(double dx, double dy, bool shift);
void ResetScannedWindow();
