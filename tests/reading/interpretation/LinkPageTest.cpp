// The links of the typeset page of slurs, ties, hairpins, fingerings and bar numbers: with the
// curve, line, note and text records made from its truth file (what LilyPond drew), the marks that
// make slurs, ties and hairpins and the number links land on the notes the source gives them. The
// shares are printed and kept as test properties; each is guarded at the level it reached.
#include "reading/interpretation/CurveAttachment.h"
#include "reading/interpretation/LinePairing.h"
#include "reading/interpretation/NumberLinks.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/stages/SlurStage.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/stages/SymbolCodes.h"
#include "score/PageData.h"

#include "TextItemLists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kTruth = std::string(VT_FIXTURES_DIR) + "/reading/truth/links-300.truth";

// The reading records use inclusive edges, so each conversion from a box takes 1 off right and
// bottom.
struct Box {
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};
struct Head {
    int32_t staff = 0;
    Box box;
    double onset = 0, length = 0;
    int32_t midi = 0;
    std::string stem;
    int32_t stemTop = 0, stemBottom = 0;
};
// An end of -1 means that the truth gives none: ties are not read with an end, and a slur or
// hairpin may have a question mark there.
struct Spanner {
    std::string kind;   // slur, tie, cresc, dim
    int32_t staff = 0;
    Box box;
    double start = 0, end = -1;
};
struct Number {
    bool fingering = false;
    int32_t staff = 0;
    Box box;
    std::string text;
    double onset = 0;
};
struct Truth {
    std::vector<TStaveRecord> staves;
    std::vector<Head> heads;
    std::vector<Spanner> spanners;
    std::vector<Number> numbers;
    std::vector<std::pair<int32_t, Box>> barlines;
};

// Turns "3/8" into 0.375 and "1" into 1. Text that is no number makes std::stod throw, so a
// question mark has to be caught before the call.
double Fraction(const std::string& s)
{
    const size_t slash = s.find('/');
    return slash == std::string::npos ? std::stod(s) : std::stod(s.substr(0, slash)) / std::stod(s.substr(slash + 1));
}

// Each line starts with a word for its kind. Staff lines have columns of their own, while the
// other kinds share a staff number and a box before their own fields; a kind not listed is passed
// over. A file that cannot be opened yields no lines and so an empty truth, which SetUp turns into
// a skip.
Truth ReadTruth()
{
    Truth t;
    std::ifstream in(kTruth);
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string kind, a, b;
        w >> kind;
        if (kind == "staff") {
            int32_t index, system, left, right, top, bottom;
            // The index is read only to step over its column. A stave's number is its place in the
            // file, so staff lines have to be in order from 0 for the staff numbers on the other
            // lines to fit.
            w >> index >> system >> left >> right >> top >> bottom;
            TStaveRecord r;
            r.left = int16_t(left), r.right = int16_t(right), r.top = int16_t(top), r.bottom = int16_t(bottom);
            r.system = int16_t(system);
            // Counts from 1 within a system and starts again when the system changes: systems 0,
            // 0, 1 give 1, 2, 1. This needs the staves of a system to stand together in the file.
            r.systemIndex = int16_t(t.staves.empty() || t.staves.back().system != system ? 1 : t.staves.back().systemIndex + 1);
            t.staves.push_back(r);
            continue;
        }
        int32_t staff = 0;
        Box box;
        w >> staff >> box.left >> box.top >> box.right >> box.bottom;
        if (kind == "head") {
            Head h;
            h.staff = staff, h.box = box;
            int32_t position;
            std::string onset, length;
            w >> position >> onset >> h.midi >> length >> h.stem >> h.stemTop >> h.stemBottom;
            h.onset = Fraction(onset), h.length = Fraction(length);
            t.heads.push_back(h);
        } else if (kind == "slur" || kind == "tie" || kind == "hairpin") {
            Spanner s;
            s.kind = kind, s.staff = staff, s.box = box;
            // A hairpin line has one more word, which replaces the kind. The tests look for cresc
            // and dim, never for hairpin.
            if (kind == "hairpin")
                w >> s.kind;
            w >> a;
            s.start = Fraction(a);
            if (kind != "tie" && w >> b && b != "?")
                s.end = Fraction(b);
            t.spanners.push_back(s);
        } else if (kind == "fingering" || kind == "barnumber") {
            Number n;
            n.fingering = kind == "fingering", n.staff = staff, n.box = box;
            w >> n.text;
            // Only a fingering has an onset after its text. A bar number keeps 0, and its test
            // works out the place from the number itself.
            if (n.fingering && w >> a)
                n.onset = Fraction(a);
            t.numbers.push_back(n);
        } else if (kind == "barline") {
            t.barlines.push_back({staff, box});
        }
    }
    return t;
}

