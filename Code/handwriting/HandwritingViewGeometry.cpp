/*
 * Works out where handwriting is entered and how the score under it scrolls and zooms. The writing
 * area is either a strip of adjustable height or an overlay laid over the current part's row, and
 * the mode decides how row units become pixels. Row layouts come from three templates indexed by
 * staff count; scale, margins and scroll limits are derived from them and from the parts. A change
 * of mode, zoom or size recomputes scale, part name margin and limits before it places the scroll.
 * Window, timer and document work goes through the Services callbacks, and a missing callback is
 * skipped or replaced by a default.
 */
#include "handwriting/HandwritingViewGeometry.h"

#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "platform/Clocks.h"
#include "platform/Fonts.h"
#include "platform/TChar.h"
#include "platform/WindowClients.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "platform/WindowSystem.h"
#include "render/HandwritingView.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <string>

// Modes 0 and 1 are strips at the top and bottom of the view, 0 with a button bar inside its
// height. Modes 2 and 3 are overlays that follow the current part's row.
uint8_t HandwritingAreaMode = 2;
// Indexed by number of staves. The layouts depend on BaseUnit, so a change of it calls for
// initStaffRowTemplates again; staffRowValid tells whether a template still fits.
RecognitionPage StaffRowTemplates[3];
ScrollAnimation HandwritingScrollAnimation;

namespace {

HandwritingViewServices Services;

// Fractions of BaseUnit. With a unit of 160 a staff is 80 high, the gap between two staves 140,
// and the margin above and below 120.
constexpr double kStaffHeightRatio = 0.5, kStaffGapRatio = 0.875, kTopMarginRatio = 0.75;
constexpr double kLegacyRatioA = 0.5;
constexpr int32_t kAnimationMs = 150;
constexpr int32_t kStepMs = 10;
constexpr int32_t kWorkerWaitMs = 10000;
constexpr float kReferenceSize = 160.0f;

// In view pixels. The part name margin counts as part of the scrolled content, so code that turns
// a view position into a bar position adds ScrollX and subtracts PartNameMargin.
int32_t ScrollX = 0, ContentWidth = 0, ScrollY = 0, MaxScrollY = 0, PartNameMargin = 64;
// Each orientation keeps its own strip height, while the overlay height and top are derived from
// the current part's row and are overwritten as it scrolls.
int32_t PortraitAreaHeight = 0, LandscapeAreaHeight = 0, OverlayAreaHeight = 1, OverlayAreaTop = 0;
// The zoom last used in an overlay mode, kept while a strip is shown and handed to setZoom when an
// overlay mode returns.
double OverlayZoom = 1.0;
bool PresentationActive = false;
// Only stored and returned here: stepZoom and refreshAfterViewChange ask Services.isTypesetView
// instead.
bool TypesetViewShown = false;
// Pixels per millisecond, positive when the pen moves right. Zero means no fling, and a nonzero
// value makes setScrollX and setScroll refuse moves that are not immediate.
float FlingVelocity = 0;
int32_t FlingLastMs = 0;

int32_t now()
{
    return Services.nowMs ? Services.nowMs() : MillisecondClock();
}

double zoom()
{
    return Services.currentZoom ? Services.currentZoom() : 1.0;
}

void schedule(int32_t id, int32_t ms)
{
    // Without a scheduler the call is dropped, so whatever depends on a later step needs another
    // way to finish, as in setScrollX.
    if (Services.scheduleDeferredCall)
        Services.scheduleDeferredCall(id, ms);
}

void layoutButtons()
{
    if (Services.layoutCanvasButtons)
        Services.layoutCanvasButtons();
}

void refreshPrompt()
{
    if (Services.refreshInstrumentPrompt)
        Services.refreshInstrumentPrompt();
}

void layoutParts()
{
    if (Services.layoutParts)
        Services.layoutParts();
}

void selectCurrent(bool full)
{
    if (Services.selectCurrentPart)
        Services.selectCurrentPart(full);
}

void frame(int32_t* w, int32_t* h)
{
    *w = *h = 0;
    // The sizes are zeroed first, so without a frame service the view counts as empty rather than
    // undefined.
    if (Services.viewFrame)
        Services.viewFrame(w, h);
}

const RecognitionPage& rowPage(int32_t row)
{
    // The current part is resolved before the range check, which would otherwise judge the marker
    // value itself. A row outside 0 to 2 gets the one-staff layout.
    if (row == kCurrentPart)
        row = staffRowOfPart(kCurrentPart);
    if (row < 0 || row > 2)
        row = 1;
    return StaffRowTemplates[row];
}

int32_t clampStaff(int32_t n, const RecognitionPage& page)
{
    // A page without staves still yields index 0, so the callers can index staves without checking
    // the count first.
    int32_t last = std::max(0, std::min(page.staffCount, 2) - 1);
    return std::clamp(n, 0, last);
}

bool isOverlayMode()
{
    return HandwritingAreaMode >= 2;
}

} // namespace

HandwritingViewServices& ViewServices()
{
    return Services;
}

