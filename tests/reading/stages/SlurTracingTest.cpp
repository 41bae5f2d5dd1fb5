// Curves and lines of a stave group: the curve record's apex and cubic form, the column tracer on
// drawn strokes (staff lines, forks), the path verdicts, the table limits, rests crossed by a
// stroke, and the whole stage on a drawn slur and hairpin.
#include "DrawnStaves.h"
#include "StaveGroupTables.h"

#include "reading/stages/CurveTracer.h"
#include "reading/stages/PathClassification.h"
#include "reading/stages/SlurStage.h"
#include "reading/interpretation/StaffGeometry.h"

#include "score/PageData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

TEST(CurveGeometry, TheApexComesFromTheTwoBytes)
{
    const TCurveCandidate c{0, 100, 254, 100, 64, 0x85};
    const CurveApex a = CurveApexOf(c);
    EXPECT_EQ(a.x, 128);
    EXPECT_EQ(a.y, 90);   // 5/127 of 254 above the chord's middle
    const TCurveCandidate below{0, 100, 254, 110, 127, 0x05};
    EXPECT_EQ(CurveApexOf(below).y, 115);
    EXPECT_EQ(CurveApexOf(below).x, 254);
}

TEST(CurveGeometry, TheCubicPassesTheApexHeightAndShortCurvesTakeOneStep)
{
    int16_t table[256];
    const int32_t s = SampleCurveCubic(100, 200, 300, 150, 500, 200, table, 3);
    EXPECT_EQ(s, 12);
    EXPECT_NEAR(table[200 / 12], 150, 2);   // the middle column
    EXPECT_NEAR(table[0], 200, 6);
    EXPECT_EQ(table[255], table[400 / 12]);   // repeated to the end
    // Shorter than the spacing, and an apex on an end.
    const int32_t t = SampleCurveCubic(10, 20, 10, 10, 15, 20, table, 3);
    EXPECT_EQ(t, 12);
    EXPECT_GT(table[0], 0);
    EXPECT_NEAR(CurveYAtX(100, 200, 300, 150, 500, 200, 300, 64), 150, 2);
}

struct TracePage {
    DrawnStaves page{600, 400};
    TStaveRecord stave = DrawnStave(20, 580, 150, 20, 2);
    ColumnTracer tracer;
    std::unique_ptr<TTracedPathSet> paths = std::make_unique<TTracedPathSet>();

    TracePage()
    {
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        for (int32_t j = 0; j < 5; ++j)
            page.line(20, 580, [this, j](int32_t x) { return StaffLineRow(&stave, 1, 0, j, x); }, 2);
    }
    void Begin()
    {
        TraceArea a;
        a.strip = page.bytes();
        a.stride = page.rowBytes;
        a.width = page.width;
        a.firstRow = 10;
        a.endRow = 390;
        a.bandTop = 147;
        a.bandBottom = 233;
        a.staves = &stave;
        a.staveCount = 1;
        ASSERT_TRUE(tracer.Begin(a));
    }
};

TEST(ColumnTracer, AStrokeAlongAStaffLineIsCutBackWhereItJoinedTheLine)
{
    TracePage p;
    p.Begin();
    const int32_t line = StaffLineRow(&p.stave, 1, 0, 2, 300);
    p.tracer.TraceFromSeed(*p.paths, 300, line, 2);
    ASSERT_EQ(p.paths->last, 0);
    EXPECT_EQ(p.paths->paths[0].count, 1);   // only the seed's sample is left
    // It was followed eight samples (8 columns each) along the line before it was cut.
    EXPECT_TRUE(p.tracer.TestVisitedBit(300 + 8 * 8, line));
    EXPECT_FALSE(p.tracer.TestVisitedBit(300 + 12 * 8, line));
}

TEST(ColumnTracer, AForkingStrokeGivesAtMostEightPaths)
{
    for (int32_t forks : {3, 10}) {
        TracePage p;
        p.page.line(40, 560, [](int32_t) { return 60; }, 2);
        for (int32_t f = 0; f < forks; ++f) {
            const int32_t x0 = 80 + 40 * f;
            p.page.line(x0, x0 + 30, [x0](int32_t x) { return 60 + (x - x0) / 4; }, 2);
        }
        p.Begin();
        p.tracer.TraceFromSeed(*p.paths, 42, 60, 2);
        EXPECT_EQ(p.paths->last, forks < 8 ? forks : 7) << forks;
        EXPECT_GT(p.paths->paths[0].count, 50) << forks;   // the main stroke goes on
    }
}

