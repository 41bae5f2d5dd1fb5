// The chord diagram's geometry on a recording painter, the click bands of its hit test, and the
// nibbles of the finger values.
#include "ChordDiagram.h"
#include "reading/interpretation/StaveStreamItems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the drawing and clicking of a guitar chord diagram by turning its output into text.
// DrawChordDiagram calls the recorder, which keeps one string per painter call in order, so a test
// can compare a whole drawing as a list. Drawing also fills the global ChordDiagramMetrics, and
// clicks count only after that, so the fixture clears it around each test.
struct RecordingPainter : ChordDiagramPainter {
    std::vector<std::string> calls;
    void add(const std::string& s) { calls.push_back(s); }
    // Each number gets a space in front, so a call's name and its numbers join without another
    // separator.
    static std::string N(std::initializer_list<int> v)
    {
        std::string s;
        for (int i : v)
            s += " " + std::to_string(i);
        return s;
    }
    void paletteColour(int n) override { add("colour" + N({n})); }
    void filledRect(int x, int y, int w, int h) override { add("fill" + N({x, y, w, h})); }
    void rectOutline(int x, int y, int w, int h) override { add("outline" + N({x, y, w, h})); }
    void circle(int cx, int cy, int r, int width) override { add("circle" + N({cx, cy, r, width})); }
    void disc(int cx, int cy, int r, int width) override { add("disc" + N({cx, cy, r, width})); }
    void moveTo(int x, int y) override { add("move" + N({x, y})); }
    void lineBy(int dx, int dy) override { add("line" + N({dx, dy})); }
    void label(int x, int y, int size, int palette, const char* text) override
    {
        add("label" + N({x, y, size, palette}) + " " + text);
    }
};

// Fills the strings in the order given. Nothing checks the count, so pass no more values than the
// array holds.
GuitarFrame Frame(int fret, std::initializer_list<int> strings)
{
    GuitarFrame f;
    f.baseFret = uint8_t(fret);
    int i = 0;
    for (int s : strings)
        f.strings[i++] = uint8_t(s);
    return f;
}

class ChordDiagramTest : public ::testing::Test {
protected:
    void SetUp() override { ChordDiagramMetrics = {}; }
    void TearDown() override
    {
        ChordDiagramMetrics = {};
        // The finger test overwrites the global format version, which would otherwise carry over
        // into later tests.
        ResetFileFormatVersion();
    }
    // The 96 is the height and the 120 the width, as the recorded fill 0 0 120 -96 shows.
    static IntRect Rect96() { return IntRect{0, 0, 96, 120}; }
};

TEST_F(ChordDiagramTest, GeometryOfADiagram96High)
{
    RecordingPainter p;
    DrawChordDiagram(Rect96(), Frame(5, {0, 1, 3, 6, 7, 9}), true, &p);
    EXPECT_DOUBLE_EQ(ChordDiagramMetrics.w, 13);
    EXPECT_DOUBLE_EQ(ChordDiagramMetrics.T, -22.75);
    // Lines and dots step by w = 13. A dot's y is -27 - 13 * (fret - 1), so fret 3 lands at -53
    // and fret 6 at -92, past the last fret line at -87.
    const std::vector<std::string> expected = {
        "colour 0", "fill 0 0 120 -96", "colour 7", "outline -1 1 122 -98",
        "fill 13 -22 69 4", "fill 13 -35 69 4", "fill 13 -48 69 4", "fill 13 -61 69 4",
        "fill 13 -74 69 4", "fill 13 -87 69 4",
        "fill 13 -22 4 -65", "circle 15 -9 5 2",                       // open: above the nut
        "fill 26 -22 4 -65", "disc 28 -27 4 2",                        // first fret
        "fill 39 -22 4 -65", "disc 41 -53 4 2",                        // third fret
        "fill 52 -22 4 -65", "disc 54 -92 4 2",                        // sixth fret
        "fill 65 -22 4 -65", "move 61 -16", "line 10 10", "move 72 -16", "line -10 10",   // muted
        "fill 78 -22 4 -65", "move 74 -16", "line 10 10", "move 85 -16", "line -10 10",   // 9: muted too
        "label 85 35 16 7 5fr"};
    EXPECT_EQ(p.calls, expected);
}

