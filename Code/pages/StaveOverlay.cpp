/*
 * Draws the staves over the scanned page and answers where the pointer is on them. Drawing, hit
 * tests and redraw boxes share the staves and line shapes in OutputPageData, and the window's side
 * of it first takes each stave back to its place on the scan. Line shapes are heights relative to
 * a stave's top, made on first drawing, by the installed tracing service or else as straight
 * lines. Image pixels become view pixels through the zoom, while handles and margins keep a fixed
 * size in view pixels. An idle callback turns the same hit test into the cursor shape.
 */
#include "pages/StaveOverlay.h"

#include "pages/PageStore.h"
#include "pages/ScanFrame.h"
#include "pages/ScannedWindow.h"
#include "pages/StaveEditing.h"
#include "platform/IdleCallbacks.h"
#include "platform/Messages.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "score/BuiltInTexts.h"
#include "score/PageData.h"
#include "score/PageDataFile.h"
#include "score/ScoreServices.h"

#include <algorithm>
#include <cmath>
#include <string>

// Rise of the top line per image pixel in 4096ths, from the tops of the two ends. A rise of 10
// over a width of 2000 gives 40960 / 2000 = 20. The product is taken in 64 bits and the quotient
// clamped, so a very narrow stave cannot wrap the 16-bit result.
int16_t StaveSlope(const StaffEntry& e)
{
    // A stave without width has no slope, and the division below would be by zero.
    if (e.right == e.left)
        return 0;
    return int16_t(std::clamp<int64_t>(int64_t(e.controlThird - e.top) * 4096 / (e.right - e.left), -32768, 32767));
}
int16_t& StaveSystem(StaffEntry& e) { return e.system; }
int16_t StaveSystem(const StaffEntry& e) { return e.system; }

namespace {

OverlayColour Entry(int32_t entry)
{
    OverlayColour c;
    c.entry = entry;
    return c;
}

OverlayColour Rgb(uint8_t r, uint8_t g, uint8_t b)
{
    OverlayColour c;
    c.rgb = true;
    c.r = r;
    c.g = g;
    c.b = b;
    return c;
}

// The page index is checked against the store before its flags are read; with no valid page the
// staves count as not fixed.
bool StavesFixed()
{
    const int32_t page = ScannedPageIndex();
    return page >= 0 && page < PageStore.PageCount && (PageStore.records[page].flags & kPageStavesFixed);
}

// View pixels per image pixel: 150 percent gives 1.5.
double Zoom() { return ScannedViewState.ScannedZoomPercent / 100.0; }

// The window shares its page record with the output window, whose drawing keeps the staves moved by
// the page offset (where the laid-out page puts them) while the page offset stays set for the
// output image strip. The window shows the scan, so it takes each stave that offset back to where
// it lies on the image; a record the window loaded itself has no offset and stays as it is.
StaffEntry OnScan(const PageData& page, int32_t index)
{
    StaffEntry e = page.staves[index];
    // The test is on the record's address, so a page record with the same contents held elsewhere
    // is never shifted.
    if (&page == &OutputPageData)
        ShiftStaffEntry(e, -page.pageOffsetX, -page.pageOffsetY);
    return e;
}

StaffEntry OnScan(int32_t index) { return OnScan(OutputPageData, index); }

// Top line's height at x. The shapes are offsets from the stave's top, so this works for a shifted
// entry as well as a stored one, provided x is in the same coordinates as the entry. Without valid
// shapes or width it falls back to the left end's top.
int32_t TopAt(const PageData& page, const StaffEntry& e, int32_t index, int32_t x)
{
    if (!page.shapesValid[index] || e.right <= e.left)
        return e.top;
    // The position along the width picks the sample: halfway gives StaffShapeSamples / 2. An x
    // beyond either end takes the end sample instead of reading outside the array.
    const int32_t k = std::clamp<int32_t>(int32_t(int64_t(x - e.left) * StaffShapeSamples / (e.right - e.left)), 0,
                                          StaffShapeSamples - 1);
    return e.top + page.lineShapes[index][0][k];
}

// Makes the line shapes once; later calls return at the valid flag until something clears it. Must
// run before DrawLinesOf, which reads the samples without looking at that flag.
void EnsureShapes(int32_t index)
{
    if (OutputPageData.shapesValid[index])
        return;
    const ScoreServices& s = InstalledScoreServices;
    // Traced on the image, so from the stave where the image has it.
    if (s.buildStaffLineShapes)
        s.buildStaffLineShapes(OnScan(index), index, &OutputPageData);
    // Reached with the flag still clear when no tracing service is installed or it did not mark
    // the shapes valid.
    if (!OutputPageData.shapesValid[index])
        LayStraightStaveLines(index);
}

// Looks the message up and falls back to the key itself, widened character by character, so a
// missing text still shows something.
std::u16string MessageOr(const char* key)
{
    TCHAR buffer[256] = {};
    if (getMessage(key, buffer, 256))
        return buffer;
    return std::u16string(key, key + std::char_traits<char>::length(key));
}

bool UpdateCursorIdle(IdleEventRecord*, uint64_t) { return UpdateScannedCursor(); }

}  // namespace