// Puts all view state back to its start values and drops every service, so
// installHandwritingViewHooks has to run after this and not before. ViewScale and BaseUnit must
// already be set, since the margin and the templates are computed from them.
void resetHandwritingView()
{
    Services = HandwritingViewServices{};
    HandwritingAreaMode = 2;
    HandwritingScrollAnimation = ScrollAnimation{};
    ScrollX = ContentWidth = ScrollY = MaxScrollY = 0;
    PartNameMargin = static_cast<int32_t>(64 * ViewScale + 0.5);
    PortraitAreaHeight = LandscapeAreaHeight = 0;
    OverlayAreaHeight = 1;
    OverlayAreaTop = 0;
    OverlayZoom = 1.0;
    PresentationActive = false;
    TypesetViewShown = false;
    FlingVelocity = 0;
    FlingLastMs = 0;
    initStaffRowTemplates();
}

// ---- Area mode and geometry ----------------------------------------------------------------------

bool isAreaBelowScore()
{
    // True for both strip modes, including mode 0, whose strip starts at the top of the view. In
    // these modes the strip's height is taken away from the rows.
    return HandwritingAreaMode == 0 || HandwritingAreaMode == 1;
}

// Lays out n staves from top to bottom. With a BaseUnit of 160 one staff spans 120 to 200 on a
// page 320 high; two staves span 120 to 200 and 340 to 420 on a page 540 high. Only two staves are
// filled in, and staffCount is capped to match, although the page height is computed from n
// itself.
void initStaffRowLayout(RecognitionPage* page, int32_t ox, int32_t oy, int32_t n)
{
    // With no staves neither fill below runs, so the whole page is cleared to leave no staves of
    // an earlier layout behind.
    if (n == 0)
        *page = RecognitionPage{};
    const int32_t u = BaseUnit;
    const int32_t s = static_cast<int32_t>(kStaffHeightRatio * u), m = static_cast<int32_t>(kTopMarginRatio * u),
                  g = static_cast<int32_t>(kStaffGapRatio * u);
    page->originX = ox;
    page->originY = oy;
    page->bitmapWidth = 1;
    page->bitmapHeight = n > 0 ? n * s + 2 * m + g * (n - 1) : 0;
    page->resolution = u;
    page->staffCount = std::min(n, 2);
    // Stave coordinates are relative to the page origin, so the origin is subtracted, and they are
    // stored in 16 bits.
    auto fill = [&](TStaveRecord& r, int32_t top, int32_t bottom) {
        r.left = static_cast<int16_t>(-ox);
        r.right = static_cast<int16_t>(r.left + 10 * u);
        r.top = static_cast<int16_t>(top);
        r.bottom = static_cast<int16_t>(bottom);
        r.lineCount = 5;
        r.thickness = 1;
        r.system = 0;
        r.systemIndex = 1;
        r.midX = static_cast<int16_t>((r.left + r.right) / 2);
        r.midY = r.rightY = r.top;
        r.kind = 0;
        r.spacing = 0.0;
        r.gapStart = r.gapEnd = -1;
    };
    if (n >= 1)
        fill(page->staves[0], m - oy, m + s - oy);
    if (n >= 2)
        fill(page->staves[1], page->staves[0].bottom + g, m + g + 2 * s - oy);
}

void initStaffRowTemplates()
{
    for (int32_t i = 0; i < 3; ++i)
        initStaffRowLayout(&StaffRowTemplates[i], 0, 0, i);
}

// The first bar decides the row for the whole part. A missing part, a part without bars and a bar
// with no staves all count as one staff, and more than two staves count as two.
int32_t staffRowOfPart(int32_t part)
{
    if (part == kCurrentPart)
        part = TrackModel.currentTrack;
    if (part < 0 || part >= inkPartCount())
        return 1;
    const CInkBar* first = TrackModel.tracks[part].firstBar;
    if (!first || first->staffCount == 0)
        return 1;
    return std::min<int32_t>(static_cast<int32_t>(first->staffCount), 2);
}

// Pixels per row unit. A strip stretches the row to fill its ink height, so a 320 unit row in a
// 160 pixel strip gives 0.5; an overlay depends on the zoom alone, 0.16 at zoom 1. An empty row
// gives 1 instead of dividing by zero.
float staffRowScale(int32_t row)
{
    if (isAreaBelowScore()) {
        int32_t h = staffRowHeight(row);
        return h > 0 ? static_cast<float>(inkAreaHeight()) / h : 1.0f;
    }
    return static_cast<float>(zoom() * 0.16);
}

int32_t staffRowUnit(int32_t row)
{
    return rowPage(row).resolution;
}

int32_t staffRowHeight(int32_t row)
{
    return rowPage(row).bitmapHeight;
}

int32_t staffCountOfRow(int32_t row)
{
    return rowPage(row).staffCount;
}

int32_t staffTopY(int32_t n, int32_t row)
{
    const RecognitionPage& p = rowPage(row);
    return p.staves[clampStaff(n, p)].top;
}

int32_t staffBottomY(int32_t n, int32_t row)
{
    const RecognitionPage& p = rowPage(row);
    return p.staves[clampStaff(n, p)].bottom;
}

int32_t staffMidY(int32_t n, int32_t row)
{
    return (staffTopY(n, row) + staffBottomY(n, row)) / 2;
}

int32_t staffLineCount(int32_t n, int32_t row)
{
    const RecognitionPage& p = rowPage(row);
    return p.staves[clampStaff(n, p)].lineCount;
}

