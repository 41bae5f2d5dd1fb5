// Generated ink bars of rests, bar lines and two-voice chords through the facade: the share of
// rests that come back with the truth's class, duration index and dots, of bar lines that give one
// record a staff they span (double ones marked), and of voices whose chord holds the heads the
// linked-stem pass leaves it.
#include "EngineFixture.h"
#include "InkBarGenerator.h"

#include "engine/EngineFacade.h"
#include "engine/ParsePasses.h"
#include "engine/ResultRecords.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ReadBack
{
    std::vector<THNPRest> rests;
    std::vector<std::vector<THNPBarline>> barlines;  // a list a staff
    std::vector<THNPChord> chords;
};

class InkRestBarsFacadeTest : public HandwritingEngineTest
{
protected:
    void TearDown() override
    {
        HNPFree();
        HandwritingEngineTest::TearDown();
    }
    static bool ReadBar(const inkbars::Bar& bar, ReadBack& out, uint64_t options = kOptionBarlines)
    {
        if (!HNPCreate()) return false;
        THNPParameterBlock block;
        block.options = kHNPInkInput | options;
        bool ok = HNPSetup(nullptr, nullptr, inkbars::Bar::kWidth, bar.height, block);
        for (const strokes::Stroke& s : bar.strokes)
        {
            TStrokeRecord r = s.record;
            r.mask = s.mask.data();
            ok = ok && HNPAddStroke(r);
        }
        const std::vector<TStaveRecord> staves = bar.staves.empty() ? std::vector<TStaveRecord>{bar.stave} : bar.staves;
        ok = ok && HNPPrepareParse(staves.data(), nullptr, int32_t(staves.size()));
        ok = ok && HNPRunParse(nullptr, nullptr, nullptr, nullptr);
        THNPRest rest{};
        for (int16_t n = 0; ok && HNPGetResult(kHNPRests, 0, n, &rest); ++n) out.rests.push_back(rest);
        out.barlines.resize(staves.size());
        for (size_t s = 0; ok && s < staves.size(); ++s)
        {
            THNPBarline line{};
            for (int16_t n = 0; HNPGetResult(kHNPBarlines, int16_t(s), n, &line); ++n) out.barlines[s].push_back(line);
        }
        auto chord = std::make_unique<THNPChord>();
        for (int16_t n = 0; ok && HNPGetResult(kHNPChords, 0, n, chord.get()); ++n) out.chords.push_back(*chord);
        HNPFree();
        return ok;
    }
    // Generated two-voice bars, each case one chord of a bar: its voices (or its stem-up voice
    // alone) come back as a chord of their stem's direction holding the truth's heads.
    struct VoiceCase
    {
        uint64_t seed;
        bool varied;
        int32_t x;
    };
    static void ExpectVoicesReadBack(std::initializer_list<VoiceCase> cases, bool upperOnly)
    {
        const int32_t gap = inkbars::Bar::kGap;
        for (const VoiceCase& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "seed " << c.seed << (c.varied ? " varied" : " clean") << " x " << c.x);
            const inkbars::Bar bar = inkbars::MakeBar(inkbars::Kind::TwoVoices, c.seed, c.varied);
            ReadBack read;
            ASSERT_TRUE(ReadBar(bar, read));
            int voices = 0;
            for (const inkbars::NoteTruth& t : bar.notes)
            {
                if (t.x != c.x || (upperOnly && !t.stemUp)) continue;
                ++voices;
                bool found = false;
                for (const THNPChord& chord : read.chords)
                {
                    if (chord.rect[1] - gap > t.x || t.x > chord.rect[3] + gap || (chord.notNoteStem != 0) != t.stemUp) continue;
                    std::vector<int16_t> positions;
                    for (int h = 0; h < chord.headCount; ++h) positions.push_back(int16_t(chord.heads[h].position - 28));
                    std::sort(positions.begin(), positions.end());
                    found = found || positions == t.positions;
                }
                EXPECT_TRUE(found) << (t.stemUp ? "stem up" : "stem down");
            }
            EXPECT_EQ(voices, upperOnly ? 1 : 2);
        }
    }
    // Reads each case's bar and hands every voice drawn at its x, with what came back, to `check`.
    static void ForVoicesAt(std::initializer_list<VoiceCase> cases,
                            const std::function<void(const ReadBack&, const inkbars::NoteTruth&)>& check)
    {
        for (const VoiceCase& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "seed " << c.seed << (c.varied ? " varied" : " clean") << " x " << c.x);
            const inkbars::Bar bar = inkbars::MakeBar(inkbars::Kind::TwoVoices, c.seed, c.varied);
            ReadBack read;
            ASSERT_TRUE(ReadBar(bar, read));
            for (const inkbars::NoteTruth& t : bar.notes)
                if (t.x == c.x) check(read, t);
        }
    }
    // The sorted head positions of each chord record of one way about a column.
    static std::vector<std::vector<int16_t>> RecordsOfWay(const ReadBack& read, int32_t x, bool stemUp)
    {
        const int32_t gap = inkbars::Bar::kGap;
        std::vector<std::vector<int16_t>> records;
        for (const THNPChord& chord : read.chords)
        {
            if (chord.rect[1] - gap > x || x > chord.rect[3] + gap || (chord.notNoteStem != 0) != stemUp) continue;
            std::vector<int16_t> positions;
            for (int h = 0; h < chord.headCount; ++h) positions.push_back(int16_t(chord.heads[h].position - 28));
            std::sort(positions.begin(), positions.end());
            records.push_back(positions);
        }
        return records;
    }
    // The record's class and duration index for a duration code of the rest construct.
    static int RestClass(int duration) { return duration <= 16 ? 4 : duration == 32 ? 3 : 5; }
    static int DurationIndex(int duration)
    {
        int b = 0;
        while ((1 << b) < duration) ++b;
        return b;
    }
};

