// The stream passes on small streams: slur spans into lengths, slurs into ties, slurs deleted; the
// dotted-length arithmetic and the ordering of chord heads with their selection flags.
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StreamPasses.h"

#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a chord of 5 + n bytes; Chord(5, 1, {8}) is 0C 14 00 00 08 08. The head count has the
// five bits above the class, so at most 31 heads fit.
Bytes Chord(int code, int voice, std::initializer_list<uint8_t> heads, int dots = 0)
{
    Bytes b = {uint8_t((heads.size() << 3) | 4), uint8_t((code << 2) | (dots << 6)), 0, 0, uint8_t(voice << 3)};
    b.insert(b.end(), heads);
    return b;
}
Bytes Rest(int code, int voice) { return {uint8_t(5 | (code << 4)), uint8_t(voice << 6)}; }
// b1 and b2 hold the span, low byte first, with the voice in the top two bits of b2. 0x11 and 0x22
// show whether a pass leaves the last two bytes alone.
Bytes Slur(uint8_t b1, uint8_t b2, uint8_t first = 0x8E) { return {first, b1, b2, 0x11, 0x22}; }
Bytes Tie() { return {0x96, 1, 0, 0, 0}; }
Bytes Tuplet() { return {0x86, 3, 0, 0x83, 4}; }

Bytes Stream(std::initializer_list<Bytes> items)
{
    Bytes s;
    for (const Bytes& i : items)
        s.insert(s.end(), i.begin(), i.end());
    return s;
}

Bytes Head(const Bytes& s) { return Bytes(s.begin(), s.begin() + 5); }

TEST(DottedLength, SumsHalvingTerms)
{
    // Each dot adds half of the term before it, down to zero: code 3 with three dots is 8 + 4 + 2
    // + 1 = 15. A negative dot count gives 0.
    const struct {
        int code, dots, length;
    } cases[] = {{5, 0, 32}, {5, 1, 48}, {5, 2, 56}, {0, 1, 1}, {15, 3, 1}, {5, -1, 0}, {7, 0, 128}, {3, 3, 15}};
    for (const auto& c : cases)
        EXPECT_EQ(DottedLength(c.code, c.dots), c.length) << c.code << " " << c.dots;
}

