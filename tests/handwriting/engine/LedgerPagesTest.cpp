// The finder test page of note heads as scanned input: stems made from its object boxes spot the
// ledger boxes beside them. The staves come from the bar line boxes, which span each staff's
// outer lines; the figures are printed for the notes.
#include "EngineFixture.h"
#include "ScannedPage.h"

#include "engine/ConstructKinds.h"
#include "engine/EngineFacade.h"
#include "engine/LinePrimitives.h"
#include "engine/SpotLines.h"
#include "reading/task/StaveRecord.h"

#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace {

struct PageBox
{
    std::string kind;
    int32_t top, left, bottom, right;  // image rows and columns, bottom and right exclusive
};

std::vector<PageBox> ReadPageBoxes(const std::string& page)
{
    std::vector<PageBox> boxes;
    std::ifstream in(scanned::kPages + page + ".objects");
    for (std::string line; std::getline(in, line);)
    {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        PageBox b;
        if (fields >> b.kind >> b.top >> b.left >> b.bottom >> b.right) boxes.push_back(b);
    }
    return boxes;
}

}  // namespace

using LedgerPagesTest = HandwritingEngineTest;

TEST_F(LedgerPagesTest, StemsOfTheHeadsPageSpotTheirLedgerBoxes)
{
    const std::string name = "heads-300";
    const scanned::PageRows page = scanned::ReadPage(scanned::kPages + name + ".png");
    ASSERT_GT(page.width, 0);
    auto map = scanned::LoadPage(page);
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(HNPCreate());
    const std::vector<PageBox> boxes = ReadPageBoxes(name);

    // One staff per distinct bar line top: its outer lines' middle rows.
    std::map<int32_t, PageBox> staffBars;
    for (const PageBox& b : boxes)
        if (b.kind == "barline") staffBars.emplace(b.top, b);
    std::vector<TStaveRecord> staves;
    for (const auto& [top, b] : staffBars)
    {
        TStaveRecord r;
        r.left = 116, r.right = 1298, r.top = int16_t(b.top + 1), r.bottom = int16_t(b.bottom - 2), r.thickness = 3;
        r.system = int16_t(staves.size());
        staves.push_back(r);
    }
    ASSERT_EQ(staves.size(), 4u);
    std::vector<TStaffLineShapes> shapes(staves.size());
    for (size_t i = 0; i < staves.size(); ++i)
        for (int l = 0; l < kStaffShapeLines; ++l)
            for (int j = 0; j < kStaffShapeSamples; ++j)
                shapes[i].lines[l][j] = int16_t(l * (staves[i].bottom - staves[i].top) / 4);
    const int32_t space = scanned::StaveSizeOf(name);
    {
        TParseDispatcher dispatcher(map.get(), space, true);
        ASSERT_GT(map->LabelComponents(), 0);
        std::vector<uint8_t> clefs(staves.size(), 128);
        dispatcher.SetStaves(staves.data(), shapes.data(), int32_t(staves.size()), clefs.data());
        const int32_t s = dispatcher.BuildStaffInfos();
        RunParseStep(dispatcher, s);
        TContiguousRegion whole(map.get(), map->GetFullRect(), nullptr, 0);
        const int32_t h = page.height;

        // Image row r is map row h - r (the bitmap is one row higher than the image).
        std::vector<std::unique_ptr<TLinePrimitive>> lines;
        std::map<const TLinePrimitive*, size_t> ledgerOf;
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            const PageBox& b = boxes[i];
            if (b.kind != "ledger") continue;
            const int32_t y = h - (b.top + b.bottom - 1) / 2;
            lines.push_back(std::make_unique<TLinePrimitive>(TSPoint{b.left, y}, TSPoint{b.right - 1, y}, &whole, nullptr));
            dispatcher.GetPrimitives().push_back(lines.back().get());
            ledgerOf[lines.back().get()] = i;
        }
        std::deque<TStemConstruct> stems;
        std::deque<THeadConstruct> heads;
        TSpotLinesList spotLines;
        int stemCount = 0, expectedLedgers = 0, found = 0, extra = 0, stemsRight = 0;
        for (const PageBox& b : boxes)
        {
            if (b.kind != "stem") continue;
            ++stemCount;
            const int32_t x = (b.left + b.right - 1) / 2;
            const int32_t low = h - (b.bottom - 1), high = h - b.top;
            lines.push_back(std::make_unique<TLinePrimitive>(TSPoint{x, low}, TSPoint{x, high}, &whole, nullptr));
            TStemConstruct& stem = stems.emplace_back(&whole, nullptr);
            stem.SetPrimitive(lines.back().get());
            stem.x = x;
            // The head touching the stem decides which end carries the chord.
            for (const PageBox& hb : boxes)
            {
                if ((hb.kind != "filled" && hb.kind != "hollow") || x < hb.left - 3 || x > hb.right + 3) continue;
                const int32_t hy = h - (hb.top + hb.bottom - 1) / 2;
                if (hy < low - s || hy > high + s) continue;
                stem.role = hy - low < high - hy ? kStemHeadsAtLowerEnd : kStemHeadsAtUpperEnd;
                THeadConstruct& head = heads.emplace_back(&whole, TSPoint{(hb.left + hb.right) / 2, hy}, int16_t(4));
                head.headFlags = hb.kind == "filled" ? 1 : 0;
                stem.heads.push_back(&head);
            }
            if (stem.role == kStemUndecided) continue;
            TStaffInfo* staff = dispatcher.NearerStaff(low, high, nullptr);
            ASSERT_NE(staff, nullptr);
            stem.SetStaffId(staff->GetId());
            stem.spotLines = spotLines.Add(staff, stem.GetLinePrimitive(), x, &stem, uint8_t(0));
            // The ledger boxes across the stem's x within its reach, beyond the staff.
            std::set<size_t> expected, taken;
            for (const auto& [line, index] : ledgerOf)
            {
                const PageBox& lb = boxes[index];
                const int32_t y = line->GetStart().y;
                if (x < lb.left || x >= lb.right || y < low - 2 * s || y > high + 2 * s) continue;
                if (y > staff->GetMinY() && y < staff->GetMaxY()) continue;
                expected.insert(index);
            }
            for (int32_t p = -10; p <= 18; p += 2)
                if (const TLinePrimitive* l = stem.spotLines->GetLedgerLine(p))
                    if (ledgerOf.count(l)) taken.insert(ledgerOf[l]);
            expectedLedgers += int(expected.size());
            for (size_t i : taken) (expected.count(i) ? found : extra) += 1;
            stemsRight += taken == expected;
        }
        ASSERT_EQ(stemCount, 39);
        ASSERT_EQ(ledgerOf.size(), 101u);
        ASSERT_GT(expectedLedgers, 0);
        const int share = found * 100 / expectedLedgers, stemShare = stemsRight * 100 / stemCount;
        std::cout << name << ": " << stemCount << " stems, " << expectedLedgers << " ledger boxes beside them, "
                  << found << " spotted (" << share << " %), " << extra << " others taken; " << stemShare
                  << " % of the stems spot exactly theirs\n";
        RecordProperty("ledgers_spotted_percent", share);
        RecordProperty("stems_exact_percent", stemShare);
        EXPECT_GE(share, 90);
    }
    HNPFree();
}
