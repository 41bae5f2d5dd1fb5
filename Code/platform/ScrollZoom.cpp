/*
 * Keeps scroll offsets in line with the work areas and turns scroller actions into offset changes,
 * redraws and, at the end of an output page, page turns. Wimp_SetScroll sets the maxima that
 * Wimp_HandleScroller later clamps against. A thumb action takes its target from the stored
 * scroller values, so SetScrollerValue has to come before a kScrollThumb call, as the zoom and
 * page-turn code does. Hooks from CoreWindowClients may be absent and are tested before use. The
 * file-name helpers and the quit question stand on their own beside this.
 */
#include "platform/ScrollZoom.h"

#include "platform/IdleCallbacks.h"
#include "platform/Messages.h"
#include "platform/MouseClicks.h"
#include "platform/ShellBridges.h"
#include "platform/WindowClients.h"
#include "platform/WindowLayer.h"

#include <algorithm>
#include <map>

std::uint64_t OutputVerticalScroller = 0, OutputHorizontalScroller = 0;
std::uint64_t ScannedVerticalScroller = 0, ScannedHorizontalScroller = 0;
std::uint64_t ViewPagesVerticalScroller = 0, ViewPagesHorizontalScroller = 0;
ScrollerRepeatState ScrollerRepeat;
std::uint8_t QuitRequested = 0;

namespace {

// Last value by scroller handle. Handles that are still 0 share one entry, which no scroller
// action reads, because Wimp_HandleScroller refuses scroller 0.
std::map<std::uint64_t, std::int32_t> scrollerValues;

// Without the hook the header counts as 0, so the output window is then measured like one without
// a header.
std::int32_t HeaderOffset()
{
    const WindowClients& c = CoreWindowClients();
    return c.GetScoreViewHeaderOffset ? c.GetScoreViewHeaderOffset() : 0;
}

WindowBox ContentBox(window_handle window)
{
    WindowBox box;
    Wimp_GetContentBox(window, &box, 0);
    return box;
}

// The button-held query of the auto-repeat: the release ends the repeat at its first tick.
bool ScrollButtonHeld() { return false; }

bool ScrollerRepeatCallback(IdleEventRecord* event, std::uint64_t)
{
    ScrollerRepeatState& r = ScrollerRepeat;
    if (!ScrollButtonHeld())
        r.active = false;
    // The repeat lasts only while the event belongs to the window that started it and all parts of
    // the state are set. Otherwise the callback removes itself, using the same key it was
    // registered with.
    if (!event || event->window != r.window || !r.window || !r.scroller || !r.action || !r.active) {
        removeIdleCallback(0, r.window, CurrentIdleKey, ScrollerRepeatCallback);
        r.active = false;
        return false;
    }
    const std::int32_t now = InputCentiseconds();
    if (r.firstStep) {
        // Past the checks above, the first repeat waits 32 centiseconds after the press and later
        // ones 4: a press at 100 repeats at 132 at the earliest, then at 136.
        if (now - r.lastStep < 32)
            return false;
        r.firstStep = false;
    } else if (now - r.lastStep < 4) {
        return false;
    }
    r.lastStep = now;
    // The state is still active during this call, which keeps Wimp_HandleScroller from registering
    // a second callback.
    Wimp_HandleScroller(r.window, r.scroller, r.action);
    return true;
}

// Writes the map and the control together, so that a later thumb action starts from the offset
// that was really reached.
void StoreScrollerValue(std::uint64_t scroller, std::int32_t value)
{
    SetScrollerValue(scroller, value);
    if (CoreWindowClients().SetControlState)
        CoreWindowClients().SetControlState(scroller, value);
}

}  // namespace

void SetScrollerValue(std::uint64_t scroller, std::int32_t value) { scrollerValues[scroller] = value; }

std::int32_t ScrollerValue(std::uint64_t scroller)
{
    // Uses find and not the index operator, so asking for an unknown scroller gives 0 without
    // creating an entry.
    const auto it = scrollerValues.find(scroller);
    return it == scrollerValues.end() ? 0 : it->second;
}

