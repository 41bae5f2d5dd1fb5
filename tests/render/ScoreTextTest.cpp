// Score texts: the text font presets and the face table, runs and control characters of a score
// text, and the text items of the staff walk (lyrics, rehearsal marks, page texts and their
// re-alignment, coda and segno, ending brackets, chord names and diagrams, fingering).
#include "WalkFixture.h"
#include "render/PageDrawing.h"
#include "render/ScoreTextDrawing.h"
#include "render/ScoreTexts.h"
#include "render/StaffWalkState.h"
#include "reading/interpretation/ChordSymbolNames.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(TextFontPresets, PresetsTypesAndTheFaceTable)
{
    const TCHAR* face = u"unchanged";
    int size = -1, style = -1;
    GetTextFontPreset(face, size, style, 40);
    EXPECT_EQ(std::u16string(face), u"unchanged");
    EXPECT_EQ(size, -1);
    struct Case {
        int preset;
        const char16_t* face;
        int size, style;
    };
    for (const Case& c : {Case{0, u"Helvetica", 10, 1}, Case{23, u"Times", 14, 3}, Case{24, u"Times", 14, 3},
                          Case{27, u"", 12, 0}, Case{36, u"Times", 11, 0}, Case{39, u"Times", 21, 1}}) {
        GetTextFontPreset(face, size, style, c.preset);
        EXPECT_EQ(std::u16string(face), c.face) << c.preset;
        EXPECT_EQ(size, c.size) << c.preset;
        EXPECT_EQ(style, c.style) << c.preset;
    }
    struct TypeCase {
        int type;
        bool handwriting;
        int preset;
    };
    for (const TypeCase& c : {TypeCase{0, false, 2}, TypeCase{4, false, 19}, TypeCase{5, false, 16}, TypeCase{22, false, 14},
                              TypeCase{14, false, 17}, TypeCase{21, false, 23}, TypeCase{23, true, 1},
                              TypeCase{23, false, 18}, TypeCase{24, false, 20}, TypeCase{25, false, 15},
                              TypeCase{1, false, 32}})
        EXPECT_EQ(GetTextTypeFont(c.type, c.handwriting), c.preset) << c.type;

    TCHAR out[32] = u"keep";
    int a = 0, b = 0, s = 0;
    TextFontScaleFactor = 1.5;
    SelectScoreFontFace(out, 32, &a, &b, &s, 33);
    EXPECT_EQ(std::u16string(out), u"Times New Roman");
    EXPECT_EQ(a, 30);
    EXPECT_EQ(b, 30);
    SelectScoreFontFace(out, 32, &a, &b, &s, 24);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(s, 3);
    std::u16string kept = u"keep";
    std::copy(kept.begin(), kept.end() + 1, out);
    SelectScoreFontFace(out, 32, &a, &b, &s, 40);
    EXPECT_EQ(std::u16string(out), u"keep");
    EXPECT_EQ(a + b + s, 0);
    ResetScoreTextDrawing();
}

TEST(TextFontPresets, WidthEstimates)
{
    std::int32_t extent[2] = {};
    EstimateTextExtent(u"abcde", extent);
    EXPECT_EQ(extent[0], 20);
    EXPECT_EQ(extent[1], 6);
    const std::int32_t saved = OutputPageData.resolution;
    OutputPageData.resolution = 300;
    EXPECT_EQ(EstimateTextWidth(u"0123456789", extent), 165);
    EXPECT_EQ(extent[0], 165);
    OutputPageData.resolution = 0;   // no scan: no width, no division by zero
    EXPECT_EQ(EstimateTextWidth(u"0123456789", extent), 0);
    OutputPageData.resolution = saved;
}

TEST(ChordNames, RootSuffixAndBass)
{
    EXPECT_EQ(std::u16string(chordCodeToText(7, 12, 7)), u"F7");
    EXPECT_EQ(std::u16string(chordCodeToText(10, 0, 11)), u"G/G#");
    EXPECT_EQ(std::u16string(chordCodeToText(13, 18, 10)), u"Am7/G");
    EXPECT_EQ(std::u16string(chordCodeToText(2, 50, 2)), u"Db");   // an unknown quality: the root alone
    EXPECT_EQ(std::u16string(ChordRootName(17)), u"");
}

