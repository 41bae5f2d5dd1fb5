// The digit templates' files: the text form's values, the binary form's round trip field for field,
// the loader's checks of size and probe counts, the 220-record limit, the built "TextChrs"
// against the committed text form, and the share of rendered digits its templates read.
#include "reading/stages/DigitTemplatesFile.h"

#include "../platform/RecordingAlertBox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Compares member by member, so padding bytes cannot decide the result. A field added to the
// template or probe has to be added here too, or its loss in a round trip goes unnoticed.
bool SameTemplate(const TDigitTemplate& a, const TDigitTemplate& b)
{
    if (a.character != b.character || a.kind != b.kind || a.spare != b.spare || a.rank != b.rank ||
        a.probeCount != b.probeCount || std::memcmp(a.aspectMin, b.aspectMin, 2) || std::memcmp(a.aspectMax, b.aspectMax, 2) ||
        a.preferred != b.preferred)
        return false;
    // Runs over all slots, not just the first probeCount, so the file forms must also keep the
    // contents of unused probes.
    for (int i = 0; i < kMaxDigitProbes; ++i) {
        const TDigitProbe &p = a.probes[i], &q = b.probes[i];
        if (std::memcmp(p.startWindow, q.startWindow, 4) || std::memcmp(p.rowWindow, q.rowWindow, 4) ||
            std::memcmp(p.columnWindow, q.columnWindow, 4) || std::memcmp(p.centreWindow, q.centreWindow, 4) ||
            p.minWidth != q.minWidth || p.minHeight != q.minHeight || p.modeA != q.modeA || p.modeB != q.modeB ||
            p.colour != q.colour || p.importance != q.importance)
            return false;
        // The four edge tests are paired by position in the two arrays; both lists must keep the
        // same order.
        const TEdgeTest* e[4] = {&p.upperEdges, &p.lowerEdges, &p.leftEdges, &p.rightEdges};
        const TEdgeTest* f[4] = {&q.upperEdges, &q.lowerEdges, &q.leftEdges, &q.rightEdges};
        for (int k = 0; k < 4; ++k)
            if (std::memcmp(e[k]->closedBand, f[k]->closedBand, 4) || std::memcmp(e[k]->offsetBand, f[k]->offsetBand, 4) ||
                e[k]->directionClass != f[k]->directionClass || e[k]->bridgeGaps != f[k]->bridgeGaps)
                return false;
    }
    return true;
}

// A template whose every field holds a different value.
TDigitTemplate Varied(uint8_t seed)
{
    TDigitTemplate t{};
    t.character = uint8_t('0' + seed % 10);
    t.kind = 18;
    t.rank = 3 + seed;
    // Stays within 1 to 10, the range the loader accepts: seed 9 gives 10 and seed 10 gives 1
    // again.
    t.probeCount = 1 + seed % 10;
    t.aspectMin[0] = 1, t.aspectMin[1] = 3, t.aspectMax[0] = 5, t.aspectMax[1] = 2;
    t.preferred = seed & 1;
    for (int i = 0; i < kMaxDigitProbes; ++i) {
        TDigitProbe& p = t.probes[i];
        // Each probe starts 7 higher than the one before, wrapping at 256, so swapped probes show
        // up as a difference. Seed 1 starts probe 2 at 15.
        uint8_t v = uint8_t(seed + i * 7);
        for (uint8_t* w : {p.startWindow, p.rowWindow, p.columnWindow, p.centreWindow})
            for (int k = 0; k < 4; ++k)
                w[k] = v++;
        p.minWidth = v++, p.minHeight = v++;
        // Both modes stay below 4 because the binary form packs each into two bits; a larger value
        // would not survive the round trip.
        p.modeA = i % 4, p.modeB = (i + 1) % 4;
        for (TEdgeTest* e : {&p.upperEdges, &p.lowerEdges, &p.leftEdges, &p.rightEdges}) {
            for (int k = 0; k < 4; ++k)
                e->closedBand[k] = v++, e->offsetBand[k] = v++;
            // The class stays in 0 to 7 and the flag is 0 or 1. The increment after them makes the
            // next edge test start on a new value.
            e->directionClass = v % 8;
            e->bridgeGaps = v & 1;
            ++v;
        }
        p.colour = i & 1;
        p.importance = i % 4;
    }
    return t;
}

class DigitFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetDigitTemplates();
        // The process id in the name keeps test processes running side by side out of each other's
        // directory, which TearDown deletes whole.
        dir = fs::temp_directory_path() / ("digitfiles-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        ResetDigitTemplates();
        fs::remove_all(dir);
    }
    // Writes the bytes unchanged, replacing the file of an earlier call, and returns its path in
    // the form the loader takes. The stream is a temporary, so the file is closed before the
    // caller can load it.
    std::u16string Write(const std::vector<uint8_t>& bytes)
    {
        const fs::path p = dir / "TextChrs";
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.u16string();
    }
    fs::path dir;
};

TEST_F(DigitFiles, TheBinaryFormRoundTripsFieldForField)
{
    // On the heap, because a table has room for 220 records of several hundred bytes each.
    auto table = std::make_unique<DigitTemplateTable>();
    // Seeds 0 to 11 run through every probe count from 1 to 10 and both values of preferred.
    for (uint8_t i = 0; i < 12; ++i)
        table->records[table->count++] = Varied(i);
    const std::vector<uint8_t> bytes = TextChrsBytes(*table);
    // Four bytes of count, then 780 bytes for each record: 4 + 9360 = 9364.
    ASSERT_EQ(bytes.size(), 4u + 12u * 780u);
    auto back = std::make_unique<DigitTemplateTable>();
    // Starts as true so that the check below proves the parser clears it.
    bool tooMany = true;
    // A null result means the bytes were accepted.
    ASSERT_EQ(ParseTextChrs(bytes.data(), int64_t(bytes.size()), *back, &tooMany), nullptr);
    EXPECT_FALSE(tooMany);
    ASSERT_EQ(back->count, 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(SameTemplate(table->records[i], back->records[i])) << i;
    // Written through the file layer and loaded the same way.
    DigitTemplates() = *table;
    const std::u16string path = (dir / "TextChrs").u16string();
    ASSERT_TRUE(WriteTextChrs(path.c_str()));
    // Emptied between writing and loading, so the records compared below can only have come from
    // the file.
    ResetDigitTemplates();
    ASSERT_TRUE(LoadTextChrsFrom(path.c_str()));
    ASSERT_EQ(DigitTemplates().count, 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(SameTemplate(table->records[i], DigitTemplates().records[i])) << i;
}

TEST_F(DigitFiles, PackedWordsAndFlagsLoadAsTheirFields)
{
    auto table = std::make_unique<DigitTemplateTable>();
    table->records[table->count++] = Varied(1);
    std::vector<uint8_t> bytes = TextChrsBytes(*table);
    // Offsets are the 4 count bytes plus the place in the record. Any nonzero byte is to load as
    // 1, hence the 2.
    bytes[4 + 776] = 2;                 // preferred
    // 0xF6 is 1111 0110 in binary: the lowest two bits give 2, the next two give 1, and the upper
    // four must be dropped.
    bytes[4 + 8 + 16] = 0xF6;           // mode word of probe 0: modeA 2, modeB 1, higher bits set
    bytes[4 + 8 + 72] = 0xFF;           // probe word: colour 1, importance 3
    bool tooMany = false;
    // Parsing into the table the bytes came from is fine, as they are a separate copy.
    ASSERT_EQ(ParseTextChrs(bytes.data(), int64_t(bytes.size()), *table, &tooMany), nullptr);
    EXPECT_EQ(table->records[0].preferred, 1);
    EXPECT_EQ(table->records[0].probes[0].modeA, 2);
    EXPECT_EQ(table->records[0].probes[0].modeB, 1);
    EXPECT_EQ(table->records[0].probes[0].colour, 1);
    EXPECT_EQ(table->records[0].probes[0].importance, 3);
}

TEST_F(DigitFiles, TheLoaderRefusesWhatDoesNotAddUpAndKeepsTheTable)
{
    auto table = std::make_unique<DigitTemplateTable>();
    table->records[table->count++] = Varied(2);
    table->records[table->count++] = Varied(3);
    const std::vector<uint8_t> good = TextChrsBytes(*table);
    std::vector<uint8_t> tooManyProbes = good;
    // This is the probe count of the second record. The first one is valid, so the case also shows
    // that a refusal leaves no partly loaded records behind.
    tooManyProbes[4 + 780 + 769] = 11;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"short by one byte", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"longer by one byte", [&] { auto b = good; b.push_back(0); return b; }()},
        {"only part of the count", {2, 0}},
        {"a probe count above 10", tooManyProbes},
    };
    for (const Case& c : cases) {
        // Each case starts from the same single record, which makes any write by a refused load
        // visible in the checks below.
        DigitTemplates().count = 1;
        DigitTemplates().records[0] = Varied(7);
        // A new recorder for each case, so a size of 1 means exactly one alert for this refusal.
        RecordingAlertBox box;
        const std::u16string path = Write(c.bytes);
        EXPECT_FALSE(LoadTextChrsFrom(path.c_str())) << c.name;
        EXPECT_EQ(box.alerts.size(), 1u) << c.name;
        EXPECT_EQ(DigitTemplates().count, 1) << c.name;
        EXPECT_TRUE(SameTemplate(DigitTemplates().records[0], Varied(7))) << c.name;
    }
    RecordingAlertBox box;
    // A count of zero with nothing after it adds up, so it loads without an alert and replaces the
    // record left by the loop.
    const std::u16string path = Write({0, 0, 0, 0});
    EXPECT_TRUE(LoadTextChrsFrom(path.c_str()));
    EXPECT_EQ(DigitTemplates().count, 0);
    EXPECT_TRUE(box.alerts.empty());
}