double staffLineSpacing(int32_t n, int32_t row)
{
    int32_t lines = staffLineCount(n, row);
    // A one-line staff, or a row without staves, has no spacing of its own: the standard one
    // stands in.
    if (lines < 2 || rowPage(row).staffCount == 0)
        return kStaffHeightRatio * BaseUnit / 4;
    // Five lines enclose four spaces, so a staff 80 units high has a spacing of 20.
    return static_cast<double>(staffBottomY(n, row) - staffTopY(n, row)) / (lines - 1);
}

bool staffRowValid(int32_t row)
{
    // A template built with a different BaseUnit, or never built, has another resolution and is
    // reported as not valid.
    return row >= 0 && row <= 2 && StaffRowTemplates[row].resolution == BaseUnit;
}

// Converts the pixel margin to row units: 64 pixels at a scale of 0.16 are 400 units.
int32_t leftMarginInRowUnits()
{
    float scale = staffRowScale(kCurrentPart);
    if (scale <= 0)
        return 0;
    return static_cast<int32_t>(PartNameMargin / scale + 0.5);
}

int32_t rowContentWidth(int32_t row)
{
    // One view width is added to the scaled bars. setScrollX takes it off again for its limit, so
    // the furthest scroll equals the scaled width of all bars.
    return static_cast<int32_t>(staffRowScale(row) * barsTotalWidth() + 0.5 + handwritingViewSize());
}

int32_t handwritingViewSize()
{
    int32_t w, h;
    frame(&w, &h);
    return w;
}

int32_t handwritingViewHeight()
{
    int32_t w, h;
    frame(&w, &h);
    return h;
}

bool isPortraitView()
{
    int32_t w, h;
    frame(&w, &h);
    // A square view counts as landscape, which decides which of the two strip heights is read and
    // written.
    return w < h;
}

int32_t canvasButtonBarHeight()
{
    return HandwritingAreaMode == 0 ? 44 + 6 : 0;
}

int32_t handwritingAreaHeight()
{
    if (isAreaBelowScore())
        return isPortraitView() ? PortraitAreaHeight : LandscapeAreaHeight;
    return OverlayAreaHeight;
}

int32_t inkAreaHeight()
{
    // Never below 1, so the strip's scale stays above zero even when the button bar uses up the
    // whole height.
    return std::max(1, handwritingAreaHeight() - canvasButtonBarHeight());
}

int32_t handwritingAreaTop()
{
    if (HandwritingAreaMode == 1)
        return handwritingViewHeight() - handwritingAreaHeight();
    if (HandwritingAreaMode == 0)
        return 0;
    return OverlayAreaTop;
}

// Only a strip reduces the height left for the rows; an overlay lies on top of them and leaves the
// full view height.
int32_t rowsViewHeight()
{
    int32_t h = handwritingViewHeight();
    if (isAreaBelowScore())
        h -= handwritingAreaHeight();
    return std::max(0, h);
}

// In mode 1 at a ViewScale of 1, a view 600 high gives 6 + min(144, 100) = 106.
int32_t minAreaHeight()
{
    return canvasButtonBarHeight() + 6 +
           std::min(static_cast<int32_t>(144 * ViewScale + 0.5), handwritingViewHeight() / 6);
}

// In mode 1 at a ViewScale of 1, a view 1000 high allows 872, leaving 128 for the rows. A view 600
// high allows 512: the 640 of the large size exceeds 472, so only the smaller reserve of 88 is
// kept.
int32_t maxAreaHeight()
{
    int32_t h = handwritingViewHeight(), bar = canvasButtonBarHeight() + 6;
    int32_t large = static_cast<int32_t>(4 * kReferenceSize + 0.5);
    return std::min(h - std::max(bar, static_cast<int32_t>(88 * ViewScale + 0.5)),
                    std::max(h - std::max(bar, static_cast<int32_t>(128 * ViewScale + 0.5)), large));
}

// In a strip mode -1 clamps the stored height for the current orientation again. In an overlay
// mode negative heights are ignored, so the same call does nothing there.
void setHandwritingAreaHeight(int32_t h)
{
    if (isAreaBelowScore()) {
        bool portrait = isPortraitView();
        if (h == -1)
            h = portrait ? PortraitAreaHeight : LandscapeAreaHeight;
        // The maximum first, so that a view too small for both keeps the minimum.
        h = std::max(std::min(h, maxAreaHeight()), minAreaHeight());
        (portrait ? PortraitAreaHeight : LandscapeAreaHeight) = h;
    } else if (h >= 0) {
        OverlayAreaHeight = h;
    }
}

void setAreaHeights(int32_t portrait, int32_t landscape)
{
    PortraitAreaHeight = portrait;
    LandscapeAreaHeight = landscape;
    // In an overlay mode this changes nothing, and both heights stay as given until a strip mode
    // clamps the one in use.
    setHandwritingAreaHeight(-1);
}

void initAreaHeights()
{
    int32_t w = 0, h = 0;
    if (Services.mainWindowFrame)
        Services.mainWindowFrame(&w, &h);
    // Both orientations start at 45 percent of the main window's height, not yet clamped. Without
    // the service this is 0, which setHandwritingAreaHeight later raises to the minimum.
    PortraitAreaHeight = LandscapeAreaHeight = static_cast<int32_t>(0.45 * h);
}

int32_t portraitAreaHeight()
{
    return PortraitAreaHeight;
}

int32_t landscapeAreaHeight()
{
    return LandscapeAreaHeight;
}

