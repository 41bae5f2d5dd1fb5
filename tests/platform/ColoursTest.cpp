// Colour triples, the window layer's colour table, the drawing palette and the drawing state.
#include "platform/Colours.h"
#include "platform/MacGdiplus.h"
#include "platform/MouseClicks.h"

#include <gtest/gtest.h>

namespace {

// The colour table, palette, opacity and current colours are global. They are reset before each
// test and again after it, so no test sees what another one set.
class ColoursTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetDrawingState();
        SetUpDrawing();
    }
    void TearDown() override { ResetDrawingState(); }
};

// Checks the three channels as 0 to 255, then the whole triple, which also catches a channel whose
// two bytes differ.
void ExpectRgb(ColourTriple c, int r, int g, int b)
{
    EXPECT_EQ(ColourRed(c), r);
    EXPECT_EQ(ColourGreen(c), g);
    EXPECT_EQ(ColourBlue(c), b);
    EXPECT_EQ(c, makeRgbColour(r, g, b));
}

TEST(MakeRgbColour, ScalesEachChannelBy257)
{
    ColourTriple black = makeRgbColour(0, 0, 0), white = makeRgbColour(255, 255, 255), c = makeRgbColour(1, 2, 3);
    // 257 is 0x101, so scaling repeats the byte in both halves: 255 becomes 65535, and 1 becomes
    // 257.
    EXPECT_EQ(black.red + black.green + black.blue, 0);
    EXPECT_EQ(white.red, 65535);
    EXPECT_EQ(white.green, 65535);
    EXPECT_EQ(white.blue, 65535);
    EXPECT_EQ(c.red, 257);
    EXPECT_EQ(c.green, 514);
    EXPECT_EQ(c.blue, 771);
    EXPECT_FALSE(makeRgbColour(1, 2, 3) == makeRgbColour(1, 2, 4));
}

TEST(NamedColours, KeepTheirValues)
{
    ExpectRgb(ColourNearBlack, 32, 32, 32);
    ExpectRgb(ColourPaleBlue, 186, 225, 255);
    ExpectRgb(ColourRed4, 220, 35, 38);
    ExpectRgb(ColourGreen5, 186, 255, 201);
    ExpectRgb(ColourWhite, 255, 255, 255);
}

TEST_F(ColoursTest, WimpColourTableHoldsEveryEntry)
{
    struct Row {
        int index, r, g, b;
    };
    const Row rows[] = {
        {0, 255, 255, 255}, {1, 216, 216, 216}, {7, 0, 0, 0},        {8, 0, 0, 80},       {12, 242, 229, 218},
        {15, 180, 170, 250}, {16, 221, 221, 221}, {17, 255, 255, 255}, {18, 153, 153, 153}, {19, 232, 232, 232},
        {20, 0, 0, 0},       {21, 153, 153, 153}, {22, 0, 0, 0},       {23, 0, 0, 0},       {24, 255, 255, 187},
        {25, 0, 187, 255},   {26, 255, 0, 255},   {27, 224, 224, 239}, {28, 85, 85, 85},    {29, 0, 0, 0},
        {30, 237, 237, 237}, {31, 0, 0, 0},       {33, 192, 192, 192}, {40, 0, 0, 128},     {44, 237, 229, 218},
        {47, 180, 170, 250}, {48, 128, 0, 0},     {56, 60, 110, 255},  {60, 14, 14, 140},   {63, 128, 0, 128},
        {72, 0, 0, 128},     {95, 128, 0, 128}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        ExpectRgb(WimpColourTable[row.index], row.r, row.g, row.b);
    }
    // The last 32 entries repeat the 32 before them: 40 and 72 are both 0, 0, 128.
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(WimpColourTable[64 + k], WimpColourTable[32 + k]) << k;
}

TEST_F(ColoursTest, FillingTheTableAgainGivesTheSameContents)
{
    // SetUp has already filled the table once, so this shows that a second filling does not build
    // on the values left by the first.
    ColourTriple before[WimpColourCount];
    std::copy(WimpColourTable, WimpColourTable + WimpColourCount, before);
    Wimp_SetUpColourTable();
    for (int i = 0; i < WimpColourCount; ++i)
        EXPECT_EQ(WimpColourTable[i], before[i]) << i;
}

