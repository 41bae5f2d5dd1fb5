#include "pages/ScannedWindow.h"

#include "pages/OutputHousekeeping.h"
#include "pages/OutputPointer.h"
#include "pages/PageDataStore.h"
#include "pages/ScanImageStore.h"
#include "pages/ScanFrame.h"
#include "pages/StaveEditing.h"
#include "pages/StaveOverlay.h"
#include "pages/StandIns.h"
#include "platform/Clocks.h"
#include "platform/IdleCallbacks.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "platform/Sprite.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "score/OutputPageLayout.h"
#include "score/PageData.h"
#include "score/PageDataFile.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

ScannedViewStateRecord ScannedViewState;
ScannedWindowServices ScannedWindowHooks;

namespace {

const ScannedWindowServices& H() { return ScannedWindowHooks; }

constexpr char WaitImageName[] = "waitimage!\xA3";

// A message text by key, cut to at most maxChars; the key itself when the table lacks it.
std::u16string Text(const char* key, int maxChars = 255)
{
    TCHAR buffer[256] = {};
    if (!getMessage(key, buffer, 256))
        return std::u16string(key, key + std::strlen(key));
    std::u16string s(buffer);
    // The texts are format strings: a doubled percent sign stands for one.
    for (auto at = s.find(u"%%"); at != std::u16string::npos; at = s.find(u"%%", at + 1))
        s.erase(at, 1);
    if (static_cast<int>(s.size()) > maxChars)
        s.resize(maxChars);
    return s;
}

std::u16string Decimal(int64_t value)
{
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

std::u16string Leaf(const TCHAR* path)
{
    std::u16string p(path);
    const auto slash = p.rfind(u'/');
    return slash == std::u16string::npos ? p : p.substr(slash + 1);
}

void CopyOut(const std::u16string& s, TCHAR* out, int capacity)
{
    if (capacity <= 0)
        return;
    const int n = std::min<int>(static_cast<int>(s.size()), capacity - 1);
    std::copy_n(s.data(), n, out);
    out[n] = 0;
}

bool DeferredIdle(IdleEventRecord*, uint64_t) { return DeferredPageImageCallback(); }

bool PageHandwritten(int32_t index)
{
    return index >= 0 && index < PageStore.PageCount && (PageStore.records[index].flags & kPageHandwritten);
}

int32_t ReadingPage() { return PageStoreHooks.readingPageIndex ? PageStoreHooks.readingPageIndex() : -1; }

}  // namespace

int32_t ScannedNow() { return H().clock ? H().clock() : CentisecondClock(); }
void ScannedBeep()
{
    if (H().beep)
        H().beep();
    else
        SystemBeep();
}
void ScannedRedrawArea(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (H().redrawArea)
        H().redrawArea(x0, y0, x1, y1);
    else if (IsRealWindowHandle(ScannedWindow))
        Wimp_RedrawArea(ScannedWindow, x0, y0, x1, y1);
}
void ScannedRedrawAll()
{
    if (H().redrawAll)
        H().redrawAll();
    else if (IsRealWindowHandle(ScannedWindow))
        Wimp_RefreshWindow(ScannedWindow);
}
void ScannedSetCursor(ScannedCursor shape)
{
    if (H().setCursor)
        H().setCursor(shape);
}

bool ScannedImageIsWait() { return std::strcmp(OutputPageData.scanName, WaitImageName) == 0; }

void MakeSaveName(const TCHAR* pageName, TCHAR* out, int capacity)
{
    std::u16string s(pageName);
    if (s.size() >= 5 && s[s.size() - 4] == u'.')
        s.resize(s.size() - 4);
    CopyOut(s, out, capacity);
}

namespace {
// The window's frame box on the screen, all zero while there is no window.
WindowBox ScannedFrameBox()
{
    WindowBox box{};
    if (ScannedWindowHooks.windowFrame)
        ScannedWindowHooks.windowFrame(&box);
    else if (ScannedWindow > 10)
        Wimp_GetWindowBox(ScannedWindow, &box);
    return box;
}
}  // namespace

int32_t FitScannedZoomPercent()
{
    const WindowBox box = ScannedFrameBox();
    const int64_t w = box.right - box.left, h = box.bottom - box.top;
    const int64_t W = OutputPageData.imageWidth, H = OutputPageData.imageHeight;
    // An empty window or an empty image leaves nothing to fit.
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0)
        return 100;
    const int64_t zoom = (h * 1024) / w > (H * 1024) / W ? (w * 100 - 2600) / W : (h * 100 - 2200) / H;
    return static_cast<int32_t>(std::clamp<int64_t>(zoom, 1, 999));
}

