// What the stroke drawing and the chrome decide before they draw: dot shapes, colours and
// opacities by pen and selection, bar counts, the kinds the views keep, the predefined pictures'
// glyphs, transposition suffixes, the header's texts, the adaptation text over time, fades and hints.
#include "handwriting/HandwritingChrome.h"
#include "handwriting/HandwritingPaintingServices.h"
#include "handwriting/HandwritingStrokeDrawing.h"
#include "input/InkTestSupport.h"

#include <string>

namespace {

// Colour channels are 16 bits wide and the tests write 8-bit values. Multiplying by 257 maps 0 to
// 0 and 255 to 65535, so both ends of the range match exactly.
bool SameColour(ColourTriple c, int r, int g, int b)
{
    return c.red == r * 257 && c.green == g * 257 && c.blue == b * 257;
}

TEST(StrokeDrawing, DotsAreDiscsOrSmallSquaresByTheirScaledSize)
{
    // Sizes are scaled, then rounded: the least size 9 at 0.3 gives 2.7, so 3, while 14 at 0.3
    // gives 4.2, so 4. The cases of size 3 and below become squares, those of 4 and above discs.
    // The radius is half the size rounded up, so 9 gives 5. The field for the shape not used stays
    // 0.
    struct Case {
        int32_t penWidth;
        float scale;
        int32_t size, radius, square;
    };
    const Case cases[] = {
        {4, 1.0f, 9, 5, 0},     // the least dot size wins over a thin pen
        {4, 0.3f, 3, 0, 3},
        {4, 0.2f, 2, 0, 2},
        {4, 0.05f, 1, 0, 2},    // never below one unit, drawn as the small square
        {14, 1.0f, 14, 7, 0},
        {14, 0.3f, 4, 2, 0},
    };
    for (const Case& c : cases) {
        const DotShape dot = dotShape(c.penWidth, c.scale, 1.0f);
        EXPECT_EQ(dot.size, c.size) << c.penWidth << " " << c.scale;
        EXPECT_EQ(dot.discRadius, c.radius) << c.penWidth << " " << c.scale;
        EXPECT_EQ(dot.squareSide, c.square) << c.penWidth << " " << c.scale;
    }
}

TEST(StrokeDrawing, ColoursAndOpacitiesFollowThePenAndTheSelection)
{
    // The colour handed in for ordinary strokes. It comes back unchanged for flags 0; the rows
    // with a flag set replace it.
    const ColourTriple caller{48 * 257, 48 * 257, 192 * 257};
    struct Case {
        uint16_t flags;
        int normal[3], selected[3];
    };
    const Case cases[] = {
        {0, {48, 48, 192}, {60, 110, 255}},
        {StrokeTool28, {224, 32, 32}, {124, 16, 16}},
        {StrokeTool29, {192, 192, 224}, {128, 128, 255}},
        {StrokeTool30, {255, 255, 255}, {201, 202, 200}},
        {0x80, {192, 192, 192}, {60, 110, 255}},
        // A red-pen stroke that is also a template is dark red when selected, template-blue when not.
        {StrokeTool28 | StrokeTool29, {192, 192, 224}, {124, 16, 16}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(SameColour(strokeNormalColour(c.flags, caller), c.normal[0], c.normal[1], c.normal[2])) << c.flags;
        // The selected colour is worked out from the flags alone; the caller's colour plays no
        // part.
        EXPECT_TRUE(SameColour(strokeSelectedColour(c.flags), c.selected[0], c.selected[1], c.selected[2])) << c.flags;
    }
    struct Opacity {
        uint16_t flags;
        bool selected, faint;
        int32_t expected;
    };
    // With a full opacity of 255 passed in, a plain stroke is drawn at 191 and rises to 255 when
    // selected. The StrokeTool30 stroke is at 255 even unselected. Faint wins over selected: the
    // last case has both and gives 32.
    for (const Opacity& o : {Opacity{0, false, false, 191}, Opacity{0, true, false, 255},
                             Opacity{StrokeTool30, false, false, 255}, Opacity{0, true, true, 32}})
        EXPECT_EQ(strokeOpacity(o.flags, o.selected, o.faint, 255), o.expected) << o.flags << o.selected << o.faint;
}

TEST(StrokeDrawing, BarCountsAreTwoToTenInAtMostTwoFigures)
{
    struct Case {
        const char16_t* text;
        bool count;
    };
    // Length and value are both checked: "12" has two figures but is above ten, and "010" is worth
    // ten but has three. The failure message narrows the text unit by unit, which is enough for
    // these ASCII strings.
    for (const Case& c : {Case{u"7", true}, Case{u"2", true}, Case{u"10", true}, Case{u"12", false},
                          Case{u"1", false}, Case{u"010", false}, Case{u"", false}, Case{u"7a", false}})
        EXPECT_EQ(isBarCountText(c.text), c.count) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    // Halves go away from zero on both sides. Rounding halves to even would give -2 and 2 here.
    EXPECT_EQ(roundHalfAway(-2.5), -3);
    EXPECT_EQ(roundHalfAway(2.5), 3);
}

TEST(StrokeDrawing, PredefinedPicturesNameTheirGlyphsAndOnlyThePresetScoreShowsThem)
{
    struct Case {
        int32_t kind;
        const char* name;
        int32_t offset;
    };
    for (const Case& c : {Case{1, "tclef", 3}, Case{3, "bclef", 1}, Case{4, "aclef", 2}, Case{24, "44", 0},
                          Case{26, "ts1", 0}, Case{34, "ts9", 0}, Case{35, "ts0", 0}, Case{37, "sharp", 0}}) {
        // The outputs start at values no case expects, null and -1, so a call that reports success
        // without filling them in fails below.
        const char* name = nullptr;
        int32_t offset = -1;
        ASSERT_TRUE(predefinedSymbolGlyph(c.kind, &name, &offset)) << c.kind;
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(offset, c.offset) << c.kind;
    }
    const char* name = nullptr;
    int32_t offset = 0;
    // Kinds 2 and 39 have no glyph, so callers must look at the result before they use the name or
    // offset.
    EXPECT_FALSE(predefinedSymbolGlyph(2, &name, &offset));
    EXPECT_FALSE(predefinedSymbolGlyph(39, &name, &offset));
    EXPECT_TRUE(isPresetAuthoringScore(PresetScoreTitle, PresetScoreComposer, PresetScoreCopyright));
    EXPECT_FALSE(isPresetAuthoringScore(u"Sonata", PresetScoreComposer, PresetScoreCopyright));
    EXPECT_FALSE(isPresetAuthoringScore(PresetScoreTitle, nullptr, PresetScoreCopyright));
}

TEST(Chrome, TranspositionSuffixesLeaveOctavesOut)
{
    struct Case {
        int32_t t;
        const char16_t* suffix;
    };
    // The suffix shows the opposite sign of the value: -2 reads "(+2)". One octave either way,
    // like 0, gives no suffix, but a larger shift is not reduced by its octave: -14 reads "(+14)",
    // not "(+2)".
    for (const Case& c : {Case{-2, u" (+2)"}, Case{3, u" (-3)"}, Case{12, u""}, Case{-12, u""}, Case{0, u""},
                          Case{-14, u" (+14)"}})
        EXPECT_EQ(transpositionSuffix(c.t), c.suffix) << c.t;
}

TEST(Chrome, TheHeaderShowsWhatItsLayoutLeavesRoomFor)
{
    EXPECT_EQ(headerLayoutKind(true, 100, true, false), 0);
    EXPECT_EQ(headerLayoutKind(false, 300, true, false), 0);
    // The boundary is at 170: one unit less gives kind 2, and 170 itself gives kind 1. At 300 the
    // result is already 0.
    EXPECT_EQ(headerLayoutKind(false, 169, true, false), 2);
    EXPECT_EQ(headerLayoutKind(false, 170, true, false), 1);
    // Each of the last two arguments can turn the same 169 from kind 2 into 0: the third by being
    // false, the fourth by being true.
    EXPECT_EQ(headerLayoutKind(false, 169, false, false), 0);
    EXPECT_EQ(headerLayoutKind(false, 169, true, true), 0);
    struct Case {
        bool typeset;
        const char16_t* part;
        bool parts;
        int32_t pages, kind;
        const char16_t* combined;
    };
    // The last row passes a part name too, but a typeset score shows its page in place of the
    // part.
    const Case cases[] = {
        {false, u"Flute", true, 0, 1, u"Song - Flute"},
        {false, u"Flute", true, 0, 2, u"Flute"},           // a low strip: the part alone
        {false, nullptr, false, 0, 0, u"Song"},            // no parts: the score name alone
        {true, u"Flute", true, 3, 0, u"Song - Page 2 of 3"},
    };
    // The page is fixed at 2 and the transposition at 0, so these rows show no suffix and the page
    // appears just where the score is typeset.
    for (const Case& c : cases)
        EXPECT_EQ(headerTexts(u"Song", c.typeset, 2, c.pages, c.part, 0, false, c.parts, c.kind).combined, c.combined);
    // A transposition of -2, with the flag after it set, adds its suffix behind the part name.
    EXPECT_EQ(headerTexts(u"Song", false, 1, 0, u"Clarinet", -2, true, true, 1).combined, u"Song - Clarinet (+2)");
}

class ChromeTest : public InkTest
{
protected:
    void SetUp() override
    {
        // Chrome state and painting services are shared by the whole process. They are reset
        // before and after each test, so a fade or hook left by one cannot change another.
        InkTest::SetUp();
        resetHandwritingChrome();
        resetPaintingServices();
    }
    void TearDown() override
    {
        resetHandwritingChrome();
        resetPaintingServices();
        InkTest::TearDown();
    }
};

TEST_F(ChromeTest, TheAdaptationTextShrinksOverASecondOnceFourPercentIsReached)
{
    struct Step {
        int32_t percent, now;
        bool shown;
        const char16_t* text;
        bool right;
        int32_t colour;
    };
    // The steps must run in this order, since the time when 4 % was reached is remembered from one
    // call to the next. The full text has 37 characters and the short one 11, so 26 go over the
    // second that starts at 2000.
    const Step steps[] = {
        {3, 1000, true, u"Adapting to your handwriting style - ", true, 54},
        {4, 2000, true, u"Adapting to your handwriting style - ", true, 2},   // the shrinking starts
        {4, 2500, true, u"Adapting to your handwri", true, 2},                // cut to 37 - 26 x 0.5 = 24
        {4, 3000, true, u"Adapting - ", false, 2},                            // a second later: the short text
        {57, 9000, true, u"Adapting - ", false, 2},
        {100, 9100, false, u"", false, 0},
    };
    for (const Step& s : steps) {
        const AdaptationText a = adaptationText(s.percent, s.now);
        EXPECT_EQ(a.shown, s.shown) << s.percent << "@" << s.now;
        // Once the text is hidden its other fields are not checked; the values in that row are
        // fillers.
        if (!s.shown)
            continue;
        EXPECT_EQ(a.text, s.text) << s.percent << "@" << s.now;
        // A redraw is wanted in the steps at 2000 and 2500. The first step is right-aligned too
        // but has another colour, and the short text needs no animation.
        EXPECT_EQ(a.redraw, s.right && s.colour == 2) << s.percent << "@" << s.now;   // while shrinking
        EXPECT_EQ(a.rightAligned, s.right) << s.percent << "@" << s.now;
        EXPECT_EQ(a.colourEntry, s.colour) << s.percent << "@" << s.now;
    }
    // Restored state starts again from nothing shown: a jump to 5 % shrinks once more.
    resetAdaptationProgress();
    // Had the old start time of 2000 been kept, 20000 would be far past the second and give the
    // short text, which is not right-aligned.
    EXPECT_TRUE(adaptationText(5, 20000).rightAligned);
}

TEST_F(ChromeTest, AChromeFadeLasts200Ms)
{
    bool redraw = false;
    // With no fade running, the factor is full and no redraw is asked for.
    EXPECT_FLOAT_EQ(chromeFadeFactor(0, &redraw), 1.0f);
    EXPECT_FALSE(redraw);
    HandwritingChrome().chromeFadeInStart = 1000;
    // 50 of 200 ms have passed, so 50 / 200 = 0.25.
    EXPECT_FLOAT_EQ(chromeFadeFactor(1050, &redraw), 0.25f);
    EXPECT_TRUE(redraw);
    EXPECT_FLOAT_EQ(chromeFadeFactor(1200, &redraw), 1.0f);
    // The call that reaches the end also sets the start back to -1, which means no fade. Reading
    // the factor therefore changes the state.
    EXPECT_EQ(HandwritingChrome().chromeFadeInStart, -1);
    HandwritingChrome().chromeFadeOutStart = 2000;
    // Fading out counts down: 1 - 100 / 200 = 0.5. At 2300 the 200 ms are over and the factor
    // stays at 0 instead of going negative.
    EXPECT_FLOAT_EQ(chromeFadeFactor(2100, &redraw), 0.5f);
    EXPECT_FLOAT_EQ(chromeFadeFactor(2300, &redraw), 0.0f);
}

TEST_F(ChromeTest, HintsNeedTheirToolAndTheZoomHintsNeverShow)
{
    MakeParts(1, 2);
    // Static, so that the hook's lambda can read it without a capture; the loop below changes it
    // between calls.
    static int32_t tool;
    PaintingServices().currentTool = [] { return tool; };
    struct Case {
        int32_t tool;
        int hint;   // index in the table
        int32_t group;
        bool visible;
    };
    const Case cases[] = {
        {25, 0, 3, false}, {25, 1, 4, false},                       // the pinch hints
        {27, 2, 0, true},  {26, 2, 0, false}, {27, 3, 0, true},    // chord and text bands
        {28, 4, 0, true},  {29, 5, 0, true},  {28, 5, 0, false},
        {26, 6, 0, true},  {26, 7, 0, true},  {26, 6, 3, false},    // another group
    };
    for (const Case& c : cases) {
        tool = c.tool;
        EXPECT_EQ(isHintVisible(c.group, c.hint), c.visible) << c.tool << " " << c.hint << " " << c.group;
    }
    tool = 27;
    // Hides band 1 alone. Tool and group are those with which hints 2 and 3 were both visible
    // above, so the band makes the difference: hint 2 depends on band 1 and hint 3 does not.
    PaintingServices().isBandVisible = [](int32_t kind) { return kind != 1; };
    EXPECT_FALSE(isHintVisible(0, 2));   // the upper band is out of view
    EXPECT_TRUE(isHintVisible(0, 3));
}

} // namespace
