// The score font set: factors, symbol sizes, glyph and line offsets, item scales and the queue.
#include "platform/DrawingServices.h"
#include "platform/ScoreFontSet.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The stubs installed in SetUp capture nothing and read these variables at the moment of the call,
// so a test can change the zoom or start a gesture after its set has been built.
double Zoom = 1.0;
bool Gesture = false;
int GlyphTableBuilds = 0;

// Gives every kind a size that can be told apart: kind 5 gets 15, kind 7 gets 17 and is the bold
// one. Kind 5 also gets its italic file in lower case, on which the pair kerning test relies. The
// copy stops at capacity - 1 to leave room for the terminator.
void KindFont(TCHAR* face, int capacity, std::int32_t*, double* size, int* style, int kind)
{
    const char* file = kind == 5 ? "ebgaramond12-italic.ttf" : "EBGaramond12-Regular.ttf";
    int i = 0;
    for (; file[i] && i < capacity - 1; ++i)
        face[i] = TCHAR(file[i]);
    face[i] = 0;
    *size = 10 + kind;
    *style = kind == 7 ? 1 : 0;
}

class ScoreFontSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Zoom = 1.0;
        Gesture = false;
        GlyphTableBuilds = 0;
        TheDrawingServices.getCurrentZoom = [] { return Zoom; };
        TheDrawingServices.isZoomGestureActive = [] { return Gesture; };
        TheDrawingServices.buildGlyphTable = [] { ++GlyphTableBuilds; };
        TheDrawingServices.getTextKindFont = KindFont;
    }
    // The services are global, so they go back to their defaults here; otherwise the stubs of one
    // test would still be in place for the next.
    void TearDown() override
    {
        FreeScoreFontSet();
        TheDrawingServices = DrawingServices{};
    }
};

TEST_F(ScoreFontSetTest, StartsWithTheTextAndTitleFonts)
{
    // The set has to be built after SetUp has installed the stubs, because building it already
    // calls buildGlyphTable, once.
    ScoreFontSet set;
    EXPECT_EQ(GlyphTableBuilds, 1);
    EXPECT_EQ(set.GetFontSize(-2), 16);
    EXPECT_EQ(set.GetFontSize(-3), 30);
    EXPECT_EQ(set.GetFontSize(12), 12);   // an unregistered text kind
    EXPECT_EQ(set.GetRegisteredZoom(), -1);
    EXPECT_EQ(set.GetKindScale(), -1);
    EXPECT_EQ(set.LastRegisteredFile(), "Tangerine_Regular_DeKerned.ttf");
}

TEST_F(ScoreFontSetTest, FactorsAboveTheBaseSizes)
{
    ScoreFontSet set;
    struct Case {
        std::int64_t id;
        double size, factor;
    };
    // Text fonts have a base of 72 and symbols one of 288; up to the base the factor is 1, above
    // it size / base. A small excess is tolerated: 72.1 still gives 1, while 72.2 gives 72.2 / 72.
    for (Case c : {Case{-2, 16, 1}, Case{-2, 100, 100 / 72.0}, Case{-2, 72.1, 1}, Case{4, 72.2, 72.2 / 72},
                   Case{-1, 288.05, 1}, Case{-1, 300, 300 / 288.0}}) {
        set.RegisterFont(c.id, "EBGaramond12-Regular.ttf", 1, c.size);
        double f = c.id == -1 ? set.GetSymbolFactor(1) : set.GetFactor(c.id);
        EXPECT_DOUBLE_EQ(f, c.factor) << c.id << " " << c.size;
    }
    set.RegisterFont(3, "EBGaramond12-Italic.ttf", 0, 20);
    EXPECT_EQ(set.LastRegisteredFile(), "EBGaramond12-Italic_DeKerned.ttf");
    set.ForgetFont(3);
    EXPECT_FALSE(set.HasFont(3));
}

TEST_F(ScoreFontSetTest, SymbolSizesFollowTheZoom)
{
    ScoreFontSet set;
    Zoom = 1.5;
    // The sizes are registered after the zoom was changed, so they take 1.5 with them, and
    // GetRegisteredZoom reports it.
    for (int i = 0; i < 3; ++i)
        set.RegisterSymbolSize(i);
    set.RegisterSymbolSize(3);   // there are three sizes only
    EXPECT_FALSE(set.HasSymbolSize(3));
    EXPECT_FLOAT_EQ(set.GetRegisteredZoom(), 1.5f);
    set.SetSymbolIndex(1);
    EXPECT_DOUBLE_EQ(set.GetFontSize(-1), 72);   // 1.5 × 48
    EXPECT_TRUE(set.ForgetSymbolSize(1));
    EXPECT_FALSE(set.ForgetSymbolSize(1));
    EXPECT_EQ(set.GetFontSize(-1), 0);           // and an entry of 0 is made
    EXPECT_TRUE(set.HasSymbolSize(1));
}

