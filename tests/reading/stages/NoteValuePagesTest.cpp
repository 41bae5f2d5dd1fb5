// Typeset pages of note values (wholes to 32nds, flat, slanted and cross-staff beams, flags up and
// down, chords, two voices, cue notes) at 300 and 600 dpi, clean and worn: the heads the notehead
// stage finds are given their duration and stem direction by the note-value stage. The figures are
// printed per page and per value.
#include "PageTruth.h"
#include "TestPages.h"

#include "reading/stages/NoteValueStage.h"
#include "reading/stages/NoteheadStage.h"
#include "reading/interpretation/PageStaffMetrics.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/CandidatePairTests.h"
#include "reading/stages/StemEndMeasurement.h"

#include "NoteheadPage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

const std::string kTruths = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kScoreTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

// A head as the truth gives it. The staff counts through the whole page, not within a system, and
// left, right and position are what ties it to a candidate.
struct ValueHead {
    int32_t staff, left, right, position;
    int32_t kind;      // the head kind the value gives: 7 whole ... 2 a 32nd
    int32_t stem;      // 0 up, 1 down, -1 none
    bool small;
};
// A stave's place in the list serves as its number, so the truth must list the staves in page
// order. The index written in the file is read but not used.
struct ValueStaff { int32_t system, left, right, top, bottom; };

// Matches the length as text. A length outside the table, such as a dotted 3/8, gives -1, and the
// test leaves that head out of its figures.
int32_t KindOfLength(const std::string& length)
{
    static const std::map<std::string, int32_t> kinds = {{"1", 7},    {"1/2", 6},  {"1/4", 5},
                                                         {"1/8", 4},  {"1/16", 3}, {"1/32", 2}};
    const auto k = kinds.find(length);
    return k == kinds.end() ? -1 : k->second;
}

// Reads staves and heads in one pass, then marks the cue heads in a second, since the typical
// width is known only once all heads are in. A file that cannot be opened leaves both lists empty,
// which the caller checks for the staves.
void ReadValueTruth(const std::string& path, std::vector<ValueStaff>& staves, std::vector<ValueHead>& heads)
{
    std::ifstream in(path);
    std::vector<int32_t> widths;
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string key, onset, midi, length, stem;
        int32_t index, top, bottom;
        w >> key;
        if (key == "staff") {
            ValueStaff s;
            w >> index >> s.system >> s.left >> s.right >> s.top >> s.bottom;
            staves.push_back(s);
        } else if (key == "head") {
            ValueHead h;
            w >> h.staff >> h.left >> top >> h.right >> bottom >> h.position >> onset >> midi >> length >> stem;
            h.kind = KindOfLength(length);
            // The truth names a chord head's stem by the stem's top alone, so the lower heads of a
            // chord with its stem down read "up"; the stem's two ends tell which way it leaves the head.
            int32_t stemTop = 0, stemBottom = 0;
            w >> stemTop >> stemBottom;
            const int32_t middle = (top + bottom) / 2;
            // The longer part of the stem tells its direction. With the head's middle at 110, a
            // stem from 40 to 112 reaches 70 above and 2 below, so it is up (0); one from 108 to
            // 180 is down (1). Equal parts count as down.
            h.stem = stem == "none" ? -1 : middle - stemTop > stemBottom - middle ? 0 : 1;
            h.small = false;
            heads.push_back(h);
            widths.push_back(h.right - h.left);
        }
    }
    if (widths.empty())
        return;
    // The median width is hardly moved by a minority of narrow heads. With a typical width of 30
    // the limit is 24, so a head 23 wide is small and one 24 wide is not.
    std::vector<int32_t> sorted = widths;
    std::sort(sorted.begin(), sorted.end());
    const int32_t typical = sorted[sorted.size() / 2];
    for (ValueHead& h : heads)
        h.small = (h.right - h.left) * 10 < typical * 8;   // cue heads are the narrow ones
}

// The staff line's thickness: the most frequent height of the ink run through the top line.
int32_t TopLineThickness(const PagePixels& p, const ValueStaff& s)
{
    std::map<int32_t, int32_t> runs;
    // Samples every eleventh column, keeping 30 pixels off both ends of the stave. The search for
    // ink starts 3 rows above the nominal top, so a line slightly off its place is still met at
    // its upper edge.
    for (int32_t x = s.left + 30; x < s.right - 30; x += 11) {
        int32_t y = s.top - 3;
        while (y < s.top + 4 && !p.bit(x, y))
            ++y;
        int32_t h = 0;
        // The cap of 12 keeps a stem or another tall shape on the line from being measured to its
        // end. Such runs are then outvoted by those of the bare line.
        while (y + h < p.height && p.bit(x, y + h) && h < 12)
            ++h;
        if (h > 0)
            ++runs[h];
    }
    // The map runs from thin to thick and only a higher count replaces the best, so a tie goes to
    // the thinner run. With no ink found the thickness is 1.
    int32_t best = 1, most = 0;
    for (const auto& [h, n] : runs)
        if (n > most)
            best = h, most = n;
    return best;
}

