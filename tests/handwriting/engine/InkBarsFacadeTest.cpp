// Generated ink bars through the facade with the pass loop's stages: the share of notes that come
// back with the truth's staff positions, duration code, tail (or beam) and dot counts, for clean
// and varied bars of every kind; beamed groups and whole notes read back whole.
#include "EngineFixture.h"
#include "InkBarGenerator.h"

#include "engine/BeamPass.h"
#include "engine/EngineFacade.h"
#include "engine/ResultRecords.h"
#include "engine/StemsFromLines.h"

#include <algorithm>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <cstdio>
#include <map>
#include <memory>

namespace {

struct InkBarShare
{
    int notes = 0, right = 0, positions = 0;
    double Percent() const { return notes ? 100.0 * right / notes : 0; }
};

class InkBarsFacadeTest : public HandwritingEngineTest
{
protected:
    void TearDown() override
    {
        ParseStageHooks() = TParseStageHooks{};
        HNPFree();
        HandwritingEngineTest::TearDown();
    }
    // The chords of one bar read back, the profile imported first when one is given; false when
    // the facade refused a call.
    struct Symbols
    {
        std::vector<THNPArc> arcs;
        std::vector<THNPHairpin> hairpins;
        std::vector<THNPTuplet> tuplets;
    };
    static bool ReadBar(const inkbars::Bar& bar, std::vector<THNPChord>& chords, const char* profile = nullptr,
                        THNPPollCallback poll = nullptr, Symbols* symbols = nullptr, uint64_t options = 0,
                        int16_t numerator = 0, int16_t denominator = 0)
    {
        if (!HNPCreate()) return false;
        THNPParameterBlock block;
        block.options = kHNPInkInput | options;
        block.timeSigNumerator = numerator, block.timeSigDenominator = denominator;
        bool ok = HNPSetup(nullptr, nullptr, inkbars::Bar::kWidth, inkbars::Bar::kHeight, block);
        for (const strokes::Stroke& s : bar.strokes)
        {
            TStrokeRecord r = s.record;
            r.mask = s.mask.data();
            ok = ok && HNPAddStroke(r);
        }
        ok = ok && HNPPrepareParse(&bar.stave, nullptr, 1) && (!profile || HNPImportStatistics(profile));
        ok = ok && HNPRunParse(nullptr, nullptr, poll, nullptr);
        auto chord = std::make_unique<THNPChord>();
        for (int16_t n = 0; ok && HNPGetResult(kHNPChords, 0, n, chord.get()); ++n) chords.push_back(*chord);
        if (symbols)
        {
            THNPArc arc{};
            for (int16_t n = 0; ok && HNPGetResult(kHNPArcs, 0, n, &arc); ++n) symbols->arcs.push_back(arc);
            THNPHairpin hairpin{};
            for (int16_t n = 0; ok && HNPGetResult(kHNPHairpins, 0, n, &hairpin); ++n) symbols->hairpins.push_back(hairpin);
            THNPTuplet tuplet{};
            for (int16_t n = 0; ok && HNPGetResult(kHNPTuplets, 0, n, &tuplet); ++n) symbols->tuplets.push_back(tuplet);
        }
        HNPFree();
        return ok;
    }
    static void Score(const inkbars::Bar& bar, const std::vector<THNPChord>& chords, InkBarShare& share)
    {
        for (const inkbars::NoteTruth& t : bar.notes)
        {
            ++share.notes;
            const THNPChord* match = nullptr;
            for (const THNPChord& c : chords)
                if (c.rect[1] - inkbars::Bar::kGap <= t.x && t.x <= c.rect[3] + inkbars::Bar::kGap) match = &c;
            if (!match) continue;
            std::vector<int16_t> positions;
            for (int h = 0; h < match->headCount; ++h) positions.push_back(int16_t(match->heads[h].position - 28));
            std::sort(positions.begin(), positions.end());
            const bool placed = positions == t.positions;
            share.positions += placed;
            share.right += placed && match->duration == t.duration && match->strokeCount == t.tails &&
                           match->dotCount == t.dots;
        }
    }
};

}  // namespace

