// The finder pages as scanned input, their staves found as the program finds them and handed to the
// engine, which marks the staff lines' rows in its band row maps: a pixel of a staff line that no
// object crosses lies in a solid band, a pixel inside a filled head sitting on a line does not.
#include "EngineFixture.h"
#include "ScannedPage.h"

#include "engine/EngineFacade.h"
#include "engine/StaffInfo.h"
#include "reading/stages/HandwritingProbes.h"
#include "reading/task/StaveFinding.h"
#include "reading/task/StaveRecord.h"
#include "score/PageData.h"

#include "../../reading/EngineForTests.h"

#include <iostream>

namespace {

// Whether the image rectangle (columns left..right, rows top..bottom, all included) meets a box.
bool MeetsABox(const std::vector<scanned::ObjectBox>& boxes, int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    for (const scanned::ObjectBox& b : boxes)
        if (b.left <= right && b.right > left && b.top <= bottom && b.bottom > top) return true;
    return false;
}

// The run of marked rows round map row y: first row and the row after the last.
std::pair<int32_t, int32_t> MarkedRun(const uint8_t* marks, int32_t rows, int32_t y)
{
    int32_t top = y, bottom = y + 1;
    while (top > 0 && marks[top - 1]) --top;
    while (bottom < rows && marks[bottom]) ++bottom;
    return {top, bottom};
}

struct SolidBandFloor
{
    const char* name;
    int lineTrue, headFalse;  // percent of the probed pixels at least
};

class SolidBandPages : public ::testing::TestWithParam<SolidBandFloor>
{
protected:
    void SetUp() override
    {
        HandwritingEngine.Reset();
        StartEngineForTests();
    }
    void TearDown() override
    {
        HNPFree();
        StopEngineForTests();
        OutputPageData.imageWidth = OutputPageData.imageHeight = 0;
        HandwritingEngine.Reset();
    }
};

} // namespace

