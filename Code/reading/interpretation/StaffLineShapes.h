// The traced shapes of a stave's lines: a first estimate (from the engine's staves, or a cubic
// through the stave's curve values), each line followed on the page image column by column, and a
// check of the gaps that falls back to even copies of the estimate when the tracing is not
// believable. The page data's shapes flags say whether a block is built and whether it is doubtful
// (the second flag, kept with the page).
#pragma once

#include "reading/interpretation/StaffGeometry.h"

struct PageData;

// Fills the block of stave n of pageData (nothing while the score is laid out from tracks). On the
// page being read without force the estimate comes from the engine, otherwise from the cubic.
void BuildStaffLineShapes(const TStaveRecord& record, int32_t n, PageData* pageData, bool force);
void BuildStaffLineShapesFromEngine(const TStaveRecord& record, int32_t n, PageData* pageData);

// Traces the lines of a block already holding a first estimate (the engine's samples the stave
// finder stored) and checks their gaps; the estimate's line 0 is the fall-back.
void TraceStaffLineShapes(const TStaveRecord& record, int32_t n, PageData* pageData);

// The image the shapes of a page are traced on: Interpretation().readImage for ReadingPageData,
// else the page's own 1-bit sprite; empty when it has none.
BitImageView TracedImageOf(const PageData& page);
