/*
 * Keeps one fixed table of buttons for the top, part and typeset bars and turns pen events on them
 * into actions. buildCanvasButtons fills the table and has to run before a lookup by bar and id
 * finds anything; layoutCanvasButtons repeats it when the width changes and otherwise just moves
 * the part buttons. A press is remembered in PressedButton, a drag off the button drops it, and
 * the release runs runButtonAction on what is left, while a hold acts at once and drops the press.
 * Tool choice lives in file variables, which updateToolPalette copies into the buttons' flags.
 * Outside work goes through the hooks in ButtonCalls, which may be unset.
 */
#include "handwriting/HandwritingCanvasButtons.h"

#include "handwriting/BarClipboard.h"
#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingMenus.h"
#include "handwriting/HandwritingPaintingServices.h"
#include "handwriting/HandwritingPalette.h"
#include "handwriting/HandwritingPartRows.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingTouchBridge.h"
#include "handwriting/HandwritingUndo.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/QuiverelState.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkSelection.h"
#include "handwriting/input/PenTrack.h"

#include <algorithm>
#include <cstdlib>

// Only the first CanvasButtonCount entries are in use. Their order matters: hitCanvasButton
// searches from the end, so a later entry takes the press where two overlap.
CanvasButton CanvasButtons[kMaxCanvasButtons];
int32_t CanvasButtonCount = 0;
// Returned by hitCanvasButton for a hit on a disabled button: the press is used up and does not
// reach the writing, and runButtonAction does nothing with it.
CanvasButton DisabledCanvasButton;
// Both are -1 when unset. The first is set while the part pop-ups stand, the second takes over
// once they are gone; tapAllowed wants both unset.
int32_t TapBlockTime = -1, TapPauseTime = -1;

