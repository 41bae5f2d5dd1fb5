#include "reading/stages/NoteheadFilters.h"

#include "reading/interpretation/StaffGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <vector>

namespace {

TNoteCandidate Head(int32_t left, int32_t right, int32_t position, int32_t code, int32_t confidence, bool small = false)
{
    TNoteCandidate c{};
    c.left = int16_t(left);
    c.right = int16_t(right);
    c.position = int16_t(position);
    // 20-pixel spaces with the bottom line (position 12) at row 200.
    c.top = int16_t(200 - (position - 12) * 10 - 10);
    c.bottom = int16_t(c.top + 20);
    c.headCode = code;
    c.confidence = int16_t(confidence);
    c.source = kSourceOwnScan;
    c.isSmallHead = c.wasSmallHead = small ? 1 : 0;
    return c;
}

struct Left { int32_t left; int32_t position; };

std::vector<Left> Remaining(const std::vector<TNoteCandidate>& c, int32_t count)
{
    std::vector<Left> r;
    for (int32_t i = 0; i < count; ++i)
        r.push_back({c[size_t(i)].left, c[size_t(i)].position});
    return r;
}

bool operator==(const Left& a, const Left& b) { return a.left == b.left && a.position == b.position; }
void PrintTo(const Left& l, std::ostream* os) { *os << "(" << l.left << ", " << l.position << ")"; }

TEST(NoteheadGrading, ThresholdsAndDoubts)
{
    struct Case { int32_t code, confidence; bool kept; int16_t doubt; };
    const Case cases[] = {
        {kHeadBlack, 100, true, -5}, {kHeadBlack, 96, true, 0}, {kHeadBlack, 95, true, 1},
        {kHeadBlack, 92, true, 5},   {kHeadWhite, 91, false, 0}, {kHeadWhole, 99, true, 5},
        {kHeadBreve, 90, true, 0},   {kHeadBreve, 87, true, 3},  {kHeadBreve, 85, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<TNoteCandidate> v = {Head(0, 20, 14, 5, 100), Head(50, 70, 14, c.code, c.confidence)};
        int32_t count = 2;
        GradeNoteheadCandidates(v.data(), 1, &count, 86, 90);
        ASSERT_EQ(count, c.kept ? 2 : 1) << c.code << " " << c.confidence;
        EXPECT_EQ(v[0].doubt, 0);   // before the first index: untouched
        if (c.kept) {
            EXPECT_EQ(v[1].doubt, c.doubt) << c.code << " " << c.confidence;
        }
    }
}

TEST(NoteheadPruning, OverlappingCopiesKeepTheBetterOne)
{
    std::vector<TNoteCandidate> v = {Head(100, 124, 14, 5, 95), Head(102, 124, 14, 5, 97), Head(103, 125, 15, 5, 99),
                                     Head(200, 224, 14, 5, 90), Head(202, 226, 14, 5, 90)};
    int32_t count = 5;
    EXPECT_TRUE(PruneDuplicateNoteheads(v.data(), &count, 0));
    // 95 loses to 97; of two equal ones the first met goes when the other is as wide.
    EXPECT_EQ(Remaining(v, count), (std::vector<Left>{{102, 14}, {103, 15}, {202, 14}}));
}

TEST(NoteheadFilter, StepTables)
{
    using Step = void (*)(TNoteCandidate*, int32_t*, int32_t);
    struct Case {
        const char* name;
        std::vector<TNoteCandidate> heads;
        Step step;
        std::vector<Left> kept;
    };
    const int32_t Wi = 20;
    const Case cases[] = {
        {"a black head hides the small head inside it",
         {Head(100, 124, 14, 5, 95), Head(104, 118, 14, 5, 95, true)},
         [](TNoteCandidate* c, int32_t* n, int32_t f) { RemoveSmallHeadsUnderNormal(c, n, f, 20); },
         {{100, 14}}},
        {"a lone white head keeps the small head",
         {Head(100, 124, 14, 6, 95), Head(104, 118, 14, 5, 95, true)},
         [](TNoteCandidate* c, int32_t* n, int32_t f) { RemoveSmallHeadsUnderNormal(c, n, f, 20); },
         {{100, 14}, {104, 14}}},
        {"a white head beside another two positions away removes it",
         {Head(100, 124, 14, 6, 95), Head(104, 118, 14, 5, 95, true), Head(100, 124, 16, 6, 95)},
         [](TNoteCandidate* c, int32_t* n, int32_t f) { RemoveSmallHeadsUnderNormal(c, n, f, 20); },
         {{100, 14}, {100, 16}}},
        {"three in a row lose the middle one",
         {Head(100, 124, 14, 5, 95), Head(110, 134, 14, 5, 95), Head(120, 144, 14, 5, 95)},
         [](TNoteCandidate* c, int32_t* n, int32_t f) { RemoveHeadsBetweenTwo(c, n, f, 20); },
         {{100, 14}, {120, 14}}},
        {"a stack of 14, 15 and 16 keeps one parity",
         {Head(100, 124, 14, 5, 95), Head(101, 125, 15, 5, 99), Head(100, 124, 16, 5, 95)},
         [](TNoteCandidate* c, int32_t* n, int32_t f) { KeepOneParityPerStack(c, n, f, 20); },
         {{100, 14}, {100, 16}}},
        {"a stack of 14 and 15 keeps the surer end",
         {Head(100, 124, 14, 5, 92), Head(101, 125, 15, 5, 99)},
         [](TNoteCandidate* c, int32_t* n, int32_t f) { KeepOneParityPerStack(c, n, f, 20); },
         {{101, 15}}},
        {"a second between two of the other class goes",
         {Head(100, 124, 13, 6, 95), Head(100, 124, 14, 5, 95), Head(100, 124, 15, 6, 95)},
         [](TNoteCandidate* c, int32_t* n, int32_t f) { RemoveSecondsBetweenOtherClass(c, n, f); },
         {{100, 13}, {100, 15}}},
        {"two equal duplicates: the one met first goes",
         {Head(100, 124, 14, 5, 95), Head(104, 128, 14, 5, 95)},
         [](TNoteCandidate* c, int32_t* n, int32_t f) { RemoveDuplicatesAtPosition(c, n, f, 20, false); },
         {{104, 14}}},
        {"duplicates outside the stave stay",
         {Head(100, 124, 22, 5, 95), Head(104, 128, 22, 5, 95)},
         [](TNoteCandidate* c, int32_t* n, int32_t f) { RemoveDuplicatesAtPosition(c, n, f, 20, false); },
         {{100, 22}, {104, 22}}},
        {"neighbouring duplicates: the weaker goes",
         {Head(100, 124, 14, 5, 97), Head(102, 126, 15, 5, 95)},
         [](TNoteCandidate* c, int32_t* n, int32_t f) { RemoveDuplicatesAtPosition(c, n, f, 20, true); },
         {{100, 14}}},
        {"records before the first index are never touched",
         {Head(100, 124, 14, 5, 95), Head(104, 128, 14, 5, 95)},
         [](TNoteCandidate* c, int32_t* n, int32_t) { RemoveDuplicatesAtPosition(c, n, 1, 20, false); },
         {{100, 14}, {104, 14}}},
    };
    (void)Wi;
    for (const Case& c : cases) {
        std::vector<TNoteCandidate> v = c.heads;
        int32_t count = int32_t(v.size());
        c.step(v.data(), &count, 0);
        EXPECT_EQ(Remaining(v, count), c.kept) << c.name;
    }
}

TEST(NoteheadFilter, StemlessHeadBesideAStemmedOneGoes)
{
    std::vector<TNoteCandidate> v = {Head(100, 124, 14, 5, 95), Head(130, 154, 14, 5, 95), Head(300, 324, 14, 5, 95)};
    v[1].stemLength[1] = 3;
    int32_t count = 3;
    RemoveStemlessBesideStemmed(v.data(), &count, 0, 20);
    EXPECT_EQ(Remaining(v, count), (std::vector<Left>{{130, 14}, {300, 14}}));
}

TEST(NoteheadFilter, AHalfNoteWithItsUsualUpStemIsNotStemless)
{
    // A white head before a stemmed white one: its up stem reads 2 (measured from above the head),
    // its down stem would have to read 3; a shorter one leaves it stemless.
    struct Case { int32_t place, length; bool kept; };
    const Case cases[] = {{1, 2, true}, {0, 2, true}, {1, 1, false}, {2, 2, false}, {3, 3, true}, {2, 3, true}};
    for (const Case& c : cases) {
        std::vector<TNoteCandidate> v = {Head(100, 124, 15, 6, 95), Head(130, 154, 16, 6, 95)};
        v[0].stemLength[c.place] = int16_t(c.length);
        v[1].stemLength[2] = 3;
        int32_t count = 2;
        RemoveStemlessBesideStemmed(v.data(), &count, 0, 20);
        EXPECT_EQ(count, c.kept ? 2 : 1) << c.place << " " << c.length;
    }
}

// A 1-bit page of 200 x 120 pixels with its ink rectangles filled.
struct InkPage {
    static constexpr int32_t kWidth = 200, kHeight = 120, kRowBytes = 28;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kRowBytes * kHeight), 0);
    void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1)   // inclusive
    {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                bytes[size_t(kRowBytes * y + (x >> 3))] |= uint8_t(1 << (x & 7));
    }
    BitImageView View() const { return {bytes.data(), kRowBytes, kWidth, kHeight}; }
};