TEST_F(InkBarsFacadeTest, SharesOfNotesReadBackPerKind)
{
    std::map<std::pair<int, bool>, InkBarShare> shares;
    for (inkbars::Kind kind : inkbars::kKinds)
        for (bool varied : {false, true})
            for (uint64_t seed = 1; seed <= 20; ++seed)
            {
                const inkbars::Bar bar = inkbars::MakeBar(kind, seed, varied);
                std::vector<THNPChord> chords;
                ASSERT_TRUE(ReadBar(bar, chords)) << inkbars::Name(kind) << " seed " << seed;
                Score(bar, chords, shares[{int(kind), varied}]);
            }
    for (const auto& [key, share] : shares)
    {
        const std::string name = std::string(inkbars::Name(inkbars::Kind(key.first))) + (key.second ? " varied" : " clean");
        std::printf("%-28s %3d notes  %5.1f %% right  %5.1f %% placed\n", name.c_str(), share.notes, share.Percent(),
                    share.notes ? 100.0 * share.positions / share.notes : 0);
        RecordProperty(name, std::to_string(share.Percent()));
    }
    // The kinds whose every part the engine builds so far hold the aims: 95 % of clean notes, 85 %
    // of varied ones. Tails wait on their stages.
    for (inkbars::Kind kind : {inkbars::Kind::Quarter, inkbars::Kind::DottedQuarter, inkbars::Kind::Whole,
                               inkbars::Kind::Beamed8, inkbars::Kind::Chord2, inkbars::Kind::LedgerHeads})
    {
        SCOPED_TRACE(inkbars::Name(kind));
        const InkBarShare& clean = shares[{int(kind), false}];
        const InkBarShare& varied = shares[{int(kind), true}];
        EXPECT_GE(clean.Percent(), 95.0);
        EXPECT_GE(varied.Percent(), 85.0);
    }
    // Flagged notes and beamed sixteenths already come back on the right staff positions.
    for (inkbars::Kind kind : {inkbars::Kind::Eighth, inkbars::Kind::Sixteenth, inkbars::Kind::Beamed16})
    {
        SCOPED_TRACE(inkbars::Name(kind));
        const InkBarShare& clean = shares[{int(kind), false}];
        EXPECT_GE(100.0 * clean.positions / clean.notes, 95.0);
    }
    // Flagged notes come back with their tails, beamed sixteenths with both beams (the inner beam
    // line no longer merged with a stroke of the last head), half notes open, chords of three with
    // their three heads: the floors hold what is reached.
    static const struct
    {
        inkbars::Kind kind;
        double clean, varied;
    } kReachedFloors[] = {{inkbars::Kind::Eighth, 100.0, 86.2},
                          {inkbars::Kind::Sixteenth, 100.0, 86.2},
                          {inkbars::Kind::Beamed16, 97.5, 96.0},
                          {inkbars::Kind::Half, 100.0, 100.0},
                          {inkbars::Kind::Chord3, 100.0, 97.5}};
    for (const auto& floor : kReachedFloors)
    {
        SCOPED_TRACE(inkbars::Name(floor.kind));
        const InkBarShare& clean = shares[{int(floor.kind), false}];
        const InkBarShare& varied = shares[{int(floor.kind), true}];
        EXPECT_GE(clean.Percent(), floor.clean);
        EXPECT_GE(varied.Percent(), floor.varied);
    }
}

TEST_F(InkBarsFacadeTest, AStopDuringTheStageRestoresThePrimitiveFilter)
{
    // The pass polls before each stage; the stems-from-lines stage polls once a line, the beam
    // pass after each group: the stems' third poll (before the first two stages, then the first
    // line's) and the beam pass's second (before it, then after its first group) stop the parse
    // inside the stage.
    using TStage = bool (*)(TParseDispatcher&, uint32_t);
    struct Case
    {
        TParseStage stage;
        TStage run;
        inkbars::Kind kind;
        int stopAt;
    };
    const Case cases[] = {
        {kStageStemsFromLines, [](TParseDispatcher& d, uint32_t code) { return StemsFromLines::BuildStemsFromLines(d, code); },
         inkbars::Kind::Quarter, 3},
        {kStageBeamPass, [](TParseDispatcher& d, uint32_t code) { return BeamPass::RunBeamPass(d, 0, 100, code); },
         inkbars::Kind::Beamed8, 2},
    };
    static int polls, stopAt;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(inkbars::Name(c.kind));
        polls = 0, stopAt = c.stopAt;
        uint32_t after = 0;
        bool completed = true;
        ParseStageHooks() = TParseStageHooks{};
        ParseStageHooks().stages[c.stage] = [&](TParseDispatcher& d, TParseStage, uint32_t code) {
            d.SetPrimitiveFilter(kSearchStore);
            completed = c.run(d, code);
            after = d.GetSearchCode();
            return completed;
        };
        std::vector<THNPChord> chords;
        EXPECT_FALSE(ReadBar(inkbars::MakeBar(c.kind, c.kind == inkbars::Kind::Quarter ? 3 : 2, false), chords, nullptr,
                             [](int32_t) -> int32_t { return ++polls < stopAt; }));
        EXPECT_FALSE(completed);
        EXPECT_EQ(after, kSearchStore);
        EXPECT_EQ(polls, c.stopAt);
    }
}