// For each index right is at most found, and found at most heads, because a head goes through the
// three counts in that order.
struct ValueFigures {
    int32_t heads[8] = {}, found[8] = {}, right[8] = {};   // by kind 2-7; 0 the cue heads
};

class NoteValuePages : public ::testing::TestWithParam<std::string> {
protected:
    // Runs after a skip or a fatal assertion as well, so the page and the stave shapes do not leak
    // into the next test.
    void TearDown() override
    {
        ReleaseTruthPage();
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        PageStore.CurrentPageIndex = -1;
        ResetInterpretationScale();
    }
};

TEST_P(NoteValuePages, FoundHeadsGetTheirDurationAndStem)
{
    if (!NoteheadPage::LoadNotation())
        GTEST_SKIP() << "no Notation in the build's resources";
    PageTruth pageTruth;
    if (!LoadTruthPage(kTruths, kMade, GetParam(), pageTruth))
        GTEST_SKIP() << "page image not made (lilypond or ImageMagick missing)";
    std::vector<ValueStaff> truthStaves;
    std::vector<ValueHead> heads;
    // The clean and the worn page of one resolution share a truth file: notevalues-300-degraded is
    // measured against notevalues-300.truth.
    ReadValueTruth(kScoreTruths + "notevalues-" + std::to_string(pageTruth.resolution) + ".truth", truthStaves, heads);
    ASSERT_FALSE(truthStaves.empty());
    const PagePixels pixels = PixelsOf(CurrentPageImage.load());

    ResetInterpretationScale();
    InitSlantTables();
    ReadingActive = false;
    ReadingPageData.resolution = pageTruth.resolution;
    ReadingPageData.imageWidth = pixels.width;
    ReadingPageData.imageHeight = pixels.height;
    PageStore.CurrentPageIndex = 0;
    int32_t staveCount = int32_t(truthStaves.size());
    std::vector<TStaveRecord> staves(truthStaves.size());
    for (int32_t n = 0; n < staveCount; ++n) {
        const ValueStaff& t = truthStaves[size_t(n)];
        TStaveRecord& r = staves[size_t(n)];
        r.left = int16_t(t.left), r.right = int16_t(t.right), r.top = int16_t(t.top), r.bottom = int16_t(t.bottom);
        r.lineCount = 5, r.kind = 0, r.system = int16_t(t.system);
        // Staves are numbered from 1 within their system, so systems 0, 0, 1 give 1, 2, 1. The
        // number builds on the record before, so the loop must go upwards.
        r.systemIndex = int16_t(n > 0 && truthStaves[size_t(n - 1)].system == t.system ? staves[size_t(n - 1)].systemIndex + 1 : 1);
        r.thickness = int16_t(TopLineThickness(pixels, t));
        r.midX = int16_t((t.left + t.right) / 2), r.midY = r.rightY = int16_t(t.top);
        // Describes a perfectly straight stave: at each sample a line has the same offset from the
        // top line. A height of 80 gives 0, 20, 40, 60 and 80, and line slots past the fifth are
        // 0.
        for (int32_t j = 0; j < StaffShapeLines; ++j)
            for (int32_t k = 0; k < StaffShapeSamples; ++k)
                ReadingPageData.lineShapes[n][j][k] = int16_t(j < 5 ? std::lround(j * (t.bottom - t.top) / 4.0) : 0);
        ReadingPageData.shapesValid[n] = 1;
    }
    // The stages read the page with its lines erased, as the reading task leaves it.
    const int32_t wordsLess1 = int32_t(pixels.rowBytes / 4) - 1;
    // The whole page is copied first, so everything outside the stave strips stays as it was. The
    // original pixels are kept because the head finder is given them, while the note-value stage
    // is given this copy.
    std::vector<uint32_t> work(size_t(pixels.rowBytes / 4) * size_t(pixels.height));
    std::memcpy(work.data(), pixels.data, work.size() * 4);
    for (int32_t n = 0; n < staveCount; ++n) {
        int32_t rows = 0;
        CopyStaveStrip(reinterpret_cast<const uint32_t*>(pixels.data), work.data(), nullptr, wordsLess1, -1, nullptr,
                       staves.data(), staveCount, n, &rows);
    }
    const BitImage workImage{reinterpret_cast<const uint8_t*>(work.data()), wordsLess1, pixels.width, pixels.height};
    NoteheadEngine() = EngineRecordCalls();
    // Without this call no engine candidates are added through it, so the figures measure the
    // stage's own scan.
    NoteheadEngine().addEngineNoteCandidates = nullptr;
    ReadOptions().readSmallNotes = true;
    PollReadCancel(0);

    ValueFigures f;
    std::vector<TNoteCandidate> notes(kNoteCandidateSlots);
    std::vector<TRecognisedSymbol> symbols(1040);
    NoteheadRun run;
    // Takes one system at a time. The staves of a system must stand next to each other in the
    // list, since a change of system number ends the group.
    for (int32_t first = 0; first < staveCount;) {
        int32_t end = first + 1;
        while (end < staveCount && staves[size_t(end)].system == staves[size_t(first)].system)
            ++end;
        int32_t count = 0, symbolCount = 0;
        std::vector<int32_t> staveOf;
        // The candidates of all staves in the system gather in one list before any values are
        // read, because a beam may join heads on two staves. The stave number passed for a head is
        // counted from the system's first stave.
        for (int32_t n = first; n < end; ++n) {
            EXPECT_TRUE(FindNoteheads(run, pixels.data, wordsLess1, pixels.height - 1, staves.data(), &staveCount, n,
                                      notes.data(), &count, n - first, first));
        }
        EXPECT_TRUE(FindNoteValues(workImage, staves.data(), staveCount, notes.data(), &count, symbols.data(),
                                   &symbolCount, first));
        // Heads of other systems are passed over here and counted in their own round, so each head
        // with a known length is counted once.
        for (const ValueHead& h : heads) {
            if (h.staff < first || h.staff >= end || h.kind < 0)
                continue;
            const int32_t k = h.small ? 0 : h.kind;
            ++f.heads[k];
            // A candidate matches when it is on the same stave and position and covers the middle
            // of the true head. This allows for small differences in the edges and keeps the heads
            // of a chord apart by their position.
            const int32_t cx = (h.left + h.right) / 2;
            int32_t at = -1, matches = 0;
            for (int32_t i = 0; i < count; ++i) {
                const TNoteCandidate& c = notes[size_t(i)];
                const bool live = c.doubt <= kLastCountingDoubt || c.doubt == 4660;
                if (live && c.staffNumber == h.staff - first && c.position == h.position && c.left <= cx &&
                    c.right >= cx)
                    at = i, ++matches;
            }
            // No match means the head was missed, and two or more leave it open which candidate is
            // meant. Both count against found and never reach the duration check.
            if (matches != 1)
                continue;
            ++f.found[k];
            const TNoteCandidate& c = notes[size_t(at)];
            // A breve head is accepted as a whole, since the truth has no kind of its own for it.
            const int32_t kind = c.headCode == kHeadBreve ? 7 : c.headCode;
            // A head without a stem in the truth is judged by its kind alone.
            const bool stemRight = h.stem < 0 || c.stemDown == h.stem;
            if (kind == h.kind && stemRight)
                ++f.right[k];
            else if (std::getenv("VT_NOTEVALUE_MISSES"))
                std::printf("miss staff %d x %d pos %d: truth %d %d, read %d %d (doubt %d, confidence %d, lengths %d %d %d "
                            "%d, second %d %d %d %d)\n",
                            h.staff, h.left, h.position, h.kind, h.stem, kind, c.stemDown, c.doubt, c.confidence,
                            c.stemLength[0], c.stemLength[1], c.stemLength[2], c.stemLength[3],
                            SecondEstimate(c, 0), SecondEstimate(c, 1), SecondEstimate(c, 2), SecondEstimate(c, 3));
        }
        first = end;
    }
    // Puts back the engine call that was cleared above.
    NoteheadEngine() = EngineRecordCalls();
    const char* names[8] = {"cue", "", "32nd", "16th", "8th", "quarter", "half", "whole"};
    int32_t all = 0, found = 0, right = 0;
    std::printf("%s:", GetParam().c_str());
    for (int32_t k = 0; k < 8; ++k) {
        all += f.heads[k], found += f.found[k], right += f.right[k];
        if (f.heads[k])
            std::printf(" %s %d/%d of %d", names[k], f.right[k], f.found[k], f.heads[k]);
    }
    // The percentage is taken of the heads found, not of all heads. The divisor is at least 1, so
    // a page with nothing found prints 0.
    std::printf("; all %d/%d found (%.1f %%) of %d heads\n", right, found, 100.0 * right / std::max(1, found), all);
    // Measured: 97.2-98.1 % on every page (the aim is 97 % clean, 90 % worn). The misses are heads
    // of two voices that keep a weak stem through the other voice's head: the own scan gives them
    // confidence 100, and the arbitration leaves the stems of certain heads as they are.
    EXPECT_GE(found * 10, all * 8);
    // In whole numbers, 200 found heads need 194 right. With nothing found this check would hold
    // by itself, so the one before it, four fifths of all heads found, has to stand beside it.
    EXPECT_GE(right * 100, found * 97);
}

// The truth file is chosen by the page's resolution, so a page added here needs a notevalues truth
// for its own resolution.
INSTANTIATE_TEST_SUITE_P(Pages, NoteValuePages,
                         ::testing::Values("notevalues-300", "notevalues-600", "notevalues-300-degraded",
                                           "notevalues-600-degraded"),
                         PageTestName);

}  // namespace
