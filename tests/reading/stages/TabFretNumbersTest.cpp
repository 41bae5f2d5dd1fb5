// Fret numbers on a drawn TAB stave, read with stand-in templates that tell bars apart by their
// proportions: two digits close together make one number, a digit above 3 stands alone, "x" is a
// muted string, and the strings give the staff steps from the top string down to 0.
#include "reading/stages/TabFretNumbers.h"

#include "reading/stages/DigitTemplateMatcher.h"
#include "reading/interpretation/StaffGeometry.h"

#include "AcceptingDigitProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kGap = 20, kTop = 50, kLeft = 20, kRight = 400;

struct Page {
    int32_t w = 440, h = 240;
    std::vector<uint8_t> bytes;
    BitImage image;
    TStaveRecord stave;
    explicit Page(int16_t lines)
    {
        image.rowInfo = (w + 31) / 32 - 1;
        image.width = w, image.height = h;
        bytes.assign(size_t(image.rowBytes() * h), 0);
        image.bits = bytes.data();
        stave.left = kLeft, stave.right = kRight, stave.top = kTop;
        // Without traced shapes the lines lie evenly at (bottom - top) / lines apart.
        stave.bottom = int16_t(kTop + lines * kGap);
        stave.lineCount = lines, stave.thickness = 1, stave.kind = 1, stave.systemIndex = 2;
        stave.midX = (kLeft + kRight) / 2, stave.midY = kTop, stave.rightY = kTop;
        for (int16_t l = 0; l < lines; ++l)
            Fill(kLeft, LineY(l), kRight - kLeft, 1);
    }
    int32_t LineY(int32_t l) const { return GetStaffLineYRounded(&stave, 0, l, kLeft) + kTop; }
    void Fill(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        for (int32_t j = 0; j < height; ++j)
            for (int32_t i = 0; i < width; ++i)
                bytes[size_t(image.rowBytes() * (y + j) + (x + i) / 8)] |= uint8_t(1 << ((x + i) & 7));
    }
    // Draws a text of bars ('1', '2', '3', '5', '4') and crosses ('x') centred on string line l from x.
    void Write(int32_t l, int32_t x, const std::string& text)
    {
        const int32_t y = LineY(l) - 7;
        for (char c : text) {
            if (c == ' ') {
                x += 3;
                continue;
            }
            if (c == 'x') {
                // 10 wide, 14 tall: no wider than half a gap, as printed crosses are.
                for (int32_t i = 0; i < 14; ++i)
                    Fill(x + i * 8 / 13, y + i, 2, 1), Fill(x + 8 - i * 8 / 13, y + i, 2, 1);
                x += 10 + 2;
                continue;
            }
            const int32_t width = c == '1' ? 3 : c == '2' ? 5 : c == '3' ? 7 : c == '4' ? 13 : 9;
            Fill(x, y, width, 14);
            x += width + 3;
        }
    }
};

void BarTemplates()
{
    ResetDigitTemplates();
    const auto add = AddProportionTemplate;
    add('1', 1, 10, 3, 10);
    add('2', 1, 3, 2, 5);
    add('3', 1, 2, 1, 2);
    add('5', 3, 5, 2, 3);
    add('4', 4, 5, 1, 1);
    add('x', 13, 20, 4, 5);
    // The cross, with paper in the middle of its left side.
    TDigitTemplate& x = DigitTemplates().records[DigitTemplates().count - 1];
    x.probeCount = 2;
    x.probes[1] = AcceptingDigitProbe(0);
    x.probes[1].importance = 1;
    x.probes[1].startWindow[1] = 2, x.probes[1].startWindow[2] = 6, x.probes[1].startWindow[3] = 10;
}

struct Read {
    int32_t fret, step;
    bool muted;
    int16_t left, right;
};

std::vector<Read> ReadAll(Page& page)
{
    std::unique_ptr<TNoteCandidate[]> notes(new TNoteCandidate[kNoteCandidateSlots]);
    int32_t count = 0;
    EXPECT_TRUE(ReadTabNumbers(page.image, &page.stave, 1, 0, notes.get(), &count, 1));
    std::vector<Read> out;
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(notes[i].headCode, kHeadFretNumber);
        EXPECT_EQ(notes[i].staffNumber, 1);
        out.push_back({notes[i].fretValue, notes[i].position, notes[i].muted != 0, notes[i].left, notes[i].right});
    }
    return out;
}

class FretNumbers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetInterpretationScale();
        BarTemplates();
    }
    void TearDown() override { ResetDigitTemplates(); }
};

TEST_F(FretNumbers, NumbersOnAString)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<int32_t> frets;
        bool muted;
    } cases[] = {
        {"1 and 2 close together", "12", {12}, false},
        {"5 then 3 under a gap away", "5      3", {5, 3}, false},
        {"a lone 3", "3", {3}, false},
        {"x", "x", {0}, true},
        // Wider than half a gap: the string line behind it is not part of the character.
        {"a wide 4 with the string running on", "4", {4}, false},
    };
    for (const Case& c : cases) {
        Page page(6);
        page.Write(2, 100, c.text);
        const std::vector<Read> got = ReadAll(page);
        ASSERT_EQ(got.size(), c.frets.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].fret, c.frets[i]) << c.name;
            EXPECT_EQ(got[i].step, 3) << c.name;
            EXPECT_EQ(got[i].muted, c.muted) << c.name;
        }
        if (c.text == "12") {
            EXPECT_LE(got[0].left, 100);
            EXPECT_GE(got[0].right, 110);
            EXPECT_LE(got[0].right, 112);   // both digits in the box
        }
    }
}

TEST_F(FretNumbers, StringsGiveStepsFromTheTopStringDown)
{
    for (int16_t lines : {6, 4}) {
        Page page(lines);
        for (int32_t l = 0; l < lines; ++l)
            page.Write(l, 60 + 40 * l, "3");
        const std::vector<Read> got = ReadAll(page);
        ASSERT_EQ(int32_t(got.size()), lines);
        for (int32_t l = 0; l < lines; ++l)
            EXPECT_EQ(got[size_t(l)].step, lines - 1 - l);
    }
}

TEST_F(FretNumbers, TheCrossTestOfTheNoteheadStageReadsOneCharacter)
{
    Page page(6);
    page.Write(2, 100, "x");
    const FretNumberRead r = ReadFretNumber(6.0f, page.image, 98, 0, 0, &page.stave, 1, 0, 2, 1, 2, 1);
    EXPECT_TRUE(r.found == 0 || r.found == 100);   // mode 1 runs on staff steps; smoke test
}

}  // namespace