int32_t overlayAreaHeight()
{
    return OverlayAreaHeight;
}

int32_t overlayAreaTop()
{
    return OverlayAreaTop;
}

void setOverlayAreaTop(int32_t y)
{
    OverlayAreaTop = y;
}

// Places the area again after a change of mode, scroll or part. An overlay takes the row's extent
// from the service and subtracts ScrollY; without a current part or an extent it shrinks to one
// pixel just above the view.
void syncAreaToCurrentPart()
{
    if (isAreaBelowScore()) {
        OverlayAreaTop = HandwritingAreaMode == 0 ? 0 : handwritingViewHeight() - handwritingAreaHeight();
    } else {
        int32_t top = 0, bottom = 0;
        if (resolvePart(kCurrentPart) < 0 || !Services.partRowExtent ||
            !Services.partRowExtent(TrackModel.currentTrack, true, &top, &bottom)) {
            OverlayAreaHeight = 1;
            OverlayAreaTop = -1;
        } else {
            OverlayAreaHeight = bottom - top;
            OverlayAreaTop = top - ScrollY;
        }
    }
    layoutButtons();
}

// Also used with the unchanged mode to run the whole layout again, in which case no zoom is
// swapped. The steps build on each other: the new mode and height set the scale, the scale sets
// the scroll limits, and the scroll is clamped to those limits.
void setHandwritingAreaMode(uint8_t mode)
{
    if (mode > 3)
        return;
    if (Services.useHandwritingWindowZoom)
        Services.useHandwritingWindowZoom();
    layoutParts();
    double oldZoom = zoom();
    bool wasOverlay = isOverlayMode();
    bool toOverlay = mode >= 2;
    const double s = ViewScale;
    // The zoom is remembered only on the way from overlay to strip and restored only on the way
    // back, both times limited to 0.5 to 8 times the view scale.
    if (wasOverlay && !toOverlay)
        OverlayZoom = std::clamp(oldZoom, 0.5 * s, 8 * s);
    if (!wasOverlay && toOverlay && Services.setZoom)
        Services.setZoom(false, std::clamp(OverlayZoom, 0.5 * s, 8 * s));
    HandwritingAreaMode = mode;
    // A strip takes its stored height as far as this view allows it: a height stored before the
    // window had its size (0 at start) left a strip of the button bar alone, nothing to write in.
    if (!toOverlay)
        setHandwritingAreaHeight(-1);
    updateScrollLimits();
    layoutParts();
    double newZoom = zoom();
    // The scroll grows with the zoom, so 300 at zoom 1 becomes 600 at zoom 2, then is clamped to
    // the limits of the new mode.
    setScrollX(oldZoom > 0 ? static_cast<int32_t>(ScrollX * newZoom / oldZoom) : ScrollX, true);
    syncAreaToCurrentPart();
    selectCurrent(true);
    computePartNameMargin();
    layoutButtons();
    requestHandwritingRedraw(false);
    if (Services.writeViewState)
        Services.writeViewState(false, false);
    if (Services.updateMenuState)
        Services.updateMenuState();
}

// ---- Scrolling -----------------------------------------------------------------------------------

int32_t getScrollX()
{
    return ScrollX;
}

int32_t getScrollY()
{
    return ScrollY;
}

int32_t getMaxScrollY()
{
    return MaxScrollY;
}

int32_t getContentWidth()
{
    return ContentWidth;
}

int32_t partNameMargin()
{
    return PartNameMargin;
}

float flingVelocity()
{
    return FlingVelocity;
}

// MaxScrollY puts the end of the last row at the bottom of the view, and is negative when the rows
// are shorter than the view. setScrollY allows half a view beyond either end.
void updateScrollLimits()
{
    ContentWidth = rowContentWidth(kCurrentPart);
    int32_t top = 0, bottom = 0;
    if (inkPartCount() > 0 && Services.partRowExtent && Services.partRowExtent(inkPartCount() - 1, false, &top, &bottom))
        MaxScrollY = bottom - rowsViewHeight();
    else
        MaxScrollY = -rowsViewHeight();
}

// The widest label decides, with a minimum of 64. At a ViewScale of 1, a name 70 wide on two
// staves needs 70 + 12 + 18 = 100, which becomes 150 pixels at zoom 1.5. The result depends on the
// zoom, so it has to be computed again after each zoom change.
void computePartNameMargin()
{
    const double s = ViewScale;
    int32_t w = static_cast<int32_t>(64 * s + 0.5);
    for (int32_t p = 0; p < inkPartCount() && p < kMaxParts; ++p) {
        Font_SetFont(u"Times", 0, 12);
        Font_SetColour(makeRgbColour(255, 128, 128));
        std::u16string name(TrackModel.tracks[p].name);
        // Short names are measured as wide as the same number of X's, so that the margin does not
        // jump while a name is typed.
        if (name.size() < 4)
            name = std::u16string(u"XXXX").substr(0, name.size());
        int32_t measured = Services.measureText ? Services.measureText(name.c_str()) : Font_TextWidth(name.c_str());
        int32_t label = static_cast<int32_t>(static_cast<int32_t>(measured * s) + 12 * s + 0.5);
        if (TrackModel.tracks[p].firstBar && TrackModel.tracks[p].firstBar->staffCount >= 2)
            label += static_cast<int32_t>(18 * s + 0.5);
        w = std::max(w, label);
    }
    PartNameMargin = static_cast<int32_t>(zoom() * w / s + 0.5);
}

