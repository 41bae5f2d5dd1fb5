// The glyph table, the symbol font sizes, and the symbol font itself: every glyph-table code is in
// VANTORNM.ttf, and note heads, clef, accidental and rest land on the staff where the renderer's
// constants put them.
#include "RenderTestState.h"   // before Qt's headers, whose macros clash with our names
#include "render/GlyphTable.h"

#include "platform/DrawingServices.h"
#include "platform/Fonts.h"
#include "platform/ScoreFontSet.h"

#include "Canvas.h"

#include <QRawFont>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class GlyphTableTest : public ::testing::Test {
protected:
    void SetUp() override { FreeGlyphTable(); }
    void TearDown() override
    {
        FreeGlyphTable();
        FreeScoreFontSet();
        TheDrawingServices = DrawingServices{};
        CurrentDrawContext = nullptr;
    }
};

TEST_F(GlyphTableTest, BuildsOnceAndFindsByExactName)
{
    EXPECT_EQ(FindGlyph("sharp"), nullptr);   // not built yet
    BuildGlyphTable();
    TGlyphEntry* first = GlyphTable;
    BuildGlyphTable();
    EXPECT_EQ(GlyphTable, first);
    EXPECT_EQ(GlyphTableCount, 86);
    struct Case {
        const char* name;
        int code;
    };
    for (Case c : {Case{"chead", 65}, Case{"sharp", 35}, Case{"tclef", 93}, Case{"rdot", 46}, Case{"staccato", 46},
                   Case{"mrest", 47}, Case{"flagd5", 105}, Case{"flagu1", 98}, Case{"44", 80}, Case{"24", 81},
                   Case{"timecount0", 90}, Case{"timecount8", 82}, Case{"ts9", 63}, Case{"pedalengage", 161},
                   Case{"turni", 174}}) {
        TGlyphEntry* e = FindGlyph(c.name);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->code, c.code) << c.name;
    }
    EXPECT_EQ(FindGlyph("Sharp"), nullptr);
    EXPECT_EQ(FindGlyph("ts+"), nullptr);
    FreeGlyphTable();
    EXPECT_EQ(FindGlyph("sharp"), nullptr);
}

TEST_F(GlyphTableTest, NamesAreUniqueAndTheRegularitiesHold)
{
    BuildGlyphTable();
    for (int i = 0; i < GlyphTableCount; ++i)
        for (int j = i + 1; j < GlyphTableCount; ++j)
            EXPECT_FALSE(GlyphNameEquals(GlyphTable[i].name, GlyphTable[j].name)) << GlyphTable[i].name;
    for (int d = 0; d < 10; ++d)
        EXPECT_EQ(FindGlyph(("ts" + std::to_string(d)).c_str())->code, 54 + d);
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(FindGlyph(("flagd" + std::to_string(n)).c_str())->code, 95 + 2 * n);
        EXPECT_EQ(FindGlyph(("flagu" + std::to_string(n)).c_str())->code, 96 + 2 * n);
    }
}

TEST_F(GlyphTableTest, PixelSizesAndTheFontSetsSymbolSizes)
{
    static double zoom = 1.0;
    TheDrawingServices.getCurrentZoom = [] { return zoom; };
    InstallGlyphServices();
    EXPECT_EQ(ScoreFontPixelSize(72), 90);   // 72 × 24 / 19 = 90.9
    zoom = 2;
    EXPECT_EQ(ScoreFontPixelSize(72), 181);
    EXPECT_EQ(ScoreFontPixelSize(32), 80);
    InitScoreFontSet();
    EXPECT_EQ(GlyphTableCount, 86);   // the font set builds the table
    EnsureScoreFonts(nullptr, false);
    TheScoreFontSet->SetSymbolIndex(2);
    EXPECT_EQ(TheScoreFontSet->GetFontSize(-1), 64);
    zoom = 1.5;
    EnsureScoreFonts(nullptr, false);
    EXPECT_EQ(TheScoreFontSet->GetFontSize(-1), 48);
    SelectScoreFont(5);   // limited to the smallest size
    EXPECT_EQ(TheScoreFontSet->GetSymbolIndex(), 2);
    EXPECT_EQ(Font_CurrentFamily(), u"Vantorelle Extra");
    EXPECT_EQ(Font_CurrentPixelSize(), int(32 * 24.0 / 19.0 * 1.5));
    zoom = 1.0;
}

TEST_F(GlyphTableTest, SymbolFontHoldsEveryGlyphTableCode)
{
    BuildGlyphTable();
    QRawFont font(QString::fromStdString(Font_ResourcePath("VANTORNM.ttf")), 40);
    ASSERT_TRUE(font.isValid());
    EXPECT_EQ(font.familyName(), QStringLiteral("Vantorelle Extra"));
    for (int i = 0; i < GlyphTableCount; ++i)
        EXPECT_TRUE(font.supportsCharacter(QChar(GlyphTable[i].code))) << GlyphTable[i].name;
    for (int second : {66, 68, 72})   // the heads' second forms
        EXPECT_TRUE(font.supportsCharacter(QChar(second))) << second;
}

