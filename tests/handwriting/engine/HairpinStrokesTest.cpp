// Hairpins drawn as a typesetter draws them, two straight strokes two or three pixels thick under
// a stave, read through the facade with the arc stage alone: a long, narrow wedge whose strokes
// meet at under 7 degrees (the line merging keeps one of them) and strokes whose traced lines run
// along their edge are still hairpins, with the right opening.
#include "EngineFixture.h"
#include "ScannedPage.h"

#include "engine/EngineFacade.h"
#include "engine/ParsePasses.h"
#include "engine/ResultRecords.h"
#include "reading/task/StaveRecord.h"

#include "../../reading/TruthPageReading.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace hairpinstrokes {

constexpr int32_t kWidth = 1024, kHeight = 400, kStaveTop = 60, kSpace = 20;

struct Page
{
    scanned::PageRows rows;
    Page()
    {
        rows.width = kWidth, rows.height = kHeight;
        rows.bytes.assign(OneBitRowBytes(kWidth) * size_t(kHeight), 0);
        // Five lines two pixels thick, a space of 20 apart.
        for (int32_t l = 0; l < 5; ++l)
            for (int32_t y = kStaveTop + l * kSpace; y < kStaveTop + l * kSpace + 2; ++y)
                for (int32_t x = 40; x < 1000; ++x) Set(x, y);
    }
    void Set(int32_t x, int32_t y)
    {
        rows.bytes[size_t(y) * OneBitRowBytes(kWidth) + size_t(x / 8)] |= uint8_t(1u << (x % 8));
    }
    // A straight stroke from (x0, y0) to (x1, y1), top-down rows, `thickness` rows across.
    void Stroke(int32_t x0, double y0, int32_t x1, double y1, int32_t thickness)
    {
        for (int32_t x = x0; x <= x1; ++x)
        {
            const double y = y0 + (y1 - y0) * (x - x0) / double(x1 - x0);
            const auto top = int32_t(std::lround(y - thickness / 2.0));
            for (int32_t k = 0; k < thickness; ++k) Set(x, top + k);
        }
    }
    // A hairpin under the stave: its point at one end, open `opening` rows at the other.
    void Hairpin(int32_t left, int32_t right, int32_t opening, bool crescendo, int32_t thickness)
    {
        const double middle = kStaveTop + 4 * kSpace + 3 * kSpace;
        const int32_t point = crescendo ? left : right;
        const int32_t open = crescendo ? right : left;
        for (double side : {-0.5, 0.5})
        {
            const double y = middle + side * opening;
            if (point < open)
                Stroke(point, middle, open, y, thickness);
            else
                Stroke(open, y, point, middle, thickness);
        }
    }
};

class HairpinStrokes : public HandwritingEngineTest
{
protected:
    void SetUp() override
    {
        HandwritingEngineTest::SetUp();
        StartTruthPageReading();
    }
    void TearDown() override
    {
        ParseStageHooks() = TParseStageHooks();
        HNPFree();
        StopEngineForTests();
        ReleaseTruthPage();
        HandwritingEngineTest::TearDown();
    }
    // The page read as the reading task hands it over, the arc stage alone: its hairpin records.
    std::vector<THNPHairpin> Read(const Page& page)
    {
        TStaveRecord records[kStaveRecordSlots];
        int32_t count = 0;
        EXPECT_TRUE(scanned::FindStaves(page.rows, records, count));
        EXPECT_EQ(count, 1);
        const scanned::PageRows work = scanned::WithoutStaveLines(page.rows, records, count);
        EXPECT_TRUE(HNPCreate());
        THNPParameterBlock block;
        block.options = 2046;
        EXPECT_TRUE(HNPSetup(work.bytes.data(), nullptr, kWidth, kHeight, block));
        const auto* shapes = reinterpret_cast<const TStaffLineShapes*>(&OutputPageData.lineShapes[0]);
        EXPECT_TRUE(HNPPrepareParse(records, shapes, count));
        ParseStageHooks().onlyTheseStages = true;
        ParseStageHooks().stages[kStageArcsAndHairpins] = [](TParseDispatcher& d, TParseStage s, uint32_t code) {
            return ProgramStage(s)(d, TStageRun{code, 0, 0});
        };
        EXPECT_TRUE(HNPRunParse(nullptr, nullptr, nullptr, nullptr));
        std::vector<THNPHairpin> out;
        auto h = std::make_unique<THNPHairpin>();
        for (int16_t n = 0; HNPGetResult(kHNPHairpins, 0, n, h.get()); ++n) out.push_back(*h);
        ParseStageHooks() = TParseStageHooks();
        HNPFree();
        return out;
    }
};

TEST_F(HairpinStrokes, LongNarrowWedgesAndThinStrokesAreHairpins)
{
    struct Case
    {
        int32_t left, right, opening;
        bool crescendo;
        int32_t thickness;
        const char* why;
    };
    const Case cases[] = {
        {240, 504, 30, true, 2, "13 spaces long, 6.5 degrees open: the merging keeps one stroke"},
        {240, 564, 30, false, 2, "16 spaces long, 5.3 degrees open"},
        {240, 504, 30, true, 3, "the same, three pixels thick"},
        {636, 779, 30, false, 2, "7 spaces long, 12 degrees open, two pixels thick"},
        {296, 440, 30, true, 2, "the same as a crescendo"},
        {500, 700, 40, true, 3, "10 spaces long, 11.4 degrees open"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        Page page;
        page.Hairpin(c.left, c.right, c.opening, c.crescendo, c.thickness);
        const std::vector<THNPHairpin> found = Read(page);
        EXPECT_EQ(found.size(), 1u);
        if (found.size() != 1) continue;
        // Opening 0 widens to the right (a crescendo), 1 to the left; points are (row, column).
        EXPECT_EQ(found[0].opening, c.crescendo ? 0 : 1);
        int32_t lo = kWidth, hi = 0;
        for (const auto& p : found[0].points) lo = std::min(lo, p[1]), hi = std::max(hi, p[1]);
        EXPECT_LE(std::abs(lo - c.left), 3);
        EXPECT_LE(std::abs(hi - c.right), 3);
    }
}

}  // namespace hairpinstrokes
