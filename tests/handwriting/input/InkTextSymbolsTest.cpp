// Typed texts, chord symbols and palette marks: the kind a typed text takes, the box stroke of a
// new text, text typed at the pen as one symbol or as lyrics under the note columns, the palette's
// codes applied to strokes and read back from their symbols.
#include "InkTestSupport.h"

#include "handwriting/input/InkSymbols.h"
#include "handwriting/input/InkTextSymbols.h"
#include "../../platform/RecordingAlertBox.h"

#include <string>
#include <vector>

namespace {

using InkTextSymbolsTest = InkTest;

// A namespace-scope counter, so the lambda given to writeSettingsFile can raise it without
// capturing anything. SetUp puts it back to 0, as its value would otherwise carry over from one
// test to the next.
int SettingsWrites = 0;

// Replaces the writing of the settings file with a counter and starts each test with the tuplet
// notice unshown. Both the services and the notice flag are globals, so they are put back on the
// way out as well.
class InkTextEntryTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        // The flag has to be false before a test types a tuplet number: left true by an earlier
        // test, it would keep the notice from appearing.
        TupletNoticeShown = false;
        SettingsWrites = 0;
        TextEntryServices().writeSettingsFile = [] { ++SettingsWrites; };
    }
    void TearDown() override
    {
        // Assigning a default-made object drops the counting hook, so later tests do not go on
        // counting here.
        TextEntryServices() = InkTextEntryServices();
        TupletNoticeShown = false;
        InkTest::TearDown();
    }
    // The text symbols of the bar from the first stroke on: their texts and boxes.
    struct Placed {
        uint8_t type;
        std::u16string text;
        InkRect rect;
    };
    // Walks the stroke list and skips strokes without a symbol, without a payload or with a type
    // below InkSymbolText, as only the rest are read as InkTextPayload. Results keep list order,
    // which the tests use to match the nth text with the nth word. Each text is copied, so it
    // stays usable after the bar is cleared.
    static std::vector<Placed> TextsOf(const CInkBar* bar)
    {
        std::vector<Placed> out;
        for (const CInkStroke* s = bar->firstStroke; s; s = s->next)
            if (s->symbol && s->symbol->payload && s->symbol->type >= InkSymbolText)
                out.push_back({s->symbol->type, static_cast<const InkTextPayload*>(s->symbol->payload)->text,
                               getSymbolRect(s->symbol)});
        return out;
    }
};

