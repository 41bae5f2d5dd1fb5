#include "score/PageMargins.h"

#include "score/BarsAndSystems.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageDataFile.h"
#include "score/ScorePages.h"
#include "score/StaffMoves.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

double TenthMillimetreScale = 0, FifthMillimetreScale = 0, HalfMillimetreUnitScale = 0;

void ComputePageUnitScales(const PageData& page)
{
    const double dpi = page.resolution;
    TenthMillimetreScale = dpi > 0 ? 254.0 / dpi : 0;
    FifthMillimetreScale = dpi > 0 ? 127.0 / dpi : 0;
    HalfMillimetreUnitScale = dpi > 0 ? 50.8 / dpi : 0;
}

double PageTenthsToPixels(const PageData& page, int32_t tenths)
{
    return page.resolution > 0 ? tenths * (page.resolution / 254.0) : double(tenths);
}

double PageWidthInPixels(const PageData& page) { return PageTenthsToPixels(page, page.pageWidth); }
double PageHeightInPixels(const PageData& page) { return PageTenthsToPixels(page, page.pageHeight); }

namespace {

double PageUnitsPerPixel(const PageData& page)
{
    const double view = OutputViewMetrics.scalePercentage > 0 ? OutputViewMetrics.scalePercentage / 100.0 : 1.0;
    return view * PageLayoutScale(page);
}

} // namespace

double OutputPageUnitsPerPixel()
{
    return PageUnitsPerPixel(OutputPageData);
}