// The truth is turned into the records the reading stages would hand on, the linking steps run on
// them one system at a time, and the tests look for the resulting marks. The list notes runs
// parallel to truth.heads, so one index names a head in both, and the marks gather in notes.
class LinkPage : public ::testing::Test {
protected:
    Truth truth;
    std::vector<TNoteCandidate> notes;
    void SetUp() override
    {
        truth = ReadTruth();
        // A skip in SetUp keeps the test body from running, while TearDown still does its resets.
        if (truth.staves.empty())
            GTEST_SKIP() << "no truth file " << kTruth;
        ResetReadingOptions();
        ReadOptions().readTextTypes[15] = true;
        ResetInterpretationScale();
        ReadingPageData = PageData{};
        ReadingPageData.resolution = 300;
        ReadingPageData.imageWidth = 1890;   // 160 mm by 120 mm
        ReadingPageData.imageHeight = 1417;
        for (const Head& h : truth.heads)
            notes.push_back(Candidate(h));
    }
    void TearDown() override
    {
        ResetReadingOptions();
        ResetInterpretationScale();
        ReadingPageData = PageData{};
    }
    // Five lines enclose four spaces, so a stave from 100 to 140 has a space of 10.
    double Space(int32_t staff) const
    {
        return (truth.staves[size_t(staff)].bottom - truth.staves[size_t(staff)].top) / 4.0;
    }
    TNoteCandidate Candidate(const Head& h) const
    {
        TNoteCandidate c{};
        c.left = int16_t(h.box.left), c.right = int16_t(h.box.right - 1);
        c.top = int16_t(h.box.top), c.bottom = int16_t(h.box.bottom - 1);
        // Lengths are in whole notes: 1 and longer is a whole note, 0.75 is a dotted half and so
        // white, 0.375 is black.
        c.headCode = h.length >= 1 ? kHeadWhole : h.length >= 0.5 ? kHeadWhite : kHeadBlack;
        // Candidates number their stave from 0 within the system, while systemIndex starts at 1.
        c.staffNumber = int16_t(truth.staves[size_t(h.staff)].systemIndex - 1);
        c.spaceHeight = int16_t(std::lround(Space(h.staff)));
        if (h.stem != "none") {
            const bool down = h.stem == "down";
            c.stemDown = uint8_t(down);
            c.stemOnRight = uint8_t(!down);
            // The height of the head is taken off the stem's extent before it is put in spaces. A
            // stem from 100 to 145 with a head 10 high and a space of 10 gives 3.5, which is
            // stored as 3. The value never falls below 1, so a very short stem still counts as
            // one.
            const double length = (h.stemBottom - h.stemTop - (h.box.bottom - h.box.top)) / Space(h.staff);
            // A stem down goes to entry 2 and a stem up to entry 1; the other entries stay 0.
            c.stemLength[(down ? 2 : 0) + (down ? 0 : 1)] = int16_t(std::max(1.0, std::floor(length)));
        }
        return c;
    }
    // The head of a staff at an onset (the first in the file), -1 when none.
    int32_t HeadAt(int32_t staff, double onset) const
    {
        // Onsets are quotients of decimals, so they are compared with a small tolerance. Of the
        // heads of a chord, the first in the file stands for all.
        for (size_t i = 0; i < truth.heads.size(); ++i)
            if (truth.heads[i].staff == staff && std::fabs(truth.heads[i].onset - onset) < 1e-9)
                return int32_t(i);
        return -1;
    }
    // The staff's first head after the one given that has its pitch (the end of its tie).
    int32_t TiedTo(int32_t head) const
    {
        // Takes the earliest later head of the same pitch, however far away it is. Between two at
        // the same onset the first in the file stays, because the comparison is strict. The result
        // is -1 when the pitch does not come again on this staff.
        const Head& h = truth.heads[size_t(head)];
        int32_t best = -1;
        for (size_t i = 0; i < truth.heads.size(); ++i) {
            const Head& o = truth.heads[i];
            if (o.staff == h.staff && o.midi == h.midi && o.onset > h.onset &&
                (best < 0 || o.onset < truth.heads[size_t(best)].onset))
                best = int32_t(i);
        }
        return best;
    }
    // The code tells the kind of mark, and work holds the index of the curve, line or number it
    // was made from, so a mark of the right kind from another item does not count.
    bool HasMark(int32_t note, int16_t code, int32_t work) const
    {
        const TNoteCandidate& n = notes[size_t(note)];
        for (int32_t m = 0; m < n.markCount; ++m)
            if (n.marks[m].code == code && n.marks[m].work == work)
                return true;
        return false;
    }
    // Runs a step on the note list of the stave group of a staff (the group's candidates only, as
    // the pass keeps them) and takes the marks back into the page's list.
    template <class Run> void OnGroupOf(int32_t staff, Run run)
    {
        // The index list remembers where each copied head came from. The step must leave the order
        // of the group as it is, since the results are written back by position. Because whole
        // candidates are written back, marks from earlier runs are kept and those of later runs
        // add to them.
        std::vector<size_t> index;
        std::vector<TNoteCandidate> group;
        for (size_t i = 0; i < truth.heads.size(); ++i)
            if (truth.staves[size_t(truth.heads[i].staff)].system == truth.staves[size_t(staff)].system)
                index.push_back(i), group.push_back(notes[i]);
        run(group.data(), int32_t(group.size()));
        for (size_t k = 0; k < index.size(); ++k)
            notes[index[k]] = group[k];
    }
    int32_t FirstStaveOf(int32_t staff) const
    {
        // With systems 0, 0, 1, 1 staff 3 gives 2. The linking steps need this number to get from
        // a stave counted within its system to its record in the page's list.
        int32_t first = staff;
        while (first > 0 && truth.staves[size_t(first - 1)].system == truth.staves[size_t(staff)].system)
            --first;
        return first;
    }
};