class ScoreTexts : public WalkFixture {
protected:
    void TearDown() override
    {
        ResetScoreTextDrawing();
        WalkFixture::TearDown();
    }
    static std::vector<RecordedCall> Texts()
    {
        std::vector<RecordedCall> out;
        for (const RecordedCall& c : RecordedCalls())
            if (c.name == "Text") out.push_back(c);
        return out;
    }
    static const RecordedCall* TextCall(const std::u16string& text)
    {
        for (const RecordedCall& c : RecordedCalls())
            if (c.name == "Text" && c.text == text) return &c;
        return nullptr;
    }
    // Palette colour in force when the text was painted.
    static int ColourOf(const std::u16string& text)
    {
        int colour = -1;
        for (const RecordedCall& c : RecordedCalls()) {
            if (c.name == "Colour") colour = c.args[0];
            if (c.name == "Text" && c.text == text) return colour;
        }
        return -2;
    }
};

TEST_F(ScoreTexts, ControlCharactersSplitRunsSwitchStylesAndEndPrintedText)
{
    RecordedCalls().clear();
    DrawScoreText(u"one\x0Dtwo\x0Ethree\x09" u"four", 7, 2, nullptr, true, false, 10, -50, true, -1);
    std::vector<RecordedCall> t = Texts();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].text, u"one");
    EXPECT_EQ(t[1].text, u"two");
    EXPECT_EQ(t[3].text, u"four");
    EXPECT_LT(t[0].args[0], t[1].args[0]);
    EXPECT_LT(t[2].args[0], t[3].args[0]);

    RecordedCalls().clear();
    DrawScoreText(u"Allegro~ (ossia)", 7, 2, nullptr, true, false, 10, -50, true, -1);
    EXPECT_EQ(Texts().size(), 2u);
    EXPECT_EQ(ColourOf(u"Allegro"), 7);
    EXPECT_EQ(ColourOf(u" (ossia)"), 3);
    EXPECT_EQ(TextCall(u"~"), nullptr);
    PrintPass = true;
    RecordedCalls().clear();
    DrawScoreText(u"Allegro~ (ossia)", 7, 2, nullptr, true, false, 10, -50, true, -1);
    PrintPass = false;
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0].text, u"Allegro");

    MeasuringPass = true;
    RecordedCalls().clear();
    EXPECT_EQ(DrawScoreText(u"anything", 7, 2, nullptr, true, false, 10, -50, true, -1), 0);
    EXPECT_EQ(DrawTextRun(u"anything", 7, 2, false, false, false, 10, -50, true, false, true), 0);
    MeasuringPass = false;
    EXPECT_TRUE(RecordedCalls().empty());
}

TEST_F(ScoreTexts, NoteSymbolsAddTheirWidthAndRightAlignedRunsEndAtX)
{
    RecordedCalls().clear();
    const int number = DrawTextRun(u" = 120", 7, 2, false, false, false, 0, 0, true, false, true);
    RecordedCalls().clear();
    const int width = DrawScoreText(u"\x04 = 120", 7, 2, nullptr, true, false, 100, -50, true, -1);
    EXPECT_EQ(width, number + 9 * 2);   // zoom 2
    const int head = FindGlyph("chead")->code;
    ASSERT_EQ(GlyphsOf(head).size(), 1u);   // the crotchet head at x + 1
    EXPECT_DOUBLE_EQ(GlyphsOf(head)[0].x, 101);
    EXPECT_EQ(Count("LineTo"), 1);        // its stem
    const RecordedCall* digits = TextCall(u" = 120");
    ASSERT_NE(digits, nullptr);
    EXPECT_EQ(digits->args[0], 2 * (100 + 10));

    RecordedCalls().clear();
    const int w = DrawScoreText(u"Violin", 7, 14, nullptr, true, true, 200, -50, true, -1);
    const RecordedCall* name = TextCall(u"Violin");
    ASSERT_NE(name, nullptr);
    EXPECT_NEAR(name->args[0] + (w - 4), 400, 2);   // ends at x (device pixels)
}

TEST_F(ScoreTexts, EditedTextIsHighlightedOverItsSelectedRange)
{
    ScoreTextEdit = {5, 1, 3};
    RecordedCalls().clear();
    DrawScoreText(u"abcd", 2, 2, nullptr, true, false, 10, -50, true, 5);
    int fills = 0, colour = -1, textColour = -1;
    for (const RecordedCall& c : RecordedCalls()) {
        if (c.name == "Colour") colour = c.args[0];
        if (c.name == "FilledRect") {
            ++fills;
            EXPECT_EQ(colour, 15);
        }
        if (c.name == "Text" && c.text == u"abcd") textColour = colour;
    }
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(textColour, 7);   // the edited text in colour 7, drawn over the mark
    PerformanceModeOn = true;
    RecordedCalls().clear();
    DrawScoreText(u"abcd", 2, 2, nullptr, true, false, 10, -50, true, 5);
    PerformanceModeOn = false;
    EXPECT_EQ(Count("FilledRect"), 0);
}

