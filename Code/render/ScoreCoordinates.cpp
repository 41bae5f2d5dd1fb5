/*
 * Converts page units to device pixels, draws thin shapes that a measuring pass skips, and keeps
 * the layout tables a staff walk fills. Layout settles by repetition: the column and beat tables
 * only grow between clears, so a staff either pushes a stored x outwards and sets
 * ColumnExtentsChanged, or is moved out to what an earlier staff needed. A page with placement
 * rectangles bypasses the column table and takes its x from the rectangles, scaled by
 * OutputScoreSpacing. That spacing therefore has to be set from the page's layout scale before
 * placements are read. The screen item boxes are filled in drawing order, and the placement code
 * looks at the last one to learn which row the previous item was on.
 */
#include "ScoreCoordinates.h"

#include "RhythmCheck.h"
#include "ScoreDrawingLayer.h"
#include "ScorePrimitives.h"
#include "ScoreView.h"
#include "platform/DrawingServices.h"
#include "score/PageData.h"
#include "score/PageMargins.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

ScreenItemBox ScreenItemTable[ScreenItemCapacity];
std::int16_t ScreenItemCount = 0;
std::int32_t StaffRowTop[StaffRowCapacity];
std::int32_t StaffRowBottom[StaffRowCapacity];
std::int32_t StaffRowsOutOfRange = 0;
std::int32_t ColumnExtents[ColumnExtentRows][ColumnExtentColumns];
std::int32_t ColumnExtentsOutOfRange = 0;
bool ColumnExtentsChanged = false;
OutputSpacing OutputScoreSpacing;
std::int16_t StaffTabFlags[TabFlagStaves];
bool (*ItemHasRecordMark)(const std::uint8_t* item) = nullptr;

bool UseOutputPageLayoutScale() { return UsePageLayoutScale(OutputPageData); }

bool UsePageLayoutScale(const PageData& page)
{
    const double percent = 100.0 * PageLayoutScale(page);
    // The exact comparison of doubles is enough here, because the same page scale yields the same
    // percentage each time. Both directions must match, so a spacing changed in one direction
    // alone is overwritten and reported as a change.
    if (percent == OutputScoreSpacing.horizontal && percent == OutputScoreSpacing.vertical) return false;
    OutputScoreSpacing.horizontal = OutputScoreSpacing.vertical = percent;
    return true;
}

double PageWidthInPageUnits(const PageData& page) { return std::round(PageWidthInPixels(page) * PageLayoutScale(page)); }
double PageHeightInPageUnits(const PageData& page) { return std::round(PageHeightInPixels(page) * PageLayoutScale(page)); }

double GetOutputScale() { return IsPrintPass() ? 16.0 : 1.0; }
void InstallScoreViewServices()
{
    // Functions are handed over rather than values, so a later change of zoom or the start of a
    // print pass takes effect without installing again.
    TheDrawingServices.getCurrentZoom = GetCurrentZoom;
    TheDrawingServices.getOutputScale = GetOutputScale;
    TheDrawingServices.scoreToViewX = ScoreToViewX;
    TheDrawingServices.scoreToViewY = ScoreToViewY;
}

double ScoreToViewX(double x) { return PageToViewX(x); }
double ScoreToViewY(double y) { return PageToViewY(y); }
double ScoreLengthToView(double length) { return PageToViewLength(length); }

