// The part header of a two-staff part (treble and bass clef, three flats, 6/8) written from the
// preset file the tool makes, drawn offscreen with the staff lines as the engine's bitmap would
// hold it and compared with the committed picture; the drawing is also left beside the test run.
#include "InkTestSupport.h"
#include "../InkBarPicture.h"

#include "handwriting/input/InkRaster.h"
#include "handwriting/input/InkStandardSymbols.h"
#include "handwriting/input/InkSymbolPresets.h"
#include "platform/Folders.h"

#include <QImage>

#include <string>

namespace {

class InkSymbolPicturesTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        PresetServices().reportPresetProblem = [](const TCHAR*) {};
        SetProgramFoldersForTests(nullptr, VT_RESOURCE_DIR);
        SetUpFolders();
    }
    void TearDown() override
    {
        freePredefinedSymbols();
        PresetServices() = {};
        SetProgramFoldersForTests(nullptr, nullptr);
        SetUpFolders();
        InkTest::TearDown();
    }
};

TEST_F(InkSymbolPicturesTest, ATwoStaffHeaderLooksAsItDid)
{
    ASSERT_TRUE(loadPredefinedSymbols());
    MakeParts(1, 2);
    for (CInkBar* b = TrackModel.tracks[0].firstBar; b; b = b->next)
        b->staffCount = 2;
    ASSERT_EQ(staffRowOfPart(0), 2);
    PartHeader header;
    initPartHeader(&header, nullptr, false);
    header.clefKind[1] = 7;
    header.keyKind = 2;
    header.keyCount = 3;
    header.numerator = 6;
    header.denominator = 8;
    buildPartHeader(0, &header, true, 0, 0, false);
    CInkBar* first = TrackModel.tracks[0].firstBar;
    int32_t clefs = 0, keys = 0, times = 0;
    for (const CInkStroke* s = first->firstStroke; s; s = s->next) {
        clefs += symbolTypeOf(s->symbol) == InkSymbolClef;
        keys += symbolTypeOf(s->symbol) == InkSymbolKeySignature;
        times += symbolTypeOf(s->symbol) == InkSymbolTimeSignature;
    }
    EXPECT_EQ(clefs, 2);
    EXPECT_EQ(keys, 2);
    EXPECT_EQ(times, 2);
    InkRect box = EmptyUnionRect;
    for (const CInkStroke* s = first->firstStroke; s; s = s->next) {
        InkRect r;
        getStrokeBounds(s, InkPoint{}, &r, false, false);
        uniteInkRect(&box, r);
    }
    const int32_t width = box.right + 40, height = staffBottomY(1, 2) + 150;
    const QImage image = DrawInkBar(first, 2, width, height);
    ExpectCommittedPicture(image, "input/two-staff-header.png");
}

} // namespace