void BuildScannedTitle(TCHAR* out, int capacity)
{
    std::u16string t = Leaf(CurrentImagePath);
    t += Text("MGS_spacebrackst", 7);
    const bool preview = ScannedViewState.ScannedPreviewMode;
    t += Text(preview ? "MGS_preview" : "MGS_page");
    if (!preview) {
        const std::u16string space = Text("MGS_space", 7);
        t += space + Decimal(int64_t(ScannedPageIndex()) + 1) + space + Text("MGS_of") + space +
             Decimal(PageStore.PageCount);
    }
    t += Text("MGS_brsphyphsp", 15) + Text("MGS_at") + Text("MGS_space", 7) +
         Decimal(ScannedViewState.ScannedZoomPercent) + Text("MGS_percent", 7);
    CopyOut(t, out, capacity);
}

void RetitleScannedWindow()
{
    TCHAR title[600];
    BuildScannedTitle(title, 600);
    if (H().setTitle)
        H().setTitle(title);
    else if (IsRealWindowHandle(ScannedWindow))
        Wimp_SetTitle(ScannedWindow, title);
}

void RefreshScannedWindow(int32_t* outWidth, int32_t* outHeight)
{
    const uint32_t z = static_cast<uint32_t>(ScannedViewState.ScannedZoomPercent);
    const uint32_t width = z * static_cast<uint32_t>(OutputPageData.imageWidth) / 100 + 5;
    const uint32_t height = z * static_cast<uint32_t>(OutputPageData.imageHeight) / 100 + 4;
    const int32_t x1 = static_cast<int32_t>(width), y0 = -static_cast<int32_t>(height);
    if (H().setWorkArea)
        H().setWorkArea(0, y0, x1, 0);
    else if (IsRealWindowHandle(ScannedWindow))
        Wimp_SetWorkArea(ScannedWindow, 0, y0, x1, 0);
    ScannedRedrawAll();
    RetitleScannedWindow();
    if (outWidth)
        *outWidth = x1;
    if (outHeight)
        *outHeight = static_cast<int32_t>(height);
}

void ShowScannedImage(bool fit)
{
    if (ScannedImageIsWait())
        return;
    ScannedViewStateRecord& v = ScannedViewState;
    if (fit && (v.ScannedPreviewMode || v.ScannedZoomToFit))
        v.ScannedZoomPercent = FitScannedZoomPercent();
    const bool visible = H().windowVisible ? H().windowVisible() : WindowIsVisible(ScannedWindow);
    if (!visible && H().bringForward)
        H().bringForward();
    RefreshScannedWindow(nullptr, nullptr);
    const int32_t page = ScannedPageIndex();
    if (!v.ScannedPreviewMode && page >= 0 && page < PageStore.PageCount) {
        std::u16string path(v.documentPath);
        const auto slash = path.rfind(u'/');
        path = (slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1)) +
               std::u16string(PageStore.records[page].pageName);
        CopyOut(path, v.documentPath, 1024);
    }
    v.SelectedStave = -1;
    ResetStaveUndo();
}

bool ReloadScannedImage(bool skip, bool flag)
{
    if (skip)
        return false;
    const bool ok = H().loadScanImage ? H().loadScanImage(ScannedPageIndex(), flag)
                                      : LoadScanImage(ScannedPageIndex(), flag);
    if (!ok) {
        if (H().message)
            H().message("ER_mempi");
        else
            reportMessage(nullptr, "ER_mempi");
        return false;
    }
    // The scan has come: the wait marker a page turn put in the record goes with it, or the output
    // page would take its scan as still coming for good (no place of a hovered note on it, a blank
    // detail window, no scanned-page window from the strip).
    if (const SpriteArea* area = CurrentPageImage.load()) {
        std::memset(OutputPageData.scanName, 0, sizeof OutputPageData.scanName);
        std::memcpy(OutputPageData.scanName, area->sprite.name, sizeof area->sprite.name);
    }
    ScannedRedrawAll();
    return true;
}

