// The articulation stage on a typeset page of marks above and below single notes and chords, with
// the "Notation" mark blocks the build renders. The heads are given from the page's truth (so the
// figure is the stage's own, not the head finder's): a mark is right when the head it belongs to
// carries a mark of its code where the mark is drawn. The shares are printed per class.
#include "reading/stages/ArticulationStage.h"
#include "reading/stages/ClassifierData.h"
#include "reading/task/PagePixels.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/stages/SymbolCodes.h"
#include "text/OutlineTracer.h"

#include "PageTruth.h"
#include "TestPages.h"
#include "TruthPageReading.h"

#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

const std::string kTruths = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kScoreTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

struct Box { int32_t left, top, right, bottom; };
struct TruthHead { int32_t staff; Box box; int32_t position; std::string onset, length, stem; int32_t stemTop, stemBottom; };
struct TruthMark { int32_t staff; Box box; std::string type; int32_t direction; std::string onset; };

// The codes a drawn mark may be read as (the classes that share a shape).
std::vector<int32_t> CodesOf(const std::string& type)
{
    static const std::map<std::string, std::vector<int32_t>> codes = {
        {"fermata", {144, 145}}, {"staccato", {149}}, {"staccatissimo", {150, 151}}, {"accent", {152}},
        {"marcato", {153, 154}}, {"tenuto", {155}},   {"upbow", {156}},              {"downbow", {157}},
    };
    const auto it = codes.find(type);
    return it == codes.end() ? std::vector<int32_t>{} : it->second;
}

// The staff, head and mark lines of a score truth file (tab separated, see make-score-truth.py).
void ReadTruth(const std::string& path, std::vector<Box>& staves, std::vector<TruthHead>& heads,
               std::vector<TruthMark>& marks)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string word; std::getline(fields, word, '\t');)
            f.push_back(word);
        auto n = [&f](size_t i) { return i < f.size() ? std::atoi(f[i].c_str()) : 0; };
        auto word = [&f](size_t i) { return i < f.size() ? f[i] : std::string(); };
        if (word(0) == "staff")   // index system left right top-line bottom-line
            staves.push_back(Box{n(3), n(5), n(4), n(6)});
        else if (word(0) == "head")
            heads.push_back(TruthHead{n(1), Box{n(2), n(3), n(4), n(5)}, n(6), word(7), word(9), word(10), n(11), n(12)});
        else if (word(0) == "mark")
            marks.push_back(TruthMark{n(1), Box{n(2), n(3), n(4), n(5)}, word(6), n(7), word(8)});
    }
}

bool Overlap(const Box& a, const TAttachedMark& m, int32_t slack)
{
    return m.left <= a.right + slack && m.right >= a.left - slack && m.top <= a.bottom + slack &&
           m.bottom >= a.top - slack;
}

class ArticulationPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartTracedTruthPageReading();
        ReadingRun.ProgressSuppressed = 1;
        // Read as during a reading run: the stave lines from their traced shapes, not spaced
        // evenly between the stave record's top and bottom.
        ReadingActive = true;
    }
    std::vector<uint8_t> moves;
    void TearDown() override
    {
        SetTraceMoveTable(nullptr);
        Interpretation().readImage = BitImageView{};
        ReadingRun.ProgressSuppressed = 0;
        ReadingActive = false;
        StopTracedTruthPageReading();
    }
};

