/*
 * Looks after the output window around the score: clearing it, cancelling selections, measuring
 * the page, choosing the cursor, building the title and keeping a backup file. The functions share
 * the OutputView record, where -1 in cachedFirstPageHeight asks for a new measurement and
 * deferredRefreshPending guards the idle callback. Whatever belongs to other subsystems is reached
 * through HousekeepingHooks, whose entries may be null. InstallHousekeepingIntoScore hands the
 * functions to the score layer, which calls them as services.
 */
#include "pages/OutputHousekeeping.h"

#include "pages/PageDataStore.h"
#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "pages/ScanImageStore.h"
#include "platform/TimeStamp.h"
#include "platform/Clocks.h"
#include "platform/Cursors.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/IdleCallbacks.h"
#include "platform/MemoryBlocks.h"
#include "platform/Messages.h"
#include "platform/ScrollZoom.h"
#include "platform/Sprite.h"
#include "platform/WideFormat.h"
#include "platform/WindowClients.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "score/BarsAndSystems.h"
#include "score/PageData.h"
#include "score/PageMargins.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>
#include <string>

OutputViewRecord OutputView;
OutputHousekeepingServices HousekeepingHooks;
std::u16string LastOutputWindowTitle;

namespace {

// Calls a hook if it is set and does nothing otherwise. It drops any result, so hooks whose answer
// matters are tested and called directly.
template <class F, class... A> void Call(F f, A... a)
{
    if (f)
        f(a...);
}

bool OutputWindowExists() { return IsRealWindowHandle(OutputWindow); }

std::u16string Message(const char* key, int32_t capacity)
{
    // The buffer is zero-filled and one unit longer than the capacity passed on. It is then cut at
    // the terminator, as text appended behind leftover zeros would be lost when the string is read
    // through c_str().
    std::u16string text(std::size_t(capacity) + 1, u'\0');
    getMessage(key, text.data(), capacity);
    text.resize(TCharLength(text.c_str()));
    return text;
}

std::u16string Decimal(int32_t value)
{
    // Sixteen units hold the longest value, "-2147483648", with its terminator.
    TCHAR text[16];
    FormatDecimalWide(text, value);
    return text;
}

} // namespace

void ResetOutputHousekeeping()
{
    OutputView = OutputViewRecord{};
    // The hooks are emptied as well, so they must be filled in again before they have any effect.
    HousekeepingHooks = OutputHousekeepingServices{};
}

void ClearOutputScore()
{
    // Playback is stopped first, before the streams of the score are freed below.
    Call(HousekeepingHooks.stopPlayback);
    OutputView.rectanglesInvalid = true;
    for (int s = 0; s < UsedStreamSlots; ++s) {
        FreeScoreStream(s);
        StaveStreamTable.lengths[s] = 0;
    }
    // -1 marks each slot as holding no saved page.
    for (int32_t& key : SavedPageKeys)
        key = -1;
    FreeWorkingImage();
    OutputPageData.staffCount = 0;
    CurrentScorePage = 0;
    ScorePageCount = 0;
    // Comes after the page numbers are zeroed, because it also updates the page display, which
    // then shows the blank and zero texts.
    CancelOutputSelection();
    Call(HousekeepingHooks.clearRhythmErrorList);
    OutputView.remeasure = true;
    if (OutputWindowExists()) {
        QueueWindowRedraw(OutputWindow);
        const std::u16string title = Message("MGS_tboutput", 255);
        ResetTempFolders();
        // The bare window text, without document name, zoom or star; SetOutputWindowTitle adds
        // those for a loaded score.
        Wimp_SetTitle(OutputWindow, title.c_str());
    }
    ScoreModified = false;
    OutputView.remeasureSecond = true;
    ScorePageWidth = ScorePageHeight = 0;
    OutputPageData.pageWidth = OutputPageData.pageHeight = 0;
    // The offset goes with the score; the page's staves, kept moved by it, go back onto the scan.
    PutStavesOnScan(OutputPageData);
    // One, not zero, is the neutral value: ComputeOutputPageMetrics divides by scaleDivisor.
    OutputView.scaleDivisor = OutputView.scaleCompanion = 1;
    findPrevailingTimeSignature();
    CurrentDocumentPath.clear();
    if (IsRealWindowHandle(OutputImageWindow))
        QueueWindowRedraw(OutputImageWindow);
    Call(HousekeepingHooks.clearUndoHistory);
    Call(HousekeepingHooks.clearBubbleHelp);
}

