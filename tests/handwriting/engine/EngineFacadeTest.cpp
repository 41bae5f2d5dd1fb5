// The facade's calling order for a scanned page and for pen strokes, its refusals, and the one
// engine at a time.
#include "EngineFixture.h"

#include "engine/EngineFacade.h"
#include "reading/task/StaveRecord.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class EngineFacadeTest : public HandwritingEngineTest
{
protected:
    void TearDown() override
    {
        // A test that stops at a failed ASSERT, or ends without freeing, would leave its engine
        // behind, and the next HNPCreate would wait for it. Tests that have already freed theirs
        // get here with no engine.
        HNPFree();
        HandwritingEngineTest::TearDown();
    }
};

// One five-line stave with evenly spaced traced lines, gap `s`, top row `top` (top-down).
TStaveRecord Stave(int16_t top, int16_t s, int16_t left = 10, int16_t right = 490, int16_t system = 0)
{
    TStaveRecord r;
    // Five lines have four gaps between them: top 100 and gap 10 give bottom 140.
    r.left = left, r.right = right, r.top = top, r.bottom = int16_t(top + 4 * s), r.thickness = 2;
    r.system = system;
    return r;
}

void EvenLines(TStaffLineShapes& shapes, int16_t s)
{
    for (int l = 0; l < kStaffShapeLines; ++l)
        for (int j = 0; j < kStaffShapeSamples; ++j) shapes.lines[l][j] = int16_t(l * s);
}

// One bit per pixel, a set bit being ink, so zero bytes make an empty page.
std::vector<uint8_t> BlankPage(int32_t w, int32_t h) { return std::vector<uint8_t>(OneBitRowBytes(w) * size_t(h), 0); }

// A page with one blot of ink (16 x 16 at column 64, row 40): the parse has a region to work on.
std::vector<uint8_t> BlottedPage(int32_t w, int32_t h)
{
    auto page = BlankPage(w, h);
    // The lowest bit of a byte is its leftmost pixel, so columns 64 to 79 fill bytes 8 and 9 of
    // each row.
    for (int32_t y = 40; y < 56; ++y)
        for (int32_t x = 64; x < 80; ++x) page[OneBitRowBytes(w) * size_t(y) + size_t(x / 8)] |= uint8_t(1u << (x % 8));
    return page;
}

THNPParameterBlock ScannedBlock() { return THNPParameterBlock(); }

THNPParameterBlock InkBlock()
{
    THNPParameterBlock b;
    // With this option HNPSetup gets no page bitmap; the ink comes in through HNPAddStroke.
    b.options = kHNPInkInput;
    return b;
}

}  // namespace

TEST_F(EngineFacadeTest, ScannedPageCyclesThroughTheCallingOrder)
{
    const auto page = BlottedPage(500, 300);
    auto shapes = std::make_unique<TStaffLineShapes>();
    EvenLines(*shapes, 10);
    const TStaveRecord stave = Stave(100, 10);
    // Going round three times shows that HNPFree leaves nothing that stops the next HNPCreate or
    // changes its results.
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE(HNPCreate());
        EXPECT_EQ(HNPStatisticsVersion(), 4);
        ASSERT_TRUE(HNPSetup(page.data(), nullptr, 500, 300, ScannedBlock()));
        ASSERT_TRUE(HNPPrepareParse(&stave, shapes.get(), 1));
        EXPECT_EQ(HandwritingEngine.metrics.staveSize, 10);
        uint32_t* words = nullptr;
        EXPECT_TRUE(HNPRunParse(&words, nullptr, nullptr, nullptr));
        ASSERT_NE(words, nullptr);
        // The map has one row more than the page, hence 301 rows of 500 words. The upper half of
        // every word must be zero after the parse.
        for (int i = 0; i < 500 * 301; ++i) ASSERT_EQ(words[i] >> 16, 0u);
        THNPSymbolCounts counts;
        EXPECT_TRUE(HNPGetSymbolCounts(0, &counts));
        for (int32_t c : counts.counts) EXPECT_EQ(c, 0);
        char record[64];
        // The blot is ink but no symbol, so the counts are zero and asking for the first record of
        // a kind answers false.
        EXPECT_FALSE(HNPGetResult(0, 0, 0, record));
        EXPECT_FALSE(HNPGetTimeSig(0, 0, record));
        EXPECT_TRUE(HNPClear());
        EXPECT_TRUE(HNPGetSymbolCounts(0, &counts));  // results outlive the clear
        EXPECT_TRUE(HNPFree());
        EXPECT_EQ(gHNPEngine, nullptr);
    }
}

