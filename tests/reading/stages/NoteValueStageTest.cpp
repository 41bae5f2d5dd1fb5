// The note-value stage on small drawn staves and hand-made candidate tables: line counts of spans,
// the long-run scan and its filters, the stem arbitration, the beam checks and erasing, and the
// value decision.
#include "reading/stages/BeamLineErasing.h"
#include "reading/interpretation/CandidatePairTests.h"
#include "reading/stages/NoteValueDecision.h"
#include "reading/stages/NoteValueStage.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/stages/StemArbitration.h"
#include "reading/stages/StemEndLines.h"

#include "pages/SmallHelpers.h"

#include "DrawnPage.h"
#include "FakeEngineResults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

enum { UL, UR, DL, DR };
constexpr int32_t kGap = 20;   // line gap of the drawn staves: StaffUnit 3, StaffHalfUnit 2, half gap 10

struct NoteValues : ::testing::Test {
    TStaveRecord staves[2];
    int32_t staveCount = 1;
    std::vector<TNoteCandidate> notes = std::vector<TNoteCandidate>(kNoteCandidateSlots);
    int32_t count = 0;
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(16);
    int32_t symbolCount = 0;
    std::vector<TStemEndRecord> records[4];
    StemEndArrays arrays;
    int32_t U = 1;

    void SetUp() override
    {
        ResetInterpretationScale();
        InitSlantTables();
        for (int32_t n = 0; n < 2; ++n) {
            TStaveRecord& r = staves[n];
            r.left = 20, r.right = 780, r.top = int16_t(100 + 300 * n), r.bottom = int16_t(r.top + 4 * kGap);
            r.thickness = 2, r.systemIndex = int16_t(n + 1), r.system = 0;
            r.midX = 400, r.midY = r.rightY = r.top;
        }
        SetStaffScaleMetrics(staves, 0);
        U = Interpretation().StaffUnit;
        for (int32_t d = 0; d < 4; ++d) {
            records[d].assign(kNoteCandidateSlots, TStemEndRecord{});
            arrays.dir[d] = records[d].data();
        }
    }
    void TearDown() override { ResetInterpretationScale(); }
    // A black head 24 x 18 whose top is at top; staff position as given (12 bottom line, 20 top).
    TNoteCandidate& Head(int32_t left, int32_t top, int32_t position, int32_t staff = 0)
    {
        TNoteCandidate& c = notes[size_t(count++)];
        c = TNoteCandidate{};
        c.left = int16_t(left), c.right = int16_t(left + 24), c.top = int16_t(top), c.bottom = int16_t(top + 18);
        c.position = int16_t(position);
        c.headCode = kHeadBlack;
        c.confidence = 80;
        c.spaceHeight = kGap;
        c.staffNumber = int16_t(staff);
        return c;
    }
    // A stem in slot of length spaces with a second estimate and the offset byte (by default the
    // stem's x is one column inside the head's edge).
    void Stem(TNoteCandidate& c, int32_t slot, int32_t spaces, int32_t second, int32_t offset = -1)
    {
        if (offset < 0)
            offset = 4 * U + 1;
        c.stemLength[slot] = int16_t(spaces);
        c.stemOffset[slot] = int16_t(offset + 256 * (second + 1));
    }
};

TEST_F(NoteValues, LineCountsOfSpans)
{
    const struct { int32_t span; bool small; int32_t lines; } cases[] = {
        {0, false, 0},  {25, false, 1}, {26, false, 2}, {50, false, 2}, {51, false, 3},
        {70, false, 4}, {15, true, 1},  {16, true, 2},  {30, true, 2},  {31, true, 3},
    };
    for (const auto& k : cases)
        EXPECT_EQ(LineCountOfSpan(k.span, k.small, 10.0f), k.lines) << k.span << (k.small ? " small" : "");
}

TEST_F(NoteValues, A255LengthRunStopsTheLongScan)
{
    DrawnPage page(400, 700);
    page.box(100, 10, 300, 690);   // a black field: every row is one long run
    BitImage image{page.bytes(), page.wordsLess1, page.width, page.height};
    auto area = std::make_unique<TStemScanArea>();
    EXPECT_FALSE(ScanSlantRuns(image, *area, 20, 20 + 300, 1, 100, U, 8));
    EXPECT_TRUE(ScanSlantRuns(image, *area, 20, 20 + 250, 1, 100, U, 8));
    EXPECT_EQ(area->runCount[kHorizontalSlant], 1);
}

// The engine's slur is a circle that may stray from the printed arc onto a beam beside it: a run as
// thin as a slur's stroke under the arc goes, a run as thick as a beam stays.
// The length of the run along a slant, walked pixel by pixel as the measure is defined: from the
// row's first ink within |3d / 2| columns of x, along the slant while a pixel or its right
// neighbour is ink, the row rising by HalfRise of 2 slope per column.
int32_t PlainSlantRun(const BitImage& image, int32_t x, int32_t d, int32_t y, int32_t slope, int32_t unit)
{
    const int32_t step = d < 0 ? -1 : 1;
    int32_t p = -1;
    for (int32_t k = 0, c = x; k <= std::abs(3 * d / 2); ++k, c += step) {
        if (c <= 0 || c >= image.width - 1)
            break;
        if (image.ink(c, y)) {
            p = c;
            break;
        }
    }
    if (p < 0)
        return 0;
    auto halfRise = [](int64_t a) {
        int64_t q = a / 4096;
        if (q & 1)
            q += a < -4095 ? -1 : 1;
        return int32_t(q / 2);
    };
    for (int64_t a = int64_t(p - x) * 2 * slope; p < image.width - 1; a += 2 * int64_t(slope) * step) {
        const int32_t r = y + halfRise(a);
        if (r < 0 || r >= image.height || (!image.ink(p, r) && !image.ink(p + 1, r)))
            break;
        p += step;
        if (p < 0)
            break;
    }
    return std::abs(x - p) / std::max(1, unit);
}

TEST_F(NoteValues, SlantRunsAreTheirPixelByPixelWalks)
{
    // Seeded blots and strokes at many slants, reaching the page's edges.
    DrawnPage page(260, 90);
    uint32_t seed = 7;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int32_t k = 0; k < 60; ++k) {
        const int32_t x0 = int32_t(next() % 260), y0 = int32_t(next() % 90), length = int32_t(next() % 120);
        const int32_t rise = int32_t(next() % 81) - 40, thick = 1 + int32_t(next() % 3);
        for (int32_t i = 0; i < length; ++i)
            for (int32_t t = 0; t < thick; ++t) {
                const int32_t x = x0 + i, y = y0 + i * rise / 40 + t;
                if (x >= 0 && x < 260 && y >= 0 && y < 90)
                    page.set(x, y);
            }
    }
    const BitImage image{page.bytes(), page.wordsLess1, page.width, page.height};
    int32_t walked = 0;
    for (int32_t s = 0; s < kStemSlants; ++s)
        for (const int32_t sign : {1, -1})
            for (const int32_t d : {4, -4, 9, -9})
                for (int32_t y = 0; y < 90; y += 3)
                    for (int32_t x = 2; x < 258; x += 7) {
                        const int32_t slope = sign * StemSlantTable[s].slope;
                        const int32_t expected = PlainSlantRun(image, x, d, y, slope, U);
                        walked += expected > 0;
                        ASSERT_EQ(SlantRunLength(image, x, d, y, slope), expected)
                            << "x " << x << " y " << y << " d " << d << " slope " << slope;
                    }
    EXPECT_GT(walked, 1000);
}

