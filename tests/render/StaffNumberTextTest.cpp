// Texts of the staff walk checked with the font they are painted in: the bar count over a
// multi-bar rest, the fret numbers of TAB staves and tempo marks in the handwriting view, each in
// its text preset, at its place over the staff.
#include "WalkFixture.h"
#include "platform/Fonts.h"
#include "render/ScoreTextDrawing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A painted text with the font (face and pixel size) and style in force when it was painted.
struct PaintedText {
    std::u16string text, font;
    int style, x, y;
};
std::vector<PaintedText>& Painted()
{
    static std::vector<PaintedText> texts;
    return texts;
}

class StaffNumberTexts : public WalkFixture {
protected:
    void SetUp() override
    {
        WalkFixture::SetUp();
        Painted().clear();
        ScoreDrawing().PaintString = [](int x, int y, const char16_t* t) {
            RecordedCalls().push_back({"Text", {x, y, t ? int(t[0]) : 0}, t ? std::u16string(t) : std::u16string()});
            Painted().push_back({t ? std::u16string(t) : std::u16string(), Font_CurrentKey(),
                                 int(Font_CurrentStyle()), x, y});
        };
    }
    void TearDown() override
    {
        StaffIsTab[1] = 0;
        WalkFixture::TearDown();
    }
    static const PaintedText* Find(const std::u16string& text)
    {
        for (const PaintedText& p : Painted())
            if (p.text == text) return &p;
        return nullptr;
    }
    // The filled rectangles drawn, in device pixels (x, y, width, height).
    static std::vector<RecordedCall> Rects()
    {
        std::vector<RecordedCall> out;
        for (const RecordedCall& c : RecordedCalls())
            if (c.name == "FilledRect") out.push_back(c);
        return out;
    }
};

// The count stands in the preset of text type 23 (Times 16 bold; Times 10 in the handwriting
// view), at zoom 2, centred over the bar, L + 3 above the line the bar hangs from, lowered on
// staves of one or two lines.
TEST_F(StaffNumberTexts, MultiBarRestCountIsInTheTextPresetOfType23)
{
    struct Case {
        int lines;
        bool handwriting;
        const char16_t* font;
        int style;
        int baseline;   // page-down
    };
    // Lines 6 apart: five lines hang the bar from the second line (106), so the count stands on
    // 97; two lines hang it from the top line (100) and lower the count by 6 - 2; one line hangs
    // it a space above the line (94) and lowers the count by 12 - 2.
    for (const Case& c : {Case{5, false, u"Times32", 1, 97}, Case{5, true, u"Times20", 0, 97},
                          Case{2, false, u"Times32", 1, 95}, Case{1, false, u"Times32", 1, 95}}) {
        StaffLineCount[1] = c.lines;
        options.handwriting = c.handwriting;
        StreamBuilder b;
        b.Note(Note({16})).MultiBarRest(12);
        Painted().clear();
        Walk(b);
        const PaintedText* count = Find(u"12");
        ASSERT_NE(count, nullptr) << c.lines;
        EXPECT_EQ(count->font, c.font) << c.lines;
        EXPECT_EQ(count->style, c.style) << c.lines;
        EXPECT_EQ(count->y, 2 * c.baseline) << c.lines;
        // The bar's two caps are the last two rectangles one unit wide; the count starts 5 per
        // digit left of their middle.
        std::vector<RecordedCall> caps;
        for (const RecordedCall& r : Rects())
            if (r.args[2] <= 2) caps.push_back(r);
        ASSERT_GE(caps.size(), 2u) << c.lines;
        const int middle = (caps[caps.size() - 2].args[0] + caps.back().args[0]) / 2;
        EXPECT_NEAR(count->x, middle - 2 * 10, 2) << c.lines;
    }
}

// A fret number is written in the tablature preset (Helvetica 9, at zoom 2) on its string line,
// after a gap of its width + 2 blanked behind it, and centred on that gap.
TEST_F(StaffNumberTexts, TabFretNumbersAreInTheTablaturePreset)
{
    StaffIsTab[1] = 1;
    StaffLineCount[1] = 6;
    NoteSpec n = Note({12});
    n.accidentals = {2};   // fret 12 on string 2
    StreamBuilder b;
    b.Note(n);
    Walk(b);
    const PaintedText* fret = Find(u"12");
    ASSERT_NE(fret, nullptr);
    EXPECT_EQ(fret->font, u"Helvetica18");
    EXPECT_EQ(fret->style, 0);
    // Six lines 9 apart (1.5 spaces): string 2 is the fourth line from the top, 127; the baseline
    // lies a third of the size below it.
    EXPECT_EQ(fret->y, 2 * 130);
    const double width = MeasureTextRun(u"12", TablatureTextPreset, true) / 2.0;
    ASSERT_GT(width, 4);
    const RecordedCall* gap = nullptr;
    for (const RecordedCall& r : RecordedCalls()) {
        if (r.name == "FilledRect") gap = &r;
        if (r.name == "Text" && r.text == u"12") break;
    }
    ASSERT_NE(gap, nullptr);
    EXPECT_NEAR(gap->args[2], 2 * (width + 2), 2);
    EXPECT_NEAR(gap->args[0] + gap->args[2] / 2.0, fret->x + width, 3);
}

// In the handwriting view a tempo mark (kind 23) takes the handwriting preset (Times 10) and, when
// it starts with a note symbol, stands 16 offset units further left; other texts keep their x.
TEST_F(StaffNumberTexts, TempoMarksOfTheHandwritingView)
{
    struct Case {
        const char16_t* text;
        const char16_t* run;   // the plain run painted
        int shift;             // page units left of the same text in the typeset view
    };
    for (const Case& c : {Case{u"\x04 = 120", u" = 120", 16}, Case{u"Andante", u"Andante", 0}}) {
        int x[2] = {};
        for (bool handwriting : {false, true}) {
            options.handwriting = handwriting;
            StreamBuilder b;
            b.Note(Note({16})).RelativeText(23, 10, 20, c.text);
            Painted().clear();
            Walk(b);
            const PaintedText* run = Find(c.run);
            ASSERT_NE(run, nullptr) << handwriting;
            x[handwriting] = run->x;
            // Times 10 plain in the handwriting view, else Times 16 bold (at zoom 2).
            EXPECT_EQ(run->font, handwriting ? u"Times20" : u"Times32");
            EXPECT_EQ(run->style, handwriting ? 0 : 1);
        }
        EXPECT_EQ(x[0] - x[1], 2 * c.shift) << c.shift;
    }
}

} // namespace
