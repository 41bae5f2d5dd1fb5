/*
 * Exercises moving, removing, adding and renaming staves, and the reading of instrument tables,
 * mostly against a small score built in memory. The fixture writes one stream per staff behind a
 * leading one in slot 0, names the staves A, B, C and so on, and reads the names back as one
 * joined string. ApplyInstrumentName takes its target from the global InstrumentSetupRow, which
 * counts from 0 while streams and names count from 1, so row 0 is staff 1. That row, and
 * RewriteNotes where notes may change, must therefore be set before the call.
 */
#include "EditorFixture.h"
#include "editor/InstrumentSetup.h"
#include "pages/OutputHousekeeping.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/OutputWindowState.h"
#include "score/EditRecords.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace edit_test;

namespace {

class InstrumentSetupTest : public EditorTest {
protected:
    // The default of -1 matches no staff, so every stream is then just an end mark; otherwise
    // staff withNote alone gets a clef, a chord and a bar line.
    void Score(int staves, int withNote = -1)
    {
        std::vector<Bytes> streams{Cat({End()})};
        for (int s = 1; s <= staves; ++s) {
            if (s == withNote) streams.push_back(Cat({Clef(1), Note(0, 4, {10}), Bar(), End()}));
            else streams.push_back(Cat({End()}));
        }
        SetScore(streams);
        for (int s = 1; s <= staves; ++s) SetName(s, std::u16string(1, char16_t(u'A' + s - 1)));
    }
    static void SetName(int s, const std::u16string& name)
    {
        // Clearing the whole field first leaves no tail of a longer old name. Readers stop at the
        // first zero, so a name must be shorter than StaffNameLength.
        std::fill_n(OutputPageData.staffNames[s], StaffNameLength, 0);
        std::copy(name.begin(), name.end(), OutputPageData.staffNames[s]);
    }
    static std::u16string Names()
    {
        std::u16string all;
        // staffCount includes slot 0: with four staves it is 5 and the loop visits 1 to 4.
        for (int s = 1; s < OutputPageData.staffCount; ++s) all += OutputPageData.staffNames[s];
        return all;
    }
};

struct MoveCase {
    int32_t offset;
    std::u16string names;
    int32_t row;
};

TEST_F(InstrumentSetupTest, MovingANameAndTheCurrentRow)
{
    const MoveCase cases[] = {
        {2, u"ACBD", 2}, {-1, u"BACD", 0}, {-999999, u"BACD", 0}, {999999, u"ACDB", 3}, {5, u"ACDB", 3}};
    for (const MoveCase& c : cases) {
        Score(4);
        InstrumentSetupRow = 1;
        ScoreModified = false;
        // The destination is a gap between rows, counted before the name is taken out. Offset 2
        // gives gap 3, between C and D; once B has left row 1, that place is row 2. Gap 4 lies
        // behind the last of the four rows, so larger offsets end there.
        const int32_t destination = std::clamp(1 + c.offset, 0, 4);
        EXPECT_EQ(MoveStaffName(1, destination), c.row) << c.offset;
        EXPECT_EQ(Names(), c.names) << c.offset;
        EXPECT_TRUE(ScoreModified);
    }
}

TEST_F(InstrumentSetupTest, MoveOntoItselfChangesNothing)
{
    Score(4);
    InstrumentSetupRow = 1;
    SetScoreModified(true);
    EXPECT_EQ(MoveStaffName(1, 1), -1);
    // Gaps 1 and 2 lie directly before and after row 1, so neither moves the name, and -1 reports
    // that.
    EXPECT_EQ(MoveStaffName(1, 2), -1);
    EXPECT_EQ(Names(), u"ABCD");
    EXPECT_EQ(InstrumentSetupRow, 1);
}

TEST_F(InstrumentSetupTest, RemovingAnEmptyStaffAndAddingOneReusesTheSlot)
{
    Score(5, 1);
    EXPECT_FALSE(RemoveEmptyStaff(1)); // it holds a note
    ScoreModified = false;
    ASSERT_TRUE(RemoveEmptyStaff(3));
    EXPECT_TRUE(ScoreModified);
    EXPECT_EQ(OutputPageData.staffCount - 1, 4);
    EXPECT_EQ(Names(), u"ABDE");
    // The removed staff's stream, down to its breaks, waits in the slot behind the last staff.
    EXPECT_EQ(Stream(5), Cat({End()}));
    EXPECT_EQ(Stream(1), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()}));
    // The four remaining staves fill rows 0 to 3, so row 4 lies just past them and naming it adds
    // staff 5.
    InstrumentSetupRow = 4;
    ApplyInstrumentName(u"Flute");
    EXPECT_EQ(OutputPageData.staffCount - 1, 5);
    EXPECT_EQ(std::u16string(OutputPageData.staffNames[5]), u"Flute");
    EXPECT_EQ(Stream(5), Cat({End()}));
    EXPECT_EQ(StaffLineCount[5], 5);
}