namespace {

CanvasButtonServices ButtonCalls;
// Points into CanvasButtons or at DisabledCanvasButton, so a rebuild of the table has to clear it.
CanvasButton* PressedButton = nullptr;
// ColouredPen says which of the red and green pens holds the slot they share; it can differ from
// the tool in use.
int32_t CurrentToolId = kToolPen, PreviousToolId = kToolPen, ColouredPen = kToolRedPen;
// -1 until toolPaletteFits decides by the view's size, then 0 for folded into one button and 1 for
// spread out where there is room.
int32_t ToolPaletteMode = -1;
bool PaletteExpanded = false;
// Tells a real switch time from the initial 0; see toolSwitchTime.
bool ToolSwitched = false;
int32_t ToolSwitchMs = 0;
int32_t PaletteOpenedMs = 0;
bool PaletteAnimating = false;
// Where the paste pop-up was asked for, in the coordinates penRowPosition gives.
int32_t PasteX = 0, PasteY = 0;

bool hasParts()
{
    return inkPartCount() > 0;
}

// A hook that is not set counts as a no.
bool ask(bool (*query)())
{
    return query && query();
}

// Gives 0 when no view is installed; placeCanvasButton then leaves out its clamping.
int32_t viewWidth()
{
    int32_t w = 0, h = 0;
    if (ViewServices().viewFrame)
        ViewServices().viewFrame(&w, &h);
    return w;
}

int32_t viewHeight()
{
    int32_t w = 0, h = 0;
    if (ViewServices().viewFrame)
        ViewServices().viewFrame(&w, &h);
    return h;
}

// Relies on the tool ids being consecutive from the pen to the thick pen.
bool isToolId(int32_t id)
{
    return id >= kToolPen && id <= kToolThickPen;
}

// Of the red and green pens just the one in ColouredPen can be used; the other tools always can.
bool toolAvailable(int32_t tool)
{
    return (tool != kToolRedPen && tool != kToolGreenPen) || tool == ColouredPen;
}

// Half-open on the right and bottom: left 10, right 50 and grow 4 accept x from 6 to 53.
bool contains(const InkRect& r, int32_t x, int32_t y, int32_t grow)
{
    return x >= r.left - grow && x < r.right + grow && y >= r.top - grow && y < r.bottom + grow;
}

// Copies the variables into the settings before the hook runs, so callers must change the state
// first and save afterwards.
void saveButtonSettings()
{
    HandSettings().currentTool = static_cast<uint8_t>(CurrentToolId);
    HandSettings().rememberedTool = static_cast<uint8_t>(ColouredPen);
    HandSettings().buttonLayoutChoice = ToolPaletteMode;
    if (ButtonCalls.saveSettings)
        ButtonCalls.saveSettings();
}

void pressButton(CanvasButton* b)
{
    // Lets an earlier button go first, so that one button at most is shown pressed.
    if (PressedButton)
        PressedButton->pressed = false;
    b->pressed = true;
    PressedButton = b;
    requestHandwritingRedraw(false);
}

void releasePressedButton()
{
    if (PressedButton)
        PressedButton->pressed = false;
    PressedButton = nullptr;
    requestHandwritingRedraw(false);
}

void collapsePalette()
{
    // Without this test every press beside the palette would ask for a redraw.
    if (PaletteExpanded)
        updateToolPalette(false, true);
}

// The pop-ups above or below a point, half a button away.
bool showPopupAt(uint8_t id, int32_t x, int32_t y)
{
    const int32_t half = kButtonSize / 2;
    // Tests whether there is room above the point. If a button were 40 high and the bar 50, a y of
    // 29 would put the pop-up below, centred at 69; from 30 on it goes above. The centre is a
    // whole button away, which leaves half a button between its edge and the point.
    const bool below = y < 2 * kButtonSize - canvasButtonBarHeight();
    placeCanvasButton(kTopBar, id, x, below ? y + half + half : y - half - half, true, true);
    return true;
}

// The rows' part of the view, in view y: below the writing area in the Top mode.
void rowsViewSpan(int32_t* top, int32_t* bottom)
{
    *top = HandwritingAreaMode == 0 ? handwritingAreaHeight() : 0;
    *bottom = *top + rowsViewHeight();
}

// The part pop-ups round the current part's row as far as it shows: the cross at its right end,
// the arrows one above and one below its middle, each arrow only where the part's group can go.
// Until they go, a release beside them is no tap.
bool showPartButtons()
{
    const int32_t part = resolvePart(kCurrentPart);
    if (!hasParts() || part < 0)
        return false;
    int32_t rowsTop = 0, rowsBottom = 0, top = 0, bottom = 0;
    rowsViewSpan(&rowsTop, &rowsBottom);
    partRowSpan(part, &top, &bottom, false);
    // Turns the row's span into view coordinates and cuts it to the rows' part of the view, so the
    // buttons centre on what can be seen of the row. If nothing is left, the row is scrolled away
    // and no pop-up is placed.
    top = std::max(top + rowsTop - getScrollY(), rowsTop);
    bottom = std::min(bottom + rowsTop - getScrollY(), rowsBottom);
    if (bottom <= top)
        return false;
    const int32_t left = std::max(partNameMargin() - getScrollX(), 0), right = viewWidth();
    const int32_t half = kButtonSize / 2, middleX = (left + right) / 2, middleY = (top + bottom) / 2;
    // Clear of the page arrow, half a button wide at the view's right end.
    placeCanvasButton(kPartBar, kButtonDeletePart, right - half - half - kButtonGap, middleY, true, false);
    placeCanvasButton(kPartBar, kButtonPartUp, middleX, middleY - half - kButtonGap / 2, true, false);
    placeCanvasButton(kPartBar, kButtonPartDown, middleX, middleY + half + kButtonGap / 2, true, false);
    // Has to follow the placing, because placeCanvasButton enables whatever it shows. With parts 0
    // to 3 and a group of parts 2 and 3, up is enabled as 2 > 0, and down is not, as 3 + 1 is no
    // longer below 4.
    setCanvasButtonEnabled(kPartBar, kButtonPartUp, firstTrackOfGroup(part) > 0, nullptr);
    setCanvasButtonEnabled(kPartBar, kButtonPartDown, lastTrackOfGroup(part) + 1 < inkPartCount(), nullptr);
    // From here tapAllowed says no, until expirePartButtons has seen the cross gone and the pause
    // run out.
    TapBlockTime = static_cast<int32_t>(penNowMs());
    requestHandwritingRedraw(false);
    return true;
}

void runButtonAction(CanvasButton* b)
{
    if (b == &DisabledCanvasButton)
        return;
    switch (b->id) {
    case kButtonPlay:
        if (!hasParts())
            return;
        // The button works as a toggle: a tap during the preview stops it and starts nothing.
        if (ask(ButtonCalls.previewPlaying)) {
            if (ButtonCalls.stopPreview)
                ButtonCalls.stopPreview();
            return;
        }
        if (!HandSettings().playTipShown) {
            // Marked and saved before the tip appears, so it comes up once; the same tap goes on
            // to start the preview.
            HandSettings().playTipShown = true;
            saveButtonSettings();
            if (ButtonCalls.showTip)
                ButtonCalls.showTip(u"Tip: Hold down the Play button to toggle between playing back all instruments and "
                                    u"just the current instrument.");
        }
        if (ButtonCalls.playPreview)
            ButtonCalls.playPreview();
        return;
    case kButtonUndo:
    case kButtonRedo:
        undoOrRedo(b->id == kButtonUndo);
        return;
    case kButtonZoom:
        stepZoom();
        return;
    case kButtonCurrentTool:
        updateToolPalette(true, true);
        return;
    case kButtonCopy:
    case kButtonPaste:
    case kButtonCut:
        if (hasParts()) {
            if (b->id == kButtonCopy)
                copyToClipboard();
            else if (b->id == kButtonCut)
                cutToClipboard();
            else
                pasteFromClipboard(PasteX, PasteY);
        }
        // Closing also clears the bar range selection, so the clipboard call has to come first,
        // while the selection still stands.
        closeCanvasPopups(8);
        return;
    case kButtonAddPart:
    case kButtonTypesetMenu:
        if (ButtonCalls.showMenu)
            ButtonCalls.showMenu(b->id == kButtonAddPart ? 3 : 4, b->id == kButtonAddPart ? 0 : 3, b->rect);
        return;
    case kButtonDeletePart:
        closeCanvasPopups(8);
        // Both times are cleared so that taps count again at once, without the pause that
        // otherwise follows the part pop-ups.
        TapBlockTime = TapPauseTime = -1;
        clearPenTrack();
        if (ButtonCalls.deleteCurrentPart)
            ButtonCalls.deleteCurrentPart();
        requestHandwritingRedraw(true);
        return;
    case kButtonPartMore:
        showPartButtons();
        return;
    case kButtonPartUp:
    case kButtonPartDown:
        if (ButtonCalls.moveCurrentPart)
            ButtonCalls.moveCurrentPart(b->id == kButtonPartUp ? -1 : 1);
        // The part may stand in another row now, so the pop-ups are placed round it again and the
        // arrows enabled for its new position.
        showPartButtons();
        return;
    case kButtonTypesetPlay:
        // The typeset view may play even when no handwritten part exists.
        if ((hasParts() || ask(ViewServices().isTypesetView)) && ButtonCalls.playFinalScore)
            ButtonCalls.playFinalScore();
        return;
    default:
        if (isToolId(b->id))
            selectTool(b->id, true, false);
        return;
    }
}

// Runs while the pen is still down. Each case changes a lasting choice and then falls through to
// the end, where the press is dropped so that lifting the pen does not run the tap's action as
// well.
void runHoldAction(CanvasButton* b)
{
    int32_t id = b->id;
    // The folded button acts for the tool it shows. Green is mapped to red, as both share one case
    // below.
    if (id == kButtonCurrentTool)
        id = CurrentToolId == kToolThickPen ? kToolThickPen
             : (CurrentToolId == kToolRedPen || CurrentToolId == kToolGreenPen) ? kToolRedPen
                                                                                : kToolPen;
    switch (id) {
    case kButtonPlay:
        HandSettings().playAllParts = !HandSettings().playAllParts;
        saveButtonSettings();
        requestHandwritingRedraw(false);
        break;
    case kToolPen:
        // An undecided -1 also becomes 1. The table is rebuilt because the folded tool button
        // exists only when the palette does not fit.
        ToolPaletteMode = ToolPaletteMode == 1 ? 0 : 1;
        saveButtonSettings();
        buildCanvasButtons();
        break;
    case kToolRedPen:
    case kToolGreenPen:
        // The pen has to be flipped before it is selected: updateToolPalette replaces a coloured
        // pen that does not hold the slot with the plain pen.
        ColouredPen = ColouredPen == kToolRedPen ? kToolGreenPen : kToolRedPen;
        selectTool(ColouredPen, true, true);
        saveButtonSettings();
        break;
    case kToolThickPen:
        closeCanvasPopups(8);
        if (ButtonCalls.askYesNo &&
            ButtonCalls.askYesNo(u"Would you like Quiverel to begin adapting to your handwriting from scratch?") &&
            ButtonCalls.resetUserProfile)
            ButtonCalls.resetUserProfile();
        collapsePalette();
        break;
    default:
        return;
    }
    cancelHoldTimer();
    releasePressedButton();
}

} // namespace