TEST(ColumnTracer, ABeamEndsTheTrace)
{
    TracePage p;
    p.page.line(40, 300, [](int32_t) { return 60; }, 2);
    p.page.box(120, 54, 200, 70);   // a filled block taller than 5 probe steps
    p.Begin();
    p.tracer.TraceFromSeed(*p.paths, 42, 60, 2);
    EXPECT_LE(42 + 8 * (p.paths->paths[0].count - 1), 128);
}

// An arch of n samples; on-line flags on the samples from `from`, `lines` of them.
JoinedStroke Arch(int32_t n, int32_t from, int32_t lines)
{
    JoinedStroke p;
    p.count = n;
    for (int32_t k = 0; k < n; ++k) {
        p.y[k] = 100 - k * (n - 1 - k) / 2;
        p.thick[k] = 0;
        p.onLine[k] = k >= from && k < from + lines;
    }
    return p;
}

TEST(PathVerdicts, TheOnLineShareAndTheShapeDecide)
{
    struct Case { int32_t samples, onLine, kind; } cases[] = {
        {20, 12, 2}, {20, 13, 0}, {21, 8, 2}, {21, 9, 0}, {5, 0, 0},
    };
    for (const Case& c : cases) {
        JoinedStroke p = Arch(c.samples, 2, c.onLine);
        int32_t start = 100;
        const PathVerdict v = ClassifyTracedPath(p, 2, 20, &start, 0, 1000);
        EXPECT_EQ(v.kind, c.kind) << c.samples << " " << c.onLine;
        if (v.kind == 2) {
            EXPECT_TRUE(v.apexHeight & kApexAboveChord);
            EXPECT_NEAR(v.apexPosition, 63, 4);
        }
    }
    // A steep stroke is neither; a level one outside the band is a line, inside it no line.
    JoinedStroke steep = Arch(6, 0, 0);
    for (int32_t k = 0; k < 6; ++k)
        steep.y[k] = 100 + 40 * k;
    int32_t start = 0;
    EXPECT_EQ(ClassifyTracedPath(steep, 2, 20, &start, 0, 1000).kind, 0);
    JoinedStroke level = Arch(30, 0, 0);
    for (int32_t k = 0; k < 30; ++k)
        level.y[k] = 300 + k / 3;
    EXPECT_EQ(ClassifyTracedPath(level, 2, 20, &start, 100, 200).kind, 1);
    EXPECT_EQ(ClassifyTracedPath(level, 2, 20, &start, 250, 350).kind, 0);
    // First samples on lines are trimmed: the start moves by two spacings.
    JoinedStroke trimmed = Arch(20, 0, 2);
    start = 100;
    ClassifyTracedPath(trimmed, 2, 20, &start, 0, 1000);
    EXPECT_EQ(start, 116);
}

struct Tables {
    TStaveRecord stave = DrawnStave(20, 1580, 400, 20, 2);
    std::vector<TCurveCandidate> curves = std::vector<TCurveCandidate>(kCurveCandidateSlots);
    std::vector<TLineCandidate> lines = std::vector<TLineCandidate>(kLineCandidateSlots);
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(4);
    int32_t curveCount = 0, lineCount = 0, symbolCount = 0;
    SeedTables t;
    std::unique_ptr<TTracedPathSet> left = std::make_unique<TTracedPathSet>(), right = std::make_unique<TTracedPathSet>();

    Tables()
    {
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        t.staves = &stave;
        t.staveCount = 1;
        t.D = 20;
        t.bandTop = 397;
        t.bandBottom = 483;
        t.curves = curves.data();
        t.curveCount = &curveCount;
        t.lines = lines.data();
        t.lineCount = &lineCount;
        t.symbols = symbols.data();
        t.symbolCount = &symbolCount;
        t.W = 3;
    }
    // The seed's two traces: nothing leftward, the stroke rightward.
    void Seed(const JoinedStroke& stroke)
    {
        left->last = right->last = 0;
        left->paths[0].count = 1;
        left->paths[0].y[0] = stroke.y[0];
        left->paths[0].thick[0] = left->paths[0].onLine[0] = 0;
        TTracedPath& r = right->paths[0];
        r.count = stroke.count;
        for (int32_t k = 0; k < stroke.count; ++k)
            r.y[k] = stroke.y[k], r.thick[k] = 0, r.onLine[k] = 0;
        EvaluateSeedTraces(*left, *right, 100, 2, t);
    }
};