TEST(ScaledDottedLength, StartsFromTheQuarterLength)
{
    // quarter is the length of code 5; a code higher doubles it, a code lower halves it. Code 7
    // with two dots is 384 + 192 + 96 = 672.
    const struct {
        int code, dots, quarter, length;
    } cases[] = {{5, 0, 96, 96}, {4, 1, 96, 72}, {6, 0, 96, 192}, {7, 2, 96, 672}, {5, -1, 96, 0}, {2, 0, 96, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(ScaledDottedLength(c.code, c.dots, c.quarter), c.length) << c.code << " " << c.dots;
}

TEST(SortChordHeads, OrdersHeadsAndKeepsTheirSelections)
{
    // A head has its position in the low five bits and its string above them: 0x2A is position 10
    // on string 1. Only 0x0C is selected, so the 1 must move with it. In mode 1 heads on the same
    // string keep their order, 0x0C before 0x05.
    const struct {
        int mode;
        Bytes sorted;
        Bytes selection;
    } cases[] = {
        {0, {0x05, 0x2A, 0x0C}, {0, 0, 1}},  // by position 5, 10, 12
        {2, {0x05, 0x2A, 0x0C}, {0, 0, 1}},
        {1, {0x0C, 0x05, 0x2A}, {1, 0, 0}},  // by string 0, 0, 1
        {3, {0x0C, 0x2A, 0x05}, {1, 0, 0}},  // left as they are
    };
    for (const auto& c : cases) {
        Bytes chord = Chord(5, 0, {0x0C, 0x2A, 0x05});
        Bytes selection = {1, 0, 0};
        // 5 and 7 are the offsets of the first and last head, both included.
        SortChordHeads(chord.data(), 5, 7, c.mode, selection.data());
        EXPECT_EQ(Bytes(chord.begin() + 5, chord.end()), c.sorted) << "mode " << c.mode;
        EXPECT_EQ(selection, c.selection) << "mode " << c.mode;
    }
    Bytes chord = Chord(5, 0, {0x0C, 0x2A, 0x05});
    SortChordHeads(chord.data(), 5, 7, 0);
    EXPECT_EQ(chord[5], 0x05);
}

struct SpanCase {
    const char* what;
    Bytes stream;
    Bytes slur;  // the slur's first five bytes afterwards
};

class ResolveSlurSpansTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(ResolveSlurSpansTest, GivesTheSlurItsLength)
{
    // A copy, because the pass rewrites the stream in place and the parameter is const.
    SpanCase c = GetParam();
    ResetStreamDamage();
    ResolveSlurSpans(c.stream.data(), 0, int32_t(c.stream.size()));
    EXPECT_EQ(Head(c.stream), c.slur) << c.what;
}

// A span comes in as the number of chords to pass over between the two ends and goes out as a
// length. That length leaves out the first chord and includes the last: chords of 32, 16 and 16
// under a span of 1 give 16 + 16 = 32. A sum of 256 carries into the third byte, below the voice
// bits. FF FF deletes the slur, while a stretch that ends or breaks off too early leaves length 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveSlurSpansTest,
    ::testing::Values(
        SpanCase{"span never found", Stream({Slur(0xFF, 0xFF), Chord(5, 0, {8})}), {0xFE, 0, 0, 0x11, 0x22}},
        SpanCase{"three quarters", Stream({Slur(1, 0), Chord(5, 0, {8}), Chord(5, 0, {9}), Chord(5, 0, {10})}),
                 {0x8E, 64, 0, 0x11, 0x22}},
        SpanCase{"the first chord gives the voice",
                 Stream({Slur(1, 0), Chord(5, 2, {8}), Chord(5, 2, {9}), Chord(5, 2, {10})}), {0x8E, 64, 0x80, 0x11, 0x22}},
        SpanCase{"rests of the voice count, tuplets not",
                 Stream({Slur(0, 0), Chord(5, 0, {8}), Rest(4, 0), Tuplet(), Rest(5, 1), Chord(5, 0, {9})}),
                 {0x8E, 48, 0, 0x11, 0x22}},
        SpanCase{"other voices' chords count but add nothing",
                 Stream({Slur(1, 0), Chord(5, 0, {8}), Chord(5, 1, {9}), Chord(6, 0, {10})}), {0x8E, 64, 0, 0x11, 0x22}},
        SpanCase{"beyond eight bits", Stream({Slur(1, 0), Chord(7, 0, {8}), Chord(7, 0, {8}), Chord(7, 0, {9})}),
                 {0x8E, 0, 1, 0x11, 0x22}},
        SpanCase{"the stretch ends first", Stream({Slur(3, 0x40), Chord(5, 1, {8}), Chord(5, 1, {9})}),
                 {0x8E, 0, 0x40, 0x11, 0x22}},
        SpanCase{"a damaged item ends the walk", Stream({Slur(1, 0), Chord(5, 0, {8}), Chord(5, 0, {9}), {0x1C, 0x14}}),
                 {0x8E, 0, 0, 0x11, 0x22}},
        SpanCase{"kind-14 lines too", Stream({Slur(1, 0, 0xF6), Chord(5, 0, {8}), Chord(4, 0, {9}), Chord(4, 0, {10})}),
                 {0xF6, 32, 0, 0x11, 0x22}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(ResolveSlurSpans, NotesTheDamageItStoppedAt)
{
    Bytes s = Stream({Slur(1, 0), Chord(5, 0, {8}), {0x1C, 0x14}});
    ResetStreamDamage();
    ResolveSlurSpans(s.data(), 0, int32_t(s.size()));
    EXPECT_TRUE(LastStreamDamage.damaged);
    // Five bytes of slur and six of chord put the cut item at 11.
    EXPECT_EQ(LastStreamDamage.offset, 11);
    ResetStreamDamage();
}

struct TieCase {
    const char* what;
    Bytes stream;
    int32_t at;      // offset of the item looked at afterwards
    // Only as many bytes as given here are compared, so {0xFE} checks the first byte alone.
    Bytes item;
    bool tab = false;
};

class SlursToTiesTest : public ::testing::TestWithParam<TieCase> {};

TEST_P(SlursToTiesTest, TiesOnlyWhatJoinsEqualChords)
{
    TieCase c = GetParam();
    // The flag is global and indexed by staff, here the 3 passed to SlursToTies, so it is cleared
    // again after the call.
    StaffIsTab[3] = c.tab ? 1 : 0;
    SlursToTies(c.stream.data(), 0, int32_t(c.stream.size()), 3);
    StaffIsTab[3] = 0;
    EXPECT_EQ(Bytes(c.stream.begin() + c.at, c.stream.begin() + c.at + int32_t(c.item.size())), c.item) << c.what;
}

// Spans are lengths here, 32 for one code-5 chord. Chords of the same length need enough heads in
// common: {8, 10, 12} and {8, 10, 14} share two of three and tie, {8, 11, 14} shares one and
// doesn't. On TAB the string decides: 0x23 and 0x25 are both on string 1, at positions 3 and 5, so
// they tie only there. A new tie has 1 in its second byte and keeps the voice bits.
INSTANTIATE_TEST_SUITE_P(
    Table, SlursToTiesTest,
    ::testing::Values(
        TieCase{"span 0 becomes a tie", Stream({Chord(5, 1, {8}), Slur(0, 0x40)}), 6, {0x96, 1, 0x40}},
        TieCase{"span 0 after a tie is deleted", Stream({Tie(), Slur(0, 0)}), 5, {0xFE}},
        TieCase{"a chord clears the tie before", Stream({Tie(), Chord(5, 0, {8}), Slur(0, 0)}), 11, {0x96, 1, 0}},
        TieCase{"equal chords of the span", Stream({Slur(32, 0), Chord(5, 0, {8, 12}), Chord(5, 0, {8, 12})}), 0,
                {0x96, 1, 0}},
        TieCase{"two of three heads are enough", Stream({Slur(32, 0), Chord(5, 0, {8, 10, 12}), Chord(5, 0, {8, 10, 14})}),
                0, {0x96, 1, 0}},
        TieCase{"one of three heads is not", Stream({Slur(32, 0), Chord(5, 0, {8, 10, 12}), Chord(5, 0, {8, 11, 14})}), 0,
                {0x8E, 32, 0}},
        TieCase{"another length", Stream({Slur(32, 0), Chord(5, 0, {8}), Chord(4, 0, {8})}), 0, {0x8E, 32, 0}},
        TieCase{"other heads", Stream({Slur(32, 0), Chord(5, 0, {8}), Chord(5, 0, {9})}), 0, {0x8E, 32, 0}},
        TieCase{"a rest between", Stream({Slur(32, 0), Chord(5, 0, {8}), Rest(5, 0), Chord(5, 0, {8})}), 0,
                {0x8E, 32, 0}},
        TieCase{"another voice's chord is passed over",
                Stream({Slur(32, 0), Chord(5, 0, {8}), Chord(5, 1, {3}), Chord(5, 0, {8})}), 0, {0x96, 1, 0}},
        TieCase{"TAB: the same string", Stream({Slur(32, 0), Chord(5, 0, {0x23}), Chord(5, 0, {0x25})}), 0,
                {0x96, 1, 0}, true},
        TieCase{"five lines: another position", Stream({Slur(32, 0), Chord(5, 0, {0x23}), Chord(5, 0, {0x25})}), 0,
                {0x8E, 32, 0}, false},
        TieCase{"kept lines become slurs again", Stream({Slur(32, 0, 0xF6), Chord(5, 0, {8}), Chord(5, 0, {8})}), 0,
                {0x8E, 32, 0}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(EraseSlurs, DeletesTheSlursOfTheStretchOnly)
{
    Bytes s = Stream({Slur(1, 0), Chord(5, 0, {8}), Slur(1, 0, 0xF6), Slur(2, 0)});
    // Offset of the last slur, behind a slur, a six-byte chord and a kind-14 line. The end is
    // exclusive, so that slur must stay.
    const int32_t third = 5 + 6 + 5;
    EraseSlurs(s.data(), 0, third);
    EXPECT_EQ(s[0], 0xFE);
    EXPECT_EQ(s[11], 0xF6);
    EXPECT_EQ(s[third], 0x8E);
}

}  // namespace