CanvasButtonServices& CanvasButtonHooks()
{
    return ButtonCalls;
}

// Drops the hooks as well, so installHandwritingCanvasButtons has to run again afterwards, and the
// table is empty until the next layout.
void resetCanvasButtons()
{
    std::fill(std::begin(CanvasButtons), std::end(CanvasButtons), CanvasButton{});
    CanvasButtonCount = 0;
    DisabledCanvasButton = CanvasButton{};
    DisabledCanvasButton.id = kDisabledButtonId;
    TapBlockTime = TapPauseTime = -1;
    ButtonCalls = {};
    PressedButton = nullptr;
    CurrentToolId = PreviousToolId = kToolPen;
    ColouredPen = kToolRedPen;
    ToolPaletteMode = -1;
    PaletteExpanded = false;
    ToolSwitched = PaletteAnimating = false;
    ToolSwitchMs = PaletteOpenedMs = 0;
    PasteX = PasteY = 0;
}

// ---- The table -----------------------------------------------------------------------------------

void initCanvasButton(CanvasButton* b, uint8_t bar, uint8_t id, const char16_t* label, int32_t x, int32_t y,
                      uint8_t layout)
{
    *b = CanvasButton{};
    b->bar = bar;
    b->id = id;
    b->layout = layout;
    for (int32_t i = 0; label && label[i] && i < 32; ++i)
        b->label[i] = label[i];
    b->rect.top = kButtonTopMargin;
    b->rect.bottom = kButtonTopMargin + kButtonSize;
    // x is the edge reached so far, and the gap is added on the inner side. With a gap of 4 and a
    // size of 40, a left button from x = 0 spans 4 to 44, and a right one from x = 400 spans 356
    // to 396.
    switch (layout) {
    case kLayoutLeft:
        b->rect.left = x + kButtonGap;
        b->rect.right = b->rect.left + kButtonSize;
        break;
    case kLayoutRight:
        b->rect.right = x - kButtonGap;
        b->rect.left = b->rect.right - kButtonSize;
        break;
    case kLayoutPlaceholder:
        b->rect.left = b->rect.right = x;
        break;
    case kLayoutCentred:
        // The rectangle's values come in the order top, left, bottom, right, so y stands before x.
        b->rect = InkRect{y - kButtonSize / 2, x - kButtonSize / 2, y + kButtonSize / 2, x + kButtonSize / 2};
        break;
    default:
        b->rect.left = 0;
        b->rect.right = kButtonSize;
        break;
    }
    // Other layouts start hidden and disabled; a pop-up waits for placeCanvasButton to show it.
    b->visible = b->enabled = layout == kLayoutLeft || layout == kLayoutRight;
}

