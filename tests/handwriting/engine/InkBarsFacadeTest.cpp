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
    static bool ReadBar(const inkbars::Bar& bar, std::vector<THNPChord>& chords, const char* profile = nullptr,
                        THNPPollCallback poll = nullptr)
    {
        if (!HNPCreate()) return false;
        THNPParameterBlock block;
        block.options = kHNPInkInput;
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
    // of varied ones. Open heads, tails and chords of neighbouring heads wait on their stages.
    for (inkbars::Kind kind : {inkbars::Kind::Quarter, inkbars::Kind::DottedQuarter, inkbars::Kind::Whole,
                               inkbars::Kind::Beamed8})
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
            if (c.beams) EXPECT_NE(k.groupSerial, 0);
            EXPECT_EQ(k.stemCount, c.beams && i == 0 ? 4 : 1);
            EXPECT_EQ(k.strokeCount, i == 0 ? c.beams : 0);
        }
    }
}
