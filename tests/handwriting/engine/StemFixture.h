// A parse of one staff for the stem tests: a 240 x 240 map, stave size 10, the staff's bottom line
// at map row 99 and its top line at row 139, the parse step run; regions painted by hand, line
// primitives in the dispatcher's list, and stems and heads the test owns.
#pragma once
#include "EngineFixture.h"

#include "engine/ConstructKinds.h"
#include "engine/EngineFacade.h"
#include "engine/EngineState.h"
#include "engine/LinePrimitives.h"
#include "engine/SpotLines.h"
#include "engine/StaffInfo.h"
#include "reading/task/StaveRecord.h"

#include <deque>
#include <memory>
#include <vector>

class StemParseTest : public HandwritingEngineTest
{
protected:
    static constexpr int32_t kSize = 240, kS = 10, kMinY = 99, kMaxY = 139;
    std::unique_ptr<TRegionMap> map;
    std::unique_ptr<TParseDispatcher> dispatcher;
    TStaveRecord stave{};
    TStaffLineShapes shapes{};
    std::vector<std::unique_ptr<TLinePrimitive>> lines;
    std::deque<TStemConstruct> stems;
    std::deque<THeadConstruct> heads;
    TSpotLinesList spotLists;
    uint16_t nextLabel = 0x100;

    void SetUp() override
    {
        HandwritingEngineTest::SetUp();
        HNPCreate();
        Make(true);
    }
    void TearDown() override
    {
        spotLists.clear();
        stems.clear();
        heads.clear();
        dispatcher.reset();
        lines.clear();
        map.reset();
        HNPFree();
        HandwritingEngineTest::TearDown();
    }
    // A fresh map and parse; `topRow` is the staff's top line as a top-down row.
    void Make(bool scanned, int16_t topRow = int16_t(kSize - 1 - kMaxY))
    {
        spotLists.clear(), stems.clear(), heads.clear();
        dispatcher.reset();
        lines.clear();
        map = BlankMap(kSize, kSize);
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), kS, scanned);
        stave.left = 0, stave.right = kSize, stave.top = topRow, stave.bottom = int16_t(topRow + 4 * kS);
        stave.thickness = 2;
        for (int l = 0; l < kStaffShapeLines; ++l)
            for (int j = 0; j < kStaffShapeSamples; ++j) shapes.lines[l][j] = int16_t(l * kS);
        const uint8_t clef = 128;
        dispatcher->SetStaves(&stave, scanned ? &shapes : nullptr, 1, &clef);
        dispatcher->BuildStaffInfos();
        RunParseStep(*dispatcher, kS);
    }
    TStaffInfo* Staff() { return dispatcher->GetStaff(0); }
    // A region whose listed rectangles (inclusive of their far edges) carry its label.
    TContiguousRegion* Region(const std::vector<TSRect>& parts)
    {
        const uint16_t label = nextLabel;
        nextLabel = uint16_t(nextLabel + 8);
        TSRect bounds;
        bounds.ResetForUnion();
        for (const TSRect& r : parts)
        {
            for (int32_t y = r.top; y <= r.bottom; ++y)
                for (int32_t x = r.left; x <= r.right; ++x) *map->GetPixelAddress(x, y) = label;
            bounds.Union(TSRect{r.left, r.top, r.right + 1, r.bottom + 1});
        }
        return map->AddRegion(bounds, nullptr, label, false);
    }
    // A line primitive of the dispatcher's list.
    TLinePrimitive* Line(TSPoint p, TSPoint q, TBitmapRegion* region)
    {
        lines.push_back(std::make_unique<TLinePrimitive>(p, q, region, nullptr));
        dispatcher->GetPrimitives().push_back(lines.back().get());
        return lines.back().get();
    }
    // A horizontal ledger stroke one pixel high with a region of its own.
    TLinePrimitive* Ledger(int32_t y, int32_t left, int32_t right)
    {
        TContiguousRegion* r = Region({TSRect{left, y, right, y}});
        return Line({left, y}, {right, y}, r);
    }
    // A stem of the role on a 2-pixel-wide line from y0 up to y1 at x, on its own region.
    TStemConstruct* Stem(uint32_t role, int32_t x, int32_t y0, int32_t y1, TContiguousRegion* region = nullptr)
    {
        if (!region) region = Region({TSRect{x, y0, x + 1, y1}});
        TStemConstruct& s = stems.emplace_back(region, nullptr);
        s.SetPrimitive(Line({x, y0}, {x, y1}, region));
        s.role = role, s.x = x, s.headEndY = role == kStemHeadsAtUpperEnd ? y1 : y0;
        s.SetStaffId(0);
        return &s;
    }
    THeadConstruct* Head(TStemConstruct* stem, TSPoint anchor, int16_t position, TBitmapRegion* region = nullptr)
    {
        THeadConstruct& h = heads.emplace_back(region ? region : stem->GetRegion(), anchor, position);
        h.headFlags = 0x1;
        h.SetParent(stem);
        stem->heads.push_back(&h);
        return &h;
    }
    TSpotLines* Spot(TStemConstruct* stem)
    {
        stem->spotLines = spotLists.Add(Staff(), stem->GetLinePrimitive(), stem->x, stem, uint8_t(0));
        return stem->spotLines;
    }
    uint16_t LabelAt(int32_t x, int32_t y) const { return uint16_t(*map->GetPixelAddress(x, y)); }
};