// With the clef dialog's rewrite option on, a new instrument name rewrites the staff's notes so
// that they sound as before: a flute's G becomes a clarinet's A, and back.
TEST_F(InstrumentSetupTest, RenamingRewritesNotesForTheNewTransposition)
{
    struct Case {
        bool rewrite;
        std::u16string from, to;
        int position;
    };
    const Case cases[] = {
        {false, u"Flute", u"Clarinet", 10}, {true, u"Flute", u"Clarinet", 11}, {true, u"Clarinet", u"Flute", 9}};
    for (const Case& c : cases) {
        Score(1, 1);
        SetName(1, c.from);
        RewriteNotes = c.rewrite;
        InstrumentSetupRow = 0;
        ApplyInstrumentName(c.to.c_str());
        // Switched off before the assertions, because a failing ASSERT leaves the test at once and
        // the global would stay on for later tests.
        RewriteNotes = false;
        EXPECT_EQ(std::u16string(OutputPageData.staffNames[1]), c.to);
        const Bytes stream = Stream(1);
        // Offset of the chord's only head, its last byte: 2 clef bytes and 6 chord bytes give 7.
        // The low five bits of that byte are the position.
        const size_t head = Clef(1).size() + Note(0, 4, {10}).size() - 1;
        ASSERT_GT(stream.size(), head);
        EXPECT_EQ(stream[head] & 31, c.position) << std::string(c.to.begin(), c.to.end());
    }
}

// A clarinet is written a tone above a flute: renamed so with its notes rewritten, a staff in one
// sharp is in three. On a page that keeps its read places, the time signature after the wider
// signature makes room for the two signs more (7 page units each), and the line's last bar line
// stays; without the rewriting nothing moves.
TEST_F(InstrumentSetupTest, RenamingMakesRoomForAKeySignatureItRewrites)
{
    for (const bool rewrite : {true, false}) {
        SCOPED_TRACE(rewrite);
        SetScore({Cat({End()}), Cat({Clef(1), Key(1), Time(4, 2), Note(0, 4, {10}), Bar(), Note(0, 4, {11}), Bar(), End()})});
        SetName(1, u"Flute");
        // The time signature follows 2 clef bytes and 1 key byte. Adding its own 2 bytes, a 6-byte
        // chord, a 1-byte bar line and another chord gives 18, the last bar line.
        const int32_t time = Entry(1, 3), last = Entry(1, 3 + 2 + 6 + 1 + 6);
        ASSERT_GE(time, 0);
        ASSERT_GE(last, 0);
        const int32_t timeAt = OutputPageData.rectangles[time][0], lastAt = OutputPageData.rectangles[last][0];
        RewriteNotes = rewrite;
        InstrumentSetupRow = 0;
        ApplyInstrumentName(u"Clarinet");
        RewriteNotes = false;
        ASSERT_EQ(Stream(1)[2], rewrite ? Key(3)[0] : Key(1)[0]);
        EXPECT_EQ(OutputPageData.rectangles[time][0] - timeAt, rewrite ? 14 : 0);
        EXPECT_EQ(OutputPageData.rectangles[last][0], lastAt);
    }
}

TEST(InstrumentNames, TypedNamesAreCleaned)
{
    EXPECT_EQ(CleanInstrumentName(u"Vio\tlin\n"), u"Violin");
    const std::u16string long200(200, u'v');
    EXPECT_EQ(CleanInstrumentName(long200.c_str()), long200.substr(0, 127));
}

TEST(InstrumentTables, SectionsAndInstrumentsAreReadWithinTheTable)
{
    // The length is passed explicitly because a string built from the literal alone would end at
    // the first zero.
    const std::string sections("Strings\0Winds\0Brass\0", 20);
    const auto names = InstrumentSections(reinterpret_cast<const uint8_t*>(sections.data()), sections.size());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Strings", u"Winds", u"Brass"}));
    static const char kTable[] = "Violin\0Vln\0\1\x28" "Viola\0\1\x29\3\1" "Flute\0\2\x49" "Oboe\0\3\1";
    const std::string table(kTable, sizeof kTable - 1);
    auto list = [&](int section, std::size_t size) {
        return InstrumentsOfSection(reinterpret_cast<const uint8_t*>(table.data()), size, section);
    };
    EXPECT_EQ(list(0, table.size()), (std::vector<std::u16string>{u"Violin", u"Viola"}));
    EXPECT_EQ(list(1, table.size()), (std::vector<std::u16string>{u"Flute", u"Oboe"}));
    // Violin's entry takes 13 bytes, Viola's 10 and Flute's 8, so a size of 31 ends exactly behind
    // Flute.
    EXPECT_EQ(list(1, 31), (std::vector<std::u16string>{u"Flute"})); // "Oboe" cut short
}

} // namespace