// An empty share counts as 0 percent, which avoids a division by zero.
struct Share {
    int32_t right = 0, all = 0;
    double Percent() const { return all ? 100.0 * right / all : 0; }
};

void Report(const char* what, const Share& s)
{
    std::printf("links-300 %s: %d of %d (%.0f %%)\n", what, s.right, s.all, s.Percent());
    ::testing::Test::RecordProperty(what, std::to_string(s.right) + "/" + std::to_string(s.all));
}

// Each drawn curve becomes a candidate together with the heads it should join. All staves are then
// run over the same curves, and each expected pair is looked up by the index of its curve.
TEST_F(LinkPage, SlursAndTiesLandOnTheirNotes)
{
    std::vector<TCurveCandidate> curves;
    struct Expected {
        int32_t curve, from, to;   // to -1: a tie that runs on past the staff's last head
    };
    std::vector<Expected> expected;
    for (const Spanner& s : truth.spanners) {
        if (s.kind != "slur" && s.kind != "tie")
            continue;
        const int32_t from = HeadAt(s.staff, s.start);
        if (from < 0)
            continue;   // the second piece of a tie over a line break starts at no note
        // A tie has no end in the truth, so its end is found by pitch; a slur's is found by its
        // onset. A slur without a known end keeps -1, matches no head and is then expected to
        // carry the one-note mark, like a tie that runs on.
        int32_t to = s.kind == "tie" ? TiedTo(from) : HeadAt(s.staff, s.end);
        if (to >= 0 && truth.heads[size_t(to)].staff != s.staff)
            to = -1;
        // Over the notes when the curve's middle lies above the start head's.
        const bool arching = s.box.top + s.box.bottom < truth.heads[size_t(from)].box.top + truth.heads[size_t(from)].box.bottom;
        const int32_t length = s.box.right - s.box.left;
        TCurveCandidate c{};
        c.x1 = int16_t(s.box.left), c.x2 = int16_t(s.box.right - 1);
        // Both ends lie on the flat side of the box: the bottom edge for a curve over the notes
        // and the top edge for one under them. The curve's bulge is left to the apex fields.
        c.y1 = c.y2 = int16_t(arching ? s.box.bottom - 1 : s.box.top);
        c.apexPosition = 63;
        // The height is scaled to 127ths of the length: a box 20 high and 100 long gives 20 * 127
        // / 100 = 25. The cap at 127 keeps a steep curve within the scale before the direction
        // flag is added.
        c.apexHeight = uint8_t(std::min(127, (s.box.bottom - s.box.top) * 127 / length) | (arching ? kApexAboveChord : 0));
        // Taken before the curve is pushed, so the size is the index the new curve is about to
        // get.
        expected.push_back({int32_t(curves.size()), from, to});
        curves.push_back(c);
    }
    ASSERT_GE(curves.size(), 8u);
    // Every stave gets a pass over the whole curve list with its own number and half space. The
    // marks are looked at only after the last pass, when those of all staves have come together.
    for (size_t k = 0; k < truth.staves.size(); ++k)
        OnGroupOf(int32_t(k), [&](TNoteCandidate* group, int32_t count) {
            ClassifyCurveCandidates(group, count, curves.data(), 0, int32_t(curves.size()), truth.staves[k].systemIndex - 1,
                                    Space(int32_t(k)) / 2, truth.staves.data(), int32_t(truth.staves.size()),
                                    FirstStaveOf(int32_t(k)));
        });
    Share share;
    for (const Expected& e : expected) {
        ++share.all;
        // A curve between two heads needs both marks, the start on one and the end on the other.
        // One of them alone counts as a failure.
        const bool right = e.to < 0 ? HasMark(e.from, kCurveOneNoteMark, e.curve)
                                    : HasMark(e.from, kCurveStartMark, e.curve) && HasMark(e.to, kCurveEndMark, e.curve);
        share.right += right;
        if (!right)
            std::printf("links-300 curve %d from head %d to %d not attached as drawn\n", e.curve, e.from, e.to);
    }
    Report("slurs and ties", share);
    EXPECT_GE(share.right, 8);
}