bool LoadScannedPage(int32_t pageIndex, bool quick, bool flag)
{
    if (pageIndex < 0 || pageIndex >= PageStore.PageCount)
        return false;
    PageStore.CurrentPageIndex = pageIndex;
    const CPageRecord& r = PageStore.records[pageIndex];
    ScannedViewStateRecord& v = ScannedViewState;
    OutputPageData.resolution = r.dpi;
    if (quick) {
        CopyOut(std::u16string(r.pageName), CurrentImagePath, 1024);
        if (H().loadPageData)
            H().loadPageData(pageIndex, flag);
        else
            ReadPageDataFile(&OutputPageData, &pageIndex);
        if (!v.deferredRegistered)
            v.deferredRegistered = registerIdleCallback(0, OutputWindow, CurrentIdleKey, DeferredIdle) || !H().clock;
        v.deferredTime = ScannedNow();
        v.deferredPage = pageIndex;
        v.deferredFlag = flag;
        return true;
    }
    if (PageStoreHooks.clearDeferredImageCount)
        PageStoreHooks.clearDeferredImageCount();
    for (TCHAR* name : {DefaultSaveNames[0], DefaultSaveNames[1]})
        MakeSaveName(r.pageName, name, PageNameUnits);
    if (r.flags & kPageHandwritten) {
        if (H().openHandwrittenPage)
            H().openHandwrittenPage(pageIndex);
        return true;
    }
    if (H().closeHandwritingScore && !H().closeHandwritingScore())
        return false;
    // The record is the output page's too: its staves stay moved by the page offset, which stays
    // set, or the output page would shift them by none and draw them beside its boxes. The overlay
    // and the stave edits take them back onto the scan themselves.
    ReadPageDataFile(&OutputPageData, &pageIndex);
    return ReloadScannedImage(false, flag);
}

bool DeferredPageImageCallback()
{
    ScannedViewStateRecord& v = ScannedViewState;
    // The page that belongs to the output score's current page.
    int32_t found = -1;
    const bool scored =
        PageStoreHooks.scorePageKey && PageStoreHooks.scorePageCount && PageStoreHooks.scorePageCount() > 0;
    if (scored) {
        // Score pages are counted from 0 here, the current page from 1.
        const int32_t key = PageStoreHooks.scorePageKey(CurrentScorePage - 1);
        for (int32_t i = 0; i < PageStore.PageCount && found < 0; ++i)
            if (PageStore.records[i].pageKey == key)
                found = i;
    } else if (v.deferredPage >= 0 && v.deferredPage < PageStore.PageCount) {
        found = v.deferredPage;   // no output score: the page last turned to
    }
    v.ScannedLinked = found >= 0;
    // The clock counts 31 bits and wraps: the wait is measured across the wrap, or a turn made
    // just before it would hold its scan back until the count came round again.
    if (((ScannedNow() - v.deferredTime) & 0x7FFFFFFF) < 26)
        return false;
    removeIdleCallback(0, OutputWindow, CurrentIdleKey, DeferredIdle);
    v.deferredRegistered = false;
    // The output page turned to was laid out before its scan and the page's own data (its offset
    // on the scan) came in: it is laid out again with them, or its notes would be drawn and picked
    // where the first layout put them.
    const bool loaded = found >= 0 && LoadScannedPage(found, false, v.deferredFlag);
    if (loaded && scored && PageStoreHooks.relayoutOutputView)
        PageStoreHooks.relayoutOutputView();
    ScannedRedrawAll();
    if (H().redrawOutputWindows)
        H().redrawOutputWindows();
    return true;
}

void CancelDeferredPageImage()
{
    ScannedViewStateRecord& v = ScannedViewState;
    if (!v.deferredRegistered)
        return;
    removeIdleCallback(0, OutputWindow, CurrentIdleKey, DeferredIdle);
    v.deferredRegistered = false;
    v.deferredPage = -1;
}