TEST_F(ScoreTexts, LyricsBelowAndRehearsalMarksFramed)
{
    StreamBuilder b;
    b.Note(Note({16})).RelativeText(1, 0, -3, u"la").RelativeText(4, 2, 10, u"A");
    Walk(b);
    const RecordedCall* lyric = TextCall(u"la");
    ASSERT_NE(lyric, nullptr);
    EXPECT_EQ(lyric->args[0], 2 * 48);            // the note's column
    EXPECT_EQ(lyric->args[1], 2 * (Top + 12 + 4));   // 4 offset units below the middle
    EXPECT_EQ(ScreenItemTable[2].y1, Top + 16 - 13);
    const RecordedCall* mark = TextCall(u"A");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->args[1], 2 * (Top + 2));
    EXPECT_EQ(Count("RectOutline"), 1);
}

TEST_F(ScoreTexts, TheLyricBeingEditedShowsItsSelection)
{
    StreamBuilder b;
    b.Note(Note({16})).RelativeText(1, 0, -3, u"la");
    ScoreTextEdit = {2, 0, 1};   // the lyric's screen item, its first character
    Walk(b);
    int colour = -1, marks = 0;
    for (const RecordedCall& c : RecordedCalls()) {
        if (c.name == "Colour") colour = c.args[0];
        if (c.name == "FilledRect" && colour == 15) ++marks;
    }
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(ColourOf(u"la"), 7);
}

TEST_F(ScoreTexts, SelectedTextShowsItsAttachmentToTheStaff)
{
    StreamBuilder b;
    b.Note(Note({16})).RelativeText(21, 10, 20, u"f");
    ShowAttachment = true;
    options.selectedItem = 2;   // staff record, note, the dynamic
    Walk(b);
    ShowAttachment = false;
    int colour = -1, lines = 0;
    const auto& calls = RecordedCalls();
    for (std::size_t i = 1; i < calls.size(); ++i) {
        if (calls[i].name == "Colour") colour = calls[i].args[0];
        if (calls[i].name == "LineTo" && colour == 2) {
            ++lines;
            EXPECT_EQ(calls[i - 1].args[0], 2 * 48);           // from the staff's middle at the column
            EXPECT_EQ(calls[i - 1].args[1], -2 * (Top + 12));
            EXPECT_EQ(calls[i].args[0], 2 * 58);              // to the text's anchor
        }
    }
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(ColourOf(u"f"), 56);   // the selected item's colour
}

TEST_F(ScoreTexts, KindsWithoutDrawingStillTakeTheirBoxAndPlacementEntry)
{
    StreamBuilder b;
    b.Note(Note({16})).Text(2, {0, 0}, u"hidden").Text(13, {}, u"x").RelativeText(0, 0, 0, u"seen");
    Walk(b);
    EXPECT_EQ(TextCall(u"hidden"), nullptr);
    EXPECT_NE(TextCall(u"seen"), nullptr);
    EXPECT_EQ(ScreenItemCount, 6);   // staff record, note, two invisible boxes, text, system break
    EXPECT_EQ(ScreenItemTable[2].staff, -1);
    EXPECT_EQ(ScreenItemTable[3].staff, -1);
    EXPECT_LT(ScreenItemTable[2].x2, 0);
}

TEST_F(ScoreTexts, TextLongerThanTheBufferIsCutKeepingItsTerminator)
{
    std::u16string lyric(255, u'a');
    StreamBuilder b;
    b.RelativeText(0, 0, 0, lyric.c_str());
    char16_t buffer[ScoreTextBufferLength + 2];
    buffer[ScoreTextBufferLength + 1] = u'#';
    EXPECT_EQ(CopyTextOfItem(b.bytes.data(), buffer), ScoreTextBufferLength);
    EXPECT_EQ(buffer[ScoreTextBufferLength], 0);
    EXPECT_EQ(buffer[ScoreTextBufferLength + 1], u'#');
    Walk(b);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0].text.size(), std::size_t(ScoreTextBufferLength));
}