TEST_F(ArticulationPages, MarksAboveAndBelowNotesAndChordsOfATypesetPage)
{
    const std::filesystem::path notation = std::filesystem::path(VT_RESOURCE_DIR) / "Notation";
    if (!ClassifierData.notationLoaded &&
        !(std::filesystem::exists(notation) && LoadNotationFile(notation.u16string().c_str())))
        GTEST_SKIP() << "no Notation in the build's resources (tools/notation)";
    // The move table the component search traces with, as start-up installs it.
    std::ifstream table(std::string(VT_RESOURCE_DIR) + "/otable", std::ios::binary);
    moves.assign(std::istreambuf_iterator<char>(table), std::istreambuf_iterator<char>());
    if (moves.size() != size_t(kMoveTableBytes))
        GTEST_SKIP() << "the move table \"otable\" was not made in " << VT_RESOURCE_DIR;
    SetTraceMoveTable(moves.data());
    PageTruth pageTruth;
    PagePixels pixels;
    BitImageView view;
    std::vector<TStaveRecord> staves(kStaveRecordSlots);
    int32_t staveCount = 0;
    if (!LoadTracedTruthPage(kTruths, kMade, "articulation-300", pageTruth, pixels, view, staves.data(), staveCount))
        GTEST_SKIP() << "page image not made (lilypond or ImageMagick missing)";
    std::vector<Box> truthStaves;
    std::vector<TruthHead> heads;
    std::vector<TruthMark> marks;
    ReadTruth(kScoreTruths + "articulation-300.truth", truthStaves, heads, marks);
    ASSERT_EQ(staveCount, int32_t(truthStaves.size()));
    ASSERT_GE(marks.size(), 30u);
    for (int32_t n = 0; n < staveCount; ++n) {
        EXPECT_NEAR(staves[size_t(n)].top, truthStaves[size_t(n)].top, 3) << "stave " << n;
        staves[size_t(n)].systemIndex = 1;
    }

    // The heads as the notehead stage gives them: a chord's outer heads marked, stems from the truth.
    std::vector<TNoteCandidate> notes(kNoteCandidateSlots);
    const BitImage image{pixels.data, int32_t(pixels.rowBytes / 4) - 1, pixels.width, pixels.height};
    std::vector<TRecognisedSymbol> symbols(kSymbolRecordSlots);
    std::map<std::string, std::pair<int32_t, int32_t>> shares;   // class: right, drawn
    int32_t right = 0, readMarks = 0, matched = 0, bowingsBelow = 0, bowingsReadBelow = 0;
    for (int32_t s = 0; s < staveCount; ++s) {
        const double space = (truthStaves[size_t(s)].bottom - truthStaves[size_t(s)].top) / 4.0;
        int32_t noteCount = 0, symbolCount = 0;
        std::vector<size_t> headOf;
        for (size_t h = 0; h < heads.size(); ++h) {
            const TruthHead& t = heads[h];
            if (t.staff != s)
                continue;
            TNoteCandidate& n = notes[size_t(noteCount++)];
            n = TNoteCandidate{};
            n.left = int16_t(t.box.left), n.right = int16_t(t.box.right - 1);
            n.top = int16_t(t.box.top), n.bottom = int16_t(t.box.bottom - 1);
            n.position = int16_t(t.position);
            n.headCode = t.length == "1" ? kHeadWhole : t.length == "1/2" ? kHeadWhite : kHeadBlack;
            n.source = kSourceOwnScan;
            n.spaceHeight = int16_t(std::lround(space));
            // The heads of a chord share one stem; the truth names its direction per head (the
            // lowest head of a stem-down chord has the stem above it too), so the direction is
            // read from the stem's ends beyond the chord's outer heads.
            int32_t chordTop = t.box.top, chordBottom = t.box.bottom;
            for (const TruthHead& o : heads)
                if (o.staff == s && o.onset == t.onset)
                    chordTop = std::min(chordTop, o.box.top), chordBottom = std::max(chordBottom, o.box.bottom);
            const bool stemmed = t.stem != "none";
            const bool down = stemmed && t.stemBottom > chordBottom + space / 2;
            const bool up = stemmed && !down && t.stemTop < chordTop - space / 2;
            n.stemDown = down;
            n.stemOnRight = up;
            const double stem = up     ? (t.box.top - t.stemTop + space / 2) / space
                              : down ? (t.stemBottom - t.box.top - space / 2) / space : 0;
            for (int16_t& l : n.stemLength)
                l = int16_t(std::lround(std::max(0.0, stem)));
            bool highest = true, lowest = true;
            for (const TruthHead& o : heads)
                if (o.staff == s && o.onset == t.onset) {
                    highest = highest && o.position <= t.position;
                    lowest = lowest && o.position >= t.position;
                }
            n.isHighest = highest, n.isLowest = lowest;
            headOf.push_back(h);
        }
        ASSERT_TRUE(FindArticulation(image, staves.data(), staveCount, notes.data(), &noteCount, symbols.data(),
                                     &symbolCount, s, nullptr, 0, nullptr, 0, ArticulationSettings{}));
        std::string read;
        for (int32_t i = 0; i < noteCount; ++i)
            for (int32_t k = 0; k < notes[size_t(i)].markCount; ++k) {
                const TAttachedMark& m = notes[size_t(i)].marks[k];
                if (SymbolCode::IsArticulationMark(m.code) && m.doubt <= kLastCountingDoubt) {
                    ++readMarks;
                    bowingsReadBelow += m.code >= 156 && m.top > notes[size_t(i)].bottom;
                    read += " " + std::to_string(m.code) + "@" + std::to_string(m.left) + "," + std::to_string(m.top);
                }
            }
        std::printf("stave %d read:%s\n", s, read.c_str());
        // Each drawn mark: the outer head on its side of the chord at its onset carries it.
        for (const TruthMark& t : marks) {
            if (t.staff != s)
                continue;
            ++shares[t.type].second;
            // Bowings are looked for above the notes only.
            bowingsBelow += t.direction < 0 && (t.type == "upbow" || t.type == "downbow");
            const std::vector<int32_t> codes = CodesOf(t.type);
            bool found = false;
            for (int32_t i = 0; i < noteCount && !found; ++i) {
                const TruthHead& h = heads[headOf[size_t(i)]];
                const TNoteCandidate& n = notes[size_t(i)];
                if (h.onset != t.onset || !(t.direction > 0 ? n.isHighest : n.isLowest))
                    continue;
                for (int32_t k = 0; k < n.markCount && !found; ++k)
                    found = n.marks[k].doubt <= kLastCountingDoubt &&
                            std::find(codes.begin(), codes.end(), n.marks[k].code) != codes.end() &&
                            Overlap(t.box, n.marks[k], int32_t(space / 2));
            }
            if (found) {
                ++shares[t.type].first;
                ++right;
            }
            matched += found;
        }
    }
    for (const auto& [name, share] : shares)
        std::printf("%-14s %2d of %2d right\n", name.c_str(), share.first, share.second);
    const int32_t drawn = int32_t(marks.size());
    const int32_t sought = drawn - bowingsBelow, extra = readMarks - matched;
    std::printf("articulation: %d of %d right (%d %%; of the %d sought, bowings below left out: %d %%), %d extra of "
                "%d read\n", right, drawn, right * 100 / drawn, sought, right * 100 / sought, extra, readMarks);
    // What holds now: every mark sought on the right note with its code (the bowings below notes
    // are never looked for), 90 % of all drawn, at most 3 % extra, and no bowing read below a note.
    EXPECT_EQ(right, sought);
    EXPECT_GE(right * 100, drawn * 90);
    EXPECT_LE(extra * 100, readMarks * 3);
    EXPECT_EQ(bowingsReadBelow, 0);
    EXPECT_GT(bowingsBelow, 0);
}

}  // namespace