struct Tally
{
    int items = 0, right = 0, found = 0;
    double Percent() const { return items ? 100.0 * right / items : 0; }
};

}  // namespace

TEST_F(InkRestBarsFacadeTest, RestsBarLinesAndTwoVoicesReadBack)
{
    std::map<std::string, Tally> tallies;
    std::map<std::pair<int, bool>, Tally> kinds;
    const int32_t gap = inkbars::Bar::kGap;
    for (inkbars::Kind kind : inkbars::kRestAndBarKinds)
        for (bool varied : {false, true})
            for (uint64_t seed = 1; seed <= 12; ++seed)
            {
                const inkbars::Bar bar = inkbars::MakeBar(kind, seed, varied);
                ReadBack read;
                ASSERT_TRUE(ReadBar(bar, read)) << inkbars::Name(kind) << " seed " << seed;
                const std::string clean = varied ? " varied" : " clean";
                for (const inkbars::RestTruth& t : bar.rests)
                {
                    std::string name = inkbars::Name(kind);
                    if (kind == inkbars::Kind::QuarterRests) name = t.form ? "hooked-stroke rests" : "zigzag rests";
                    if (kind == inkbars::Kind::TailedRests) name += " of " + std::to_string(t.duration);
                    if (kind == inkbars::Kind::BlockRests) name = t.duration == 128 ? "whole rests" : "half rests";
                    const THNPRest* match = nullptr;
                    for (const THNPRest& r : read.rests)
                        if (r.rect[1] - gap <= t.x && t.x <= r.rect[3] + gap) match = &r;
                    const bool right = match && match->restClass == RestClass(t.duration) &&
                                       match->durationIndex == DurationIndex(t.duration) && match->dotCount == t.dots;
                    for (Tally* tally : {&tallies[name + clean], &kinds[{int(kind), varied}]})
                        ++tally->items, tally->found += match != nullptr, tally->right += right;
                }
                for (const inkbars::BarlineTruth& t : bar.barlines)
                {
                    bool every = true, any = false;
                    for (const std::vector<THNPBarline>& staff : read.barlines)
                    {
                        int records = 0, marked = 0;
                        for (const THNPBarline& b : staff)
                            if (b.rect[1] - gap <= t.x && t.x <= b.rect[3] + gap) ++records, marked += b.lineMark == 2;
                        every &= records == 1 && (marked == 1) == t.isDouble;
                        any |= records > 0;
                    }
                    for (Tally* tally : {&tallies[std::string(t.isDouble ? "double bar lines over " : "bar lines over ") +
                                                  std::to_string(read.barlines.size()) + clean],
                                         &kinds[{int(kind), varied}]})
                        ++tally->items, tally->found += any, tally->right += every;
                }
                if (kind == inkbars::Kind::TwoVoices)
                    for (size_t k = 0; k < bar.notes.size(); ++k)
                    {
                        // The voices come in pairs, the upper one first.
                        const inkbars::NoteTruth& t = bar.notes[k];
                        const inkbars::NoteTruth& upper = bar.notes[k & ~size_t(1)];
                        const inkbars::NoteTruth& lower = bar.notes[k | 1];
                        const char* form = upper.positions != lower.positions ? "split voices"
                                           : upper.positions.size() == 1  ? "shared heads"
                                                                          : "chords in both voices";
                        const THNPChord* match = nullptr;
                        for (const THNPChord& c : read.chords)
                            if (c.rect[1] - gap <= t.x && t.x <= c.rect[3] + gap && (c.notNoteStem != 0) == t.stemUp) match = &c;
                        std::vector<int16_t> positions;
                        for (int h = 0; match && h < match->headCount; ++h)
                            positions.push_back(int16_t(match->heads[h].position - 28));
                        std::sort(positions.begin(), positions.end());
                        for (Tally* tally : {&tallies[std::string(form) + (t.stemUp ? ", upper" : ", lower") + clean],
                                             &kinds[{int(kind), varied}]})
                            ++tally->items, tally->found += match != nullptr, tally->right += match && positions == t.positions;
                    }
            }
    for (const auto& [name, t] : tallies)
    {
        std::printf("%-34s %3d  %5.1f %% right  %5.1f %% found\n", name.c_str(), t.items, t.Percent(),
                    t.items ? 100.0 * t.found / t.items : 0);
        RecordProperty(name, std::to_string(t.Percent()));
    }
    // Floors of what is reached, per kind, clean and varied (the aims are 90 % and 80 %).
    static const struct
    {
        inkbars::Kind kind;
        double clean, varied;
    } kFloors[] = {{inkbars::Kind::QuarterRests, 100.0, 100.0}, {inkbars::Kind::TailedRests, 100.0, 100.0},
                   {inkbars::Kind::BlockRests, 95.0, 95.0},   {inkbars::Kind::BarLines, 95.0, 95.0},
                   {inkbars::Kind::TwoVoices, 93.5, 92.5}};
    for (const auto& floor : kFloors)
    {
        const Tally& clean = kinds[{int(floor.kind), false}];
        const Tally& varied = kinds[{int(floor.kind), true}];
        std::printf("%-14s clean %5.1f %% of %d, varied %5.1f %% of %d\n", inkbars::Name(floor.kind), clean.Percent(),
                    clean.items, varied.Percent(), varied.items);
        EXPECT_GE(clean.Percent(), floor.clean) << inkbars::Name(floor.kind);
        EXPECT_GE(varied.Percent(), floor.varied) << inkbars::Name(floor.kind);
    }
}