TEST_F(ScoreTexts, CodaSignsAndTheirWords)
{
    StreamBuilder b;
    b.Note(Note({16})).RelativeText(9, 20, 0, u"To Coda");
    Walk(b);
    const std::vector<Glyph> coda = GlyphsOf(FindGlyph("coda")->code);
    ASSERT_EQ(coda.size(), 1u);
    const RecordedCall* words = TextCall(u"To Coda");
    ASSERT_NE(words, nullptr);
    EXPECT_LT(words->args[0], 2 * coda[0].x);   // before the sign
    EXPECT_EQ(words->args[1] / 2, int(coda[0].y));

    StreamBuilder c;
    c.Note(Note({16})).RelativeText(9, 20, 0, u"Coda");
    Walk(c);
    const std::vector<Glyph> sign = GlyphsOf(FindGlyph("coda")->code);
    ASSERT_EQ(sign.size(), 1u);
    ASSERT_NE(TextCall(u"Coda"), nullptr);
    EXPECT_EQ(TextCall(u"Coda")->args[0], 2 * int(sign[0].x + 27));   // after the sign's 25 and 2
}

TEST_F(ScoreTexts, EndingBracketsCloseWithAHookOnlyBeforeABarLineOtherThanPlain)
{
    auto hooks = [] {
        int n = 0;
        const auto& calls = RecordedCalls();
        for (std::size_t i = 1; i < calls.size(); ++i)
            if (calls[i].name == "LineTo" && calls[i - 1].name == "MoveTo" && calls[i].args[0] == calls[i - 1].args[0] &&
                std::abs(calls[i].args[1] - calls[i - 1].args[1]) == 24)
                ++n;   // 12 units down at zoom 2
        return n;
    };
    for (int kind : {3, 0}) {
        StreamBuilder b;
        b.Note(Note({16})).Bar(0).Text(12, {0, StreamBuilder::SignedByte(20), 2}, u"1.");
        b.Note(Note({16})).Bar(0).Note(Note({16})).Bar(kind).Note(Note({16}));
        Walk(b);
        ASSERT_NE(TextCall(u"1."), nullptr);
        EXPECT_EQ(hooks(), kind == 3 ? 2 : 1) << kind;   // the opening hook, and the closing one
    }
}

TEST_F(ScoreTexts, ChordDiagramsShowOpenFingeredAndMutedStrings)
{
    StreamBuilder b;
    b.Note(Note({16})).Chord(0, 30, true, 0, 0, 0, true, 3, {7, 3, 2, 0, 1, 0});
    Walk(b);
    EXPECT_EQ(Count("Circle"), 2);   // two open strings
    EXPECT_EQ(Count("Disc"), 3);     // three fingered
    EXPECT_NE(TextCall(u"C"), nullptr);
    EXPECT_NE(TextCall(u"3fr"), nullptr);
    int crossStrokes = 0;
    const auto& calls = RecordedCalls();
    for (std::size_t i = 1; i < calls.size(); ++i)
        if (calls[i].name == "LineTo" && calls[i - 1].name == "MoveTo" && calls[i].args[0] != calls[i - 1].args[0] &&
            calls[i].args[1] != calls[i - 1].args[1])
            ++crossStrokes;
    EXPECT_EQ(crossStrokes, 2);   // the muted string's x
    // The name stands centred over the grid, above it.
    const RecordedCall* name = TextCall(u"C");
    const int gridLeft = 2 * 48, gridRight = 2 * (48 + 25);
    EXPECT_GT(name->args[0], gridLeft);
    EXPECT_LT(name->args[0], gridRight);
}

TEST_F(ScoreTexts, FingeringIsWrittenAtTheNextNote)
{
    StreamBuilder b;
    b.Text(15, {0x21, 0x05, 0, 0, 0}).Note(Note({16}));
    Walk(b);
    ASSERT_NE(TextCall(u"1"), nullptr);
    ASSERT_NE(TextCall(u"2"), nullptr);
    ASSERT_NE(TextCall(u"5"), nullptr);
    // Below the staff's top the digits run from the last: 5, 2, 1 downwards from the top.
    EXPECT_LT(TextCall(u"5")->args[1], TextCall(u"2")->args[1]);
    EXPECT_LT(TextCall(u"2")->args[1], TextCall(u"1")->args[1]);
    EXPECT_EQ(ScreenItemTable[1].y2 - ScreenItemTable[1].y1, 30);   // the fingering's box over three digits
}

// On a read page the fingering starts at its placement entry's top, which the placement lookup
// already gives at the page's layout scale: scaled a second time it stood a scale's fraction of
// the way down from the page's top, far above its note.
TEST_F(ScoreTexts, AFingeringOnAReadPageStartsAtItsPlacement)
{
    struct Case {
        double spacing;   // vertical percentage: the read page's layout scale
        double digitY;    // the digit's baseline, page units
    };
    for (const Case& c : {Case{100, 60 + 2 + 8}, Case{50, 30 + 2 + 8}, Case{25, 15 + 2 + 8}}) {
        OutputScoreSpacing.horizontal = OutputScoreSpacing.vertical = c.spacing;
        StreamBuilder b;
        b.Text(15, {0x01, 0, 0, 0, 0}).Note(Note({16}));
        Walk(b, {{200, 210, 60, 60}, {200, 220, 180, 200}});
        const RecordedCall* digit = TextCall(u"1");
        ASSERT_NE(digit, nullptr) << c.spacing;
        EXPECT_EQ(digit->args[1] / 2.0, c.digitY) << c.spacing;
    }
}