TEST_F(InkBarsFacadeTest, AProfileOfUnreasonableValuesReadsLikeNone)
{
    // The user's profile with every statistic rewritten: zeros, negative values, numbers far too
    // large for any stave, a huge sum over a few samples. Each parses as the defaults do.
    ASSERT_TRUE(HNPCreate());
    char defaults[kHNPStatisticsBytes] = {};
    THNPParameterBlock block;
    block.options = kHNPInkInput;
    ASSERT_TRUE(HNPSetup(nullptr, nullptr, 100, 100, block));
    ASSERT_TRUE(HNPExportStatistics(defaults, 1));
    HNPFree();
    const inkbars::Bar bar = inkbars::MakeBar(inkbars::Kind::DottedQuarter, 5, false);
    std::vector<THNPChord> plain;
    ASSERT_TRUE(ReadBar(bar, plain));
    ASSERT_EQ(plain.size(), 4u);
    const std::regex numbers("(: )([-0-9, ]+)");
    for (const char* values : {"0, 0, 0, 0, 0, 0", "-7, -7, -7, -7, -7, -7", "40, 99999999999, 0, 99999999999, 5, 0",
                               "3, 99999999999, -99999999999, 99999999999, -99999999999, 99999999999"})
    {
        SCOPED_TRACE(values);
        std::string text = defaults;
        // The version line stays; every statistic line takes the values (as many as it reads).
        std::string out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
        {
            if (line.rfind("HNPVersion", 0) != 0) line = std::regex_replace(line, numbers, std::string("$1") + values);
            out += line + "\n";
        }
        std::vector<THNPChord> chords;
        ASSERT_TRUE(ReadBar(bar, chords, out.c_str()));
        ASSERT_EQ(chords.size(), plain.size());
        for (size_t i = 0; i < chords.size(); ++i)
        {
            EXPECT_EQ(chords[i].headCount, plain[i].headCount);
            EXPECT_EQ(chords[i].heads[0].position, plain[i].heads[0].position);
            EXPECT_EQ(chords[i].dotCount, plain[i].dotCount);
        }
    }
}

// Quarters with a natural, sharp or flat before each head: the share of heads whose record carries
// the accidental drawn, clean and varied, with the confusions printed.
TEST_F(InkBarsFacadeTest, AccidentalsReachTheirHeads)
{
    int counts[2][4][6] = {};  // [varied][truth][read]
    for (bool varied : {false, true})
        for (uint64_t seed = 1; seed <= 20; ++seed)
        {
            const inkbars::Bar bar = inkbars::MakeBar(inkbars::Kind::Accidentals, seed, varied);
            std::vector<THNPChord> chords;
            ASSERT_TRUE(ReadBar(bar, chords)) << "seed " << seed;
            for (const inkbars::NoteTruth& t : bar.notes)
            {
                int read = 0;
                for (const THNPChord& c : chords)
                    if (c.rect[1] - inkbars::Bar::kGap <= t.x && t.x <= c.rect[3] + inkbars::Bar::kGap)
                        for (int h = 0; h < c.headCount; ++h)
                            if (c.heads[h].position - 28 == t.positions.front()) read = std::min<int>(c.heads[h].accidental.code, 5);
                ++counts[varied][t.accidental][read];
            }
        }
    double share[2] = {0, 0};
    for (int v = 0; v < 2; ++v)
    {
        int all = 0, right = 0;
        for (int t = 1; t <= 3; ++t)
        {
            std::printf("%s truth %d:", v ? "varied" : "clean ", t);
            for (int r = 0; r < 6; ++r) std::printf(" %3d", counts[v][t][r]), all += counts[v][t][r];
            std::printf("\n");
            right += counts[v][t][t];
        }
        share[v] = all ? 100.0 * right / all : 0;
        std::printf("%s accidentals right: %5.1f %%\n", v ? "varied" : "clean ", share[v]);
        RecordProperty(v ? "accidentals varied" : "accidentals clean", std::to_string(share[v]));
    }
    // The floors reached so far (the aims are 90 % and 80 %). Clean naturals had read as sharps
    // (their circle meets the uprights alone) or as chords of the heads found between the
    // uprights; flats had gone unread (the circle round the bowl meets the stem alone).
    EXPECT_GE(share[0], 91.0);
    EXPECT_GE(share[1], 68.5);
    EXPECT_EQ(counts[0][1][1], counts[0][1][0] + counts[0][1][1] + counts[0][1][2] + counts[0][1][3]);
    EXPECT_EQ(counts[0][1][2], 0);
    EXPECT_GE(counts[0][3][3] * 100, 80 * (counts[0][3][0] + counts[0][3][1] + counts[0][3][2] + counts[0][3][3]));
}