// 4 or 6 lines give kind 1, fewer than 4 give 2, and the rest, 5 or more than 6, give 0.
int16_t StaveKindForLines(int32_t lines) { return lines == 4 || lines == 6 ? 1 : lines < 4 ? 2 : 0; }

// Fills the shapes with evenly spaced straight lines, each rising linearly to the right end. It
// overwrites any shapes already there, and also sets the stave's kind from its line count.
void LayStraightStaveLines(int32_t index)
{
    if (index < 0 || index >= PageStaffEntries)
        return;
    StaffEntry& e = OutputPageData.staves[index];
    const int32_t lines = std::clamp<int32_t>(e.lineCount, 1, StaffShapeLines);
    // The right end's top is not moved with the page offset: measured on the scan.
    const StaffEntry scan = OnScan(index);
    const int32_t height = scan.bottom - scan.top;
    const int32_t rise = scan.controlThird - scan.top;
    for (int32_t l = 0; l < StaffShapeLines; ++l)
        for (int32_t k = 0; k < StaffShapeSamples; ++k) {
            // Spacing is height over the gaps between lines: 5 lines over a height of 40 lie at 0,
            // 10, 20, 30 and 40. A single line has no gaps, so it is kept out of the division.
            const int32_t offset = lines == 1 ? 0 : int32_t(std::lround(double(l) * height / (lines - 1)));
            // The last sample gets the full rise, since k then equals the divisor. Rows beyond the
            // line count are zeroed so that no old samples remain.
            OutputPageData.lineShapes[index][l][k] = int16_t(l < lines ? offset + rise * k / (StaffShapeSamples - 1) : 0);
        }
    e.kind = StaveKindForLines(e.lineCount);
    OutputPageData.shapesValid[index] = 1;
}

// Works on the entry as stored, without taking off the page offset, so x and the result are in the
// record's coordinates. The index is not checked here.
int32_t StaveTopAt(int32_t index, int32_t x)
{
    return TopAt(OutputPageData, OutputPageData.staves[index], index, x);
}

// Fixed staves win over the selection: on such a page the selected stave looks like the others.
// The kind has no influence.
int32_t StaveOverlayColour(int32_t kind, bool selected)
{
    (void)kind;
    return StavesFixed() ? 52 : selected ? 51 : 50;
}

