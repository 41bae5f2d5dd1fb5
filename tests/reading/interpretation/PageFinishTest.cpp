// The page pass on hand-built reading streams: which bar-start placeholders get a time signature,
// what the survey measures, and what the pass leaves alone.
#include "BarBytes.h"
#include "PageFinish.h"
#include "ReadingOptions.h"
#include "RhythmGrid.h"
#include "StaffGeometry.h"
#include "StaveStreamItems.h"
#include "StaveStreamTable.h"
#include "StreamPasses.h"
#include "TimeSignatureInference.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A bar's content in short letters: q quarter, e eighth, s sixteenth, h half, | bar line,
// D double bar line, P bar-start placeholder, S system break.
std::vector<uint8_t> Staff(const std::string& text)
{
    BarBytes b;
    for (char c : text) {
        BarNote n;
        switch (c) {
        case 'q': n.code = 5; b.Note(n); break;
        case 'e': n.code = 4; b.Note(n); break;
        case 's': n.code = 3; b.Note(n); break;
        case 'h': n.code = 6; b.Note(n); break;
        case '|': b.bytes.push_back(BarLineStandard); break;
        case 'D': b.bytes.push_back(BarLineDouble); break;
        case 'P': b.bytes.insert(b.bytes.end(), {BarStartPlaceholder0, BarStartPlaceholder1}); break;
        case 'S': b.bytes.push_back(SystemBreakItem); break;
        default: break;
        }
    }
    return b.bytes;
}

// The two bytes of every class-3 item of a stream, as 0xAABB.
std::vector<int> TimeItems(int slot)
{
    std::vector<int> out;
    const uint8_t* s = ReadingStreamTable.data[slot];
    const int32_t len = ReadingStreamTable.lengths[slot];
    for (int32_t off = 0; s && off < len; off += GetStreamItemLength(s + off))
        if ((s[off] & 7) == ItemClassTimeSignature)
            out.push_back(s[off] << 8 | s[off + 1]);
    return out;
}

struct PageFinish : ::testing::Test {
    void SetUp() override
    {
        ResetFileFormatVersion();
        ResetReadingOptions();
        ResetStreamTable(ReadingStreamTable);
        ResetStreamTable(StaveStreamTable);
        ReadingPageData = PageData{};
        ReadingPageData.resolution = 300;
        Interpretation().HandwritingBarActive = false;
    }
    void TearDown() override
    {
        ResetStreamTable(ReadingStreamTable);
        ResetStreamTable(StaveStreamTable);
        ReadingPageData = PageData{};
    }
    static void Put(StreamTable& table, int slot, const std::vector<uint8_t>& bytes)
    {
        const bool reading = &table == &ReadingStreamTable;
        ASSERT_TRUE(reading ? AppendToReadStream(slot, bytes.data(), int32_t(bytes.size()))
                            : AppendToScoreStream(slot, bytes.data(), int32_t(bytes.size())));
    }
};

struct InferenceCase {
    const char* name;
    std::vector<std::string> staves;   // slots 1, 2, ...
    std::vector<uint8_t> scoreSlot1;   // the score before the page (empty: none)
    std::vector<int> expected;         // the time items of slot 1 after the pass
};

// Placeholders filled by the survey, and those it leaves, over the whole page pass.
TEST_F(PageFinish, PlaceholdersGetTheSignatureTheBarsVoteFor)
{
    const std::vector<uint8_t> score44 = {0x23, 0x05, PageBreakItem, EndOfStreamItem};
    const InferenceCase cases[] = {
        {"3/4 read without a signature: shown 3/4 in the first bar", {"Pqqq|Pqqq|PqqqS"}, {}, {0x1B45, 0x0380, 0x0380}},
        {"bars fitting the 4/4 in force fill nothing", {"Pqqqq|PqqqqS"}, score44, {0x0380, 0x0380}},
        {"3/4 or 6/8: more eighths make it 6/8", {"Pqqq|PqqqS", "Peeeeee|PeeeeeeS"}, {}, {0x3344, 0x0380}},
        {"3/4 or 6/8 on equal counts: 3/4", {"Pqqee|PqqeeS", "Pqqee|PqqeeS"}, {}, {0x1B45, 0x0380}},
        {"4/4 shown as a symbol", {"Pqqqq|PqqqqS"}, {}, {0x2365, 0x0380}},
        {"a double bar lets the new length in at once, secondary", {"Pqqqq|PqqqqDPqqq|PqqqS"}, score44,
         {0x0380, 0x0380, 0x1B0D, 0x0380}},
        {"after a plain bar line the change is shown", {"Pqqqq|Pqqqq|Pqqq|PqqqS"}, score44,
         {0x0380, 0x0380, 0x1B45, 0x0380}},
        {"a read signature is kept", {"\x01qqq|PqqqS"}, {}, {}},
    };
    for (const InferenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (size_t i = 0; i < c.staves.size(); ++i) {
            std::vector<uint8_t> bytes = Staff(c.staves[i]);
            if (c.staves[i][0] == '\x01')  // a 3/4 that was read
                bytes.insert(bytes.begin(), {0x1B, 0x05});
            Put(ReadingStreamTable, int(i) + 1, bytes);
        }
        if (!c.scoreSlot1.empty())
            Put(StaveStreamTable, 1, c.scoreSlot1);
        PageFinishSettings settings;
        settings.slotCount = int(c.staves.size()) + 1;
        ASSERT_TRUE(FinishPageStreams(settings));
        const std::vector<int> expected = c.expected.empty() ? std::vector<int>{0x1B05, 0x0380} : c.expected;
        EXPECT_EQ(TimeItems(1), expected);
        if (c.staves.size() > 1) {
            EXPECT_EQ(TimeItems(2), expected);
        }
    }
}