TEST_F(InkTextSymbolsTest, TypedTextsTakeTheirKindFromTheirLeadingSign)
{
    // The sign alone does not settle the type: "=Allegro" gives 9 but "=legato" gives 7, and "ff"
    // gives 7 with or without the sign. A number after "=" counts only within bounds: 120 gives 9,
    // while 19 and 1000 fall back to 5, as does a sign standing alone.
    struct Case {
        const char16_t* text;
        uint8_t type;
    } cases[] = {
        {u"=Allegro", 9}, {u"=legato", 7}, {u".legato", 7}, {u".stacc", 7}, {u".pizz", 8}, {u"=120", 9},
        {u"=1000", 5},    {u"=19", 5},     {u"Allegro", 5}, {u"legato", 5}, {u"ff", 7},     {u"p", 7},
        {u"piano", 5},    {u".", 5},       {u"=", 5},       {u"=ff", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyTypedText(c.text), c.type)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    // Kinds 21, 22 and 23 give 7, 8 and 9, and 14 gives 6. The neighbours 13, 15, 20 and 24 check
    // the edges of those values, where the answer is 5.
    struct Kind {
        int32_t kind;
        uint8_t type;
    } kinds[] = {{14, 6}, {15, 5}, {20, 5}, {21, 7}, {22, 8}, {23, 9}, {13, 5}, {24, 5}};
    for (const Kind& k : kinds)
        EXPECT_EQ(textKindForScoreText(k.kind), k.type) << k.kind;
    for (char16_t c : {u'\x1f', u'\x7f', u'\x9f'})
        EXPECT_TRUE(isControlOrSpaceCode(c)) << int(c);
    // Despite the function's name, an ordinary space is not accepted, and neither is 0xa0, the
    // code right after the accepted 0x9f.
    for (char16_t c : {u' ', u'a', u'\xa0'})
        EXPECT_FALSE(isControlOrSpaceCode(c)) << int(c);
}

TEST_F(InkTextSymbolsTest, ANewTextIsAStrokeRoundItsBox)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    // "3" and "11" share type and height, so only their digits can decide whether the text is a
    // tuplet number.
    struct Case {
        const char16_t* text;
        uint8_t type;
        int32_t y;
        bool tuplet;
    } cases[] = {{u"=120", InkSymbolTempo, -1, false}, {u"3", InkSymbolText, 40, true},
                 {u"11", InkSymbolText, 40, false},    {u"dolce", InkSymbolText, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The new stroke is not returned, only the width of its box; the stroke is found as the
        // last one of the bar.
        const int32_t width = createTextSymbol(bar, c.text, c.type, 100, c.y, 0, true);
        CInkStroke* s = bar->lastStroke;
        ASSERT_EQ(bar->EndStroke, s);
        ASSERT_EQ(symbolTypeOf(s->symbol), c.type);
        const InkRect r = getSymbolRect(s->symbol);
        EXPECT_EQ(r.right - r.left, width);
        EXPECT_EQ(r.left, 100);
        // Points 0 and 2 are opposite corners, left top and right bottom. The count is asserted
        // first because the lines below index the points.
        ASSERT_EQ(s->pointCount, 4u);
        EXPECT_EQ(s->points[0].x, r.left);
        EXPECT_EQ(s->points[0].y, r.top);
        EXPECT_EQ(s->points[2].x, r.right);
        EXPECT_EQ(s->points[2].y, r.bottom);
        EXPECT_LE(r.bottom, staffRowHeight(staffRowOfPart(0)));
        if (c.type == InkSymbolTempo) {
            EXPECT_EQ(r.top, 0);
        }
        EXPECT_EQ(isTupletNumberText(s), c.tuplet);
    }
    // This is the "dolce" stroke of the last case. Replacing its text also changes its type from
    // text to tempo, while its left edge stays at 100.
    CInkStroke* s = bar->lastStroke;
    ASSERT_TRUE(replaceSymbolText(s, u"=Allegro"));
    EXPECT_EQ(s->symbol->type, InkSymbolTempo);
    EXPECT_EQ(s->points[0].x, 100);
    EXPECT_EQ(getSymbolRect(s->symbol).left, 100);
}

TEST_F(InkTextSymbolsTest, PaletteCodesMakeMarksAndAreReadBack)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    for (int32_t code = 39; code <= 48; ++code) {
        SCOPED_TRACE(code);
        CInkStroke* s = AddStroke(bar, {{10, 20}, {40, 60}});
        applyPaletteCode(bar, s, code, false);
        ASSERT_NE(s->symbol, nullptr);
        EXPECT_EQ(s->symbol->type, code <= 40 ? InkSymbolRepeatMark : InkSymbolOrnament);
        // The payload's code is the same for every mark of a type, -1 for 39 and 40 and -2 for 41
        // to 48, so it cannot tell the marks apart; the read-back below must still return the
        // exact code.
        EXPECT_EQ(static_cast<InkMarkPayload*>(s->symbol->payload)->code, code <= 40 ? -1 : -2);
        // InkRect is ordered top, left, bottom, right: points (10, 20) and (40, 60) give 20, 10,
        // 60, 40.
        EXPECT_EQ(getSymbolRect(s->symbol), (InkRect{20, 10, 60, 40}));
        EXPECT_EQ(s->flags & 0x0F00, 0x0800);
        EXPECT_EQ(paletteCodeOfSymbol(s->symbol), code);
    }
    // A coda mark can become a pedal; a clef, or a stroke of the canvas tools, takes no code.
    CInkStroke* mark = AddStroke(bar, {{10, 20}, {40, 60}});
    applyPaletteCode(bar, mark, 39, false);
    applyPaletteCode(bar, mark, 41, false);
    EXPECT_EQ(paletteCodeOfSymbol(mark->symbol), 41);
    CInkStroke* clef = AddStroke(bar, {{10, 20}, {40, 60}});
    AddSymbol<InkClefPayload>(clef, InkSymbolClef, false)->kind = 7;
    applyPaletteCode(bar, clef, 44, false);
    EXPECT_EQ(clef->symbol->type, InkSymbolClef);
    // A clef reads back as a palette code too, and not as its own kind: kind 7 gives 3. Had code
    // 44 been applied, it would give 44.
    EXPECT_EQ(paletteCodeOfSymbol(clef->symbol), 3);
    CInkStroke* tool = AddStroke(bar, {{10, 20}, {40, 60}});
    tool->flags |= StrokeTool28;
    applyPaletteCode(bar, tool, 44, false);
    EXPECT_EQ(tool->symbol, nullptr);
    CInkStroke* other = AddStroke(bar, {{10, 20}, {40, 60}});
    // A code outside the marks still leaves a symbol on the stroke, but one of type 0 with no
    // payload, and 99999 is read back for it.
    applyPaletteCode(bar, other, 12, false);
    ASSERT_NE(other->symbol, nullptr);
    EXPECT_EQ(other->symbol->type, 0);
    EXPECT_EQ(other->symbol->payload, nullptr);
    EXPECT_EQ(paletteCodeOfSymbol(other->symbol), 99999);
}

