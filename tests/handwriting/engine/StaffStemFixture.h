// A scanned parse on one staff of S = 30 (its lines from top-down row 60, the map 300 x 300) with
// the metrics set from nothing learned, and one region drawn as a stem with blocks of ink beside
// it, for the tests of the head searches and the stem stage.
#pragma once
#include "EngineFixture.h"

#include "engine/EngineFacade.h"
#include "engine/HeadsOnStems.h"
#include "engine/LinePrimitives.h"
#include "engine/MetricControl.h"
#include "engine/NoteHeads.h"
#include "reading/task/StaveRecord.h"

#include <memory>
#include <vector>

class StaffStemTest : public HandwritingEngineTest
{
protected:
    static constexpr int32_t kS = 30, kStemX = 150;
    std::unique_ptr<TRegionMap> map;
    std::unique_ptr<TParseDispatcher> dispatcher;
    std::unique_ptr<TLinePrimitive> line;
    TStaveRecord record{};
    TStaffLineShapes shapes{};
    TContiguousRegion* region = nullptr;
    TStemConstruct* stem = nullptr;

    void SetUp() override
    {
        HandwritingEngineTest::SetUp();
        HNPCreate();
        map = BlankMap(300, 300);
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), kS, true);
        record.left = 0, record.right = 300, record.top = 60, record.bottom = 60 + 4 * kS, record.thickness = 2;
        for (int l = 0; l < kStaffShapeLines; ++l)
            for (int j = 0; j < kStaffShapeSamples; ++j) shapes.lines[l][j] = int16_t(l * kS);
        const uint8_t clef = 128;
        dispatcher->SetStaves(&record, &shapes, 1, &clef);
        dispatcher->BuildStaffInfos();
        RunParseStep(*dispatcher, kS);
        dispatcher->UpdateMetricsFromStatistics(0, true);
    }
    void TearDown() override
    {
        line.reset();
        dispatcher.reset();
        map.reset();
        HNPFree();
        HandwritingEngineTest::TearDown();
    }
    int32_t Y(int32_t position) { return HeadsOnStems::PositionY(*dispatcher->GetStaff(0), kStemX, position); }
    // One region: a stem of three columns from y 100 to stemTop - 1 and blocks of ink right of it, each
    // `width` wide (the stem included) over the rows of positions from..to (6 rows either side).
    struct Block
    {
        int32_t from, to, width;
    };
    void Build(const std::vector<Block>& blocks, int32_t stemTop = 286, bool withStem = true)
    {
        const uint16_t label = 0x100;
        auto paint = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x) *map->GetPixelAddress(x, y) = label;
        };
        paint(kStemX, 100, kStemX + 3, stemTop);
        for (const Block& b : blocks) paint(kStemX, Y(b.from) - 6, kStemX + b.width, Y(b.to) + 7);
        region = map->AddRegion(TSRect{kStemX, 100, kStemX + 60, stemTop}, nullptr, label, false);
        line = std::make_unique<TLinePrimitive>(TSPoint{kStemX + 1, 100}, TSPoint{kStemX + 1, stemTop - 1}, region, nullptr);
        if (!withStem) return;
        stem = dispatcher->GetConstructs().stems.Add(region, nullptr);
        stem->SetPrimitive(line.get());
        stem->role = kStemHeadsAtUpperEnd, stem->thickness = 3;
        stem->SetStaffId(0);
    }
};
