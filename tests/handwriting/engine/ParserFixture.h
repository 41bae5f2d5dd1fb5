// A parse under way for the parser's tests: an engine (for serial ids), a blank map with regions
// placed by hand, a dispatcher with its construct vectors and accumulator, and line primitives the
// test owns.
#pragma once
#include "EngineFixture.h"

#include "engine/ConstructKinds.h"
#include "engine/EngineFacade.h"
#include "engine/LinePrimitives.h"
#include "engine/ObjectAccumulator.h"

#include <memory>
#include <vector>

class ParserTest : public HandwritingEngineTest
{
protected:
    static constexpr int32_t kRows = 200;
    std::unique_ptr<TRegionMap> map;
    std::unique_ptr<TParseDispatcher> dispatcher;
    std::vector<std::unique_ptr<TLinePrimitive>> lines;
    uint16_t nextLabel = 0x100;

    void SetUp() override
    {
        HandwritingEngineTest::SetUp();
        HNPCreate();
        Make(true);
    }
    void TearDown() override
    {
        dispatcher.reset();
        map.reset();
        HNPFree();
        HandwritingEngineTest::TearDown();
    }
    void Make(bool scanned)
    {
        dispatcher.reset();
        map = BlankMap(200, kRows);
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), 10, scanned);
    }
    TConstructStore& Store() { return dispatcher->GetConstructs(); }
    TObjectAccumulator& Acc() { return dispatcher->GetAccumulator(); }
    // A region over the map rectangle whose pixels all carry its label.
    TContiguousRegion* Region(const TSRect& r)
    {
        const uint16_t label = nextLabel;
        nextLabel = uint16_t(nextLabel + 8);
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) *map->GetPixelAddress(x, y) = label;
        return map->AddRegion(r, nullptr, label, false);
    }
    TLinePrimitive* Line(TSPoint p, TSPoint q, TBitmapRegion* region = nullptr)
    {
        lines.push_back(std::make_unique<TLinePrimitive>(p, q, region, nullptr));
        return lines.back().get();
    }
    TStemConstruct* Stem(int32_t x, int16_t staff = 0)
    {
        TContiguousRegion* r = Region(TSRect{x, 40, x + 2, 80});
        TStemConstruct* s = Store().stems.Add(r, nullptr);
        s->SetPrimitive(Line({x, 40}, {x, 79}, r));
        s->SetStaffId(staff);
        return s;
    }
};