void FindStavesOfShownPage()
{
    // The search finds the staves where the scan has them and stores them so; the record then has
    // them moved by its offset like the rest of it.
    const StavesOnScan onScan(OutputPageData);
    FindStavesOnCurrentPage(true);
}

void ShowScannedPage(int32_t pageIndex)
{
    ScannedViewStateRecord& v = ScannedViewState;
    if (pageIndex != ScannedPageIndex() && v.ScannedLinked) {
        v.ScannedLinked = false;
        if (H().redrawOutputWindows)
            H().redrawOutputWindows();
        if (H().outputPageChanged)
            H().outputPageChanged();
    }
    if (PageHandwritten(ScannedPageIndex()) && H().writeHandwritingViewState)
        H().writeHandwritingViewState();
    if (LoadScannedPage(pageIndex, false, true) && !PageHandwritten(ScannedPageIndex()))
        ShowScannedImage(true);
    const int32_t shown = ScannedPageIndex();
    const int32_t reading = ReadingPage();
    if (PageHandwritten(shown)) {
        if (H().selectHandwrittenPage)
            H().selectHandwrittenPage(shown);
    } else if (reading >= 0 && shown == reading && H().readingStavesFound && H().readingStavesFound()) {
        // "No page being read" is -1, so the first page is copied like any other.
        // The reading page's staves lie where its own offset puts them; the shared record keeps
        // them moved by its offset.
        const int32_t n = std::clamp(ReadingPageData.staffTableCount, 0, PageStaffLimit);
        const int32_t dx = OutputPageData.pageOffsetX - ReadingPageData.pageOffsetX;
        const int32_t dy = OutputPageData.pageOffsetY - ReadingPageData.pageOffsetY;
        OutputPageData.staffTableCount = n;
        for (int32_t i = 0; i < n; ++i) {
            OutputPageData.staves[i] = ReadingPageData.staves[i];
            ShiftStaffEntry(OutputPageData.staves[i], dx, dy);
            OutputPageData.shapesValid[i] = ReadingPageData.shapesValid[i];
            OutputPageData.shapesEdited[i] = ReadingPageData.shapesEdited[i];
            const int lines = std::clamp<int>(ReadingPageData.staves[i].lineCount, 0, StaffShapeLines);
            for (int l = 0; l < lines; ++l)
                std::copy_n(ReadingPageData.lineShapes[i][l], StaffShapeSamples, OutputPageData.lineShapes[i][l]);
        }
    } else if (reading < 0 && OutputPageData.staffTableCount == 0 && shown >= 0) {
        FindStavesOfShownPage();
    }
    if (H().showReadingReport)
        H().showReadingReport(shown);
}

void ShowWaitImage()
{
    OutputPageData.rectangleCount = 0;
    ClearDrawnItemTable();
    ScannedViewState.ScannedLinked = false;
    std::memset(OutputPageData.scanName, 0, sizeof OutputPageData.scanName);
    std::memcpy(OutputPageData.scanName, WaitImageName, sizeof WaitImageName);
    TrackOutputPointer(true, false);
    UpdateOutputPageNumber();
}

void DrawScannedPage(OverlayCanvas* canvas, int32_t left, int32_t top, const int32_t clip[4])
{
    (void)clip;
    const ScannedViewStateRecord& v = ScannedViewState;
    if (!canvas || (H().drawingSuspended && H().drawingSuspended()))
        return;
    if (!v.ScannedPreviewMode && ScannedPageIndex() < 0)
        return;
    if (OutputPageData.imageWidth <= 0 || OutputPageData.imageHeight <= 0)
        return;
    const int32_t zoom = ScannedImageIsWait() ? 100 : v.ScannedZoomPercent;
    if (H().drawImage)
        H().drawImage(canvas, left, top, zoom);
    if (v.ScannedPreviewMode)
        DrawScanFrame(canvas, left, top);
    else if (!v.busy)   // a background stave search is writing the table
        DrawStaveOverlay(canvas, left, top, nullptr);
}