// Appends a button and moves *runningX to its far edge, so successive calls set a row side by
// side. A null runningX places the button at 0 and moves nothing. Returns null when the table is
// full.
CanvasButton* addCanvasButton(uint8_t bar, uint8_t id, const char16_t* label, int32_t* runningX, uint8_t layout)
{
    if (CanvasButtonCount >= kMaxCanvasButtons)
        return nullptr;
    CanvasButton* b = &CanvasButtons[CanvasButtonCount++];
    initCanvasButton(b, bar, id, label, runningX ? *runningX : 0, 0, layout);
    if (runningX && layout == kLayoutLeft)
        *runningX = b->rect.right;
    else if (runningX && layout == kLayoutRight)
        *runningX = b->rect.left;
    return b;
}

CanvasButton* findCanvasButton(uint8_t bar, uint8_t id)
{
    for (int32_t i = 0; i < CanvasButtonCount; ++i)
        if (CanvasButtons[i].bar == bar && CanvasButtons[i].id == id)
            return &CanvasButtons[i];
    return nullptr;
}

// Searches backwards, so where the opened palette lies over play or undo the tools, added later,
// take the press. The rectangles are grown by the gap, which lets a near miss count. A disabled
// button still stops the search.
CanvasButton* hitCanvasButton(uint8_t bar, int32_t x, int32_t y, int32_t filter)
{
    for (int32_t i = CanvasButtonCount - 1; i >= 0; --i) {
        CanvasButton& b = CanvasButtons[i];
        if (!b.visible || b.bar != bar)
            continue;
        if (filter == 4 ? b.layout == kLayoutPopup : filter != 5 && b.layout != filter)
            continue;
        if (contains(b.rect, x, y, kButtonGap))
            return b.enabled ? &b : &DisabledCanvasButton;
    }
    return nullptr;
}

void placeCanvasButton(uint8_t bar, uint8_t id, int32_t x, int32_t y, bool show, bool redraw)
{
    CanvasButton* b = findCanvasButton(bar, id);
    if (!b)
        return;
    const int32_t w = b->rect.right - b->rect.left, h = b->rect.bottom - b->rect.top;
    // Keeps the whole button in view: 40 wide in a view of 300, its centre stays between 22 and
    // 278. The inner max keeps the limits in order when the view is narrower than the button.
    const int32_t margin = 2 + w / 2, width = viewWidth();
    if (width > 0)
        x = std::clamp(x, margin, std::max(margin, width - margin));
    // Adding the full size to the near edge keeps odd sizes intact: height 41 about y = 100 gives
    // 80 to 121.
    b->rect = InkRect{y - h / 2, x - w / 2, y - h / 2 + h, x - w / 2 + w};
    if (show)
        b->visible = b->enabled = true;
    if (redraw)
        requestHandwritingRedraw(false);
}

// *changed is set but never cleared, so one flag can collect the result of several calls; the
// caller starts it at false.
void setCanvasButtonEnabled(uint8_t bar, uint8_t id, bool enabled, bool* changed)
{
    if (CanvasButton* b = findCanvasButton(bar, id); b && b->enabled != enabled) {
        b->enabled = enabled;
        if (changed)
            *changed = true;
    }
}

void setCanvasButtonVisible(uint8_t bar, uint8_t id, bool visible)
{
    if (CanvasButton* b = findCanvasButton(bar, id))
        b->visible = visible;
}

bool isCanvasButtonVisible(uint8_t bar, uint8_t id)
{
    const CanvasButton* b = findCanvasButton(bar, id);
    return b && b->visible;
}

bool isCanvasButtonActive(uint8_t bar, uint8_t id)
{
    const CanvasButton* b = findCanvasButton(bar, id);
    return b && b->visible && b->enabled;
}

bool isToolButton(const CanvasButton* b)
{
    return b && isToolId(b->id);
}