// The bars of notes alone: the rest stages find next to nothing in chords, stems, flags, beams or
// whole notes. With the bar-line option a stem that spans the staff can still be taken for a bar
// line (printed, not held: the bar-line stage has no rule against a line with a head on it), but
// the chord stays: the caller refuses a pen bar line, and the stem it beat stands again.
TEST_F(InkRestBarsFacadeTest, NoteBarsGiveAlmostNoRests)
{
    int bars = 0, rests = 0, barlines = 0, lostChords = 0;
    for (inkbars::Kind kind : inkbars::kKinds)
        for (bool varied : {false, true})
            for (uint64_t seed = 1; seed <= 2; ++seed)
            {
                const inkbars::Bar bar = inkbars::MakeBar(kind, seed, varied);
                ReadBack plain, withBarlines;
                ASSERT_TRUE(ReadBar(bar, plain, 0)) << inkbars::Name(kind) << " seed " << seed;
                ASSERT_TRUE(ReadBar(bar, withBarlines)) << inkbars::Name(kind) << " seed " << seed;
                ++bars, rests += int(plain.rests.size()), barlines += int(withBarlines.barlines[0].size());
                lostChords += std::max(0, int(plain.chords.size()) - int(withBarlines.chords.size()));
            }
    std::printf("%d note bars: %d rests; with the bar-line option %d bar lines, %d chords fewer\n", bars, rests,
                barlines, lostChords);
    EXPECT_LE(rests, 3);
    EXPECT_EQ(lostChords, 0);
}