void CancelOutputSelection()
{
    Call(HousekeepingHooks.clearItemTable);
    UpdateOutputPageNumber();
    if (OutputView.adjustFlag) {
        OutputView.adjustFlag = false;
        SetArrowCursor();
    }
    // The redraw runs while selectedCount still holds the old number, and the count is cleared
    // after it.
    if (OutputView.selectedCount > 0 && OutputWindowExists()) {
        Call(HousekeepingHooks.redrawSelectionArea);
        OutputView.selectedCount = 0;
    }
    // Here the order is reversed: the index is cleared first, so the area is redrawn without its
    // highlight, and the hook gets the box to know where that was.
    if (OutputView.highlightIndex >= 0 && OutputWindowExists()) {
        OutputView.highlightIndex = -1;
        Call(HousekeepingHooks.redrawHighlightArea, static_cast<const int32_t*>(OutputView.highlightBox));
    }
    OutputView.dragKind = 0;
    OutputView.anchorItem = -1;
    std::fill(std::begin(OutputView.dragCounters), std::end(OutputView.dragCounters), 0);
}

void UpdateOutputPageNumber()
{
    // The hook receives pointers into these local strings, so they are valid only during the call.
    std::u16string page, count;
    if (CurrentScorePage > 0) {
        page = Decimal(CurrentScorePage);
        count = Decimal(ScorePageCount);
    } else {
        page = Message("MGS_blank", 7);
        count = Message("MGS_zero", 7);
    }
    Call(HousekeepingHooks.setPageNumber, static_cast<const TCHAR*>(page.c_str()),
         static_cast<const TCHAR*>(count.c_str()));
}

void ScoreChangedHook() {}

namespace {

bool DeferredRefreshCallback(IdleEventRecord*, std::uint64_t) { return DeferredOutputRefresh(); }

} // namespace

// Gathers a burst of requests into one refresh. Each request restarts the wait, but the callback
// is registered only once: after requests at 100 and 110 centiseconds, the refresh can run from
// 126 on.
void RequestDeferredOutputRefresh()
{
    OutputView.deferredRefreshTime = CentisecondClock();
    if (!OutputView.deferredRefreshPending) {
        OutputView.deferredRefreshPending = true;
        registerIdleCallback(0, OutputWindow, CurrentIdleKey, DeferredRefreshCallback);
    }
}

bool DeferredOutputRefresh()
{
    // Measured across the clock's wrap: a request made just before it would wait for the count to
    // come round again.
    if (CentisecondsSince(OutputView.deferredRefreshTime) <= 15)
        return true;
    if (IsRealWindowHandle(ScannedWindow))
        Wimp_DismissWindow(ScannedWindow);
    CancelOutputSelection();
    findPrevailingTimeSignature();
    Call(HousekeepingHooks.relayoutScoreView, true, true);
    // Makes the next ComputeOutputPageMetrics take the first page's height anew instead of keeping
    // the one from before the change.
    OutputView.cachedFirstPageHeight = -1;
    OutputView.anchorItem = -1;
    // The flag and the registration end together; a later request then finds the flag clear and
    // registers the callback again.
    OutputView.deferredRefreshPending = false;
    removeIdleCallback(0, OutputWindow, CurrentIdleKey, DeferredRefreshCallback);
    Call(HousekeepingHooks.showReadReport, CurrentScorePage);
    return true;
}