// Tied pairs of quarters and quarters over a wedge: the share of ties read as arcs between their
// notes' x, and of wedges read as one hairpin of the drawn opening.
TEST_F(InkBarsFacadeTest, TiesAndHairpinsReadBack)
{
    int ties[2] = {0, 0}, tiesRight[2] = {0, 0}, wedges[2] = {0, 0}, wedgesRight[2] = {0, 0}, openings[2][3] = {};
    for (bool varied : {false, true})
        for (uint64_t seed = 1; seed <= 20; ++seed)
        {
            for (inkbars::Kind kind : {inkbars::Kind::Ties, inkbars::Kind::Hairpins})
            {
                const inkbars::Bar bar = inkbars::MakeBar(kind, seed, varied);
                std::vector<THNPChord> chords;
                Symbols read;
                ASSERT_TRUE(ReadBar(bar, chords, nullptr, nullptr, &read)) << "seed " << seed;
                for (size_t n = 1; n < bar.notes.size(); n += 2)
                {
                    if (kind != inkbars::Kind::Ties) break;
                    ++ties[varied];
                    const int32_t x0 = bar.notes[n - 1].x, x1 = bar.notes[n].x;
                    for (const THNPArc& a : read.arcs)
                        if (a.start[0] >= x0 - inkbars::Bar::kGap && a.end[0] <= x1 + inkbars::Bar::kGap && a.end[0] > a.start[0])
                        {
                            ++tiesRight[varied];
                            break;
                        }
                }
                if (kind == inkbars::Kind::Hairpins)
                {
                    ++wedges[varied];
                    if (read.hairpins.size() == 1) ++openings[varied][bar.hairpin], wedgesRight[varied] += read.hairpins[0].opening == bar.hairpin - 1;
                }
            }
        }
    for (int v = 0; v < 2; ++v)
    {
        std::printf("%s ties %d of %d, hairpins %d of %d (found: crescendo %d, diminuendo %d)\n", v ? "varied" : "clean ",
                    tiesRight[v], ties[v], wedgesRight[v], wedges[v], openings[v][1], openings[v][2]);
        RecordProperty(v ? "ties varied" : "ties clean", std::to_string(100.0 * tiesRight[v] / std::max(ties[v], 1)));
    }
    EXPECT_GE(tiesRight[0], ties[0] * 95 / 100);
    EXPECT_GE(tiesRight[1], ties[1] * 95 / 100);
    EXPECT_GE(wedgesRight[0], wedges[0] * 90 / 100);
    EXPECT_GE(wedgesRight[1], wedges[1] * 70 / 100);
}

