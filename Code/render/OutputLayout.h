// The renderer behind the editing core's layout tables: every walk of the output page publishes
// its screen items, staff rows and their geometry into the tables the editing core reads and keeps
// in step, and InstallRendererPageLayout hands the editing core those tables together with the
// renderer's calls (the measuring pass, the staff-name labels, the part abbreviations).
#pragma once

#include "score/OutputPageLayout.h"

#include <cstdint>

constexpr int OutputLayoutRows = 68;
struct OutputLayoutTablesRecord {
    DrawnItemEntry items[DrawnItemCapacity] = {};
    std::int16_t count = 0;
    std::int32_t referenceY[OutputLayoutRows] = {};
    std::int32_t firstItem[OutputLayoutRows] = {};
    std::int32_t endItem[OutputLayoutRows] = {};
    std::int32_t rowCount = 0;
    StaffRowGeometryRecord geometry[OutputLayoutRows] = {};
    std::int32_t geometryCount = 0;
};
extern OutputLayoutTablesRecord OutputLayoutTables;

// Copies the last walk's screen items, staff rows and row geometry into OutputLayoutTables (the
// walk calls it after laying out OutputPageData, or the page laid out away from view).
void PublishOutputPageLayout();
// The page drawing of the current output page as a measuring pass on the area 0, 0, 100, 100.
void MeasureOutputPage();
// The measuring pass of a score page that is not the one shown, over the page's own data as its
// file holds it (a page without a data file under the shown page's record, as it is shown; see
// ScorePageAwayFromView): lays it out as its first showing would and tidies its bars, which go
// into the streams and, with its boxes, into its data file. The output page, its staff table,
// flags and sizes and the editor's selection are not touched; the layout tables are made again
// from the shown page after, and its own tidy-up is left to its own drawing. Nothing happens for
// the shown page or one outside the score.
void MeasureScorePageAwayFromView(std::int32_t page);
// Installs OutputLayoutTables and the renderer's calls into the editing core's layout, keeping
// the calls others installed (scrolling, zoom, shared names). Start-up calls it once.
void InstallRendererPageLayout();