// A scan's intervals are those of its rows' pixel-by-pixel walks, on a wide page, a narrow one and
// the wide one again (the walks' row tables are kept from scan to scan), for the shortest run a
// scan asks for and a longer one (a walk's length is tested against it before it is divided).
TEST_F(NoteValues, SlantScansOfPagesOfTwoWidthsAreThoseOfThePixelWalks)
{
    auto seeded = [](int32_t width, int32_t height, uint32_t seed) {
        DrawnPage page(width, height);
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        for (int32_t k = 0; k < 40; ++k) {
            const int32_t x0 = int32_t(next() % uint32_t(width)), y0 = int32_t(next() % uint32_t(height));
            const int32_t length = 20 + int32_t(next() % 200), rise = int32_t(next() % 61) - 30;
            const int32_t thick = 3 + int32_t(next() % 6);
            for (int32_t i = 0; i < length; ++i)
                for (int32_t t = 0; t < thick; ++t) {
                    const int32_t x = x0 - length / 2 + i, y = y0 + i * rise / 60 + t;
                    if (x >= 0 && x < width && y >= 0 && y < height)
                        page.set(x, y);
                }
        }
        return page;
    };
    DrawnPage wide = seeded(700, 200, 11), narrow = seeded(260, 200, 5);
    int32_t runs = 0;
    for (DrawnPage* page : {&wide, &narrow, &wide}) {
        const BitImage image{page->bytes(), page->wordsLess1, page->width, page->height};
        for (const int32_t d : {3 * U, -3 * U})
            for (const int32_t step : {1, -1})
                for (int32_t x = 30; x < page->width - 30; x += 37)
                    for (const int32_t minRun : {8, 13}) {
                        const int32_t from = step > 0 ? 10 : 190, to = step > 0 ? 190 : 10;
                        auto area = std::make_unique<TStemScanArea>();
                        ASSERT_TRUE(ScanSlantRuns(image, *area, from, to, step, x, d, minRun));
                        for (int32_t s = 0; s < kScanSlants; ++s) {
                            const int32_t slope = d < 0 ? -StemSlantTable[s].slope : StemSlantTable[s].slope;
                            std::vector<int32_t> starts, ends, widths, lengths;
                            int32_t start = -1;
                            for (int32_t r = from;; r += step) {
                                const int32_t L = PlainSlantRun(image, x, d, r, slope, U);
                                const int32_t off = std::abs(r - from);
                                if (L >= minRun) {
                                    if (start < 0)
                                        start = off, lengths.clear();
                                    lengths.push_back(L);
                                } else if (start >= 0) {
                                    starts.push_back(start), ends.push_back(off);
                                    widths.push_back(
                                        RunWidthOfLengths(lengths.data(), int32_t(lengths.size())));
                                    start = -1;
                                }
                                if (r == to)
                                    break;
                            }
                            if (start >= 0) {
                                starts.push_back(start), ends.push_back(std::abs(to + step - from));
                                widths.push_back(
                                    RunWidthOfLengths(lengths.data(), int32_t(lengths.size())));
                            }
                            std::vector<int32_t> gotStarts, gotEnds, gotWidths;
                            std::vector<int32_t> keptStarts, keptEnds, keptWidths;
                            for (int32_t k = 0; k < area->runCount[s]; ++k) {
                                gotStarts.push_back(area->runStart[s][k]);
                                gotEnds.push_back(area->runEnd[s][k]);
                                gotWidths.push_back(area->runWidth[s][k]);
                            }
                            for (size_t k = 0; k < starts.size(); ++k)
                                if (widths[k] > 0)
                                    keptStarts.push_back(starts[k]), keptEnds.push_back(ends[k]),
                                        keptWidths.push_back(widths[k]);
                            ASSERT_EQ(gotStarts, keptStarts)
                                << "x " << x << " slant " << s << " d " << d << " run " << minRun;
                            ASSERT_EQ(gotEnds, keptEnds)
                                << "x " << x << " slant " << s << " d " << d << " run " << minRun;
                            ASSERT_EQ(gotWidths, keptWidths)
                                << "x " << x << " slant " << s << " d " << d << " run " << minRun;
                            runs += int32_t(keptStarts.size());
                        }
                    }
    }
    EXPECT_GT(runs, 200);
}

// The intervals of rows from..to (by step) that probe accepts, as the scans record them.
std::vector<std::pair<int32_t, int32_t>> AcceptedIntervals(int32_t from, int32_t to, int32_t step,
                                                           const std::function<bool(int32_t)>& probe)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    int32_t start = -1, r = from;
    for (;; r += step) {
        const int32_t off = std::abs(r - from);
        if (probe(r)) {
            if (start < 0)
                start = off;
        } else if (start >= 0) {
            if (start < off)
                out.emplace_back(start, off);
            start = -1;
        }
        if (step > 0 ? r >= to : r <= to)
            break;
    }
    if (start >= 0 && start < std::abs(r + step - from))
        out.emplace_back(start, std::abs(r + step - from));
    return out;
}

// The stub and flag scans give the intervals of the rows their probes, each asked on its own,
// accept, on seeded strokes at many slants, both ways up.
TEST_F(NoteValues, StubAndSteepScansAreThoseOfTheirProbes)
{
    DrawnPage page(400, 240);
    uint32_t seed = 3;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int32_t k = 0; k < 50; ++k) {
        const int32_t x0 = int32_t(next() % 400), y0 = int32_t(next() % 240), length = 10 + int32_t(next() % 60);
        const int32_t rise = int32_t(next() % 161) - 80, thick = 2 + int32_t(next() % 5);
        for (int32_t i = 0; i < length; ++i)
            for (int32_t t = 0; t < thick; ++t) {
                const int32_t x = x0 + i, y = y0 + i * rise / 40 + t;
                if (x >= 0 && x < 400 && y >= 0 && y < 240)
                    page.set(x, y);
            }
    }
    const BitImage image{page.bytes(), page.wordsLess1, page.width, page.height};
    int32_t found = 0;
    for (const bool down : {false, true})
        for (const int32_t d : {3 * U, -3 * U})
            for (int32_t x = 20; x < 380; x += 23) {
                TStemScanArea area{};
                area.scanStart = down ? 10 : 230, area.scanDown = down ? 1 : 0;
                const int32_t step = down ? 2 : -2, to = down ? 230 : 10;
                int32_t limits[kScanSlants];
                for (int32_t s = 0; s < kScanSlants; ++s)
                    limits[s] = down ? 40 + 8 * s : 200 - 8 * s;
                ScanSlantStubs(image, area, limits, step, x, d);
                ScanSteepRuns(image, area, to, step, x, d);
                for (int32_t s = 0; s < kScanSlants; ++s) {
                    const auto expected = AcceptedIntervals(area.scanStart, limits[s], step, [&](int32_t r) {
                        return ProbeSlantSegment(image, x, d, 4, r, std::abs(d), StemSlantTable[s].dx,
                                                 StemSlantTable[s].dy) >= 100;
                    });
                    std::vector<std::pair<int32_t, int32_t>> got;
                    for (int32_t k = 0; k < area.stubCount[s]; ++k)
                        got.emplace_back(area.stubStart[s][k], area.stubEnd[s][k]);
                    ASSERT_EQ(got, expected) << "stub x " << x << " slant " << s << " d " << d << " down " << down;
                    found += int32_t(got.size());
                }
                for (int32_t s = 0; s < kScanSteepSlants; ++s) {
                    const SteepSlant& t = SteepSlantTable[s];
                    const auto expected = AcceptedIntervals(area.scanStart, to, step, [&](int32_t r) {
                        return ProbeSteepSegment(image, x, d, kSteepSteps, r, std::abs(d), t.dx,
                                                 down ? t.dyNegated : t.dy) >= 100;
                    });
                    std::vector<std::pair<int32_t, int32_t>> got;
                    for (int32_t k = 0; k < area.steepCount[s]; ++k)
                        got.emplace_back(area.steepStart[s][k], area.steepEnd[s][k]);
                    ASSERT_EQ(got, expected) << "steep x " << x << " slant " << s << " d " << d << " down " << down;
                    found += int32_t(got.size());
                }
            }
    EXPECT_GT(found, 100);
}

TEST_F(NoteValues, ASlurArcDropsThinRunsButNoBeam)
{
    FakeEngineResults engine;
    engine.systems.resize(1);
    engine.systems[0].slurs = {{185, 0, 185, 400, -100000}};   // all but flat at row 185
    auto area = std::make_unique<TStemScanArea>();
    *area = TStemScanArea{};
    area->scanStart = 200, area->scanDown = 0;   // up: offset n is row 200 - n
    const struct { int32_t slant, start, end; bool stays; } runs[] = {
        {11, 10, 20, true},    // rows 180-190, ten rows: a beam
        {10, 14, 17, false},   // rows 183-186: a slur's stroke
        {12, 40, 43, true},    // rows 157-160: thin, but clear of the arc
    };
    for (const auto& r : runs) {
        const int16_t k = area->runCount[r.slant]++;
        area->runStart[r.slant][k] = int16_t(r.start), area->runEnd[r.slant][k] = int16_t(r.end);
        area->runWidth[r.slant][k] = 150;
    }
    DropIntervalsOnSlurs(*area, 0, 300, 0, 10.0f);
    for (const auto& r : runs)
        EXPECT_EQ(area->runCount[r.slant], r.stays ? 1 : 0) << "slant " << r.slant;
}

// A stem shared by a voice's own beamed pair and a cross-staff group's beams: the slant's first
// interval (the pair's beam) is no part of the group of the two beams beyond it, and the stub beside
// it (the pair's partial beam) adds no line to that group. A group that starts at the first
// interval still takes the stub next to it.
TEST_F(NoteValues, AStubBesideAnotherGroupsBeamAddsNoLine)
{
    const struct { const char* what; std::vector<std::pair<int16_t, int16_t>> runs; int32_t lines; } cases[] = {
        {"group restarted past another beam", {{28, 35}, {48, 58}, {62, 72}}, 2},
        {"group from the first interval", {{28, 38}, {42, 52}}, 3},
    };
    const float h = 9.4f;
    for (const auto& k : cases) {
        auto area = std::make_unique<TStemScanArea>();
        *area = TStemScanArea{};
        area->scanStart = 100, area->scanDown = 1;
        for (const auto& [a, b] : k.runs) {
            const int16_t n = area->runCount[12]++;
            area->runStart[12][n] = a, area->runEnd[12][n] = b, area->runWidth[12][n] = 129;
        }
        area->stubCount[12] = 1;
        area->stubStart[12][0] = 14, area->stubEnd[12][0] = 24;
        TStemEndRecord record{};
        TNoteCandidate& c = Head(100, 60, 10);
        ReadStemEndLines(*area, 0, record, c, h);
        EXPECT_EQ(record.side[0].lineCount, k.lines) << k.what;
    }
}

