// Test set-up of the editing tests: score streams from item lists, and a layout pass of our own that
// fills the drawn items, rectangles, staff rows, row geometry and staff-name labels the way the
// renderer's measuring pass does (one row per staff of each system, in system order; items 20
// units apart, items of one column and their texts at the column's x; page texts last, without a
// row). The output window's calls are stand-ins that count what they were asked.
#pragma once

#include "StreamBuilder.h"
#include "score/OutputPageLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace edit_test {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts);
Bytes Note(int voice, int value, std::initializer_list<int> positions, uint8_t flags4 = 0);
Bytes Rest(int voice, int value);
Bytes MultiRest(int bars);
Bytes Bar();
Bytes Clef(int code, int octave = 0);
Bytes Key(int count);   // positive sharps, negative flats
Bytes Time(int numerator, int denominatorCode);
Bytes Slur(int voice, int count = 0);
Bytes Tie(int voice);
Bytes Text(int kind, int x, int y, const std::u16string& text);   // relative kinds, version 5
Bytes PageText(int kind, int x, int y, const std::u16string& text);
Bytes Sys();
Bytes PageBreak();
Bytes End();

struct TestLayoutTables {
    DrawnItemEntry items[DrawnItemCapacity] = {};
    int16_t count = 0;
    int32_t referenceY[68] = {}, firstItem[68] = {}, endItem[68] = {}, rowStaff[68] = {};
    int32_t rowCount = 0;
    StaffRowGeometryRecord geometry[68] = {};
    int32_t geometryCount = 0;
    int32_t labelStaff[68] = {}, labelSystem[68] = {};
    int32_t labelCount = 0;
    // Draws the system and page breaks and the stream's end in their rows too, as the renderer
    // does; like the page reader, it gives them no rectangle.
    bool drawBreaks = false;
};
extern TestLayoutTables Layout;

// Lays out the current page of the score's streams into Layout and the rectangle table.
void LayOutTestPage();
// Makes the laid-out page a read page drawn at a layout scale (page units per pixel of the scan):
// a staff table whose line spacing gives that scale, and the drawn items' x extents their
// rectangles' times the scale, as the page drawing places them. The rows' y stay, so the stave
// positions under the pointer are those of the unscaled page. At scale 1 the page has no staff
// table: a page without a scanned layout.
void DrawTestPageAtLayoutScale(double scale);
// The rectangle of a drawn entry counted afresh from the streams (the entries before it that do
// not show a break); null when it has none.
const int32_t* RectangleOfEntry(int entry);

struct Calls {
    int undoSteps = 0, redraws = 0, companionRedraws = 0, scrolls = 0, measures = 0, labelLayouts = 0;
    bool command = false;
    bool margins = false;
};
extern Calls Seen;

class EditPageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Slot s gets streams[s] (slot 0 the page texts); the page index is built, the page made
    // current and laid out.
    void SetScore(const std::vector<Bytes>& streams, int page = 1);
    Bytes Stream(int slot) const;
    // Streams, page index and layout tables agree with each other.
    void ExpectInStep() const;
    // Picks the entry of that staff and offset and prepares the edit record from it.
    void Pick(int staff, int offset);
    int Entry(int staff, int offset) const;
    CaughtAlerts alerts;
};

} // namespace edit_test