// Clears handles, repeat state, quit flag and stored values. The windows' offsets and maxima are
// not touched here.
void ResetScrollZoom()
{
    OutputVerticalScroller = OutputHorizontalScroller = 0;
    ScannedVerticalScroller = ScannedHorizontalScroller = 0;
    ViewPagesVerticalScroller = ViewPagesHorizontalScroller = 0;
    ScrollerRepeat = ScrollerRepeatState{};
    QuitRequested = 0;
    scrollerValues.clear();
}

// With a work area 2000 high and a content box 815 high, the scanned-page window shows 800, so the
// maximum is 1200 and an offset of 1500 comes back to 1200. Only the upper bound is applied to the
// offsets here. Windows other than the output and scanned-page windows are ignored.
void Wimp_SetScroll(window_handle window)
{
    if (!IsWindowHandle(window) || (window != OutputWindow && window != ScannedWindow))
        return;
    const bool output = window == OutputWindow;
    const WorkAreaExtent& extent = output ? OutputWorkArea : ScannedWorkArea;
    ScrollState& scroll = output ? OutputScroll : ScannedScroll;
    const WindowBox content = ContentBox(window);
    const std::int32_t He = extent.bottom, We = extent.right;
    // 15 pixels are left for the scroll bars.
    std::int32_t V = content.Height() - 15;
    const std::int32_t Wv = content.Width() - 15;
    std::int32_t minHeight = He;
    // The header takes space from the visible height and lengthens the document by itself plus
    // one. With a header of 20, the example above gives 780 visible, a maximum of 1220 and a
    // minimum height of 2021.
    if (output) {
        const std::int32_t header = HeaderOffset();
        V -= header;
        minHeight = He + header + 1;
    }

    scroll.verticalMax = std::max(0, He - V);
    scroll.vertical = std::min(scroll.vertical, scroll.verticalMax);
    scroll.horizontalMax = std::max(0, We - Wv);
    scroll.horizontal = std::min(scroll.horizontal, scroll.horizontalMax);

    WindowSystem& ws = Windows();
    // On failure the maxima and offsets above have already changed, but the scroll bars keep their
    // former settings.
    if (!ws.SetDocumentMinimumSize(window, We, minHeight)) {
        ReportWindowInternalError("Wrong type");
        return;
    }
    const auto setScroller = [&](ScrollAxis axis, std::int32_t offset, std::int32_t max,
                                 std::int32_t visible) {
        ScrollerSetting setting;
        setting.setValue = max != 0;
        // The position is passed as a fraction of the maximum, so 300 of 1200 gives 0.25. A
        // maximum of 0 would divide by zero, hence the fixed 0 and the cleared setValue.
        setting.value = max != 0 ? static_cast<double>(offset) / max : 0.0;
        // A window smaller than its scroll bars has nothing to show: a whole knob, not 0 / 0.
        setting.proportion = visible + max > 0
                                 ? static_cast<float>(visible) / static_cast<float>(visible + max)
                                 : 1.0f;
        setting.offset = offset;
        setting.maximum = max;
        setting.visible = visible;
        ws.SetScroller(window, axis, setting);
    };
    setScroller(ScrollAxis::Vertical, scroll.vertical, scroll.verticalMax, V);
    setScroller(ScrollAxis::Horizontal, scroll.horizontal, scroll.horizontalMax, Wv);
}