// Where the stave lines lean with a photo's perspective and the beams another way, a slant that
// crosses two beams at an angle sees them as thin slices with the piece of stave line left between
// them as a third: more lines than the slants along the beams see, each thinner than their beams.
// A slant seeing more lines at about the beams' thickness still wins.
TEST_F(NoteValues, AStaveLineLeftBetweenTwoBeamsIsNoThirdBeam)
{
    struct Run { int32_t slant, a, b, width; };
    const struct { const char* what; std::vector<Run> runs; int32_t beams; } cases[] = {
        // One side of a sextuplet's stem end on the tuplet page's photo, as measured.
        {"two beams and a line between them on a photo",
         {{5, 28, 34, 36}, {6, 26, 34, 60}, {6, 40, 46, 39}, {7, 24, 34, 78}, {7, 38, 46, 39}, {8, 22, 32, 114},
          {8, 36, 46, 39}, {9, 20, 30, 114}, {9, 36, 46, 114}, {10, 18, 28, 114}, {10, 36, 44, 114},
          {11, 18, 26, 90}, {11, 34, 42, 96}, {12, 18, 24, 54}, {12, 26, 32, 102}, {12, 34, 40, 60},
          {14, 24, 30, 57}, {15, 22, 28, 51}, {16, 20, 26, 48}, {17, 18, 26, 42}},
         2},
        {"three beams, one slant seeing two of them",
         {{10, 0, 10, 114}, {10, 16, 26, 114}, {11, 0, 10, 114}, {11, 16, 26, 114}, {11, 32, 42, 114}},
         3},
        {"three beams seen a little thinner than two",
         {{10, 0, 10, 114}, {10, 16, 26, 114}, {11, 1, 9, 114}, {11, 17, 25, 114}, {11, 33, 41, 114}},
         3},
    };
    for (const auto& k : cases) {
        auto area = std::make_unique<TStemScanArea>();
        *area = TStemScanArea{};
        area->scanStart = 191, area->scanDown = 1;
        for (const Run& r : k.runs) {
            const int16_t n = area->runCount[r.slant]++;
            area->runStart[r.slant][n] = int16_t(r.a), area->runEnd[r.slant][n] = int16_t(r.b);
            area->runWidth[r.slant][n] = r.width;
        }
        TStemEndRecord record{};
        count = 0;
        TNoteCandidate& c = Head(995, 160, 19);
        ReadStemEndLines(*area, 1, record, c, 10.5f);
        EXPECT_EQ(record.side[1].beamCount, k.beams) << k.what;
        EXPECT_EQ(record.side[1].lineCount, k.beams) << k.what;
    }
}

TEST_F(NoteValues, ThinIntervalsAndStubsDropped)
{
    auto area = std::make_unique<TStemScanArea>();
    const struct { int32_t length; bool kept; } cases[] = {{2, false}, {3, true}, {1, false}, {12, true}};
    for (const auto& k : cases) {
        *area = TStemScanArea{};
        area->runCount[4] = 1;
        area->runStart[4][0] = 30, area->runEnd[4][0] = int16_t(30 + k.length), area->runWidth[4][0] = 50;
        DropThinIntervals(*area, 2);
        EXPECT_EQ(area->runCount[4], k.kept ? 1 : 0) << k.length;
        area->stubCount[4] = 1;
        area->stubStart[4][0] = 30, area->stubEnd[4][0] = int16_t(30 + k.length + U);
        DropThinStubs(*area, U + 2);
        EXPECT_EQ(area->stubCount[4], k.kept ? 1 : 0) << k.length;
    }
}

TEST_F(NoteValues, RunsKeptOnlyWhereTheyReachAStem)
{
    // A run leaving the up-right stem of a head at x 123, rows 40-52 above the scan start at 190.
    const struct { int32_t slant, width; int32_t other; bool kept, marked; } cases[] = {
        {kHorizontalSlant, 50, -1, true, false},   // 2.5 gaps flat: kept without a stem
        {kHorizontalSlant, 70, -1, true, false},
        {12, 50, -1, false, false},                // any other slant is tested up to 3 gaps
        {12, 61, -1, true, false},
        {kHorizontalSlant, 30, -1, false, false},  // ends in empty paper
        {kHorizontalSlant, 30, 0, true, false},    // on a stem of the same staff
        {kHorizontalSlant, 30, 1, true, true},     // on a stem of the staff below
    };
    for (const auto& k : cases) {
        count = 0;
        TNoteCandidate& a = Head(100, 200, 14);
        Stem(a, UR, 3, 3);
        if (k.other >= 0) {
            TNoteCandidate& b = Head(130, 200, 14, k.other);
            Stem(b, UR, 3, 3);   // stem x 153
        }
        auto area = std::make_unique<TStemScanArea>();
        area->scanStart = 190;
        area->scanDown = 0;
        area->runCount[k.slant] = 1;
        area->runStart[k.slant][0] = 40, area->runEnd[k.slant][0] = 52, area->runWidth[k.slant][0] = k.width;
        KeepRunsReachingStems(*area, notes.data(), count, 0, 123, 1, 10.0f);
        EXPECT_EQ(area->runCount[k.slant], k.kept ? 1 : 0) << k.slant << " " << k.width << " " << k.other;
        EXPECT_EQ(area->mark[k.slant], k.marked ? 1 : 0) << k.slant << " " << k.width << " " << k.other;
    }
}

TEST_F(NoteValues, ASecondBetweenVoicesKeepsOneStemEach)
{
    TNoteCandidate& a = Head(100, 150, 15);
    Stem(a, UL, 3, 3), Stem(a, UR, 3, 3), Stem(a, DL, 3, 3), Stem(a, DR, 3, 3);
    TNoteCandidate& b = Head(124, 160, 14);
    Stem(b, UL, 3, 3), Stem(b, UR, 3, 3), Stem(b, DL, 3, 3), Stem(b, DR, 3, 3);
    ResolveChordStems(notes.data(), count, staves, staveCount, 0);
    for (int32_t slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(notes[0].stemLength[slot] >= 1, slot == UR) << "A " << slot;
        EXPECT_EQ(notes[1].stemLength[slot] >= 1, slot == DL) << "B " << slot;
    }
}

TEST_F(NoteValues, StemsIntoTheStaffAboveAreTrimmed)
{
    staveCount = 2;
    const struct { bool otherStem; int16_t doubt; } cases[] = {{false, 100}, {true, 0}};
    for (const auto& k : cases) {
        count = 0;
        // Above the lower staff, its up stem reaching the upper staff.
        TNoteCandidate& c = Head(100, 330, 26, 1);
        Stem(c, UR, 9, 9);
        if (k.otherStem)
            Stem(c, DL, 3, 3);
        TrimStemsAtNeighbourStaves(notes.data(), count, staves, staveCount, 0);
        EXPECT_EQ(notes[0].stemLength[UR], 0);
        EXPECT_EQ(notes[0].doubt, k.doubt);
    }
}

TEST_F(NoteValues, MiddleHeadOfAChordKeepsTheShorterStem)
{
    TNoteCandidate& top = Head(100, 120, 18);
    Stem(top, UR, 3, 3);
    TNoteCandidate& mid = Head(100, 140, 16);
    Stem(mid, UR, 4, 4), Stem(mid, DL, 2, 2);
    TNoteCandidate& low = Head(100, 160, 14);
    Stem(low, UR, 5, 5);
    ChooseChordStemDirection(notes.data(), count, staves, staveCount, 0);
    EXPECT_EQ(notes[1].stemLength[UR], 0);
    EXPECT_EQ(notes[1].stemLength[DL], 2);
}

// A lower voice's head under an upper voice's in one column, each read by the engine with its own
// stem direction: the lower head keeps its sound down stem. As one chord (the same engine
// direction, or a head of the own scan) the lower head gives up its down stem as before.
TEST_F(NoteValues, TwoVoicesTheEngineReadKeepTheirOwnStems)
{
    const struct { const char* what; uint8_t upperDown; int16_t lowerSource; int32_t lowerSecond; int32_t up, down; } cases[] = {
        {"two voices", 0, kSourceEngine, 2, 0, 2},
        {"one chord", 1, kSourceEngine, 2, 3, 0},
        {"own-scan lower head", 0, kSourceOwnScan, 2, 3, 0},
        {"weak down stem", 0, kSourceEngine, -1, 3, 0},
    };
    for (const auto& k : cases) {
        count = 0;
        TNoteCandidate& upper = Head(100, 130, 15);
        upper.source = kSourceEngine, upper.stemDown = k.upperDown, upper.confidence = 98;
        Stem(upper, UR, 3, 3);
        TNoteCandidate& lower = Head(100, 160, 12);
        lower.source = k.lowerSource, lower.stemDown = 1, lower.confidence = 98;
        Stem(lower, UR, 3, 3), Stem(lower, DL, 2, k.lowerSecond);
        ChooseChordStemDirection(notes.data(), count, staves, staveCount, 0);
        EXPECT_EQ(notes[1].stemLength[UR], k.up) << k.what;
        EXPECT_EQ(notes[1].stemLength[DL], k.down) << k.what;
    }
}

TEST_F(NoteValues, TheStrongestStemAndStrongSecondsSurvive)
{
    const struct { int32_t s1, s2; bool keepsSecond; } cases[] = {{3, 1, false}, {3, 2, true}, {1, 3, true}};
    for (const auto& k : cases) {
        count = 0;
        TNoteCandidate& c = Head(100, 150, 15);
        Stem(c, UR, 3, k.s1), Stem(c, DL, 3, k.s2);
        KeepStrongestStem(notes.data(), count);
        EXPECT_EQ(notes[0].stemLength[UR] >= 1, k.s1 >= k.s2 || k.s1 >= 2) << k.s1 << k.s2;
        EXPECT_EQ(notes[0].stemLength[DL] >= 1, k.keepsSecond) << k.s1 << k.s2;
    }
}

