// A typeset page of accidentals (single and two-sign, in chords, on cue notes), augmentation dots
// (one to three, dotted chords), slurs over and under, ties over bar lines and hairpins above and
// below, clean and worn: with the heads where the truth puts them, its clefs, time signature and bar
// lines as the symbols of the group, and the staves found and traced,
// the appendage stage gives each head its sign and dots, and the slur stage finds the curves and
// hairpin lines with their ends within one space. The figures are printed per page.
#include "StaveGroupTables.h"
#include "TruthPageReading.h"

#include "reading/stages/Accidentals.h"
#include "reading/stages/ClassifierData.h"
#include "reading/interpretation/CurveAttachment.h"
#include "reading/stages/CurveLineCandidates.h"
#include "reading/interpretation/LinePairing.h"
#include "reading/stages/NoteheadStage.h"
#include "reading/stages/SlurStage.h"
#include "reading/stages/SymbolCodes.h"
#include "pages/SmallHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

namespace {

// Scores the appendage and slur stages against a truth file, one parameterised run per Guard. The
// fixture sets up the process-wide reading state, and the test loads a page and its truth, scans
// the noteheads of every stave, then rebuilds the note list of each stave from the truth in scan
// order. FindAppenditures works on that list first. FindSlursTiesHairpins then gets the same notes
// and symbols, so the order of the two calls matters. Results go into Tally counters summed over
// the staves, which are printed before they are held against the Guard's percentages.
const std::string kTruths = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
// ReadAppendageTruth reads from here, while kTruths and kMade are handed to LoadTracedTruthPage
// for the page itself.
const std::string kScoreTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

// Pixel rectangle whose right and bottom lie one past the last column and row, which is why the
// test subtracts 1 when it fills records with inclusive edges.
struct Box {
    int32_t staff = 0, left = 0, top = 0, right = 0, bottom = 0;
    // Compares the stave and the top left corner only, so an accidental or dots line finds its
    // head even if the right or bottom edge differs.
    bool same(const Box& o) const { return staff == o.staff && left == o.left && top == o.top; }
};
// In accidental and dots, 0 means the head has none. Heads of one stave with the same onset text
// are treated as a chord when the stem is worked out.
struct HeadTruth {
    Box box;
    int32_t position = 0;
    std::string length, onset;
    int32_t accidental = 0, dots = 0;
};
struct SpanTruth {
    std::string kind;   // slur, tie, hairpin
    Box box;
};
// A clef, time signature or bar line: symbols the stave group holds before the appendage stage.
struct SymbolTruth {
    uint16_t code = 0;
    Box box;
};
// Lists from the whole page in file order; the test picks out a stave's entries by box.staff.
struct AppendageTruth {
    std::vector<int32_t> staffTops;
    std::vector<HeadTruth> heads;
    std::vector<SpanTruth> spans;
    std::vector<SymbolTruth> symbols;
};

// Reads whitespace-separated lines and skips keys it does not know. An accidental or dots line is
// applied to heads already read, so it has to follow its head line in the file. A file that cannot
// be opened gives empty lists, which the stave count check in the test then catches.
AppendageTruth ReadAppendageTruth(const std::string& path)
{
    AppendageTruth t;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        Box b;
        if (key == "staff") {
            int32_t index, system, left, right, top;
            words >> index >> system >> left >> right >> top;
            t.staffTops.push_back(top);
            continue;
        }
        if (key == "clef" || key == "time" || key == "barline") {
            words >> b.staff >> b.left >> b.top >> b.right >> b.bottom;
            std::string what;
            words >> what;
            // Of the time signatures only "4/4" gets a code. Others stay at None and are left out
            // of the symbols handed to the stages.
            const uint16_t code = key == "clef" ? SymbolCode::ClefTreble
                                  : key == "barline" ? SymbolCode::BarSingle
                                  : what == "4/4" ? SymbolCode::CommonTime : SymbolCode::None;
            if (code != SymbolCode::None)
                t.symbols.push_back(SymbolTruth{code, b});
            continue;
        }
        if (key != "head" && key != "accidental" && key != "dots" && key != "slur" && key != "tie" && key != "hairpin")
            continue;
        words >> b.staff >> b.left >> b.top >> b.right >> b.bottom;
        if (key == "head") {
            HeadTruth h;
            h.box = b;
            std::string midi;
            // The midi word is read only to step over it, because the length stands behind it on
            // the line.
            words >> h.position >> h.onset >> midi >> h.length;
            t.heads.push_back(h);
        } else if (key == "accidental" || key == "dots") {
            int32_t value = 0;
            words >> value;
            // There is no early exit, so every head with this stave and corner takes the value.
            // The conditional below picks the field that is assigned.
            for (HeadTruth& h : t.heads)
                if (h.box.same(b))
                    (key == "dots" ? h.dots : h.accidental) = value;
        } else {
            t.spans.push_back(SpanTruth{key, b});
        }
    }
    return t;
}