// Finds the offset and limit that belong to the scroller, turns the action into a signed step,
// clamps it and applies it. False means a zero argument or a scroller that is not the window's
// own; true does not say that something moved.
bool Wimp_HandleScroller(window_handle window, std::uint64_t scroller, std::uint16_t action)
{
    if (!window || !scroller || !action)
        return false;
    std::int32_t* offset = nullptr;
    std::int32_t limit = 0, overlap = 0;
    bool vertical = false;
    const std::int32_t header = window == OutputWindow ? HeaderOffset() : 0;
    if (window == OutputWindow) {
        if (scroller == OutputVerticalScroller) {
            offset = &OutputScroll.vertical;
            // The range matches the lengthened document of Wimp_SetScroll: a maximum of 1220 with
            // a header of 20 lets the offset run to 1241.
            limit = OutputScroll.verticalMax + header + 1;
            overlap = header + 1;
            vertical = true;
        } else if (scroller == OutputHorizontalScroller) {
            offset = &OutputScroll.horizontal;
            limit = OutputScroll.horizontalMax;
        }
    } else if (window == ScannedWindow || window == ViewPagesWindow) {
        ScrollState& s = window == ScannedWindow ? ScannedScroll : ViewPagesScroll;
        const std::uint64_t v = window == ScannedWindow ? ScannedVerticalScroller : ViewPagesVerticalScroller;
        const std::uint64_t h =
            window == ScannedWindow ? ScannedHorizontalScroller : ViewPagesHorizontalScroller;
        if (scroller == v) {
            offset = &s.vertical;
            limit = s.verticalMax;
            vertical = true;
        } else if (scroller == h) {
            offset = &s.horizontal;
            limit = s.horizontalMax;
        }
    } else if (window == HandwritingWindow) {
        // The handwriting window keeps its own offsets.
        return IsWindowHandle(window);
    }
    if (!offset)
        return false;

    const WindowBox content = ContentBox(window);
    const std::int32_t H = content.Height(), W = content.Width();
    std::int32_t step;
    switch (action) {
    case kScrollLineUp: step = -16; break;
    case kScrollLineDown: step = 16; break;
    // A page step leaves a strip of the old view in sight: 800 high with an overlap of 21 moves
    // 779, and 600 wide moves 584. The bound of -1 or 1 keeps the direction right when the window
    // is smaller than the strip.
    case kScrollPageUp: step = vertical ? std::min(-1, overlap - H) : std::min(-1, 16 - W); break;
    case kScrollPageDown: step = vertical ? std::max(1, H - overlap) : std::max(1, W - 16); break;
    // The step is the distance from the current offset to the stored value, so the shared clamping
    // below serves thumb actions too.
    case kScrollThumb: step = ScrollerValue(scroller) - *offset; break;
    default: return true;
    }

    // A thumb action never starts a repeat. Steps made by a running repeat find the state active
    // and leave its start time and callback alone.
    if (action != kScrollThumb && !ScrollerRepeat.active) {
        ScrollerRepeat = ScrollerRepeatState{true, window, scroller, action, InputCentiseconds(), true};
        registerIdleCallback(0, window, CurrentIdleKey, ScrollerRepeatCallback);
    }

    // Keeps the new offset between 0 and the limit: at 1230 with a limit of 1241, a step of 779
    // becomes 11. If the limit has shrunk below the offset, the step turns negative and pulls the
    // offset back. The inner max keeps the upper bound from falling below the lower one, which
    // std::clamp requires.
    step = std::clamp(step, -*offset, std::max(-*offset, limit - *offset));
    if (step != 0) {
        *offset += step;
        // For a thumb action the caller has stored the value already, so only the other actions
        // write it back.
        if (action != kScrollThumb)
            StoreScrollerValue(scroller, *offset);
        QueueWindowRedraw(window);
        if (window == OutputWindow && scroller == OutputHorizontalScroller)
            QueueWindowRedraw(OutputImageWindow);
        return true;
    }

    // Reached only when the offset could not move, so a page action first scrolls to the end of
    // the page and turns it with the next press.
    if (window == OutputWindow) {
        const WindowClients& c = CoreWindowClients();
        const std::int32_t page = c.OutputPageNumber ? c.OutputPageNumber() : 1;
        const std::int32_t count = c.OutputPageCount ? c.OutputPageCount() : 1;
        const bool previous = action == kScrollPageUp && page > 1;
        const bool next = action == kScrollPageDown && page < count;
        if (previous || next) {
            Wimp_DismissWindow(ScannedWindow);
            if (c.TurnOutputPage)
                c.TurnOutputPage(next ? page + 1 : page - 1);
            // The next page opens at its top and the previous one at its bottom. verticalMax is
            // read after the turn, so that a maximum changed by the turn counts. The nested thumb
            // call cannot turn another page, since only page actions do.
            SetScrollerValue(OutputVerticalScroller,
                             next ? 0 : OutputScroll.verticalMax + header + 1);
            Wimp_HandleScroller(window, OutputVerticalScroller, kScrollThumb);
        }
    }
    return true;
}