bool startScrollAnimation(ScrollAnimation* a, int32_t from, int32_t to)
{
    // Nothing to animate: the animation is cleared and false tells setScrollX to set the position
    // itself.
    if (from == to) {
        *a = ScrollAnimation{};
        return false;
    }
    a->from = from;
    a->to = to;
    a->startMs = now();
    a->endMs = a->startMs + kAnimationMs;
    return true;
}

// Makes the end time now, so the next step lands on x and clears the animation instead of
// travelling on to the old target.
void finishScrollAnimationAt(ScrollAnimation* a, int32_t x)
{
    a->to = x;
    a->endMs = now();
}

// This also changes state: an animation outside its time span is cleared. Both times at zero mark
// an idle one.
bool isScrollAnimationActive(ScrollAnimation* a)
{
    if (a->startMs == 0 && a->endMs == 0)
        return false;
    int32_t t = now();
    if (a->startMs <= t && t < a->endMs)
        return true;
    *a = ScrollAnimation{};
    return false;
}

bool stepScrollAnimation(ScrollAnimation* a, int32_t* x)
{
    if (a->startMs == 0 && a->endMs == 0)
        return false;
    int32_t t = now();
    // A time before the start also ends the animation, so a clock that jumps back cannot leave it
    // running.
    if (t >= a->endMs || t < a->startMs) {
        *x = a->to;
        *a = ScrollAnimation{};
        return false;
    }
    // A quarter sine wave starts fast and slows toward the target. From 0 to 400 over 150 ms, the
    // step at 75 ms gives sin(45 degrees) * 400, about 283.
    double span = a->endMs - a->startMs;
    *x = a->from + static_cast<int32_t>(std::sin((t - a->startMs) * (3.14159265358979 / 2) / span) *
                                            (a->to - a->from) +
                                        0.5);
    // The last few pixels are taken at once. The animation still counts as running, and a step
    // after its end time clears it.
    if (std::abs(*x - a->to) < 5)
        *x = a->to;
    return true;
}

void runScrollAnimationStep()
{
    int32_t x = ScrollX;
    if (stepScrollAnimation(&HandwritingScrollAnimation, &x))
        schedule(kScrollAnimationCall, kStepMs);
    // Immediate, because an ordinary call would start a new animation from here or be refused
    // during a pan. When no animation is left, x is still the current scroll.
    setScrollX(x, true);
    requestHandwritingRedraw(true);
}

// Returns whether ScrollX has changed by now, so a move that was only started as an animation
// returns false. Moves that are not immediate are refused during a horizontal pan or a fling.
bool setScrollX(int32_t x, bool immediate)
{
    // Bars or scale may have changed since the last call, so the limits are refreshed before
    // clamping. setScrollY does not do this and uses the MaxScrollY it finds.
    updateScrollLimits();
    if (!immediate && ((Services.horizontalPanActive && Services.horizontalPanActive()) || FlingVelocity != 0))
        return false;
    // The lower limit comes last, so content narrower than expected gives 0 and not a negative
    // scroll.
    x = std::min(x, ContentWidth - handwritingViewSize());
    x = std::max(x, 0);
    int32_t old = ScrollX;
    // Without a timer to step it an animation would never land: the move is made at once.
    if (!Services.scheduleDeferredCall)
        immediate = true;
    if (immediate || !startScrollAnimation(&HandwritingScrollAnimation, ScrollX, x))
        ScrollX = x;
    else
        schedule(kScrollAnimationCall, kStepMs);
    layoutButtons();
    return ScrollX != old;
}

bool setScrollY(int32_t y, bool selectPart)
{
    int32_t h = rowsViewHeight();
    // Half a view of slack at both ends lets the first and last rows reach the middle. With rows
    // ending at 1000 and a view of 600, MaxScrollY is 400 and y may run from -300 to 700.
    y = std::min(y, MaxScrollY + h / 2);
    y = std::max(y, -h / 2);
    // A score without parts has no rows to scroll among: its limits would hold the view half a
    // view above the start, and the first part added to a new score, which opens no scroll of its
    // own while its row can be seen, stood in the middle of the window. The view waits at the start.
    if (inkPartCount() == 0)
        y = 0;
    int32_t old = ScrollY;
    ScrollY = y;
    if (selectPart && Services.selectPartUnderView)
        Services.selectPartUnderView();
    // Comes after the selection above, since the overlay is placed on whichever part is current at
    // this point.
    if (!isAreaBelowScore() && inkPartCount() > 0) {
        int32_t top = 0, bottom = 0;
        if (Services.partRowExtent && Services.partRowExtent(TrackModel.currentTrack, true, &top, &bottom)) {
            setHandwritingAreaHeight(bottom - top);
            OverlayAreaTop = top - ScrollY;
        }
    }
    layoutButtons();
    return ScrollY != old;
}

bool setScroll(int32_t x, int32_t y, bool selectPart, bool immediate)
{
    if (!immediate && ((Services.horizontalPanActive && Services.horizontalPanActive()) ||
                       (Services.verticalPanActive && Services.verticalPanActive()) || FlingVelocity != 0))
        return false;
    // Horizontal first, because setScrollX refreshes MaxScrollY, which setScrollY then clamps to.
    bool changed = setScrollX(x, immediate);
    // The call stands left of the || so that the vertical move runs even when the horizontal one
    // already changed something.
    changed = setScrollY(y, selectPart) || changed;
    if (!isAreaBelowScore())
        syncAreaToCurrentPart();
    layoutButtons();
    return changed;
}