void ComputeOutputPageMetrics(bool show, bool sizesOnly)
{
    if (!OutputWindowExists())
        return;
    OutputViewRecord& v = OutputView;
    // A divisor of zero or less counts as 1. Divisor 1 gives units of 24, 48 and 120; divisor 2
    // gives 12, 24 and 60.
    const double divisor = v.scaleDivisor > 0 ? v.scaleDivisor : 1;
    const int32_t unit = int32_t(24 / divisor);
    for (int32_t* units : {v.xUnits, v.yUnits}) {
        units[0] = unit;
        units[1] = 2 * unit;
        units[2] = 5 * unit;
    }
    const double dpi = OutputPageData.resolution;
    // At 254 dpi and divisor 1 this is 2400; without staves or a resolution it falls back to 100,
    // which also avoids a division by zero.
    v.imageScale = OutputPageData.staffTableCount > 0 && dpi > 0 ? 2400 / (dpi / 254 * divisor) : 100;
    const double zoom = CoreWindowClients().GetOutputZoom ? CoreWindowClients().GetOutputZoom() : 1.33;
    // The page is drawn at its own size in page units times the zoom (the unit scales only what is
    // placed on it), so that is the extent to scroll over; with the unit as well it would be 24
    // pages each way. The size is kept in tenths of a millimetre; a read page's layout scale turns
    // its pixels into page units, as the drawing does.
    const double scale = PageLayoutScale(OutputPageData);
    // The page size is rounded to whole units before the zoom and truncated after it: 1001 units
    // at zoom 1.5 give 1501.
    const int32_t w = int32_t(std::trunc(zoom * std::round(PageWidthInPixels(OutputPageData) * scale)));
    int32_t width = w;
    int32_t height = int32_t(std::trunc(zoom * std::round(PageHeightInPixels(OutputPageData) * scale)));
    if (v.cachedFirstPageHeight == -1)
        v.cachedFirstPageHeight = height;
    // The scroll height never falls below the first page's: with 1800 cached and a current page of
    // 1500 it stays 1800.
    v.workAreaHeight = std::max(v.cachedFirstPageHeight, height);
    // The window's content box is added only after the first page's height was cached, so the
    // cached value stays free of full-screen extras.
    if (v.fullScreen) {
        WindowBox box{};
        Wimp_GetContentBox(OutputWindow, &box, OutputWindow);
        height += box.bottom;
        v.workAreaHeight += box.bottom;
        width += box.right;
    }
    v.pageWidth = width;
    v.pageHeight = height;
    Call(HousekeepingHooks.pageWidthInView, width);
    // The sizes are stored and the view told of the width by now; such a caller leaves the windows
    // untouched.
    if (sizesOnly)
        return;
    if (!v.fullScreen) {
        // The work area extends downwards from 0, so its lower edge is negative: a height of 1800
        // gives -1801.
        Wimp_SetWorkArea(OutputWindow, 0, -(v.workAreaHeight + 1), w + 104, 0);
        if (IsRealWindowHandle(OutputImageWindow)) {
            Rect frame{};
            GetWindowRect(OutputWindow, &frame, 0);
            const int32_t header = CoreWindowClients().GetScoreViewHeaderOffset
                                       ? CoreWindowClients().GetScoreViewHeaderOffset()
                                       : 0;
            // Lays the image window across the top of the output window, at its full width and as
            // high as the view's header plus 2.
            PlaceWindow(OutputImageWindow, 0, frame.left, frame.top, frame.right - frame.left + 1, header + 2, 12);
            QueueWindowRedraw(OutputImageWindow);
        }
    }
    if (show) {
        if (v.fullScreen) {
            QueueWindowRedraw(OutputWindow);
        } else if (!WindowIsVisible(OutputWindow)) {
            Wimp_SwitchToWindow(OutputWindow);
            OrderWindowFront(OutputWindow);
            if (IsRealWindowHandle(OutputImageWindow))
                OrderWindowFront(OutputImageWindow);
        }
    }
}

