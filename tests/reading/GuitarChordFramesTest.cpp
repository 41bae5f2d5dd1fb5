// Guitar chord frames drawn on a small page: dots, muted strings and start frets decoded, a grid of
// four lines refused, and the cross and density tests of small components.
#include "reading/GuitarChordFrames.h"

#include "reading/DigitTemplateMatcher.h"
#include "reading/StaffGeometry.h"

#include "AcceptingDigitProbe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Canvas {
    int32_t w, h;
    std::vector<uint8_t> bytes;
    BitImage image;
    Canvas(int32_t width, int32_t height) : w(width), h(height)
    {
        // Holds the number of 32-bit words in a row less one: 200 pixels take 7 words, stored as
        // 6. It is set before rowBytes() sizes the buffer.
        image.rowInfo = (w + 31) / 32 - 1;
        image.width = w, image.height = h;
        bytes.assign(size_t(image.rowBytes() * h), 0);
        image.bits = bytes.data();
    }
    void Set(int32_t x, int32_t y)
    {
        // Pixels outside the canvas are dropped, so shapes may overlap its edge.
        if (x >= 0 && y >= 0 && x < w && y < h)
            bytes[size_t(image.rowBytes() * y + x / 8)] |= uint8_t(1 << (x & 7));
    }
    void Fill(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        for (int32_t j = 0; j < height; ++j)
            for (int32_t i = 0; i < width; ++i)
                Set(x + i, y + j);
    }
    void Dot(int32_t cx, int32_t cy, int32_t r)
    {
        for (int32_t j = -r; j <= r; ++j)
            for (int32_t i = -r; i <= r; ++i)
                if (i * i + j * j <= r * r)
                    Set(cx + i, cy + j);
    }
    // Each diagonal is two pixels wide, the second pixel to the right, so the cross reaches one
    // column further right than left: centre 10 and radius 5 cover columns 5 to 16 and rows 5 to
    // 15.
    void Cross(int32_t cx, int32_t cy, int32_t r)
    {
        for (int32_t i = -r; i <= r; ++i)
            for (int32_t t = 0; t < 2; ++t) {
                Set(cx + i + t, cy + i);
                Set(cx - i + t, cy + i);
            }
    }
};

constexpr int32_t kLeft = 40, kTop = 60, kS = 12;

// A grid of six strings and lineCount fret lines from (kLeft, kTop), kS apart.
void Grid(Canvas& c, int32_t lineCount)
{
    // The extra pixel makes a line cover the last string's column: strings stand at 40, 52 and so
    // on to 100.
    for (int32_t j = 0; j < lineCount; ++j)
        c.Fill(kLeft, kTop + j * kS, 5 * kS + 1, 1);
    for (int32_t k = 0; k < 6; ++k)
        c.Fill(kLeft + k * kS, kTop, 1, (lineCount - 1) * kS + 1);
}

// Stand-in digit templates told apart by their proportions alone: solid bars of four widths.
void BarTemplates()
{
    ResetDigitTemplates();
    const auto add = AddProportionTemplate;
    // The numbers read as two fractions, the least and greatest width over height: 0.1 to 0.3, 0.4
    // to 0.5, 0.55 to 0.6 and 0.65 to 0.75. The ranges must not overlap, or a bar would fit two
    // digits.
    add('1', 1, 10, 3, 10);
    add('2', 2, 5, 1, 2);
    add('5', 11, 20, 3, 5);
    add('7', 13, 20, 3, 4);
}

// Widths for bars 16 rows high, each inside its own digit's range: 4/16 = 0.25, 7/16 = 0.44, 9/16
// = 0.56 and 11/16 = 0.69.
int32_t BarWidth(char c) { return c == '1' ? 4 : c == '2' ? 7 : c == '5' ? 9 : 11; }

class ChordFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream in(std::string(VT_RESOURCE_DIR) + "/otable", std::ios::binary);
        moves.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A missing file leaves the vector empty, so this skips for it as well as for a table of
        // the wrong size.
        if (moves.size() != size_t(kMoveTableBytes))
            GTEST_SKIP() << "the move table \"otable\" was not made in " << VT_RESOURCE_DIR;
        // The run keeps a bare pointer into moves, which must not be resized afterwards.
        run.trace.moveTable = moves.data();
        run.dpi = 300;
        ResetInterpretationScale();
        Interpretation().StaffUnit = 2;
        Interpretation().StaffHalfUnit = 1;
        BarTemplates();
    }
    void TearDown() override { ResetDigitTemplates(); }
    // The box handed over is that of a five-line grid, columns 40 to 100 and rows 60 to 108,
    // whatever was drawn. The diagram comes back even when the frame is refused, so look at ok
    // first.
    TChordDiagram Read(const Canvas& c, bool* ok)
    {
        TChordDiagram d{};
        d.left = kLeft, d.top = kTop, d.right = kLeft + 5 * kS, d.bottom = kTop + 4 * kS;
        *ok = ReadChordFrame(run, c.image, &d);
        return d;
    }
    std::vector<uint8_t> moves;
    StageContext run;
};

TEST_F(ChordFrames, DotsAndMutedStringsGiveTheStringValues)
{
    Canvas c(200, 160);
    Grid(c, 5);
    c.Cross(kLeft, kTop - 7, 4);                        // string 1 muted
    // A dot sits on its string and midway between two fret lines: here the centre is (52, 78) and
    // the dot covers rows 74 to 82, clear of the lines at 72 and 84.
    c.Dot(kLeft + 1 * kS, kTop + kS + kS / 2, 4);       // string 2, space 2
    c.Dot(kLeft + 2 * kS, kTop + 2 * kS + kS / 2, 4);   // string 3, space 3
    c.Dot(kLeft + 3 * kS, kTop + kS + kS / 2, 4);       // string 4, space 2
    bool ok = false;
    const TChordDiagram d = Read(c, &ok);
    ASSERT_TRUE(ok);
    // One value per string from the left: 7 for a muted string, 0 for one without a mark,
    // otherwise the space of the dot counted from 1 at the top.
    const uint8_t expected[6] = {7, 2, 3, 2, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(d.strings, d.strings + 6), std::vector<uint8_t>(expected, expected + 6));
    EXPECT_EQ(d.startFret, 0);
}

TEST_F(ChordFrames, TheStartFretIsReadBesideTheTopSpace)
{
    struct Case {
        std::string digits;
        // The second digit does not always count: "12" is read as 12, but "17" gives 1, its first
        // digit alone. Without digits the start fret is 0.
        int32_t fret;
    } cases[] = {{"12", 12}, {"17", 1}, {"5", 5}, {"", 0}};
    for (const Case& k : cases) {
        Canvas c(200, 160);
        Grid(c, 5);
        // The digits begin six pixels right of the last string, at column 106, with three blank
        // columns between them so that they stay separate components.
        int32_t x = kLeft + 5 * kS + 6;
        for (char ch : k.digits) {
            c.Fill(x, kTop - 2, BarWidth(ch), 16);
            x += BarWidth(ch) + 3;
        }
        bool ok = false;
        const TChordDiagram d = Read(c, &ok);
        ASSERT_TRUE(ok) << k.digits;
        EXPECT_EQ(d.startFret, k.fret) << k.digits;
    }
}

TEST_F(ChordFrames, FourLinesAreNoFrame)
{
    Canvas c(200, 160);
    Grid(c, 4);
    // Starts as the opposite of the expected result, so that the refusal has to come from the
    // reader.
    bool ok = true;
    Read(c, &ok);
    EXPECT_FALSE(ok);
}

TEST(ChordFrameShapes, CrossesAndDensities)
{
    Canvas c(40, 40);
    c.Cross(10, 10, 5);
    c.Fill(25, 5, 10, 10);
    // Right and bottom are exclusive: this box just holds the cross's columns 5 to 16 and rows 5
    // to 15.
    EXPECT_TRUE(IsXShape(c.image, 5, 5, 17, 16));
    EXPECT_FALSE(IsXShape(c.image, 25, 5, 35, 15));   // a filled square has no open sides
    EXPECT_FLOAT_EQ(InkDensity(c.image, 25, 5, 10, 10), 1.0f);
    // The box runs to column 45 of a 40-pixel image, and its full area still counts: 100 ink
    // pixels of 200. The empty box below must give 0, not a division by zero.
    EXPECT_FLOAT_EQ(InkDensity(c.image, 25, 5, 20, 10), 0.5f);   // beyond the image is paper
    EXPECT_FLOAT_EQ(InkDensity(c.image, 0, 0, 0, 5), 0.0f);
}

}  // namespace