// Takes the speed of the last pen move: 30 pixels in 10 ms give 3 pixels per millisecond. A pen
// that rested for more than 100 ms before lifting starts no fling.
void startFlingScroll(int32_t stepMs, int32_t stepDistance, int32_t msSinceLastMove)
{
    if (stepDistance == 0 || msSinceLastMove > 100)
        return;
    FlingVelocity = static_cast<float>(stepDistance) / std::max(stepMs, 1);
    FlingLastMs = now();
    schedule(kFlingCall, kStepMs);
}

void runFlingStep()
{
    if (FlingVelocity == 0)
        return;
    int32_t t = now();
    int32_t dt = t - FlingLastMs;
    FlingLastMs = t;
    // Distance follows the time really elapsed, so late timer calls do not slow the fling down. A
    // step shorter than 4 pixels ends it.
    int32_t delta = static_cast<int32_t>(FlingVelocity * dt);
    if (std::abs(delta) < 4) {
        FlingVelocity = 0;
        return;
    }
    // The content follows the pen, so the scroll runs against the velocity. The move must be
    // immediate, since setScrollX refuses others while a fling runs; false means the edge was
    // reached, which ends the fling.
    if (setScrollX(ScrollX - delta, true)) {
        requestHandwritingRedraw(true);
        // The speed falls by at least a tenth or so per step: after 10 ms it is divided by 1.1,
        // from 3 to about 2.7, and after a late step of 80 ms by 2.
        FlingVelocity = FlingVelocity / std::max(dt / 40.0f, 1.1f);
        schedule(kFlingCall, kStepMs);
    } else {
        FlingVelocity = 0;
    }
}

// Stops both kinds of movement where the view stands: the fling by its zero velocity, the
// animation by making the current position its target.
void stopScrolling()
{
    FlingVelocity = 0;
    finishScrollAnimationAt(&HandwritingScrollAnimation, ScrollX);
}

// ---- Zoom and area size --------------------------------------------------------------------------

void resizeHandwritingArea(int32_t height, int32_t anchorX, bool redraw)
{
    if (anchorX == -1)
        anchorX = handwritingViewSize() / 2;
    int32_t oldScroll = ScrollX, oldMargin = PartNameMargin;
    float oldScale = staffRowScale(kCurrentPart);
    setHandwritingAreaHeight(height);
    selectCurrent(true);
    float newScale = staffRowScale(kCurrentPart);
    if (oldScale > 0) {
        // The anchored point in row units, measured from the first bar. With margin 64, scroll 236
        // and anchor 400 at scale 0.5 it is 1144; at scale 1 the new scroll is 64 + 1144 - 400 =
        // 808.
        int32_t content = static_cast<int32_t>((anchorX + oldScroll - oldMargin) / oldScale + 0.5);
        setScrollX(static_cast<int32_t>(PartNameMargin + newScale * content - anchorX + 0.5), true);
    }
    if (redraw)
        requestHandwritingRedraw(true);
}

void stepZoom()
{
    if (isAreaBelowScore()) {
        int32_t lo = minAreaHeight(), hi = maxAreaHeight();
        int32_t next = 0;
        if (hi > lo) {
            // The current height rounded to the nearest fifth between minimum and maximum. Presses
            // go through 1, 2, 3 and 4 fifths and then back to the minimum; with limits 106 and
            // 512 that is 187, 268, 349, 430 and 106.
            int32_t k = static_cast<int32_t>((handwritingAreaHeight() - lo) * 5.0 / (hi - lo) + 0.5);
            next = k <= 3 ? k + 1 : 0;
        }
        // With no room between the two heights every press keeps the smallest.
        resizeHandwritingArea(lo + std::max(0, hi - lo) * next / 5, -1, true);
    } else {
        const double s = ViewScale;
        double z = zoom();
        int32_t c = handwritingViewSize() / 2, r = handwritingViewHeight() / 2;
        // The point in the middle of the view, independent of zoom, so it can be centred again
        // afterwards. The horizontal part leaves out the name margin, which does not grow in step
        // with the bars.
        double px = (c + ScrollX - PartNameMargin) / (z / s), py = (r + ScrollY) / (z / s);
        // Gives whole multiples of the view scale: from 1 to 2, 3, 4, 5 and back to 1. A zoom in
        // between is rounded first, so 1.4 also goes to 2.
        int32_t u = static_cast<int32_t>((z - s) * 5 / (s * 5) + 0.5);
        double newZoom = s * (u > 3 ? 0 : u + 1) + s;
        if (Services.setZoom)
            Services.setZoom(true, newZoom);
        if (!(Services.isTypesetView && Services.isTypesetView())) {
            layoutParts();
            int32_t oldMargin = PartNameMargin;
            computePartNameMargin();
            updateScrollLimits();
            ScrollX += PartNameMargin - oldMargin;
        }
        // Read back rather than taken from newZoom, so the scroll fits the zoom actually in force.
        double zz = zoom();
        setScroll(PartNameMargin + static_cast<int32_t>(px * zz / s + 0.5) - c,
                  static_cast<int32_t>(py * zz / s + 0.5) - r, false, true);
    }
    selectCurrent(true);
}

