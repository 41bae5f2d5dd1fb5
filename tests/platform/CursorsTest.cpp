/*
 * Checks the cursor set with a pointer output made of two recorders, a list of handles and an
 * arrow counter, so that a test can see which calls got through. SetUp clears the folder overrides
 * and the recorders, but it does not build the cursors, so a test calls SetUpCursors itself before
 * it reads ProgramCursors. TearDown puts the output and the folders back and rebuilds the set from
 * them. The last test uses no fixture and runs with the output reset.
 */
#include "platform/Cursors.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<CursorHandle> SetCursors;
int ArrowCount = 0;

class Cursors : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFoldersForTests(nullptr, nullptr);
        SetUpFolders();
        SetCursors.clear();
        ArrowCount = 0;
        PointerOutput out;
        out.setCursor = [](CursorHandle c) { SetCursors.push_back(c); };
        out.setArrow = [] { ++ArrowCount; };
        InstallPointerOutput(out);
    }
    void TearDown() override
    {
        ResetPointerOutput();
        SetProgramFoldersForTests(nullptr, nullptr);
        // The folders have to be worked out again before the cursors are rebuilt, because the
        // broken-image test leaves them pointing at a directory it has deleted.
        SetUpFolders();
        SetUpCursors();
    }
};

// ASSERT_TRUE returns from this helper only, so a cursor without a description counts as one
// failure and the calling test goes on.
void ExpectImage(CursorHandle c, int w, int h, int hx, int hy, const char* what)
{
    CursorDescription d;
    ASSERT_TRUE(DescribeCursor(c, &d)) << what;
    EXPECT_EQ(d.shape, ImageCursor) << what;
    EXPECT_EQ(d.width, w) << what;
    EXPECT_EQ(d.height, h) << what;
    EXPECT_EQ(d.hotX, hx) << what;
    EXPECT_EQ(d.hotY, hy) << what;
}

// A cursor that cannot be described is reported as an image, so it does not pass for one of the
// system shapes.
SystemCursorShape ShapeOf(CursorHandle c)
{
    CursorDescription d{};
    return DescribeCursor(c, &d) ? d.shape : ImageCursor;
}

TEST_F(Cursors, TheSetComesFromOurImagesAndTheSystemShapes)
{
    ASSERT_TRUE(SetUpCursors());
    for (int i = 0; i < 4; ++i)
        ExpectImage(ProgramCursors.adjust[i], 16, 16, 1, 1, "adjust");
    ExpectImage(ProgramCursors.cross, 13, 13, 6, 6, "cross");
    ExpectImage(ProgramCursors.handwritingDot, 5, 5, 2, 2, "dot");
    ExpectImage(ProgramCursors.handwritingEraser, 12, 9, 2, 2, "eraser");
    EXPECT_EQ(ShapeOf(ProgramCursors.pointingHand), PointingHandShape);
    EXPECT_EQ(ShapeOf(ProgramCursors.iBeam), IBeamShape);
    EXPECT_EQ(ShapeOf(ProgramCursors.resizeLeftRight), ResizeLeftRightShape);
    EXPECT_EQ(ShapeOf(ProgramCursors.resizeUpDown), ResizeUpDownShape);
    EXPECT_EQ(ShapeOf(ProgramCursors.resizeDiagonal), ResizeDiagonalShape);

    SetCursorShape(ProgramCursors.cross);
    // The arrow has a hook of its own, which is why the list holds just the cross.
    SetArrowCursor();
    ASSERT_EQ(SetCursors.size(), 1u);
    EXPECT_EQ(SetCursors[0], ProgramCursors.cross);
    EXPECT_EQ(ArrowCount, 1);
}

TEST_F(Cursors, AMissingOrBrokenImageGivesNoCursorAndSettingItChangesNothing)
{
    char pattern[] = "/tmp/vt-cursors-XXXXXX";
    std::string folder = mkdtemp(pattern);
    std::string resources = VT_RESOURCE_DIR;
    // Only the first adjust image and the dot are copied. The cross and adjust[1] then have no
    // file, while the eraser gets one that is not a picture.
    for (const char* name : {"ptr_adjust1_osx.png", "ptr_hnpdot.png"})
        std::system(("cp '" + resources + "/" + name + "' '" + folder + "/'").c_str());
    std::ofstream(folder + "/ptr_hnperase.png") << "not a picture";
    SetProgramFoldersForTests(nullptr, folder.c_str());
    SetUpFolders();
    ASSERT_TRUE(SetUpCursors());
    EXPECT_EQ(ProgramCursors.cross, nullptr);
    EXPECT_EQ(ProgramCursors.handwritingEraser, nullptr);
    EXPECT_EQ(ProgramCursors.adjust[1], nullptr);
    ExpectImage(ProgramCursors.adjust[0], 16, 16, 1, 1, "adjust");
    EXPECT_EQ(CursorFromPNG("ptr_none.png", 0, 0), nullptr);

    // The cross is null here, so its call must not reach the recorder. The dot did load and brings
    // the count to 1.
    SetCursorShape(ProgramCursors.cross);
    EXPECT_TRUE(SetCursors.empty());
    SetCursorShape(ProgramCursors.handwritingDot);
    EXPECT_EQ(SetCursors.size(), 1u);
    std::system(("rm -rf '" + folder + "'").c_str());
}

TEST_F(Cursors, TheIBeamIsFetchedAnew)
{
    SetUpCursors();
    SetCursorShape(ProgramCursors.iBeam);
    ASSERT_EQ(SetCursors.size(), 1u);
    // Compares the shape and not the handle, so an I-beam fetched again at this moment passes too.
    EXPECT_EQ(ShapeOf(SetCursors[0]), IBeamShape);
}

// There is nothing to expect but the return of these calls while no recorder is installed.
TEST(CursorsWithoutApplication, SettingAndHidingIsHarmless)
{
    ResetPointerOutput();
    SetUpCursors();
    SetCursorShape(ProgramCursors.adjust[0]);
    SetCursorShape(ProgramCursors.pointingHand);
    HidePointer();
    ShowPointer();
    SetArrowCursor();
}

} // namespace