TEST_F(NoteValues, ABarJustLeftRemovesTheLeftStemsInsideTheStaff)
{
    TNoteCandidate& c = Head(100, 130, 17);
    Stem(c, UL, 2, 2, 2), Stem(c, DL, 2, 2, 2), Stem(c, UR, 2, 2);   // left stems at x 90
    TRecognisedSymbol& bar = symbols[0];
    bar = TRecognisedSymbol{};
    bar.code = 48, bar.xLeft = 85, bar.xRight = 92, bar.topStep = 4, bar.bottomStep = 12;
    symbolCount = 1;
    DropStemsAtBarSymbols(notes.data(), count, symbols.data(), symbolCount, staves, staveCount, 0);
    EXPECT_EQ(notes[0].stemLength[UL], 0);
    EXPECT_EQ(notes[0].stemLength[DL], 0);
    EXPECT_EQ(notes[0].stemLength[UR], 2);
}

// Two heads whose up-right stems share a flat line at rows 130-140.
struct BeamPair : NoteValues {
    void Make(int32_t widthA, bool partner)
    {
        TNoteCandidate& a = Head(100, 200, 14);
        Stem(a, UR, 3, 3);
        TStemEndSide& s = arrays.of(StemUpRight)[0].side[1];
        arrays.of(StemUpRight)[0].flags = kSide1HoldsLines;
        s.lineCount = s.beamCount = 1, s.lineStart[0] = 130, s.lineEnd[0] = 140, s.lineWidth[0] = int16_t(widthA);
        if (partner) {
            TNoteCandidate& b = Head(102 + widthA, 200, 14);
            Stem(b, UR, 3, 3);
            TStemEndSide& t = arrays.of(StemUpRight)[1].side[0];
            arrays.of(StemUpRight)[1].flags = kSide0HoldsLines;
            t.lineCount = t.beamCount = 1, t.lineStart[0] = 130, t.lineEnd[0] = 140, t.lineWidth[0] = int16_t(widthA);
        }
    }
};

TEST_F(BeamPair, AShortLineStaysOnlyWhereItMeetsTheNextStem)
{
    for (bool partner : {false, true}) {
        count = 0;
        for (auto& r : records)
            std::fill(r.begin(), r.end(), TStemEndRecord{});
        Make(24, partner);
        DropUnmatchedShortLines(staves, staveCount, 0, notes.data(), count, arrays);
        EXPECT_EQ(arrays.of(StemUpRight)[0].side[1].lineCount, partner ? 1 : 0) << partner;
    }
    count = 0;
    for (auto& r : records)
        std::fill(r.begin(), r.end(), TStemEndRecord{});
    Make(60, false);   // two head widths or more: kept on its own
    DropUnmatchedShortLines(staves, staveCount, 0, notes.data(), count, arrays);
    EXPECT_EQ(arrays.of(StemUpRight)[0].side[1].lineCount, 1);
}

TEST_F(BeamPair, AHeadInAWideBeamIsHiddenRestoredAndRemoved)
{
    Make(80, true);
    TNoteCandidate& inBeam = Head(150, 126, 22);   // a false head found inside the beam
    inBeam.doubt = 2;
    arrays.of(StemUpRight)[2].side[1].lineCount = 7;   // the records must move with their candidate
    EraseMarksOnStemLines(staves, staveCount, notes.data(), &count, symbols.data(), &symbolCount, arrays, StemUpRight,
                          0, false);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(notes[2].doubt, 2 + 256);
    notes[2].doubt = int16_t(notes[2].doubt - 256);
    // A head at the far end so that the removed one is not the last.
    Head(400, 200, 14);
    arrays.of(StemUpRight)[3].side[1].lineCount = 9;
    EraseMarksOnStemLines(staves, staveCount, notes.data(), &count, symbols.data(), &symbolCount, arrays, StemUpRight,
                          0, true);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(notes[2].left, 400);
    EXPECT_EQ(arrays.of(StemUpRight)[2].side[1].lineCount, 9);
}

TEST_F(BeamPair, ANarrowBeamAndProtectedSymbolsEraseNothing)
{
    Make(29, true);   // below one and a half gaps
    Head(110, 126, 22).doubt = 2;
    EraseMarksOnStemLines(staves, staveCount, notes.data(), &count, symbols.data(), &symbolCount, arrays, StemUpRight,
                          0, true);
    EXPECT_EQ(count, 3);
    count = 0;
    Make(80, true);
    for (int32_t k = 0; k < 2; ++k) {
        TRecognisedSymbol& s = symbols[size_t(k)];
        s = TRecognisedSymbol{};
        s.code = k == 0 ? 16 : 130;
        s.prior = int16_t(k == 0 ? 0 : 100);
        s.xLeft = 150, s.xRight = 160, s.topStep = -2, s.bottomStep = -2;
    }
    symbolCount = 2;
    EraseMarksOnStemLines(staves, staveCount, notes.data(), &count, symbols.data(), &symbolCount, arrays, StemUpRight,
                          0, true);
    EXPECT_EQ(symbolCount, 2);
}

TEST_F(NoteValues, DecisionsFromTheLinesAtTheStemEnd)
{
    const struct { int32_t left, right; bool stem; int32_t kind; bool beamed, rightOnly; int16_t doubt; } cases[] = {
        {0, 0, true, 5, false, false, 0},
        {0, 1, true, 4, true, true, kUnconfirmedBeamDoubt},
        {1, 1, true, 4, true, false, kUnconfirmedBeamDoubt},
        {0, 7, true, 0, true, true, kUnconfirmedBeamDoubt},   // more than five lines: never below 0
        {0, 0, false, 5, false, false, kDroppedDoubt},        // no stem left: dropped
    };
    for (const auto& k : cases) {
        count = 0;
        TNoteCandidate& c = Head(100, 200, 14);
        if (k.stem)
            Stem(c, UR, 3, 3);
        TStemEndRecord& r = arrays.of(StemUpRight)[0];
        r = TStemEndRecord{};
        r.side[0].lineCount = uint8_t(k.left), r.side[1].lineCount = uint8_t(k.right);
        r.flags = uint8_t((k.left ? kSide0HoldsLines : 0) | (k.right ? kSide1HoldsLines : 0));
        DecideNoteValues(notes.data(), &count, arrays, staves, staveCount, 0);
        EXPECT_EQ(notes[0].headCode, k.kind) << k.left << k.right;
        EXPECT_EQ(notes[0].valueByBeams != 0, k.beamed) << k.left << k.right;
        EXPECT_EQ(notes[0].valueBySecondCount != 0, k.rightOnly) << k.left << k.right;
        EXPECT_EQ(notes[0].doubt, k.doubt) << k.left << k.right;
    }
}

// A worn copy of a thin engraving: a chord's stem below it wore away, and only its top head's walk,
// down its heads' left edges, found two spaces of stem. Its heads without a stem of their own
// stand on that stem; a head beside the column, past the stem's reach, on the wrong side of it, or
// open, is dropped as stemless as before.
TEST_F(NoteValues, AChordHeadWithoutAStemStandsOnItsTopHeadsStem)
{
    const struct { const char* what; int32_t left, position, code; bool kept; } cases[] = {
        {"a space below", 100, 21, kHeadBlack, true},
        {"two spaces below", 100, 19, kHeadBlack, true},
        {"two pixels to the right", 102, 19, kHeadBlack, true},
        {"beside the column", 110, 19, kHeadBlack, false},
        {"past the stem's reach", 100, 17, kHeadBlack, false},
        {"above the head", 100, 25, kHeadBlack, false},
        {"an open head", 100, 19, kHeadWhite, false},
    };
    for (const auto& k : cases) {
        count = 0;
        TNoteCandidate& top = Head(100, 200, 23);
        Stem(top, DL, 2, 2);
        TNoteCandidate& h = Head(k.left, 200 + 10 * (23 - k.position), k.position);
        h.headCode = k.code;
        for (TStemEndRecord* r : arrays.dir)
            r[0] = r[1] = TStemEndRecord{};
        DecideNoteValues(notes.data(), &count, arrays, staves, staveCount, 0);
        EXPECT_EQ(notes[0].doubt, 0) << k.what;
        EXPECT_EQ(notes[1].doubt == kDroppedDoubt, !k.kept) << k.what;
        if (k.kept) {
            EXPECT_EQ(notes[1].stemDown, 1) << k.what;
            EXPECT_EQ(notes[1].headCode, kHeadBlack) << k.what;
        }
    }
}

// The same for a chord of half notes where the stave lines are a tenth of a space thick or less:
// an open head without a stem stands on its open top head's stem; a black head does not take an
// open head's stem, nor an open head a black head's, nor one on heavier lines.
TEST_F(NoteValues, AnOpenChordHeadWithoutAStemStandsOnItsOpenTopHeadsStem)
{
    const struct { const char* what; int32_t topCode, code, thickness; bool kept; } cases[] = {
        {"open on open", kHeadWhite, kHeadWhite, 2, true},
        {"black on open", kHeadWhite, kHeadBlack, 2, false},
        {"open on black", kHeadBlack, kHeadWhite, 2, false},
        {"open on open, three-pixel lines", kHeadWhite, kHeadWhite, 3, false},
    };
    for (const auto& k : cases) {
        count = 0;
        staves[0].thickness = int16_t(k.thickness);
        TNoteCandidate& top = Head(100, 200, 23);
        top.headCode = k.topCode;
        Stem(top, DL, 2, 2);
        TNoteCandidate& h = Head(100, 220, 21);
        h.headCode = k.code;
        for (TStemEndRecord* r : arrays.dir)
            r[0] = r[1] = TStemEndRecord{};
        DecideNoteValues(notes.data(), &count, arrays, staves, staveCount, 0);
        EXPECT_EQ(notes[1].doubt == kDroppedDoubt, !k.kept) << k.what;
        if (k.kept) {
            EXPECT_EQ(notes[1].stemDown, 1) << k.what;
            EXPECT_EQ(notes[1].headCode, kHeadWhite) << k.what;
        }
    }
}

