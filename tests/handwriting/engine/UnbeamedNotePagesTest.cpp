// Typeset pages of unbeamed notes through the facade, their stave lines removed as the reading task
// removes them: the share of the truth's unbeamed notes (chords counted once) whose chord record
// holds the truth's staff positions, duration code, tail count and dot count, per page and in all.
#include "EngineFixture.h"
#include "TruthPageFixture.h"
#include "PageKindsFacade.h"
#include "ScannedPage.h"

#include "engine/EngineFacade.h"
#include "engine/ResultRecords.h"
#include "reading/task/StaveRecord.h"

#include "../../reading/TruthPageReading.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace notepages {

const std::string kTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";
const std::string kPageTruths = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

// A head entry's position less this is the truth's (16 the middle line): the record counts 28 for
// its staff's bottom line, the truth 12.
constexpr int kRecordPositionOffset = 16;

// An exact time in whole notes.
struct Time
{
    long n = 0, d = 1;
    bool operator==(const Time& o) const { return n * o.d == o.n * d; }
    Time operator+(const Time& o) const
    {
        Time t{n * o.d + o.n * d, d * o.d};
        const long g = std::gcd(t.n, t.d);
        return {t.n / g, t.d / g};
    }
};

Time ReadTime(const std::string& text)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return {std::stol(text), 1};
    return {std::stol(text.substr(0, slash)), std::stol(text.substr(slash + 1))};
}

// One note of the truth: its heads (a chord's heads share a stem) and what its record should say.
struct Note
{
    int staff = 0, system = 0;
    Time onset, length;
    std::string stem;  // up, down or none
    int stemTop = 0, stemBottom = 0;
    std::vector<pagekinds::Mark> heads;
    std::vector<int> positions;  // the truth's, 16 the middle line
    int duration = -1, tails = 0, dots = 0;
    bool beamed = false;
};

// The value and dots a length is drawn with: duration codes 8 breve, 7 whole, 6 half, 5 quarter,
// 4 eighth, 3 sixteenth, 2 thirty-second; false for a length no note has.
bool DrawnValue(const Time& length, int& duration, int& tails, int& dots)
{
    for (dots = 0; dots <= 3; ++dots)
    {
        // length = base x (2 - 2^-dots)
        const long scale = (2L << dots) - 1, n = length.n * (1L << dots), d = length.d * scale;
        const long g = std::gcd(n, d), bn = n / g, bd = d / g;
        if (bn == 2 && bd == 1) return duration = 8, tails = 0, true;
        if (bn != 1 || (bd & (bd - 1)) != 0 || bd > 32) continue;
        int k = 0;
        while ((1L << k) < bd) ++k;
        duration = 7 - k, tails = std::max(k - 2, 0);
        return true;
    }
    return false;
}

std::vector<Note> ReadNotes(const std::string& page)
{
    std::vector<Note> notes;
    std::map<int, int> systemOf;
    std::ifstream in(kTruths + page + ".truth");
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream f(line);
        std::string kind;
        if (!(f >> kind)) continue;
        if (kind == "staff")
        {
            int index, system;
            if (f >> index >> system) systemOf[index] = system;
            continue;
        }
        if (kind != "head") continue;
        pagekinds::Mark box;
        int position, midi, top, bottom;
        std::string onset, length, stem;
        if (!(f >> box.staff >> box.left >> box.top >> box.right >> box.bottom >> position >> onset >> midi >> length >>
              stem >> top >> bottom))
            continue;
        box.right -= 1, box.bottom -= 1;  // the truth's right and bottom are exclusive
        const Time at = ReadTime(onset), len = ReadTime(length);
        // A chord's heads share their stem (a stemless chord its onset and columns).
        Note* chord = nullptr;
        for (Note& n : notes)
            if (n.staff == box.staff && n.onset == at && n.stem == stem &&
                (stem == "none" ? pagekinds::Overlap(n.heads[0].left, n.heads[0].right, box.left, box.right)
                                : std::abs(n.stemTop - top) <= 1 && std::abs(n.stemBottom - bottom) <= 1))
                chord = &n;
        if (!chord)
        {
            chord = &notes.emplace_back();
            chord->staff = box.staff, chord->system = systemOf[box.staff];
            chord->onset = at, chord->length = len, chord->stem = stem, chord->stemTop = top, chord->stemBottom = bottom;
            if (!DrawnValue(len, chord->duration, chord->tails, chord->dots)) chord->duration = -1;
        }
        chord->heads.push_back(box);
        chord->positions.push_back(position);
    }
    // The sources beam every short note that another short note of its system follows or precedes
    // at once (staves change within a group); one flagged note next to a beamed group is lost to the
    // measure that way, none beamed is taken for flagged.
    for (Note& n : notes)
    {
        std::sort(n.positions.begin(), n.positions.end());
        if (n.tails == 0) continue;
        for (const Note& o : notes)
            if (&o != &n && o.tails > 0 && o.system == n.system && (n.onset + n.length == o.onset || o.onset + o.length == n.onset))
                n.beamed = true;
    }
    return notes;
}

struct Share
{
    int notes = 0, right = 0, placed = 0, found = 0;
    double Percent() const { return notes ? 100.0 * right / notes : 0.0; }
    void Add(const Share& o) { notes += o.notes, right += o.right, placed += o.placed, found += o.found; }
};

struct StaffChord
{
    int staff;
    THNPChord chord;
};

// The chords of the page's staves, each with its staff.
std::vector<StaffChord> CollectChords(int32_t staves)
{
    std::vector<StaffChord> out;
    auto chord = std::make_unique<THNPChord>();
    for (int16_t s = -1; s < staves; ++s)
        for (int16_t n = 0; HNPGetResult(kHNPChords, s, n, chord.get()); ++n) out.push_back({s, *chord});
    return out;
}

