// Page units to device pixels (with the print pass's output scale), the thin line, box and circle
// wrappers the symbol drawing uses, and the layout tables a staff walk fills: screen item boxes,
// staff row extents, column extents and the scanned page's item placements.
#pragma once

#include <cstdint>

struct PageData;

double GetOutputScale();
// Makes the view's zoom, the output scale and the score-to-view conversions the drawing layer's
// (the fonts size the symbol font by them).
void InstallScoreViewServices();
double ScoreToViewX(double x);
double ScoreToViewY(double y);
double ScoreLengthToView(double length);
std::int32_t ScaleToDevice(double v);   // rounds half away from zero
std::int32_t ScoreToDeviceX(double x);
std::int32_t ScoreToDeviceY(double y);
std::int32_t ScoreLengthToDevice(double length);

void DrawScoreLineRel(double x, double y, double dx, double dy, double width);
void DrawScoreDottedLineRel(double x, double y, double dx, double dy, double width);
void DrawScoreLine(double x1, double y1, double x2, double y2, double width);
void FillScoreRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
void DrawScoreRectOutline(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
void DrawCircleOutline(std::int32_t x, std::int32_t y, std::int32_t r);
void DrawFilledDisc(std::int32_t x, std::int32_t y, std::int32_t r);

// One box per item in drawing order; y runs downwards from the page top.
struct ScreenItemBox {
    std::int16_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::int32_t staff = 0;
    std::int32_t offset = 0;
    std::int32_t row = 0;
};
constexpr int ScreenItemCapacity = 4112;
constexpr int ScreenItemLimit = 4096;
constexpr int StaffRowCapacity = 68;
extern ScreenItemBox ScreenItemTable[ScreenItemCapacity];
extern std::int16_t ScreenItemCount;
extern std::int32_t StaffRowTop[StaffRowCapacity];
extern std::int32_t StaffRowBottom[StaffRowCapacity];
// Rows widened past the tables' end are left out and counted here.
extern std::int32_t StaffRowsOutOfRange;
void ClearScreenItemTable();

void AddScreenItemBox(int x1, int x2, int y1, int y2, int row, int staff, int offset);
void SetScreenItemBox(int x1, int x2, int y1, int y2, int row, int entry);
void OffsetScreenItemBox(int x1, int x2, int y1, int y2, int row, int entry);

constexpr int ColumnExtentRows = 128;
constexpr int ColumnExtentColumns = 40;
extern std::int32_t ColumnExtents[ColumnExtentRows][ColumnExtentColumns];
extern std::int32_t ColumnExtentsOutOfRange;
// Set whenever a cell takes a larger x; the page drawing clears it before a pass to learn whether
// the columns still move.
extern bool ColumnExtentsChanged;
// Counts every cell of the column tables that took a larger x: a system whose walk leaves it
// unchanged has settled.
extern std::int32_t ColumnWidenings;
// Also empties the systems' spacing below.
void ClearColumnExtents();

// The justification of the systems of a page without a placement table, settled by the page
// drawing's passes like the column table: per system of the page, the extra room given to a note
// or rest per unit of its spacing weight, and the right end its staves run to (0: the page width
// decides).
struct SystemSpacingRecord {
    double extra = 0;
    double end = 0;
    int passesAtExtra = 0;   // passes laid out with this extra room
};
extern SystemSpacingRecord SystemSpacing[ColumnExtentRows];
// Set by the page drawing while it lays out a page: the walk then justifies the systems.
extern bool JustifyingSystems;
// The spacing weight of a note or rest item: the square root of its value in crotchets (grace
// notes 0, a multi-bar rest 2).
double SpacingWeightOf(const std::uint8_t* item);
void TrackColumnExtent(std::int32_t& x, int row, std::int32_t& column, const PageData* page);
// The notes and rests of a system's staves that start at the same time in the same bar share one
// x: per system, the x of each (bar column, time from the bar's start) kept and widened like the
// column table (a larger x is stored and sets ColumnExtentsChanged, a smaller one takes it). The
// table also keeps the most room any staff asked for between two columns (the staff's previous
// one at `previous`, starting at previousOnset, -1 for the bar line) and gives it to every staff
// with those two columns: staves whose rhythms agree then settle in one more pass, however many
// columns the system has.
void AlignBeatColumn(double& x, double previous, std::int32_t previousOnset, int system, std::int32_t bar,
                     std::int32_t onset);
void ClearBeatColumns(int system);
// The time a bar's closing bar line takes among its columns.
constexpr std::int32_t BarEndOnset = 0x7FFFFFFF;

// Spacing percentages of the output score and the per-staff TAB flags.
struct OutputSpacing {
    double horizontal = 100.0;
    double vertical = 100.0;
};
extern OutputSpacing OutputScoreSpacing;
// The page's width and height in page units: its stored size (tenths of a millimetre) in its
// pixels at the page's layout scale, rounded so that its edges fall on whole units.
double PageWidthInPageUnits(const PageData& page);
double PageHeightInPageUnits(const PageData& page);
// PageLayoutScale, the page units per pixel of a read page, is in score/PageMargins.h.
// Sets the output score's spacing percentages from a page's layout scale (the output page's, or
// that of a page laid out away from view); answers whether they changed.
bool UsePageLayoutScale(const PageData& page);
bool UseOutputPageLayoutScale();
constexpr int TabFlagStaves = 68;
extern std::int16_t StaffTabFlags[TabFlagStaves];

bool GetItemPlacement(int index, int staff, int yRef, std::int32_t& left, std::int32_t& right,
                      std::int32_t& top, std::int32_t& bottom, const PageData* page);

// Tells whether an item carries the editor's record mark; installed by the editor (none: never).
extern bool (*ItemHasRecordMark)(const std::uint8_t* item);
// previousItem and item are the first bytes of the two items in the stream (previousItem may be
// null on a page's first item).
void MapItemColumnX(std::int32_t& index, std::int32_t& x, const std::uint8_t* item,
                    const std::uint8_t* previousItem, int row, PageData* page);

void DrawImageViewFrame(int x, int y, int pageWidth, int headerOffset);