// A certain head (the stage's weak-stem clamp passes it by) with an up stem whose walk failed at
// the head, another head's stem passing by, and a sound down stem of its own: the down stem is its
// stem. With both sound, or neither, the up stem still comes first.
TEST_F(NoteValues, AStemThatFailedAtTheHeadDoesNotOutvoteASoundOne)
{
    const struct { const char* what; int32_t upSecond, downSecond; int32_t stemDown; } cases[] = {
        {"weak up, sound down", -1, 3, 1},
        {"both sound", 3, 3, 0},
        {"neither sound", -1, -1, 0},
        {"sound up, weak down", 3, -1, 0},
    };
    for (const auto& k : cases) {
        count = 0;
        TNoteCandidate& c = Head(100, 200, 14);
        c.confidence = 100;
        // Both stems on the right: no opposed pair, so no unison split.
        Stem(c, UR, 5, k.upSecond);
        Stem(c, DR, 3, k.downSecond);
        for (TStemEndRecord* r : arrays.dir)
            r[0] = r[1] = TStemEndRecord{};
        DecideNoteValues(notes.data(), &count, arrays, staves, staveCount, 0);
        EXPECT_EQ(notes[0].stemDown, k.stemDown) << k.what;
    }
}

// A heavy engraving's stem-down chord: the ink beside its lowest head, back up over the heads
// above, reads as a sound up stem, which would cross the chord's own stem and have the whole chord
// doubted. The head the chord's top head reaches with its down stem, in line with that stem's edge,
// stands on it; a head beside the column, past the stem's end, or under a head with stems both
// ways keeps its up stem.
TEST_F(NoteValues, AChordsLowestHeadStandsOnTheStemRunningDownPastIt)
{
    const struct { const char* what; int32_t left, topSpaces; bool topUpStem; int32_t stemDown; } cases[] = {
        {"on the top head's stem", 100, 6, false, 1},
        {"past the top head's stem end", 100, 2, false, 0},
        {"beside the column", 112, 6, false, 0},
        {"under a head with stems both ways", 100, 6, true, 0},
    };
    for (const auto& k : cases) {
        count = 0;
        TNoteCandidate& top = Head(100, 200, 23);
        top.confidence = 100;
        Stem(top, DL, k.topSpaces, k.topSpaces);
        if (k.topUpStem)
            Stem(top, UR, 2, 2);
        TNoteCandidate& low = Head(k.left, 250, 18);
        low.confidence = 100;
        Stem(low, UL, 2, 2);
        Stem(low, UR, 2, 2);
        Stem(low, DL, 3, -1);
        for (TStemEndRecord* r : arrays.dir)
            r[0] = r[1] = TStemEndRecord{};
        DecideNoteValues(notes.data(), &count, arrays, staves, staveCount, 0);
        EXPECT_EQ(notes[1].stemDown, k.stemDown) << k.what;
    }
}

// An open head in the loop of a sixteenth's stem, flags and a passing slur: the own scan gives it
// the top score, but on the stem of a head the engine read it is still removed. An open head the
// engine read, or one on the stem of another head of the own scan, keeps its top score's say.
TEST_F(NoteValues, AnOwnScanOpenHeadOnAnEngineHeadsStemGoesWhateverItsScore)
{
    const struct { const char* what; int16_t openSource, openConfidence, filledSource; int32_t left; } cases[] = {
        {"own scan at 100 on an engine stem", kSourceOwnScan, 100, kSourceEngine, 1},
        {"own scan at 90", kSourceOwnScan, 90, kSourceEngine, 1},
        {"engine open head at 100", kSourceEngine, 100, kSourceEngine, 2},
        {"own scan at 100 on an own-scan stem", kSourceOwnScan, 100, kSourceOwnScan, 2},
    };
    for (const auto& k : cases) {
        count = 0;
        TNoteCandidate& filled = Head(100, 100, 20);
        filled.headCode = 3, filled.source = k.filledSource, filled.confidence = 95;
        filled.stemDown = 1, filled.stemOnRight = 0;
        Stem(filled, DL, 4, 4);
        TNoteCandidate& open = Head(101, 150, 15);
        open.headCode = kHeadWhite, open.source = k.openSource, open.confidence = k.openConfidence;
        open.stemDown = 0, open.stemOnRight = 1;
        Stem(open, UR, 2, 2);
        RemoveOpenHeadsOnStems(notes.data(), &count, staves, staveCount, 0, false);
        EXPECT_EQ(count, k.left) << k.what;
    }
}

TEST_F(NoteValues, ACertainHeadKeepsItsKindOnSmallStaves)
{
    const struct { int32_t gap; int32_t kind; } cases[] = {{11, 3}, {12, 4}};
    for (const auto& k : cases) {
        count = 0;
        staves[0].bottom = int16_t(staves[0].top + 4 * k.gap);
        TNoteCandidate& c = Head(100, 200, 14);
        c.confidence = 100, c.headCode = 3;
        Stem(c, UR, 3, 3);
        TStemEndRecord& r = arrays.of(StemUpRight)[0];
        r = TStemEndRecord{};
        r.side[1].lineCount = 1;
        DecideNoteValues(notes.data(), &count, arrays, staves, staveCount, 0);
        EXPECT_EQ(notes[0].headCode, k.kind) << k.gap;
    }
}

TEST_F(NoteValues, AUnisonOfTwoVoicesIsSplitOnlyBelowTheLimit)
{
    const struct { int32_t before; int32_t added; } cases[] = {{0, 1}, {4093, 1}, {4094, 0}, {4095, 0}};
    for (const auto& k : cases) {
        count = k.before;
        for (int32_t i = 0; i < count; ++i)
            notes[size_t(i)] = TNoteCandidate{}, notes[size_t(i)].headCode = kHeadWhole, notes[size_t(i)].staffNumber = 5;
        TNoteCandidate& c = Head(100, 200, 14);
        Stem(c, UR, 3, 3), Stem(c, DL, 2, 2);
        arrays.of(StemUpRight)[size_t(k.before)] = TStemEndRecord{};
        arrays.of(StemUpRight)[size_t(k.before)].side[1].lineCount = 1;
        const int32_t start = count;
        DecideNoteValues(notes.data(), &count, arrays, staves, staveCount, 0);
        ASSERT_EQ(count, start + k.added) << k.before;
        if (k.added) {
            EXPECT_EQ(notes[size_t(k.before)].stemDown, 1);
            EXPECT_EQ(notes[size_t(k.before)].headCode, 5);        // down-left: no lines there
            EXPECT_EQ(notes[size_t(k.before) + 1].stemDown, 0);
            EXPECT_EQ(notes[size_t(k.before) + 1].headCode, 4);    // the copy's up-right stem has one
        }
    }
}