void SetOutputCursor()
{
    if (!OutputView.pointerInside)
        return;
    const OutputViewRecord& v = OutputView;
    const bool boxes = OutputPageData.rectangleCount > 0;
    // The cases run from strongest to weakest: an adjustment, then no anchor item, then a chosen
    // tool, and last the arrow. An adjustType outside 0 to 3 keeps the present shape unless
    // several items are selected.
    if (v.adjustFlag && boxes) {
        if (v.multiSelect && v.selectedCount >= 2)
            SetCursorShape(ProgramCursors.adjust[0]);
        else if (v.adjustType >= 0 && v.adjustType <= 3)
            SetCursorShape(ProgramCursors.adjust[v.adjustType]);
        return;
    }
    // The cross and the tool shapes appear only while no edit is pending, the rectangles are valid
    // and nothing is busy.
    const bool quiet = !v.pendingEdit && !v.rectanglesInvalid && !v.busy;
    if (boxes && v.anchorItem < 0 && quiet) {
        const bool noScore = HousekeepingHooks.noScoreShown && HousekeepingHooks.noScoreShown();
        if (noScore || ReadingActive)
            SetArrowCursor();
        else
            SetCursorShape(ProgramCursors.cross);
        return;
    }
    if (boxes && v.toolPointer >= 0 && quiet) {
        const CursorHandle tools[] = {ProgramCursors.pointingHand, ProgramCursors.iBeam, ProgramCursors.cross};
        if (v.toolPointer < 3)
            SetCursorShape(tools[v.toolPointer]);
        return;
    }
    SetArrowCursor();
}

// The argument is the reverse of the flag: true means saved and clears ScoreModified. The title is
// rebuilt each time, because its star follows the flag.
void SetScoreModified(bool saved)
{
    ScoreModified = !saved;
    const int32_t filter = HousekeepingHooks.saveFilter ? HousekeepingHooks.saveFilter() : 0;
    const TCHAR* name = OutputDocumentName.c_str();
    if ((filter == 2 || filter == 3) && HousekeepingHooks.exportName)
        if (const TCHAR* exported = HousekeepingHooks.exportName(filter))
            name = exported;
    SetOutputWindowTitle(name);
}

void SetOutputWindowTitle(const TCHAR* name)
{
    const std::u16string hyphen = Message("MGS_spacedhyphen", 15);
    std::u16string title = Message("MGS_tboutput", 255);
    title += hyphen;
    title += PathLeafName(name ? name : u"");
    title += hyphen;
    title += Message("MGS_at", 63);
    title += Message("MGS_space", 7);
    // The small addition stops truncation from losing a whole per cent: 0.29 * 100 comes out just
    // below 29 in floating point and would show as 28.
    title += Decimal(int32_t(std::trunc(OutputZoomRatio() * 100 + 1e-9)));
    // The table keeps the sign as a formatter's "%%", so that it reads as no directive.
    TCHAR percent[8];
    formatWide(percent, 8, Message("MGS_percent", 7).c_str());
    title += percent;
    if (ScoreModified)
        title += Message("MGS_spacestar", 7);
    if (OutputWindowExists())
        Wimp_SetTitle(OutputWindow, title.c_str());
    // Kept even when there is no window to show it.
    LastOutputWindowTitle = title;
}

void RefreshOutputWindow(bool withTitle)
{
    // The window layer makes the output window when it does not exist yet.
    Wimp_SwitchToWindow(OutputWindow);
    if (withTitle) {
        // The negation cancels the one inside SetScoreModified, so the flag keeps its value and
        // only the title is rebuilt.
        SetScoreModified(!ScoreModified);
        OutputScroll.vertical = OutputScroll.horizontal = 0;
        if (IsRealWindowHandle(OutputWindow))
            Wimp_SetScroll(OutputWindow);
    }
}

void ShowHandwritingWindow()
{
    if (!(IsRealWindowHandle(HandwritingWindow) && WindowIsVisible(HandwritingWindow)))
        Wimp_SwitchToWindow(HandwritingWindow);
}