// One clean tailed rest of one to four hooks through the facade gives the rest of 16 down to 2. Moved so that its stroke lies one and a half spaces above the staff's top
// line, the rest of one hook keeps half its confidence (the others, halved, lose their region to
// the stem the same stroke makes).
TEST_F(InkRestBarsFacadeTest, TailedRestsByTheirHooksAndOffTheStaff)
{
    struct Case
    {
        int hooks;
        int durationIndex;
    };
    const Case cases[] = {{1, 4}, {2, 3}, {3, 2}, {4, 1}};
    const int32_t S = inkbars::Bar::kGap;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hooks);
        strokes::Jitter j(uint64_t(c.hooks));
        inkbars::Bar bar = inkbars::StaveBar();
        std::vector<std::vector<strokes::Point>> paths;
        inkbars::TailedRestPaths(180, c.hooks, 1.0, 66.0, j, paths);
        int index = 0;
        for (const auto& path : paths) bar.strokes.push_back(strokes::Rasterise(path, 1.5, inkbars::Bar::kHeight, index++));
        ReadBack inside;
        ASSERT_TRUE(ReadBar(bar, inside, 0));
        const THNPRest* rest = nullptr;
        for (const THNPRest& r : inside.rests)
            if (r.restClass == 4) rest = &r;
        ASSERT_NE(rest, nullptr);
        const int32_t restIndex = rest->durationIndex, confidence = rest->confidence;  // packed records: by value
        EXPECT_EQ(restIndex, c.durationIndex);
        if (c.hooks != 1) continue;
        // The record's rectangle is the stroke's: its lowest point lies on output row rect[2] - 1.
        // The same strokes on a taller bitmap lie lower; the staff goes under them, its top line
        // 1.5 S below that point.
        const int32_t taller = 160, lowest = rest->rect[2] - 1 + taller;
        inkbars::Bar moved = bar;
        moved.height = inkbars::Bar::kHeight + taller;
        moved.strokes.clear();
        index = 0;
        for (const auto& path : paths) moved.strokes.push_back(strokes::Rasterise(path, 1.5, moved.height, index++));
        moved.stave.top = int16_t(lowest + S * 3 / 2);
        moved.stave.bottom = int16_t(moved.stave.top + 4 * S);
        ReadBack outside;
        ASSERT_TRUE(ReadBar(moved, outside, 0));
        const THNPRest* far = nullptr;
        for (const THNPRest& r : outside.rests)
            if (r.restClass == 4) far = &r;
        ASSERT_NE(far, nullptr);
        const int32_t farIndex = far->durationIndex, farConfidence = far->confidence;
        EXPECT_EQ(farIndex, c.durationIndex);
        EXPECT_EQ(farConfidence, std::max(10, confidence / 2)) << "inside " << confidence;
    }
}