// A head two voices share: the engine gives it the value of its beamed up stem; split, the copy on
// the down stem is a plain quarter, and the two stems, meeting only at that head, do not cross.
TEST_F(NoteValues, AHeadTwoVoicesShareKeepsBothNotesAndTheirOwnValues)
{
    TNoteCandidate& c = Head(100, 200, 14);
    c.source = kSourceEngine, c.confidence = 97, c.headCode = 3, c.valueByBeams = 1;
    Stem(c, UR, 3, 3), Stem(c, DL, 3, 3);
    arrays.of(StemUpRight)[0] = TStemEndRecord{};
    DecideNoteValues(notes.data(), &count, arrays, staves, staveCount, 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(notes[0].stemDown, 1);
    EXPECT_EQ(notes[0].headCode, kHeadBlack);
    EXPECT_EQ(notes[1].stemDown, 0);
    EXPECT_EQ(notes[1].headCode, 3);
    MarkCrossingStems(notes.data(), count);
    EXPECT_LE(notes[0].doubt, kLastCountingDoubt);
    EXPECT_LE(notes[1].doubt, kLastCountingDoubt);

    // Two heads a step apart whose stems run past each other do cross.
    count = 0;
    TNoteCandidate& low = Head(100, 210, 13);
    Stem(low, UR, 3, 3), low.stemDown = 0, low.stemOnRight = 1;
    TNoteCandidate& high = Head(104, 200, 14);
    Stem(high, DL, 3, 3), high.stemDown = 1, high.stemOnRight = 0;
    MarkCrossingStems(notes.data(), count);
    EXPECT_EQ(notes[0].doubt, kCrossingStemDoubt);
}

// The engine gives a head two voices share once for each stem: each record keeps its own stem and
// is not split again, so that each voice holds the note once.
TEST_F(NoteValues, AHeadTheEngineGaveForEachOfItsStemsIsNotSplitAgain)
{
    const struct { const char* what; uint8_t firstDown; std::vector<uint8_t> down; } cases[] = {
        {"down stem first", 1, {1, 0}},
        {"up stem first", 0, {0, 1}},
    };
    for (const auto& k : cases) {
        count = 0;
        for (int32_t n = 0; n < 2; ++n) {
            TNoteCandidate& c = Head(100, 200, 14);
            c.source = kSourceEngine, c.confidence = 97;
            c.stemDown = uint8_t(n == 0 ? k.firstDown : !k.firstDown);
            Stem(c, UR, 3, 3), Stem(c, DL, 3, 3);
            arrays.of(StemUpRight)[size_t(n)] = TStemEndRecord{};
        }
        DecideNoteValues(notes.data(), &count, arrays, staves, staveCount, 0);
        std::vector<uint8_t> down;
        for (int32_t i = 0; i < count; ++i)
            if (notes[size_t(i)].doubt <= kLastCountingDoubt)
                down.push_back(notes[size_t(i)].stemDown);
        EXPECT_EQ(down, k.down) << k.what;
    }
}

// A heavy engraving's photo: the blurred open head at the foot of a stem-down chord is read wider
// than the black heads above it, its left edge six pixels further out on a stem eight pixels wide.
// Stems of one way and side within three quarters of a step are one stem and do not cross; two
// stems a step apart still do.
TEST_F(NoteValues, HeadsOnOneHeavyStemDoNotCrossItWhateverTheirEdges)
{
    const struct { int32_t apart; bool crossing; } cases[] = {{0, false}, {6, false}, {7, false}, {8, true}, {12, true}};
    for (const auto& k : cases) {
        count = 0;
        TNoteCandidate& black = Head(100 + k.apart, 200, 20);
        Stem(black, DL, 4, 4), black.stemDown = 1, black.stemOnRight = 0;
        TNoteCandidate& open = Head(100, 230, 17);
        open.headCode = kHeadWhite, open.right = int16_t(open.right + k.apart);
        Stem(open, DL, 3, 3), open.stemDown = 1, open.stemOnRight = 0;
        MarkCrossingStems(notes.data(), count);
        EXPECT_EQ(notes[0].doubt == kCrossingStemDoubt, k.crossing) << k.apart;
    }
}

// Two voices in one column on a photo: the upper voice's head reads a down stem too (the lower
// voice's, running from the head below it), and the line reading at that stem takes the lower
// head's body for a flag line. A head in the stem's column just past the head, with a stem of its
// own the same way, is the next head on that stem and stays; without a stem that way, or beside
// the column, it is still erased as the line's ink.
TEST_F(NoteValues, TheNextHeadOnAStemIsNoFlagOfTheHeadAboveIt)
{
    const struct { const char* what; int32_t left, slot; bool kept; } cases[] = {
        {"its own stem down in the column", 100, DL, true},
        {"its stem up", 100, UR, false},
        {"beside the column", 112, DL, false},
    };
    for (const auto& k : cases) {
        count = 0;
        for (auto& r : records)
            std::fill(r.begin(), r.end(), TStemEndRecord{});
        TNoteCandidate& upper = Head(100, 200, 13);
        upper.source = kSourceEngine, upper.confidence = 98, upper.doubt = -3;
        Stem(upper, DL, 3, 3);
        TNoteCandidate& lower = Head(k.left, 220, 11);
        lower.source = kSourceEngine, lower.confidence = 97, lower.doubt = -2, lower.headCode = kHeadWhite;
        Stem(lower, k.slot, 2, 2);
        TStemEndSide& line = arrays.of(StemDownLeft)[0].side[1];
        line.lineCount = 1, line.lineStart[0] = 214, line.lineEnd[0] = 246, line.lineWidth[0] = 21;
        EraseMarksOnStemLines(staves, staveCount, notes.data(), &count, symbols.data(), &symbolCount, arrays,
                              StemDownLeft, 0, true);
        EXPECT_EQ(count, k.kept ? 2 : 1) << k.what;
    }
}

// A heavy engraving's photo: the own scan reads an open head of a stem-down chord ten pixels beside
// its column, and the walk beside its left edge runs up the middle of the heads above as an up stem
// (which would cross the chord's stem). That stem goes; not for a head in line with the column,
// with thin lines, for a head the engine read, for a black head, nor past the stem's reach.
TEST_F(NoteValues, AnOpenHeadsStemThroughTheHeadsAboveIsTheirInk)
{
    const struct { const char* what; int32_t left, thickness, abovePosition, code; int16_t source; bool kept; } cases[] = {
        {"beside the column", 110, 5, 24, kHeadWhite, kSourceOwnScan, false},
        {"in line with the column", 100, 5, 24, kHeadWhite, kSourceOwnScan, true},
        {"thin lines", 110, 2, 24, kHeadWhite, kSourceOwnScan, true},
        {"the engine's head", 110, 5, 24, kHeadWhite, kSourceEngine, true},
        {"a black head", 110, 5, 24, kHeadBlack, kSourceOwnScan, true},
        {"the head above past the stem's reach", 110, 5, 27, kHeadWhite, kSourceOwnScan, true},
    };
    for (const auto& k : cases) {
        count = 0;
        staves[0].thickness = int16_t(k.thickness);
        TNoteCandidate& above = Head(100, 200, k.abovePosition);
        above.headCode = kHeadWhite, above.source = kSourceOwnScan;
        Stem(above, DL, 6, 6);
        TNoteCandidate& off = Head(k.left, 215, 21);
        off.headCode = k.code, off.source = k.source;
        Stem(off, UL, 2, 2);   // two spaces: five steps up
        DropOpenHeadStemsThroughHeads(notes.data(), count, staves, staveCount, 0);
        EXPECT_EQ(notes[1].stemLength[UL] >= 1, k.kept) << k.what;
        EXPECT_EQ(notes[0].stemLength[DL], 6) << k.what;
    }
}

// A heavy engraving's photo: a stem-down half-note chord whose soft focus filled some open heads,
// read black by the own scan, one of them beside its open reading too. Where the open heads stand
// at more places than the black ones, the black heads are open and the one at an open head's
// place goes; not with as many black places, with thin lines, with a black head the engine read,
// nor for a black head on a stem of its own beside the chord.
TEST_F(NoteValues, TheBlackHeadsOfAHeavyOpenChordAreOpen)
{
    struct Drawn { int32_t position; bool open; int16_t source = kSourceOwnScan; int32_t left = 100; };
    const struct {
        const char* what;
        std::vector<Drawn> heads;
        int32_t thickness;
        std::vector<std::pair<int32_t, int32_t>> left;   // position and head code, from the highest
    } cases[] = {
        {"open at three places, black at two, one of them twice",
         {{24, true}, {24, false}, {22, true}, {20, false}, {17, true}}, 5,
         {{24, kHeadWhite}, {22, kHeadWhite}, {20, kHeadWhite}, {17, kHeadWhite}}},
        {"black at more places", {{24, true}, {22, false}, {20, false}}, 5,
         {{24, kHeadWhite}, {22, kHeadBlack}, {20, kHeadBlack}}},
        {"as many of each", {{24, true}, {22, false}, {20, true}, {17, false}}, 5,
         {{24, kHeadWhite}, {22, kHeadBlack}, {20, kHeadWhite}, {17, kHeadBlack}}},
        {"thin lines", {{24, true}, {22, true}, {20, false}}, 2,
         {{24, kHeadWhite}, {22, kHeadWhite}, {20, kHeadBlack}}},
        {"the black head the engine's", {{24, true}, {22, true}, {20, false, kSourceEngine}}, 5,
         {{24, kHeadWhite}, {22, kHeadWhite}, {20, kHeadBlack}}},
        {"the black head on a stem beside the chord", {{24, true}, {22, true}, {20, false, kSourceOwnScan, 160}}, 5,
         {{24, kHeadWhite}, {22, kHeadWhite}, {20, kHeadBlack}}},
    };
    for (const auto& k : cases) {
        count = 0;
        staves[0].thickness = int16_t(k.thickness);
        for (const Drawn& d : k.heads) {
            TNoteCandidate& c = Head(d.left, 200 - 10 * (d.position - 12), d.position);
            c.headCode = d.open ? kHeadWhite : kHeadBlack, c.source = d.source, c.confidence = 98;
            Stem(c, DL, 4, 4), c.stemDown = 1, c.stemOnRight = 0;
        }
        OpenTheHeavyChordsOpenHeads(notes.data(), count, staves, staveCount, 0);
        std::vector<std::pair<int32_t, int32_t>> left;
        for (int32_t i = 0; i < count; ++i)
            if (notes[size_t(i)].doubt <= kLastCountingDoubt)
                left.push_back({notes[size_t(i)].position, notes[size_t(i)].headCode});
        std::sort(left.rbegin(), left.rend());
        EXPECT_EQ(left, k.left) << k.what;
    }
}

// Where a steep beam ends, the own scan reads the knot of beam and stem ends above an engine head
// as a black head whose down stems are the stems of the heads below: it goes, and the engine head
// keeps its note instead of being doubted for crossing stems. A head of the own scan a second from
// the engine head, past its stem's end, on a stem running the same way (a chord's note), or one
// the engine read itself stays.
TEST_F(NoteValues, AnOwnHeadAtTheEndOfAnEngineHeadsStemIsTheBeamsEnd)
{
    const struct { const char* name; int32_t position; bool down; int16_t source; bool dropped; } cases[] = {
        {"at the stem's end, its stem running back", 19, true, kSourceOwnScan, true},
        {"a second above", 15, true, kSourceOwnScan, false},
        {"past the stem's end", 23, true, kSourceOwnScan, false},
        {"its stem running the same way", 19, false, kSourceOwnScan, false},
        {"read by the engine", 19, true, kSourceEngine, false},
    };
    for (const auto& k : cases) {
        count = 0;
        TNoteCandidate& e = Head(100, 200, 13);
        e.source = kSourceEngine, e.confidence = 98, e.headCode = 3;
        Stem(e, UR, 4, 4), e.stemDown = 0, e.stemOnRight = 1;
        TNoteCandidate& o = Head(110, 200 - 9 * (k.position - 13), k.position);
        o.source = k.source, o.confidence = 100;
        if (k.down)
            Stem(o, DL, 3, 3), Stem(o, DR, 4, 4), o.stemDown = 1, o.stemOnRight = 1;
        else
            Stem(o, UR, 3, 3), o.stemDown = 0, o.stemOnRight = 1;
        DropOwnHeadsAtEngineStemEnds(notes.data(), count);
        EXPECT_EQ(notes[1].doubt == kDroppedDoubt, k.dropped) << k.name;
        MarkCrossingStems(notes.data(), count);
        if (k.dropped) {
            EXPECT_LE(notes[0].doubt, kLastCountingDoubt) << k.name;
        }
    }
}

TEST_F(NoteValues, EqualVotesInAChordTakeTheLowerKind)
{
    TNoteCandidate& a = Head(100, 140, 16);
    a.headCode = 4, a.stemOnRight = 1;
    TNoteCandidate& b = Head(100, 160, 14);
    b.headCode = 3, b.stemOnRight = 1;
    UnifyChordHeadKinds(notes.data(), count, staves, staveCount, 0);
    EXPECT_EQ(notes[0].headCode, 3);
    EXPECT_EQ(notes[1].headCode, 3);
}

TEST_F(NoteValues, AWholeNotesStemAlongTheWholeNotesOfItsChordIsTheirEdge)
{
    // A whole note with a stem of two spaces is a half note, unless the stem runs on over another
    // whole note in its columns: the rims of hollow heads stacked in a chord make such a column.
    struct Case {
        const char* name;
        int32_t slot;           // the stem's direction
        int32_t otherSteps;     // the other head's position from this one's; 0 none
        int32_t otherCode, otherShift;
        int32_t code;           // this head's after the review
    } cases[] = {
        {"alone, stem down", DL, 0, kHeadWhole, 0, kHeadWhite},
        {"alone, stem up", UR, 0, kHeadWhole, 0, kHeadWhite},
        {"a whole note a third below, stem down", DL, -2, kHeadWhole, 0, kHeadWhole},
        {"a whole note a third above, stem up", UR, 2, kHeadWhole, 0, kHeadWhole},
        {"a whole note a second below, stem down", DL, -1, kHeadWhole, 2, kHeadWhole},
        {"a whole note a third above, stem down", DL, 2, kHeadWhole, 0, kHeadWhite},
        {"a whole note three steps below, stem down", DL, -5, kHeadWhole, 0, kHeadWhite},
        {"a whole note a third below in other columns", DL, -2, kHeadWhole, 60, kHeadWhite},
        {"a black head a third below, stem down", DL, -2, kHeadBlack, 0, kHeadWhite},
    };
    for (const Case& k : cases) {
        count = 0;
        TNoteCandidate& c = Head(100, 140, 16);
        c.headCode = kHeadWhole, c.right = 138;
        Stem(c, k.slot, 2, 2);
        if (k.otherSteps) {
            TNoteCandidate& o = Head(100 + k.otherShift, 140 - k.otherSteps * kGap / 2, 16 + k.otherSteps);
            o.headCode = k.otherCode, o.right = int16_t(o.left + 38);
        }
        ReviewOpenHeads(notes.data(), count);
        EXPECT_EQ(notes[0].headCode, k.code) << k.name;
    }
}

// Drawn notes read by the whole stage: the lines erased, heads as boxes with their stems.
struct DrawnNotes : NoteValues {
    DrawnPage page{800, 400};
    // A head at left with an up-right stem of three spaces; its stem occupies columns left+22..24.
    TNoteCandidate& Note(int32_t left)
    {
        page.box(left, 200, left + 24, 218);
        page.box(left + 22, 130, left + 24, 209);
        TNoteCandidate& c = Head(left, 200, 14);
        Stem(c, UR, 3, 3);
        return c;
    }
    void Beam(int32_t from, int32_t to, int32_t top) { page.box(from, top, to, top + 10); }
    bool Run()
    {
        BitImage image{page.bytes(), page.wordsLess1, page.width, page.height};
        return FindNoteValues(image, staves, staveCount, notes.data(), &count, symbols.data(), &symbolCount, 0);
    }
};

TEST_F(DrawnNotes, BeamsFlagsAndPlainStems)
{
    Note(100);                      // a quarter
    Note(200), Note(300);           // two eighths
    Beam(222, 324, 130);
    Note(400), Note(500);           // two sixteenths
    Beam(422, 524, 130), Beam(422, 524, 146);
    Note(600);                      // an eighth with its flag
    for (int32_t k = 0; k < 26; ++k)
        page.box(624 + k, 130 + k * 3 / 2, 625 + k, 136 + k * 3 / 2);
    PollReadCancel(0);
    ASSERT_TRUE(Run());
    ASSERT_EQ(count, 6);
    const struct { int32_t kind; bool beamed; } expected[] = {{5, false}, {4, true}, {4, true},
                                                              {3, true},  {3, true}, {4, false}};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(notes[size_t(i)].headCode, expected[i].kind) << i;
        EXPECT_EQ(notes[size_t(i)].valueByBeams != 0, expected[i].beamed) << i;
        EXPECT_EQ(notes[size_t(i)].stemDown, 0) << i;
        EXPECT_EQ(notes[size_t(i)].stemOnRight, 1) << i;
    }
}

