// Re-pitching a staff for a new clef, key or transposition, the pitch context at a position, and
// the interval and key-count helpers.
#include "score/Repitch.h"

#include "PitchTestItems.h"
#include "StreamBuilder.h"
#include "platform/TChar.h"
#include "score/InstrumentDictionary.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace pitchtest;

namespace {

constexpr int Treble = 1, Alto = 4, Bass = 7, Percussion = 10;
constexpr int Sharp = 2, Flat = 3, Natural = 1;

TEST(RepitchHelpers, IntervalSemitones)
{
    EXPECT_EQ(IntervalSemitones(true, 2, 2), -3);
    EXPECT_EQ(IntervalSemitones(false, 7, 1), 12);
    EXPECT_EQ(IntervalSemitones(false, 9, 0), 17);
    EXPECT_EQ(IntervalSemitones(false, 1, 1), 2);
    EXPECT_EQ(IntervalSemitones(true, 4, 1), -7);
    EXPECT_EQ(IntervalSemitones(false, 0, 0), 1);
}

TEST(RepitchHelpers, TransposeKeyCountFollowsTheCircleOfFifths)
{
    struct Row { int key, semitones; bool negate; int expected; };
    const Row rows[] = {
        {0, 1, false, -5},  {0, -1, false, 5}, {1, 5, false, 0},   {-2, -7, false, -3},
        {0, 6, false, -6},  {0, -6, false, 6}, {0, 2, false, 2},   {-1, 2, false, 1},
        {2, 1, false, -3},  {1, 6, false, -5}, {0, 12, false, 0},  {3, -1, true, -2},
        {0, 2, true, -2},   {6, 1, false, 1},  {0, 7, false, 1},  {-7, 11, false, -2},
    };
    for (const Row& r : rows)
        EXPECT_EQ(TransposeKeyCount(r.key, r.semitones, r.negate), r.expected)
            << r.key << " by " << r.semitones << (r.negate ? " negated" : "");
}

// One head re-pitched from one clef to another with no transposition and no key.
int RepitchedPosition(int position, int oldClef, int oldOctave, int newClef, int newOctave, int* accidental)
{
    Bytes s = Note({.heads = {Head(position)}});
    int16_t oldTable[RepitchTableSize] = {}, newTable[RepitchTableSize] = {};
    RepitchNote(s.data(), int32_t(s.size()), 0, false, 0, oldClef, oldOctave, oldTable, 0, 0, newClef, newOctave,
                newTable, 0);
    *accidental = s[5] >> 5;
    return s[5] & 31;
}

TEST(RepitchNote, ClefChangesKeepTheSoundingPitch)
{
    struct Row { int position, oldClef, oldOctave, newClef, newOctave, expected; };
    const Row rows[] = {
        {14, Treble, 0, Treble, 0, 14},
        {14, Treble, 0, Bass, 0, 26},   // G4
        {12, Bass, 0, Treble, 0, 0 + 7}, // G2 lies below the notehead range: folded up by octaves
        {14, Bass, 0, Treble, 0, 2},    // B2
        {16, Alto, 0, Treble, 0, 10},   // middle C
        {14, Treble, 1, Treble, 0, 7},  // G3 under a treble clef an octave down
        {7, Treble, 0, Treble, 1, 14},
        {14, 0, 0, Treble, 0, 16},      // B, from the G clef on line 1
    };
    for (const Row& r : rows) {
        int accidental = -1;
        EXPECT_EQ(RepitchedPosition(r.position, r.oldClef, r.oldOctave, r.newClef, r.newOctave, &accidental),
                  r.expected)
            << r.position << " clef " << r.oldClef << "/" << r.oldOctave << " to " << r.newClef;
        EXPECT_EQ(accidental, 0);
    }
}

TEST(RepitchNote, TabAndPercussionClefsLeaveNotesAlone)
{
    Bytes s = Note({.heads = {Head(14, Sharp)}});
    const Bytes before = s;
    int16_t a[RepitchTableSize] = {}, b[RepitchTableSize] = {};
    RepitchNote(s.data(), int32_t(s.size()), 0, false, 0, Percussion, 0, a, 0, 0, Treble, 0, b, 0);
    RepitchNote(s.data(), int32_t(s.size()), 0, false, 0, Treble, 0, a, 0, 0, 8, 0, b, 0);
    EXPECT_EQ(s, before);
}

class RepitchStaff : public ::testing::Test {
protected:
    static constexpr int Staff = 2;
    void SetUp() override
    {
        ResetScoreStreamState();
        SetInstrumentDictionaryFile(Utf8ToWide((std::string(VT_RESOURCE_DIR) + "/GeneralMIDI.txt").c_str()).c_str());
    }
    void TearDown() override
    {
        ResetStreamTable(StaveStreamTable);
        ResetScoreStreamState();
        for (auto& name : OutputPageData.staffNames)
            name[0] = 0;
        SetInstrumentDictionaryFile(nullptr);
    }
    void Load(std::initializer_list<Bytes> items)
    {
        offsets.clear();
        SetScoreStream(Staff, Stream(items, &offsets));
    }
    uint8_t At(int item, int byte = 0) const { return StaveStreamTable.data[Staff][offsets[item] + byte]; }
    uint8_t HeadOf(int item, int head = 0) const { return At(item, 5 + head); }
    void Repitch(int32_t from, int transposition, int clef, int octave, int key, bool rewrite = false)
    {
        newClef = clef;
        newOctave = octave;
        newKey = key;
        RepitchStaffFrom(Staff, from, false, rewrite, transposition, &newClef, &newOctave, &newKey);
    }
    std::vector<int32_t> offsets;
    int newClef = 0, newOctave = 0, newKey = 0;
};

TEST_F(RepitchStaff, ClefChangeKeepsPitchesAndAccidentalsOfTheBar)
{
    Load({Clef(Treble), Key(0), Note({.heads = {Head(10, Sharp)}}), Note({.heads = {Head(10)}}), Bar(),
          Note({.heads = {Head(10)}}), Note({.heads = {Head(17, Flat), Head(14)}})});
    Repitch(offsets[2], 0, Bass, PitchInForce, PitchInForce);
    EXPECT_EQ(HeadOf(2), Head(22, Sharp));   // C sharp
    EXPECT_EQ(HeadOf(3), Head(22));          // still C sharp: the bar's accidental is in force
    EXPECT_EQ(HeadOf(5), Head(22));          // a new bar: C
    EXPECT_EQ(HeadOf(6, 0), Head(29, Flat));
    EXPECT_EQ(HeadOf(6, 1), Head(26));
    EXPECT_EQ(At(0), Clef(Treble)[0]);       // the caller replaces the clef itself
    EXPECT_EQ(newClef, Bass);
    EXPECT_EQ(newOctave, 0);
    EXPECT_EQ(newKey, 0);
}

TEST_F(RepitchStaff, TranspositionUpAMajorSecondRewritesKeys)
{
    Load({Clef(Treble), Key(-1), Note({.heads = {Head(13)}}), Note({.heads = {Head(16)}}), Bar(), Key(0),
          Note({.heads = {Head(10)}}), Note({.heads = {Head(13, Sharp)}}), Note({.heads = {Head(13)}}), Bar(),
          Note({.heads = {Head(13)}})});
    Repitch(0, -2, PitchInForce, PitchInForce, KeyInForceRewriting);
    EXPECT_EQ(At(1), Key(1)[0]);
    EXPECT_EQ(HeadOf(2), Head(14));   // F to G
    EXPECT_EQ(HeadOf(3), Head(17));   // B flat to C
    EXPECT_EQ(At(5), Key(2)[0]);
    EXPECT_EQ(HeadOf(6), Head(11));   // C to D
    EXPECT_EQ(HeadOf(7), Head(14, Sharp));   // F sharp to G sharp, which D major does not hold
    EXPECT_EQ(HeadOf(8), Head(14));   // the bar's G sharp again
    EXPECT_EQ(HeadOf(10), Head(14));  // G
    EXPECT_EQ(newKey, 2);
}

TEST_F(RepitchStaff, TranspositionWithoutRewritingKeepsSignatures)
{
    Load({Clef(Treble), Key(0), Note({.heads = {Head(13, Sharp)}}), Note({.heads = {Head(13)}}), Bar(),
          Note({.heads = {Head(13)}}), Key(-1)});
    Repitch(0, -2, PitchInForce, PitchInForce, PitchInForce);
    EXPECT_EQ(At(1), Key(0)[0]);
    EXPECT_EQ(HeadOf(2), Head(14, Sharp));
    EXPECT_EQ(HeadOf(3), Head(14));
    EXPECT_EQ(HeadOf(5), Head(14));
    EXPECT_EQ(At(6), Key(-1)[0]);
}

TEST_F(RepitchStaff, PassedOverSignatures)
{
    // Rewriting from key 0: the passed-over signature is rewritten and loses its bit.
    Load({Clef(Treble), Key(0, true), Note({.heads = {Head(10)}})});
    Repitch(0, -2, PitchInForce, PitchInForce, KeyInForceRewriting);
    EXPECT_EQ(At(1), Key(2)[0]);
    EXPECT_EQ(HeadOf(2), Head(11));
    // Under another key it is passed over, rewriting or not.
    Load({Clef(Treble), Key(-1), Bar(), Key(0, true), Note({.heads = {Head(16)}})});
    Repitch(0, -2, PitchInForce, PitchInForce, KeyInForceRewriting);
    EXPECT_EQ(At(3), Key(0, true)[0]);
    EXPECT_EQ(HeadOf(4), Head(17));   // B flat to C under one sharp
    Load({Clef(Treble), Key(-1), Bar(), Key(0, true), Note({.heads = {Head(16)}})});
    Repitch(offsets[2], 0, Bass, PitchInForce, PitchInForce);
    EXPECT_EQ(At(3), Key(0, true)[0]);
    EXPECT_EQ(HeadOf(4), Head(28));   // still B flat, from the key in force
}

TEST_F(RepitchStaff, PercussionClefAndTabStaffAreLeftAlone)
{
    Load({Clef(Percussion), Note({.heads = {Head(14)}}), Clef(Treble), Note({.heads = {Head(14)}})});
    Repitch(0, -2, PitchInForce, PitchInForce, PitchInForce);
    EXPECT_EQ(HeadOf(1), Head(14));
    EXPECT_EQ(HeadOf(3), Head(15));
    StaffIsTab[Staff] = 1;
    Repitch(0, -2, PitchInForce, PitchInForce, PitchInForce);
    EXPECT_EQ(HeadOf(3), Head(15));
    StaffIsTab[Staff] = 0;
    Repitch(0, 0, 9, PitchInForce, PitchInForce);   // not a pitched clef: nothing
    EXPECT_EQ(HeadOf(3), Head(15));
}

TEST_F(RepitchStaff, InstrumentTranspositionAndOldContextOut)
{
    // A B flat clarinet's written D sounds C; written for an instrument in C it becomes C.
    const std::u16string name = u"Clarinet in Bb";
    std::copy(name.c_str(), name.c_str() + name.size() + 1, OutputPageData.staffNames[Staff]);
    Load({Clef(Treble), Key(0), Note({.heads = {Head(11)}}), Clef(Alto)});
    newClef = newOctave = newKey = PitchInForce;
    int oldKey = 0, oldClef = Treble, oldOctave = 0;   // given, so they must be the ones in force
    RepitchStaffFrom(Staff, offsets[2], false, false, 0, &newClef, &newOctave, &newKey, &oldKey, &oldClef, &oldOctave);
    EXPECT_EQ(HeadOf(2), Head(10));
    EXPECT_EQ(oldClef, Alto);   // the old context reached at the end
    EXPECT_EQ(newClef, Alto);
    EXPECT_EQ(oldKey, 0);

    // A given old context replaces the one in force: under clef code 0 position 11 is F, which
    // the clarinet sounds as E flat.
    Load({Clef(Treble), Key(0), Note({.heads = {Head(11)}})});
    newClef = newOctave = newKey = PitchInForce;
    oldClef = 0;
    RepitchStaffFrom(Staff, offsets[2], false, false, 0, &newClef, &newOctave, &newKey, nullptr, &oldClef, nullptr);
    EXPECT_EQ(HeadOf(2), Head(10, Flat));
    EXPECT_EQ(newClef, 0);
}

TEST(PitchContext, LastBeforeOrFirstAfterUpToTheBar)
{
    ResetScoreStreamState();
    std::vector<int32_t> at;
    SetScoreStream(5, Stream({Clef(Bass, 2), Note({.heads = {Head(10)}}), Key(3), Clef(Alto), Bar(), Key(-2)}, &at));
    int key = 9, clef = 9, octave = 9;
    GetPitchContextAt(5, at[4], &key, &clef, &octave);
    EXPECT_EQ(key, 3);
    EXPECT_EQ(clef, Alto);
    EXPECT_EQ(octave, 0);
    GetPitchContextAt(5, at[1], &key, &clef, &octave);
    EXPECT_EQ(key, 3);   // none before: the first after, up to the bar line
    EXPECT_EQ(clef, Bass);
    EXPECT_EQ(octave, 2);
    GetPitchContextAt(5, at[0], &key, &clef, &octave);
    EXPECT_EQ(clef, Bass);
    GetPitchContextAt(5, at[5], &key, nullptr, nullptr);
    EXPECT_EQ(key, 3);
    GetPitchContextAt(5, at[5] + 1, &key, nullptr, nullptr);
    EXPECT_EQ(key, -2);

    SetScoreStream(5, Stream({Note({.heads = {Head(10)}}), Bar(), Clef(Bass), Key(4)}));
    GetPitchContextAt(5, 0, &key, &clef, &octave);
    EXPECT_EQ(key, 0);   // defaults: what follows the bar line does not count
    EXPECT_EQ(clef, 1);
    EXPECT_EQ(octave, 0);
    GetPitchContextAt(66, 0, &key, &clef, &octave);   // an empty slot
    EXPECT_EQ(clef, 1);
    GetPitchContextAt(-1, 0, &key, &clef, &octave);
    EXPECT_EQ(clef, 1);

    // Another page's streams.
    auto page = std::make_unique<PageData>();
    uint8_t* data[StreamSlotCount] = {};
    int32_t lengths[StreamSlotCount] = {};
    Bytes other = Stream({Clef(6), Key(-4)});
    data[5] = other.data();
    lengths[5] = int32_t(other.size());
    page->streamData = data;
    page->streamLengths = lengths;
    GetPitchContextAt(5, 3, &key, &clef, &octave, page.get());
    EXPECT_EQ(key, -4);
    EXPECT_EQ(clef, 6);
    ResetStreamTable(StaveStreamTable);
    ResetScoreStreamState();
}

} // namespace