namespace {

void EmptyBox(int32_t box[4])
{
    box[0] = 16384;
    box[1] = 16384;
    box[2] = -16384;
    box[3] = -16384;
}

int LabelCharacters(const PageData& page, int32_t position)
{
    const OutputPageLayout& L = InstalledOutputPageLayout;
    if (!L.nameLabelCount || !L.nameLabelStaff || position >= L.nameLabelCount())
        return 0;
    const int32_t staff = L.nameLabelStaff(position);
    if (staff < 0 || staff >= PageStaffEntries)
        return 0;
    TCHAR text[StaffNameLength + 1] = {};
    if (StaffGroupHasNoEarlierContent(position, &page) || !L.partAbbreviation) {
        std::copy(page.staffNames[staff], page.staffNames[staff] + StaffNameLength, text);
    } else {
        L.partAbbreviation(staff, text, StaffNameLength);
    }
    text[StaffNameLength] = 0;
    int n = 0;
    while (n < StaffNameLength && text[n])
        ++n;
    return n;
}

void WidenByStaves(const PageData& page, int32_t box[4], bool takeOffset)
{
    const int32_t dpi = page.resolution;
    const double fifth = dpi > 0 ? 127.0 / dpi : 0;
    const int32_t staves = std::clamp(page.staffTableCount, 0, PageStaffEntries);
    for (int32_t j = 0; j < staves; ++j) {
        const StaffEntry& s = page.staves[j];
        const int32_t twoMillimetres = fifth > 0 ? int32_t(20 / (2 * fifth)) : 0;
        int32_t width = std::max(twoMillimetres, int32_t(int64_t(LabelCharacters(page, j)) * dpi / 17));
        if (InstalledOutputPageLayout.staffSharesNameWithNeighbour && InstalledOutputPageLayout.staffSharesNameWithNeighbour(j))
            width += dpi / 10;
        // The drawing's staff table holds the scan's staves with the page offset added, while the
        // page's music lies the offset the other way: measured there, the staves move with the
        // rest of the page and a second relayout finds nothing more to move.
        const int32_t ox = takeOffset ? 2 * page.pageOffsetX : 0, oy = takeOffset ? 2 * page.pageOffsetY : 0;
        box[1] = std::min(box[1], s.left - ox - width);
        box[3] = std::max(box[3], s.right - ox);
        box[0] = std::min(box[0], s.top - oy - dpi / 2);
        box[2] = std::max(box[2], s.bottom - oy + dpi / 2);
    }
}

int32_t RoundedPixels(int32_t tenths)
{
    return int32_t(tenths / TenthMillimetreScale + 0.5);
}

int32_t ShiftedStoredPosition(int stored, int32_t shift)
{
    double v = 2.0 * stored / FifthMillimetreScale - 2.0 * shift;
    v = std::max(v, 0.0);
    if (int64_t(v) % 2 != 0)
        v += 1;
    // Fifths to pixels and back rarely lands exactly on the whole fifth it came from: a hair below
    // it, the truncation took a fifth off an axis that did not move, at every shift of the page.
    // A true value lies at least half a pixel's fifths (1 / (2 dpi)) from the next whole fifth.
    return int32_t(std::trunc(FifthMillimetreScale * (v / 2) + 1e-6));
}

void RewritePageTexts(const PageData& record, int32_t scorePage, int32_t dx, int32_t dy)
{
    const int version = FileFormatVersion;
    const int at = version < 3 ? 2 : 3;
    const int32_t slots = std::min(ScoreSlotCount(), UsedStreamSlots);
    const int32_t page = std::clamp(scorePage, 1, MaxScorePages);
    const double unitsPerPixel = PageUnitsPerPixel(record) > 0 ? PageUnitsPerPixel(record) : 1.0;
    for (int32_t stream = 0; stream < std::max(slots, 1); ++stream) {
        uint8_t* data = StaveStreamTable.data[stream];
        const int32_t length = StaveStreamTable.lengths[stream];
        if (!data || length <= 0)
            continue;
        const int32_t from = PageStartTable[page - 1][stream];
        const int32_t to = page < ScorePageCount ? std::min(PageStartTable[page][stream], length) : length;
        for (StreamWalk w(data, length, from, stream); w.More() && w.Offset() < to; w.Next()) {
            uint8_t* item = data + w.Offset();
            if ((item[0] & 7) != 7 || w.ItemLength() < at + 4)
                continue;
            const int kind = item[0] >> 3;
            const bool pageText = kind <= 25 && ((0x21201E0u >> kind) & 1);
            if (!pageText && kind != 16)
                continue;
            const int32_t entry = FindDrawnItem(stream, w.Offset());
            const int32_t placed = pageText ? DrawnItemPlacement(entry) : -1;
            int32_t x, y;
            if (placed >= 0) {
                x = std::max(record.rectangles[placed][0], 0);
                y = std::max(record.rectangles[placed][2], 0);
                x = int32_t(std::trunc(FifthMillimetreScale * x));
                y = int32_t(std::trunc(FifthMillimetreScale * y));
            } else if (kind == 16 && entry >= 0 && StaffRowGeometryAt(DrawnItemAt(entry)->row)) {
                // A staff record takes its row's place, which stands in page units: a read page
                // draws its pixels at its layout scale, so they are turned back into pixels first.
                // Taken as pixels, the staff came back at that scale of its place with every edit.
                const StaffRowGeometryRecord* g = StaffRowGeometryAt(DrawnItemAt(entry)->row);
                x = int32_t(std::trunc(FifthMillimetreScale * (std::max<int32_t>(g->left, 0) / unitsPerPixel)));
                y = int32_t(std::trunc(FifthMillimetreScale * (std::max<int32_t>(g->top, 0) / unitsPerPixel)));
            } else {
                x = ShiftedStoredPosition(ReadWordLE(item + at), dx);
                y = ShiftedStoredPosition(ReadWordLE(item + at + 2), dy);
            }
            WriteWordLE(item + at, std::clamp(x, 0, 0xFFFF));
            WriteWordLE(item + at + 2, std::clamp(y, 0, 0xFFFF));
        }
    }
}

} // namespace

void MeasurePageContent(const PageData& page, int32_t box[4])
{
    EmptyBox(box);
    const int32_t rects = std::clamp<int32_t>(page.rectangleCount, 0, PageRectangleLimit);
    for (int32_t i = 0; i < rects; ++i) {
        const int32_t* r = page.rectangles[i];
        if (r[0] < 0)
            continue;
        box[1] = std::min(box[1], r[0]);
        box[3] = std::max(box[3], r[1]);
        box[0] = std::min(box[0], r[2]);
        box[2] = std::max(box[2], r[3]);
    }
    WidenByStaves(page, box, true);
}

void MeasureScoreContent(const PageData& page, int32_t box[4], bool standardMargins)
{
    if (standardMargins) {
        box[0] = StandardPageMargins.top;
        box[1] = StandardPageMargins.left;
        box[2] = page.pageHeight - StandardPageMargins.bottom;
        box[3] = page.pageWidth - StandardPageMargins.right;
        return;
    }
    EmptyBox(box);
    WidenByStaves(page, box, false);
}