// Counts summed over the staves of a page. Both shares are relative to truth, so extraPercent can
// pass 100, and the max keeps a page without truth items from dividing by zero.
struct Tally {
    int32_t truth = 0, found = 0, extra = 0;
    double percent() const { return 100.0 * found / std::max(1, truth); }
    double extraPercent() const { return 100.0 * extra / std::max(1, truth); }
};

// The least found and the most extra of each page, in per cent, as measured: a guard, not the aim.
struct Guard {
    // Also the page name given to LoadTracedTruthPage and, with its hyphens replaced, the name of
    // the test instance.
    const char* page;
    // The first three are lower bounds. The last is an upper bound on extra accidentals and dots
    // taken together; extra curves and lines are printed but not held to it.
    int32_t accidentals, dots, spans, extra;
    int32_t attachedSpans, attachedExtra;   // the spanners tied to notes or anchored, and the extra ones
};
// GoogleTest finds this overload by its name and prints the page instead of the bytes of the
// struct.
void PrintTo(const Guard& g, std::ostream* out) { *out << g.page; }

class AppendagePages : public ::testing::TestWithParam<Guard> {
protected:
    void SetUp() override
    {
        StartTracedTruthPageReading();
        InstallCurveAttachment();
        InstallLinePairing();
    }
    // Runs after a skip or a failed ASSERT in the body too, so the hooks and flags that the body
    // sets are put back here and not at the end of the test.
    void TearDown() override
    {
        ResetClassifierData();
        NoteheadEngine() = EngineRecordCalls();
        SlurAttachmentHooks() = SlurAttachmentServices();
        ReadingActive = false;
        ReadingRun.ProgressSuppressed = 0;
        StopTracedTruthPageReading();
    }
};