TEST_F(EngineFacadeTest, InkCyclesWithStrokesAndStatistics)
{
    ASSERT_TRUE(HNPCreate());
    ASSERT_TRUE(HNPSetup(nullptr, nullptr, 300, 200, InkBlock()));
    // A vertical stroke of 3 x 20 pixels.
    std::vector<uint32_t> mask(20, 0x7);
    // The mask has one word per row; 0x7 sets three pixels in each of the 20 rows.
    TStrokeRecord stroke;
    stroke.mask = mask.data();
    stroke.maskWords = int32_t(mask.size());
    // The order is top, left, bottom, right: columns 40 to 43, right exclusive, match the three
    // mask bits.
    stroke.rect[0] = 50, stroke.rect[1] = 40, stroke.rect[2] = 71, stroke.rect[3] = 43;
    HNPAddStroke(stroke);
    EXPECT_TRUE(HNPAddKnownSymbol(nullptr));
    const TStaveRecord stave = Stave(40, 12, 0, 300);
    // Pen input has no traced lines, so the shapes are null and the stave size comes from the
    // record: (88 - 40) / 4 = 12.
    ASSERT_TRUE(HNPPrepareParse(&stave, nullptr, 1));
    EXPECT_EQ(HandwritingEngine.metrics.staveSize, 12);
    char text[kHNPStatisticsBytes] = {};
    ASSERT_TRUE(HNPExportStatistics(text, 1));
    EXPECT_TRUE(HNPImportStatistics(text));
    int32_t polls = 0;
    static int32_t* pollCount;
    // The callback captures nothing, so it reaches the local counter through a static pointer, set
    // before the run starts.
    pollCount = &polls;
    // The comma expression counts the poll and then answers 1, which lets the parse go on; 0 would
    // stop it.
    EXPECT_TRUE(HNPRunParse(nullptr, nullptr, [](int32_t) -> int32_t { return ++*pollCount, 1; }, nullptr));
    char adapted[kHNPStatisticsBytes] = {};
    ASSERT_TRUE(HNPExportStatistics(adapted, 0));
    EXPECT_TRUE(HNPImportStatistics(adapted));
    // The profile exported after the run equals the one from before it: neither the import nor
    // this parse changed it.
    EXPECT_STREQ(adapted, text);
    EXPECT_FALSE(HNPImportStatistics("not a profile"));
    EXPECT_TRUE(HNPClear());
    EXPECT_TRUE(HNPFree());
}

TEST_F(EngineFacadeTest, SetupHeightAndOptionBits)
{
    struct Case
    {
        int32_t height;
        uint64_t options;
        bool ok;
        bool bit11, bit12;
    };
    // Height 100 is the least accepted. Bit 11 ends up set for a scanned page even when not asked
    // for, and cleared for pen input even when asked for; bit 12 is set in every accepted case.
    const Case cases[] = {
        {99, 0, false, false, false},
        {100, 0, true, true, true},
        {100, kHNPScannedClefs, true, true, true},
        {100, kHNPInkInput | kHNPScannedClefs, true, false, true},
        {100, kHNPInkInput, true, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.height);
        ASSERT_TRUE(HNPCreate());
        THNPParameterBlock block;
        block.options = c.options;
        const auto page = BlankPage(64, c.height);
        EXPECT_EQ(HNPSetup(page.data(), nullptr, 64, c.height, block), c.ok);
        if (c.ok)
        {
            ASSERT_NE(gHNPEngine->regionMap, nullptr);
            EXPECT_EQ(gHNPEngine->regionMap->GetStride(), 64);
            EXPECT_EQ(gHNPEngine->regionMap->GetHeight(), c.height + 1);
            EXPECT_EQ((gHNPEngine->parameters.options & kHNPScannedClefs) != 0, c.bit11);
            EXPECT_EQ((gHNPEngine->parameters.options & kHNPKeySignatureCheck) != 0, c.bit12);
        }
        else
        {
            // A refused setup leaves no map and no bitmap, and the next step in the order must
            // then refuse as well, even with a good stave.
            EXPECT_EQ(gHNPEngine->regionMap, nullptr);
            EXPECT_EQ(gHNPEngine->bitmap, nullptr);
            const TStaveRecord stave = Stave(10, 10);
            EXPECT_FALSE(HNPPrepareParse(&stave, nullptr, 1));
        }
        HNPFree();
    }
}