// For the output window, the page point in the middle is noted, the zoom changed, and the point's
// new view position handed to the scrollers. The scanned-page window just gets a new percentage.
void ZoomWindowByFactor(window_handle window, double factor)
{
    if (!IsWindowHandle(window))
        return;
    const WindowClients& c = CoreWindowClients();
    if (window == OutputWindow) {
        const WindowBox content = ContentBox(window);
        const std::int32_t halfW = content.Width() / 2, halfH = content.Height() / 2;
        double originX = 0, originY = 0;
        if (c.GetViewOrigin)
            c.GetViewOrigin(&originX, &originY);
        const auto toPage = [&c](std::int32_t v) { return c.ViewToPageLength ? c.ViewToPageLength(v) : v; };
        const auto toView = [&c](double v) { return c.PageToViewLength ? c.PageToViewLength(v) : v; };
        // The centre is taken before the zoom call and converted back to view units after it;
        // taken later, it would describe the new view.
        const double centreX = toPage(halfW) - originX;
        const double centreY = originY + toPage(halfH);
        const double zoom = (c.GetOutputZoom ? c.GetOutputZoom() : 1.0) * factor;
        // A zoom outside the range is refused, not clamped: 6.0 times 1.5 is 9.0, so the zoom
        // stays at 6.0.
        if (zoom >= 0.1 && zoom <= 8.0) {
            if (c.ClearFitPageFlag)
                c.ClearFitPageFlag();
            if (c.SetOutputWindowZoom)
                c.SetOutputWindowZoom(1, zoom);
        }
        // Bring the page point back to the centre through the scrollers (none on this platform).
        SetScrollerValue(OutputHorizontalScroller, static_cast<std::int32_t>(toView(centreX) - halfW));
        Wimp_HandleScroller(window, OutputHorizontalScroller, kScrollThumb);
        SetScrollerValue(OutputVerticalScroller, static_cast<std::int32_t>(toView(centreY) - halfH));
        Wimp_HandleScroller(window, OutputVerticalScroller, kScrollThumb);
    } else if (window == ScannedWindow) {
        const std::int32_t current = c.GetScannedZoomPercent ? c.GetScannedZoomPercent() : 100;
        // The fraction is cut off, so 75 percent times 1.25 gives 93. A result outside 10 to 897
        // leaves the window as it is.
        const std::int32_t percent = static_cast<std::int32_t>(current * factor);
        if (percent >= 10 && percent <= 897) {
            if (c.SetScannedZoomPercent)
                c.SetScannedZoomPercent(percent);
            if (c.RefreshScannedWindow)
                c.RefreshScannedWindow(0, 0);
        }
    }
}

void SetScannedViewOrigin()
{
    const WindowClients& c = CoreWindowClients();
    LockDragMutex();
    RedrawBlock block;
    block.window = ScannedWindow;
    std::uint8_t more = 0;
    // Fills the block with the window's box and scroll position, from which the origin is
    // computed: a left edge of 10 with a scroll of 40 gives an x origin of -30. A zoom of 150
    // percent becomes 1.5.
    Wimp_StartRedraw(&block, &more);
    const std::int32_t percent = c.GetScannedZoomPercent ? c.GetScannedZoomPercent() : 100;
    if (c.SetScoreZoom)
        c.SetScoreZoom(0, percent / 100.0);
    if (c.SetViewOrigin)
        c.SetViewOrigin(block.x0 - block.scrollX, block.y1 - block.scrollY);
    UnlockDragMutex();
}

bool OpenHelpPage(const TCHAR* text)
{
    if (text)
        OpenURLOrPath(text);
    return true;
}