// The staff at zoom 2: a staff line every 12 pixels from y 40 down to 88.
constexpr int Top = 40, Space = 12;

struct Ink {
    int top = 1 << 20, bottom = -1, left = 1 << 20, right = -1;
    double Middle() const { return (top + bottom + 1) / 2.0; }
};

Ink InkOf(const Canvas& c)
{
    Ink k;
    for (int y = 0; y < c.image.height(); ++y)
        for (int x = 0; x < c.image.width(); ++x)
            if (c.Ink(x, y) > 128) {
                k.top = std::min(k.top, y);
                k.bottom = std::max(k.bottom, y);
                k.left = std::min(k.left, x);
                k.right = std::max(k.right, x);
            }
    return k;
}

class StaffTest : public GlyphTableTest {
protected:
    void SetUp() override
    {
        GlyphTableTest::SetUp();
        TheDrawingServices.getCurrentZoom = [] { return 2.0; };
        InstallGlyphServices();
        InitScoreFontSet();
        Wimp_SetPaletteColour(7);
    }
    void Plot(Canvas& canvas, const char* name, int x, int y, int offset = 0)
    {
        TGlyphEntry entry = *FindGlyph(name);
        entry.code = std::uint16_t(entry.code + offset);
        SelectScoreFont(0);
        DrawGlyphAt(&entry, canvas.context, x, y);
    }
    Ink Alone(const char* name, int x, int y, int offset = 0)
    {
        Canvas canvas(400, 140);
        Plot(canvas, name, x, y, offset);
        canvas.Finish();
        return InkOf(canvas);
    }
};

TEST_F(StaffTest, NoteHeadsSitOnEveryLineAndSpace)
{
    for (int p = 12; p <= 20; ++p) {
        const int y = Top + (20 - p) * Space / 2;   // T + (lines + 15 − p) × h at zoom 2
        Ink head = Alone("chead", 200, y);
        EXPECT_NEAR(head.Middle(), y, 0.75) << p;
        EXPECT_NEAR(head.bottom - head.top + 1, Space + 1, 1.5) << p;
        EXPECT_NEAR(head.left, 200, 1) << p;                       // first form: right of the point
        Ink second = Alone("chead", 200, y, 1);
        EXPECT_NEAR(second.right + 1, 200, 1) << p;                // second form: left of it
        EXPECT_NEAR(head.right - head.left + 1, 8 * 2 * 0.98, 2) << p;   // about 8 units wide
    }
}

TEST_F(StaffTest, ClefAccidentalAndRestStandWhereTheRendererPutsThem)
{
    // Treble clef plotted on its G line, the second line; Emmentaler's clef reaches 2.54 spaces below
    // and 4.78 above it.
    const int gLine = Top + 3 * Space;
    Ink clef = Alone("tclef", 20, gLine);
    EXPECT_NEAR(clef.bottom + 1, gLine + 2.54 * Space, 1.5);
    EXPECT_NEAR(clef.top, gLine - 4.78 * Space, 1.5);
    // A sharp is centred on its pitch, three spaces tall.
    Ink sharp = Alone("sharp", 80, Top);
    EXPECT_NEAR(sharp.Middle(), Top, 1);
    EXPECT_NEAR(sharp.bottom - sharp.top + 1, 3 * Space, 1.5);
    // The crotchet rest on the middle line spans from 1.58 spaces above it to 1.28 below.
    const int middle = Top + 2 * Space;
    Ink rest = Alone("crest", 110, middle);
    EXPECT_NEAR(rest.top, middle - 1.58 * Space, 1.5);
    EXPECT_NEAR(rest.bottom + 1, middle + 1.28 * Space, 1.5);
}

// The whole picture against the committed reference (look at it when it changes).
TEST_F(StaffTest, StaffPictureMatchesTheReference)
{
    Canvas canvas(400, 140);
    CurrentDrawContext = canvas.context;
    Graphics g(canvas.context);
    for (int line = 0; line < 5; ++line)
        Draw_Line(10, -(Top + line * Space), 390, -(Top + line * Space), 1, 0, 0, &g);
    Plot(canvas, "tclef", 18, Top + 3 * Space);
    Plot(canvas, "sharp", 70, Top);
    Plot(canvas, "crest", 100, Top + 2 * Space);
    for (int p = 12; p <= 20; ++p)
        Plot(canvas, "chead", 135 + (p - 12) * 28, Top + (20 - p) * Space / 2);
    canvas.Finish();
    render_test::ExpectMatchesReference(canvas.image, "staff-glyphs.png", 40);
}

} // namespace
