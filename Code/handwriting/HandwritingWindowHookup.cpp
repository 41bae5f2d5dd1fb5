#include "handwriting/HandwritingWindowHookup.h"

#include "handwriting/CanvasButtonDrawing.h"
#include "handwriting/HandwritingCanvasButtons.h"
#include "handwriting/HandwritingGestures.h"
#include "handwriting/HandwritingMenus.h"
#include "handwriting/HandwritingPaintingServices.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingTouchBridge.h"
#include "handwriting/MyScores.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkSelection.h"
#include "handwriting/input/UserProfile.h"

#include <algorithm>

namespace {

// A press the bridge handed on and whose release has not come yet. The bridge also releases before
// the first press in the area of the Top mode; with nothing pressed that release must not reach the
// pen, which would read it as the end of a tap on whatever lies under the last press.
bool PenPressPending = false;

bool boxOfButton(int32_t group, int32_t button, int32_t box[4])
{
    const CanvasButton* b = findCanvasButton(static_cast<uint8_t>(group), static_cast<uint8_t>(button));
    if (!b || !b->visible)
        return false;
    box[0] = b->rect.top;
    box[1] = b->rect.left;
    box[2] = b->rect.bottom;
    box[3] = b->rect.right;
    return true;
}

bool overlapsVisibleToolButton(const int32_t box[4])
{
    for (int32_t i = 0; i < CanvasButtonCount; ++i) {
        const CanvasButton& t = CanvasButtons[i];
        if (t.visible && isToolButton(&t) && t.rect.left < box[3] && box[1] < t.rect.right && t.rect.top < box[2] &&
            box[0] < t.rect.bottom)
            return true;
    }
    return false;
}

bool barInSelectedRange(int32_t part, int32_t index)
{
    CInkBar *first = nullptr, *last = nullptr;
    if (!getBarRangeSelection(&first, &last))
        return false;
    const int32_t p = resolvePart(kCurrentPart);
    if (part != p)
        return false;
    const int32_t a = barIndexInPart(p, first), b = barIndexInPart(p, last);
    return a >= 0 && b >= 0 && index >= std::min(a, b) && index <= std::max(a, b);
}

} // namespace

void installHandwritingWindowHookup()
{
    installHandwritingPenInput();
    installHandwritingGestures();
    installHandwritingCanvasButtons();
    installHandwritingMenus();
    installMyScores();
    PenPressPending = false;
    HandwritingPenHandlers& pen = PenHandlers();
    pen.onPenPress = [](int32_t x, int32_t y, int32_t button) {
        PenPressPending = true;
        onPenPress(x, y, button);
    };
    pen.onPenDrag = [](int32_t x, int32_t y) {
        if (PenPressPending)
            onPenDrag(x, y);
    };
    pen.onPenRelease = [] {
        if (!PenPressPending)
            return;
        PenPressPending = false;
        onPenRelease();
    };
    pen.beginTwoFingerTap = twoFingerDown;
    pen.pinchStart = pinchStart;
    pen.pinchMove = pinchMove;
    pen.pinchEnd = pinchEnd;
    pen.isCanvasMenuOpen = [] { return isMenuShown(nullptr); };
    pen.isScoreListOpen = [] { return openPanelRect(nullptr); };
    // The window system ends its own pointer grab; a touch sequence reset drops the press it held.
    pen.endPenCapture = [] { PenPressPending = false; };

    HandwritingPaintingServices& paint = PaintingServices();
    paint.currentTool = currentTool;
    paint.isCanvasMenuOpen = pen.isCanvasMenuOpen;
    paint.isScoreListOpen = pen.isScoreListOpen;
    paint.isCanvasMenuKindOpen = isHandMenuKindShown;
    paint.drawCanvasButtons = drawCanvasButtons;
    paint.isCanvasButtonShown = [](int32_t group, int32_t button) {
        return isCanvasButtonVisible(static_cast<uint8_t>(group), static_cast<uint8_t>(button));
    };
    paint.canvasButtonBox = boxOfButton;
    paint.overlapsToolButtons = overlapsVisibleToolButton;
    paint.drawCanvasMenu = drawHandMenus;
    paint.isBarRangeSelected = hasBarRangeSelection;
    paint.isBarInSelectedRange = barInSelectedRange;
    paint.adaptationPercent = [] { return static_cast<int32_t>(adaptationPercent()); };
}