TEST(SeedTraces, TheTablesRefuseThe513thCurveAndThe769thLine)
{
    Tables k;
    for (auto& c : k.curves)
        c = TCurveCandidate{1500, 10, 1510, 10, 0, 0};
    k.curveCount = kMaxCurveCandidates - 1;
    k.Seed(Arch(20, 0, 0));
    EXPECT_EQ(k.curveCount, kMaxCurveCandidates);
    EXPECT_EQ(k.curves[kMaxCurveCandidates - 1].x1, 100);
    EXPECT_EQ(k.curves[kMaxCurveCandidates - 1].x2, 100 + 8 * 19);
    k.Seed(Arch(24, 0, 0));
    EXPECT_EQ(k.curveCount, kMaxCurveCandidates);

    JoinedStroke level = Arch(30, 0, 0);
    for (int32_t i = 0; i < 30; ++i)
        level.y[i] = 300 + i / 3;
    for (auto& l : k.lines)
        l = TLineCandidate{1500, 10, 1510, 10, 0, 0, 0};
    k.lineCount = kMaxLineCandidates - 1;
    k.Seed(level);
    EXPECT_EQ(k.lineCount, kMaxLineCandidates);
    level.y[29] = 305;
    k.lineCount = kMaxLineCandidates;
    k.Seed(level);
    EXPECT_EQ(k.lineCount, kMaxLineCandidates);
}

TEST(SeedTraces, TheSameSlurFromTwoSeedsLeavesOneCurve)
{
    Tables k;
    k.Seed(Arch(20, 0, 0));
    k.Seed(Arch(20, 0, 0));
    EXPECT_EQ(k.curveCount, 1);
}

TEST(SeedTraces, AStrokeThroughRestsDeletesThem)
{
    for (uint16_t code : {70, 71, 72, 40}) {
        Tables k;
        TRecognisedSymbol& rest = k.symbols[0];
        rest = {};
        rest.code = code;
        rest.xLeft = 170;
        rest.xRight = 178;
        rest.topStep = -32;   // well above the stave, where the arch runs
        rest.bottomStep = -25;
        k.symbolCount = 1;
        const JoinedStroke arch = Arch(20, 0, 0);
        PathTouchesOtherObjects(arch, 8, 100, k.t);
        EXPECT_EQ(k.symbolCount, code == 40 ? 1 : 0) << code;
    }
}

TEST(SeedTraces, AStrokeThroughHeadsIsRefusedWhateverTheirValue)
{
    // Three heads on the arch's rising side, one in each of its first three windows.
    for (int32_t code : {kHeadBlack, kHeadWhite, kHeadWhole}) {
        Tables k;
        std::vector<TNoteCandidate> notes(3);
        const int16_t lefts[3] = {105, 128, 150}, tops[3] = {80, 60, 45};
        for (int32_t i = 0; i < 3; ++i) {
            notes[size_t(i)] = {};
            notes[size_t(i)].left = lefts[i];
            notes[size_t(i)].right = int16_t(lefts[i] + 13);
            notes[size_t(i)].top = tops[i];
            notes[size_t(i)].bottom = int16_t(tops[i] + 12);
            notes[size_t(i)].headCode = code;
            notes[size_t(i)].confidence = 100;
        }
        k.t.notes = notes.data();
        EXPECT_FALSE(PathTouchesOtherObjects(Arch(20, 0, 0), 8, 100, k.t)) << code;
        k.t.noteCount = 3;
        EXPECT_TRUE(PathTouchesOtherObjects(Arch(20, 0, 0), 8, 100, k.t)) << code;
    }
}

TEST(SlurStage, StepsFromTheResolution)
{
    EXPECT_EQ(SlurPageStep(300), 3);
    EXPECT_EQ(SlurHalfStep(300), 2);
    EXPECT_EQ(SlurPageStep(600), 6);
    EXPECT_EQ(SlurHalfStep(600), 3);
    EXPECT_EQ(SlurPageStep(0), 1);
}

struct SlurPage {
    DrawnStaves page{1200, 500};
    std::vector<TStaveRecord> staves = {DrawnStave(50, 1150, 200, 20, 2)};
    std::vector<TNoteCandidate> notes = std::vector<TNoteCandidate>(8);
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(8);
    std::vector<TCurveCandidate> curves = std::vector<TCurveCandidate>(kCurveCandidateSlots);
    std::vector<TLineCandidate> lines = std::vector<TLineCandidate>(kLineCandidateSlots);
    int32_t staveCount = 1, noteCount = 0, symbolCount = 0, curveCount = 0, lineCount = 0;
    StaveGroup g;

