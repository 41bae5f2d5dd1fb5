// The beam marks of the notes beside an edited or deleted note: a note the edit leaves with no note
// to be beamed with shows its flags (its marks cleared), and a group the edit parts from the group
// before it keeps its own first note.
#include "EditLayout.h"

#include "score/EditRecords.h"
#include "score/StaveStreams.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace edit_test {
namespace {

constexpr uint8_t Start = 0xC0, Continue = 0x40, Unbeamed = 0x00;

Bytes Eighth(uint8_t beam, int voice = 0) { return Note(voice, 4, {16}, beam); }

// One bar of one-head notes after a clef (2 bytes); every note is 6 bytes long.
Bytes Staff(const std::vector<Bytes>& notes)
{
    Bytes b = Clef(1);
    for (const Bytes& n : notes)
        b.insert(b.end(), n.begin(), n.end());
    const Bytes end = Cat({Bar(), PageBreak(), End()});
    b.insert(b.end(), end.begin(), end.end());
    return b;
}
int NoteAt(int i) { return 2 + 6 * i; }

class BeamGroupsTest : public EditPageTest {
protected:
    void Score(const std::vector<Bytes>& notes)
    {
        SetScore({Cat({PageBreak(), End()}), Staff(notes), Staff({Note(0, 7, {10})})});
    }
    // Byte 4 of every note of staff 1, with its beam bits only.
    std::vector<int> Beams(size_t notes) const
    {
        const Bytes s = Stream(1);
        std::vector<int> beams;
        for (size_t i = 0; i < notes; ++i)
            beams.push_back(s[size_t(NoteAt(int(i))) + 4] & 0xC0);
        return beams;
    }
};

struct DeleteCase {
    const char* name;
    std::vector<Bytes> notes;
    int deleted;
    std::vector<int> after;   // the beam bits of the notes left
};
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class DeletingANote : public BeamGroupsTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeletingANote, LeavesItsNeighboursBeamedAsTheyCanBe)
{
    const DeleteCase& c = GetParam();
    Score(c.notes);
    Pick(1, NoteAt(c.deleted));
    DeleteEditItem(0, 0);
    ExpectInStep();
    EXPECT_EQ(Beams(c.after.size()), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, DeletingANote,
    ::testing::Values(
        DeleteCase{"TheSecondOfTwo", {Eighth(Start), Eighth(Continue)}, 1, {Unbeamed}},
        DeleteCase{"TheFirstOfTwo", {Eighth(Start), Eighth(Continue)}, 0, {Unbeamed}},
        DeleteCase{"TheMiddleOfThree", {Eighth(Start), Eighth(Continue), Eighth(Continue)}, 1, {Start, Continue}},
        DeleteCase{"TheFirstOfThreeAfterAGroup",
                   {Eighth(Start), Eighth(Continue), Eighth(Start), Eighth(Continue), Eighth(Continue)},
                   2,
                   {Start, Continue, Start, Continue}},
        DeleteCase{"AnUnbeamedNoteBetweenTwoGroups",
                   {Eighth(Start), Eighth(Continue), Eighth(Unbeamed), Eighth(Continue), Eighth(Continue)},
                   2,
                   {Start, Continue, Start, Continue}},
        DeleteCase{"ANoteOfAnotherVoiceInsideAGroup",
                   {Eighth(Start), Eighth(Unbeamed, 1), Eighth(Continue)},
                   1,
                   {Start, Continue}}),
    [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

struct StoreCase {
    const char* name;
    std::vector<Bytes> notes;
    int stored;
    Bytes record;
    std::vector<int> after;   // the beam bits of the notes, the stored one included
};
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class StoringANote : public BeamGroupsTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoringANote, LeavesNoNeighbourBeamedAlone)
{
    const StoreCase& c = GetParam();
    Score(c.notes);
    Pick(1, NoteAt(c.stored));
    EditRecord = EditRecordBuffers.ForClass(c.record[0]);
    std::memcpy(EditRecord, c.record.data(), c.record.size());
    StoreEditRecord(true, 0, 0, 0, 0);
    ExpectInStep();
    const Bytes s = Stream(1);
    std::vector<int> beams;
    for (size_t i = 0; i < c.after.size(); ++i) {
        const size_t at = size_t(NoteAt(int(i)));
        beams.push_back((s[at] & 7) == 4 ? s[at + 4] & 0xC0 : -1);
    }
    EXPECT_EQ(beams, c.after);
}

// -1: the item stored there is not a note.
INSTANTIATE_TEST_SUITE_P(
    Groups, StoringANote,
    ::testing::Values(
        StoreCase{"NoBeamOnTheSecondOfTwo", {Eighth(Start), Eighth(Continue)}, 1, Eighth(Unbeamed), {Unbeamed, Unbeamed}},
        StoreCase{"NoBeamOnTheMiddleOfThree",
                  {Eighth(Start), Eighth(Continue), Eighth(Continue)},
                  1,
                  Eighth(Unbeamed),
                  {Unbeamed, Unbeamed, Unbeamed}},
        StoreCase{"ABeamStartOnTheSecondOfTwoKeepsItsOwnMark",
                  {Eighth(Start), Eighth(Continue)},
                  1,
                  Eighth(Start),
                  {Unbeamed, Start}},
        StoreCase{"ABeamStartInsideFourParts",
                  {Eighth(Start), Eighth(Continue), Eighth(Continue), Eighth(Continue)},
                  2,
                  Eighth(Start),
                  {Start, Continue, Start, Continue}},
        StoreCase{"ACrotchetInPlaceOfTheSecondOfTwo",
                  {Eighth(Start), Eighth(Continue)},
                  1,
                  Note(0, 5, {16}, Continue),
                  {Unbeamed, Unbeamed}},
        StoreCase{"ARestInPlaceOfTheSecondOfTwo", {Eighth(Start), Eighth(Continue)}, 1, Rest(0, 4), {Unbeamed, -1}},
        StoreCase{"AGraceNoteInPlaceOfTheSecondOfTwo",
                  {Eighth(Start), Eighth(Continue)},
                  1,
                  Note(0, 4, {16}, Continue | 0x04),
                  {Unbeamed, Continue}}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

// A rest does not part a beam: the notes on either side of a rest put in a note's place stay one
// group.
TEST_F(BeamGroupsTest, ABeamRunsOnOverARestInANotesPlace)
{
    Score({Eighth(Start), Eighth(Continue), Eighth(Continue)});
    Pick(1, NoteAt(1));
    const Bytes rest = Rest(0, 4);
    EditRecord = EditRecordBuffers.ForClass(rest[0]);
    std::memcpy(EditRecord, rest.data(), rest.size());
    StoreEditRecord(true, 0, 0, 0, 0);
    const Bytes s = Stream(1);
    EXPECT_EQ(s[size_t(NoteAt(0)) + 4] & 0xC0, Start);
    EXPECT_EQ(s[size_t(NoteAt(1)) + 2 + 4] & 0xC0, Continue);
}

// The beam marks of a note in another bar are not the edit's to change, even when it stands alone.
TEST_F(BeamGroupsTest, ANoteAcrossABarLineKeepsItsMarks)
{
    const Bytes staff = Cat({Clef(1), Eighth(Start), Bar(), Eighth(Start), Eighth(Continue), Eighth(Continue), Bar(),
                             PageBreak(), End()});
    SetScore({Cat({PageBreak(), End()}), staff, Staff({Note(0, 7, {10})})});
    constexpr int afterBar = 2 + 6 + 1;
    Pick(1, afterBar);
    DeleteEditItem(0, 0);
    ExpectInStep();
    const Bytes s = Stream(1);
    EXPECT_EQ(s[2 + 4], Start);
    EXPECT_EQ(s[afterBar + 4], Start);   // the group's next note begins it now
    EXPECT_EQ(s[afterBar + 6 + 4], Continue);
}

} // namespace
} // namespace edit_test