// Scrolls 32 pixels towards an edge of the content box the pointer is within margin of.
bool ScrollScannedTowardsEdge(int32_t viewX, int32_t viewY, int32_t margin)
{
    const WindowBox box = ScannedFrameBox();
    const int32_t w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0)
        return false;
    bool scrolled = false;
    const auto step = [&](bool vertical, int32_t by) {
        int32_t& offset = vertical ? ScannedScroll.vertical : ScannedScroll.horizontal;
        const int32_t extent = vertical ? ScannedScroll.verticalMax : ScannedScroll.horizontalMax;
        const int32_t next = std::clamp(offset + by, 0, std::max(extent, 0));
        if (next == offset)
            return;
        offset = next;
        scrolled = true;
        if (ScannedWindowHooks.setScroll && extent > 0)
            ScannedWindowHooks.setScroll(vertical, double(next) / extent);
    };
    if (viewY < margin) step(true, -32);
    else if (viewY > h - margin) step(true, 32);
    if (viewX < margin) step(false, -32);
    else if (viewX > w - margin) step(false, 32);
    return scrolled;
}

void SetScannedScroll(bool vertical, double fraction)
{
    if (std::isnan(fraction))
        return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    int32_t& offset = vertical ? ScannedScroll.vertical : ScannedScroll.horizontal;
    const int32_t extent = std::max(vertical ? ScannedScroll.verticalMax : ScannedScroll.horizontalMax, 0);
    offset = static_cast<int32_t>(fraction * extent + 0.5);
    if (ScannedWindowHooks.setScroll)
        ScannedWindowHooks.setScroll(vertical, fraction);
}

void ScrollScannedBy(bool vertical, int32_t delta)
{
    const int32_t offset = vertical ? ScannedScroll.vertical : ScannedScroll.horizontal;
    const int32_t extent = std::max(vertical ? ScannedScroll.verticalMax : ScannedScroll.horizontalMax, 0);
    const int64_t next = std::clamp<int64_t>(int64_t(offset) + delta, 0, extent);
    SetScannedScroll(vertical, extent > 0 ? double(next) / extent : 0.0);
}

bool ScannedScrollerAction(bool vertical, int32_t part, int32_t visible, double fraction)
{
    const int32_t offset = vertical ? ScannedScroll.vertical : ScannedScroll.horizontal;
    const int32_t extent = std::max(vertical ? ScannedScroll.verticalMax : ScannedScroll.horizontalMax, 0);
    switch (part) {
    case 1:
    case 3:
        // An empty extent leaves nothing to page through.
        if (extent > 0)
            SetScannedScroll(vertical, double(part == 1 ? offset - visible : offset + visible) / extent);
        break;
    case 2:
    case 6:
        if (!std::isnan(fraction))
            (vertical ? ScannedScroll.vertical : ScannedScroll.horizontal) =
                static_cast<int32_t>(std::clamp(fraction, 0.0, 1.0) * extent + 0.5);
        break;
    default:
        return false;
    }
    ScannedRedrawAll();
    return true;
}

int32_t ScannedWheelPixels(double delta)
{
    return static_cast<int32_t>(delta > 0 ? 16 * delta + 0.5 : 16 * delta - 0.5);
}

bool ScannedWheel(double dx, double dy, bool shift)
{
    if (shift && dx == 0 && dy != 0)
        std::swap(dx, dy);
    bool scrolled = false;
    for (const bool vertical : {false, true}) {
        const int32_t c = ScannedWheelPixels(vertical ? dy : dx);
        const int32_t offset = vertical ? ScannedScroll.vertical : ScannedScroll.horizontal;
        const int32_t extent = vertical ? ScannedScroll.verticalMax : ScannedScroll.horizontalMax;
        if ((c < 0 && offset < extent) || (c > 0 && offset > 0)) {
            ScrollScannedBy(vertical, -c);
            scrolled = true;
        }
    }
    if (scrolled)
        ScannedRedrawAll();
    return scrolled;
}

void ResetScannedWindow()
{
    removeIdleCallback(0, OutputWindow, CurrentIdleKey, DeferredIdle);
    ScannedViewState = ScannedViewStateRecord{};
    ResetStaveUndo();
    StaveDrag = StaveDragState{};
    ResetScanFrameDrag();
}