TEST_P(AppendagePages, SignsAndDotsOnTheirHeadsAndTheSpannersEnds)
{
    const Guard guard = GetParam();
    const std::filesystem::path resources = VT_RESOURCE_DIR;
    // Data that was not rendered skips the test, while data that is there but does not load fails
    // it further down.
    if (!std::filesystem::exists(resources / "Xxxdata"))
        GTEST_SKIP() << "the build has not rendered Xxxdata (tools/classdata)";
    PageTruth page;
    PagePixels pixels{};
    BitImageView view{};
    std::vector<TStaveRecord> staves(kStaveRecordSlots);
    int32_t staveCount = 0;
    if (!LoadTracedTruthPage(kTruths, kMade, guard.page, page, pixels, view, staves.data(), staveCount))
        GTEST_SKIP() << guard.page << " was not made (lilypond or ImageMagick missing)";
    ASSERT_TRUE(LoadClassifierDataFrom(resources.u16string().c_str()));
    // The name is built from the resolution, not from guard.page, so the clean and the degraded
    // page share one truth: at 300 both read appendages-300.truth.
    AppendageTruth truth = ReadAppendageTruth(kScoreTruths + "appendages-" + std::to_string(page.resolution) + ".truth");
    ASSERT_EQ(size_t(staveCount), truth.staffTops.size());
    ReadingRun.ProgressSuppressed = 1;
    PollReadCancel(0);
    // The stave lines are read from their traced shapes, as during a reading run.
    ReadingActive = true;

    // Cue heads are the narrow ones.
    std::vector<int32_t> widths;
    for (const HeadTruth& h : truth.heads)
        widths.push_back(h.box.right - h.box.left);
    // Only the middle element is needed, so a partial ordering will do. The median stands for the
    // normal head width as long as cue heads are the minority.
    std::nth_element(widths.begin(), widths.begin() + long(widths.size() / 2), widths.end());
    const int32_t median = widths[widths.size() / 2];

    // The second field is the number of four-byte words in a row less one: 320 bytes give 80 words
    // and so 79. FindNoteheads below gets the same figure, but takes the height less one where
    // this image takes the full height.
    const BitImage image{pixels.data, int32_t(pixels.rowBytes / 4) - 1, pixels.width, pixels.height};
    Tally accidentals, dots, spans, attached;
    int32_t wrongCode = 0;
    for (int32_t s = 0; s < staveCount; ++s) {
        staves[size_t(s)].system = int16_t(s);   // one stave a system
        staves[size_t(s)].systemIndex = 1;
    }
    // The clean-ups after the scan look only at heads read with some doubt, so each head carries the
    // confidence the notehead scan gives the head it reads there (a perfect match, 99, comes out of
    // the note values as 100); a head the scan does not read keeps full confidence.
    NoteheadEngine() = EngineRecordCalls();
    // With this hook null nothing can be added through it, so the scanned lists hold what
    // FindNoteheads reads by itself.
    NoteheadEngine().addEngineNoteCandidates = nullptr;
    std::vector<std::vector<TNoteCandidate>> scanned(static_cast<size_t>(staveCount));
    {
        NoteheadRun run;
        // One buffer serves all staves. n starts at 0 for each, and just the first n entries are
        // copied out, so leftovers of the stave before do not matter.
        std::vector<TNoteCandidate> read(kNoteCandidateSlots);
        for (int32_t s = 0; s < staveCount; ++s) {
            int32_t n = 0;
            EXPECT_TRUE(FindNoteheads(run, pixels.data, int32_t(pixels.rowBytes / 4) - 1, pixels.height - 1,
                                      staves.data(), &staveCount, s, read.data(), &n, 0, s));
            scanned[size_t(s)].assign(read.begin(), read.begin() + n);
        }
    }
    int32_t unread = 0, doubtful = 0;
    // The scanned head at a truth head (same step, its centre column inside), or -1.
    auto scannedAt = [&](int32_t s, const HeadTruth& h) {
        const int32_t cx = (h.box.left + h.box.right) / 2;
        const std::vector<TNoteCandidate>& read = scanned[size_t(s)];
        for (size_t k = 0; k < read.size(); ++k)
            if (Counts(read[k]) && read[k].position == h.position && read[k].left <= cx && read[k].right >= cx)
                return int32_t(k);
        return -1;
    };
    for (int32_t s = 0; s < staveCount; ++s) {
        // Five lines enclose four spaces. The division drops the remainder, so a stave 83 high
        // gives 20. This value is also the tolerance for the ends of curves and lines.
        const int32_t space = (staves[size_t(s)].bottom - staves[size_t(s)].top) / 4;
        std::vector<TNoteCandidate> notes(kNoteCandidateSlots);
        // Runs parallel to notes: truthOf[i] is the head from which notes[i] was filled, and the
        // scoring relies on that pairing.
        std::vector<const HeadTruth*> truthOf;
        int32_t count = 0;
        // The heads come in the order the scan reads them (those it misses last, left to right): the
        // accidental pass takes them in list order, and a chord's signs depend on which head is first.
        std::vector<std::pair<int32_t, const HeadTruth*>> order;
        for (const HeadTruth& h : truth.heads)
            if (h.box.staff == s) {
                const int32_t k = scannedAt(s, h);
                unread += k < 0;
                // Scan indices stay below kNoteCandidateSlots, so adding the left edge to that
                // number sorts a missed head behind every scanned one. The stable sort keeps file
                // order when two heads match the same scanned index.
                order.emplace_back(k >= 0 ? k : kNoteCandidateSlots + h.box.left, &h);
            }
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [k, at] : order) {
            const HeadTruth& h = *at;
            TNoteCandidate& c = notes[size_t(count++)];
            // The record holds inclusive edges: a box from 100 to 120 is stored as 100 to 119,
            // while headWidth below stays 20.
            c.left = int16_t(h.box.left), c.right = int16_t(h.box.right - 1);
            c.top = int16_t(h.box.top), c.bottom = int16_t(h.box.bottom - 1);
            c.position = int16_t(h.position);
            // The fractions 3/4, 7/8 and 15/16 are half notes with one, two and three dots, so
            // they take the white head as 1/2 does.
            c.headCode = h.length == "1" ? kHeadWhole : h.length == "1/2" || h.length == "3/4" || h.length == "7/8" ||
                                                                h.length == "15/16" ? kHeadWhite : kHeadBlack;
            c.headWidth = int16_t(h.box.right - h.box.left);
            // The stem as engraved: up at the right when the chord's head farthest from the middle
            // line lies below it, else down at the left; whole notes have none.
            if (h.length != "1") {
                // Position 16 is the middle line. In a chord with heads at 18 and 10 the distances
                // are 2 and 6, so 10 decides and both stems go up. A single head on 16 is not
                // below the line and gets its stem down.
                int32_t farthest = h.position;
                for (const HeadTruth& o : truth.heads)
                    if (o.box.staff == s && o.onset == h.onset && std::abs(o.position - 16) > std::abs(farthest - 16))
                        farthest = o.position;
                const bool up = farthest < 16;
                c.stemDown = !up;
                c.stemOnRight = up;
                c.stemLength[up ? 1 : 2] = 3;
            }
            // Small means narrower than 85 % of the median, in whole numbers: with a median of 20,
            // a width of 16 counts as small (1600 < 1700) and 17 does not.
            c.isSmallHead = (h.box.right - h.box.left) * 100 < median * 85;
            // A key of kNoteCandidateSlots or more marks a head that the scan missed; it is no
            // index into scanned and must not be used as one.
            const int32_t score = k < kNoteCandidateSlots ? scanned[size_t(s)][size_t(k)].confidence : 100;
            c.confidence = int16_t(score == 99 ? 100 : std::min<int32_t>(score, 100));
            doubtful += c.confidence < 100;
            c.source = kSourceOwnScan;
            c.spaceHeight = int16_t(space);
            truthOf.push_back(&h);
        }
        // The stave's clef, time signature and bar lines, sure, at the steps their boxes span.
        std::vector<TRecognisedSymbol> symbols(32);
        // Despite its name, one holds the stave count of the page. It is a fresh copy for each
        // stave, and the group below points at it, so a write through that pointer cannot change
        // the bound of this loop.
        int32_t symbolCount = 0, one = staveCount;
        for (const SymbolTruth& y : truth.symbols) {
            // Symbols beyond the 32 slots are left out instead of growing the array.
            if (y.box.staff != s || symbolCount >= int32_t(symbols.size()))
                continue;
            TRecognisedSymbol& r = symbols[size_t(symbolCount++)];
            r.code = y.code;
            r.xLeft = int16_t(y.box.left), r.xRight = int16_t(y.box.right - 1);
            const int32_t top = staves[size_t(s)].top;
            // Steps are half spaces counted downwards, with the top line at 4 and the bottom line
            // at 12. With top 200 and space 20, a box from 200 to 281 gives 4 and, from its last
            // row 280, 4 + 8 = 12.
            r.topStep = int16_t(4 + std::lround(2.0 * (y.box.top - top) / space));
            r.bottomStep = int16_t(4 + std::lround(2.0 * (y.box.bottom - 1 - top) / space));
            r.staffNumber = 0;
            r.similarity = 100;
        }
        ASSERT_TRUE(FindAppenditures(image, staves.data(), one, notes.data(), &count, symbols.data(), &symbolCount, s));
        // The loop below pairs entries by index, so it needs the list as long as it was, and in
        // the order in which it was filled.
        ASSERT_EQ(size_t(count), truthOf.size());
        for (int32_t i = 0; i < count; ++i) {
            const TNoteCandidate& c = notes[size_t(i)];
            const HeadTruth& h = *truthOf[size_t(i)];
            int32_t code = 0;
            // If a head carries several accidental marks the last one counts; 0 stays for none.
            for (int32_t m = 0; m < c.markCount; ++m)
                if (IsAccidentalMark(c.marks[m].code))
                    code = c.marks[m].code;
            // A head with a sign in the truth counts as found with the same code, as wrongCode
            // with another one, and as missed with none. Extra is kept for heads that should have
            // no sign, so a wrong code lowers the found share without raising the extra one.
            accidentals.truth += h.accidental != 0;
            accidentals.found += h.accidental != 0 && code == h.accidental;
            wrongCode += h.accidental != 0 && code != 0 && code != h.accidental;
            accidentals.extra += h.accidental == 0 && code != 0;
            dots.truth += h.dots != 0;
            // The number must match exactly. Two dots read as one count as missed, but not as
            // extra.
            dots.found += h.dots != 0 && c.dotCount == h.dots;
            dots.extra += h.dots == 0 && c.dotCount != 0;
        }

        // The slurs, ties and hairpins of the stave.
        std::vector<TCurveCandidate> curves(kCurveCandidateSlots);
        std::vector<TLineCandidate> lines(kLineCandidateSlots);
        int32_t curveCount = 0, lineCount = 0;
        StaveGroup g;
        // Both image pointers get the same page image here.
        g.workImage = g.pageImage = image;
        g.staves = staves.data();
        g.staveCount = &one;
        // The group refers to the arrays and counters of this stave, so they have to outlive the
        // call. The notes go in with the marks that the appendage stage left on them.
        PointStaveGroup(g, notes.data(), &count, symbols.data(), &symbolCount, curves.data(), &curveCount, lines.data(),
                        &lineCount);
        g.first = s;
        // A failure is recorded without stopping, so the figures of the page are still printed.
        EXPECT_TRUE(FindSlursTiesHairpins(g, SlurStageSettings{true, page.resolution}));
        // The first end must lie at the left edge and the second at the right, each within one
        // space. Vertically an end may be anywhere in the box widened by a space. With space 20
        // and a box from 100 to 301, x1 may be 80 to 120 and x2 280 to 320.
        auto near = [space](int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Box& b) {
            return std::abs(x1 - b.left) <= space && std::abs(x2 - (b.right - 1)) <= space && y1 >= b.top - space &&
                   y1 <= b.bottom + space && y2 >= b.top - space && y2 <= b.bottom + space;
        };
        // Flags rather than counts: several curves close to one truth box are all marked as used,
        // so a double reading is not counted as extra.
        std::vector<int32_t> curveUsed(size_t(curveCount), 0), lineUsed(size_t(lineCount), 0);
        for (const SpanTruth& t : truth.spans) {
            if (t.box.staff != s)
                continue;
            ++spans.truth;
            if (t.kind == "hairpin") {
                int32_t n = 0;
                for (int32_t i = 0; i < lineCount; ++i)
                    if (near(lines[size_t(i)].x1, lines[size_t(i)].y1, lines[size_t(i)].x2, lines[size_t(i)].y2, t.box)) {
                        ++n;
                        lineUsed[size_t(i)] = 1;
                    }
                // A hairpin has two arms, so two lines must fit its box. A single fitting line
                // leaves it missed, yet is marked as used and does not count as extra.
                spans.found += n >= 2;
            } else {
                bool found = false;
                for (int32_t i = 0; i < curveCount; ++i) {
                    const TCurveCandidate& c = curves[size_t(i)];
                    if (!IsDroppedCurve(c) && near(c.x1, c.y1, c.x2, c.y2, t.box)) {
                        found = true;
                        curveUsed[size_t(i)] = 1;
                    }
                }
                spans.found += found;
            }
        }
        // Dropped curves are passed over here as in the match above. Lines have no such test, so
        // both arms of a stray hairpin count.
        for (int32_t i = 0; i < curveCount; ++i)
            spans.extra += !IsDroppedCurve(curves[size_t(i)]) && !curveUsed[size_t(i)];
        for (int32_t i = 0; i < lineCount; ++i)
            spans.extra += !lineUsed[size_t(i)];

        // What interpretation keeps: curves tied to notes and hairpins anchored at a head.
        std::vector<int32_t> tied(size_t(curveCount), 0), anchored(size_t(lineCount), 0);
        for (int32_t i = 0; i < count; ++i)
            for (int32_t m = 0; m < notes[size_t(i)].markCount; ++m) {
                const TAttachedMark& a = notes[size_t(i)].marks[m];
                const bool curve = a.code == kCurveStartMark || a.code == kCurveEndMark || a.code == kCurveOneNoteMark;
                const bool hairpin = a.code == kHairpinOpensMark || a.code == kHairpinClosesMark;
                if (curve && a.work >= 0 && a.work < curveCount)
                    tied[size_t(a.work)] = 1;
                if (hairpin && a.work >= 0 && a.work < lineCount)
                    anchored[size_t(a.work)] = 1;
            }
        std::vector<int32_t> tiedUsed(size_t(curveCount), 0), anchoredUsed(size_t(lineCount), 0);
        for (const SpanTruth& t : truth.spans) {
            if (t.box.staff != s)
                continue;
            ++attached.truth;
            bool found = false;
            // Milder than the count above: one anchored line that fits is enough for the hairpin.
            if (t.kind == "hairpin") {
                for (int32_t i = 0; i < lineCount; ++i)
                    if (anchored[size_t(i)] &&
                        near(lines[size_t(i)].x1, lines[size_t(i)].y1, lines[size_t(i)].x2, lines[size_t(i)].y2, t.box))
                        found = true, anchoredUsed[size_t(i)] = 1;
            } else {
                for (int32_t i = 0; i < curveCount; ++i)
                    if (tied[size_t(i)] && near(curves[size_t(i)].x1, curves[size_t(i)].y1, curves[size_t(i)].x2,
                                                curves[size_t(i)].y2, t.box))
                        found = true, tiedUsed[size_t(i)] = 1;
            }
            attached.found += found;
        }
        // Looks only at curves and lines that a note refers to, so a stray one that no note took
        // up does not count here.
        for (int32_t i = 0; i < curveCount; ++i)
            attached.extra += tied[size_t(i)] && !tiedUsed[size_t(i)];
        for (int32_t i = 0; i < lineCount; ++i)
            attached.extra += anchored[size_t(i)] && !anchoredUsed[size_t(i)];
    }
    std::printf("%s: accidentals %d of %d on the right head with the right code (%.1f %%), %d with another code, "
                "%d extra (%.1f %%); dots %d of %d (%.1f %%), %d extra (%.1f %%); slurs, ties and hairpins %d of %d "
                "(%.1f %%), %d extra curves or lines (%.1f %%)\n",
                guard.page, accidentals.found, accidentals.truth, accidentals.percent(), wrongCode, accidentals.extra,
                accidentals.extraPercent(), dots.found, dots.truth, dots.percent(), dots.extra, dots.extraPercent(),
                spans.found, spans.truth, spans.percent(), spans.extra, spans.extraPercent());
    std::printf("%s: %d heads read with doubt by the notehead scan, %d not read by it\n", guard.page, doubtful,
                unread);
    std::printf("%s: tied to notes or anchored as hairpins %d of %d (%.1f %%), %d extra (%.1f %%)\n", guard.page,
                attached.found, attached.truth, attached.percent(), attached.extra, attached.extraPercent());
    // Without these minimums an empty truth would pass the share checks, since 0 >= 0 holds.
    ASSERT_GT(accidentals.truth, 20);
    ASSERT_GT(dots.truth, 5);
    ASSERT_GT(spans.truth, 10);
    // Both sides are multiplied out to avoid rounding a percentage: with a guard of 90 and 40
    // items, 36 must be found, as 3600 >= 3600.
    EXPECT_GE(accidentals.found * 100, accidentals.truth * guard.accidentals);
    EXPECT_GE(dots.found * 100, dots.truth * guard.dots);
    EXPECT_GE(spans.found * 100, spans.truth * guard.spans);
    // Accidentals and dots share one allowance. With 60 in the truth and a guard of 4, two extras
    // pass (200 <= 240) and three do not; a guard of 0 allows none.
    EXPECT_LE((accidentals.extra + dots.extra) * 100, (accidentals.truth + dots.truth) * guard.extra);
    EXPECT_GE(attached.found * 100, attached.truth * guard.attachedSpans);
    EXPECT_LE(attached.extra * 100, attached.truth * guard.attachedExtra);
}

// The numbers follow the field order of Guard: accidentals, dots, spans, extra, attachedSpans,
// attachedExtra. The degraded page has lower bounds for the spans and allows some extra signs and
// dots.
INSTANTIATE_TEST_SUITE_P(Pages, AppendagePages,
                         ::testing::Values(Guard{"appendages-300", 100, 100, 90, 0, 81, 0},
                                           Guard{"appendages-300-degraded", 100, 100, 81, 4, 72, 0}),
                         [](const ::testing::TestParamInfo<Guard>& info) {
                             // GoogleTest accepts only letters, digits and underscores in the name
                             // of an instance, so the hyphens of the page name have to go.
                             std::string name = info.param.page;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