// Quarters with a staccato dot or an accent beyond the head, the mark search on: the share of notes
// whose record carries the mark drawn (a dot in the first attachment, value 5; an accent in the
// second, code 1).
TEST_F(InkBarsFacadeTest, MarksBeyondTheHeadReachTheChord)
{
    int notes[2] = {0, 0}, right[2] = {0, 0};
    for (bool varied : {false, true})
        for (uint64_t seed = 1; seed <= 20; ++seed)
        {
            const inkbars::Bar bar = inkbars::MakeBar(inkbars::Kind::Marks, seed, varied);
            std::vector<THNPChord> chords;
            ASSERT_TRUE(ReadBar(bar, chords, nullptr, nullptr, nullptr, 0x100)) << "seed " << seed;
            for (const inkbars::NoteTruth& t : bar.notes)
            {
                ++notes[varied];
                for (const THNPChord& c : chords)
                    if (c.rect[1] - inkbars::Bar::kGap <= t.x && t.x <= c.rect[3] + inkbars::Bar::kGap)
                    {
                        const bool dot = t.mark == 261 && c.attachmentA.value == 5;
                        const bool accent = t.mark == 1 && c.hasAttachmentB && c.attachmentB.value == 1;
                        right[varied] += dot || accent;
                        break;
                    }
            }
        }
    for (int v = 0; v < 2; ++v)
    {
        const double share = 100.0 * right[v] / std::max(notes[v], 1);
        std::printf("%s marks %d of %d (%5.1f %%)\n", v ? "varied" : "clean ", right[v], notes[v], share);
        RecordProperty(v ? "marks varied" : "marks clean", std::to_string(share));
        EXPECT_GE(share, v ? 70.0 : 80.0);
    }
    // Without option bit 4 or 8 no mark is looked for.
    const inkbars::Bar bar = inkbars::MakeBar(inkbars::Kind::Marks, 1, false);
    std::vector<THNPChord> chords;
    ASSERT_TRUE(ReadBar(bar, chords));
    for (const THNPChord& c : chords) EXPECT_TRUE(c.attachmentA.value == 0 && !c.hasAttachmentB);
}

// End to end: 400 seeded bars (200 clean, 200 varied) of every kind the generator draws, through
// the facade in the worker's calling order with every stage, the mark and tuplet searches on. The share of
// symbols right per kind and of bars wholly right are printed; the floors hold what is reached.
TEST_F(InkBarsFacadeTest, FourHundredBarsEndToEnd)
{
    std::vector<inkbars::Kind> kinds(std::begin(inkbars::kKinds), std::end(inkbars::kKinds));
    kinds.insert(kinds.end(), std::begin(inkbars::kSymbolKinds), std::end(inkbars::kSymbolKinds));
    struct Tally { int symbols = 0, right = 0; };
    std::map<std::string, Tally> perKind;
    int bars[2] = {0, 0}, whole[2] = {0, 0}, symbols[2] = {0, 0}, right[2] = {0, 0};
    for (int n = 0; n < 400; ++n)
    {
        const bool varied = n >= 200;
        const inkbars::Kind kind = kinds[size_t(n) % kinds.size()];
        const inkbars::Bar bar = inkbars::MakeBar(kind, uint64_t(1000 + n), varied);
        std::vector<THNPChord> chords;
        Symbols read;
        ASSERT_TRUE(ReadBar(bar, chords, nullptr, nullptr, &read, 0x110)) << n;
        int barSymbols = 0, barRight = 0;
        auto count = [&](const char* what, bool ok) {
            ++barSymbols, barRight += ok;
            Tally& t = perKind[what];
            ++t.symbols, t.right += ok;
        };
        for (size_t k = 0; k < bar.notes.size(); ++k)
        {
            const inkbars::NoteTruth& t = bar.notes[k];
            const THNPChord* match = nullptr;
            for (const THNPChord& c : chords)
                if (c.rect[1] - inkbars::Bar::kGap <= t.x && t.x <= c.rect[3] + inkbars::Bar::kGap) match = &c;
            std::vector<int16_t> positions;
            for (int h = 0; match && h < match->headCount; ++h) positions.push_back(int16_t(match->heads[h].position - 28));
            std::sort(positions.begin(), positions.end());
            count(inkbars::Name(kind == inkbars::Kind::Accidentals || kind == inkbars::Kind::Ties ||
                                        kind == inkbars::Kind::Hairpins || kind == inkbars::Kind::Marks ||
                                        kind == inkbars::Kind::Tuplets
                                    ? inkbars::Kind::Quarter
                                    : kind),
                  match && positions == t.positions && match->duration == t.duration && match->strokeCount == t.tails &&
                      match->dotCount == t.dots);
            if (t.accidental)
            {
                bool ok = false;
                for (int h = 0; match && h < match->headCount; ++h)
                    ok |= match->heads[h].position - 28 == t.positions.front() && match->heads[h].accidental.code == t.accidental;
                count("accidentals", ok);
            }
            if (t.mark)
                count("marks", match && (t.mark == 261 ? match->attachmentA.value == 5
                                                       : match->hasAttachmentB && match->attachmentB.value == 1));
            if ((kind == inkbars::Kind::Ties || kind == inkbars::Kind::Tuplets) && k % 2 == 1)
            {
                bool ok = false;
                for (const THNPArc& a : read.arcs)
                    ok |= a.start[0] >= bar.notes[k - 1].x - inkbars::Bar::kGap && a.end[0] <= t.x + inkbars::Bar::kGap &&
                          a.end[0] > a.start[0];
                count("ties", ok);
            }
        }
        for (int digit : bar.digits)
        {
            bool ok = false;
            for (const THNPTuplet& t : read.tuplets) ok |= t.ratio[0] == digit && t.ratio[1] == (digit == 3 ? 2 : 3);
            count("tuplet digits", ok);
        }
        if (bar.hairpin) count("hairpins", read.hairpins.size() == 1 && read.hairpins[0].opening == bar.hairpin - 1);
        ++bars[varied], whole[varied] += barRight == barSymbols;
        symbols[varied] += barSymbols, right[varied] += barRight;
    }
    for (const auto& [name, t] : perKind)
        std::printf("%-22s %4d symbols %5.1f %% right\n", name.c_str(), t.symbols, 100.0 * t.right / t.symbols);
    for (int v = 0; v < 2; ++v)
    {
        const double share = 100.0 * right[v] / symbols[v], wholly = 100.0 * whole[v] / bars[v];
        std::printf("%s: %5.1f %% of %d symbols right, %5.1f %% of %d bars wholly right\n", v ? "varied" : "clean ",
                    share, symbols[v], wholly, bars[v]);
        RecordProperty(v ? "symbols varied" : "symbols clean", std::to_string(share));
        RecordProperty(v ? "bars varied" : "bars clean", std::to_string(wholly));
    }
    // Floors of what is reached, beyond the aims of 90 % and 80 % of symbols.
    EXPECT_GE(100.0 * right[0] / symbols[0], 96.0);
    EXPECT_GE(100.0 * right[1] / symbols[1], 86.0);
}