namespace {

// Draws a stave's lines as chains of short segments, then its end bars. The entry is passed apart
// from the index so that a shifted copy can be drawn with the stored shapes. Coordinates are
// scaled only when handed to the canvas; the width is passed on unscaled.
void DrawLinesOf(OverlayCanvas* canvas, const StaffEntry& e, int32_t index, double left, double top, double width,
                 double xs, double ys, OverlayColour colour)
{
    const auto X = [&](double x) { return left + x * xs; };
    const auto Y = [&](double y) { return top + y * ys; };
    const int32_t span = e.right - e.left;
    // Either bound makes a stretch, but without an end bound nothing is dotted. With extraA at -1
    // and extraB at 300, all x below 300 count as inside.
    const bool stretch = e.extraA >= 0 || e.extraB >= 0;
    const int32_t from = e.extraA, to = e.extraB;   // [from, to); -1 from means from the start
    const auto dotted = [&](double x) {
        if (to < 0 || !stretch)
            return false;
        return (from < 0 || x >= from) && x < to;
    };
    const int32_t lines = std::clamp<int32_t>(e.lineCount, 0, StaffShapeLines);
    for (int32_t l = 0; l < lines; ++l) {
        const int16_t* s = OutputPageData.lineShapes[index][l];
        double px = e.left, py = e.top + s[0];
        bool inStretch = dotted(px);
        const auto to_ = [&](double x, double y) {
            const bool d = dotted(x);
            if (d && !inStretch && from >= 0) {
                // The first point inside the stretch: solid up to where the stretch begins.
                const double t = x != px ? (from - px) / (x - px) : 0;
                // Height of the line where the stretch begins, interpolated on the current
                // segment: from 100 to 116 with the stretch at 104, t is 0.25.
                const double my = py + (y - py) * t;
                canvas->line(X(px), Y(py), X(from), Y(my), width, colour, false);
                px = from;
                py = my;
            }
            canvas->line(X(px), Y(py), X(x), Y(y), width, colour, d && inStretch);
            inStretch = d;
            px = x;
            py = y;
        };
        // Every sixteenth sample is enough for the curve. The loop stops before the last sample,
        // which the call after it draws, so the line reaches the right end whatever the sample
        // count.
        for (int32_t k = 1; k < StaffShapeSamples - 1; k += 16)
            to_(e.left + double(int64_t(k) * span / StaffShapeSamples), e.top + s[k]);
        to_(e.right - 1, e.top + s[StaffShapeSamples - 1]);
    }
    // Both ends have the same height; the right bar only starts from its own top, controlThird.
    const int32_t h = e.bottom - e.top;
    canvas->line(X(e.left), Y(e.top), X(e.left), Y(e.bottom), width, colour, false);
    canvas->line(X(e.right), Y(e.controlThird), X(e.right), Y(e.controlThird + h), width, colour, false);
    if (e.extraA >= 0 && e.extraB >= 0) {
        canvas->line(X(e.extraA), Y(e.top), X(e.extraA), Y(e.bottom), width, colour, false);
        canvas->line(X(e.extraB), Y(e.controlThird), X(e.extraB), Y(e.controlThird + h), width, colour, false);
    }
}

}  // namespace

// Draws the stave where the record holds it, page offset included, unlike DrawStaveOverlay, which
// takes it back to the scan.
void DrawStaveLines(OverlayCanvas* canvas, int32_t index, double left, double top, double width, double xs,
                    double ys, OverlayColour colour)
{
    if (index < 0 || index >= OutputPageData.staffTableCount)
        return;
    EnsureShapes(index);
    DrawLinesOf(canvas, OutputPageData.staves[index], index, left, top, width, xs, ys, colour);
}

