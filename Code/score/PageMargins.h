// Measuring the content of a page and the automatic page margins: the content box of the drawn
// items and the staves with their labels, and moving everything on the current output page so the
// content starts at the standard top and left margins, with the page sized to the right and bottom.
#pragma once

#include "score/PageData.h"

#include <cstdint>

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

// Content boxes: top, left, bottom, right in page pixels; empty: 16384, 16384, -16384, -16384.
void MeasurePageContent(const PageData& page, int32_t box[4]);
void MeasureScoreContent(const PageData& page, int32_t box[4], bool standardMargins);
void ApplyAutomaticPageMargins();
void RelayoutPage();