TEST_F(LinkPage, HairpinsAreAnchoredAtTheirFirstNote)
{
    std::vector<TLineCandidate> lines;
    std::vector<std::pair<int32_t, bool>> expected;   // the start head, a crescendo
    std::map<int32_t, std::pair<int32_t, int32_t>> ranges;   // each staff's lines
    for (const Spanner& s : truth.spanners) {
        if (s.kind != "cresc" && s.kind != "dim")
            continue;
        // try_emplace leaves an existing range alone, so only a staff's first hairpin sets its
        // start. The check that follows fails when another staff's lines have come between, since
        // a single range could not describe them.
        auto [range, added] = ranges.try_emplace(s.staff, int32_t(lines.size()), int32_t(lines.size()));
        ASSERT_EQ(range->second.second, int32_t(lines.size())) << "the truth lists a staff's hairpins together";
        range->second.second += 2;
        const int16_t l = int16_t(s.box.left), r = int16_t(s.box.right - 1);
        // The two lines of a wedge meet at half the height of the box. A box from 460 to 484
        // inclusive gives 472, which is the left end of both lines in a crescendo and the right
        // end of both in a diminuendo.
        const int16_t t = int16_t(s.box.top), b = int16_t(s.box.bottom - 1), m = int16_t((t + b) / 2);
        if (s.kind == "cresc") {
            lines.push_back(TLineCandidate{l, m, r, t, 0, 0, 0});
            lines.push_back(TLineCandidate{l, m, r, b, 0, 0, 0});
        } else {
            lines.push_back(TLineCandidate{l, t, r, m, 0, 0, 0});
            lines.push_back(TLineCandidate{l, b, r, m, 0, 0, 0});
        }
        expected.push_back({HeadAt(s.staff, s.start), s.kind == "cresc"});
    }
    ASSERT_EQ(expected.size(), 4u);
    // Each staff's lines are paired with the notes of its group, as the slur stage does.
    for (const auto& [staff, range] : ranges)
        OnGroupOf(staff, [&, range = range, staff = staff](TNoteCandidate* group, int32_t count) {
            // The end of the range is also passed as the first own line, so none of these lines is
            // an own line and the check against beamed stem ends does not apply to them.
            PairLineCandidates(lines.data(), range.first, range.second, range.second, SlurHalfStep(300), group, count,
                               truth.staves.data(), int32_t(truth.staves.size()), FirstStaveOf(staff));
        });
    Share share;
    for (size_t i = 0; i < expected.size(); ++i) {
        ++share.all;
        bool right = false;
        for (int32_t f : {int32_t(2 * i), int32_t(2 * i + 1)})
            right = right || HasMark(expected[i].first, expected[i].second ? kHairpinOpensMark : kHairpinClosesMark, f);
        share.right += right;
        if (!right)
            std::printf("links-300 hairpin %zu not anchored at head %d\n", i, expected[i].first);
    }
    Report("hairpins", share);
    EXPECT_EQ(share.right, share.all);   // one starts at a half note: white heads anchor too
}