TEST_F(DigitFiles, TwoHundredAndTwentyRecordsOrMoreLoadTwoHundredAndTwenty)
{
    // One below, at and above the limit. The alert already comes at 220, although all 220 records
    // are loaded then.
    for (int32_t n : {219, 220, 221}) {
        auto table = std::make_unique<DigitTemplateTable>();
        // The table itself cannot hold more than the limit, so the file of 221 records is made by
        // extending the bytes.
        table->count = std::min(n, kMaxDigitTemplates);
        for (int32_t i = 0; i < table->count; ++i)
            table->records[i] = Varied(uint8_t(i));
        std::vector<uint8_t> bytes = TextChrsBytes(*table);
        if (n > kMaxDigitTemplates) {
            bytes.insert(bytes.end(), bytes.end() - 780, bytes.end());
            // The count is stored low byte first and 221 still fits into that byte, so the other
            // three stay zero.
            bytes[0] = uint8_t(n);
        }
        RecordingAlertBox box;
        ResetDigitTemplates();
        const std::u16string path = Write(bytes);
        EXPECT_TRUE(LoadTextChrsFrom(path.c_str()));
        EXPECT_EQ(DigitTemplates().count, std::min(n, kMaxDigitTemplates));
        ASSERT_EQ(box.alerts.size(), n >= kMaxDigitTemplates ? 1u : 0u) << n;
        if (n >= kMaxDigitTemplates) {
            EXPECT_EQ(box.alerts[0].message, u"Insufficient memory allocated to load all text definitions.");
        }
    }
}