TEST_F(InkTextEntryTest, TypedTextsBecomeOneSymbolOrLyricsUnderTheNoteColumns)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    // Heads alone at 100, 300 and 500 (bar coordinates): the note columns.
    const auto withNotes = [bar] {
        // Clearing first removes the texts of the previous case, which TextsOf would otherwise
        // count again.
        clearBarStrokes(bar);
        for (int32_t c : {100, 300, 500})
            AddItem(AddStroke(bar, {{c - 10, 10}, {c + 10, 30}}), 1, c, 0, c - 10, c + 10);
    };
    // Takes the tuplet notice that the "3" case brings up, as SetUp has marked it unshown.
    RecordingAlertBox alerts;
    // The pen x that falls at 0 in the bar, so origin + 240 is typed at bar coordinate 240.
    const int32_t origin = -xInBar(0, bar);
    const double sp = currentStaffSpacing();
    ASSERT_LT(0.75 * sp, 200.0);
    // Must outlive the cases, which hold only a pointer to its characters. Of its 300 characters
    // the first 255 are expected as a single word.
    const std::u16string longWord(300, u'x');
    struct Case {
        const char16_t* text;
        int32_t x;
        // A hyphen stays at the end of its syllable and starts a new word after it; spaces
        // separate words and are dropped, however many there are.
        std::vector<std::u16string> words;   // empty: nothing added
        uint8_t type;
        bool centred;                        // on x by half its width; else at x or the columns
    } cases[] = {
        {u"mf", 240, {u"mf"}, InkSymbolExpression, true},
        {u"=120", 240, {u"=120"}, InkSymbolTempo, false},
        {u".pizz", 240, {u".pizz"}, InkSymbolTechnique, false},
        {u"3", 240, {u"3"}, InkSymbolText, false},
        // Not a tuplet number: a lyric, moved to the nearest column.
        {u"11", 240, {u"11"}, InkSymbolText, false},
        {u"hal-le-lu-jah", 90, {u"hal-", u"le-", u"lu-", u"jah"}, InkSymbolText, false},
        {u"  to  be ", 320, {u"to", u"be"}, InkSymbolText, false},
        {longWord.c_str(), 90, {longWord.substr(0, 255)}, InkSymbolText, false},
        {u"   ", 90, {}, InkSymbolText, false},
        {u"", 90, {}, InkSymbolText, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::min<size_t>(20, std::char_traits<char16_t>::length(c.text))));
        withNotes();
        // The result is true exactly when something was added, so blank and empty texts must give
        // false.
        EXPECT_EQ(enterTextSymbol(bar, c.text, origin + c.x), !c.words.empty());
        const std::vector<Placed> placed = TextsOf(bar);
        ASSERT_EQ(placed.size(), c.words.size());
        for (size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i].type, c.type) << i;
            EXPECT_EQ(placed[i].text, c.words[i]) << i;
        }
        if (placed.empty())
            continue;
        const InkRect first = placed[0].rect;
        // Lyrics are left out here because they move to a column. "3" has the same type as they do
        // but stays where it was typed.
        if (c.type != InkSymbolText || c.text == std::u16string(u"3")) {
            const int32_t halfWidth = c.centred ? (first.right - first.left) / 2 : 0;
            EXPECT_EQ(first.left, c.x - halfWidth);
        }
        if (c.type == InkSymbolTempo) {
            EXPECT_EQ(first.top, 0);
        }
        if (c.type == InkSymbolExpression) {   // one staff: at the bottom of the row
            EXPECT_EQ(first.bottom, staffRowHeight(staffRowOfPart(0)));
        }
    }
    // The lyric's syllables: under the columns from the one nearest 90, the last just past the
    // word before it when no column is left; "to" from 320 to the column at 300, "be" at 500.
    withNotes();
    ASSERT_TRUE(enterTextSymbol(bar, u"hal-le-lu-jah", origin + 90));
    std::vector<Placed> placed = TextsOf(bar);
    ASSERT_EQ(placed.size(), 4u);
    EXPECT_EQ(placed[0].rect.left, 100);
    EXPECT_EQ(placed[1].rect.left, 300);
    EXPECT_EQ(placed[2].rect.left, 500);
    // With no fourth column, "jah" starts half a staff spacing past the end of "lu-": at a spacing
    // of 40 and a width of 60, that is 500 + 20 + 60 = 580.
    EXPECT_EQ(placed[3].rect.left,
              static_cast<int32_t>(500 + 0.5 * sp + (placed[2].rect.right - placed[2].rect.left)));
    withNotes();
    // 320 is 20 from the column at 300 and 180 from the one at 500, so the first word moves back
    // to 300.
    ASSERT_TRUE(enterTextSymbol(bar, u"to be", origin + 320));
    placed = TextsOf(bar);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].rect.left, 300);
    EXPECT_EQ(placed[1].rect.left, 500);
    // A bar without notes takes the lyric at x.
    clearBarStrokes(bar);
    ASSERT_TRUE(enterTextSymbol(bar, u"la", origin + 77));
    EXPECT_EQ(TextsOf(bar).at(0).rect.left, 77);
}