TEST_F(ScoreFontSetTest, GlyphOffsetsOfTheSymbolFont)
{
    ScoreFontSet set;
    set.RegisterFont(-1, "VANTORNM.ttf", 0, 20);
    // At size 20 the shift of the letter t is 18 × 11 × -0.12 = -23.76, the same value that moves
    // the queued symbol further down. Characters without a factor of their own, such as A, do not
    // move.
    EXPECT_NEAR(set.GetGlyphOffset(-1, u't'), 18 * 11 * -0.12, 1e-9);
    EXPECT_EQ(set.GetGlyphOffset(-1, u'A'), 0);
    struct Case {
        char16_t c;
        double k;
    };
    for (Case c : {Case{u'&', -0.12}, Case{u'o', -0.05}, Case{u'r', -0.05}, Case{u's', -0.05}, Case{u'p', -0.08},
                   Case{u'w', -0.08}, Case{u'q', -0.07}, Case{u'u', -0.16}, Case{u'v', -0.16}, Case{u'x', -0.09},
                   Case{u'y', -0.09}, Case{u'z', -0.06}})
        EXPECT_NEAR(set.GetGlyphOffset(-1, c.c), 18 * 11 * c.k, 1e-9) << char(c.c);
}

TEST_F(ScoreFontSetTest, LineOffsets)
{
    ScoreFontSet set;
    set.RegisterFont(-1, "VANTORNM.ttf", 0, 288);   // a = 167.04, A = 167
    // A is the size times 0.58, rounded: 288 × 0.58 = 167.04 gives 167. The correction is 2 × (A -
    // 144) / 144, here 2 × 23 / 144.
    EXPECT_NEAR(set.GetLineOffset(-1), 1.525 * 167 + 2 * 23 / 144.0, 1e-9);
    // 20 × 0.58 = 11.6 is rounded to 12. The correction would be 2 × (12 - 144) / 144 = -1.83,
    // which is below the lower limit of -1.
    set.RegisterFont(-1, "VANTORNM.ttf", 0, 20);    // A = 12: the correction is cut at -1
    EXPECT_NEAR(set.GetLineOffset(-1), 1.525 * 12 - 1, 1e-9);
    EXPECT_NEAR(set.GetLineOffset(-3), 0.6 * 30 * 0.58, 1e-9);
    EXPECT_NEAR(set.GetLineOffset(-2), 1.1 * 16 * 0.58, 1e-9);
    // Unregistered text kinds count with size 12. The factor depends on the kind: 1.9 for 22 and
    // 38, 1.1 for 30, and kind 40 gets no offset at all.
    EXPECT_NEAR(set.GetLineOffset(22), 1.9 * 12 * 0.58, 1e-9);
    EXPECT_NEAR(set.GetLineOffset(38), 1.9 * 12 * 0.58, 1e-9);
    EXPECT_NEAR(set.GetLineOffset(30), 1.1 * 12 * 0.58, 1e-9);
    EXPECT_EQ(set.GetLineOffset(40), 0);
}

TEST_F(ScoreFontSetTest, PairKerningBelongsToTheTitleAndTheItalicKinds)
{
    ScoreFontSet set;
    EXPECT_TRUE(set.HasPairKerning(-3));
    EXPECT_FALSE(set.HasPairKerning(-2));
    EXPECT_FALSE(set.HasPairKerning(-1));
    EXPECT_TRUE(set.HasPairKerning(5));    // its face is the italic file, in any case
    EXPECT_FALSE(set.HasPairKerning(6));
    // s = 17.4. The extra 0.5 goes away from zero, in the direction of the kerning: N before o
    // gives -(6.96 + 0.5) = -7.46, e before M gives 0.99 + 0.5 = 1.49. The order of the pair
    // counts, so o before N gives 0.
    const double s = 30 * 0.58;
    EXPECT_NEAR(set.GetPairKerning(-3, u'N', u'o'), -(0.4 * s + 0.5), 1e-9);
    EXPECT_NEAR(set.GetPairKerning(-3, u'e', u'M'), 0.057 * s + 0.5, 1e-9);
    EXPECT_EQ(set.GetPairKerning(-3, u'o', u'N'), 0);
    EXPECT_NEAR(set.GetPairKerning(5, u'f', u'f'), -(0.65 * 12 * 0.58 + 0.5), 1e-9);
    EXPECT_EQ(set.GetPairKerning(6, u'f', u'f'), 0);
}