// The candidates a beam filter leaves of two: a head before the first index (which it leaves
// alone) and a head of the code given at rows 40-61, columns 90-112 of a page inked as given,
// with 20-pixel spaces.
using BeamFilter = void (*)(const BitImageView&, TNoteCandidate*, int32_t*, int32_t, int32_t);
int32_t CandidatesLeft(BeamFilter filter, const std::vector<std::array<int32_t, 4>>& ink, int32_t code)
{
    InkPage page;
    for (const auto& r : ink)
        page.Fill(r[0], r[1], r[2], r[3]);
    TNoteCandidate head = Head(90, 112, 21, code, 100);
    head.top = 40;
    head.bottom = 61;
    std::vector<TNoteCandidate> v = {Head(10, 30, 14, kHeadWhite, 100), head};
    int32_t count = 2;
    filter(page.View(), v.data(), &count, 1, 20);
    EXPECT_EQ(v[0].left, 10);
    return count;
}

TEST(NoteheadFilter, BlackHeadsReadInsideAHeavyBeamGo)
{
    // 20-pixel spaces; the head candidate spans rows 40-61, columns 90-112.
    const struct {
        const char* name;
        std::vector<std::array<int32_t, 4>> ink;
        bool kept;
    } cases[] = {
        {"a head inside a beam two thirds of a space thick", {{0, 44, 199, 57}, {90, 40, 112, 61}}, false},
        {"a head on the white wedge between two beams", {{60, 40, 140, 49}, {60, 53, 140, 61}, {90, 40, 112, 61}},
         false},
        {"a head on a stave line, its stem up on the right", {{0, 49, 199, 51}, {90, 40, 112, 61}, {110, 0, 112, 50}},
         true},
        {"a head on a heavy stave line five pixels thick", {{0, 48, 199, 52}, {90, 40, 112, 61}}, true},
        {"a head under the end of a beam on one side only", {{100, 44, 199, 57}, {90, 40, 112, 61}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CandidatesLeft(RemoveBlackHeadsInsideBeams, c.ink, kHeadBlack), c.kept ? 2 : 1) << c.name;
}

TEST(NoteheadFilter, OpenHeadsThatAreTheGapBetweenTwoBeamsGo)
{
    // 20-pixel spaces; the head candidate spans rows 40-61, columns 90-112.
    struct Case {
        const char* name;
        std::vector<std::array<int32_t, 4>> ink;
        int32_t code;
        bool kept;
    };
    const Case cases[] = {
        {"two beams of a sixteenth group, a stem on the right",
         {{20, 37, 180, 46}, {20, 54, 180, 63}, {113, 37, 115, 100}}, kHeadWhite, false},
        {"an open head in a space between two stave lines",
         {{0, 40, 199, 42}, {0, 60, 199, 62}, {90, 43, 92, 59}, {110, 43, 112, 59}}, kHeadWhite, true},
        {"an open head under a beam, a thin stave line below",
         {{20, 30, 180, 39}, {0, 60, 199, 62}, {90, 43, 92, 59}, {110, 43, 112, 59}}, kHeadWhite, true},
        {"a black head between two beams",
         {{20, 37, 180, 46}, {20, 54, 180, 63}, {90, 47, 112, 53}}, kHeadBlack, true},
        {"beams that end beside the head",
         {{100, 37, 180, 46}, {100, 54, 180, 63}}, kHeadWhite, true},
    };
    // Beams falling a pixel every eight columns, ending at the last stem (columns 113-115).
    std::vector<std::array<int32_t, 4>> sloped = {{113, 20, 115, 100}};
    for (int32_t x = 40; x <= 115; ++x)
        for (int32_t beamTop : {28, 50})
            sloped.push_back({x, beamTop + (x - 40) / 8, x, beamTop + (x - 40) / 8 + 9});
    const Case slopedCase = {"sloped beams that end at the group's last stem", sloped, kHeadWhite, false};
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back(slopedCase);
    for (const Case& c : all)
        EXPECT_EQ(CandidatesLeft(RemoveWhiteHeadsBetweenBeams, c.ink, c.code), c.kept ? 2 : 1) << c.name;
}

TEST(NoteheadFilter, CandidateStatesCleared)
{
    std::vector<TNoteCandidate> v = {Head(0, 1, 14, 5, 95), Head(0, 1, 14, 5, 95)};
    v[0].state = v[1].state = 7;
    ClearCandidateStates(v.data(), 1, 2);
    EXPECT_EQ(v[0].state, 7);
    EXPECT_EQ(v[1].state, 0);
}

// A chord's heads drawn at the positions given (22 rows tall, so that heads on neighbouring lines
// run together) on a stave of 20-pixel spaces whose lines are thickness rows thick, with the
// chord's down stem, and the heads given over it; what a filter leaves, as positions from the
// highest, each head's box where its position puts it.
struct ChordPicture {
    TStaveRecord stave{};
    static constexpr int32_t kWidth = 400, kHeight = 300, kRowBytes = 52;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kRowBytes * kHeight), 0);
    std::vector<TNoteCandidate> heads = std::vector<TNoteCandidate>(12);
    int32_t count = 0;

    ChordPicture(const std::vector<int32_t>& drawn, int32_t thickness)
    {
        ResetInterpretationScale();
        stave.left = 20, stave.right = 380, stave.top = 100, stave.bottom = 180;
        stave.thickness = int16_t(thickness), stave.systemIndex = 1, stave.system = 0;
        stave.midX = 200, stave.midY = stave.rightY = stave.top;
        SetStaffScaleMetrics(&stave, 0);
        for (int32_t line = 0; line < 5; ++line)
            fill(20, 100 + 20 * line - (thickness - 1) / 2, 379, 100 + 20 * line + thickness / 2);
        for (const int32_t p : drawn)
            fill(190, centre(p) - 11, 216, centre(p) + 10);
        fill(190, centre(*std::max_element(drawn.begin(), drawn.end())), 192, 260);   // the chord's down stem
    }
    ~ChordPicture() { ResetInterpretationScale(); }
    void fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                bytes[size_t(kRowBytes * y + (x >> 3))] |= uint8_t(1 << (x & 7));
    }
    int32_t centre(int32_t position) const { return GetStaffStepYExtended(&stave, 1, 0, 200, 30 - position); }
    BitImageView view() const { return {bytes.data(), kRowBytes, kWidth, kHeight}; }
    void add(int32_t left, int32_t right, int32_t position, int16_t source)
    {
        TNoteCandidate& h = heads[size_t(count++)];
        h = Head(left, right, position, kHeadBlack, 95);
        h.top = int16_t(centre(position) - 10), h.bottom = int16_t(centre(position) + 10), h.source = source;
    }
    std::vector<int32_t> positions()
    {
        std::vector<int32_t> left;
        for (int32_t i = 0; i < count; ++i) {
            left.push_back(heads[size_t(i)].position);
            EXPECT_EQ(heads[size_t(i)].top, centre(heads[size_t(i)].position) - 10) << "head " << i;
        }
        std::sort(left.rbegin(), left.rend());
        return left;
    }
};