TEST_F(EngineFacadeTest, PixelsAreStoredTopRowFirst)
{
    // Ink at image row 0, column 3: map row H - 1 with H = height + 1.
    auto page = BlankPage(32, 100);
    // Bit 3 of byte 0 is column 3 of the top row. With 100 page rows the map has 101, so the pixel
    // lands in map row 100.
    page[0] = 0x08;
    ASSERT_TRUE(HNPCreate());
    ASSERT_TRUE(HNPSetup(page.data(), nullptr, 32, 100, ScannedBlock()));
    const TRegionMap& map = *gHNPEngine->regionMap;
    int inked = 0;
    for (int32_t y = 0; y < map.GetHeight(); ++y)
        for (int32_t x = 0; x < 32; ++x) inked += map.IsInkAt(x, y);
    // Counting over the whole map also shows that the extra row brings no ink of its own.
    EXPECT_EQ(inked, 1);
    EXPECT_TRUE(map.IsInkAt(3, 100));
}

TEST_F(EngineFacadeTest, PrepareRefusesBadStaffTables)
{
    // One entry more than the largest count accepted, so the case of 66 staves has real records
    // behind every index.
    auto shapes = std::make_unique<TStaffLineShapes[]>(66);
    for (int i = 0; i < 66; ++i) EvenLines(shapes[i], 10);
    std::vector<TStaveRecord> staves(66, Stave(20, 10));
    struct Case
    {
        const char* what;
        int32_t count;
        int16_t gap;
        bool ok;
    };
    // Only the traced lines change with the gap; the stave rectangles keep a spacing of 10. The
    // refusals at gaps 0 and 3 therefore come from the shapes, with 4 the least accepted.
    const Case cases[] = {
        {"no stave", 0, 10, false}, {"66 staves", 66, 10, false}, {"65 staves", 65, 10, true},
        {"flat stave", 1, 0, false}, {"gap 3", 1, 3, false},      {"gap 4", 1, 4, true},
    };
    const auto page = BlottedPage(500, 200);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 66; ++i) EvenLines(shapes[i], c.gap);
        ASSERT_TRUE(HNPCreate());
        ASSERT_TRUE(HNPSetup(page.data(), nullptr, 500, 200, ScannedBlock()));
        EXPECT_EQ(HNPPrepareParse(staves.data(), shapes.get(), c.count), c.ok);
        // The dispatcher exists only after a successful prepare, and HNPRunParse answers false
        // without one.
        EXPECT_EQ(gHNPEngine->dispatcher != nullptr, c.ok);
        EXPECT_EQ(HNPRunParse(nullptr, nullptr, nullptr, nullptr), c.ok);
        HNPFree();
    }
}

