// Bars of the seeded ink generator written as pen strokes into a part's bar and read by the engine
// the way the worker reads them: masks, the parse, the items on the strokes, the bar's notation.
#include "InkBarGenerator.h"
#include "InkTestSupport.h"

#include "engine/EngineState.h"
#include "engine/ParsePasses.h"
#include "handwriting/BarNotation.h"
#include "handwriting/RecognitionWorker.h"
#include "handwriting/engine/EngineFacade.h"
#include "handwriting/input/BarRecognition.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkTally.h"
#include "handwriting/input/UserProfile.h"
#include "tracks/TrackModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

void ResetHandwritingTallies();

namespace {

// The generator's stave gap against the ink row's line spacing (a staff of half a base unit).
constexpr double kRowGap = BaseUnit * 0.5 / 4;
constexpr double kScale = kRowGap / inkbars::Bar::kGap;
// Where the ink row's top line lies (its top margin) and where the generator's does.
constexpr int32_t kRowTop = BaseUnit * 3 / 4;

class BarRecognition : public InkTest
{
protected:
    CInkBar* bar = nullptr;

    void SetUp() override
    {
        InkTest::SetUp();
        // The whole pass loop and a fresh profile, whatever an earlier test left.
        ParseStageHooks() = TParseStageHooks{};
        freeUserProfile();
        HandwritingEngine.Reset();
        resetInterpretation();
        resetRecognitionWorker();
        installHandwritingTallyHooks();
        MakeParts(1, 2, true);
        bar = TrackModel.tracks[0].currentBar;
    }
    void TearDown() override
    {
        freeRecognitionEngine();
        releaseBarSymbolTally();
        resetInterpretation();
        resetRecognitionWorker();
        ResetHandwritingTallies();
        freeUserProfile();
        HandwritingEngine.Reset();
        InkTest::TearDown();
    }

    // The generator's bar as ink: its paths scaled to the row, y turned to run down the row.
    void Write(const inkbars::Bar& source)
    {
        for (size_t i = 0; i < source.paths.size(); ++i)
        {
            const auto& path = source.paths[i];
            if (!appendStroke(uint32_t(path.size()), bar, true)) continue;
            CInkStroke* s = bar->lastStroke;
            for (size_t k = 0; k < path.size(); ++k)
            {
                const double row = inkbars::Bar::kHeight - 1 - path[k].y;   // generator rows from its top
                s->points[k] = InkPoint{int32_t(std::lround(path[k].x * kScale)),
                                        int32_t(std::lround(kRowTop + (row - inkbars::Bar::kTop) * kScale))};
            }
            s->penWidth = uint8_t(std::clamp<long>(std::lround(2 * source.radii[i] * kScale), 1, 30));
            bar->EndStroke = s;
        }
        bar->width = int32_t(inkbars::Bar::kWidth * kScale);
        bar->staffCount = 1;
    }
    bool Read()
    {
        setRecognitionCurrentBar(bar);
        return transcribeRecognitionBar();
    }

    // The bar's notes in time order as their staff positions (0 the bottom line; the stream counts
    // 16 on the middle line, larger higher) and duration
    // exponent (5 a quarter); a chord's further heads join the note they belong to.
    struct Heard
    {
        std::vector<int> positions;
        int exponent = 0;
        bool operator==(const Heard& o) const { return positions == o.positions && exponent == o.exponent; }
    };
    std::vector<Heard> Notes() const
    {
        std::vector<Heard> out;
        const CInkStaffNotes& staff = bar->staffNotes[0];
        for (uint32_t i = 0; staff.notes && i < staff.count; ++i)
        {
            const CTrackNote& n = staff.notes[i];
            if (n.mainEventCount != 1 || !n.pitchEntryCount) continue;
            const CTrackEvent& e = n.mainEvents;
            if (!e.items || e.itemsLength == 0) continue;
            // The note's own item ends the first head's buffer; a further head keeps its step alone.
            const int step = e.itemsLength >= 6 ? e.items[e.itemsLength - 1] : e.items[0];
            if (n.extraEventCount == -1 && !out.empty())
                out.back().positions.push_back(step - 12);
            else
                out.push_back(Heard{{step - 12}, e.durationExponent});
        }
        for (Heard& h : out) std::sort(h.positions.begin(), h.positions.end());
        return out;
    }
    static std::vector<Heard> Truth(const inkbars::Bar& source)
    {
        std::vector<Heard> truth;
        for (const inkbars::NoteTruth& t : source.notes)
            truth.push_back(Heard{std::vector<int>(t.positions.begin(), t.positions.end()), t.duration});
        return truth;
    }
};

}  // namespace

TEST_F(BarRecognition, AQuarterBarBecomesItemsAndNotation)
{
    const inkbars::Bar source = inkbars::MakeBar(inkbars::Kind::Quarter, 1, false);
    Write(source);
    ASSERT_TRUE(Read());
    int32_t stems = 0;
    for (CInkStroke* s = bar->firstStroke; s; s = s->next)
    {
        EXPECT_EQ(s->inkMask.bits, nullptr);   // masks live only until the results are matched
        for (int32_t i = 0; i < s->itemCount; ++i) stems += s->items[i]->kind == ItemStem;
    }
    EXPECT_EQ(stems, 4);
    const auto notes = Notes();
    EXPECT_TRUE(notes == Truth(source));
    EXPECT_EQ(TrackModel.trackCount, 1u);   // the temporary part is gone
}
