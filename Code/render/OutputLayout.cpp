/*
 * Publishes the renderer's page measurements to the rest of the program through the installed page
 * layout. Drawn items and staff rows are copied into one static record whose addresses the layout
 * holds, so each publication is seen without installing again. Name labels are instead read live
 * from the staff name table through bounds-checked functions.
 */
#include "OutputLayout.h"

#include "PageDrawing.h"
#include "PartAbbreviations.h"
#include "ScoreCoordinates.h"
#include "ScorePrimitives.h"
#include "ScoreZoom.h"
#include "StaffNames.h"
#include "StaffWalk.h"
#include "score/ScorePages.h"

#include <algorithm>

OutputLayoutTablesRecord OutputLayoutTables;

void PublishOutputPageLayout()
{
    // The copies below index both sides with one bound, so the table sizes must agree.
    static_assert(ScreenItemCapacity == DrawnItemCapacity && ScreenItemLimit == DrawnItemLimit);
    static_assert(StaffRowTableSize == OutputLayoutRows);
    OutputLayoutTablesRecord& t = OutputLayoutTables;
    for (int i = 0; i < DrawnItemCapacity; ++i) {
        const ScreenItemBox& b = ScreenItemTable[i];
        t.items[i] = DrawnItemEntry{b.x1, b.x2, b.y1, b.y2, b.staff, b.offset, b.row};
    }
    // Clamping comes before the narrowing to 16 bits, so an oversized or negative count cannot
    // wrap.
    t.count = std::int16_t(std::clamp<int>(ScreenItemCount, 0, DrawnItemLimit));
    // Rows from this count upwards keep their former values, so readers must stay below rowCount.
    const int rows = std::clamp<int>(StaffRowCount, 0, OutputLayoutRows);
    for (int r = 0; r < rows; ++r) {
        t.referenceY[r] = StaffRowTables.middle[r];
        t.firstItem[r] = StaffRowTables.firstItem[r];
        t.endItem[r] = StaffRowTables.endItem[r];
        t.geometry[r] = StaffRowGeometry[r];
    }
    t.rowCount = rows;
    t.geometryCount = rows;
    // This comes last, so that placements are looked up against the new items.
    ForgetDrawnItemPlacements();
}

void MeasureOutputPage()
{
    // The flag must be cleared again after the walk, or the next real drawing would run as a
    // measuring pass.
    MeasuringPass = true;
    const std::int32_t area[4] = {0, 0, 100, 100};
    DrawScorePage(0, 0, nullptr, area, false, nullptr);
    MeasuringPass = false;
}

void MeasureScorePageAwayFromView(std::int32_t page)
{
    // With 5 pages and page 2 shown, pages 1, 3, 4 and 5 are measured, while 0, 2 and 6 return at
    // once.
    if (page < 1 || page > ScorePageCount || page == CurrentScorePage) return;
    {
        // The inner scope destroys this object before the shown page is measured again below.
        ScorePageAwayFromView away(page);
        MeasureScorePageRecord(away.record(), page, true);
    }
    // The tables are the last walk's, and the page's staff names, rows and drawn items belong to
    // the page shown: they are laid out from it again, as its next drawing would.
    MeasureScorePageRecord(OutputPageData, CurrentScorePage, false);
}

namespace {
// The label count may exceed the table, hence the smaller of the two as the bound.
bool labelInTable(std::int32_t label) { return label >= 0 && label < std::min(OutputStaffNameCount, StaffRowTableSize); }
}

void InstallRendererPageLayout()
{
    // Starting from a copy of the installed layout keeps the members that are not set here.
    OutputPageLayout layout = InstalledOutputPageLayout;
    OutputLayoutTablesRecord& t = OutputLayoutTables;
    layout.drawnItems = t.items;
    layout.drawnItemCount = &t.count;
    layout.rowReferenceY = t.referenceY;
    layout.rowFirstItem = t.firstItem;
    layout.rowEndItem = t.endItem;
    layout.rowCount = &t.rowCount;
    layout.rowCapacity = OutputLayoutRows;
    layout.rowGeometry = t.geometry;
    layout.rowGeometryCount = &t.geometryCount;
    layout.nameLabelCount = [] { return std::clamp<std::int32_t>(OutputStaffNameCount, 0, StaffRowTableSize); };
    // A label outside the table reads as -1, and the setter below ignores it.
    layout.nameLabelStaff = [](std::int32_t l) { return labelInTable(l) ? StaffNameTable[l].staff : -1; };
    layout.nameLabelSystem = [](std::int32_t l) { return labelInTable(l) ? StaffNameTable[l].system : -1; };
    layout.setNameLabelStaff = [](std::int32_t l, std::int32_t staff) {
        if (labelInTable(l)) StaffNameTable[l].staff = staff;
    };
    layout.clearNameLabels = [] { OutputStaffNameCount = 0; };
    layout.computeStaffNameLayout = [] { ComputeStaffNameLayout(); };
    layout.measurePage = MeasureOutputPage;
    layout.measurePageAwayFromView = MeasureScorePageAwayFromView;
    layout.partAbbreviation = [](std::int32_t staff, TCHAR* out, std::int32_t capacity) {
        if (!out || capacity <= 0) return;
        const TCHAR* name = GetPartAbbreviation(staff);
        std::int32_t n = 0;
        // One place is kept for the terminator: "Flute" with capacity 4 becomes "Flu". A null name
        // gives an empty string.
        while (name && name[n] && n < capacity - 1) {
            out[n] = name[n];
            ++n;
        }
        out[n] = 0;
    };
    // An edit shows its staff row again; a margin change with "fit page" on fits the page anew.
    if (!layout.scrollStaffIntoView)
        layout.scrollStaffIntoView = [](std::int32_t row) { ScrollStaffIntoView(row); };
    // A function already installed is kept; the renderer's own only fills a gap.
    if (!layout.computeFitPageZoom)
        layout.computeFitPageZoom = ComputeFitPageZoom;
    if (!layout.setOutputWindowZoom)
        layout.setOutputWindowZoom = SetOutputWindowZoom;
    InstallOutputPageLayout(layout);
}