bool isPartMenuButton(const CanvasButton* b)
{
    return b && (b->id == kButtonAddPart || b->id == kButtonPartMore);
}

void buildCanvasButtons()
{
    // The entries are about to be reused, so a remembered press would point at some other button.
    CanvasButtonCount = 0;
    PressedButton = nullptr;
    DisabledCanvasButton = CanvasButton{};
    DisabledCanvasButton.id = kDisabledButtonId;
    int32_t x = 0;
    for (uint8_t id : {kButtonPlay, kButtonUndo, kButtonRedo})
        addCanvasButton(kTopBar, id, nullptr, &x, kLayoutLeft);
    // Built anew (another width, the typeset view left, a reopened score), the arrows still show
    // the history as it is, not a step to take that is not there.
    setCanvasButtonEnabled(kTopBar, kButtonUndo, canUndo(), nullptr);
    setCanvasButtonEnabled(kTopBar, kButtonRedo, canRedo(), nullptr);
    // From here the row runs from the right edge inwards, so the button added first stands
    // outermost.
    x = viewWidth();
    addCanvasButton(kTopBar, kButtonZoom, nullptr, &x, kLayoutRight);
    if (!toolPaletteFits()) {
        // The palette opens out of button 8, the tools right to left from its right end.
        CanvasButton* eight = addCanvasButton(kTopBar, kButtonCurrentTool, nullptr, &x, kLayoutRight);
        // Puts the first tool exactly over the folded button. With width 400, size 40 and gap 4,
        // zoom spans 356 to 396 and the folded button 312 to 352; x goes back to 356, and the
        // thick pen spans 312 to 352 too.
        if (eight)
            x = eight->rect.right + kButtonGap;
    }
    for (uint8_t id : {kToolThickPen, kToolRedPen, kToolText, kToolPalette, kToolPen}) {
        const int32_t slot = x;
        addCanvasButton(kTopBar, id, nullptr, &x, kLayoutRight);
        if (id == kToolRedPen) {
            // Green starts from the x that red started from and so gets the same rectangle, while
            // x itself moves on just once for the pair.
            int32_t same = slot;
            addCanvasButton(kTopBar, kToolGreenPen, nullptr, &same, kLayoutRight);
        }
    }
    for (uint8_t id : {kButtonCopy, kButtonPaste, kButtonCut})
        addCanvasButton(kTopBar, id, nullptr, nullptr, kLayoutPopup);
    x = 0;
    addCanvasButton(kPartBar, kButtonAddPart, nullptr, &x, kLayoutLeft);
    addCanvasButton(kPartBar, kButtonPartMore, nullptr, &x, kLayoutLeft);
    // Needs both buttons in the table, and overrides the places the running x gave them.
    placePartButtons();
    for (uint8_t id : {kButtonPartPlus, kButtonDeletePart, kButtonPartUp, kButtonPartDown})
        addCanvasButton(kPartBar, id, nullptr, nullptr, kLayoutPopup);
    x = 0;
    addCanvasButton(kTypesetBar, kButtonTypesetPlay, nullptr, &x, kLayoutLeft);
    x = viewWidth();
    addCanvasButton(kTypesetBar, kButtonTypesetMenu, nullptr, &x, kLayoutRight);
    // The tools were added as visible; this hides those that are folded away or unavailable and
    // marks the current one.
    updateToolPalette(false, false);
    // The menus hang from the buttons just placed.
    buildHandwritingMenus();
    // The symbol palette's strips are laid out with the bars: until then they held no entry to
    // draw or to tap, and the palette tool showed two empty strips.
    layoutSymbolPalette();
    updatePaletteEnabled();
}

// Hides the pop-ups of every bar, whichever is asked for; bar only decides whether they count in
// the result, with 8 counting all of them. Closing a menu always counts.
bool closeCanvasPopups(uint8_t bar)
{
    bool closed = false, any = false;
    for (int32_t i = 0; i < CanvasButtonCount; ++i) {
        CanvasButton& b = CanvasButtons[i];
        if (b.layout == kLayoutPopup && b.visible) {
            b.visible = false;
            any = true;
            closed |= bar == 8 || b.bar == bar;
        }
    }
    // The open menus go with the pop-ups: a press beside a menu closes it (left open, a menu could
    // only be left by choosing one of its items).
    const bool menuClosed = closeShownMenus();
    closed |= menuClosed;
    any |= menuClosed;
    releasePressedButton();
    // With nothing open the bar range selection is left alone, so an ordinary press does not lose
    // it.
    if (any) {
        clearBarRangeSelection();
        requestHandwritingRedraw(false);
    }
    return closed;
}

void releasePressedCanvasButton()
{
    releasePressedButton();
}

bool showCopyButton(int32_t x, int32_t y)
{
    return showPopupAt(kButtonCopy, x, y);
}