// Flags are probed from beside a stem a unit at a time. A heavy engraving's stem, eight pixels wide
// (more than two units of 3), its column taken at its left edge: probed from there its own ink read
// as a flag at every row; from a unit inside its right edge it reads none, and a flag leaving that
// edge is still found. On a stem a unit wide the probe stays where it was, and so it does where the
// ink runs on for four units (a chord's heads beside the stem).
TEST_F(DrawnNotes, AHeavyStemsOwnInkIsNoFlag)
{
    const struct { const char* what; int32_t width; bool flag; int32_t column; bool steep; } cases[] = {
        {"heavy stem", 8, false, 321, false},
        {"heavy stem with a flag", 8, true, 321, true},
        {"a unit wide with a flag", 3, true, 321, true},
        {"a unit wide", 3, false, 321, false},
        {"ink four units wide", 12, false, 321, false},
    };
    for (const auto& k : cases) {
        page = DrawnPage(800, 400);
        const int32_t right = 324, stemLeft = right - k.width;
        page.box(stemLeft, 100, right, 300);
        if (k.flag)
            for (int32_t j = 0; j < 26; ++j)
                page.box(right + j, 150 + j * 3 / 2, right + 1 + j, 156 + j * 3 / 2);
        const BitImage image{page.bytes(), page.wordsLess1, page.width, page.height};
        // An up stem's scan, from above the head up to the stem's tip.
        const int32_t x = FlagProbeColumn(image, stemLeft, U, 260, 120, -2);
        EXPECT_EQ(x, k.width > 2 * U && k.width < 4 * U ? k.column : stemLeft) << k.what;
        TStemScanArea area{};
        area.scanStart = 260, area.scanDown = 0;
        ScanSteepRuns(image, area, 120, -2, x, U);
        int32_t runs = 0;
        for (int32_t s = 0; s < kScanSteepSlants; ++s)
            runs += area.steepCount[s];
        if (k.width < 4 * U) {
            EXPECT_EQ(runs > 0, k.steep) << k.what;
        }
    }
}

// The stages read the page with the stave's lines erased, and the erasure takes with a line some ink
// of a stroke that crosses it close beside it. A flag that leaves an up stem's tip below the top line
// and crosses the second line loses the three rows of its ink just above that line: the flag probe,
// which walks the flag from the stem, breaks there, and an eighth read as a quarter. With the page
// as it was before the erasure the probe passes over that one point and the flag counts; the
// lines' own ink, which the page also holds, is no flag.
TEST_F(DrawnNotes, AFlagTheLineErasureCutStillCounts)
{
    const struct { const char* what; bool flag, pageGiven; int32_t kind; } cases[] = {
        {"a flag cut beside a line, the page given", true, true, 4},
        {"a flag cut beside a line, no page", true, false, kHeadBlack},
        {"no flag, the lines' ink on the page", false, true, kHeadBlack},
    };
    for (const auto& k : cases) {
        count = 0;
        // The page with its lines erased: the head in the lowest space, its stem up at its right
        // edge, the flag, and the gap the erasure left in it above the second line.
        page = DrawnPage(800, 400);
        page.box(300, 160, 324, 178);
        page.box(322, 108, 324, 169);
        if (k.flag)
            for (int32_t j = 0; j < 20; ++j)
                page.box(324 + j, 108 + j * 3 / 2, 325 + j, 114 + j * 3 / 2);
        DrawnPage before = page;
        before.stave(20, 780, 100, kGap, 5);
        for (int32_t x = 324; x < 360; ++x)
            for (int32_t y = 117; y < 120; ++y)
                page.set(x, y, false);
        TNoteCandidate& c = Head(300, 160, 13);
        Stem(c, UR, 3, 3);
        const BitImage work{page.bytes(), page.wordsLess1, page.width, page.height};
        const BitImage original{before.bytes(), before.wordsLess1, before.width, before.height};
        ASSERT_TRUE(FindNoteValues(work, staves, staveCount, notes.data(), &count, symbols.data(), &symbolCount, 0,
                                   k.pageGiven ? &original : nullptr))
            << k.what;
        ASSERT_EQ(count, 1) << k.what;
        EXPECT_EQ(notes[0].headCode, k.kind) << k.what;
        EXPECT_EQ(notes[0].stemDown, 0) << k.what;
    }
}

