// Whole notes and breves of a typeset page through the facade, its stave lines removed as the
// reading task removes them: the share of the truth's heads that come back as a stemless chord (a
// chord record whose rectangle holds the head's centre, with the whole note's code 7 or the
// breve's 8), and the share with the truth's own code. The whole parse of the page takes the
// engine some ten seconds: a measure, run with --gtest_also_run_disabled_tests.
// Measured on noteheads-a-300: whole notes 29 of 29 stemless chords with code 7 (5 while the
// stemless stage's spot lines found no ledger lines and its line-end check ignored them, 23 while
// the rims the stave-line removal took left rings open or cut in two); breves 29 of 29 stemless
// chords with code 8 (0 while the stage left every region that holds a stored stem's head alone:
// the stem stages read a breve's bars as stems with the head on them; none with code 8 while no
// stage marked a chord between two upright bars a breve; 27 while a ring cut in two whose halves
// each held such a head, or whose right half with its bar was wider than a space and a quarter,
// was not joined; 28 while the beam pass read the bars of the breve above its ledger line as a
// group, the ledger line one of its beams, so that the stemless stage found no position there).
#include "EngineFixture.h"
#include "TruthPageFixture.h"
#include "ScannedPage.h"

#include "engine/EngineFacade.h"
#include "engine/ResultRecords.h"
#include "reading/task/StaveFinding.h"
#include "reading/task/StaveRecord.h"

#include "../../reading/TruthPageReading.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace stemlesspages {

const std::string kTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";
const std::string kPages = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

// The options the reading task hands the engine with a page.
constexpr uint64_t kTaskOptions = 2046;

struct HeadMark
{
    int32_t x = 0, y = 0;  // the head's centre in the page's rows
    std::string duration;  // as the truth writes it: "1" a whole note, "2" a breve
};

std::vector<HeadMark> ReadHeads(const std::string& path)
{
    std::vector<HeadMark> heads;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream f(line);
        std::string kind, onset, midi;
        int staff = 0, left = 0, top = 0, right = 0, bottom = 0, position = 0;
        HeadMark h;
        if (f >> kind >> staff >> left >> top >> right >> bottom >> position >> onset >> midi >> h.duration && kind == "head")
            h.x = (left + right) / 2, h.y = (top + bottom) / 2, heads.push_back(h);
    }
    return heads;
}

class StemlessPages : public TruthPageEngineTest
{
};

TEST_F(StemlessPages, DISABLED_WholeNotesAndBrevesOfTheHeadPage)
{
    const std::string name = "noteheads-a-300";
    PageTruth truth;
    if (!LoadTruthPage(kPages, kMade, name, truth)) GTEST_SKIP() << name << " was not made";
    const scanned::PageRows page = scanned::LoadedPageRows();
    ASSERT_GT(page.width, 0);
    TStaveRecord records[kStaveRecordSlots];
    int32_t count = 0;
    ASSERT_TRUE(scanned::FindStaves(page, records, count));
    const scanned::PageRows work = scanned::WithoutStaveLines(page, records, count);
    ASSERT_TRUE(HNPCreate());
    THNPParameterBlock block;
    block.options = kTaskOptions;
    ASSERT_TRUE(HNPSetup(work.bytes.data(), nullptr, page.width, page.height, block));
    const auto* shapes = reinterpret_cast<const TStaffLineShapes*>(&OutputPageData.lineShapes[0]);
    ASSERT_TRUE(HNPPrepareParse(records, shapes, count));
    ASSERT_TRUE(HNPRunParse(nullptr, nullptr, nullptr, nullptr));
    std::vector<THNPChord> chords;
    auto chord = std::make_unique<THNPChord>();
    for (int16_t s = -1; s < count; ++s)
        for (int16_t n = 0; HNPGetResult(kHNPChords, s, n, chord.get()); ++n) chords.push_back(*chord);
    for (const char* value : {"1", "2"})
    {
        const int code = value == std::string("1") ? 7 : 8;
        int heads = 0, found = 0, stemless = 0, coded = 0;
        for (const HeadMark& h : ReadHeads(kTruths + name + ".truth"))
        {
            if (h.duration != value) continue;
            ++heads;
            const THNPChord* on = nullptr;
            for (const THNPChord& c : chords)
                if (c.rect[1] <= h.x && h.x <= c.rect[3] && std::min(c.rect[0], c.rect[2]) <= h.y &&
                    h.y <= std::max(c.rect[0], c.rect[2]))
                    on = &c;
            if (!on) continue;
            ++found;
            stemless += on->duration == 7 || on->duration == 8;
            coded += on->duration == code;
        }
        const char* kind = code == 7 ? "whole notes" : "breves";
        std::printf("%s %s: %d heads, %d under a chord, %d stemless chords, %d with code %d\n", name.c_str(), kind,
                    heads, found, stemless, coded, code);
        RecordProperty(std::string(kind) + " stemless", std::to_string(stemless) + "/" + std::to_string(heads));
    }
}

}  // namespace stemlesspages