bool showPasteButton(int32_t x, int32_t y)
{
    // With nothing to paste, the pop-up is not shown and the earlier paste point stays.
    if (isClipboardEmpty())
        return false;
    // The pen is on the pop-up when the paste runs: the paste goes where the pop-up was asked for.
    penRowPosition(&PasteX, &PasteY);
    return showPopupAt(kButtonPaste, x, y);
}

bool showCutButton(int32_t x, int32_t y)
{
    return showPopupAt(kButtonCut, x, y);
}

// ---- Tools ---------------------------------------------------------------------------------------

int32_t currentTool()
{
    return CurrentToolId;
}

int32_t colouredPenTool()
{
    return ColouredPen;
}

void setColouredPenTool(int32_t tool)
{
    if (tool == kToolRedPen || tool == kToolGreenPen)
        ColouredPen = tool;
}

void selectTool(int32_t tool, bool redraw, bool keepSelection)
{
    // Selecting the tool in use again makes it its own predecessor, so previousTool then equals
    // currentTool.
    PreviousToolId = CurrentToolId;
    CurrentToolId = tool;
    ToolSwitched = true;
    ToolSwitchMs = paintingClock();
    // Unless told to keep it, the switch drops the stroke selection and the pen's track, so
    // strokes begun with one tool do not carry over to the next.
    if (!keepSelection) {
        clearStrokeSelection(false);
        clearPenTrack();
    }
    updateToolPalette(false, redraw);
}

bool wasToolButton26()
{
    return PreviousToolId == kToolPalette;
}

bool wasToolButton27()
{
    return PreviousToolId == kToolText;
}

int32_t previousTool()
{
    return PreviousToolId;
}

int32_t toolSwitchTime()
{
    constexpr int32_t kLongAgo = 1 << 20;
    // Before the first switch the answer is a time 1048576 units back on the painting clock, so
    // that callers do not take the initial 0 for a recent switch.
    return ToolSwitched ? ToolSwitchMs : paintingClock() - kLongAgo;
}

// Changes state: the call that finds the time run out still says true but clears the flag, so
// another call in the same frame would say false.
bool isToolPaletteAnimating()
{
    if (!PaletteAnimating)
        return false;
    if (paintingClock() - PaletteOpenedMs >= kToolPaletteAnimationMs)
        PaletteAnimating = false;   // the frame after the end is drawn too
    return true;
}

void pastePoint(int32_t* x, int32_t* y)
{
    *x = PasteX;
    *y = PasteY;
}

bool toolPaletteFits()
{
    constexpr int32_t w = 7 * (kButtonGap + kButtonSize);
    const int32_t width = viewWidth();
    // Decided on the first call and then kept, so the view should have its size by then; with a
    // size of 0 it settles on 0. If size and gap came to 44, w would be 308 and the shorter side
    // would have to exceed 770.
    if (ToolPaletteMode == -1)
        ToolPaletteMode = 0.4 * std::min(width, viewHeight()) > w ? 1 : 0;
    // Even when spread out is chosen, the seven slots may take up no more than half the width;
    // otherwise the palette folds until the view is wide enough.
    return ToolPaletteMode == 1 && w <= width / 2;
}

bool isToolPaletteExpanded()
{
    return PaletteExpanded;
}

// The one place that sets the tool buttons' flags from the tool state, so it has to run after each
// change to the tool, ColouredPen or the palette mode.
void updateToolPalette(bool expand, bool redraw)
{
    if (!toolAvailable(CurrentToolId))
        CurrentToolId = kToolPen;
    const bool fits = toolPaletteFits();
    // The clock starts only when the palette goes from closed to open; opening it again does not
    // restart the animation.
    if (!fits && expand && !PaletteExpanded) {
        PaletteOpenedMs = paintingClock();
        PaletteAnimating = true;
    }
    PaletteExpanded = !fits && expand;
    const bool toolsShown = fits || PaletteExpanded;
    for (int32_t i = 0; i < CanvasButtonCount; ++i) {
        CanvasButton& b = CanvasButtons[i];
        if (b.bar != kTopBar)
            continue;
        if (isToolId(b.id)) {
            b.visible = b.enabled = toolsShown && toolAvailable(b.id);
            b.selected = b.id == CurrentToolId;
        } else if (b.id == kButtonCurrentTool) {
            // Hidden while the palette is open, because the thick pen then stands in the same
            // place.
            b.visible = b.enabled = !fits && !PaletteExpanded;
        }
    }
    if (redraw)
        requestHandwritingRedraw(false);
}

// ---- Pen events ----------------------------------------------------------------------------------