// Draws all staves, with joins, labels and handles. A null scaleBox means the window at its zoom;
// otherwise the box holds target width and height, then source width and height, so 500 against
// 1000 scales by 0.5. A zero source size scales by 1.
void DrawStaveOverlay(OverlayCanvas* canvas, double left, double top, const int32_t* scaleBox)
{
    const int32_t n = std::clamp(OutputPageData.staffTableCount, 0, PageStaffLimit);
    if (!canvas || n == 0)
        return;
    const bool window = scaleBox == nullptr;
    const double xs = window ? Zoom() : scaleBox[2] ? double(scaleBox[0]) / scaleBox[2] : 1.0;
    const double ys = window ? Zoom() : scaleBox[3] ? double(scaleBox[1]) / scaleBox[3] : 1.0;
    const bool fixed = StavesFixed();
    const ScannedViewStateRecord& v = ScannedViewState;
    const bool dragging = v.StaveDragType >= 0;
    const PageData& page = OutputPageData;
    for (int32_t i = 0; i < n; ++i) {
        const StaffEntry e = OnScan(i);
        EnsureShapes(i);
        // Neighbours in one system are joined at the left, from the bottom of the upper stave to
        // the top of the lower. The upper stave's shapes were made in the previous round of the
        // loop.
        if (i > 0 && StaveSystem(e) == StaveSystem(page.staves[i - 1])) {
            const StaffEntry p = OnScan(i - 1);
            const OverlayColour c = Entry(fixed ? 52 : 49);
            const double w = window ? 4 : 1;
            const int32_t pb = TopAt(page, p, i - 1, p.left) + (p.bottom - p.top);
            canvas->line(left + p.left * xs, top + pb * ys, left + e.left * xs, top + TopAt(page, e, i, e.left) * ys, w,
                         c, false);
            if (e.extraA >= 0 && e.extraB >= 0)
                canvas->line(left + p.extraB * xs, top + (p.bottom) * ys, left + e.extraB * xs, top + e.top * ys, w, c,
                             false);
        }
        const bool selected = i == v.SelectedStave;
        const bool adjusted = OutputPageData.shapesEdited[i] != 0;
        // In the window an adjusted stave is drawn thin, width 1, and an untouched one with width
        // 3.
        DrawLinesOf(canvas, e, i, left, top, window ? (adjusted ? 1 : 3) : 1, xs, ys,
                    Entry(StaveOverlayColour(e.kind, selected)));
        // Labels and handles belong to the window alone; a scaled drawing ends with the lines.
        if (!window)
            continue;
        // The label under the left end: the line count in bold and its kind.
        const double lx = left + e.left * xs + 8, ly = top + e.bottom * ys + 14;
        const OverlayColour outline = Rgb(246, 242, 237);
        const std::string count = std::to_string(e.lineCount);
        const std::u16string countText(count.begin(), count.end());
        canvas->text(lx, ly, countText.c_str(), true, Entry(7), &outline, false);
        TCHAR suffix[128] = {};
        // The clamp keeps the text number within 1156 to 1161, one for each count from 1 to 6.
        GetBuiltInText(suffix, 1155 + std::clamp<int32_t>(e.lineCount, 1, 6));
        canvas->text(lx + canvas->textWidth(countText.c_str(), true), ly, suffix, false, Entry(7), &outline, false);
        const double rx = left + e.right * xs - 8;
        // An adjusted stave carries its note except while it is itself dragged; an unadjusted one
        // carries the other note only during its own drag.
        if (adjusted && !(dragging && selected))
            canvas->text(rx, ly, MessageOr("MGS_staffadjrec").c_str(), true, Rgb(255, 0, 64), nullptr, true);
        else if (!adjusted && dragging && selected)
            canvas->text(rx, ly, MessageOr("MGS_stafflocked").c_str(), true, Rgb(0, 160, 64), nullptr, true);
        // Handles are hidden during a drag. Their sizes are in view pixels and so stay the same at
        // any zoom; StaveHandleAt divides the same 9 and 4.5 by the zoom, so change both together.
        if (selected && !dragging) {
            const OverlayColour fill = Entry(7), edge = Entry(0);
            const double midL = top + (e.top + e.bottom) / 2.0 * ys;
            const double midR = top + (e.controlThird + (e.bottom - e.top) / 2.0) * ys;
            canvas->rect(left + e.left * xs - 10, midL - 4.5, 9, 9, fill, edge);
            canvas->rect(left + e.right * xs + 1, midR - 4.5, 9, 9, fill, edge);
            canvas->disc(left + e.controlX * xs, top + TopAt(page, e, i, e.controlX) * ys, 5, fill, edge);
            const int32_t m = (e.left + e.right) / 2;
            canvas->rect(left + m * xs - 4.5, top + (TopAt(page, e, i, m) + e.bottom - e.top) * ys + 1, 9, 9, fill,
                         edge);
        }
    }
}