TEST_F(DigitFiles, TheTextFormsValues)
{
    const std::string text = "'7' 55 / a comment 9 / 300 'x' 7a 0";
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    // Writing and reading share one file position, so it has to go back to the start.
    std::rewind(f);
    // A quoted character gives its code ('7' is 55), text between slashes is skipped, 300 keeps
    // its low byte (300 - 256 = 44), and 7a gives 7. The last 0 is what reading past the end
    // returns.
    const uint8_t expected[] = {55, 55, 44, 'x', 7, 0, 0};
    for (uint8_t v : expected)
        EXPECT_EQ(ReadDigitDataValue(f), v);
    std::fclose(f);
}

TEST_F(DigitFiles, TheTextFormFillsTemplatesAndStopsAtTheLimit)
{
    // character, kind, probe count, rank, aspect min, aspect max, preferred, then 62 values.
    std::ostringstream one;
    // The kind is given as 0 but is stored as 16, and preferred is given as 5 but loads as 1, as
    // the checks below show.
    one << "'3' 0 1 4 1 2 3 1 5 ";
    // Counting up from 1 makes each value name its own place in the list: columnWindow[3] is the
    // twelfth value and importance the twenty-second. The last 40 are ten for each of the four
    // edge tests.
    for (int i = 0; i < 62; ++i)
        one << i + 1 << ' ';
    auto table = std::make_unique<DigitTemplateTable>();
    // The closing 0 stands where the next character would be and ends the list.
    ASSERT_TRUE(ParseDigitData(one.str() + "0", *table));
    ASSERT_EQ(table->count, 1);
    const TDigitTemplate& t = table->records[0];
    EXPECT_EQ(t.character, '3');
    EXPECT_EQ(t.kind, 16);
    EXPECT_EQ(t.probeCount, 1);
    EXPECT_EQ(t.rank, 4);
    EXPECT_EQ(t.aspectMax[1], 1);
    EXPECT_EQ(t.preferred, 1);
    EXPECT_EQ(t.probes[0].startWindow[0], 1);
    EXPECT_EQ(t.probes[0].columnWindow[3], 12);
    EXPECT_EQ(t.probes[0].modeB, 16);
    EXPECT_EQ(t.probes[0].colour, 1);
    EXPECT_EQ(t.probes[0].importance, 22);
    EXPECT_EQ(t.probes[0].upperEdges.closedBand[0], 23);
    EXPECT_EQ(t.probes[0].rightEdges.bridgeGaps, 1);
    EXPECT_EQ(t.probes[0].rightEdges.directionClass, 61);
    std::string many;
    for (int i = 0; i < kMaxDigitTemplates; ++i)
        many += one.str();
    // Filling the table returns false even though the closing 0 follows, and the records read are
    // kept. The table still held one record before, so a count of exactly 220 also shows that
    // parsing starts from empty.
    EXPECT_FALSE(ParseDigitData(many + "0", *table));
    EXPECT_EQ(table->count, kMaxDigitTemplates);
}

TEST(DigitData, TheBuiltTextChrsIsTheCommittedTextForm)
{
    const fs::path source = fs::path(VT_FIXTURES_DIR) / ".." / ".." / "tools" / "digitdata" / "DigitData.txt";
    const fs::path built = fs::path(VT_RESOURCE_DIR) / "TextChrs";
    // Without the built file there is nothing to compare, so the test is skipped, not failed.
    if (!fs::exists(built))
        GTEST_SKIP() << "\"TextChrs\" was not made in " << VT_RESOURCE_DIR;
    std::ifstream in(source);
    ASSERT_TRUE(in) << source;
    std::stringstream text;
    text << in.rdbuf();
    auto table = std::make_unique<DigitTemplateTable>();
    ASSERT_TRUE(ParseDigitData(text.str(), *table));
    // A floor on the count, so that two empty tables cannot pass as equal.
    EXPECT_GE(table->count, 12);
    ResetDigitTemplates();
    ASSERT_TRUE(LoadTextChrsFrom(built.u16string().c_str()));
    ASSERT_EQ(DigitTemplates().count, table->count);
    for (int32_t i = 0; i < table->count; ++i)
        EXPECT_TRUE(SameTemplate(DigitTemplates().records[i], table->records[i])) << i;
    // This test has no fixture to empty the global table after it.
    ResetDigitTemplates();
}

