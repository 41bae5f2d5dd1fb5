// The digit matcher on small drawn boxes: aspect bounds, required and minor probes, open edges of
// background probes, the probe cache across templates, the preferred pass and the edge directions.
#include "reading/stages/DigitTemplateMatcher.h"

#include "AcceptingDigitProbe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A 1-bit image drawn from text rows: '#' is ink.
struct Drawn {
    // image.bits points into this vector, so the image is usable only while this object lives and
    // its bytes are not resized.
    std::vector<uint8_t> bytes;
    BitImage image;
    // The width comes from the first row alone, so rows must not be empty and every later row must
    // be at least as long.
    explicit Drawn(const std::vector<std::string>& rows)
    {
        const int32_t w = int32_t(rows[0].size()), h = int32_t(rows.size());
        // rowInfo holds the row's number of 32-bit words less one: a width of 16 gives 47 / 32 - 1
        // = 0, a width of 33 gives 64 / 32 - 1 = 1.
        image.rowInfo = (w + 31) / 32 - 1;
        image.width = w;
        image.height = h;
        // All pixels start as paper because the loop below only ever sets bits. The leftmost pixel
        // of a byte is its lowest bit, so x = 9 is bit 1 of the row's second byte.
        bytes.assign(size_t(image.rowBytes() * h), 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (rows[size_t(y)][size_t(x)] == '#')
                    bytes[size_t(image.rowBytes() * y + x / 8)] |= uint8_t(1 << (x & 7));
        // Taken last, since assign() above is what allocates the storage.
        image.bits = bytes.data();
    }
};

std::vector<std::string> Square(int32_t w, int32_t h)
{
    return std::vector<std::string>(size_t(h), std::string(size_t(w), '#'));
}

TDigitProbe AnyProbe(uint8_t colour) { return AcceptingDigitProbe(colour); }

// The remaining fields are zero from the initialiser. The probes are copied into a fixed array, so
// the list must fit into it.
TDigitTemplate Template(char c, std::vector<TDigitProbe> probes, uint8_t preferred = 0, int32_t rank = 0)
{
    TDigitTemplate t{};
    t.character = uint8_t(c);
    t.probeCount = int32_t(probes.size());
    for (size_t i = 0; i < probes.size(); ++i)
        t.probes[i] = probes[i];
    // Height over width from 1/4 to 4/1. The 16 x 3 box has 3/16 and falls below it; the 20 x 8
    // box with 8/20 passes.
    t.aspectMin[0] = 1, t.aspectMin[1] = 4;
    t.aspectMax[0] = 4, t.aspectMax[1] = 1;
    t.preferred = preferred;
    t.rank = rank;
    return t;
}

void SetTable(const std::vector<TDigitTemplate>& list)
{
    // Clearing first makes the count start at 0, so a template's index in the table is its
    // position in the list.
    ResetDigitTemplates();
    for (const TDigitTemplate& t : list)
        DigitTemplates().records[DigitTemplates().count++] = t;
}

// An ink probe whose open-position band costs one point: its soft minimum lies 2 above the 0 that
// an ink probe always measures.
TDigitProbe OnePointProbe()
{
    TDigitProbe p = AnyProbe(1);
    p.upperEdges.offsetBand[2] = 2;
    return p;
}

class DigitMatcher : public ::testing::Test {
protected:
    // The template table is global, so it is emptied here to keep one test's records from reaching
    // the next.
    void TearDown() override { ResetDigitTemplates(); }
};

TEST_F(DigitMatcher, ScoresFromTheTemplatesRules)
{
    const Drawn square(Square(16, 16)), flat(Square(16, 3));
    TDigitProbe missingInk = AnyProbe(0);   // a background probe in a box without background
    // The same missing start is weighed by importance: 1 makes the whole score 0, 2 takes only the
    // minor unit (90 here), 0 costs a full share (50 here).
    missingInk.importance = 1;
    TDigitProbe minorMissing = missingInk;
    minorMissing.importance = 2;
    TDigitProbe ordinaryMissing = missingInk;
    ordinaryMissing.importance = 0;
    struct Case {
        const char* name;
        const Drawn* drawn;
        TDigitTemplate t;
        int32_t score;
    } cases[] = {
        {"a filled box against an accepting probe", &square, Template('1', {AnyProbe(1)}), 100},
        {"below aspectMin", &flat, Template('1', {AnyProbe(1)}), 0},
        {"a required probe without a start", &square, Template('1', {AnyProbe(1), missingInk}), 0},
        // S = 2 + 1: the minor unit is min(10, 100 / 4) = 10.
        {"a minor probe without a start", &square, Template('1', {AnyProbe(1), minorMissing}), 90},
        // S = 4: 200 / 4.
        {"an ordinary probe without a start", &square, Template('1', {AnyProbe(1), ordinaryMissing}), 50},
        {"a soft band two sixteenths off", &square, Template('1', {OnePointProbe()}), 99},
        {"no probes at all", &square, Template('1', {}), 0},
    };
    for (const Case& c : cases) {
        SetTable({c.t});
        // The table holds one record, hence index 0. The closing true starts the probe cache
        // afresh, so no result measured for the previous case's table is reused.
        EXPECT_EQ(DigitTemplateScore(c.drawn->image, 0, 0, c.drawn->image.width, c.drawn->image.height, 0, 0, true),
                  c.score)
            << c.name;
    }
}

TEST_F(DigitMatcher, BackgroundRunningOutOfItsWindowIsOpenAndInkNeverIs)
{
    // A "]": background open on the left only.
    std::vector<std::string> rows(16, std::string(16, '.'));
    // Ink covers rows 0, 1, 14 and 15 and columns 12 to 15, which leaves a 12 x 12 background area
    // touching the box only on its left side.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (y < 2 || y > 13 || x > 11)
                rows[size_t(y)][size_t(x)] = '#';
    const Drawn bracket(rows);
    // Only the left edge's closed share can cost points here, since the rest of the probe accepts
    // anything. The same range goes into both pairs of the band.
    auto leftClosed = [&](uint8_t colour, uint8_t lo, uint8_t hi) {
        TDigitProbe p = AnyProbe(colour);
        const uint8_t band[4] = {lo, hi, lo, hi};
        std::memcpy(p.leftEdges.closedBand, band, 4);
        SetTable({Template('x', {p})});
        return DigitTemplateScore(bracket.image, 0, 0, 16, 16, 0, 0, true);
    };
    EXPECT_EQ(leftClosed(0, 0, 0), 100);       // every left entry open
    EXPECT_LT(leftClosed(0, 100, 100), 100);
    EXPECT_EQ(leftClosed(1, 100, 100), 100);   // ink: closed 100
    EXPECT_LT(leftClosed(1, 0, 0), 100);
}

TEST_F(DigitMatcher, ALaterTemplateReusesAProbeOfTheSameKeyWhateverItsGapFlags)
{
    // Two ink blocks a single column apart: only bridging makes the region wide enough.
    std::vector<std::string> rows(8, std::string(20, '.'));
    // The blocks span columns 2 to 8 and 10 to 17, so they are 7 and 8 wide. Against a minWidth of
    // 12 neither is enough alone, while bridged over column 9 they make 16.
    for (auto& r : rows)
        for (int x = 2; x < 18; ++x)
            if (x != 9)
                r[size_t(x)] = '#';
    const Drawn gap(rows);
    TDigitProbe plain = AnyProbe(1);
    plain.minWidth = 12;
    plain.startWindow[0] = 8, plain.startWindow[1] = 9;
    // The copy differs from plain in the gap flag alone, so both probes share one cache key.
    TDigitProbe bridged = plain;
    bridged.leftEdges.bridgeGaps = 1;
    SetTable({Template('1', {plain}), Template('2', {bridged})});
    // The order of these three calls matters. The first shows that the bridged template reaches
    // 100 on a fresh cache; the second refills the cache with the unbridged result; the third
    // passes false, keeps that cache and so gets the lower score.
    const int32_t alone = DigitTemplateScore(gap.image, 0, 0, 20, 8, 1, 0, true);
    const int32_t first = DigitTemplateScore(gap.image, 0, 0, 20, 8, 0, 0, true);
    const int32_t reused = DigitTemplateScore(gap.image, 0, 0, 20, 8, 1, 0, false);
    EXPECT_EQ(alone, 100);
    EXPECT_LT(first, 100);
    EXPECT_EQ(reused, first);
}

TEST_F(DigitMatcher, ThePreferredPassEndsOnlyOnAHundred)
{
    const Drawn square(Square(16, 16));
    struct Case {
        const char* name;
        std::vector<TDigitTemplate> table;
        bool withPreferred, onlyX;
        int32_t score;
        std::string character;
    } cases[] = {
        {"a preferred 100 ends the search", {Template('1', {AnyProbe(1)}, 1), Template('7', {AnyProbe(1), AnyProbe(1)})},
         true, false, 100, "1"},
        {"without the preferred pass the other is tried", {Template('1', {AnyProbe(1)}, 1), Template('7', {AnyProbe(1)})},
         false, false, 100, "7"},
        {"a preferred 99 lets a tie with more probes replace it",
         {Template('1', {OnePointProbe()}, 1), Template('7', {OnePointProbe(), AnyProbe(1)})}, true, false, 99, "7"},
        {"a tie without more probes or rank does not",
         {Template('1', {OnePointProbe()}, 1), Template('7', {OnePointProbe()})}, true, false, 99, "1"},
        {"a tie with a greater rank does", {Template('1', {OnePointProbe()}, 1), Template('7', {OnePointProbe()}, 0, 3)},
         true, false, 99, "7"},
        {"onlyX keeps to the letter x", {Template('1', {AnyProbe(1)}, 1), Template('x', {OnePointProbe()})}, true, true,
         99, "x"},
        {"an empty table", {}, true, false, 0, ""},
    };
    for (const Case& c : cases) {
        SetTable(c.table);
        // Neither byte starts as a terminator, so the string comparison below holds only if the
        // call ends the text itself, also when nothing matched.
        char out[2] = {'?', '?'};
        // In the case without the preferred pass, '1' comes first and would tie at 100, yet '7' is
        // the answer: the preferred record is not taken then.
        EXPECT_EQ(BestDigitMatch(square.image, 0, 0, 16, 16, out, c.withPreferred, c.onlyX), c.score) << c.name;
        EXPECT_EQ(std::string(out), c.character) << c.name;
    }
}

TEST(MeanEdgeDirection, AveragesTheStepsBetweenEntries)
{
    // The angle runs from the second field's axis towards the third's: (3, 3) to (3, 4) is 90
    // degrees and (0, 0) to (1, 1) is 45. A single entry has no step and returns false.
    struct Case {
        std::vector<DigitEdge> edges;
        bool ok;
        double degrees;
    } cases[] = {
        {{{0, 3, 3, false}}, false, 0},
        {{{0, 3, 3, false}, {1, 3, 4, false}}, true, 90},
        {{{0, 0, 0, false}, {1, 1, 0, false}, {2, 2, 0, false}}, true, 0},
        {{{0, 0, 0, false}, {1, 1, 1, false}}, true, 45},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that the failing case also writes its 0.
        double out = -1;
        EXPECT_EQ(MeanEdgeDirection(c.edges.data(), int32_t(c.edges.size()), &out), c.ok);
        EXPECT_NEAR(out, c.degrees, 1e-9);
    }
}

}  // namespace