// Generated tailed rests whose lowest knob is the region's leftmost ink: the outer hook probes
// leave the region inside it. Rests of one hook came back as quarter rests of the shape search
// (the inner probes cross the thin hook in two ink rows, no hook), and rests of three and four
// hooks a hook short. Each comes back with the truth's duration.
TEST_F(InkRestBarsFacadeTest, TailedRestsKeepTheHookOfTheirLowestKnob)
{
    struct Case
    {
        uint64_t seed;
        bool varied;
        int32_t x;
    };
    const Case cases[] = {{3, false, 135}, {6, false, 210}, {7, false, 135}, {8, false, 60},
                          {2, false, 135}, {3, false, 285}, {9, true, 135},  {10, true, 135}};
    const int32_t gap = inkbars::Bar::kGap;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << (c.varied ? " varied" : " clean") << " x " << c.x);
        const inkbars::Bar bar = inkbars::MakeBar(inkbars::Kind::TailedRests, c.seed, c.varied);
        ReadBack read;
        ASSERT_TRUE(ReadBar(bar, read));
        const inkbars::RestTruth* truth = nullptr;
        for (const inkbars::RestTruth& t : bar.rests)
            if (t.x == c.x) truth = &t;
        ASSERT_NE(truth, nullptr);
        int matches = 0;
        for (const THNPRest& r : read.rests)
        {
            if (r.rect[1] - gap > c.x || c.x > r.rect[3] + gap) continue;
            ++matches;
            const int32_t restClass = r.restClass, index = r.durationIndex;  // packed records: by value
            EXPECT_EQ(restClass, RestClass(truth->duration));
            EXPECT_EQ(index, DurationIndex(truth->duration));
        }
        EXPECT_EQ(matches, 1);
    }
}

// Chords whose stem and heads the tailed-rest probes read as a stroke with hooks: the rest
// candidate's look at the region's holes is not left on the region, so each note still comes back
// once, with the truth's heads and no rest (the holes analysed early cost the chord of two its
// note and gave the chord of three a second record).
TEST_F(InkRestBarsFacadeTest, ARestCandidatesHoleTestLeavesTheNotesRegionAsItWas)
{
    struct Case
    {
        inkbars::Kind kind;
        uint64_t seed;
        bool varied;
    };
    for (const Case& c : {Case{inkbars::Kind::Chord2, 5, true}, Case{inkbars::Kind::Chord3, 1, true}})
    {
        SCOPED_TRACE(testing::Message() << inkbars::Name(c.kind) << " seed " << c.seed);
        const inkbars::Bar bar = inkbars::MakeBar(c.kind, c.seed, c.varied);
        ReadBack read;
        ASSERT_TRUE(ReadBar(bar, read, 0));
        EXPECT_TRUE(read.rests.empty());
        for (const inkbars::NoteTruth& t : bar.notes)
        {
            SCOPED_TRACE(t.x);
            EXPECT_EQ(RecordsOfWay(read, t.x, t.stemUp), std::vector<std::vector<int16_t>>{t.positions});
        }
    }
}

// Split voices (each stem drawn from its own head, the two heads a third apart and touching): a
// stem's traced line runs on past its own stroke along the side of the other head, and a window of
// positions about the line's end left the stem's own head out; where both stems took the other's
// head too, the linked-stem pass measured their head ends at the traced lines' ends, which cross
// over, and left the shared head on both; and a stem's heads, measured against the traced line's
// end a head and more beyond them, fitted it no better than the floor, so that a line traced
// between the heads' rims won the region. Each voice comes back with its own head.
TEST_F(InkRestBarsFacadeTest, SplitVoicesKeepEachStemsOwnHead)
{
    ExpectVoicesReadBack({{2, false, 210},
                          {9, false, 60},
                          {12, true, 135},
                          {11, false, 285},
                          {6, true, 285},
                          {2, false, 285},
                          {4, false, 60},
                          {12, false, 285},
                          {1, true, 285},
                          {2, true, 210},
                          {12, true, 285}},
                         false);
}

// Split voices a third apart whose heads touch: the stem-up voice's one loop on the staff was left
// to the row search, which over the two touching heads found ink at the position between them and
// read the upper head a step low. Its own loop names its position.
TEST_F(InkRestBarsFacadeTest, AnUpperHeadTouchingTheLowerVoicesKeepsItsOwnPosition)
{
    ExpectVoicesReadBack({{1, false, 135}, {11, false, 210}}, false);
}

// Chords drawn with a stem on each side of their heads, the heads shared or a chord in each
// voice: the pass that records one voice settles the region, and a later pass reading that note
// again was refused with the other voice still unread. The other voice comes back with its heads.
TEST_F(InkRestBarsFacadeTest, TheSecondVoiceOfSharedHeadsComesBack)
{
    // The stem-up voice of each chord, read after the stem-down one.
    ExpectVoicesReadBack({{3, false, 60}, {3, false, 135}, {3, false, 285}, {4, false, 135}, {12, false, 60},
                          {2, true, 60}, {3, true, 210}, {6, true, 285}},
                         true);
}

