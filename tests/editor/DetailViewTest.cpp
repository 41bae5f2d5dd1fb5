// The detail window's drawing on a small page image: the empty window while there is no image or
// it is still loading, the page centred on its first staff while the pointer is away, the point
// under the pointer centred with a cross on empty paper, and the picked item's highlight widened
// for notes by their stem and value.
#include "Canvas.h"
#include "EditorFixture.h"
#include "FakeWindowSystem.h"

#include "DetailView.h"
#include "OutputView.h"
#include "pages/OutputPointer.h"
#include "platform/Colours.h"
#include "platform/MemoryBlocks.h"
#include "platform/MouseClicks.h"
#include "platform/Sprite.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "render/ScoreView.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/ScorePages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace edit_test;

namespace {

constexpr int ImageWidth = 200, ImageHeight = 150;

class DetailViewTest : public OutputEditingTest {
protected:
    void SetUp() override
    {
        OutputEditingTest::SetUp();
        Wimp_SetUpColourTable();
        ResetWindowHandles();
        InstallWindowSystem(&system);
        DetailWindow = system.CreateDocumentWindow(DocumentWindowKind::Detail);   // 100 x 100
        ResetOutputHover();
        PointerX = PointerY = 0;
        OutputScrollX = OutputScrollY = 0;
        OutputViewState.imageScaleX = OutputViewState.imageScaleY = 100;
    }
    void TearDown() override
    {
        for (void*& block : OutputPageData.imageBlocks)
            if (block) {
                Block_Free(block);
                block = nullptr;
            }
        OutputPageData.scanName[0] = 0;
        OutputPageData.staffCount = 0;
        CurrentPageHasScan = false;
        ResetOutputHover();
        InstallWindowSystem(nullptr);
        ResetWindowHandles();
        OutputEditingTest::TearDown();
    }
    // A white page image with 3 x 3 blocks of ink centred on the given pixels; a staff of five
    // lines from y 40 to 60 in slot 1.
    void Page(std::initializer_list<std::pair<int, int>> ink)
    {
        const int rowBytes = (ImageWidth + 31) / 32 * 4;
        std::vector<std::uint8_t> bits(std::size_t(rowBytes) * ImageHeight);
        for (auto [cx, cy] : ink)
            for (int y = cy - 1; y <= cy + 1; ++y)
                for (int x = cx - 1; x <= cx + 1; ++x)
                    bits[std::size_t(y) * rowBytes + x / 8] |= std::uint8_t(1 << (x % 8));
        const std::int32_t size = SpriteAreaOverhead + rowBytes * ImageHeight;
        void* block = nullptr;
        ASSERT_TRUE(Block_Alloc(block, size));
        auto* area = static_cast<SpriteArea*>(block);
        area->areaSize = size;
        ASSERT_EQ(Sprite_Create(area, "scanned", ImageWidth, ImageHeight, SpriteMode1Bit), nullptr);
        std::memcpy(SpriteImage(area), bits.data(), bits.size());
        OutputPageData.imageBlocks[0] = area;
        OutputPageData.staffCount = 2;
        OutputPageData.staves[1].top = 40;
        OutputPageData.staves[1].bottom = 60;
        OutputPageData.staves[1].lineCount = 5;
        CurrentPageHasScan = true;
    }
    static QRgb Colour(int index)
    {
        const ColourTriple c = WimpColourTable[index];
        return qRgb(c.red >> 8, c.green >> 8, c.blue >> 8);
    }
    // The detail window drawn into a 100 x 100 image.
    static QImage Draw()
    {
        Canvas canvas(100, 100);
        CurrentDrawContext = canvas.context;
        DrawDetailView(0, 0);
        canvas.Finish();
        CurrentDrawContext = nullptr;
        return canvas.image;
    }
    static bool Ink(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }
    FakeWindowSystem system;
};

TEST_F(DetailViewTest, WithoutAnImageOrWhileItLoadsTheWindowIsEmpty)
{
    struct Case {
        const char* what;
        bool scan, image;
        const char* name;
    };
    for (const Case& c : {Case{"no scan", false, true, ""}, Case{"no image", true, false, ""},
                          Case{"still loading", true, true, "waitimage!\xA3"}}) {
        if (c.image) Page({{100, 50}});
        CurrentPageHasScan = c.scan;
        std::strncpy(OutputPageData.scanName, c.name, sizeof OutputPageData.scanName - 1);
        const QImage image = Draw();
        for (auto [x, y] : {std::pair{0, 0}, std::pair{50, 50}, std::pair{99, 99}})
            EXPECT_EQ(image.pixel(x, y), Colour(DetailEmptyColour)) << c.what;
        TearDown();
        SetUp();
    }
}

TEST_F(DetailViewTest, AwayFromTheOutputViewThePageIsCentredOnItsFirstStaff)
{
    Page({{100, 50}, {130, 50}});
    PointerX = 5;
    PointerY = 5;   // not followed while the pointer is outside
    const QImage image = Draw();
    EXPECT_TRUE(Ink(image, 50, 50)) << "the image's middle at the first staff's height";
    EXPECT_TRUE(Ink(image, 80, 50));
    EXPECT_FALSE(Ink(image, 50, 45)) << "no cross";
    EXPECT_EQ(image.pixel(10, 10), qRgb(255, 255, 255)) << "paper";
    EXPECT_FALSE(IsDrawingSuspended());
}

TEST_F(DetailViewTest, OnEmptyPaperThePointedPointIsCentredUnderACross)
{
    Page({{50, 20}, {30, 60}});
    OutputHover.pointerInside = true;
    PickedItemIndex = -1;
    PointerX = 30;
    PointerY = 20;   // image pixel (30, 20) at zoom 1 and 100 %
    QImage image = Draw();
    EXPECT_TRUE(Ink(image, 70, 50)) << "ink 20 pixels right of the pointed point";
    EXPECT_TRUE(Ink(image, 50, 90)) << "ink 40 pixels below it";
    for (auto [x, y] : {std::pair{50, 45}, std::pair{45, 50}, std::pair{56, 50}, std::pair{50, 56}})
        EXPECT_EQ(image.pixel(x, y), Colour(DetailCrossColour)) << x << "," << y;
    EXPECT_NE(image.pixel(46, 46), Colour(DetailCrossColour));

    // Scrolled by 10 and zoomed 2: the same view point lies further into the page.
    OutputScrollX = 10;
    OutputZoom = 2.0;
    PointerX = 50;
    PointerY = 40;   // (10 + 50) / 2 = 30, 40 / 2 = 20
    image = Draw();
    EXPECT_TRUE(Ink(image, 70, 50));
}

TEST_F(DetailViewTest, APointerThatCameInWithoutMovingIsWhereTheWindowLooks)
{
    // A view that appears under a resting pointer (the restore question answered with a click on
    // its Yes over the score) gets the pointer's entry and no move.
    Page({{50, 20}, {30, 60}});
    const OutputViewServices kept = OutputViewHooks;
    OutputViewHooks.pointerEntered = [] { OutputHover.pointerInside = true; };   // as the program's
    PickedItemIndex = -1;
    OutputViewPointerEntered(30, 20);
    const QImage image = Draw();
    OutputViewHooks = kept;
    EXPECT_TRUE(Ink(image, 70, 50)) << "ink 20 pixels right of the point the pointer came in at";
    EXPECT_TRUE(Ink(image, 50, 90)) << "ink 40 pixels below it";
    EXPECT_EQ(image.pixel(50, 45), Colour(DetailCrossColour));
}

TEST_F(DetailViewTest, APickedItemIsHighlightedAndNotesWidenByStemAndValue)
{
    struct Case {
        const char* what;
        Bytes note;
        int above, below;   // beyond the 4 pixels on every side
    };
    // Slot 1's staff: lines 40 to 60, five of them: spacing 5.
    const Case cases[] = {
        {"stem down", Note(0, 4, {10}, 0x20), 0, 10},
        {"stem up", Note(0, 4, {10}), 10, 0},
        {"whole note value", Note(0, 7, {10}, 0x20), 2, 2},
    };
    for (const Case& c : cases) {
        SetScore({Cat({End()}), Cat({Clef(1), c.note, Bar(), End()})});
        Page({});
        const int item = Entry(1, int(Clef(1).size()));
        ASSERT_GE(item, 0) << c.what;
        const std::int32_t* r = OutputPageData.rectangles[item];
        DetailHighlightBox box;
        ASSERT_TRUE(DetailHighlightFor(item, &box)) << c.what;
        EXPECT_EQ(box.left, r[0] - 4) << c.what;
        EXPECT_EQ(box.right, r[1] + 4) << c.what;
        EXPECT_EQ(box.top, r[2] - 4 - c.above) << c.what;
        EXPECT_EQ(box.bottom, r[3] + 4 + c.below) << c.what;
        TearDown();
        SetUp();
    }

    // Another item keeps the plain widening; an empty rectangle has no highlight.
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()})});
    Page({});
    const int clef = Entry(1, 0);
    ASSERT_GE(clef, 0);
    DetailHighlightBox box;
    ASSERT_TRUE(DetailHighlightFor(clef, &box));
    EXPECT_EQ(box.top, OutputPageData.rectangles[clef][2] - 4);
    EXPECT_EQ(box.bottom, OutputPageData.rectangles[clef][3] + 4);
    OutputPageData.rectangles[clef][3] = OutputPageData.rectangles[clef][2];
    EXPECT_FALSE(DetailHighlightFor(clef, &box));
    EXPECT_FALSE(DetailHighlightFor(-1, &box));
}

TEST_F(DetailViewTest, TheHighlightIsDrawnOverTheItemOnlyWhileThePointerIsInside)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}, 0x20), Bar(), End()})});
    Page({});
    const int item = Entry(1, int(Clef(1).size()));
    ASSERT_GE(item, 0);
    // A small rectangle around (100, 50) of the image.
    std::int32_t* r = OutputPageData.rectangles[item];
    r[0] = 98, r[1] = 102, r[2] = 48, r[3] = 52;
    PickedItemIndex = item;
    OutputHover.pointerInside = true;
    PointerX = 100;
    PointerY = 50;
    QImage image = Draw();
    const QRgb white = qRgb(255, 255, 255);
    EXPECT_NE(image.pixel(50, 50), white) << "over the item";
    EXPECT_NE(image.pixel(50, 65), white) << "down the stem: 2 spacings below";
    EXPECT_EQ(image.pixel(50, 40), white) << "above the widened box";
    EXPECT_EQ(image.pixel(40, 50), white) << "left of it";

    OutputHover.pointerInside = false;
    image = Draw();
    EXPECT_EQ(image.pixel(50, 50), white) << "no highlight while the pointer is away";
}

} // namespace
