// A page read twice in one process gives the same records: the second parse finds the label
// allocator where the first left it and the heap laid out otherwise, and neither may move a
// record (the labels, which the allocator alone decides, are left out of the comparison).
#include "EngineFixture.h"
#include "TruthPageFixture.h"
#include "ScannedPage.h"

#include "engine/EngineFacade.h"
#include "engine/ResultRecords.h"
#include "reading/task/StaveRecord.h"

#include "../../reading/TruthPageReading.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The record's bytes with every label word zeroed.
std::vector<uint8_t> WithoutLabels(int32_t kind, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out = bytes;
    uint8_t* b = out.data();
    switch (kind)
    {
    case kHNPKeySigs:
        for (THNPSymbolPart& p : reinterpret_cast<THNPKeySig*>(b)->parts) p.label = 0;
        break;
    case kHNPClefs: reinterpret_cast<THNPClef*>(b)->label = 0; break;
    case kHNPRests:
        reinterpret_cast<THNPRest*>(b)->label = 0;
        for (THNPSymbolPart& d : reinterpret_cast<THNPRest*>(b)->dots) d.label = 0;
        break;
    case kHNPArcs: reinterpret_cast<THNPArc*>(b)->label = 0; break;
    case kHNPTuplets: reinterpret_cast<THNPTuplet*>(b)->label = 0; break;
    case kHNPHairpins: reinterpret_cast<THNPHairpin*>(b)->label = 0; break;
    case kHNPChords:
    {
        auto* c = reinterpret_cast<THNPChord*>(b);
        c->label = c->attachmentA.label = c->attachmentB.label = 0;
        for (THNPHeadEntry& h : c->heads)
        {
            h.label = h.accidental.label = 0;
            for (THNPSymbolPart& d : h.dots) d.label = 0;
        }
        for (THNPStrokeEntry& s : c->strokes) s.label = 0;
        break;
    }
    default: break;
    }
    return out;
}

// Every record of every kind on every staff (chords also under the group staff -1), in order.
std::vector<std::vector<uint8_t>> ReadRecords(const scanned::PageRows& work, const TStaveRecord* staves, int32_t count)
{
    constexpr uint64_t kTaskOptions = 2046;  // as the reading task hands a page over
    EXPECT_TRUE(HNPCreate());
    THNPParameterBlock block;
    block.options = kTaskOptions;
    EXPECT_TRUE(HNPSetup(work.bytes.data(), nullptr, work.width, work.height, block));
    EXPECT_TRUE(HNPPrepareParse(staves, reinterpret_cast<const TStaffLineShapes*>(&OutputPageData.lineShapes[0]), count));
    EXPECT_TRUE(HNPRunParse(nullptr, nullptr, nullptr, nullptr));
    const size_t sizes[] = {sizeof(THNPKeySig), 0, sizeof(THNPClef), sizeof(THNPBarline), sizeof(THNPRest),
                            sizeof(THNPChord), sizeof(THNPArc), sizeof(THNPTuplet), sizeof(THNPHairpin)};
    std::vector<std::vector<uint8_t>> records;
    for (int32_t kind = kHNPKeySigs; kind <= kHNPHairpins; ++kind)
        for (int16_t s = -1; sizes[kind] && s < count; ++s)
            for (int16_t n = 0;; ++n)
            {
                std::vector<uint8_t> bytes(sizes[kind], 0);
                if (!HNPGetResult(kind, s, n, bytes.data())) break;
                records.push_back(WithoutLabels(kind, bytes));
            }
    HNPFree();
    return records;
}

class ParseRepeats : public TruthPageEngineTest
{
};

TEST_F(ParseRepeats, AFinderPageReadTwiceGivesTheSameRecords)
{
    const scanned::PageRows page = scanned::ReadPage(scanned::kPages + "marks-300.png");
    ASSERT_GT(page.width, 0);
    TStaveRecord staves[kStaveRecordSlots];
    int32_t count = 0;
    ASSERT_TRUE(scanned::FindStaves(page, staves, count));
    scanned::PageRows work = scanned::WithoutStaveLines(page, staves, count);
    // The first system alone (its two staves), which holds slurs, ties, hairpins and chords.
    ASSERT_GT(count, 2);
    work.height = (staves[1].bottom + staves[2].top) / 2, count = 2;
    work.bytes.resize(OneBitRowBytes(work.width) * size_t(work.height));
    const std::vector<std::vector<uint8_t>> first = ReadRecords(work, staves, count);
    // Blocks of many sizes, every second one freed again, so that the second parse's objects
    // stand elsewhere than the first's.
    std::vector<std::unique_ptr<char[]>> kept;
    for (int i = 0; i < 400; ++i)
    {
        kept.emplace_back(new char[size_t(16 + i * 37 % 700)]);
        if (i % 2) kept.pop_back();
    }
    const std::vector<std::vector<uint8_t>> second = ReadRecords(work, staves, count);
    ASSERT_GT(first.size(), 15u);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(first[i] == second[i]) << "record " << i;
}

}  // namespace