TEST_F(ScoreFontSetTest, ItemScales)
{
    ScoreFontSet set;
    Zoom = 2;
    // The size is registered at zoom 2 and the zoom then rises to 3, so that during a gesture
    // symbols and kind 10 are scaled by 3 / 2 = 1.5 until they are registered anew.
    set.RegisterSymbolSize(0);
    Zoom = 3;
    EXPECT_EQ(set.GetItemScale(-1, 5), 1);   // no gesture: always 1
    Gesture = true;
    EXPECT_FLOAT_EQ(set.GetItemScale(-1, 5), 1.5f);
    EXPECT_FLOAT_EQ(set.GetItemScale(10, 5), 1.5f);
    EXPECT_EQ(set.GetItemScale(34, 5), 1);
    EXPECT_EQ(set.GetItemScale(-2, 5), 1);
    EXPECT_EQ(set.GetItemScale(38, 5), 1);   // kind scale not yet set
    Gesture = false;
    set.RefreshKindFont(38, 0, 2);
    EXPECT_EQ(set.GetKindScale(), 2);
    Gesture = true;
    set.RefreshKindFont(38, 0, 7);           // during a gesture the kind scale stays
    EXPECT_EQ(set.GetKindScale(), 2);
    // Kind 38 is scaled against the kind scale and not the zoom: 5 / 2 = 2.5. Had the refresh
    // during the gesture been taken, the divisor would be 7.
    EXPECT_FLOAT_EQ(set.GetItemScale(38, 5), 2.5f);
}

TEST_F(ScoreFontSetTest, KindFontsAndTheirRegistration)
{
    ScoreFontSet set;
    set.RegisterFont(-1, "VANTORNM.ttf", 0, 100);
    EXPECT_NEAR(set.GetKindFont(-1, 1).size, 89, 1e-9);
    EXPECT_EQ(set.GetKindFont(-3, 1).file, "Tangerine_Regular.ttf");
    // The stub gives kind 7 size 17, and the scale of 2 makes it 34. RefreshKindFont below
    // registers the same size, which GetFontSize then finds.
    ScoreFontSet::KindFont k = set.GetKindFont(7, 2);
    EXPECT_EQ(k.file, "EBGaramond12-Regular.ttf");
    EXPECT_EQ(k.size, 34);
    EXPECT_TRUE(k.bold);
    EXPECT_EQ(set.RefreshKindFont(7, 0, 2), 0);
    EXPECT_EQ(set.GetFontSize(7), 34);
}

TEST_F(ScoreFontSetTest, QueuedItemsKeepColourAndTextAndAreFlushed)
{
    ScoreFontSet set;
    CurrentTextColour = ColourBlue2;
    std::int32_t out[2] = {-1, -1};
    set.QueueText(u"Allegro", -2, false, false, out, 10, 20, 16);
    // The place for the width may be null. The title font has pair kerning, so this item carries
    // its text, unlike the one before it.
    set.QueueText(u"Fine", -3, false, false, nullptr, 0, 0, 30);
    ASSERT_EQ(set.QueueLength(), 2u);
    EXPECT_EQ(set.QueuedItem(0).colour, ColourBlue2);
    EXPECT_EQ(set.QueuedItem(0).x, 10);
    EXPECT_FALSE(set.QueuedItem(0).hasText);   // the text font has no pair kerning
    EXPECT_TRUE(set.QueuedItem(1).hasText);
    EXPECT_EQ(set.QueuedItem(1).text, u"Fine");
    EXPECT_EQ(out[0], std::int32_t(set.QueuedItem(0).width));
    set.FlushQueue();
    EXPECT_EQ(set.QueueLength(), 0u);
}

TEST_F(ScoreFontSetTest, SymbolItemsMoveByTheirGlyphOffset)
{
    ScoreFontSet set;
    set.RegisterFont(-1, "VANTORNM.ttf", 0, 20);
    ScoreTextItem item;
    set.PrepareTextItem(&item, u"t", -1, false, true, 100, 5, 1);
    EXPECT_NEAR(item.x, 100 - 23.76, 1e-9);   // right alignment does not apply to symbols
    EXPECT_EQ(item.fontId, -1);
    // From here on the view conversion takes part. A has no glyph offset, so x is 100 - 40 = 60; y
    // goes 5, -5, -5 + 7 = 2, -2.
    TheDrawingServices.scoreToViewX = [](double x) { return x - 40; };
    TheDrawingServices.scoreToViewY = [](double y) { return y + 7; };
    set.PrepareTextItem(&item, u"A", -1, true, false, 100, 5, 1);
    EXPECT_EQ(item.x, 60);
    EXPECT_EQ(item.y, -2);   // y reversed before and after
}

TEST_F(ScoreFontSetTest, InitMakesOneSetAndRebuildsTheTables)
{
    InitScoreFontSet();
    ScoreFontSet* first = TheScoreFontSet;
    // Spoils one table entry, so that the second call can be seen to fill the table again although
    // it keeps the existing set.
    WimpColourTable[0] = ColourTriple{};
    InitScoreFontSet();
    EXPECT_EQ(TheScoreFontSet, first);
    EXPECT_EQ(WimpColourTable[0], ColourWhite);
    FreeScoreFontSet();
    EXPECT_EQ(TheScoreFontSet, nullptr);
}

} // namespace