void relayoutHandwritingView()
{
    if (Services.useHandwritingWindowZoom)
        Services.useHandwritingWindowZoom();
    setHandwritingAreaMode(HandwritingAreaMode);
    alignBarColumns(false, kCurrentPart, nullptr, -1, false);
    if (Services.rebuildPartHeaders)
        Services.rebuildPartHeaders();
    refreshPrompt();
    computePartNameMargin();
    int32_t width = handwritingViewSize();
    int32_t least = static_cast<int32_t>(2 * kReferenceSize + 0.5);
    // Keeps a single part usable in a narrow view by scrolling part of the name margin away. With
    // width 300 and margin 64 only 280 remain of the 320 wanted, so the view scrolls by 40.
    if (inkPartCount() == 1 && width + 44 - PartNameMargin < least)
        setScrollX(least + PartNameMargin - width - 44, true);
    if (CTrack* t = partAt(kCurrentPart))
        t->currentBar = t->firstBar;
}

void refreshAfterViewChange(bool keepButtons)
{
    bool typeset = Services.isTypesetView && Services.isTypesetView();
    if (!typeset) {
        float scale = staffRowScale(kCurrentPart);
        int32_t width = handwritingViewSize();
        // The middle of the view goes to row units and back to pixels, which clamps the scroll to
        // the limits of the present view size.
        int32_t a = scale > 0 ? static_cast<int32_t>((ScrollX + width / 2 - PartNameMargin) / scale + 0.5) : 0;
        if (!keepButtons)
            layoutButtons();
        setScrollX(static_cast<int32_t>(PartNameMargin + scale * a - width * 0.5 + 0.5), true);
        layoutParts();
        int32_t oldMargin = PartNameMargin;
        computePartNameMargin();
        updateScrollLimits();
        // The bars start after the name margin, so the scroll moves by the same amount as the
        // margin and the bars stay where they were on screen.
        ScrollX += PartNameMargin - oldMargin;
        syncAreaToCurrentPart();
        refreshPrompt();
        setHandwritingAreaHeight(-1);
    } else if (!keepButtons) {
        layoutButtons();
    }
    requestHandwritingRedraw(true);
    requestHandwritingRedraw(false);
}

void handwritingViewResized()
{
    // A strip keeps one height per orientation, each clamped only to the view it was set in: the
    // other one, or a height stored before the window had its size (0 at start), may be more than
    // this view holds or leave nothing to write in. It is clamped before anything is measured
    // from it.
    setHandwritingAreaHeight(-1);
    refreshAfterViewChange(false);
}

// ---- Redraw, presentation, documents -------------------------------------------------------------

void requestHandwritingRedraw(bool now)
{
    if (Services.redraw)
        Services.redraw(now);
}

bool isPresentationMode()
{
    return PresentationActive;
}

// The flag is set before the service call and the refresh, so code they run already sees the new
// mode.
void togglePresentationMode()
{
    if (PresentationActive) {
        leavePresentationMode();
        return;
    }
    PresentationActive = true;
    if (Services.enterPresentation)
        Services.enterPresentation();
    refreshAfterViewChange(false);
}

void leavePresentationMode()
{
    if (!PresentationActive)
        return;
    PresentationActive = false;
    if (Services.leavePresentation)
        Services.leavePresentation();
    refreshAfterViewChange(false);
}

// Returns false when a service refuses or the recognition does not become idle within 10 seconds.
// Those checks come before clearHandwritingScore, so the old handwriting is cleared only once none
// of them can stop the start.
bool beginHandwritingScore(bool fromFile, const char16_t* path, int32_t, bool keepMainScore)
{
    if (Services.writeViewState)
        Services.writeViewState(false, true);
    if (Services.canBeginHandwritingScore && !Services.canBeginHandwritingScore())
        return false;
    if (!keepMainScore && Services.discardMainScore && !Services.discardMainScore())
        return false;
    if (Services.stopPlayback)
        Services.stopPlayback();
    if (Services.waitForRecognitionIdle && !Services.waitForRecognitionIdle(kWorkerWaitMs))
        return false;
    // Only once the score surely begins: a start given up leaves the window at the zoom it had.
    if (Services.useHandwritingWindowZoom)
        Services.useHandwritingWindowZoom();
    if (Services.clearHandwritingScore)
        Services.clearHandwritingScore(fromFile);
    // Row 0 gets the one-staff layout from here on, so lookups of it find a real staff.
    // initStaffRowTemplates makes it empty again.
    initStaffRowLayout(&StaffRowTemplates[0], 0, 0, 1);
    if (Services.prepareScoreDocument)
        Services.prepareScoreDocument(path, fromFile);
    layoutButtons();
    if (!fromFile)
        requestHandwritingRedraw(true);
    if (Services.saveHandwritingScore)
        Services.saveHandwritingScore();
    refreshPrompt();
    return true;
}