void AutoSaveScore(bool forced, bool keepPageData)
{
    if (forced) {
        if (ScorePageCount <= 0)
            return;
        // Low space brings up a message but does not stop the save; a negative answer is not
        // compared at all.
        const int64_t free = GetFreeDiskSpace(nullptr);
        if (free >= 0 && free <= LowDiscSpaceBytes)
            reportMessage(nullptr, "ER_discspcr");
    } else {
        const int32_t minutes = HousekeepingHooks.autoSavePeriod ? HousekeepingHooks.autoSavePeriod() : 5;
        // The period is at least one minute, and 5 minutes make 30,000 centiseconds. The product
        // is formed in 64 bits so that a large setting cannot overflow.
        if (CentisecondsSince(OutputView.lastAutoSave) < int64_t{std::max(1, minutes)} * 6000)
            return;
        if ((HousekeepingHooks.pointerBusy && HousekeepingHooks.pointerBusy()) ||
            (HousekeepingHooks.playbackActive && HousekeepingHooks.playbackActive()) || ScorePageCount <= 0)
            return;
    }
    // Changed page data is stored before the score file is written, unless the caller asks to
    // leave it alone.
    if (ScoreModified && !keepPageData)
        SavePageData(false, true, nullptr);
    TCHAR path[kFilePathUnits];
    GetBackupFilePath(path);
    if (WriteScoreFile(path, true, 0, true, false, false))
        OutputView.autoSavePending = false;
    // A backup that failed (the writer has said why) is tried again a period later, not at the
    // next pointer move: each try would put up its message again.
    StartAutoSavePeriod();
}

void StartAutoSavePeriod()
{
    OutputView.lastAutoSave = CentisecondClock();
}

void RestoreBackupScore()
{
    TCHAR path[kFilePathUnits];
    GetBackupFilePath(path);
    if (!File_Exists(path))
        return;
    if (ReadScoreFile(path, false, true)) {
        // The name is set before SetScoreModified, which builds the title from it. Passing false
        // marks the restored score as unsaved, so the title gets its star.
        OutputDocumentName = u"Backup";
        SetScoreModified(false);
    }
}

void DeleteBackupScore()
{
    TCHAR path[kFilePathUnits];
    GetBackupFilePath(path);
    if (File_Exists(path))
        File_Delete(path);
}

double OutputZoomRatio()
{
    const double zoom = HousekeepingHooks.currentZoom ? HousekeepingHooks.currentZoom() : 1.33;
    // A zoom of 1.33 counts as 100 per cent, so 2.66 gives a ratio of 2 and shows as 200 in the
    // title.
    return zoom / 1.33;
}

void SetPaletteHook(int32_t) {}

void InstallHousekeepingIntoScore()
{
    // Starts from a copy of the services in force, so entries not set below keep their present
    // functions when the whole record is installed again.
    ScoreServices s = InstalledScoreServices;
    s.updateOutputPageNumber = UpdateOutputPageNumber;
    s.autoSavePending = [] { return OutputView.autoSavePending; };
    s.autoSaveScore = AutoSaveScore;
    s.cancelPendingAutoSave = [] { OutputView.autoSavePending = false; };
    s.startAutoSavePeriod = StartAutoSavePeriod;
    s.refreshOutputWindow = RefreshOutputWindow;
    s.requestDeferredOutputRefresh = RequestDeferredOutputRefresh;
    s.computeOutputPageMetrics = ComputeOutputPageMetrics;
    s.measurePageExtentAnew = [] { OutputView.cachedFirstPageHeight = -1; };
    s.zeroOutputPageMetrics = [] {
        OutputView.pageWidth = OutputView.pageHeight = 0;
        OutputView.workAreaHeight = 0;
        // Zero, unlike -1, does not ask for a new measurement: until it is reset, the work area
        // simply follows the current page's height.
        OutputView.cachedFirstPageHeight = 0;
        Call(HousekeepingHooks.pageWidthInView, 0);
    };
    s.setOutputWindowTitle = SetOutputWindowTitle;
    s.scoreChanged = ScoreChangedHook;
    s.clearOutputScore = ClearOutputScore;
    s.cancelOutputSelection = CancelOutputSelection;
    s.resetTempFolders = ResetTempFolders;
    InstallScoreServices(s);
}