// A note is right when the last chord record over one of its heads (as the ink bars' scorer takes
// the last record over a note) lies on the note's staff and gives its positions, duration code,
// tails and dots.
Share Measure(const std::vector<Note>& notes, const std::vector<StaffChord>& chords, const char* page, bool verbose)
{
    Share s;
    for (const Note& t : notes)
    {
        if (t.beamed || t.duration < 0) continue;
        ++s.notes;
        const StaffChord* match = nullptr;
        for (const StaffChord& c : chords)
            for (int h = 0; h < c.chord.headCount && h < 32; ++h)
                for (const pagekinds::Mark& m : t.heads)
                    if (pagekinds::Meets(c.chord.heads[h].rect, m, 1)) match = &c;
        std::vector<int> positions;
        if (match)
            for (int h = 0; h < match->chord.headCount && h < 32; ++h)
                positions.push_back(int(match->chord.heads[h].position) - kRecordPositionOffset);
        std::sort(positions.begin(), positions.end());
        const bool placed = match && match->staff == t.staff && positions == t.positions;
        const bool right = placed && match->chord.duration == t.duration && match->chord.strokeCount == t.tails &&
                           match->chord.dotCount == t.dots;
        s.found += match != nullptr, s.placed += placed, s.right += right;
        if (verbose && !right)
        {
            std::string want, got;
            for (int p : t.positions) want += " " + std::to_string(p);
            for (int p : positions) got += " " + std::to_string(p);
            std::printf("  %s staff %d x %d onset %ld/%ld: want%s d%d t%d .%d; ", page, t.staff, t.heads[0].left,
                        t.onset.n, t.onset.d, want.c_str(), t.duration, t.tails, t.dots);
            if (match)
                std::printf("read staff %d%s d%d t%d .%d\n", match->staff, got.c_str(), match->chord.duration,
                            match->chord.strokeCount, match->chord.dotCount);
            else
                std::printf("no record\n");
        }
    }
    return s;
}

struct NotePage
{
    const char* name;
    double floor = 0;  // percent of the page's unbeamed notes right: what is reached
};

class UnbeamedNotePages : public TruthPageEngineTest, public ::testing::WithParamInterface<NotePage>
{
protected:
    // The pages read so far, in all.
    static Share& Total()
    {
        static Share total;
        return total;
    }
    static void TearDownTestSuite()
    {
        if (Total().notes)
            std::printf("in all: unbeamed notes %d of %d right (%.1f %%), %d placed, %d found\n", Total().right,
                        Total().notes, Total().Percent(), Total().placed, Total().found);
        Total() = Share();
    }

    // The page read through the facade as the reading task hands it over and measured; false when
    // the page was not made.
    bool Read(const NotePage& p, Share& share)
    {
        PageTruth truth;
        if (!LoadTruthPage(kPageTruths, kMade, p.name, truth)) return false;
        const scanned::PageRows page = scanned::LoadedPageRows();
        TStaveRecord records[kStaveRecordSlots];
        int32_t count = 0;
        scanned::PageRows work;
        EXPECT_TRUE(pagekinds::PrepareWithoutStaveLines(page, records, count, work));
        EXPECT_TRUE(HNPRunParse(nullptr, nullptr, nullptr, nullptr));
        const std::vector<StaffChord> chords = CollectChords(count);
        share = Measure(ReadNotes(p.name), chords, p.name, true);
        Total().Add(share);
        std::printf("%s: %d staves, %zu chord records; unbeamed notes %d of %d right (%.1f %%), %d placed, %d found\n",
                    p.name, count, chords.size(), share.right, share.notes, share.Percent(), share.placed, share.found);
        RecordProperty("unbeamed notes", std::to_string(share.right) + "/" + std::to_string(share.notes));
        return true;
    }
};

class UnbeamedNotePageFloors : public UnbeamedNotePages
{
};
class UnbeamedNotePageMeasures : public UnbeamedNotePages
{
};

// The pages whose whole parse takes a second at most: floors at what they reach.
TEST_P(UnbeamedNotePageFloors, NotesOfTheTruth)
{
    Share s;
    if (!Read(GetParam(), s)) GTEST_SKIP() << GetParam().name << " was not made";
    EXPECT_GT(s.notes, 0);
    EXPECT_GE(s.Percent(), GetParam().floor);
}

// A measure, not a unit test: every page of unbeamed notes, up to twenty seconds a page, and the
// share in all. Run it with --gtest_also_run_disabled_tests --gtest_filter='*UnbeamedNotePageMeasures*'.
TEST_P(UnbeamedNotePageMeasures, DISABLED_NotesOfTheTruth)
{
    Share s;
    if (!Read(GetParam(), s)) GTEST_SKIP() << GetParam().name << " was not made";
}

INSTANTIATE_TEST_SUITE_P(Pages, UnbeamedNotePageFloors,
                         ::testing::Values(NotePage{"single-300", 95}, NotePage{"piano-300", 100},
                                           NotePage{"noteheads-b-300", 55.8}),
                         PageParamName<NotePage>);

INSTANTIATE_TEST_SUITE_P(Pages, UnbeamedNotePageMeasures,
                         ::testing::Values(NotePage{"notevalues-300"}, NotePage{"noteheads-a-300"},
                                           NotePage{"noteheads-b-300"}, NotePage{"single-300"}, NotePage{"piano-300"},
                                           NotePage{"appendages-300"}, NotePage{"melody-300"}),
                         PageParamName<NotePage>);

}  // namespace notepages