// The survey's length of a pickup at the start of the piece.
TEST_F(PageFinish, APickupTakesTheFirstFullBarsLengthUnlessItIsStandard)
{
    const struct {
        const char* name;
        std::string staff;
        int32_t pageNumber, length, votes;
    } cases[] = {
        {"a sixteenth before 4/4 bars", "Ps|Pqqqq|PqqqqS", 0, 1024, 1},
        {"a quarter keeps its own length", "Pq|Pqqqq|PqqqqS", 0, 256, 1},
        {"not the first page: the sixteenth stays untrusted", "Ps|Pqqqq|PqqqqS", 1, 64, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Put(ReadingStreamTable, 1, Staff(c.staff));
        auto survey = std::make_unique<BarSurvey>();
        SurveyPageBars(TimeSurveyPage{2, c.pageNumber}, *survey);
        EXPECT_EQ(survey->length[0][0], c.length);
        EXPECT_EQ(survey->votes[0][0], c.votes);
        EXPECT_EQ(survey->length[0][1], 1024);
        EXPECT_EQ(survey->length[0][3], -1);
        EXPECT_EQ(survey->length[1][0], -1);
    }
}

// With "Advanced Correction" off only the slur pass changes the streams.
TEST_F(PageFinish, WithoutAdvancedCorrectionOnlyTheSlursChange)
{
    std::vector<uint8_t> bytes = Staff("Pqq");
    bytes.insert(bytes.begin() + 2, {0x8E, 0xFF, 0xFF, 0, 0});  // a slur whose end was never found
    const std::vector<uint8_t> tail = Staff("q|PqqqS");
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    std::vector<uint8_t> expected = bytes;
    ResolveSlurSpans(expected.data(), 0, int32_t(expected.size()));
    SlursToTies(expected.data(), 0, int32_t(expected.size()), 1);
    ASSERT_NE(expected, bytes);
    Put(ReadingStreamTable, 1, bytes);
    PageFinishSettings settings;
    settings.advancedCorrection = false;
    settings.slotCount = 2;
    FinishPageStreams(settings);
    EXPECT_EQ(std::vector<uint8_t>(ReadingStreamTable.data[1], ReadingStreamTable.data[1] + ReadingStreamTable.lengths[1]),
              expected);
}

// The signature in force after n system breaks never comes from a placeholder.
TEST_F(PageFinish, TheSignatureInForceIsNeverAPlaceholder)
{
    const struct {
        const char* name;
        std::vector<uint8_t> slot1, slot2;
        int32_t n;
        bool found;
        int numerator, code;
    } cases[] = {
        {"only a placeholder before the bar line", {0x03, 0x80, 0x00}, {}, 0, false, 0, 0},
        {"a placeholder with a numerator", {0x1B, 0x85, 0x23, 0x05, 0x00}, {}, 0, true, 4, 5},
        {"the next slot's signature", {0x03, 0x80, 0x00}, {0x33, 0x04, 0x00}, 0, true, 6, 4},
        {"the latest real one before the breaks", {0x23, 0x05, 0x80, 0x1B, 0x85, 0x80, 0x00}, {}, 2, true, 4, 5},
        {"a later system wins over an earlier slot", {0x23, 0x05, 0x80, 0x80}, {0x80, 0x1B, 0x05, 0x80}, 2, true, 3, 5},
        {"nothing after the breaks counts", {0x80, 0x23, 0x05}, {}, 1, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Put(ReadingStreamTable, 1, c.slot1);
        if (!c.slot2.empty())
            Put(ReadingStreamTable, 2, c.slot2);
        int numerator = 0, code = 0;
        int32_t length = 0;
        ASSERT_EQ(TimeSignatureAtBar(c.n, numerator, code, length, 3, true), c.found);
        if (c.found) {
            EXPECT_EQ(numerator, c.numerator);
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(length, BarLengthTicks(c.numerator, c.code));
        }
    }
    int a = 0, b = 0;
    int32_t l = 0;
    EXPECT_FALSE(TimeSignatureAtBar(0, a, b, l, 1, true));
}

// Every bar of every staff goes through the fitting and the streams still read to their ends.
TEST_F(PageFinish, EveryBarIsFittedAndTheStreamStaysWhole)
{
    Put(ReadingStreamTable, 1, Staff("Pqqqq|PqqqqS"));
    Put(ReadingStreamTable, 2, Staff("Phh|PhhS"));
    Put(StaveStreamTable, 1, {0x23, 0x05, PageBreakItem, EndOfStreamItem});
    PageFinishSettings settings;
    settings.slotCount = 3;
    ASSERT_TRUE(FinishPageStreams(settings));
    for (int slot = 1; slot <= 2; ++slot) {
        const uint8_t* s = ReadingStreamTable.data[slot];
        const int32_t len = ReadingStreamTable.lengths[slot];
        int32_t off = 0, bars = 0;
        while (off < len) {
            const int step = StreamItemLengthWithin(s, len, off);
            ASSERT_GT(step, 0);
            bars += s[off] == BarLineStandard;
            off += step;
        }
        EXPECT_EQ(bars, 1);
        EXPECT_EQ(s[len - 1], SystemBreakItem);
    }
}

struct LoneBeamCase {
    const char* name;
    const char* staff;     // B eighth beginning a beam, c eighth continuing it, v the same in voice 1,
                           // f flagged eighth, q quarter, r eighth rest, | bar line
    const char* expected;  // per note after the pass: 2 beam start, 1 continuing, 0 no beam marks
};

// A note the reading left with beam marks but no partner in its voice and bar shows its flags; a
// beam of two or more stays whole.
TEST_F(PageFinish, ANoteReadAloneUnderABeamLosesItsBeamMarks)
{
    const LoneBeamCase cases[] = {
        {"its partner read with a flag", "cccBf", "11100"},
        {"a beam start before a quarter", "Bq", "00"},
        {"its partner beyond the bar line", "B|c", "00"},
        {"two notes under one beam", "Bc", "21"},
        {"a rest under the beam", "Brc", "21"},
        {"a new group after a lone start", "BBc", "021"},
        {"a lone note of another voice inside the beam", "Bvc", "201"},
    };
    for (const LoneBeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetStreamTable(ReadingStreamTable);
        BarBytes b;
        for (const char* p = c.staff; *p; ++p) {
            BarNote n;
            n.code = 4;
            switch (*p) {
            case 'B': n.beamed = n.beamStart = true; break;
            case 'c': n.beamed = true; break;
            case 'v': n.beamed = true, n.voice = 1; break;
            case 'q': n.code = 5; break;
            case 'r': b.Rest(4); continue;
            case '|': b.BarLine(); continue;
            default: break;
            }
            b.Note(n);
        }
        b.bytes.push_back(SystemBreakItem);
        Put(ReadingStreamTable, 1, b.bytes);
        PageFinishSettings settings;
        settings.advancedCorrection = false;
        settings.slotCount = 2;
        ASSERT_TRUE(FinishPageStreams(settings));
        const uint8_t* s = ReadingStreamTable.data[1];
        const int32_t len = ReadingStreamTable.lengths[1];
        std::string marks;
        for (int32_t off = 0; off < len; off += GetStreamItemLength(s + off))
            if ((s[off] & 7) == ItemClassNote)
                marks += char('0' + ((s[off + 4] & 0x40) ? ((s[off + 4] & 0x80) ? 2 : 1) : 0));
        EXPECT_EQ(marks, c.expected);
    }
}

// The system index counts every item but the breaks, system by system and staff by staff.
TEST_F(PageFinish, SystemFirstRectanglesRunThroughTheStavesOfEachSystem)
{
    Put(ReadingStreamTable, 1, Staff("qq|qSqS"));  // 4 items, then 1
    Put(ReadingStreamTable, 2, Staff("hSqqS"));    // 1, then 2
    SystemFirstRectTable t;
    BuildSystemFirstRects(3, t);
    EXPECT_EQ(t.Get(1, 0), 0);
    EXPECT_EQ(t.Get(2, 0), 4);
    EXPECT_EQ(t.Get(1, 1), 5);
    EXPECT_EQ(t.Get(2, 1), 6);
    EXPECT_EQ(t.Get(1, 2), -1);
    EXPECT_EQ(t.Get(0, 0), -1);
}

} // namespace