// Tests height only; the caller must check x against the ends. The top comes from the straight
// slope or from the line shapes, as useSlope says.
bool PointOnStave(int32_t x, int32_t y, const PageData& page, int32_t index, bool useSlope, double zoom)
{
    if (index < 0 || index >= page.staffTableCount || zoom <= 0)
        return false;
    // The point is on the image: so is the stave it is tested against.
    const StaffEntry e = OnScan(page, index);
    double t = useSlope ? e.top + (x - e.left) * StaveSlope(e) / 4096 : TopAt(page, e, index, x);
    double b = t + (e.bottom - e.top);
    // A stave under 4 view pixels high, such as a single line, gets a band of 8 around its middle.
    // At zoom 0.5 a height of 4 is only 2 view pixels, so the band becomes 8 image pixels to
    // either side.
    if ((b - t) * zoom < 4) {
        const double mid = (t + b) / 2;
        t = mid - 4 / zoom;
        b = mid + 4 / zoom;
    }
    return t - 1 / zoom <= y && y <= b - 1 / zoom;
}

// Takes image pixels and returns 2 for the left end, 1 for the right end, 3 at the control point,
// 4 below the middle, 0 for the stave itself and -1 for none. Handles are tested before the body
// because the widened band of a thin stave reaches over them.
int32_t StaveHandleAt(double x, double y, int32_t index, double z)
{
    if (index < 0 || index >= OutputPageData.staffTableCount || z <= 0)
        return -1;
    const StaffEntry e = OnScan(index);
    // One, nine and four and a half view pixels in image pixels: at zoom 0.5 the nine become 18.
    const double p = 1 / z, n = 9 / z, h = 4.5 / z;
    const double middle = (e.top + e.bottom) / 2.0;
    if (x >= e.left - n - 2 * p + 0.5 && x <= e.left - 2 * p + 0.5 && y >= middle - h - p / 2 + 0.5 && y <= middle + h)
        return 2;
    const double rm = e.controlThird + (e.bottom - e.top) / 2.0;
    if (x >= e.right && x <= e.right + n && y >= rm - h - p / 2 + 0.5 && y <= rm + h)
        return 1;
    const double T = TopAt(OutputPageData, e, index, e.controlX);
    if (x >= e.controlX - h - p + 0.5 && x <= e.controlX + h - p + 0.5 && y > T - n - p + 0.5 && y <= T - p + 0.5)
        return 3;
    const int32_t m = (e.left + e.right) / 2;
    // The bottom at the middle follows the curve: the stave's bottom moved by as much as the top
    // line lies off the left end's top.
    const double B = e.bottom + TopAt(OutputPageData, e, index, m) - e.top;
    if (x >= m - h && x <= m + h && y > B && y <= B + n)
        return 4;
    if (x >= e.left && x <= e.right && PointOnStave(int32_t(x), int32_t(y), OutputPageData, index, false, z))
        return 0;
    return -1;
}

// Box around a stave in zoomed pixels, y downwards and without scroll. The margin of 20 takes in
// the end handles, which reach 10 pixels out. A bad index returns false and leaves the box
// untouched.
bool GetStaveRedrawBox(int32_t index, StaveBox* box)
{
    if (index < 0 || index >= OutputPageData.staffTableCount)
        return false;
    const StaffEntry e = OnScan(index);
    const double z = Zoom();
    const auto S = [z](double v) { return int32_t(v * z); };
    StaveBox b{S(e.left) - 20, S(e.top) - 20, S(e.right) + 20, S(e.bottom) + 20};
    // A right end higher or lower than the left extends the box on that side. With zoom 1, top 100
    // and controlThird 80, the box starts at 60.
    if (e.controlThird < e.top)
        b.top = S(e.controlThird) - 20;
    if (e.controlThird > e.top)
        b.bottom = S(e.controlThird + e.bottom - e.top) + 20;
    // The control point matters only where it lies beyond both ends; otherwise the ends already
    // decide the edge.
    if (e.controlY < e.top && e.controlY < e.controlThird)
        b.top = S(e.controlY) - 20;
    if (e.controlY > e.top && e.controlY > e.controlThird)
        b.bottom = S(e.bottom + e.controlY - e.top) + 20;
    // Room for the label, which is drawn below the stave's bottom.
    b.bottom += 28;
    *box = b;
    return true;
}