// What a committed stem leaves of its strokes (the rims of two heads touching, beside the stem)
// read as the same note in every later pass, each time a chord record of its own: a note is
// recorded once, whatever strokes the later reading names.
TEST_F(InkRestBarsFacadeTest, ANoteReadAgainInALaterPassIsRecordedOnce)
{
    // The bars that recorded a note three or four times.
    const struct
    {
        uint64_t seed;
        bool varied;
    } bars[] = {{1, false}, {5, false}, {7, false}, {10, false}, {7, true}, {10, true}};
    for (const auto& [seed, varied] : bars)
    {
        const inkbars::Bar bar = inkbars::MakeBar(inkbars::Kind::TwoVoices, seed, varied);
        ReadBack read;
        ASSERT_TRUE(ReadBar(bar, read));
        const auto heads = [](const THNPChord& c) {
            std::vector<int> p;
            for (int h = 0; h < c.headCount; ++h) p.push_back(c.heads[h].position);
            std::sort(p.begin(), p.end());
            return p;
        };
        for (size_t a = 0; a < read.chords.size(); ++a)
            for (size_t b = a + 1; b < read.chords.size(); ++b)
            {
                const THNPChord &x = read.chords[a], &y = read.chords[b];
                const bool same = x.notNoteStem == y.notNoteStem && x.rect[1] == y.rect[1] && x.rect[3] == y.rect[3] &&
                                  heads(x) == heads(y);
                EXPECT_FALSE(same) << "seed " << seed << (varied ? " varied" : " clean") << " x " << x.rect[1];
            }
    }
}

// One head with a stem drawn up from its right side and another drawn down from its left: the up
// stem won the region's election and settled it, and the down stem, read on that region in the
// later passes, never came to a map. Both voices come back, each with the head.
TEST_F(InkRestBarsFacadeTest, BothVoicesOfASharedHeadAreRecorded)
{
    ExpectVoicesReadBack({{2, false, 60},
                          {4, false, 210},
                          {4, false, 285},
                          {6, false, 135},
                          {8, false, 60},
                          {11, false, 135},
                          {3, true, 285}},
                         false);
}

// A chord in each voice on the same heads, both recorded in one election: what the two cuts leave
// of the heads' rims beside each stem read as a stem of the same way with one of the heads, a little
// off the chord's column, and was recorded again (the later record hid the chord). Each voice
// comes back once with its heads, and no record of that way holds only some of them.
TEST_F(InkRestBarsFacadeTest, AChordInEachVoiceIsRecordedOnceEach)
{
    ForVoicesAt({{6, false, 60}, {7, false, 210}, {11, false, 60}, {4, true, 285}},
                [](const ReadBack& read, const inkbars::NoteTruth& t) {
                    const std::vector<std::vector<int16_t>> records = RecordsOfWay(read, t.x, t.stemUp);
                    const char* way = t.stemUp ? "stem up" : "stem down";
                    EXPECT_EQ(std::count(records.begin(), records.end(), t.positions), 1) << way;
                    for (const std::vector<int16_t>& r : records)
                    {
                        const bool part = r.size() < t.positions.size() &&
                                          std::includes(t.positions.begin(), t.positions.end(), r.begin(), r.end());
                        EXPECT_FALSE(part) << way << ", a record of " << r.size() << " of its heads";
                    }
                });
}

// Split voices: a piece of the upper voice's strokes along its own stem's column read as a stem
// the other way with the upper voice's head, and recorded after the lower voice (its line stays
// beside the heads, where a second voice's stem leaves them on the far side). The lower voice
// comes back alone, with its own head.
TEST_F(InkRestBarsFacadeTest, APieceBesideTheUpperVoicesStemIsNoLowerVoice)
{
    ForVoicesAt({{6, true, 285}, {10, true, 60}}, [](const ReadBack& read, const inkbars::NoteTruth& t) {
        if (!t.stemUp)
        {
            EXPECT_EQ(RecordsOfWay(read, t.x, false), std::vector<std::vector<int16_t>>{t.positions});
        }
    });
}