// The template compiler's report: per font, the digits rendered at 8 to 40 pixels that score 100
// as the frame reader asks, and the digits, "x" and "I" that score over 89 as the TAB reader asks,
// with the renders binarised as a read binarises a grey page and, under "<font>-halfgrey",
// thresholded at half grey; and the sizes at which 98 % of the renders are read right both ways.
TEST(DigitData, TheTemplatesReadTheRenderedDigits)
{
    const fs::path report = fs::path(VT_RESOURCE_DIR) / ".." / "testdata" / "digitdata" / "report.txt";
    std::ifstream in(report);
    if (!in)
        GTEST_SKIP() << report << " was not made (tools/digitdata)";
    // Sums over all heights of one font, except whole, which counts the heights that pass both
    // ways.
    struct Count {
        int32_t frames = 0, digits = 0, tab = 0, renders = 0, whole = 0;
    };
    std::map<std::string, Count> fonts;
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string font, height, frames, tab;
        // Lines with fewer than four words, or whose second word is not a plain number, such as
        // headings, are passed over.
        if (!(w >> font >> height >> frames >> tab) || height.find_first_not_of("0123456789") != std::string::npos)
            continue;
        Count& c = fonts[font];
        // Zero in advance, so a column that is not of the form a/b adds nothing of its own.
        int32_t a = 0, b = 0, p = 0, q = 0;
        std::sscanf(frames.c_str(), "%d/%d", &a, &b);
        std::sscanf(tab.c_str(), "%d/%d", &p, &q);
        c.frames += a, c.digits += b, c.tab += p, c.renders += q;
        // The 98 % test in whole numbers, adding 1 if both columns pass: 49 of 50 gives 4900
        // against 4900 and passes, 48 of 50 gives 4800 and fails.
        c.whole += a * 100 >= 98 * b && p * 100 >= 98 * q;
    }
    // Reached: frames and TAB in thousandths, sizes whole of 33.
    const struct {
        const char* font;
        int32_t frames, tab, whole;
    } held[] = {
        {"DejaVuSans", 1000, 1000, 33},
        {"DejaVuSerif", 1000, 1000, 33},
        {"FreeSans", 1000, 1000, 33},
        {"FreeSerif", 1000, 1000, 33},
        {"NimbusSans", 1000, 1000, 33},
        {"NimbusRoman", 1000, 1000, 33},
        {"Emmentaler", 1000, 1000, 33},
        {"DejaVuSans-halfgrey", 1000, 1000, 33},
        {"DejaVuSerif-halfgrey", 990, 992, 31},
        {"FreeSans-halfgrey", 1000, 1000, 33},
        {"FreeSerif-halfgrey", 960, 967, 28},
        {"NimbusSans-halfgrey", 1000, 1000, 33},
        {"NimbusRoman-halfgrey", 963, 969, 28},
        {"Emmentaler-halfgrey", 990, 991, 31},
    };
    for (const auto& h : held) {
        // Checked before the lookup below, which would otherwise insert an empty entry for a
        // missing font.
        ASSERT_TRUE(fonts.count(h.font)) << h.font;
        const Count& c = fonts[h.font];
        // Both totals are divisors further down.
        ASSERT_GT(c.digits, 0);
        ASSERT_GT(c.renders, 0);
        std::printf("%s: frames %d of %d, TAB %d of %d, sizes whole %d\n", h.font, c.frames, c.digits, c.tab,
                    c.renders, c.whole);
        // The division rounds down, so a floor of 1000 allows no miss at all: 1999 of 2000 gives
        // 999 and fails.
        EXPECT_GE(c.frames * 1000 / c.digits, h.frames) << h.font;
        EXPECT_GE(c.tab * 1000 / c.renders, h.tab) << h.font;
        EXPECT_GE(c.whole, h.whole) << h.font;
    }
}

}  // namespace