TEST_F(ScoreTexts, PageTextsKeepTheirPlacementBoxTheWidthOfTheirText)
{
    StreamBuilder b;
    b.PageText(5, 100, 20, u"Title");
    Walk(b);
    const RecordedCall* title = TextCall(u"Title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->args[0], 200);
    EXPECT_EQ(title->args[1], 2 * (20 + 13));
    const int width = ScreenItemTable[1].x2 - ScreenItemTable[1].x1;
    ASSERT_GT(width, 10);
    EXPECT_EQ(ScreenItemTable[1].staff, 1);   // the editor finds the text in the stream it was drawn from

    struct Case {
        int left, right;     // the placement entry
        int newLeft, newRight;
        bool moved;
    };
    // Page 600 wide: a centred title whose box is 10 too narrow grows on both sides and moves;
    // one 3 too narrow is left alone; one near the left margin grows to the right.
    const int c = 300 - width / 2;
    for (const Case& k : {Case{c + 5, c + width - 5, c, c + width, true}, Case{c, c + width - 3, c, c + width - 3, false},
                          Case{20, 20 + width - 10, 20, 20 + width, false}}) {
        StreamBuilder p;
        p.PageText(5, k.left, 20, u"Title");
        bool changed = false, namesChanged = false;
        options.layoutChanged = &changed;
        page.reset();
        StreamBuilder s;
        s.StaffRecord(40, Top);
        s.bytes.insert(s.bytes.end(), p.bytes.begin(), p.bytes.end());
        s.SystemBreak();
        page = std::make_unique<TestPage>(std::vector<StreamBuilder>{StreamBuilder{}, s});
        // The staff record's entry (left of the page), then the title's.
        page->page.rectangleCount = 2;
        page->page.rectangles[0][0] = -100, page->page.rectangles[0][1] = -99;
        page->page.rectangles[1][0] = k.left, page->page.rectangles[1][1] = k.right;
        StaffWalkCall call = options;
        call.page = &page->page;
        call.nameCount = &names;
        call.namesChanged = &namesChanged;
        DrawScoreStaves(call);
        EXPECT_NEAR(page->page.rectangles[1][0], k.newLeft, 1) << k.left;
        EXPECT_NEAR(page->page.rectangles[1][1], k.newRight, 1) << k.left;
        EXPECT_EQ(changed, k.moved) << k.left;
        const std::uint8_t* item = page->streams[1].data() + 7;   // after the staff record
        if (k.moved) {
            EXPECT_NEAR(item[3] | item[4] << 8, k.newLeft, 1);
        }
        changed = false;
        DrawScoreStaves(call);   // a further pass finds the text aligned
        EXPECT_FALSE(changed) << k.left;
        options.layoutChanged = nullptr;
    }
}

// A read page's own texts (its slot 0) are walked after every staff's page break and end, which
// have no placement entry: the title still takes its own entry, the one after the staves' items,
// and keeps it the width of its text (it had taken the entry two places on, past the table).
TEST_F(ScoreTexts, APageTextAfterTheStavesPageBreaksTakesItsOwnPlacementEntry)
{
    StreamBuilder s, texts;
    s.StaffRecord(40, Top).SystemBreak().PageBreak().EndOfStream();
    texts.PageText(5, 200, 20, u"Title");
    page = std::make_unique<TestPage>(std::vector<StreamBuilder>{texts, s});
    page->page.rectangleCount = 2;
    page->page.rectangles[0][0] = -100, page->page.rectangles[0][1] = -99;
    page->page.rectangles[1][0] = 200, page->page.rectangles[1][1] = 210;   // far narrower than the text
    bool changed = false, namesChanged = false;
    StaffWalkCall call = options;
    call.page = &page->page;
    call.nameCount = &names;
    call.namesChanged = &namesChanged;
    call.layoutChanged = &changed;
    DrawScoreStaves(call);
    EXPECT_GT(page->page.rectangles[1][1] - page->page.rectangles[1][0], 30);
    EXPECT_EQ(page->page.rectangles[0][1], -99);   // the staff record's entry is left alone
}

} // namespace