// Engine heads in a chord on a soft photo or a worn scan, the stave's lines 2 rows thick, and the
// own scan's head at ownAt when given; what the split leaves.
std::vector<int32_t> PositionsAfterSplit(const std::vector<int32_t>& drawn, const std::vector<int32_t>& engine,
                                         int32_t ownAt = -1)
{
    ChordPicture chord(drawn, 2);
    for (const int32_t p : engine)
        chord.add(190, 216, p, kSourceEngine);
    if (ownAt >= 0)
        chord.add(191, 215, ownAt, kSourceOwnScan);
    SplitEngineHeadsOverTwoPlaces(chord.view(), chord.heads.data(), &chord.count, 0, &chord.stave, 1, 0, 20);
    return chord.positions();
}

TEST(NoteheadFilter, EngineHeadsBetweenHeadsRunTogetherAreThoseHeads)
{
    const struct {
        const char* name;
        std::vector<int32_t> drawn, engine;
        int32_t own;
        std::vector<int32_t> left;
    } cases[] = {
        {"two heads on neighbouring lines, the engine's head in the space between", {18, 20}, {19}, -1, {20, 18}},
        {"the same two below the stave", {8, 10}, {9}, -1, {10, 8}},
        {"one head in a space", {19}, {19}, -1, {19}},
        {"one head on a line", {18}, {18}, -1, {18}},
        {"three heads a third apart", {17, 19, 21}, {19}, -1, {19}},
        {"two heads, the engine's on the upper one", {18, 20}, {20}, -1, {20}},
        {"two heads, the own scan's on the upper one", {18, 20}, {19}, 20, {20, 19}},
        {"three heads on lines, the engine's two in the spaces between", {18, 20, 22}, {19, 21}, -1, {22, 20, 18}},
        {"four heads on lines, the engine's three between", {14, 16, 18, 20}, {15, 17, 19}, -1, {20, 18, 16, 14}},
        {"a chord's top line and three ledger heads, the engine's two between the ledger heads",
         {20, 22, 24, 26}, {20, 23, 25}, -1, {26, 24, 22, 20}},
        {"two heads in spaces a third apart, both read", {19, 21}, {19, 21}, -1, {21, 19}},
        {"three heads a third apart, the engine's upper two", {17, 19, 21}, {19, 21}, -1, {21, 19}},
        {"three heads a third apart, all read", {17, 19, 21}, {17, 19, 21}, -1, {21, 19, 17}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PositionsAfterSplit(c.drawn, c.engine, c.own), c.left) << c.name;
}

// The own scan's black heads in a chord on a soft photo of a heavy engraving: the stave's lines
// thickness rows thick, the own scan's heads at the positions given, an engine head at engineAt
// when given; what reading the heads run into them leaves.
std::vector<int32_t> PositionsAfterHeadsRunTogether(const std::vector<int32_t>& drawn, const std::vector<int32_t>& own,
                                                    int32_t thickness, int32_t engineAt = -1)
{
    ChordPicture chord(drawn, thickness);
    if (engineAt >= 0)
        chord.add(190, 216, engineAt, kSourceEngine);
    for (const int32_t p : own)
        chord.add(191, 215, p, kSourceOwnScan);
    ReadHeadsRunIntoOwnHeads(chord.view(), chord.heads.data(), &chord.count, 0, &chord.stave, 1, 0, 20);
    return chord.positions();
}

TEST(NoteheadFilter, AnOwnHeadRunTogetherWithTheHeadAThirdOnIsBothOnHeavyLines)
{
    const struct {
        const char* name;
        std::vector<int32_t> drawn, own;
        int32_t thickness, engine;
        std::vector<int32_t> left;
    } cases[] = {
        {"two heads in spaces a third apart, the lower read", {19, 21}, {19}, 6, -1, {21, 19}},
        {"the same, the upper read", {19, 21}, {21}, 6, -1, {21, 19}},
        {"two heads on lines a third apart, the upper read", {18, 20}, {20}, 6, -1, {20, 18}},
        {"both read", {19, 21}, {19, 21}, 6, -1, {21, 19}},
        {"one head in a space between heavy lines", {19}, {19}, 6, -1, {19}},
        {"one head on a heavy line", {18}, {18}, 6, -1, {18}},
        {"the other head the engine's", {19, 21}, {19}, 6, 21, {21, 19}},
        {"three heads a third apart, the middle one read", {17, 19, 21}, {19}, 6, -1, {19}},
        {"three heads a third apart, the lowest read", {17, 19, 21}, {17}, 6, -1, {17}},
        {"two heads a third apart, the lines thin", {19, 21}, {19}, 2, -1, {19}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PositionsAfterHeadsRunTogether(c.drawn, c.own, c.thickness, c.engine), c.left) << c.name;
}

}  // namespace