TEST_P(SolidBandPages, StaffLinesAreSolidAndHeadsOnThemAreNot)
{
    const std::string name = GetParam().name;
    const scanned::PageRows page = scanned::ReadPage(scanned::kPages + name + ".png");
    ASSERT_GT(page.width, 0);
    OutputPageData.imageWidth = page.width;
    OutputPageData.imageHeight = page.height;
    TStaveRecord records[kStaveRecordSlots];
    int32_t count = 0;
    ASSERT_TRUE(FindPageStaves(reinterpret_cast<const uint32_t*>(page.bytes.data()),
                               int32_t(OneBitRowBytes(page.width) / 4) - 1, page.height - 1, records, &count,
                               &OutputPageData));
    ASSERT_GT(count, 0);
    ASSERT_TRUE(HNPCreate());
    ASSERT_TRUE(HNPSetup(page.bytes.data(), nullptr, page.width, page.height, THNPParameterBlock()));
    const auto* shapes = reinterpret_cast<const TStaffLineShapes*>(&OutputPageData.lineShapes[0]);
    ASSERT_TRUE(HNPPrepareParse(records, shapes, count));
    TParseDispatcher* d = gHNPEngine->dispatcher;
    const TRegionMap* map = d->GetRegionMap();

    // The stems' width stands for the stroke thickness a parse would have learned.
    const std::vector<scanned::ObjectBox> boxes = scanned::ReadObjects(name);
    const int32_t thickness = scanned::MedianStemWidth(boxes);
    ASSERT_GT(thickness, 0);
    d->SetVerticalStrokeThickness(thickness);
    const int32_t reach = 2 * (thickness * 75 / 100);  // how far beside a pixel the probe looks
    const int32_t rows = d->GetBitmapHeight(), h = rows - 1;  // image row r is map row h - r

    // Every line of every stave at every column of the stave, where its band and the probe's reach
    // meet no object box and the line's row is ink. The object files box no clef or time signature,
    // so the pixels from the stave's first box on are counted apart.
    int linePixels = 0, lineTrue = 0, pastStartPixels = 0, pastStartTrue = 0, unmarked = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const TStaffInfo* staff = d->GetStaff(i);
        ASSERT_NE(staff, nullptr);
        const int32_t space = (records[i].bottom - records[i].top) / 4;
        int32_t firstBox = records[i].right;
        for (const scanned::ObjectBox& b : boxes)
            if (b.bottom > records[i].top - 3 * space && b.top < records[i].bottom + 3 * space)
                firstBox = std::min(firstBox, b.left);
        for (int32_t x = records[i].left; x < records[i].right; ++x)
            for (int32_t p = 0; p <= 8; p += 2)
            {
                const int32_t y = staff->GetPositionY(x, p);
                const uint8_t* marks = d->GetBandRowMap(x);
                if (y < 0 || y >= rows || !marks[y])
                {
                    ++unmarked;
                    continue;
                }
                const auto [top, bottom] = MarkedRun(marks, rows, y);
                if (MeetsABox(boxes, x - reach, x + reach, h - bottom, h - (top - 1))) continue;
                if (!HNPPixelIsInk(map->ReadPixel(x, y))) continue;
                const bool solid = IsRunInSolidArea(d, x, y);
                ++linePixels;
                lineTrue += solid;
                if (x >= firstBox) ++pastStartPixels, pastStartTrue += solid;
            }
    }

    // Filled heads whose middle lies on a marked row: the pixels of that row whose probe stays inside
    // the head's box, and (reported only) every pixel of the row in the box.
    int heads = 0, headPixels = 0, headFalse = 0, rowPixels = 0, rowFalse = 0;
    for (const scanned::ObjectBox& b : boxes)
    {
        if (b.kind != "filled") continue;
        const int32_t y = h - (b.top + b.bottom - 1) / 2;
        if (!d->GetBandRowMap((b.left + b.right - 1) / 2)[y]) continue;
        ++heads;
        for (int32_t x = b.left; x < b.right; ++x)
        {
            if (!d->GetBandRowMap(x)[y]) continue;
            const bool solid = IsRunInSolidArea(d, x, y);
            ++rowPixels;
            rowFalse += !solid;
            if (x < b.left + reach || x >= b.right - reach) continue;
            ++headPixels;
            headFalse += !solid;
        }
    }
    ASSERT_GT(linePixels, 0);
    ASSERT_GT(headPixels, 0);
    const int lineShare = lineTrue * 100 / linePixels, pastStartShare = pastStartTrue * 100 / pastStartPixels;
    const int headShare = headFalse * 100 / headPixels, rowShare = rowFalse * 100 / rowPixels;
    std::cout << name << ": " << count << " staves; solid on " << lineTrue << " of " << linePixels
              << " staff-line pixels clear of every box (" << lineShare << " %), " << pastStartTrue << " of "
              << pastStartPixels << " from each stave's first box on (" << pastStartShare << " %); " << unmarked
              << " line pixels unmarked; not solid on " << headFalse << " of " << headPixels
              << " pixels inside " << heads << " filled heads on a line (" << headShare << " %), " << rowFalse
              << " of " << rowPixels << " of the whole rows in their boxes (" << rowShare << " %)\n";
    RecordProperty("line_solid_percent", lineShare);
    RecordProperty("line_solid_past_start_percent", pastStartShare);
    RecordProperty("head_not_solid_percent", headShare);
    EXPECT_EQ(unmarked, 0);
    EXPECT_GE(pastStartShare, GetParam().lineTrue);
    EXPECT_GE(headShare, GetParam().headFalse);
}

// Measured: heads-300 18375 of 18375 line pixels past the staves' starts (20752 of 20984 with the
// clefs and time signatures), 94 of 94 head pixels; beams-300 15483 of 15485 (the two where a
// tuplet's 3 touches a line), 665 of 665. Near a head's sides the probe reaches the bare line beside
// the head: of whole head rows 79 % and 77 % are not solid.
INSTANTIATE_TEST_SUITE_P(Pages, SolidBandPages,
                         ::testing::Values(SolidBandFloor{"heads-300", 99, 100}, SolidBandFloor{"beams-300", 99, 100}),
                         PageParamName<SolidBandFloor>);