// Tied pairs with a squared 3 or 2 outside the arc, the tuplet search on (option bit 4): the share
// of digits read as a tuplet of ratio 3:2 or 2:3 at their own arc. The bar's metre decides which
// digit may be read (a three in 4/4, a two in 6/8), so each bar is read in both and each digit
// counted in its own.
TEST_F(InkBarsFacadeTest, TupletDigitsOverArcs)
{
    int digits[2][2] = {}, right[2][2] = {};  // [varied][a two, a three]
    for (bool varied : {false, true})
        for (uint64_t seed = 1; seed <= 20; ++seed)
        {
            const inkbars::Bar bar = inkbars::MakeBar(inkbars::Kind::Tuplets, seed, varied);
            for (const auto& [numerator, denominator] : {std::pair<int16_t, int16_t>{4, 4}, {6, 8}})
            {
                std::vector<THNPChord> chords;
                Symbols read;
                ASSERT_TRUE(ReadBar(bar, chords, nullptr, nullptr, &read, 0x10, numerator, denominator)) << "seed " << seed;
                const int own = numerator == 4 ? 3 : 2;
                for (size_t i = 0; i < bar.digits.size(); ++i)
                {
                    if (bar.digits[i] != own) continue;
                    // Each arc ties a pair of notes; its digit stands over the pair's middle.
                    const int32_t x = (bar.notes[2 * i].x + bar.notes[2 * i + 1].x) / 2;
                    bool ok = false;
                    for (const THNPTuplet& t : read.tuplets)
                        ok |= t.rect[1] - inkbars::Bar::kGap <= x && x <= t.rect[3] + inkbars::Bar::kGap &&
                              t.ratio[0] == own && t.ratio[1] == (own == 3 ? 2 : 3);
                    ++digits[varied][own == 3], right[varied][own == 3] += ok;
                }
            }
        }
    for (int v = 0; v < 2; ++v)
    {
        const int all = digits[v][0] + digits[v][1], hits = right[v][0] + right[v][1];
        std::printf("%s tuplet digits %d of %d read at their arcs (threes in 4/4 %d of %d, twos in 6/8 %d of %d)\n",
                    v ? "varied" : "clean ", hits, all, right[v][1], digits[v][1], right[v][0], digits[v][0]);
        RecordProperty(v ? "tuplet digits varied" : "tuplet digits clean", std::to_string(all ? 100.0 * hits / all : 0));
        // Every digit is read, clean and varied: held there.
        EXPECT_EQ(hits, all);
    }
}

