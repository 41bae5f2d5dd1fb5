// The layout check: reads the boxes the last page drawing left (the screen item table and the
// staff rows) and lists what a musician could not proof-read: clefs, keys, time signatures,
// notes and rests outside their staff's lines, heads of different columns drawn over each other,
// slurs and ties whose ends stand away from their notes, and systems outside the page.
#pragma once

#include <string>
#include <vector>

struct PageData;
struct ScreenItemBox;

struct LayoutFault {
    int bar = 0;           // the bar the symbol stands in (from 1)
    int row = 0;           // staff row of the page
    std::string symbol;    // "clef", "key", "time", "note", "rest", "slur", "system"
    std::string what;      // what is wrong, in a few words
};

// Over the boxes the last page drawing left in the screen item table.
std::vector<LayoutFault> CheckPageLayout(const PageData& page);
// Over the renderer's own glyph boxes: walks the page again in the staff walk's collecting mode
// (nothing drawn; the columns the last drawing settled are kept) and checks every box it hands back.
std::vector<LayoutFault> CheckPageGlyphBoxes(PageData& page);
// Over a given list of boxes, against the staff rows of the walk that made them.
std::vector<LayoutFault> CheckLayoutBoxes(const PageData& page, const ScreenItemBox* boxes, int count);
// One line per fault: "bar 3 row 1 note: left of the staff lines (52..60 on lines 70..900)".
std::string DescribeLayoutFaults(const std::vector<LayoutFault>& faults);
