// A parse for the symbol stages' tests: staves of one stave size placed by image row, a blank map
// with regions painted by hand, and line primitives in the dispatcher's list that the test owns.
#pragma once
#include "EngineFixture.h"

#include "engine/ConstructKinds.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/ParsePasses.h"
#include "engine/StaffInfo.h"
#include "reading/task/StaveRecord.h"

#include <memory>
#include <vector>

class SymbolStageTest : public HandwritingEngineTest
{
protected:
    std::unique_ptr<TRegionMap> map;
    std::unique_ptr<TParseDispatcher> dispatcher;
    std::vector<TStaveRecord> staves;
    std::vector<TStaffLineShapes> shapes;
    std::vector<uint8_t> clefs;
    std::vector<std::unique_ptr<TLinePrimitive>> lines;
    uint16_t nextLabel = 0x100;
    int32_t S = 10;

    // Staves of stave size s with their top lines on the given image rows.
    void Make(int32_t s, std::vector<int16_t> tops, bool scanned = true, int32_t width = 200, int32_t height = 300)
    {
        S = s;
        map = BlankMap(width, height);
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), s, scanned);
        staves.assign(tops.size(), TStaveRecord{});
        shapes.assign(tops.size(), TStaffLineShapes{});
        clefs.assign(tops.size(), 128);
        for (size_t i = 0; i < tops.size(); ++i)
        {
            staves[i].left = 0, staves[i].right = int16_t(width), staves[i].top = tops[i];
            staves[i].bottom = int16_t(tops[i] + 4 * s), staves[i].thickness = 1;
            for (int l = 0; l < kStaffShapeLines; ++l)
                for (int j = 0; j < kStaffShapeSamples; ++j) shapes[i].lines[l][j] = int16_t(l * s);
        }
        dispatcher->SetStaves(staves.data(), shapes.data(), int32_t(staves.size()), clefs.data());
        dispatcher->BuildStaffInfos();
        RunParseStep(*dispatcher, s);
    }
    TContiguousRegion* Region(const TSRect& r)
    {
        const uint16_t label = nextLabel;
        nextLabel = uint16_t(nextLabel + 8);
        Paint(r, label);
        return map->AddRegion(r, nullptr, label, false);
    }
    void Paint(const TSRect& r, uint16_t label)
    {
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                if (map->IsInside(x, y)) *map->GetPixelAddress(x, y) = label;  // a box may reach past the map
    }
    TLinePrimitive* Line(TSPoint p, TSPoint q, TBitmapRegion* region)
    {
        lines.push_back(std::make_unique<TLinePrimitive>(p, q, region, nullptr));
        dispatcher->GetPrimitives().push_back(lines.back().get());
        return lines.back().get();
    }
    // A two-pixel bar line at x from row y0 to row y1 (map rows), its region and its line.
    TLinePrimitive* Bar(int32_t x, int32_t y0, int32_t y1, int32_t regionBeyond = 0)
    {
        TContiguousRegion* r = Region(TSRect{x, y0 - regionBeyond, x + 2, y1 + 1 + regionBeyond});
        return Line({x, y0}, {x, y1}, r);
    }
    const TStaffInfo& Staff(int i) { return *dispatcher->GetStaff(i); }
};