TEST_F(ChordDiagramTest, DisabledLookAndNoLabelWithoutBaseFret)
{
    RecordingPainter p;
    DrawChordDiagram(Rect96(), Frame(0, {0, 0, 0, 0, 0, 0}), false, &p);
    ASSERT_GE(p.calls.size(), 4u);
    EXPECT_EQ(p.calls[1], "colour 7") << "no fill when disabled";
    // Without the fill the outline moves up to index 2, so index 3 is the colour set after it.
    EXPECT_EQ(p.calls[3], "colour 1");
    // With start position 0, rfind matches only at the beginning, so this is a prefix test.
    for (const std::string& c : p.calls)
        EXPECT_EQ(c.rfind("label", 0), std::string::npos);
    RecordingPainter q;
    DrawChordDiagram(Rect96(), Frame(12, {0, 0, 0, 0, 0, 0}), false, &q);
    EXPECT_EQ(q.calls.back(), "label 85 35 16 1 12fr");
}

TEST_F(ChordDiagramTest, ClicksByBand)
{
    GuitarFrame f = Frame(0, {0, 3, 7, 0, 0, 0});
    ChordDiagramHitTest(20, 5, f);   // before any drawing: nothing
    EXPECT_EQ(f.strings[0], 0);
    RecordingPainter p;
    DrawChordDiagram(Rect96(), f, true, &p);
    // Column bands start at L - w/2 = 6.5, row bands at -T - h = 9.75, both 13 wide.
    struct Case {
        int x, y, string, expected;
    };
    // The cases share f, so their order matters: the second undoes the first. For 52, 30 the
    // column is (52 - 6.5) / 13 = 3.5, cut to 3, and the row (30 - 9.75) / 13 = 1.56, cut to 1.
    const Case cases[] = {
        {13, 12, 0, 7},   // above the nut: open -> muted
        {13, 12, 0, 0},   // and back
        {26, 12, 1, 7},   // a fretted string becomes muted
        {39, 12, 2, 0},   // muted -> open
        {52, 30, 3, 1},   // row 1
        {78, 80, 5, 5},   // row 5
        {0, 12, 0, 7},    // less than a column left of the first band: still column 0
        {13, 0, 0, 0},    // less than a row above the top band: still row 0
    };
    for (const Case& c : cases) {
        ChordDiagramHitTest(c.x, c.y, f);
        EXPECT_EQ(f.strings[c.string], c.expected) << c.x << "," << c.y;
    }
    const GuitarFrame before = f;
    // One point beyond each side: x = 100 gives column 7 and y = 90 row 6, both past the last, 5.
    for (auto [x, y] : {std::pair{-20, 12}, {100, 12}, {13, 90}, {13, -20}})
        ChordDiagramHitTest(x, y, f);
    EXPECT_EQ(0, std::memcmp(before.strings, f.strings, 6)) << "outside the bands nothing changes";
}

TEST_F(ChordDiagramTest, FingerNibblesInBothLayouts)
{
    for (uint8_t version : {uint8_t(2), uint8_t(5)}) {
        FileFormatVersion = version;
        // The finger bytes start one byte later in the newer layout.
        const int area = version > 2 ? 3 : 2;
        uint8_t r[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        r[area + 1] = 0x0A;
        // Two fingers share a byte, the even one in the low nibble. Only the low four bits of 0x1F
        // are stored, and finger 2 keeps its 0xA.
        SetFingerValue(r, 3, 0x1F);
        EXPECT_EQ(r[area + 1], 0xFA) << int(version);
        SetFingerValue(r, 0, 4);
        EXPECT_EQ(r[area], 0xE4);
        EXPECT_EQ(GetFingerValue(r, 0), 4);
        EXPECT_EQ(GetFingerValue(r, 1), 0xE);
        EXPECT_EQ(GetFingerValue(r, 3), 15);
        EXPECT_EQ(GetFingerValue(r, 2), 0xA);
        EXPECT_EQ(r[area - 1], 0xEE) << "bytes before the area are kept";
    }
}

}   // namespace
