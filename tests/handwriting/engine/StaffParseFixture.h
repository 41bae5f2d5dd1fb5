// A parse over hand-made staves with even lines, gap 10, for the symbol stages' tests: an engine,
// a blank map, a dispatcher with its staff records and the engine metrics of the stave size.
#pragma once
#include "EngineFixture.h"

#include "engine/EngineFacade.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/StaffInfo.h"
#include "reading/task/StaveRecord.h"

#include <memory>
#include <vector>

inline constexpr int16_t kStaffGap = 10;

class StaffParseTest : public HandwritingEngineTest
{
protected:
    std::unique_ptr<TRegionMap> map;
    std::unique_ptr<TParseDispatcher> dispatcher;
    std::vector<TStaveRecord> staves;
    std::vector<TStaffLineShapes> shapes;
    std::vector<uint8_t> clefs;
    uint16_t nextLabel = 0x100;

    static TStaveRecord EvenStave(int16_t top, int16_t system, int16_t right)
    {
        TStaveRecord r;
        r.left = 0, r.right = right, r.top = top, r.bottom = int16_t(top + 4 * kStaffGap), r.thickness = 2;
        r.system = system;
        return r;
    }
    // The staves (top-down rows), every stave's known clef for ink input, a map of the size.
    void MakeParse(std::vector<TStaveRecord> records, bool scanned, uint8_t inkClef, int32_t width, int32_t height)
    {
        HNPCreate();
        staves = std::move(records);
        shapes.assign(staves.size(), TStaffLineShapes{});
        for (auto& sh : shapes)
            for (int l = 0; l < kStaffShapeLines; ++l)
                for (int j = 0; j < kStaffShapeSamples; ++j) sh.lines[l][j] = int16_t(l * kStaffGap);
        clefs.assign(staves.size(), scanned ? 128 : inkClef);
        map = BlankMap(width, height);
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), 0, scanned);
        dispatcher->SetStaves(staves.data(), scanned ? shapes.data() : nullptr, int32_t(staves.size()), clefs.data());
        RunParseStep(*dispatcher, dispatcher->BuildStaffInfos());
    }
    void FreeParse()
    {
        dispatcher.reset();
        map.reset();
        HNPFree();
    }
    void TearDown() override
    {
        FreeParse();
        HandwritingEngineTest::TearDown();
    }
    TStaffInfo& Staff(int i) { return *dispatcher->GetStaff(i); }
};
