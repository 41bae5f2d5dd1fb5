// The staff renderer's walk over one page's stave streams, system by system and staff by staff:
// staff records place and draw the staves, system breaks close the staff rows, and every item gets
// its screen box. With MeasuringPass set it lays the page out without drawing anything.
#pragma once

#include "platform/Colours.h"
#include "score/OutputPageLayout.h"   // StaffRowGeometryRecord

#include <cstdint>
#include <deque>

struct PageData;
struct ScreenItemBox;
struct StaffGroupMark;

constexpr int StaffRowTableSize = 68;
struct StaffRowTablesRecord {
    std::int32_t middle[StaffRowTableSize] = {};
    std::int32_t firstItem[StaffRowTableSize] = {};
    std::int32_t left[StaffRowTableSize] = {};
    std::int32_t right[StaffRowTableSize] = {};
    std::int32_t system[StaffRowTableSize] = {};
    std::int32_t height[StaffRowTableSize] = {};   // H of the row's staff
    std::int32_t staff[StaffRowTableSize] = {};    // staff number shown on the row
    std::int32_t endItem[StaffRowTableSize] = {};  // first screen item after the row
};
extern StaffRowTablesRecord StaffRowTables;
extern std::int32_t StaffRowCount;
// Per staff row its staff lines' extent (left, top line, right, bottom line) and the point its
// name is drawn at, as the editing core reads them.
extern StaffRowGeometryRecord StaffRowGeometry[StaffRowTableSize];

struct StaffNameRow {
    std::int32_t left = 0, middle = 0, staff = 0, system = 0;
};
extern StaffNameRow StaffNameTable[StaffRowTableSize];

// Unset (0xFF000000) until the walk meets a visible staff.
struct SystemBoxTrackerRecord {
    std::int32_t top, bottom, left, right;
};
extern SystemBoxTrackerRecord SystemBoxTrackers;
void ResetSystemBoxTrackers();

// Per staff index: staves that are laid out and boxed but not drawn.
extern std::uint8_t HiddenStaffFlag[StaffRowTableSize];
// Rows, name rows and staves that did not fit their tables, left out and counted.
extern std::int32_t StaffWalkOverflows;

// In the output window's performance mode (PerformanceModeOn), whether a staff row lies on the
// current screen (EditorDrawState's rows): rows off it are laid out and boxed but not drawn.
bool IsRowOnPerformanceScreen(int row);

// The time signature in force when the last walk ended (-1, -1: none was met).
struct WalkTimeSignature {
    int numerator = -1, denominatorCode = -1;
};
extern WalkTimeSignature TimeSignatureAfterWalk;

struct StaffWalkCall {
    PageData* page = nullptr;
    // The score page whose part of the streams is walked; -1: the current page.
    std::int32_t scorePage = -1;
    bool forPrint = false;
    bool* namesChanged = nullptr;
    std::int32_t* nameCount = nullptr;
    bool firstPass = false;   // lay out without drawing items; staff lines still drawn
    bool finalPass = false;   // staff lines are not drawn again
    bool allRowsFull = false;
    std::int32_t editedRow = -1;
    // Page units per stored position unit (staff records, page texts) and per stored offset unit
    // (attached texts, hairpins, chord diagrams); the page drawing sets them from the page's
    // resolution (StoredUnitScalesOfPage).
    double positionUnit = 1.0;
    double offsetUnit = 1.0;
    std::int32_t initialClef = 1;
    std::int32_t initialKey = 0;
    std::int32_t dimKey = -2;
    bool performanceMode = false;
    bool handwriting = false;
    // The selected item (screen item index, -1 none) and the further selected items.
    std::int32_t selectedItem = -1;
    const std::int16_t* furtherSelected = nullptr;
    std::int32_t furtherSelectedCount = 0;
    // Marks of the braced groups, drawn after the staves (null: none queued).
    std::deque<StaffGroupMark>* groupMarks = nullptr;
    // Set when a page text moved its stored position, so that the page is laid out again.
    bool* layoutChanged = nullptr;
    // The page ground, blanked behind TAB fret numbers.
    ColourTriple groundColour{0xFFFF, 0xFFFF, 0xFFFF};
    // Collecting mode: when glyphBoxes is set the walk draws nothing and hands out the box of every
    // item it lays out, in walk order, up to glyphBoxCapacity; glyphBoxCount (when set) gets how
    // many it gave.
    ScreenItemBox* glyphBoxes = nullptr;
    std::int32_t glyphBoxCapacity = 0;
    std::int32_t* glyphBoxCount = nullptr;
};

bool DrawScoreStaves(const StaffWalkCall& call);

// Page units per stored unit of the streams, for a page scanned at `dpi` whose placement pixels
// are drawn at `spacingPercent` (so dpi x spacing / 100 page units make an inch): positions (page
// texts, staff records) are stored in 1/127 inch, offsets of attached items in 1/50.8 inch. Without
// a resolution a stored unit stays one page unit.
struct StoredUnitScales {
    double position = 1.0, offset = 1.0;
};
StoredUnitScales StoredUnitScalesOfPage(std::int32_t dpi, double spacingPercent);

// An x moved to the nearest whole view pixel.
double SnapXToViewPixel(double x);

// The staff record's two positions, x then y, each 16-bit little-endian.
int EncodeStaffRecord(int x, int y, int version, std::uint8_t* out);
