// Selecting fonts through the cache, the printing scale, theme fonts, painting and measuring text,
// and the font files of the resources.
#include "platform/DrawingServices.h"
#include "platform/Fonts.h"

#include "Canvas.h"

#include <QFontDatabase>
#include <QRawFont>

#include <gtest/gtest.h>

namespace {

// The selected font, the cache, the services and the drawing context are global, so they are reset
// on both sides of each test.
class FontsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Font_ResetForTests();
        ResetDrawingState();
        SetUpDrawing();
    }
    void TearDown() override
    {
        TheDrawingServices = DrawingServices{};
        // A test's Canvas is a local that is already destroyed when TearDown runs, so the pointer
        // to its context must not stay behind.
        CurrentDrawContext = nullptr;
        Font_ResetForTests();
    }
};

TEST_F(FontsTest, CacheKeyIsTheFaceFollowedByTheScaledSize)
{
    // Without a face the key is the size alone.
    Font_SetFont(nullptr, 0, 12);
    EXPECT_EQ(Font_CurrentKey(), u"12");
    EXPECT_EQ(Font_CurrentPixelSize(), 12);
    TheDrawingServices.getOutputScale = [] { return 16.0; };   // printing
    Font_SetFont(nullptr, 0, 12);
    // The scale is applied before the key is made, 12 * 16 = 192, so screen and printer sizes get
    // separate cache entries.
    EXPECT_EQ(Font_CurrentKey(), u"192");
    EXPECT_EQ(Font_CurrentPixelSize(), 192);
    // With no scale function sizes are taken as they are, which is why the next key ends in 12
    // again.
    TheDrawingServices.getOutputScale = nullptr;
    Font_SetFont(u"Times", 0, 12);
    EXPECT_EQ(Font_CurrentKey(), u"Times12");
}

TEST_F(FontsTest, SecondSelectionComesFromTheCacheAndOnlyChangesTheStyle)
{
    Font_SetFont(u"Times", 0, 10);
    std::size_t cached = Font_CacheCount();
    Font_SetFont(u"Times", 5, 10);
    // The style is no part of the key, so a styled selection finds the plain entry and the count
    // stays the same.
    EXPECT_EQ(Font_CacheCount(), cached);
    EXPECT_EQ(Font_CurrentKey(), u"Times10");
    EXPECT_EQ(Font_CurrentStyle(), 5);
}

TEST_F(FontsTest, InterfaceFacesMapToTheOpenStandIns)
{
    struct Case {
        const char16_t* face;
        const char16_t* family;
    };
    // The first three faces are replaced by other families, Vantorelle Extra maps to itself, and
    // EB Garamond 12 only loses the size in its name.
    for (Case c : {Case{u"Times", u"Liberation Serif"}, Case{u"Geneva", u"DejaVu Sans"},
                   Case{u"Lucida Grande", u"DejaVu Sans"}, Case{u"Vantorelle Extra", u"Vantorelle Extra"},
                   Case{u"EB Garamond 12", u"EB Garamond"}}) {
        Font_SetFont(c.face, 0, 14);
        EXPECT_EQ(Font_CurrentFamily(), c.family);
    }
}

TEST_F(FontsTest, MissingFaceFallsBackWithoutBeingCached)
{
    Font_SetFont(u"No Such Face At All", 0, 14);
    // The cache was emptied in SetUp, so 0 means that the substitute was not stored under the
    // missing name.
    EXPECT_EQ(Font_CacheCount(), 0u);
    EXPECT_EQ(Font_CurrentPixelSize(), 14);
    EXPECT_GT(Font_TextWidth(u"abc"), 0);   // the default face still measures and paints
}

TEST_F(FontsTest, ThemeFontsClearTheStyle)
{
    Font_SetFont(u"Times", 1, 30);
    ZVUseThemeFont(2, 0);
    EXPECT_EQ(Font_CurrentStyle(), 0);
    // The weight belongs to the theme font itself: it is bold although the style bits are 0.
    EXPECT_TRUE(Font_CurrentIsBold());
    EXPECT_EQ(Font_CurrentPixelSize(), 11);
    // Size 30 is selected again so that a font left alone can be told from the 11 of the theme
    // font above.
    Font_SetFont(u"Times", 1, 30);
    ZVUseThemeFont(9, 0);   // not handled: the font stays, the style is cleared
    EXPECT_EQ(Font_CurrentPixelSize(), 30);
    EXPECT_EQ(Font_CurrentStyle(), 0);
}

TEST_F(FontsTest, MeasuringTruncatesAndEmptyTextIsZero)
{
    Font_SetFont(u"Times", 0, 20);
    EXPECT_EQ(Font_TextWidth(u""), 0);
    ShortRect r;
    Font_MeasureRect(&r, u"Music");
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_GT(r.right, 20);
    EXPECT_GT(r.bottom, 15);
    std::int32_t out[2];
    Font_MeasureText(nullptr, u"Music", 5, out);
    // The two measuring calls must agree: width first and height second in out, the same values as
    // right and bottom of the rectangle.
    EXPECT_EQ(out[0], r.right);
    EXPECT_EQ(out[1], r.bottom);
    EXPECT_EQ(Font_TextWidth(u"Music"), r.right);
    Font_SetFont(u"Times", 1, 20);
    // r still holds the width of the plain text measured above.
    EXPECT_GT(Font_TextWidth(u"Music"), r.right);   // bold is wider
}