// Each number is made into a text item and linked with the notes of its system. Fingerings are
// looked up by onset. Bar numbers are first looked for on the first note of their bar and, failing
// that, on the last note before it.
TEST_F(LinkPage, FingeringsAndBarNumbersAreLinkedToTheirNotes)
{
    Share fingerings, barNumbers, overBarLines;
    for (size_t i = 0; i < truth.numbers.size(); ++i) {
        const Number& n = truth.numbers[i];
        TTextItem item = MakeTextItem<kShortTextUnits>(std::u16string(n.text.begin(), n.text.end()), int16_t(n.box.left),
                                                       int16_t(n.box.top), int16_t(n.box.right - 1), int16_t(n.box.bottom - 1));
        const int32_t first = FirstStaveOf(n.staff);
        int32_t expected;
        if (n.fingering) {
            expected = HeadAt(n.staff, n.onset);
            OnGroupOf(n.staff, [&](TNoteCandidate* group, int32_t count) {
                AttachFingering(item, truth.staves.data(), int32_t(truth.staves.size()), group, count, first, int32_t(i));
            });
        } else {
            // The first note of the bar the number counts (4/4 throughout, from bar 1).
            expected = -1;
            // A bar of 4/4 lasts one whole note, so bar 5 starts at 4.0. The search goes on in
            // sixteenths up to 4.9375, which passes over a rest at the start of the bar. A
            // sixteenth is exact in binary, so the steps add up without error.
            const double start = (std::stoi(n.text) - 1) * 1.0;
            for (double onset = start; onset < start + 1 && expected < 0; onset += 1.0 / 16)
                expected = HeadAt(n.staff, onset);
            // The group's bar lines as the symbols that confirm a number away from the stave's start.
            std::vector<TRecognisedSymbol> symbols;
            // Bar lines of other systems are left out because the symbols number their staves
            // within the system, and a foreign one would seem to stand on a stave of this system.
            for (const auto& [staff, box] : truth.barlines) {
                if (truth.staves[size_t(staff)].system != truth.staves[size_t(n.staff)].system)
                    continue;
                TRecognisedSymbol s{};
                s.code = 48;
                s.xLeft = int16_t(box.left), s.xRight = int16_t(box.right - 1);
                s.staffNumber = int16_t(truth.staves[size_t(staff)].systemIndex - 1);
                symbols.push_back(s);
            }
            OnGroupOf(n.staff, [&](TNoteCandidate* group, int32_t count) {
                AttachNumberAboveStave(item, truth.staves.data(), int32_t(truth.staves.size()), group, count, first,
                                       int32_t(i), symbols.data(), int32_t(symbols.size()));
            });
        }
        Share& share = n.fingering ? fingerings : barNumbers;
        ++share.all;
        const bool right = expected >= 0 && HasMark(expected, n.fingering ? kFingeringMark : kNumberAboveStaveMark, int32_t(i));
        share.right += right;
        if (!n.fingering && !right) {
            // A number over a bar line is linked to the nearest note left of it: the last of the bar before.
            int32_t before = -1;
            // Looks for the latest onset before the bar on the same staff. The strict comparison
            // keeps the first head of a chord, the same one HeadAt would give.
            for (size_t h = 0; h < truth.heads.size(); ++h)
                if (truth.heads[h].staff == n.staff && truth.heads[h].onset < std::stoi(n.text) - 1 &&
                    (before < 0 || truth.heads[h].onset > truth.heads[size_t(before)].onset))
                    before = int32_t(h);
            // Such a number has already been counted as a miss in barNumbers, so this share covers
            // just the bar numbers that are not on their bar's first note.
            ++overBarLines.all;
            overBarLines.right += before >= 0 && HasMark(before, kNumberAboveStaveMark, int32_t(i));
            continue;
        }
        if (!right)
            std::printf("links-300 %s '%s' of staff %d not linked to head %d\n", n.fingering ? "fingering" : "bar number",
                        n.text.c_str(), n.staff, expected);
    }
    Report("fingerings", fingerings);
    Report("bar numbers on their bar's first note", barNumbers);
    Report("bar numbers over a bar line on the note before it", overBarLines);
    // The exact totals guard the truth file itself, so a lost line cannot pass as a better share.
    // Since overBarLines holds the 12 less those right in barNumbers, the last two bounds can hold
    // together only at exactly 3 and 9. A number that moves from one group to the other fails the
    // test.
    EXPECT_EQ(fingerings.all, 11);
    EXPECT_EQ(barNumbers.all, 12);
    EXPECT_GE(fingerings.right, 11);
    EXPECT_GE(barNumbers.right, 3);   // the three at the systems' starts
    EXPECT_GE(overBarLines.right, 9);
}

}  // namespace