void RedrawStave(int32_t index)
{
    StaveBox b;
    // The redraw call gets y negated, so the bottom becomes the smaller value and goes first.
    if (GetStaveRedrawBox(index, &b))
        ScannedRedrawArea(b.left, -b.bottom, b.right, -b.top);
}

// Box around the join at the left ends of this stave and the next. For the last stave the next is
// itself, and the box covers its own height.
bool GetStaveGapBox(int32_t index, StaveBox* box)
{
    if (index < 0 || index >= OutputPageData.staffTableCount)
        return false;
    const StaffEntry a = OnScan(index);
    const StaffEntry c = index + 1 < OutputPageData.staffTableCount ? OnScan(index + 1) : a;
    const double z = Zoom();
    box->left = int32_t(std::min(a.left, c.left) * z) - 20;
    box->right = int32_t(std::max(a.left, c.left) * z) + 20;
    // Minimum and maximum keep the box upright even when the next stave begins above this one's
    // bottom.
    box->top = int32_t(std::min(a.bottom, c.top) * z);
    box->bottom = int32_t(std::max(a.bottom, c.top) * z);
    return true;
}

void RedrawStaveGap(int32_t index)
{
    StaveBox b;
    if (GetStaveGapBox(index, &b))
        ScannedRedrawArea(b.left, -b.bottom, b.right, -b.top);
}

// Sets the cursor for what lies under the pointer and returns true on every path. Only the
// selected stave has handles, so only that one is tested.
bool UpdateScannedCursor()
{
    ScannedViewStateRecord& v = ScannedViewState;
    // During a drag, while busy or without an image, the cursor stays as it is.
    if (v.StaveDragType >= 0 || ScanFrameDrag.dragging || v.busy || OutputPageData.imageWidth <= 0)
        return true;
    const double z = Zoom();
    // View to image pixels: pointer 150 with scroll 50 at 50 percent is 400.
    const double x = (v.pointerX + ScannedScroll.horizontal) / z, y = (v.pointerY + ScannedScroll.vertical) / z;
    if (v.ScannedPreviewMode) {
        HoverScanFrame(x, y, v.ScannedZoomPercent);
        return true;
    }
    const int32_t handle = StaveHandleAt(x, y, v.SelectedStave, z);
    // The cursor is set only when the handle changes, not on every idle call.
    if (handle == v.HoverHandle)
        return true;
    if (handle < 0 || handle == 0)
        ScannedSetCursor(ScannedCursor::Arrow);
    else
        ScannedSetCursor(handle == 4 ? ScannedCursor::UpDown : ScannedCursor::Diagonal);
    v.HoverHandle = handle;
    return true;
}

void StartScannedCursorTracking()
{
    registerIdleCallback(0, ScannedWindow, CurrentIdleKey, UpdateCursorIdle);
    ScannedSetCursor(ScannedCursor::Arrow);
    // Must agree with the arrow just set: an old handle number here would make the first hover
    // over that handle look unchanged and leave the arrow.
    ScannedViewState.HoverHandle = -1;
}

void StopScannedCursorTracking()
{
    // Names the same window, key and function as the registration.
    removeIdleCallback(0, ScannedWindow, CurrentIdleKey, UpdateCursorIdle);
    ScannedSetCursor(ScannedCursor::Arrow);
    ScannedViewState.HoverHandle = -1;
}
