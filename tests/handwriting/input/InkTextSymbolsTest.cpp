// Typed texts, chord symbols and palette marks: the kind a typed text takes, the box stroke of a
// new text, the palette's codes applied to strokes and read back from their symbols.
#include "InkTestSupport.h"

#include "handwriting/input/InkSymbols.h"
#include "handwriting/input/InkTextSymbols.h"

namespace {

using InkTextSymbolsTest = InkTest;

TEST_F(InkTextSymbolsTest, TypedTextsTakeTheirKindFromTheirLeadingSign)
{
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
    struct Kind {
        int32_t kind;
        uint8_t type;
    } kinds[] = {{14, 6}, {15, 5}, {20, 5}, {21, 7}, {22, 8}, {23, 9}, {13, 5}, {24, 5}};
    for (const Kind& k : kinds)
        EXPECT_EQ(textKindForScoreText(k.kind), k.type) << k.kind;
    for (char16_t c : {u'\x1f', u'\x7f', u'\x9f'})
        EXPECT_TRUE(isControlOrSpaceCode(c)) << int(c);
    for (char16_t c : {u' ', u'a', u'\xa0'})
        EXPECT_FALSE(isControlOrSpaceCode(c)) << int(c);
}

TEST_F(InkTextSymbolsTest, ANewTextIsAStrokeRoundItsBox)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    struct Case {
        const char16_t* text;
        uint8_t type;
        int32_t y;
        bool tuplet;
    } cases[] = {{u"=120", InkSymbolTempo, -1, false}, {u"3", InkSymbolText, 40, true},
                 {u"11", InkSymbolText, 40, false},    {u"dolce", InkSymbolText, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const int32_t width = createTextSymbol(bar, c.text, c.type, 100, c.y, 0, true);
        CInkStroke* s = bar->lastStroke;
        ASSERT_EQ(bar->EndStroke, s);
        ASSERT_EQ(symbolTypeOf(s->symbol), c.type);
        const InkRect r = getSymbolRect(s->symbol);
        EXPECT_EQ(r.right - r.left, width);
        EXPECT_EQ(r.left, 100);
        ASSERT_EQ(s->pointCount, 4u);
        EXPECT_EQ(s->points[0].x, r.left);
        EXPECT_EQ(s->points[0].y, r.top);
        EXPECT_EQ(s->points[2].x, r.right);
        EXPECT_EQ(s->points[2].y, r.bottom);
        EXPECT_LE(r.bottom, staffRowHeight(staffRowOfPart(0)));
        if (c.type == InkSymbolTempo)
            EXPECT_EQ(r.top, 0);
        EXPECT_EQ(isTupletNumberText(s), c.tuplet);
    }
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
        EXPECT_EQ(static_cast<InkMarkPayload*>(s->symbol->payload)->code, code <= 40 ? -1 : -2);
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
    EXPECT_EQ(paletteCodeOfSymbol(clef->symbol), 3);
    CInkStroke* tool = AddStroke(bar, {{10, 20}, {40, 60}});
    tool->flags |= StrokeTool28;
    applyPaletteCode(bar, tool, 44, false);
    EXPECT_EQ(tool->symbol, nullptr);
    CInkStroke* other = AddStroke(bar, {{10, 20}, {40, 60}});
    applyPaletteCode(bar, other, 12, false);
    ASSERT_NE(other->symbol, nullptr);
    EXPECT_EQ(other->symbol->type, 0);
    EXPECT_EQ(other->symbol->payload, nullptr);
    EXPECT_EQ(paletteCodeOfSymbol(other->symbol), 99999);
}

} // namespace