TEST_F(EngineFacadeTest, StopDuringTheRunAnswersFalseAndKeepsResults)
{
    const auto page = BlankPage(100, 120);
    auto shapes = std::make_unique<TStaffLineShapes>();
    EvenLines(*shapes, 8);
    const TStaveRecord stave = Stave(30, 8, 0, 100);
    ASSERT_TRUE(HNPCreate());
    ASSERT_TRUE(HNPSetup(page.data(), nullptr, 100, 120, ScannedBlock()));
    ASSERT_TRUE(HNPPrepareParse(&stave, shapes.get(), 1));
    // A poll callback that answers 0 stops the parse. The run then reports false, yet the symbol
    // counts can still be asked for.
    EXPECT_FALSE(HNPRunParse(nullptr, nullptr, [](int32_t) -> int32_t { return 0; }, nullptr));
    THNPSymbolCounts counts;
    EXPECT_TRUE(HNPGetSymbolCounts(0, &counts));
}

TEST_F(EngineFacadeTest, SerialsCountFromOneOnEachEngine)
{
    ASSERT_TRUE(HNPCreate());
    EXPECT_EQ(HNPNextSerial(), 1);
    EXPECT_EQ(HNPNextSerial(), 2);
    HNPFree();
    ASSERT_TRUE(HNPCreate());
    // The count belongs to the engine: after 1 and 2 on the first, a new one starts at 1 again.
    EXPECT_EQ(HNPNextSerial(), 1);
}

TEST_F(EngineFacadeTest, SecondCreateWaitsForTheFirstEngine)
{
    ASSERT_TRUE(HNPCreate());
    std::atomic<bool> created{false};
    // HNPCreate blocks in this thread while the first engine lives, so the flag is set only once
    // that engine is freed.
    std::thread other([&] {
        HNPCreate();
        created = true;
    });
    // The other thread must still be waiting however long it has had; the check is a state, not a time.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // EXPECT rather than ASSERT: returning here would destroy a thread that has not been joined,
    // which ends the whole program.
    EXPECT_FALSE(created.load());
    THNPEngine* first = gHNPEngine;
    // The free must come before the join, or the two threads would wait for each other for ever.
    HNPFree();
    other.join();
    EXPECT_TRUE(created.load());
    // This engine was made by the other thread; the fixture's TearDown frees it from this one.
    EXPECT_NE(gHNPEngine, nullptr);
    (void)first;
}

TEST_F(EngineFacadeTest, TheParseFollowsTheKindOfInputWhateverTheInkBits)
{
    struct Case
    {
        uint64_t options;
        bool scanned;
        int16_t shapeStep;
    };
    const uint64_t inkBits = (1ull << 18) | (1ull << 19);
    // Only kHNPInkInput decides the kind of parse. Bits 18 and 19, alone or with it, change
    // neither the input kind nor the line shape step: 1024 for a scanned page, 1 for pen input.
    const Case cases[] = {{0, true, 1024}, {inkBits, true, 1024}, {kHNPInkInput, false, 1}, {kHNPInkInput | inkBits, false, 1}};
    auto shapes = std::make_unique<TStaffLineShapes>();
    EvenLines(*shapes, 10);
    const TStaveRecord stave = Stave(40, 10);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options);
        ASSERT_TRUE(HNPCreate());
        THNPParameterBlock block;
        block.options = c.options;
        const auto page = BlankPage(500, 200);
        ASSERT_TRUE(HNPSetup(c.scanned ? page.data() : nullptr, nullptr, 500, 200, block));
        ASSERT_TRUE(HNPPrepareParse(&stave, c.scanned ? shapes.get() : nullptr, 1));
        // The dispatcher goes with the engine, so this reference must not be used after HNPFree;
        // the last check only asks for the current dispatcher.
        TParseDispatcher& d = *gHNPEngine->dispatcher;
        EXPECT_EQ(d.IsScannedInput(), c.scanned);
        EXPECT_EQ(HNPIsInkInput(), !c.scanned);
        EXPECT_EQ(d.GetLineShapeStep(), c.shapeStep);
        EXPECT_EQ(TParseDispatcher::GetCurrent(), &d);
        // Without the caller's callbacks the parse goes on and every symbol is kept.
        EXPECT_TRUE(d.PollCallback());
        EXPECT_TRUE(d.ReportSymbol(1, nullptr));
        HNPFree();
        EXPECT_EQ(TParseDispatcher::GetCurrent(), nullptr);
    }
}