std::int32_t ScaleToDevice(double v)
{
    const double scaled = v * GetOutputScale();
    // The cast truncates towards zero, so the half is added on the side of the sign: 2.5 gives 3
    // and -2.5 gives -3. In a print pass the factor of 16 comes first, so 1.3 becomes 20.8 and
    // then 21.
    return static_cast<std::int32_t>(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
}
std::int32_t ScoreToDeviceX(double x) { return ScaleToDevice(ScoreToViewX(x)); }
std::int32_t ScoreToDeviceY(double y) { return ScaleToDevice(ScoreToViewY(y)); }
std::int32_t ScoreLengthToDevice(double length) { return ScaleToDevice(ScoreLengthToView(length)); }

void DrawScoreLineRel(double x, double y, double dx, double dy, double width)
{
    // A measuring pass leaves before the pen moves, so it can run the same symbol code as a
    // drawing pass without leaving marks. The other shape wrappers below do the same.
    if (MeasuringPass) return;
    EnsureVisibleLength(width);
    ScoreMoveTo(x, y);
    ScoreLineBy(0, dx, dy, width);
}
void DrawScoreDottedLineRel(double x, double y, double dx, double dy, double width)
{
    if (MeasuringPass) return;
    EnsureVisibleLength(width);
    ScoreMoveTo(x, y);
    ScoreDottedLineBy(0, dx, dy, width);
}
void DrawScoreLine(double x1, double y1, double x2, double y2, double width)
{
    if (MeasuringPass) return;
    EnsureVisibleLength(width);
    ScoreMoveTo(x1, y1);
    ScoreLineTo(0, x2, y2, width);
}
void FillScoreRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
{
    if (MeasuringPass) return;
    FillScoreBox(x, y, w, h);
}
void DrawScoreRectOutline(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
{
    if (MeasuringPass) return;
    FrameScoreBox(x, y, w, h);
}
void DrawCircleOutline(std::int32_t x, std::int32_t y, std::int32_t r)
{
    if (MeasuringPass) return;
    DrawScoreCircle(x, y, r, 0.4);
}
void DrawFilledDisc(std::int32_t x, std::int32_t y, std::int32_t r)
{
    if (MeasuringPass) return;
    DrawScoreDisc(x, y, r);
}

void ClearScreenItemTable()
{
    // The row extents are not touched here, so they keep the reach of earlier boxes until they are
    // reset separately.
    std::fill(std::begin(ScreenItemTable), std::end(ScreenItemTable), ScreenItemBox{});
    ScreenItemCount = 0;
}

namespace {
// Boxes thinner than two units are widened so that a click can still hit them; then the row's
// extents take the box in. A row outside the tables is left out and counted.
void finishBox(ScreenItemBox& box, int row)
{
    // The test also catches a right edge left of the left one, so a reversed box becomes two units
    // wide from x1.
    if (box.x2 - box.x1 <= 1) box.x2 = static_cast<std::int16_t>(box.x1 + 2);
    if (box.y2 - box.y1 <= 1) box.y2 = static_cast<std::int16_t>(box.y1 + 2);
    box.row = row;
    if (row < 0) return;
    if (row >= StaffRowCapacity) {
        ++StaffRowsOutOfRange;
        return;
    }
    // Extents stay one unit outside the box: with top 60 and bottom 70, a box from 50 to 80 gives
    // 49 and 81. A box starting at 0 or above the page does not move the top.
    if (box.y1 > 0 && StaffRowTop[row] >= box.y1) StaffRowTop[row] = box.y1 - 1;
    if (StaffRowBottom[row] <= box.y2) StaffRowBottom[row] = box.y2 + 1;
}
bool entryInTable(int entry) { return entry >= 0 && entry < ScreenItemCapacity; }
}

void AddScreenItemBox(int x1, int x2, int y1, int y2, int row, int staff, int offset)
{
    ScreenItemBox& box = ScreenItemTable[ScreenItemCount];
    box.x1 = static_cast<std::int16_t>(x1);
    box.x2 = static_cast<std::int16_t>(x2);
    box.y1 = static_cast<std::int16_t>(y1);
    box.y2 = static_cast<std::int16_t>(y2);
    box.staff = staff;
    box.offset = offset;
    finishBox(box, row);
    // The count stops at ScreenItemLimit, so once the table is full each further box overwrites
    // entry 4096. That entry still lies inside the array, whose capacity is 4112.
    if (ScreenItemCount < ScreenItemLimit) ++ScreenItemCount;
}

void SetScreenItemBox(int x1, int x2, int y1, int y2, int row, int entry)
{
    if (!entryInTable(entry)) return;
    ScreenItemBox& box = ScreenItemTable[entry];
    box.x1 = static_cast<std::int16_t>(x1);
    box.x2 = static_cast<std::int16_t>(x2);
    box.y1 = static_cast<std::int16_t>(y1);
    box.y2 = static_cast<std::int16_t>(y2);
    finishBox(box, row);
}

void OffsetScreenItemBox(int x1, int x2, int y1, int y2, int row, int entry)
{
    if (!entryInTable(entry)) return;
    ScreenItemBox& box = ScreenItemTable[entry];
    box.x1 = static_cast<std::int16_t>(x1 - box.x1);
    box.x2 = static_cast<std::int16_t>(x2 - box.x2);
    box.y1 = static_cast<std::int16_t>(box.y1 - y1);
    box.y2 = static_cast<std::int16_t>(box.y2 - y2);
    finishBox(box, row);
}

SystemSpacingRecord SystemSpacing[ColumnExtentRows];
std::int32_t ColumnWidenings = 0;
bool JustifyingSystems = false;

void ClearColumnExtents()
{
    // ColumnWidenings is deliberately not reset with the tables: it is a running count whose value
    // before and after a walk is compared.
    for (auto& row : ColumnExtents) std::fill(std::begin(row), std::end(row), 0);
    std::fill(std::begin(SystemSpacing), std::end(SystemSpacing), SystemSpacingRecord{});
    for (int system = 0; system < ColumnExtentRows; ++system) ClearBeatColumns(system);
    ColumnExtentsOutOfRange = 0;
    ColumnExtentsChanged = false;
}

namespace {
// Two kinds of entry share this type. With from at -1 or later, x holds the gap since the previous
// column; with from at -2, it holds the column's own position.
struct BeatColumn {
    std::int32_t bar, from, onset;   // from: the time of the previous column (-1 the bar line)
    double x;                        // from the bar's origin
};
// Per system: the columns by their time (from -2), and the most room any staff asked for between
// two columns (from the earlier column's time).
std::vector<BeatColumn> BeatColumns[ColumnExtentRows];

// Finds the cell or creates it with the caller's x. A new cell counts as a widening, and since it
// already equals x, the Widen that follows does not count it again. The reference is valid only
// until the next insertion into the vector, so it must be used before another cell is asked for.
double& BeatCell(std::vector<BeatColumn>& cells, std::int32_t bar, std::int32_t from, std::int32_t onset, double x)
{
    const auto found = std::find_if(cells.begin(), cells.end(), [&](const BeatColumn& c) {
        return c.bar == bar && c.from == from && c.onset == onset;
    });
    if (found != cells.end()) return found->x;
    cells.push_back({bar, from, onset, x});
    ColumnExtentsChanged = true, ++ColumnWidenings;
    return cells.back().x;
}

void Widen(double& cell, double& x)
{
    if (x > cell) cell = x, ColumnExtentsChanged = true, ++ColumnWidenings;
    else x = cell;
}
}

void AlignBeatColumn(double& x, double previous, std::int32_t previousOnset, int system, std::int32_t bar,
                     std::int32_t onset)
{
    if (system < 0 || system >= ColumnExtentRows) return;
    std::vector<BeatColumn>& cells = BeatColumns[system];
    double gap = x - previous;
    // The gap is settled before the position. If one staff needs 30 units between two columns and
    // another only 25, the second gets 30 as well. The position cell then covers staves that reach
    // this onset from a different previous column: if one of them stored 55, an x of 40 becomes
    // 55.
    Widen(BeatCell(cells, bar, previousOnset, onset, gap), gap);
    x = previous + gap;
    Widen(BeatCell(cells, bar, -2, onset, x), x);
}

void ClearBeatColumns(int system)
{
    if (system >= 0 && system < ColumnExtentRows) BeatColumns[system].clear();
}

double SpacingWeightOf(const std::uint8_t* item)
{
    if ((item[0] & 7) == 5 && (item[0] & 8)) return 2;   // multi-bar rest
    const std::int32_t value = RhythmItemDuration(item);   // a crotchet is 256
    // With a crotchet at 256, a quaver (128) weighs about 0.71, a minim 1.41 and a semibreve 2.
    // Extra room thus grows more slowly than duration.
    return value <= 0 ? 0 : std::sqrt(value / 256.0);
}

void TrackColumnExtent(std::int32_t& x, int row, std::int32_t& column, const PageData* page)
{
    if (!page) page = &OutputPageData;
    if (page->rectangleCount > 0) return;
    if (row < 0 || row >= ColumnExtentRows || column < 0 || column >= ColumnExtentColumns) {
        ++ColumnExtentsOutOfRange;
    } else if (x > ColumnExtents[row][column]) {
        // With 120 stored, an x of 130 is stored and marks the table as changed, while an x of 100
        // comes back as 120. Cells start at 0, so a negative x comes back as at least 0.
        ColumnExtents[row][column] = x;
        ColumnExtentsChanged = true, ++ColumnWidenings;
    } else {
        x = ColumnExtents[row][column];
    }
    // The column advances even when it was outside the table, so that the staff's later items keep
    // their numbering. Only a page with placement rectangles leaves it alone.
    ++column;
}

bool GetItemPlacement(int index, int staff, int yRef, std::int32_t& left, std::int32_t& right,
                      std::int32_t& top, std::int32_t& bottom, const PageData* page)
{
    if (!page) page = &OutputPageData;
    // Without rectangles the outputs are left as the caller set them, whereas an index past the
    // last rectangle sets them to zero. Both answer false. A negative index is read as the first
    // rectangle.
    if (page->rectangleCount <= 0) return false;
    index = std::clamp(index, 0, PageRectangleLimit - 1);
    if (index >= page->rectangleCount) {
        left = right = top = bottom = 0;
        return false;
    }
    const std::int32_t* entry = page->rectangles[index];
    const double h = OutputScoreSpacing.horizontal / 100.0;
    const double v = OutputScoreSpacing.vertical / 100.0;
    left = static_cast<std::int32_t>(entry[0] * h);
    right = static_cast<std::int32_t>(entry[1] * h);
    top = static_cast<std::int32_t>(entry[2] * v);
    bottom = static_cast<std::int32_t>(entry[3] * v);
    if (staff >= 0 && staff < TabFlagStaves && StaffTabFlags[staff]) {
        // TAB staves stretch by a third about yRef: with yRef 100, a top of 70 becomes 60.
        // Multiplying before dividing keeps the integer arithmetic from losing the fraction.
        top = yRef + (top - yRef) * 4 / 3;
        bottom = yRef + (bottom - yRef) * 4 / 3;
    }
    return true;
}

void MapItemColumnX(std::int32_t& index, std::int32_t& x, const std::uint8_t* item,
                    const std::uint8_t* previousItem, int row, PageData* page)
{
    if (!page) page = &OutputPageData;
    index = std::min(index, static_cast<std::int32_t>(PageRectangleLimit - 1));
    // On this exit neither index nor x is changed. Past it, index has moved to the next rectangle
    // even when the item needs no correction.
    if (index < 0 || page->rectangleCount <= 0 || page->staffCount <= 0 || index >= page->rectangleCount) return;
    const float s = static_cast<float>(OutputScoreSpacing.horizontal / 100.0);
    std::int32_t* entry = page->rectangles[index];
    x = std::max(0, static_cast<std::int32_t>(std::floor(entry[0] * s + 0.5f)));
    const std::int32_t current = index;
    ++index;
    if (current == 0 || !item || !previousItem || ScreenItemCount <= 0) return;
    const ScreenItemBox& previousBox = ScreenItemTable[std::min<int>(ScreenItemCount, ScreenItemCapacity) - 1];
    std::int32_t* previous = page->rectangles[current - 1];
    const bool marked = ItemHasRecordMark && (ItemHasRecordMark(item) || ItemHasRecordMark(previousItem));
    const bool structural = (item[0] & 0x87) == 0x80;
    const bool previousStructural = (previousItem[0] & 0x87) == 0x80;
    // Bits 2 and 4 are both set in classes 6 and 7, so this one test covers the two.
    const bool previousSpannerOrText = (previousItem[0] & 6) == 6;
    // The correction applies only between neighbours on the same row. After a row change a smaller
    // x is expected, and pulling it right would be wrong.
    if (previousBox.row != row || previous[0] < 0 || marked || structural || previousStructural ||
        previousSpannerOrText)
        return;
    const auto px = static_cast<std::int32_t>(std::floor(previous[0] * s));
    // An item placed left of its predecessor is moved onto the predecessor's x. At scale 1, a
    // previous left of 200 and an entry from 190 to 215 give x 200. For classes 1, 4 and 5 the
    // entry itself becomes 200 to 225, keeping its width, so the next item is compared with the
    // moved position.
    if (x < px && px >= 0) {
        const int itemClass = item[0] & 7;
        if (itemClass == 1 || itemClass == 4 || itemClass == 5) {
            const std::int32_t width = entry[1] - entry[0];
            entry[0] = previous[0];
            entry[1] = previous[0] + width;
        }
        x = static_cast<std::int32_t>(std::floor(previous[0] * s + 0.5f));
    }
}

void DrawImageViewFrame(int x, int y, int pageWidth, int headerOffset)
{
    ScoreDrawingLayer& layer = ScoreDrawing();
    const int bottom = y - 2 - headerOffset;
    auto line = [&](int colour, int lineX, int fromY) {
        layer.SetPaletteColour(colour);
        layer.FilledRect(lineX, fromY, 1, bottom - fromY);
    };
    layer.SetPaletteColour(27);
    // The area right of the page is filled first, because the edge lines from x + pageWidth
    // onwards lie inside it and would otherwise be covered.
    layer.FilledRect(x + pageWidth, y, 8191, -8191);
    line(7, x - 1, y + 1);
    line(7, x, y + 1);
    line(4, x + 1, y + 1);
    line(3, x + pageWidth - 1, y - 1);
    line(1, x + pageWidth, y - 1);
    line(2, x + pageWidth + 1, y - 2);
    line(2, x + pageWidth + 2, y - 2);
    line(4, x + pageWidth + 3, y - 3);
    line(4, x + pageWidth + 4, y - 3);
}