// With parts present, false means recognition did not become idle in time, and both the score and
// its window stay as they were. Without parts only the window is dismissed.
bool closeHandwritingScore()
{
    if (inkPartCount() > 0) {
        if (Services.waitForRecognitionIdle && !Services.waitForRecognitionIdle(kWorkerWaitMs))
            return false;
        if (Services.stopPlayback)
            Services.stopPlayback();
        // Forced: a write left pending for the interval would be lost with the score cleared next.
        if (Services.writeViewState)
            Services.writeViewState(false, true);
        if (Services.clearHandwritingScore)
            Services.clearHandwritingScore(false);
    }
    if (Services.dismissHandwritingWindow)
        Services.dismissHandwritingWindow();
    return true;
}

void showFirstPartAfterLoad()
{
    // The current part is set before the relayout, because scale, limits and overlay position are
    // all taken from it.
    if (inkPartCount() > 0)
        TrackModel.currentTrack = 0;
    layoutButtons();
    relayoutHandwritingView();
    if (Services.saveHandwritingScore)
        Services.saveHandwritingScore();
}

bool typesetViewFlag()
{
    return TypesetViewShown;
}

void setTypesetViewFlag(bool shown)
{
    TypesetViewShown = shown;
}

// Moves a bar's points down by one common offset and returns it. With a BaseUnit of 160 the offset
// is 40, or 84 when the bar has two staves and the points lie on the lower one. Pen lift entries
// are markers, not positions, so they are neither averaged nor moved.
int32_t applyLegacyBarOffset(const CInkBar* bar, InkPoint* points, uint32_t count)
{
    int32_t offset = static_cast<int32_t>(BaseUnit * (kTopMarginRatio - kStaffHeightRatio) + 0.5);
    if (bar && bar->staffCount >= 2) {
        int64_t sum = 0;
        uint32_t n = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (points[i].x == PenLiftMarker)
                continue;
            sum += points[i].y;
            ++n;
        }
        // The average height assigns all the points to one staff. The border is the middle of the
        // gap, 230 for a unit of 160; with no real points the mean is 0 and the upper staff's
        // offset stands.
        double mean = n ? static_cast<double>(sum) / n : 0;
        int32_t lowerStaff = static_cast<int32_t>(
            BaseUnit * (kStaffHeightRatio + kLegacyRatioA + kStaffGapRatio * 0.5) + 0.5);
        if (mean >= lowerStaff) {
            // Taken in thousandths: in binary fractions 0.6 falls short and the half would round down.
            constexpr int32_t perMille = 750 + 875 - (500 + 600);
            // Adding 500 before the division rounds to nearest: 160 * 525 + 500 = 84500, which
            // gives 84.
            offset = (BaseUnit * perMille + 500) / 1000;
        }
    }
    // A file's point near the 32-bit limit stays at it instead of wrapping to the top of the page.
    for (uint32_t i = 0; i < count; ++i)
        if (points[i].x != PenLiftMarker)
            points[i].y = static_cast<int32_t>(std::min<int64_t>(int64_t(points[i].y) + offset, INT32_MAX));
    return offset;
}

// Connects the view to the real windows, clock and zoom, and gives the drawing code its sizes and
// scroll offsets. Only the services named here are set; the others keep their values.
void installHandwritingViewHooks()
{
    // The pen's taps, flicks and holds are timed by the moments of their events.
    Services.nowMs = InputEventOrMillisecondClock;
    // The handwriting layer measures its rows, writes its view state and restores it at its
    // window's zoom whichever window is key: read while the output window was key (its quit, a
    // start-up before the window was shown), the current zoom is the output window's, and that
    // zoom saved and taken back after a restart drew the next score's staves a few pixels high.
    Services.currentZoom = [] { return HandwritingZoom; };
    Services.viewFrame = [](int32_t* width, int32_t* height) {
        WindowBox box;
        // Until the handwriting window exists the output window's box stands in, so the geometry
        // has a real size to work with.
        Wimp_GetWindowBox(IsRealWindowHandle(HandwritingWindow) ? HandwritingWindow : OutputWindow, &box);
        *width = box.Width();
        *height = box.Height();
    };
    Services.mainWindowFrame = [](int32_t* width, int32_t* height) {
        WindowBox box;
        Wimp_GetWindowBox(OutputWindow, &box);
        *width = box.Width();
        *height = box.Height();
    };
    Services.redraw = [](bool now) {
        if (now)
            Wimp_RefreshWindow(HandwritingWindow);
        else
            QueueWindowRedraw(HandwritingWindow);
    };
    Services.setZoom = [](bool redraw, double zoom) { SetHandwritingWindowZoom(redraw, zoom); };
    Services.useHandwritingWindowZoom = [] {
        // The client is looked up at each call, so it may be set or replaced after these hooks are
        // installed.
        if (CoreWindowClients().UseHandwritingWindowZoom)
            CoreWindowClients().UseHandwritingWindowZoom();
    };
    HandwritingViewHooks.handwritingAreaMode = [] { return static_cast<int>(HandwritingAreaMode); };
    HandwritingViewHooks.handwritingViewSize = [](int32_t* width, int32_t* height) {
        *width = handwritingViewSize();
        *height = handwritingViewHeight();
    };
    HandwritingViewHooks.inkAreaHeight = [] { return inkAreaHeight(); };
    HandwritingViewHooks.canvasButtonBarHeight = [] { return canvasButtonBarHeight(); };
    CoreWindowClients().GetHandwritingScrollOffsets = [](int32_t* horizontal, int32_t* vertical) {
        *horizontal = getScrollX();
        *vertical = getScrollY();
    };
}