TEST_F(InkBarsFacadeTest, BeamedNotesComeBackAsOneGroupAndWholeNotesWithoutStems)
{
    // Clean bars the engine reads whole: four beamed notes are one chord a stem, all with the
    // group's serial id, the first holding the group's stem count and the beam stroke entries;
    // whole notes are stemless chords.
    struct Case
    {
        inkbars::Kind kind;
        uint64_t seed;
        int duration, beams;
    };
    const Case cases[] = {{inkbars::Kind::Beamed8, 2, 4, 1}, {inkbars::Kind::Beamed8, 3, 4, 1},
                          {inkbars::Kind::Whole, 2, 7, 0}, {inkbars::Kind::Whole, 3, 7, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(inkbars::Name(c.kind)) + " seed " + std::to_string(c.seed));
        const inkbars::Bar bar = inkbars::MakeBar(c.kind, c.seed, false);
        std::vector<THNPChord> chords;
        ASSERT_TRUE(ReadBar(bar, chords));
        ASSERT_EQ(chords.size(), bar.notes.size());
        std::sort(chords.begin(), chords.end(), [](const THNPChord& a, const THNPChord& b) { return a.rect[1] < b.rect[1]; });
        for (size_t i = 0; i < chords.size(); ++i)
        {
            const THNPChord& k = chords[i];
            EXPECT_EQ(k.duration, c.duration);
            ASSERT_EQ(k.headCount, 1);
            EXPECT_EQ(k.heads[0].position - 28, bar.notes[i].positions[0]);
            EXPECT_EQ(k.groupSerial, c.beams ? chords[0].groupSerial : 0);
            if (c.beams)
            {
                EXPECT_NE(k.groupSerial, 0);
            }
            EXPECT_EQ(k.stemCount, c.beams && i == 0 ? 4 : 1);
            EXPECT_EQ(k.strokeCount, i == 0 ? c.beams : 0);
        }
    }
}

// A hairpin drawn under four quarters: its two strokes, near parallel and a stave size and more
// below the stems' ends at its open end, are no pair of beams; the quarters come back as
// quarters outside any group (two bars of the four hundred, read as the end-to-end run reads them).
TEST_F(InkBarsFacadeTest, AHairpinUnderQuartersIsNoBeamGroup)
{
    for (uint64_t seed : {1253u, 1269u})
    {
        SCOPED_TRACE(seed);
        const inkbars::Bar bar = inkbars::MakeBar(inkbars::Kind::Hairpins, seed, true);
        std::vector<THNPChord> chords;
        ASSERT_TRUE(ReadBar(bar, chords, nullptr, nullptr, nullptr, 0x110));
        for (const inkbars::NoteTruth& t : bar.notes)
        {
            const THNPChord* match = nullptr;
            for (const THNPChord& c : chords)
                if (c.rect[1] - inkbars::Bar::kGap <= t.x && t.x <= c.rect[3] + inkbars::Bar::kGap) match = &c;
            ASSERT_NE(match, nullptr) << "note at x " << t.x;
            EXPECT_EQ(match->duration, t.duration) << "note at x " << t.x;
            EXPECT_EQ(match->groupSerial, 0) << "note at x " << t.x;
        }
    }
}

// Breves, clean and varied: each should come back as one stemless chord (no stem, duration code 7
// or 8) with its head on the truth's position, and with the breve's own code 8. The stem stages
// read the upright bars as stems (the loop as a beam between the inner two, or as the head of a
// short stem); the stemless chord of the loop between its bars outrates them.
TEST_F(InkBarsFacadeTest, BrevesComeBackAsStemlessChords)
{
    for (bool varied : {false, true})
    {
        int notes = 0, stemless = 0, breves = 0;
        for (uint64_t seed = 1; seed <= 20; ++seed)
        {
            const inkbars::Bar bar = inkbars::MakeBar(inkbars::Kind::Breve, seed, varied);
            std::vector<THNPChord> chords;
            ASSERT_TRUE(ReadBar(bar, chords)) << "seed " << seed;
            for (const inkbars::NoteTruth& t : bar.notes)
            {
                ++notes;
                std::vector<const THNPChord*> found;
                for (const THNPChord& c : chords)
                    if (c.rect[1] - inkbars::Bar::kGap <= t.x && t.x <= c.rect[3] + inkbars::Bar::kGap) found.push_back(&c);
                if (found.size() != 1 || found[0]->headCount != 1 || found[0]->heads[0].position - 28 != t.positions[0])
                    continue;
                stemless += found[0]->duration == 7 || found[0]->duration == 8;
                breves += found[0]->duration == t.duration;
            }
        }
        const char* name = varied ? "breves varied" : "breves clean";
        std::printf("%-14s %3d notes  %5.1f %% stemless chords  %5.1f %% with the breve's code\n", name, notes,
                    100.0 * stemless / notes, 100.0 * breves / notes);
        RecordProperty(std::string(name) + " stemless", std::to_string(100.0 * stemless / notes));
        RecordProperty(std::string(name) + " breve code", std::to_string(100.0 * breves / notes));
        EXPECT_GE(100.0 * stemless / notes, 100.0) << name;
        EXPECT_GE(100.0 * breves / notes, 100.0) << name;
    }
}