bool onCanvasPress(int32_t x, int32_t y, bool hold)
{
    const bool gesture = ask(ButtonCalls.isPenGestureActive);
    if (hold) {
        // A running pen gesture takes no hold, so a long stroke over a button cannot change a
        // setting.
        CanvasButton* b = gesture ? nullptr : hitCanvasButton(kTopBar, x, y, 4);
        if (b && b != &DisabledCanvasButton &&
            (b->id == kButtonPlay || b->id == kButtonCurrentTool || b->id == kToolPen || b->id == kToolRedPen ||
             b->id == kToolGreenPen || b->id == kToolThickPen)) {
            runHoldAction(b);
            return true;
        }
        collapsePalette();
        return false;
    }
    if (gesture)
        return false;
    // Pop-ups lie over the other buttons and are asked first on both bars; the close further down
    // would hide them before they could be hit.
    if (CanvasButton* b = hitCanvasButton(kTopBar, x, y, kLayoutPopup)) {
        pressButton(b);
        return true;
    }
    if (CanvasButton* b = hitCanvasButton(kPartBar, x, y, kLayoutPopup)) {
        pressButton(b);
        return true;
    }
    // A press beside an open pop-up or menu does nothing but close it, and is used up by that.
    if (closeCanvasPopups(8))
        return true;
    if (CanvasButton* b = hitCanvasButton(kTopBar, x, y, 4)) {
        if (!isToolButton(b))
            collapsePalette();
        pressButton(b);
        // An older timer is dropped first, then a new one started just for buttons with a hold
        // action. Play has none while a preview runs, and the folded button has one only when it
        // shows a pen.
        cancelHoldTimer();
        const int32_t t = CurrentToolId;
        const bool penTool = t == kToolPen || t == kToolRedPen || t == kToolGreenPen || t == kToolThickPen;
        if (b->id == kToolPen || b->id == kToolRedPen || b->id == kToolGreenPen || b->id == kToolThickPen ||
            (b->id == kButtonPlay && !ask(ButtonCalls.previewPlaying)) || (b->id == kButtonCurrentTool && penTool))
            scheduleDeferredCall(kCallPenHold, kPenHoldDelayMs);
        return true;
    }
    // Folding the palette does not use up the press; it goes on to the other bars or to the
    // writing.
    collapsePalette();
    if (CanvasButton* b = hitCanvasButton(kPartBar, x, y, 4)) {
        pressButton(b);
        return true;
    }
    if (ViewServices().isTypesetView && ViewServices().isTypesetView())
        if (CanvasButton* b = hitCanvasButton(kTypesetBar, x, y, 4)) {
            pressButton(b);
            return true;
        }
    return false;
}

bool onCanvasDrag(int32_t x, int32_t y)
{
    if (PressedButton) {
        // Sliding off the button lets it go without its action.
        if (PressedButton != &DisabledCanvasButton && !contains(PressedButton->rect, x, y, kButtonGap))
            releasePressedButton();
        return true;
    }
    return false;
}

// Works in two steps: once the cross is gone the block becomes a pause, and after kTapPauseMs the
// pause ends. Were that 300, pop-ups found gone at 1000 would allow taps from 1301 on. The cross
// speaks for all three pop-ups, as showPartButtons places them together.
void expirePartButtons()
{
    const int32_t now = static_cast<int32_t>(penNowMs());
    if (TapBlockTime != -1 && !isCanvasButtonVisible(kPartBar, kButtonDeletePart)) {
        TapPauseTime = now;
        TapBlockTime = -1;
    }
    if (TapPauseTime != -1 && now > TapPauseTime + kTapPauseMs)
        TapPauseTime = -1;
}

bool tapAllowed()
{
    return TapBlockTime == -1 && TapPauseTime == -1;
}

bool onCanvasRelease(int32_t kind)
{
    (void)kind;
    if (PressedButton) {
        // Remembered before the release clears PressedButton; the pointer stays valid through the
        // action because the table is a fixed array.
        CanvasButton* b = PressedButton;
        releasePressedButton();
        runButtonAction(b);
        if (b->id == kButtonCurrentTool || isToolButton(b) || b->id == kButtonPlay)
            requestHandwritingRedraw(false);
        return true;
    }
    // The release after a press that closed the part pop-ups comes here and starts the pause, so
    // tapAllowed still says no for it.
    expirePartButtons();
    return false;
}

