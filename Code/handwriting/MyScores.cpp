/*
 * Lays out the overlay panels of the handwriting view, turns pen events into scrolling, flinging
 * and tapping of the saved-score list, and passes questions, prompts and progress texts to the
 * platform. While a panel is open it takes the pen's events. A press may become a tap, enough
 * movement turns it into a scroll, and the release then either flings the list or opens a score.
 * The list's own movement runs through deferred calls whose handlers installMyScores registers,
 * and resetMyScores has to number the panels before one is opened.
 */
#include "handwriting/MyScores.h"

#include "handwriting/HandwritingCanvasButtons.h"
#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingGestures.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/QuiverelState.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// A panel's index is also its id. The ids are all 0 until resetMyScores sets them, and openPanel
// answers with the id, so before that it would give 0 whichever panel is open.
OverlayPanel OverlayPanels[kPanelCount];
int32_t ScoreListScroll = 0;
int32_t SelectedScoreRow = -1;

namespace {

MyScoresServices PanelCalls;
int32_t ListExtent = 0, ScrollTarget = 0;
// View units per millisecond, positive when the pen moved down; 0 means no fling is running.
float ListSpeed = 0;
uint32_t ListStepMs = 0;
// The drag of the list: pressed, scrolling, the press and the last step.
bool ListPressed = false, ListScrolling = false;
int32_t ListPanel = -1, PressY = 0, LastY = 0, StepDy = 0, StepDt = 0;
uint32_t PressMs = 0, LastStepMs = 0;

int32_t panelViewWidth()
{
    int32_t w = 0, h = 0;
    if (ViewServices().viewFrame)
        ViewServices().viewFrame(&w, &h);
    return w;
}

int32_t panelViewHeight()
{
    int32_t w = 0, h = 0;
    if (ViewServices().viewFrame)
        ViewServices().viewFrame(&w, &h);
    return h;
}

int32_t openPanel()
{
    for (const OverlayPanel& p : OverlayPanels)
        if (p.open)
            return p.id;
    return -1;
}

bool inPanel(int32_t id, int32_t x, int32_t y)
{
    const InkRect& r = OverlayPanels[id].rect;
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void centre(OverlayPanel& p, int32_t w, int32_t h)
{
    const int32_t left = (panelViewWidth() - w) / 2, top = (panelViewHeight() - h) / 2;
    // InkRect's fields run top, left, bottom, right.
    p.rect = InkRect{top, left, top + h, left + w};
}

int32_t visibleListHeight()
{
    // Reads panel 0's rectangle, so the layout must have centred that panel first.
    const InkRect& r = OverlayPanels[0].rect;
    return r.bottom - r.top - 2 * kListTopMargin;
}

// The close action: My Scores closed with no score open begins an empty one.
void closeByUser(int32_t id)
{
    const int32_t value = OverlayPanels[id].value;
    closeOverlayPanel(id, true);
    if (id == 0 && !currentHandwritingScore())
        beginHandwritingScore(false, nullptr, 0, false);
    if (id == 1 && value == 1 && PanelCalls.showStartMenu)
        PanelCalls.showStartMenu();
    requestHandwritingRedraw(true);
}

} // namespace

MyScoresServices& MyScoresHooks()
{
    return PanelCalls;
}

void resetMyScores()
{
    for (int32_t i = 0; i < kPanelCount; ++i)
        OverlayPanels[i] = OverlayPanel{static_cast<uint8_t>(i), InkRect{}, false, 0};
    ScoreListScroll = 0;
    SelectedScoreRow = -1;
    PanelCalls = {};
    ListExtent = ScrollTarget = 0;
    ListSpeed = 0;
    ListPressed = ListScrolling = false;
    ListPanel = -1;
}

void layoutOverlayPanels()
{
    // The open panel and its value are kept aside here, since the loop closes every panel, and are
    // put back at the end: a new layout never closes a panel.
    const int32_t open = openPanel(), value = open >= 0 ? OverlayPanels[open].value : 0;
    for (int32_t i = 0; i < kPanelCount; ++i)
        OverlayPanels[i].open = false;
    const int32_t w = panelViewWidth(), h = panelViewHeight(), mx = kPanelMargin, my = kListTopMargin;
    // My Scores: the taller size when the view has room, the list a whole number of rows.
    int32_t listHeight = 0.9 * h > 2 * my + 420 ? std::min<int32_t>(2 * my + 540, static_cast<int32_t>(0.9 * h))
                                                : 2 * my + 420;
    listHeight = std::min(listHeight, h);
    // Cuts the list to whole rows. A view 1000 high gives 660, of which 540 is list; 540 / 64 is 8
    // rows, so the panel becomes 120 + 512 = 632 high.
    listHeight = 2 * my + std::max(0, (listHeight - 2 * my) / kListRowHeight * kListRowHeight);
    centre(OverlayPanels[0], std::min(w, 2 * mx + 420), listHeight);
    centre(OverlayPanels[1], std::min(w, 2 * mx + 540), std::min(static_cast<int32_t>(0.9 * h), h));
    centre(OverlayPanels[2], std::min(w, 2 * mx + 420), std::min(static_cast<int32_t>(0.9 * h), 2 * mx + 540));
    centre(OverlayPanels[3], std::min(w, 2 * mx + 320), std::min(h, 2 * my + 80));
    centre(OverlayPanels[4], std::min(w, 2 * mx + 320), std::min(h, 2 * my + 50));
    // The half row added leaves a gap under the last score. Ten scores in a 512 high list give 640
    // + 32 - 512 = 160 units of scrolling; seven give 0.
    ListExtent = std::max(0, savedScoreCount() * kListRowHeight + kListRowHeight / 2 - visibleListHeight());
    if (open >= 0) {
        OverlayPanels[open].open = true;
        OverlayPanels[open].value = value;
    }
}

void openOverlayPanel(int32_t id, int32_t value)
{
    // A panel does not replace another one: the request is dropped while any panel is open.
    if (openPanel() >= 0 || id < 0 || id >= kPanelCount)
        return;
    layoutOverlayPanels();
    OverlayPanels[id].open = true;
    OverlayPanels[id].value = value;
    SelectedScoreRow = -1;
    if (id == 1 || id == 2) {
        // Nothing to show in them here: they close at once.
        OverlayPanels[id].open = false;
        return;
    }
    scoreListScrollTo(0, true);
    requestHandwritingRedraw(true);
}

void closeOverlayPanel(int32_t id, bool reset)
{
    if (id >= 0 && id < kPanelCount)
        OverlayPanels[id].open = false;
    SelectedScoreRow = -1;
    // With reset the list also stops moving: both step calls are cancelled, so none of them
    // scrolls a list that is no longer shown.
    if (reset) {
        ListSpeed = 0;
        cancelDeferredCall(kCallScoreListFlingStep);
        cancelDeferredCall(kCallScoreListScrollStep);
        requestHandwritingRedraw(false);
    }
}

void closeAllOverlayPanels(bool redraw)
{
    for (int32_t i = 0; i < kPanelCount; ++i)
        closeOverlayPanel(i, redraw);
}

bool openPanelRect(InkRect* rect)
{
    const int32_t id = openPanel();
    if (id < 0)
        return false;
    if (rect)
        *rect = OverlayPanels[id].rect;
    return true;
}

int32_t scoreListExtent()
{
    return ListExtent;
}

void scoreListScrollTo(int32_t position, bool now)
{
    position = std::clamp(position, 0, ListExtent);
    if (now) {
        ScoreListScroll = position;
        return;
    }
    // A drag or a fling has precedence; the animated scroll gives up rather than pull against it.
    if (ListScrolling || ListSpeed != 0)
        return;
    ScrollTarget = position;
    // Each step goes half of the way left, and the deferred call comes back here with the same
    // target. From 0 to 100 the list stands at 50, 75, 87, 93, 96 and 98; at 99 it is within one
    // unit and snaps to 100.
    ScoreListScroll = (ScoreListScroll + ScrollTarget) / 2;
    if (std::abs(ScrollTarget - ScoreListScroll) > 1)
        scheduleDeferredCall(kCallScoreListScrollStep, kAnimationStepMs);
    else
        ScoreListScroll = ScrollTarget;
    requestHandwritingRedraw(false);
}

void scoreListMomentumStep()
{
    const uint32_t now = penNowMs();
    // The unsigned difference stays right when the millisecond clock wraps: 5 - 4294967290 gives
    // 11.
    const int32_t elapsed = static_cast<int32_t>(now - ListStepMs);
    const float distance = ListSpeed * static_cast<float>(elapsed);
    const int32_t target = std::clamp(ScoreListScroll - static_cast<int32_t>(distance), 0, ListExtent);
    // The fling ends when a step falls below 4 units or when the clamp leaves the list where it
    // was, which is the case at either end.
    if (std::fabs(distance) < 4 || target == ScoreListScroll) {
        ListSpeed = 0;
        return;
    }
    ScoreListScroll = target;
    // Late steps brake harder: after 20 ms the speed is divided by 1.1, after 80 ms by 2.
    ListSpeed /= std::max(static_cast<float>(elapsed) / 40.0f, 1.1f);
    ListStepMs = now;
    scheduleDeferredCall(kCallScoreListFlingStep, kAnimationStepMs);
    requestHandwritingRedraw(false);
}

float scoreListSpeed()
{
    return ListSpeed;
}

bool overlayPanelPress(int32_t x, int32_t y)
{
    const int32_t id = openPanel();
    if (id < 0)
        return false;
    if (!inPanel(id, x, y)) {
        // A press outside closes panels 0 to 2. Panels 3 and 4 stay open, but the press still
        // counts as taken.
        if (id <= 2)
            closeByUser(id);
        return true;
    }
    // Pressing stops a running fling, and the hold timer starts for overlayPanelDelayedPress.
    ListSpeed = 0;
    cancelDeferredCall(kCallScoreListFlingStep);
    cancelHoldTimer();
    scheduleDeferredCall(kCallPenHold, kPenHoldDelayMs);
    ListPressed = true;
    ListScrolling = false;
    ListPanel = id;
    PressY = LastY = y;
    PressMs = LastStepMs = penNowMs();
    StepDy = StepDt = 0;
    return true;
}

bool overlayPanelDrag(int32_t y)
{
    if (openPanel() < 0)
        return false;
    if (!ListPressed)
        return true;
    const uint32_t now = penNowMs();
    // Until the pen has moved kDragStart units the press can still become a tap or a hold; from
    // then on it is a scroll, and the hold is called off.
    if (!ListScrolling && std::abs(y - PressY) >= kDragStart) {
        ListScrolling = true;
        cancelHoldTimer();
    }
    if (ListScrolling && static_cast<int32_t>(now - LastStepMs) >= kGestureStepMs) {
        // LastY is still the press position at the first step, so the movement made before the
        // scroll began is not lost. The step's distance and time are kept for the fling.
        StepDy = y - LastY;
        StepDt = static_cast<int32_t>(now - LastStepMs);
        ScoreListScroll = std::clamp(ScoreListScroll - StepDy, 0, ListExtent);
        LastY = y;
        LastStepMs = now;
        requestHandwritingRedraw(false);
    }
    return true;
}

bool overlayPanelRelease()
{
    const int32_t id = openPanel();
    if (id < 0)
        return false;
    const bool scrolled = ListScrolling;
    ListPressed = ListScrolling = false;
    cancelHoldTimer();
    if (scrolled) {
        // A last step too old, or none, leaves the list where it is.
        const uint32_t now = penNowMs();
        if (StepDy != 0 && static_cast<int32_t>(now - LastStepMs) <= kFlingMaxAgeMs) {
            // The last step sets the speed: 30 units in 20 ms give 1.5 units per millisecond. The
            // lower bound of 1 keeps the division defined.
            ListSpeed = static_cast<float>(StepDy) / static_cast<float>(std::max(StepDt, 1));
            ListStepMs = now;
            scheduleDeferredCall(kCallScoreListFlingStep, kAnimationStepMs);
        }
        return true;
    }
    // The tap counts where the pen went down, not where it was lifted.
    if (id == 0)
        scoreListTap(0, 0, PressY);
    return true;
}

bool overlayPanelDelayedPress()
{
    // Only a resting press in the score list selects a row, but the hold is reported as taken
    // whenever any panel is open.
    if (openPanel() != 0 || !ListPressed || ListScrolling)
        return openPanel() >= 0;
    selectScoreRow(PressY);
    return true;
}

void selectScoreRow(int32_t y)
{
    const int32_t row = (ScoreListScroll + y - OverlayPanels[0].rect.top - kListTopMargin) / kListRowHeight;
    if (row >= 0 && row < savedScoreCount())
        SelectedScoreRow = row;
    requestHandwritingRedraw(false);
}

bool scoreListTap(int32_t panel, int32_t, int32_t y)
{
    if (panel != 0)
        return false;
    // With a row selected, a tap only clears the selection, wherever it lands.
    if (SelectedScoreRow >= 0) {
        SelectedScoreRow = -1;
        requestHandwritingRedraw(false);
        return true;
    }
    const InkRect& r = OverlayPanels[0].rect;
    const int32_t listY = y - r.top - kListTopMargin;
    const int32_t row = (ScoreListScroll + listY) / kListRowHeight;
    // listY needs its own test: at scroll 0 a tap 30 units above the list gives -30 / 64, which
    // truncates to row 0.
    if (listY < 0 || listY >= visibleListHeight() || row < 0 || row >= savedScoreCount())
        return false;
    const TrackDocumentHead* entry = savedScoreAt(row);
    const uint32_t* flags = savedScoreFlagsAt(row);
    if (!entry)
        return false;
    // A deleted score is selected instead of opened.
    if (flags && (*flags & kScoreEntryDeleted)) {
        SelectedScoreRow = row;
        return true;
    }
    closeOverlayPanel(0, true);
    if (entry == currentHandwritingScore())
        return true;
    // Forced, so that the score being left is written out, if it is marked as changed, before
    // another one takes its place.
    writeViewState(false, true, true, false);
    TCHAR name[sizeof(entry->name) / sizeof(TCHAR)];
    std::copy(std::begin(entry->name), std::end(entry->name), name);
    if (!selectHandwritingScoreByName(name) || !loadPageHandwritingScore())
        reportErrorText(nullptr, u"Sorry, this score may be corrupted and could not be opened.");
    // Not forced: with the write above only just done, this one is normally held back as pending
    // and goes out from viewStateIdleTick.
    writeViewState(false, false, false, false);
    return true;
}

// ---- Host bridges ----------------------------------------------------------------------------------

int32_t askYesNo(const TCHAR* question)
{
    // Turns the answer round: 1 from the question box becomes 0 for yes, and anything else becomes
    // 1.
    return askErrorQuestion(question) == 1 ? 0 : 1;
}

const TCHAR* promptText(const TCHAR* title)
{
    return promptForText(title, u"", nullptr, nullptr);
}

const TCHAR* promptTextWithDefault(const TCHAR* title, const TCHAR* defaultText)
{
    return promptForText(title, defaultText, nullptr, nullptr);
}

void showProgressText(const TCHAR* text)
{
    setProgressText(text);
}

void endProgressText()
{
    endProgress();
}

void installMyScores()
{
    PenInputHooks().overlayPress = overlayPanelPress;
    PenInputHooks().overlayDrag = [](int32_t, int32_t y) { return overlayPanelDrag(y); };
    PenInputHooks().overlayRelease = overlayPanelRelease;
    setDeferredCallHandler(kCallScoreListScrollStep, [] { scoreListScrollTo(ScrollTarget, false); });
    setDeferredCallHandler(kCallScoreListFlingStep, scoreListMomentumStep);
    // A null text ends the progress display.
    GestureHooks().showProgressText = [](const char16_t* text) { text ? showProgressText(text) : endProgressText(); };
    // The canvas buttons expect true for yes, so the 0 is turned back here.
    CanvasButtonHooks().askYesNo = [](const char16_t* question) { return askYesNo(question) == 0; };
}