// A note drawn once is one chord record. Each bar here had notes read again in later passes from
// the strokes their first chord left for its heads (two to four records a note, later ones
// without the tails, the first one's accidental hidden); in the last three a short piece of a
// scribbled head beside the stem's column, read as a stem of that head.
TEST_F(InkBarsFacadeTest, ANoteDrawnOnceIsOneChordRecord)
{
    const struct
    {
        inkbars::Kind kind;
        uint64_t seed;
        bool varied;
    } cases[] = {{inkbars::Kind::Quarter, 5, true},       {inkbars::Kind::Quarter, 17, true},
                 {inkbars::Kind::DottedQuarter, 5, true}, {inkbars::Kind::Eighth, 4, true},
                 {inkbars::Kind::Sixteenth, 4, true},     {inkbars::Kind::LedgerHeads, 13, false},
                 {inkbars::Kind::Chord2, 7, true},        {inkbars::Kind::Chord3, 13, true},
                 {inkbars::Kind::Eighth, 2, true},        {inkbars::Kind::Eighth, 15, true},
                 {inkbars::Kind::Sixteenth, 9, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(inkbars::Name(c.kind)) + (c.varied ? " varied" : " clean") + " seed " + std::to_string(c.seed));
        const inkbars::Bar bar = inkbars::MakeBar(c.kind, c.seed, c.varied);
        std::vector<THNPChord> chords;
        ASSERT_TRUE(ReadBar(bar, chords));
        for (const inkbars::NoteTruth& t : bar.notes)
        {
            int records = 0;
            for (const THNPChord& k : chords)
                records += k.rect[1] - inkbars::Bar::kGap <= t.x && t.x <= k.rect[3] + inkbars::Bar::kGap;
            EXPECT_EQ(records, 1) << "note at x " << t.x;
        }
    }
}

// Flagged notes whose stem line was traced leaning on into the head: the flag lines there keep to
// that line's column, or another trace of the stem stood among them, and the note kept fewer tails
// than the column walk crossed. Each comes back with all its flags.
TEST_F(InkBarsFacadeTest, AFlaggedNoteOnALeaningStemLineKeepsEveryFlag)
{
    const struct
    {
        inkbars::Kind kind;
        uint64_t seed;
        int32_t x;
    } cases[] = {{inkbars::Kind::Eighth, 14, 60},
                 {inkbars::Kind::Sixteenth, 3, 285},
                 {inkbars::Kind::Sixteenth, 14, 285},
                 {inkbars::Kind::Sixteenth, 20, 285}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(inkbars::Name(c.kind)) + " varied seed " + std::to_string(c.seed) + " x " + std::to_string(c.x));
        const inkbars::Bar bar = inkbars::MakeBar(c.kind, c.seed, true);
        std::vector<THNPChord> chords;
        ASSERT_TRUE(ReadBar(bar, chords));
        const auto note = std::find_if(bar.notes.begin(), bar.notes.end(), [&](const inkbars::NoteTruth& t) { return t.x == c.x; });
        ASSERT_NE(note, bar.notes.end());
        const auto chord = std::find_if(chords.begin(), chords.end(), [&](const THNPChord& k) {
            return k.rect[1] - inkbars::Bar::kGap <= c.x && c.x <= k.rect[3] + inkbars::Bar::kGap;
        });
        ASSERT_NE(chord, chords.end());
        EXPECT_EQ(chord->strokeCount, note->tails);
        EXPECT_EQ(chord->duration, note->duration);
    }
}