    SlurPage()
    {
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        for (int32_t j = 0; j < 5; ++j)
            page.line(50, 1150, [j](int32_t) { return 200 + 20 * j; }, 2);
        g.workImage = g.pageImage = BitImage{page.bytes(), page.wordsLess1(), page.width, page.height};
        g.staves = staves.data();
        g.staveCount = &staveCount;
        PointStaveGroup(g, notes.data(), &noteCount, symbols.data(), &symbolCount, curves.data(), &curveCount,
                        lines.data(), &lineCount);
    }
    // A slur arching over the stave from x0 to x1.
    void Slur(int32_t x0, int32_t x1, int32_t y, int32_t rise)
    {
        page.line(x0, x1, [=](int32_t x) {
            const double t = double(x - x0) / (x1 - x0);
            return y - int32_t(std::lround(4 * rise * t * (1 - t)));
        }, 3);
    }
};

TEST(SlurStage, ADrawnSlurAndHairpinAreFoundAndTheSettingStopsIt)
{
    SlurPage p;
    p.Slur(300, 600, 170, 30);
    p.page.line(700, 1000, [](int32_t x) { return 330 - (x - 700) / 20; }, 2);   // a hairpin opening to the left
    p.page.line(700, 1000, [](int32_t x) { return 300 + (x - 700) / 20; }, 2);
    SlurStageSettings off;
    off.readSlurs = false;
    p.curveCount = 3;
    EXPECT_TRUE(FindSlursTiesHairpins(p.g, off));
    EXPECT_EQ(p.curveCount, 3);
    EXPECT_TRUE(FindSlursTiesHairpins(p.g, SlurStageSettings{}));
    ASSERT_EQ(p.curveCount, 1);
    const TCurveCandidate& c = p.curves[0];
    EXPECT_NEAR(c.x1, 300, 20);
    EXPECT_NEAR(c.x2, 600, 20);
    EXPECT_TRUE(c.apexHeight & kApexAboveChord);
    EXPECT_NEAR(CurveApexOf(c).y, 141, 8);
    ASSERT_EQ(p.lineCount, 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(p.lines[i].x1, 700, 20) << i;
        EXPECT_NEAR(p.lines[i].x2, 1000, 20) << i;
    }
    EXPECT_GT(LastSlurTraceCounts().seeds, 0);
}

TEST(SlurStage, HalfTiesAtASystemBreakAreFound)
{
    // A tie broken by the system's end is two short arcs, one running into the stave's end and
    // one leaving the clef for the first note, each under two spaces long: too short for the
    // page's spacing of 8 columns to give them the samples a curve needs.
    const struct {
        const char* what;
        int32_t x0, x1, rise;
        bool found;
    } cases[] = {
        {"into the stave's end", 1116, 1149, 7, true},
        {"out of the clef", 120, 162, 8, true},
        {"a hook under a space long", 600, 618, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SlurPage p;
        p.Slur(c.x0, c.x1, 196, c.rise);
        EXPECT_TRUE(FindSlursTiesHairpins(p.g, SlurStageSettings{}));
        EXPECT_EQ(p.curveCount, c.found ? 1 : 0);
        if (!c.found || p.curveCount != 1)
            continue;
        const TCurveCandidate& k = p.curves[0];
        EXPECT_NEAR(k.x1, c.x0, 10);
        EXPECT_NEAR(k.x2, c.x1, 10);
        EXPECT_TRUE(k.apexHeight & kApexAboveChord);
        EXPECT_NEAR(CurveApexOf(k).y, 196 - c.rise, 3);
    }
}

TEST(SlurStage, ASlowSeedLeavesItsRowAndTheNextSevenHalfSteps)
{
    // Two strokes 6 rows apart above the stave: the row scan meets the upper one first, and the
    // lower one lies within the 7h rows (h = 2) that a slow seed makes the scan pass over. The
    // stave's own lines give seeds too, counted on the stave alone.
    const struct {
        const char* what;
        int64_t limit;
        int32_t strokeSeeds;
        bool allSlow;
    } cases[] = {
        {"no seed is slow", kSlowSeedProbes, 2, false},
        {"every seed is slow", 0, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SlurStageSettings settings;
        settings.slowSeedProbes = c.limit;
        SlurPage bare;
        EXPECT_TRUE(FindSlursTiesHairpins(bare.g, settings));
        const SlurTraceCounts staveOnly = LastSlurTraceCounts();
        SlurPage p;
        p.page.line(300, 600, [](int32_t) { return 100; }, 2);
        p.page.line(300, 600, [](int32_t) { return 106; }, 2);
        EXPECT_TRUE(FindSlursTiesHairpins(p.g, settings));
        const SlurTraceCounts& counts = LastSlurTraceCounts();
        EXPECT_EQ(counts.seeds - staveOnly.seeds, c.strokeSeeds);
        EXPECT_EQ(counts.slowSeeds, c.allSlow ? counts.seeds : 0);
        EXPECT_GT(counts.probes, staveOnly.probes);
    }
}

} // namespace
