// Typeset pages through the facade, their stave lines removed as the reading task removes them: the
// share of the truth's accidentals on the right heads, key signatures of the right type and member
// count, clef codes, slurs and ties with an arc record, hairpins of the right opening and marks
// attached to their chords. The clef, key, accidental and arc stages alone take a second or two a
// page, the whole parse up to fifteen seconds: pages slower than a few seconds are a measure.
#include "EngineFixture.h"
#include "TruthPageFixture.h"
#include "PageKindsFacade.h"
#include "ScannedPage.h"

#include "engine/ConstructKinds.h"
#include "engine/EngineFacade.h"
#include "engine/ParsePasses.h"
#include "engine/ResultRecords.h"
#include "reading/task/StaveFinding.h"
#include "reading/task/StaveRecord.h"

#include "../../reading/TruthPageReading.h"

#include <cstdio>
#include <string>

namespace pagekindstest {

const std::string kKindTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";
const std::string kKindPages = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kKindMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

// The truth counts a key's signs only; the pages' sources give their kinds. keys: every staff's
// first key is of flats (F, B flat, E flat, A flat major), its second of sharps; symbols: the
// staves alternate D, B flat, A, E flat, C sharp, C flat major; the others' keys are sharp.
bool SharpKey(const std::string& page, const pagekinds::Mark& key)
{
    if (page == "keys-300") return key.order == 1;
    if (page == "symbols-300") return key.staff % 2 == 0;
    return true;
}

struct KindPage
{
    const char* name;
    bool made;        // a made test page, else one of the engine's finder pages
    bool wholeParse;  // every stage, else the clef, key-signature, accidental and arc stages alone
    // Floors at what is reached (percent right); unchecked by the measure.
    double keys = 0, clefs = 0, arcs = 0, hairpins = 0, marks = 0;
    // Only the page's first rows (its first systems), else the whole page.
    int32_t rows = 0;
    double accidentals = 0;
};

std::string KindPageName(const ::testing::TestParamInfo<KindPage>& info)
{
    return PageParamName(info) + (info.param.wholeParse ? "WholeParse" : "") +
           (info.param.rows ? "Top" + std::to_string(info.param.rows) : "");
}

// The made page as the engine reads a scanned one, rows padded to 32 bits; empty when not made.
scanned::PageRows MadeRows(const std::string& name)
{
    PageTruth truth;
    return LoadTruthPage(kKindPages, kKindMade, name, truth) ? scanned::LoadedPageRows() : scanned::PageRows();
}

class PageKinds : public TruthPageEngineTest, public ::testing::WithParamInterface<KindPage>
{
protected:

    // The page read through the facade as the reading task hands it over; false when not made.
    bool Read(const KindPage& p, pagekinds::Shares& shares)
    {
        scanned::PageRows page = p.made ? MadeRows(p.name) : scanned::ReadPage(scanned::kPages + p.name + ".png");
        if (page.width == 0) return false;
        if (p.rows > 0 && p.rows < page.height)
        {
            page.bytes.resize(page.bytes.size() / size_t(page.height) * size_t(p.rows));
            page.height = p.rows;
        }
        TStaveRecord records[kStaveRecordSlots];
        int32_t count = 0;
        scanned::PageRows work;
        EXPECT_TRUE(pagekinds::PrepareWithoutStaveLines(page, records, count, work));
        ParseStageHooks().onlyTheseStages = !p.wholeParse;
        if (!p.wholeParse)
            for (TParseStage stage : {kStageAccidentals, kStageArcsAndHairpins, kStageClefs, kStageKeySignatures})
                ParseStageHooks().stages[stage] = [](TParseDispatcher& d, TParseStage s, uint32_t code) {
                    return ProgramStage(s)(d, TStageRun{code, 0, 0});
                };
        EXPECT_TRUE(HNPRunParse(nullptr, nullptr, nullptr, nullptr));
        pagekinds::Truth truth = pagekinds::ReadTruth(kKindTruths + p.name + ".truth");
        const std::string name = p.name;
        // The truth names every staff of a one-staff score by the score's first clef; the source
        // starts its systems in the treble, bass, alto, tenor and treble clefs (the tenor clef a C
        // clef on the fourth line).
        if (name == "symbols-300")
            for (pagekinds::Mark& c : truth.clefs)
                if (c.staff >= 1 && c.staff <= 3)
                    c.name = c.staff == 1 ? "clefs.F" : c.staff == 2 ? "clefs.C" : pagekinds::kTenorClef;
        const pagekinds::Records read = pagekinds::CollectRecords(count);
        size_t arcs = 0, hairpins = 0, keys = 0;
        for (int32_t i = 0; i < count; ++i)
            arcs += read.arcs[size_t(i)].size(), hairpins += read.hairpins[size_t(i)].size(), keys += read.keys[size_t(i)].size();
        std::printf("%s: %d staves; records: %zu chords, %zu key signatures, %zu arcs, %zu hairpins\n", p.name, count,
                    read.chords.size(), keys, arcs, hairpins);
        shares = pagekinds::Measure(truth, read,
                                    [&](const pagekinds::Mark& k) { return SharpKey(name, k); }, true);
        shares.Print(name);
        auto record = [&](const char* kind, const pagekinds::Share& s) {
            if (s.all) RecordProperty(kind, std::to_string(s.right) + "/" + std::to_string(s.all));
        };
        record("accidentals", shares.accidentals), record("keys", shares.keys), record("clefs", shares.clefs);
        record("arcs", shares.arcs), record("hairpins", shares.hairpins), record("marks", shares.marks);
        return true;
    }
};

class PageKindStages : public PageKinds
{
};
class PageKindMeasures : public PageKinds
{
};

// The stages that need no notes alone, and the pages whose whole parse is quick: floors at what
// they reach.
TEST_P(PageKindStages, KeysClefsArcsAndHairpinsOfTheTruth)
{
    const KindPage& p = GetParam();
    pagekinds::Shares s;
    if (!Read(p, s)) GTEST_SKIP() << p.name << " was not made";
    EXPECT_GE(s.accidentals.Percent(), p.accidentals);
    EXPECT_GE(s.keys.Percent(), p.keys);
    EXPECT_GE(s.clefs.Percent(), p.clefs);
    EXPECT_GE(s.arcs.Percent(), p.arcs);
    EXPECT_GE(s.hairpins.Percent(), p.hairpins);
    EXPECT_GE(s.marks.Percent(), p.marks);
}

// A measure, not a unit test: every stage, five to fifteen seconds a page. Run it with
// --gtest_also_run_disabled_tests --gtest_filter='*PageKindMeasures*'.
TEST_P(PageKindMeasures, DISABLED_EveryKindOfTheTruth)
{
    const KindPage& p = GetParam();
    pagekinds::Shares s;
    if (!Read(p, s)) GTEST_SKIP() << p.name << " was not made";
}

// Alone, the key stage finds the keys at the staves' starts (every second one of keys-300; all of
// symbols-300's and pianokeys-300's, placed by their clefs' ends, each sign once however many
// passes find it again; the tenor clef found past its thick bar) and no arc is read: the arc stage finds its slurs among the regions the
// note stages leave. keys-300's first two systems through the whole parse: every key, the second
// system's bass staff's and those after the double bars among them (the first staff's single sharp
// level with the next note's head a step above it). symbols-300's first staff through the whole
// parse: its key of two sharps after the treble clef, which stands more than five spaces in; its
// first three staves: the alto clef on the third, whose curls a stemless chord is read on, and its
// key of three sharps, the last level with a false head read on the time signature after it.
// appendages-300 whole: the flat before the second of four beamed eighths on its own head, not on
// the "head" a second reading of its stem puts at the beamed end; the double flats (two flats run
// together on a stave line's strip), the double sharp whose notch a line's strip closes and the
// natural run together with the sharp after it (the sharp on the head); the naturals and flats of
// the chords of thirds, whose heads touch, each on its own head; the sharp before the third of four
// beamed cue notes, whose stem stands closer to the fourth than a full-size head is wide; every
// slur and tie, the tie leaving the staff at the second system's end among them.
INSTANTIATE_TEST_SUITE_P(Pages, PageKindStages,
                         ::testing::Values(KindPage{"keys-300", true, false, 50, 100},
                                           KindPage{"keys-300", true, true, 100, 100, 0, 0, 0, 1070},
                                           KindPage{"symbols-300", true, false, 100, 100},
                                           KindPage{"symbols-300", true, true, 100, 100, 0, 0, 0, 330},
                                           KindPage{"symbols-300", true, true, 100, 100, 0, 0, 0, 880},
                                           KindPage{"pianokeys-300", true, false, 100, 100},
                                           KindPage{"appendages-300", true, false, 0, 100, 0, 75},
                                           KindPage{"appendages-300", true, true, 0, 100, 0, 0, 0, 400, 100},
                                           KindPage{"appendages-300", true, true, 0, 100, 100, 0, 0, 0, 100},
                                           KindPage{"marks-300", false, false, 0, 100, 0, 25},
                                           KindPage{"marks-300", false, true, 0, 100, 100, 100},
                                           KindPage{"articulation-300", true, true, 0, 100, 0, 0, 19}),
                         KindPageName);

INSTANTIATE_TEST_SUITE_P(Pages, PageKindMeasures,
                         ::testing::Values(KindPage{"appendages-300", true, true}, KindPage{"keys-300", true, true},
                                           KindPage{"symbols-300", true, true}, KindPage{"pianokeys-300", true, true}),
                         KindPageName);

}  // namespace pagekindstest

namespace pagekindstest {

// The hairpins of both pages, the long narrow ones after the staves' starts among them, and the
// marks of articulation-300 found beyond the heads and just beyond the stems' ends, the marcatos
// and bowings as large as a head (no tuplet digit fits their cells) and those read as tailed rests
// outside the stave lines among them, the up-bows taller than the classifier's height limit (two
// spaces and more), the one above a head on the top space and the staccato and accent just under
// a space beyond their stems' ends, and the tenuto at a stem's end inside the stave (no ledger
// line), and the fermata above the stave over a whole note below it, three spaces beyond the head.
INSTANTIATE_TEST_SUITE_P(HairpinsAndMarks, PageKindStages,
                         ::testing::Values(KindPage{"appendages-300", true, false, 0, 100, 0, 100},
                                           KindPage{"marks-300", false, false, 0, 100, 0, 100},
                                           KindPage{"articulation-300", true, true, 0, 100, 0, 0, 100}),
                         KindPageName);

}  // namespace pagekindstest
