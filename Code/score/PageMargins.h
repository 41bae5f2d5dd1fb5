// Measuring the content of a page and the automatic page margins: the content box of the drawn
// items and the staves with their labels, and moving everything on the page laid out (the current
// output page, or one laid out away from view) so the content starts at the standard top and left
// margins, with the page sized to the right and bottom.
#pragma once

#include "score/PageData.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Top, left, bottom, right in tenths of a millimetre.
struct StandardPageMarginsRecord {
    int32_t top = 185, left = 145, bottom = 130, right = 145;
};
constexpr StandardPageMarginsRecord StandardPageMargins{};

// Unit scales of the current output page (pixels times the scale give the unit).
extern double TenthMillimetreScale, FifthMillimetreScale, HalfMillimetreUnitScale;
void ComputePageUnitScales(const PageData& page);

// The page size is kept in tenths of a millimetre (the margins set it so, and the page files store
// it so); drawing, scrolling and the placement table work in the page's pixels. These turn the
// page's width or height into its pixels at its resolution; a page without a resolution (never
// scanned) has no other measure, so its value stands as pixels.
double PageTenthsToPixels(const PageData& page, int32_t tenths);
double PageWidthInPixels(const PageData& page);
double PageHeightInPixels(const PageData& page);
// Page units per pixel of a read page, so that its staves come out at the symbols' size (a staff
// space of six units) whatever the scan's own spacing: the median line spacing of its five-line
// staves gives it. 1 for a page without a scanned layout or without a known spacing.
// Inline, so that the view, the scrolling and the printing share it without a link order between
// their libraries.
inline double PageLayoutScale(const PageData& page)
{
    if (page.rectangleCount <= 0) return 1.0;
    std::vector<double> spacings;
    const int count = std::clamp<int>(page.staffTableCount, 0, PageStaffEntries);
    for (int i = 0; i < count; ++i) {
        const StaffEntry& e = page.staves[i];
        if (e.kind != 0 || e.lineCount != 5) continue;
        // Pages read before the spacing was kept have only the outer lines.
        const double spacing = e.lineSpacing > 0 ? e.lineSpacing : (e.bottom - e.top) / 4.0;
        if (spacing >= 4 && spacing <= 200) spacings.push_back(spacing);
    }
    if (spacings.empty()) return 1.0;
    std::nth_element(spacings.begin(), spacings.begin() + spacings.size() / 2, spacings.end());
    return 6.0 / spacings[spacings.size() / 2];
}

// Page units per pixel of the current output page: the view's page scale times the page's layout
// scale. The placement table and the stored positions are in the scan's pixels, the drawn items,
// the caret and the pointer's page position in page units; every conversion between them takes
// this one factor, as the page drawing does.
double OutputPageUnitsPerPixel();

// Content boxes: top, left, bottom, right in page pixels; empty: 16384, 16384, -16384, -16384.
void MeasurePageContent(const PageData& page, int32_t box[4]);
void MeasureScoreContent(const PageData& page, int32_t box[4], bool standardMargins);
// Moves the page the layout tables stand for into the standard margins: the current output page,
// or the page laid out away from view.
void ApplyAutomaticPageMargins();
void RelayoutPage();