TEST_F(ColoursTest, DrawingPaletteCopiesTheTableAndHoldsTheRamp)
{
    // Entry 1 is an exception to the copy: the palette holds its own grey there, while the table
    // keeps 216.
    ExpectRgb(DrawingPalette[1], 220, 220, 214);
    ExpectRgb(WimpColourTable[1], 216, 216, 216);
    ExpectRgb(DrawingPalette[12], 242, 229, 218);
    ExpectRgb(DrawingPalette[63], 128, 0, 128);
    // From 64 the palette leaves the table and holds a ramp from black towards 255, 255, 187. The
    // values checked fit k / 32 of that colour, rounded down: for k = 31, 255 gives 247 and 187
    // gives 181.
    ExpectRgb(DrawingPalette[64], 0, 0, 0);
    ExpectRgb(DrawingPalette[65], 7, 7, 5);
    ExpectRgb(DrawingPalette[95], 247, 247, 181);
    for (int i = 96; i < DrawingPaletteCount; ++i)
        EXPECT_EQ(DrawingPalette[i], makeRgbColour(0, 0, 0)) << i;
}

TEST_F(ColoursTest, TextColourFollowsTheDrawingColour)
{
    // Entry 0 is white and entry 7 black, so the black read below must come from the second call.
    Wimp_SetPaletteColour(0);
    Wimp_SetPaletteColour(7);
    ColourTriple text;
    Font_GetColour(&text);
    EXPECT_EQ(text, makeRgbColour(0, 0, 0));
    EXPECT_EQ(CurrentDrawColour, makeRgbColour(0, 0, 0));

    Wimp_SetDrawColour(ColourTan);
    Font_GetColour(&text);
    EXPECT_EQ(text, ColourTan);
    // The link runs one way: setting the drawing colour sets the text colour too, but setting the
    // text colour leaves the drawing colour alone.
    Font_SetColourTriple(&ColourPeach);
    Font_GetColour(&text);
    EXPECT_EQ(text, ColourPeach);
    EXPECT_EQ(CurrentDrawColour, ColourTan);
}

TEST_F(ColoursTest, DrawingColourTakesTheOpacityAtTheMomentOfDrawing)
{
    // Opacity is not part of a triple. It is read when the colour is converted, so it must be set
    // before that call.
    SetDrawingAlpha(128);
    EXPECT_EQ(DrawingAlpha[1], 128);
    MacGdiplus::Color c = DrawingColourFromTriple(ColourWhite);
    EXPECT_EQ(c.alphaByte, 128);
    EXPECT_EQ(c.redByte, 255);
    EXPECT_EQ(c.greenByte, 255);
    EXPECT_EQ(c.blueByte, 255);
    EXPECT_FLOAT_EQ(c.alpha, 128.f / 255.f);
    SetDrawingAlpha(255);
    // The low byte of each channel is taken.
    MacGdiplus::Color d = DrawingColourFromTriple(ColourTriple{0x12FF, 0x8000, 0x0001});
    EXPECT_EQ(d.redByte, 0xFF);
    EXPECT_EQ(d.greenByte, 0x00);
    EXPECT_EQ(d.blueByte, 0x01);
    EXPECT_EQ(d.alphaByte, 255);
}

TEST_F(ColoursTest, StartUpMakesTheDragMutex)
{
    // SetUp has already made this call once, so a repeated start-up must also return 0.
    EXPECT_EQ(SetUpDrawing(), 0);
    EXPECT_TRUE(bool(DragMutex));
    LockDragMutex();   // recursive: the drawing code may take it inside a drag callback
    LockDragMutex();
    UnlockDragMutex();
    UnlockDragMutex();
}

TEST_F(ColoursTest, ShadedColourTableScalesPaletteEntry12)
{
    ShadedColourTable table{};
    // A marker value that would be lost if the colours outside the shaded range were written.
    table.entries[5].red = 4242;
    MakeShadedColourTable(&table);
    // The index is filled in for both ends of the table, though the colours there are not shaded.
    EXPECT_EQ(table.entries[0].index, 0);
    EXPECT_EQ(table.entries[255].index, 255);
    EXPECT_EQ(table.entries[5].red, 4242);      // outside 32-239 the colours stay
    EXPECT_EQ(table.entries[32].red, DrawingPalette[12].red);
    // The shade falls from the full colour at 32 to 48 / 255 of it at 239. Green is 229 * 257 =
    // 58853 in the palette, which gives 11078 here.
    EXPECT_EQ(table.entries[239].green, DrawingPalette[12].green * 48 / 255);
    EXPECT_EQ(table.entries[240].blue, 0);
}

} // namespace