TEST_F(FontsTest, ColoursOfTheTextLayer)
{
    // Only the high byte of each 16-bit channel counts: 0x12FF becomes 0x12 and 0x0001 becomes 0,
    // and the result is divided by 255.
    PlatformColour c = MakeNSColor(ColourTriple{0x12FF, 0x8000, 0x0001});
    EXPECT_FLOAT_EQ(c.red, 0x12 / 255.f);
    EXPECT_FLOAT_EQ(c.green, 0x80 / 255.f);
    EXPECT_FLOAT_EQ(c.blue, 0);
    EXPECT_FLOAT_EQ(c.alpha, 1);
    // Style 5 is 1 + 4, bold and underline; the bit for italic, 2, is not set.
    Font_SetFont(u"Times", 5, 12);
    Font_SetColour(ColourRed1);
    AttributedText a = Font_MakeAttributedText(u"ab");
    EXPECT_TRUE(a.bold);
    EXPECT_FALSE(a.italic);
    EXPECT_TRUE(a.underline);
    EXPECT_EQ(a.fontKey, u"Times12");
    Font_SetFont(u"Times", 8, 12);   // bit 8 means nothing
    a = Font_MakeAttributedText(u"ab");
    EXPECT_FALSE(a.bold || a.italic || a.underline);
}

TEST_F(FontsTest, PaintsInTheTextColourWithTheBaselineAtY)
{
    Canvas canvas(60, 40);
    CurrentDrawContext = canvas.context;
    Font_SetFont(u"Geneva", 0, 30);
    Font_SetColour(makeRgbColour(0, 0, 0));
    EXPECT_EQ(Font_PaintString(5, 30, u"H"), 0);
    canvas.Finish();
    // Both start values lie outside the 40 rows, so a canvas without ink fails both checks below.
    int lowest = -1, highest = 99;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            if (canvas.Inked(x, y)) {
                lowest = std::max(lowest, y);
                highest = std::min(highest, y);
            }
    // Row 29 covers the space from 29 to 30, so it is the last row above a baseline at 30.
    EXPECT_EQ(lowest, 29);          // the H stands on the baseline
    EXPECT_LT(highest, 12);
}

TEST_F(FontsTest, OutlinedTextEndsInTheTextColour)
{
    Canvas canvas(60, 40);
    CurrentDrawContext = canvas.context;
    Font_SetFont(u"Geneva", 1, 30);
    // The first colour fills the letter and the second draws the ring; the fill colour is the one
    // that stays selected.
    DrawOutlinedText(10, 32, u"I", ColourRed4, ColourBlue3);
    ColourTriple now;
    Font_GetColour(&now);
    EXPECT_EQ(now, ColourRed4);
    canvas.Finish();
    // The stem of the I is red, the ring around it blue.
    int red = 0, blue = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            QRgb p = canvas.image.pixel(x, y);
            // Each comparison adds 0 or 1. The margin of 100 leaves out white, black and weakly
            // mixed edge pixels, whose red and blue are close together.
            red += qRed(p) > qBlue(p) + 100;
            blue += qBlue(p) > qRed(p) + 100;
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(blue, 20);
}

TEST_F(FontsTest, ResourceFontFilesAreKnownWithTheirFamilies)
{
    Font_LoadResourceFonts();
    struct Case {
        const char* file;
        const char16_t* family;
    };
    // A family often differs from its file name, as with Tangerine_Regular.ttf and Dancing Script,
    // so it cannot be derived from the name.
    for (Case c : {Case{"VANTORNM.ttf", u"Vantorelle Extra"}, Case{"EBGaramond12-Regular.ttf", u"EB Garamond"},
                   Case{"EBGaramond12-Italic_DeKerned.ttf", u"EB Garamond 12 DeKerned"},
                   Case{"Tangerine_Regular.ttf", u"Dancing Script"},
                   Case{"Tangerine_Regular_DeKerned.ttf", u"Vantorelle Title"}})
        EXPECT_EQ(Font_FamilyOfFile(c.file), c.family) << c.file;
    double w = 0, h = 0;
    EXPECT_TRUE(Font_MeasureInFile("EBGaramond12-Regular.ttf", 20, false, u"Allegro", &w, &h));
    EXPECT_GT(w, 30);
    EXPECT_FALSE(Font_MeasureInFile("NoSuchFont.ttf", 20, false, u"Allegro", &w, &h));
}

// The copies without kerning really have none: a kerned pair keeps its plain advances.
TEST_F(FontsTest, DeKernedCopiesDropThePairAdjustments)
{
    // The files must be loaded first, or Qt would substitute another family and its kerning would
    // be measured instead.
    Font_LoadResourceFonts();
    // Returns how much the pair "To" differs from its two letters measured apart: negative when
    // kerning pulls them together, about 0 without kerning.
    auto advance = [](const char16_t* family, bool italic) {
        QFont f(QString::fromUtf16(family));
        // The large size makes the adjustment easy to see: a kern of 0.02 of the font size is 4
        // pixels here, well beyond the limits used below.
        f.setPixelSize(200);
        f.setItalic(italic);
        QFontMetricsF m(f);
        double pair = m.horizontalAdvance(QStringLiteral("To")), apart = m.horizontalAdvance(QStringLiteral("T")) +
                                                                          m.horizontalAdvance(QStringLiteral("o"));
        return pair - apart;
    };
    EXPECT_LT(advance(u"EB Garamond", true), -1);
    EXPECT_NEAR(advance(u"EB Garamond 12 DeKerned", true), 0, 0.5);
    EXPECT_LT(advance(u"Dancing Script", false), -1);
    EXPECT_NEAR(advance(u"Vantorelle Title", false), 0, 0.5);
}

} // namespace
