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
// walk calls it after laying out OutputPageData).
void PublishOutputPageLayout();
// The page drawing of the current output page as a measuring pass on the area 0, 0, 100, 100.
void MeasureOutputPage();
// Installs OutputLayoutTables and the renderer's calls into the editing core's layout, keeping
// the calls others installed (scrolling, zoom, shared names). Start-up calls it once.
void InstallRendererPageLayout();