void ApplyAutomaticPageMargins()
{
    // The page the layout tables stand for: the output page, or a page laid out away from view,
    // which takes its margins as its showing would give them, the view and the caret left to the
    // page shown.
    const bool away = PageLaidOutAwayFromView() != nullptr;
    PageData& page = LaidOutPageRecord();
    const OutputPageLayout& L = InstalledOutputPageLayout;
    if (!AutomaticPageMarginsOn() || page.rectangleCount == 0 || !L.rowGeometryCount || *L.rowGeometryCount == 0)
        return;
    if (page.resolution <= 0)
        return;   // no scale to measure in
    ComputePageUnitScales(page);
    int32_t box[4];
    MeasurePageContent(page, box);
    if (box[1] > box[3] || box[0] > box[2])
        return;   // nothing measured
    const int32_t top = RoundedPixels(StandardPageMargins.top), left = RoundedPixels(StandardPageMargins.left);
    const int32_t bottom = RoundedPixels(StandardPageMargins.bottom), right = RoundedPixels(StandardPageMargins.right);
    int32_t dx = box[1] - left, dy = box[0] - top;
    if (std::abs(dx) <= 7)
        dx = 0;
    if (std::abs(dy) <= 7)
        dy = 0;
    page.pageOffsetX += dx;
    page.pageOffsetY += dy;
    const int32_t width = int32_t(float(box[3] + right - dx) * TenthMillimetreScale + 0.5);
    const int32_t height = int32_t(float(box[2] + bottom - dy) * TenthMillimetreScale + 0.5);
    bool sized = false;
    if (std::abs(width - page.pageWidth) > 7) {
        page.pageWidth = width;
        sized = true;
    }
    if (std::abs(height - page.pageHeight) > 7) {
        page.pageHeight = height;
        sized = true;
    }
    if (dx == 0 && dy == 0 && !sized)
        return;

    const int32_t rects = std::clamp<int32_t>(page.rectangleCount, 0, PageRectangleLimit);
    for (int32_t i = 0; i < rects; ++i) {
        int32_t* r = page.rectangles[i];
        if (r[0] < 0)
            continue;
        r[0] -= dx;
        r[1] -= dx;
        r[2] -= dy;
        r[3] -= dy;
    }
    // The rectangles are the scan's pixels; the staff rows and the caret stand in page units, which
    // a read page draws at its layout scale: moved by the pixels unscaled, they fell short of (or
    // beyond) the music they belong to.
    const double scale = PageUnitsPerPixel(page);
    const int32_t ux = int32_t(std::lround(dx * scale)), uy = int32_t(std::lround(dy * scale));
    const int32_t geometry = std::clamp(*L.rowGeometryCount, 0, L.rowCapacity);
    for (int32_t i = 0; i < geometry && L.rowGeometry; ++i) {
        StaffRowGeometryRecord& g = L.rowGeometry[i];
        g.left = int16_t(g.left - ux);
        g.right = int16_t(g.right - ux);
        g.top = int16_t(g.top - uy);
        g.bottom = int16_t(g.bottom - uy);
        g.labelX = int16_t(g.labelX - ux);
        g.labelY = int16_t(g.labelY - uy);
    }
    const int32_t rows = StaffRowCountOfPage();
    for (int32_t r = 0; r < rows && L.rowReferenceY; ++r)
        L.rowReferenceY[r] -= int32_t(float(dy) * float(scale) + 0.5f);
    RewritePageTexts(page, LaidOutScorePage(), dx, dy);
    if (L.clearNameLabels)
        L.clearNameLabels();
    if (away) {
        // The output page's drawing places its staves at the page offset anew each time; those of
        // a page laid out away from view were placed once, from its file, and move with it here.
        const int32_t staves = std::clamp<int32_t>(page.staffTableCount, 0, PageStaffLimit);
        for (int32_t s = 0; s < staves; ++s)
            ShiftStaffEntry(page.staves[s], dx, dy);
        return;
    }

    OutputCaret.pageX -= ux;
    OutputCaret.pageY -= uy;
    if (OutputViewMetrics.fitPage && !OutputViewMetrics.secondFlag && L.computeFitPageZoom) {
        const double zoom = std::clamp(L.computeFitPageZoom(), 0.1, 8.0);
        if (L.setOutputWindowZoom)
            L.setOutputWindowZoom(true, zoom);
    } else {
        OutputViewMetrics.cachedValue = -1;
        if (InstalledOutputWindowCalls.recomputePageMetrics)
            InstalledOutputWindowCalls.recomputePageMetrics();
        if (InstalledOutputWindowCalls.redrawOutputWindow)
            InstalledOutputWindowCalls.redrawOutputWindow();
    }
}

void RelayoutPage()
{
    if (!AutomaticPageMarginsOn())
        return;
    ClearDrawnItemTable();
    if (InstalledOutputPageLayout.measurePage)
        InstalledOutputPageLayout.measurePage();
    ApplyAutomaticPageMargins();
}
