#include "OutputView.h"

#include "ItemDrags.h"
#include "MouseEditing.h"
#include "pages/OutputHousekeeping.h"
#include "platform/DrawContext.h"
#include "platform/DrawPrimitives.h"
#include "platform/Keys.h"
#include "platform/MouseClicks.h"
#include "platform/WindowClients.h"
#include "platform/WindowLayer.h"
#include "render/EditorDrawState.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "render/StaffNames.h"
#include "render/WindowDrawing.h"
#include "score/OutputWindowState.h"
#include "score/ScorePages.h"

#include <algorithm>

OutputViewServices OutputViewHooks;

OutputFrameSize OutputViewFrameSize(std::int32_t superWidth, std::int32_t superHeight)
{
    return {std::max(superWidth, 0), std::max(superHeight, 0)};
}

bool OutputViewShowsScore()
{
    if (IsWindowHandle(OutputWindow) && WindowBeingHidden == OutputWindow) return false;
    const auto visible = [](window_handle w) { return IsRealWindowHandle(w) && WindowIsVisible(w); };
    return !visible(HandwritingWindow) && !visible(ScannedWindow);
}

bool DrawOutputViewRect(DrawContext* context, std::int32_t left, std::int32_t top, std::int32_t right,
                        std::int32_t bottom)
{
    // A layout pass may have left the measuring switch on; a real redraw always draws.
    MeasuringPass = false;
    if (!OutputViewShowsScore()) return false;
    IntRect rect;
    rect.left = left;
    rect.top = top;
    rect.right = right;
    rect.bottom = bottom;
    // While an area is dragged the page drawing outlines it: the band between the press and the
    // pointer, its corners put in order. It is shown on this view only, never on paper or in the
    // handwriting window's typeset view.
    EditorDrawState.rubberBandDragging = MarqueeActive != 0;
    if (MarqueeActive) {
        std::int32_t* band = EditorDrawState.rubberBand;
        band[0] = std::min(MarqueeStart[0], MarqueeEnd[0]);
        band[1] = std::max(MarqueeStart[0], MarqueeEnd[0]);
        band[2] = std::min(MarqueeStart[1], MarqueeEnd[1]);
        band[3] = std::max(MarqueeStart[1], MarqueeEnd[1]);
    }
    // A page without trusted boxes (or no score page at all) has nothing to edit, and its notice
    // says so; one whose boxes are only waiting for a drawing says that instead.
    EditorDrawState.emptyScore = PageHasNoBoxes;
    // The window drawing takes the header band off the offsets and draws the page at them.
    DrawWindowContent(OutputWindow, -OutputScrollX, OutputScrollY, context, rect);
    EditorDrawState.rubberBandDragging = false;
    EditorDrawState.emptyScore = false;
    return true;
}

OutputPressCode OutputViewPressCode(int button, int clickCount, bool option, bool control)
{
    if (button == 1) return {0xFFFF, false};
    if (clickCount == 2) return {static_cast<std::uint16_t>(option ? kClickDoubleOption : kClickDouble), false};
    const std::int32_t code = control ? kClickSingleControl : option ? kClickSingleOption : kClickSingle;
    return {static_cast<std::uint16_t>(code), true};
}

std::int32_t OutputViewIconAt(std::int32_t x, std::int32_t y)
{
    const std::int32_t point = static_cast<std::int32_t>((static_cast<std::uint32_t>(OutputScrollX + x) << 16) |
                                                         (static_cast<std::uint32_t>(OutputScrollY + y) & 0xFFFF));
    const std::int32_t count = std::clamp<std::int32_t>(StaffNameBoxCount, 0, StaffNameBoxCapacity);
    for (std::int32_t i = 0; i < count; ++i) {
        const StaffNameBox& b = StaffNameBoxes[i];
        IntRect r;
        r.top = b.top;
        r.left = b.left;
        r.bottom = b.bottom;
        r.right = b.right;
        if (PtInIntRect(point, r)) return 4 + i;
    }
    return -1;
}

bool OutputViewMouseDown(std::int32_t x, std::int32_t y, int button, int clickCount, bool option, bool control)
{
    const OutputPressCode press = OutputViewPressCode(button, clickCount, option, control);
    TrackOutputPointer(x, y);
    if (press.startsTracking)
        TrackMouseDown(OutputWindow, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), kPressCodeSingle);
    MouseClickBlock click;
    click.mouse.window = OutputWindow;
    click.mouse.x = x;
    click.mouse.y = -y;
    click.mouse.buttons = press.code;
    click.mouse.icon = OutputViewIconAt(x, y);
    const bool taken = dispatchMouseClick(&click, 0);
    // A click the editor took is not the start of a drag.
    if (taken) MouseTracker.pressed = false;
    return taken;
}

void OutputViewMouseUp(bool option)
{
    const OutputViewServices& s = OutputViewHooks;
    if (s.performanceViewActive && s.performanceViewActive() && s.leavePerformanceView) s.leavePerformanceView();
    // A click on empty paper ends the selection.
    if (PickedItemIndex == -1 && !MouseTracker.dragging && !option) {
        if (SelectedItemCount > 0) {
            if (s.redrawSelection) s.redrawSelection();
            SelectedItemCount = 0;
        }
        if (s.dropCurrentItem) s.dropCurrentItem();
    }
    TrackMouseUp(OutputWindow);
}

void OutputViewPointerMoved(std::int32_t x, std::int32_t y, bool buttonHeld)
{
    if (!buttonHeld) {
        AutoSaveScore(false, false);
        // The editing refers to the staff under the pointer; the picked item stays the press's.
        TrackOutputPointerStaff(y);
    }
    const PointerPoint point{static_cast<std::int16_t>(y), static_cast<std::int16_t>(x)};
    StorePointerPosition(point);
    LastPointerEventPosition = point;
    PointerWindow = OutputWindow;
    LastPointerEventWindow = OutputWindow;
    TrackMouseDragged(OutputWindow, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), -1);
    if (CoreWindowClients().UpdateScannedView) CoreWindowClients().UpdateScannedView(0, 1);
}

void OutputViewPointerEntered()
{
    PointerWindow = OutputWindow;
    if (OutputViewHooks.pointerEntered) OutputViewHooks.pointerEntered();
}

void OutputViewPointerEntered(std::int32_t x, std::int32_t y)
{
    const PointerPoint point{static_cast<std::int16_t>(y), static_cast<std::int16_t>(x)};
    StorePointerPosition(point);
    LastPointerEventPosition = point;
    LastPointerEventWindow = OutputWindow;
    OutputViewPointerEntered();
}

void OutputViewPointerExited()
{
    PointerWindow = 0;
    if (OutputViewHooks.arrowCursor) OutputViewHooks.arrowCursor();
    if (OutputViewHooks.pointerLeft) OutputViewHooks.pointerLeft();
}

void OutputViewKeyDown(std::uint32_t keyWord)
{
    keyWord &= 0xFFFF;
    const std::uint32_t c = keyWord & 0xFF;
    const bool letter = ((c & 0xDF) - 'A') < 26u;
    if (!letter && OutputViewHooks.keypadTakesKey && OutputViewHooks.keypadTakesKey(TranslateKeypadKey(keyWord)))
        return;
    const std::uint32_t key = TranslateKeyPress(keyWord);
    if (OutputViewHooks.readCancelRequested && OutputViewHooks.readCancelRequested()) return;
    if (OutputViewHooks.keyCommand) OutputViewHooks.keyCommand(key);
}

void ResetOutputView() { OutputViewHooks = OutputViewServices{}; }
