// A scanned page drawn in the test: one stave of five lines two pixels thick, a space of 20
// apart, and the strokes and blobs a typesetter draws, as 1-bit rows padded to 32 bits; read
// through the facade as the reading task hands a page over (the stave lines removed), with every
// stage or only some.
#pragma once
#include "EngineFixture.h"
#include "ScannedPage.h"

#include "engine/EngineFacade.h"
#include "engine/ParsePasses.h"
#include "engine/ResultRecords.h"
#include "reading/task/StaveRecord.h"

#include "../../reading/EngineForTests.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

namespace drawnpage {

constexpr int32_t kWidth = 1024, kHeight = 400, kStaveTop = 60, kSpace = 20;
// The rows of the stave's lines, top-down: line 0 the top one.
constexpr double LineRow(int line) { return kStaveTop + line * kSpace + 0.5; }

struct Page
{
    scanned::PageRows rows;
    Page()
    {
        rows.width = kWidth, rows.height = kHeight;
        rows.bytes.assign(OneBitRowBytes(kWidth) * size_t(kHeight), 0);
        for (int l = 0; l < 5; ++l)
            for (int32_t y = kStaveTop + l * kSpace; y < kStaveTop + l * kSpace + 2; ++y)
                for (int32_t x = 40; x < 1000; ++x) Set(x, y);
    }
    void Set(int32_t x, int32_t y)
    {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
        rows.bytes[size_t(y) * OneBitRowBytes(kWidth) + size_t(x / 8)] |= uint8_t(1u << (x % 8));
    }
    // A straight stroke from (x0, y0) to (x1, y1), top-down rows, `thickness` rows across.
    void Stroke(int32_t x0, double y0, int32_t x1, double y1, int32_t thickness)
    {
        for (int32_t x = x0; x <= x1; ++x)
        {
            const double y = x1 == x0 ? y0 : y0 + (y1 - y0) * (x - x0) / double(x1 - x0);
            const auto top = int32_t(std::lround(y - thickness / 2.0));
            for (int32_t k = 0; k < thickness; ++k) Set(x, top + k);
        }
    }
    // A filled box, right and bottom exclusive.
    void Box(int32_t left, int32_t top, int32_t right, int32_t bottom)
    {
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x) Set(x, y);
    }
    // A filled ellipse round (cx, cy) with half axes a and b.
    void Blob(double cx, double cy, double a, double b)
    {
        for (auto y = int32_t(cy - b); y <= int32_t(cy + b) + 1; ++y)
            for (auto x = int32_t(cx - a); x <= int32_t(cx + a) + 1; ++x)
                if ((x + 0.5 - cx) * (x + 0.5 - cx) / (a * a) + (y + 0.5 - cy) * (y + 0.5 - cy) / (b * b) <= 1) Set(x, y);
    }
};

// The page read as the reading task hands it over (its options), with every stage, or only
// `stages` when some are given: the records of one kind on the stave (chords also under the group
// staff -1). The engine is freed after the reading.
template <typename Record>
std::vector<Record> ReadDrawnPage(const Page& page, THNPResultKind kind, std::initializer_list<TParseStage> stages = {})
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
    ParseStageHooks().onlyTheseStages = stages.size() > 0;
    for (TParseStage stage : stages)
        ParseStageHooks().stages[stage] = [](TParseDispatcher& d, TParseStage s, uint32_t code) {
            return ProgramStage(s)(d, TStageRun{code, 0, 0});
        };
    EXPECT_TRUE(HNPRunParse(nullptr, nullptr, nullptr, nullptr));
    std::vector<Record> out;
    auto r = std::make_unique<Record>();
    for (int16_t s = kind == kHNPChords ? -1 : 0; s < 1; ++s)
        for (int16_t n = 0; HNPGetResult(kind, s, n, r.get()); ++n) out.push_back(*r);
    ParseStageHooks() = TParseStageHooks();
    HNPFree();
    return out;
}

// The engine reset and the page hooks for each test; the engine freed after each reading.
class DrawnPageTest : public HandwritingEngineTest
{
protected:
    void SetUp() override
    {
        HandwritingEngineTest::SetUp();
        StartEngineForTests();
    }
    void TearDown() override
    {
        ParseStageHooks() = TParseStageHooks();
        HNPFree();
        StopEngineForTests();
        HandwritingEngineTest::TearDown();
    }
    template <typename Record>
    std::vector<Record> Read(const Page& page, THNPResultKind kind, std::initializer_list<TParseStage> stages = {})
    {
        return ReadDrawnPage<Record>(page, kind, stages);
    }
};

// A chord record's head positions, lowest first.
inline std::vector<int> HeadPositions(const THNPChord& chord)
{
    std::vector<int> positions;
    for (int h = 0; h < chord.headCount && h < 32; ++h) positions.push_back(chord.heads[h].position);
    std::sort(positions.begin(), positions.end());
    return positions;
}

}  // namespace drawnpage