void placePartButtons()
{
    CanvasButton* add = findCanvasButton(kPartBar, kButtonAddPart);
    CanvasButton* more = findCanvasButton(kPartBar, kButtonPartMore);
    if (!add || !more)
        return;
    const int32_t part = resolvePart(kCurrentPart);
    if (!hasParts() || part < 0) {
        // The empty score's prompt: the plus alone at the top left.
        add->rect = InkRect{kButtonTopMargin, kButtonTopMargin, kButtonTopMargin + kButtonSize,
                            kButtonTopMargin + kButtonSize};
        more->visible = false;
    } else {
        // By the part's name, at the foot of a row of its group, the lowest row whose foot lies in
        // the rows view; the three dots just above it.
        const int32_t right = partNameMargin() - getScrollX() - kButtonTopMargin / 2;
        int32_t rowsTop = 0, rowsBottom = 0;
        rowsViewSpan(&rowsTop, &rowsBottom);
        int32_t bottom = 0;
        // Goes from the group's lowest row upwards and stops at the first where both buttons fit.
        // If none fits, bottom keeps the foot of the group's first row and is limited below.
        for (int32_t p = lastTrackOfGroup(part); p >= firstTrackOfGroup(part); --p) {
            int32_t top = 0, end = 0;
            partRowSpan(p, &top, &end, false);
            // The foot lies a sixth of the row above its lower edge: in a row 120 high, 20 up.
            const int32_t inset = (end - top) / 6;
            top += rowsTop - getScrollY() + inset;
            end += rowsTop - getScrollY() - inset;
            bottom = end;
            if (end <= rowsBottom && end - kButtonSize - kButtonGap / 2 - kSmallButtonSize >= rowsTop)
                break;
        }
        // A row taller than the view (or scrolled half out of it) keeps the buttons in sight, and a
        // low row under the top bar keeps them below play and undo.
        const int32_t lowest = rowsBottom - kButtonGap;
        const int32_t highest = std::max(rowsTop, kButtonTopMargin + kButtonSize + kButtonGap) + kButtonSize +
                                kButtonGap / 2 + kSmallButtonSize;
        // The upper limit is applied last, so in a very low view the buttons stay clear of the top
        // bar and may pass the lower end instead.
        bottom = std::max(std::min(bottom, lowest), highest);
        add->rect = InkRect{bottom - kButtonSize, right - kButtonSize, bottom, right};
        const int32_t centre = right - kButtonSize / 2, moreBottom = add->rect.top - kButtonGap / 2;
        // Smaller than the plus and centred over it, half a gap above.
        more->rect = InkRect{moreBottom - kSmallButtonSize, centre - kSmallButtonSize / 2, moreBottom,
                             centre - kSmallButtonSize / 2 + kSmallButtonSize};
        more->visible = true;
    }
    add->enabled = canAddHandwritingPart();
    // Hidden in an empty score, the three dots are disabled too, and both come back with the first
    // part.
    more->enabled = more->visible;
}

void layoutCanvasButtons()
{
    // The bars follow the view's width; the part bar follows the current part's row.
    static int32_t builtForWidth = -1;
    // The count test catches a table emptied by resetCanvasButtons, which leaves this remembered
    // width as it was.
    if (viewWidth() != builtForWidth || CanvasButtonCount == 0) {
        builtForWidth = viewWidth();
        // The menus are defined anew with the bars; an open instrument menu (an empty score's prompt
        // for its first part) stays open through a change of width.
        const HandMenu* prompt = findMenu(3, 0);
        // Copied out before the rebuild, which defines the menus anew.
        const bool promptShown = prompt && prompt->shown;
        buildCanvasButtons();   // places the part buttons itself
        if (promptShown)
            showMenu(3, 0, 0, 0, true);
        return;
    }
    placePartButtons();
    // The current part may be another now: a drum kit's palette offers no clef or key signature.
    updatePaletteEnabled();
}

namespace {

// The buttons stand where the chrome draws them, in the view's own coordinates, but the touch
// bridge hands the pen on in the writing area's: in the Bottom mode less the rows above the area,
// in the Top mode less the area itself below it, in the typeset strip. The top bar of the Bottom
// mode and the part buttons beside the rows of both strip modes took no tap: the pen's y fell
// far from them. A press or drag the bridge brought has the first touch's own place.
int32_t touchViewY(int32_t y, bool press)
{
    const TouchTable& touches = HandwritingTouches();
    // Without a touch, as when a press is not brought by the bridge, the y handed in is used as it
    // is.
    if (touches.count == 0)
        return y;
    // A press is judged by where the first touch began, a drag by where it is now.
    return press ? touches.touches[0].startY : touches.touches[0].currentY;
}

} // namespace

void installHandwritingCanvasButtons()
{
    ViewServices().layoutCanvasButtons = layoutCanvasButtons;
    PenInputHooks().canvasPress = [](int32_t x, int32_t y, bool hold) {
        // The pen's x includes the horizontal scroll, while buttons stand still in the view, so
        // the scroll is taken off.
        return onCanvasPress(x - getScrollX(), touchViewY(y, true), hold);
    };
    PenInputHooks().canvasDrag = [](int32_t x, int32_t y) { return onCanvasDrag(x - getScrollX(), touchViewY(y, false)); };
    PenInputHooks().canvasRelease = onCanvasRelease;
    PenInputHooks().currentTool = currentTool;
    InkServices().selectedCanvasTool = currentTool;
    ButtonCalls.isPenGestureActive = isPenGestureActive;
    ButtonCalls.saveSettings = [] { writeSettingsFile(); };
    // kCurrentPart is handed on as it is, so the part is picked when the button is tapped, not
    // when the hooks are installed.
    ButtonCalls.deleteCurrentPart = [] { deleteHandwritingPart(kCurrentPart); };
    ButtonCalls.moveCurrentPart = [](int32_t direction) { moveHandwritingPart(kCurrentPart, direction); };
}