// The stem length in whole spaces is rounded from a point half a space above the head, so a beamed
// stem may reach almost a further half space past it: the outer beam there still counts.
TEST_F(DrawnNotes, OuterBeamPastTheMeasuredLengthCounts)
{
    const struct { int32_t stemTop; int32_t kind; } cases[] = {{130, 3}, {122, 3}, {116, 3}};
    for (const auto& t : cases) {
        page = DrawnPage(800, 400);
        count = 0;
        for (int32_t left : {200, 300}) {
            page.box(left, 200, left + 24, 218);
            page.box(left + 22, t.stemTop, left + 24, 209);
            Stem(Head(left, 200, 14), UR, 3, 3);
        }
        Beam(222, 324, t.stemTop), Beam(222, 324, t.stemTop + 16);
        PollReadCancel(0);
        ASSERT_TRUE(Run());
        ASSERT_EQ(count, 2);
        for (int32_t i = 0; i < 2; ++i)
            EXPECT_EQ(notes[size_t(i)].headCode, t.kind) << "stem top " << t.stemTop << ", head " << i;
    }
}

// A chord name over the stave: the right leg of its "A" descends to the right like a flag, ten rows
// above a quarter's stem tip and within the columns the stem-end walk looks at. The walk, started
// past the tip, goes on into the letter; flags are looked for only up to where the stem's own ink
// ends (the leg had made the quarter an eighth). A flag joined to the tip still counts.
TEST_F(DrawnNotes, ALetterJustAboveAStemTipIsNoFlag)
{
    const struct { const char* what; bool flag; int32_t kind; } cases[] = {
        {"a letter ten rows above the tip", false, 5},
        {"a flag from the tip", true, 4},
    };
    for (const auto& t : cases) {
        page = DrawnPage(800, 400);
        count = 0;
        page.box(200, 200, 224, 218);
        page.box(222, 138, 224, 209);   // the tip 62 rows above the head's top: three spaces
        Stem(Head(200, 200, 14), UR, 3, 3);
        if (t.flag)
            for (int32_t k = 0; k < 26; ++k)
                page.box(224 + k, 138 + k * 3 / 2, 225 + k, 144 + k * 3 / 2);
        else
            for (int32_t y = 96; y < 128; ++y) {   // six columns wide, a column right every two rows
                const int32_t middle = 223 + (y - 111) / 2;
                page.box(middle - 3, y, middle + 3, y + 1);
            }
        PollReadCancel(0);
        ASSERT_TRUE(Run());
        ASSERT_EQ(count, 1) << t.what;
        EXPECT_EQ(notes[0].headCode, t.kind) << t.what;
    }
}

// Two heads an octave or a sixth apart on one down stem: the scan along the stem starts past the
// lower head, so that head is not read as a flag of the upper one's stem (and erased with it).
TEST_F(DrawnNotes, AWideChordOnOneStemKeepsBothHeads)
{
    const struct { const char* what; int32_t lowerTop, lowerPosition; } cases[] = {
        {"octave", 200, 9}, {"sixth", 180, 11}};
    for (const auto& t : cases) {
        page = DrawnPage(800, 400);
        count = 0;
        page.box(300, 130, 324, 148);
        page.box(300, t.lowerTop, 324, t.lowerTop + 18);
        page.box(300, 139, 302, 278);
        Stem(Head(300, 130, 16), DL, (278 - 130) / kGap, (278 - 130) / kGap);
        Stem(Head(300, t.lowerTop, t.lowerPosition), DL, (278 - t.lowerTop) / kGap, (278 - t.lowerTop) / kGap);
        PollReadCancel(0);
        ASSERT_TRUE(Run());
        ASSERT_EQ(count, 2) << t.what;
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(notes[size_t(i)].headCode, kHeadBlack) << t.what << ", head " << i;
            EXPECT_EQ(notes[size_t(i)].stemDown, 1) << t.what << ", head " << i;
        }
    }
}

// A chord of three heads on one down stem at x 300, the outer two read by the engine with the
// stem, the middle one by the own scan alone: on thin strokes it stands a few pixels to the right
// of the others (its stem then taken inside the heads, so that its walk stopped at the gap above
// the lowest head, or a stem a few pixels off the chord's). The chord stays one quarter of three
// heads, the middle head in the chord's column on its stem; an own head beside the stem, on its
// other side, keeps its place.
TEST_F(DrawnNotes, AnOwnHeadInAChordOfTheEnginesTakesTheChordsStem)
{
    const struct { const char* what; int32_t left, right, stem; bool inChord; } cases[] = {
        {"six columns to the right, its walk stopped short", 306, 324, 1, true},
        {"seven columns to the right, its stem off the chord's", 307, 324, 5, true},
        {"in the chord's columns", 300, 324, 4, true},
        {"a second beside the stem", 276, 300, 0, false},
    };
    for (const auto& t : cases) {
        page = DrawnPage(800, 400);
        count = 0;
        for (const int32_t top : {130, 150, 170})
            page.box(t.inChord || top != 150 ? 300 : t.left, top, t.inChord || top != 150 ? 324 : t.right, top + 18);
        page.box(300, 139, 302, 258);
        TNoteCandidate& high = Head(300, 130, 18);
        high.source = kSourceEngine, high.stemDown = 1;
        Stem(high, DL, 6, 6);
        TNoteCandidate& middle = Head(t.left, 150, 16);
        middle.right = int16_t(t.right), middle.source = kSourceOwnScan;
        Stem(middle, DL, t.stem, t.stem);
        TNoteCandidate& low = Head(300, 170, 14);
        low.source = kSourceEngine, low.stemDown = 1;
        Stem(low, DL, 4, 4);
        PollReadCancel(0);
        ASSERT_TRUE(Run());
        ASSERT_EQ(count, 3) << t.what;
        for (int32_t i = 0; i < 3; ++i) {
            const TNoteCandidate& c = notes[size_t(i)];
            if (i == 1 && !t.inChord) {
                EXPECT_EQ(c.left, t.left) << t.what;
                continue;
            }
            EXPECT_LE(c.doubt, kLastCountingDoubt) << t.what << ", head " << i;
            EXPECT_EQ(c.headCode, kHeadBlack) << t.what << ", head " << i;
            EXPECT_EQ(c.left, 300) << t.what << ", head " << i;
        }
    }
}

TEST_F(DrawnNotes, HandwritingEmptyListsAndCancel)
{
    Interpretation().HandwrittenMusicActive = true;
    Note(100);
    EXPECT_TRUE(Run());
    EXPECT_EQ(notes[0].headCode, kHeadBlack);
    EXPECT_EQ(notes[0].stemOnRight, 0);   // nothing decided
    Interpretation().HandwrittenMusicActive = false;
    count = 0;
    PollReadCancel(0);
    EXPECT_TRUE(Run());
    Note(100);
    ReadStopFlag = true;
    EXPECT_FALSE(Run());
    ReadStopFlag = false;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(notes[0].stemOnRight, 0);
}

TEST_F(NoteValues, RoutinesOutsideTheStageOrder)
{
    TNoteCandidate& a = Head(100, 140, 16);
    TNoteCandidate& b = Head(100, 160, 14);
    (void)a;
    Stem(b, DR, 2, 2);
    PairStemlessHeads(notes.data(), count);
    EXPECT_EQ(notes[0].stemLength[UR], 0);
    EXPECT_EQ(FindSameKindNeighbour(notes.data(), count, 1, true), -1);
    DropUnpairedOuterStems(notes.data(), count);
    EXPECT_EQ(notes[1].stemLength[DR], 0);
    int32_t left = -1, right = -1;
    arrays.of(StemDownLeft)[0].side[1].lineCount = 1;
    arrays.of(StemDownLeft)[0].side[1].lineWidth[0] = 33;
    WidestStemEndLines(arrays, 0, &left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 33);
    BorrowNeighbourBeams(staves, staveCount, 0, notes.data(), count, arrays);
    ShortenStemsAtSymbols(notes.data(), count, symbols.data(), 0, staves, staveCount, 0);
    RemoveCrossStaffDuplicates(notes.data(), &count, staves, staveCount, 0);
    EXPECT_EQ(count, 2);
    auto area = std::make_unique<TStemScanArea>();
    area->scanStart = 100, area->scanDown = 1;
    area->runCount[3] = 1, area->runStart[3][0] = 0, area->runEnd[3][0] = 10, area->runWidth[3][0] = 40;
    const TextBox box{110, 95, 130, 120};
    DropIntervalsInTexts(*area, 100, 1, &box, 1);
    EXPECT_EQ(area->runCount[3], 0);
}

}  // namespace