TEST_F(InkTextEntryTest, TheHeaderBarHandsItsTextOnAndATupletNumberShowsTheNoticeOnce)
{
    MakeParts(1, 1);
    CInkBar* header = TrackModel.tracks[0].firstBar;
    ASSERT_TRUE(isFirstBar(header));
    // While the part has no music bar yet, the text is refused and the header stays empty.
    EXPECT_FALSE(enterTextSymbol(header, u"=120", 200));
    EXPECT_EQ(TextsOf(header).size(), 0u);

    insertBar(nullptr, false, 0, false, false);
    CInkBar* music = header->next;
    ASSERT_NE(music, nullptr);
    // Set back to the header so that the check below shows the text entry itself moving the
    // current bar on.
    TrackModel.tracks[0].currentBar = header;
    RecordingAlertBox alerts;
    ASSERT_TRUE(enterTextSymbol(header, u"3", 200));
    EXPECT_EQ(TrackModel.tracks[0].currentBar, music);
    EXPECT_EQ(TextsOf(header).size(), 0u);
    ASSERT_EQ(TextsOf(music).size(), 1u);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    // rfind with position 0 tests only how the message begins, so its later wording is free to
    // change.
    EXPECT_EQ(alerts.alerts[0].message.rfind(u"Important: Quiverel adds tuplets automatically", 0), 0u);
    EXPECT_TRUE(TupletNoticeShown);
    EXPECT_EQ(SettingsWrites, 1);
    // Once shown, never again; other texts show nothing.
    ASSERT_TRUE(enterTextSymbol(nullptr, u"10", 200));
    ASSERT_TRUE(enterTextSymbol(nullptr, u"dolce", 200));
    // A null bar stands for the current one, now the music bar, which holds "3", "10" and "dolce".
    EXPECT_EQ(TextsOf(music).size(), 3u);
    EXPECT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(SettingsWrites, 1);
}

} // namespace