void SetNameExtension(TCHAR* name, const TCHAR* extension)
{
    constexpr std::size_t kCapacity = 2048;
    if (!name)
        return;
    std::size_t n = TCharLength(name);
    // Searches backwards for the last dot and stops at a slash, so a dot in a folder name is not
    // taken for an extension: "/a.b/score" with "mid" gives "/a.b/score.mid".
    for (std::size_t i = n; i-- > 0;) {
        if (name[i] == u'.') {
            n = i;
            break;
        }
        if (name[i] == u'/')
            break;
    }
    name[n] = 0;
    // The extension comes without its dot. A null or empty one leaves the name ending in a dot,
    // and one that does not fit is cut so that the terminator still has room.
    if (n + 1 < kCapacity) {
        name[n++] = u'.';
        for (const TCHAR* e = extension; e && *e && n + 1 < kCapacity; ++e)
            name[n++] = *e;
    }
    name[n] = 0;
}

void StripLeafName(const TCHAR* path, TCHAR* folder)
{
    constexpr std::size_t kCapacity = 1024;
    if (!folder)
        return;
    std::size_t n = 0;
    for (; path && path[n] && n + 1 < kCapacity; ++n)
        folder[n] = path[n];
    // Cuts back to just after the last slash. A path without a slash ends up empty.
    while (n > 0 && folder[n - 1] != u'/')
        --n;
    // Drops the closing slash unless it is all that is left, so that the root stays "/".
    if (n >= 2)
        --n;
    folder[n] = 0;
}

void LeafName(const TCHAR* path, TCHAR* leaf)
{
    constexpr std::size_t kCapacity = 1024;
    if (!leaf)
        return;
    const TCHAR* start = path ? path : u"";
    // The start moves on past each slash while the scan continues, so a path ending in a slash
    // gives an empty leaf.
    for (const TCHAR* p = start; *p; ++p)
        if (*p == u'/')
            start = p + 1;
    std::size_t n = 0;
    for (; start[n] && n + 1 < kCapacity; ++n)
        leaf[n] = start[n];
    leaf[n] = 0;
}

void StripAmpersands(TCHAR* text)
{
    if (!text)
        return;
    // Works in place, since the write position never overtakes the read position. Doubled
    // ampersands vanish as well.
    TCHAR* out = text;
    for (const TCHAR* in = text; *in; ++in)
        if (*in != u'&')
            *out++ = *in;
    *out = 0;
}

// Makes a text usable as a single name component without changing its length: "a/b:c" becomes
// "a-b-c".
void ReplacePathSeparators(TCHAR* text)
{
    for (TCHAR* p = text; p && *p; ++p)
        if (*p == u':' || *p == u'/')
            *p = u'-';
}

int ConfirmQuit()
{
    const WindowClients& c = CoreWindowClients();
    if (c.ReadingInProgress && c.ReadingInProgress()) {
        ReportWindowMessage("MGS_nocloseinread");
        return 1;
    }
    // The user hook DiscardScore is called only when the score needs saving. Without that hook an
    // unsaved score refuses quitting, while a missing ScoreNeedsSaving counts as nothing to save.
    if (!(c.ScoreNeedsSaving && c.ScoreNeedsSaving()) || (c.DiscardScore && c.DiscardScore())) {
        QuitRequested = 1;
        return 0;
    }
    return 1;
}

void BuildHelpMenu()
{
    static const char* const kKeys[] = {
        "HELP_MENU_HELPCONTENTS",          "HELP_MENU_SCANNINGTIPS",
        "HELP_MENU_HELPCONTENTS_DEUTSCH",  "HELP_MENU_SCANNINGTIPS_DEUTSCH",
        "HELP_MENU_HELPCONTENTS_FRANCAIS", "HELP_MENU_SCANNINGTIPS_FRANCAIS",
        "HELP_MENU_QUIVERELHELP",          "HELP_MENU_TOLVERETHWEBSITE",
    };
    // The old menu calls that would append the items are empty on this platform.
    TCHAR text[256];
    for (const char* key : kKeys)
        lookupMessage(MessageTableReference, key, text, 256);
}

int SendOpenDocumentEvent(const TCHAR*) { return -43; }

// The sign follows the value, as C++ defines it: -250 gives -50.
std::int32_t RemainderBy100(std::int32_t value) { return value % 100; }
