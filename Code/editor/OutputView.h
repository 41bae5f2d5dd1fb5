// The output view's behaviour without its widget: the size rule of its frame, the redraw of a
// dirty rectangle through the page drawing, presses, releases, pointer motion and keys turned into
// the core's clicks, drags and key commands. Positions are view pixels with the header band
// removed, y downwards.
#pragma once

#include <cstdint>

class DrawContext;

// What the view hands to parts of the output window not in this file; each entry may stay empty.
struct OutputViewServices {
    void (*pointerEntered)() = nullptr;            // hover tracking of the output page starts
    void (*pointerLeft)() = nullptr;
    bool (*performanceViewActive)() = nullptr;
    void (*leavePerformanceView)() = nullptr;
    void (*redrawSelection)() = nullptr;           // the selected items' area
    void (*dropCurrentItem)() = nullptr;           // redraws the current item's box, then no current item
    bool (*keypadTakesKey)(std::uint32_t keypadCode) = nullptr;
    void (*keyCommand)(std::uint32_t key) = nullptr;   // the output window's key commands
    bool (*readCancelRequested)() = nullptr;       // a stop of the reading task is pending
    void (*arrowCursor)() = nullptr;
};
extern OutputViewServices OutputViewHooks;

struct OutputFrameSize {
    std::int32_t width = 0, height = 0;
};
// The view is as large as its superview (the viewport) and no larger: the program draws at its own
// scroll offsets, so the document's minimum size sets only how far the scrollers go.
OutputFrameSize OutputViewFrameSize(std::int32_t superWidth, std::int32_t superHeight);

// Whether a redraw shows the score: not while the output window is being hidden or while the
// handwriting or the scanned-page window is visible.
bool OutputViewShowsScore();
// Draws the dirty rectangle (left, top, right, bottom in view pixels) into the context through the
// window drawing; false when nothing was drawn.
bool DrawOutputViewRect(DrawContext* context, std::int32_t left, std::int32_t top, std::int32_t right,
                        std::int32_t bottom);

// Button code of a press: button 0 primary, 1 secondary; only a click count of exactly 2 is a
// double click. startsTracking: the press starts drag tracking before it is dispatched.
struct OutputPressCode {
    std::uint16_t code = 0;
    bool startsTracking = false;
};
OutputPressCode OutputViewPressCode(int button, int clickCount, bool option, bool control);
// The icon of a press: 4 + the first staff-name box that holds the point, else -1.
std::int32_t OutputViewIconAt(std::int32_t x, std::int32_t y);

// The press as the view gets it; answers whether the click dispatcher took it.
bool OutputViewMouseDown(std::int32_t x, std::int32_t y, int button, int clickCount, bool option, bool control);
void OutputViewMouseUp(bool option);
// Pointer motion: moved (no button) gives the auto-save its chance first.
void OutputViewPointerMoved(std::int32_t x, std::int32_t y, bool buttonHeld);
void OutputViewPointerEntered();
// The pointer came into the view at x, y (as the moves give them): a window that appears under a
// resting pointer gets no move, and the hover and the Full Detail window look where it is.
void OutputViewPointerEntered(std::int32_t x, std::int32_t y);
void OutputViewPointerExited();
// A key that no menu took: key word = (virtual key code << 8) | character's low byte.
void OutputViewKeyDown(std::uint32_t keyWord);

void ResetOutputView();   // the services (tests)
