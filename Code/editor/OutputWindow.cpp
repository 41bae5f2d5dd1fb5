/*
 * Turns the output window's events into calls on its scrollers, zoom, floating windows and page
 * data. Widget work goes through the function pointers of OutputWindowCalls, which are tested for
 * null before use, so the handlers also run with nothing installed. Losing key status only hides
 * the floating windows and keeps their handles, while closing also clears the handles. Pointer
 * notices pass through one helper that picks the window whose hover tracking starts or stops.
 */
#include "OutputWindow.h"

#include "OutputView.h"
#include "PerformanceView.h"
#include "platform/ScrollZoom.h"
#include "platform/WindowLayer.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "score/ScorePages.h"

#include <algorithm>

const char* const OutputToolbarIdentifiers[15] = {
    "pagePicker", "vl1", "zoomToFit", "zoomTo100", "zoomTo200", "vl2", "saveScore", "saveMusicXML",
    "sendToSibelius", "printScore", "vl3", "createQuiverelScore", "vl4", "transpose", "rescore"};

OutputWindowWidgets OutputWindowCalls;

std::vector<std::string> OutputToolbarAllowedIdentifiers()
{
    return {std::begin(OutputToolbarIdentifiers), std::end(OutputToolbarIdentifiers)};
}

std::vector<std::string> OutputToolbarDefaultIdentifiers(bool sibeliusInstalled)
{
    std::vector<std::string> ids = OutputToolbarAllowedIdentifiers();
    // The erase relies on the name being in the identifier list, since erase must not be handed
    // the end iterator. 14 of the 15 identifiers remain.
    if (!sibeliusInstalled) ids.erase(std::find(ids.begin(), ids.end(), "sendToSibelius"));
    return ids;
}

void ValidateOutputToolbar()
{
    if (OutputWindowCalls.validateToolbar) OutputWindowCalls.validateToolbar();
}

void UpdateOutputPlayButton(int state)
{
    if (OutputWindowCalls.updatePlayButton) OutputWindowCalls.updatePlayButton(state);
}

void UpdateOutputToolbarViewPosition()
{
    if (OutputWindowCalls.updateToolbarViewPosition) OutputWindowCalls.updateToolbarViewPosition();
}

void ReattachOutputImageWindow()
{
    if (!IsRealWindowHandle(OutputImageWindow)) return;
    Rect frame{};
    GetWindowRect(OutputWindow, &frame, 0);
    Rect content{};
    GetWindowContentRect(OutputImageWindow, &content, 0);
    // The right edge counts as part of the frame, hence the + 1: left 100 and right 900 give a
    // width of 801.
    PlaceWindow(OutputImageWindow, 0, frame.left, frame.top, frame.right - frame.left + 1, content.bottom - content.top,
                12);
}

void OutputWindowDidResize()
{
    ReattachOutputImageWindow();
    // The fit zoom is set before Wimp_SetScroll so that the scrollers are updated for the new zoom
    // and not the old one.
    if (OutputViewState.zoomToFit && !OutputViewState.performanceView)
        SetScoreZoom(true, ClampFitZoom(ComputeFitPageZoom()));
    Wimp_SetScroll(OutputWindow);
    // Full screen arrives after the request: the view is fitted again to the size it ends up with.
    if (OutputViewState.performanceView) LayoutPerformanceView(1);
}

void OutputWindowDidBecomeKey()
{
    BringOutputToolWindowsToFront();
    // The scrollers too stay hidden while the performance view fills the screen.
    if (!OutputViewState.performanceView && OutputWindowCalls.showScrollersOfOutputWindow)
        OutputWindowCalls.showScrollersOfOutputWindow(true);
    if (OutputWindowCalls.makeMainWindowMain) OutputWindowCalls.makeMainWindowMain();
    LoadPageData(false, false, nullptr);
    if (OutputWindowCalls.redrawView) OutputWindowCalls.redrawView();
}

void OutputWindowDidResignKey()
{
    for (window_handle w : {DetailWindow, OutputImageWindow, KeypadWindow, RhythmErrorWindow})
        if (IsWindowHandle(w)) OrderWindowOut(w);
}

bool OutputWindowShouldClose() { return DiscardScore(nullptr, true, true); }

void OutputWindowWillClose()
{
    if (OutputWindowCalls.stopPlayback) OutputWindowCalls.stopPlayback();
    // The list holds the handles' addresses, so the variables themselves are zeroed, including a
    // handle that was no longer valid.
    for (window_handle* w : {&DetailWindow, &RhythmErrorWindow, &KeypadWindow, &OutputImageWindow}) {
        if (IsWindowHandle(*w)) CloseNSWindow(*w);
        *w = 0;
    }
    if (OutputWindowCalls.installDelegateMainMenu) OutputWindowCalls.installDelegateMainMenu();
    if (OutputWindowCalls.showScrollersOfOutputWindow) OutputWindowCalls.showScrollersOfOutputWindow(false);
    // Needs the closing window's own handle, so it runs before that handle turns back into the
    // placeholder.
    Wimp_FocusNextMainWindow(OutputWindow);
    OutputWindow = kOutputPlaceholder;
}

namespace {
// With no check installed, no stop counts as pending. OutputViewHooks has an entry of the same
// name that is not consulted here.
bool readCancelled() { return OutputWindowCalls.readCancelRequested && OutputWindowCalls.readCancelRequested(); }

void track(window_handle window, bool start)
{
    // While a stop of the reading is pending, both starts and ends of tracking are dropped.
    if (readCancelled()) return;
    if (window == ScannedWindow && IsWindowHandle(window)) {
        if (OutputWindowCalls.startScannedTracking) OutputWindowCalls.startScannedTracking(start);
    } else if (window == HandwritingWindow && IsWindowHandle(window)) {
        if (OutputWindowCalls.startHandwritingTracking) OutputWindowCalls.startHandwritingTracking(start);
    } else if (window == OutputWindow && IsWindowHandle(window)) {
        void (*notice)() = start ? OutputViewHooks.pointerEntered : OutputViewHooks.pointerLeft;
        if (notice) notice();
    }
}
}

bool OutputPointerLeftWindow(window_handle window)
{
    track(window, false);
    return true;
}

bool OutputPointerEnteredWindow(window_handle window)
{
    track(window, true);
    return true;
}

void ResetOutputWindow() { OutputWindowCalls = OutputWindowWidgets{}; }
