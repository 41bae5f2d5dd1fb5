/*
 * Checks how instrument names are shortened, how the packed name tables are walked, and how score
 * items are judged from their raw bytes. The ShortNames fixture reads the table files once for the
 * suite, then installs them before each test and removes them after it. The remaining tests need
 * no files and work on small hand-written byte sequences. Name tables, stave streams and note
 * selection flags are global, so tests that change them put them back.
 */
#include "score/InstrumentTextTables.h"
#include "score/ItemTests.h"

#include "StreamBuilder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The three generated tables, loaded as start-up loads them (whole, mapped to Mac Roman).
class ShortNames : public ::testing::Test {
protected:
    // Kept for the whole suite, since a test may drop the installed tables and the next SetUp
    // installs them again from here.
    static std::vector<uint8_t> blocks[3];
    static void SetUpTestSuite()
    {
        for (int i = 0; i < 3; ++i) {
            std::ifstream in(std::string(VT_RESOURCE_DIR) + "/" + InstrumentTextTableNames[i], std::ios::binary);
            blocks[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // Works in place, so it belongs with the one load and not in SetUp, which runs before
            // each test.
            MapHighCharacters(blocks[i].data(), int(blocks[i].size()));
        }
    }
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) {
            // A file that cannot be opened only leaves its block empty during loading; it is
            // reported here, by name, and the test body is skipped.
            ASSERT_FALSE(blocks[i].empty()) << InstrumentTextTableNames[i];
            SetInstrumentTextTable(i, blocks[i].data(), blocks[i].size());
        }
    }
    void TearDown() override { ResetInstrumentTextTables(); }
    static std::u16string Short(const char16_t* name) { return MakeShortInstrumentName(name); }
};
std::vector<uint8_t> ShortNames::blocks[3];

TEST_F(ShortNames, FromTheTables)
{
    EXPECT_EQ(Short(u"Violin I"), u"Vln. I");
    EXPECT_EQ(Short(u"VIOLIN 2"), u"Vln. 2");
    EXPECT_EQ(Short(u"Bass Clarinet in B\u266D"), u"B. Cl. in B\u266D"); // the longer entry wins
    EXPECT_EQ(Short(u"Alto Saxophone"), u"A. Sax.");
    EXPECT_EQ(Short(u"Flöte 2"), u"Fl. 2");                          // German table, Mac Roman text
    EXPECT_EQ(Short(u"2 Flöten"), u"2 Fl.n");                        // the match need not end a word
    EXPECT_EQ(Short(u"Contrabbasso"), u"Cb.");                        // Italian table
    // Once a table entry matches, the rest of the text stays as it is: "Solo" is not cut to "Sol."
    // by the three-letter rule.
    EXPECT_EQ(Short(u"Solo Trumpet"), u"Solo Tpt.");
}

TEST_F(ShortNames, ByTheThreeLetterRule)
{
    // Words of more than three letters keep three and get a period; shorter ones and the
    // characters between words stay, hence "Rai.-Hil." and an unchanged "Oud Duo".
    EXPECT_EQ(Short(u"Rainy Hills"), u"Rai. Hil.");
    EXPECT_EQ(Short(u"Rainy-Hills"), u"Rai.-Hil.");
    EXPECT_EQ(Short(u"Oud Duo"), u"Oud Duo");
    EXPECT_EQ(Short(u"Instrument 1"), u"Ins. 1"); // an entry without a short form does not count
    EXPECT_EQ(Short(u""), u"");
    // With no tables left, "Violin" falls to the three-letter rule and becomes "Vio." where the
    // table gave "Vln.".
    ResetInstrumentTextTables();
    EXPECT_EQ(Short(u"Violin I"), u"Vio. I");
}

TEST(InstrumentTextEntries, WalkStopsAtTheTablesEndAndAtCutEntries)
{
    // An entry is a name, an optional short form, each closed by NUL, then control bytes with the
    // data. After "Kaz" a 1 follows at once, so it has no short form. The bytes 7, 1, 2, 2, 9 all
    // belong to X, since the next call already meets the closing NUL.
    const uint8_t table[] = {'O', 'b', 'o', 'e', 0, 'O', 'b', '.', 0, 1, 69, 'K', 'a', 'z', 0, 1, 1, 3, 0,
                             'X', 0, 'X', '.', 0, 7, 1, 2, 2, 9, 0};
    InstrumentTextTable t{table, sizeof table};
    // The walk's only position: each successful call moves it to the next entry, so it must go
    // back to 0 before another table is read.
    size_t offset = 0;
    InstrumentTextEntry e;
    ASSERT_TRUE(NextInstrumentTextEntry(t, offset, e));
    EXPECT_EQ(std::string(e.name, e.nameLength), "Oboe");
    EXPECT_EQ(std::string(e.shortForm, e.shortLength), "Ob.");
    EXPECT_EQ(e.data, 69);
    ASSERT_TRUE(NextInstrumentTextEntry(t, offset, e));
    EXPECT_EQ(std::string(e.name, e.nameLength), "Kaz");
    EXPECT_EQ(e.shortForm, nullptr);
    ASSERT_TRUE(NextInstrumentTextEntry(t, offset, e)); // past the section end 3 0
    EXPECT_EQ(std::string(e.name, e.nameLength), "X");
    EXPECT_EQ(e.data, 2);
    EXPECT_FALSE(NextInstrumentTextEntry(t, offset, e)); // the NUL entry ends the table
    InstrumentTextTable cut{table, 7};                  // "Oboe" and a short form without its end
    offset = 0;
    EXPECT_FALSE(NextInstrumentTextEntry(cut, offset, e));
}

TEST(VoiceMask, SetsTheBitsOfTheVoicesUsed)
{
    // Two notes in the second voice (voice field 1) and a rest in voice 3.
    SetScoreStream(4, {0x0C, 0x14, 0x00, 0x00, 0x08, 0x0C, 0x0C, 0x14, 0x00, 0x00, 0x08, 0x0E, 0x55, 0xD0, 0x90});
    // The voice stands in the fifth byte of a note, from bit 3 up: 0x08 is voice field 1 and sets
    // bit 1, giving 2. The rest adds nothing, or the result would be 10.
    EXPECT_EQ(GetStaffVoiceMask(StaveStreamTable.data, StaveStreamTable.lengths, 4), 2);
    SetScoreStream(5, {0x0C, 0x14, 0x00, 0x00, 0x18, 0x0C, 0x0C, 0x14, 0x00, 0x00, 0x00, 0x0C, 0x90});
    // 0x18 is voice field 3 and 0x00 is 0, so the mask is 8 + 1 = 9.
    EXPECT_EQ(GetStaffVoiceMask(StaveStreamTable.data, StaveStreamTable.lengths, 5), 9);
    EXPECT_EQ(GetStaffVoiceMask(StaveStreamTable.data, StaveStreamTable.lengths, 6), 0);
    EXPECT_EQ(GetStaffVoiceMask(nullptr, nullptr, 4), 0);
    ResetStreamTable(StaveStreamTable);
}

struct ItemCase {
    std::vector<uint8_t> bytes;
    bool ordinary;
    bool markBit;
};

// GoogleTest finds this by argument lookup and prints the item's bytes in hex when a case fails,
// instead of a raw dump of the struct.
void PrintTo(const ItemCase& c, std::ostream* os)
{
    for (uint8_t b : c.bytes)
        *os << std::hex << int(b) << ' ';
}

class ItemTest : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ItemTest, OrdinaryAndMarkBit)
{
    EXPECT_EQ(IsOrdinaryItem(GetParam().bytes.data()), GetParam().ordinary);
    EXPECT_EQ(TestRecordMarkBit(GetParam().bytes.data()), GetParam().markBit);
}

// Several cases differ from a neighbour in one bit: 0x3A and 0xBA in the top bit, the 0x09 and
// 0x23 pairs in bit 0x08 of the second byte. The top bit alone does not decide, as 0x8E, 0xFE and
// 0x87 are ordinary. The two answers are independent: 0xFE gives true for both.
INSTANTIATE_TEST_SUITE_P(
    Items, ItemTest,
    ::testing::Values(ItemCase{{0x00}, true, false}, ItemCase{{0x80}, false, false}, ItemCase{{0x90}, false, false},
                      ItemCase{{0x3A}, true, false}, ItemCase{{0xBA}, false, false},
                      ItemCase{{0x09, 0x00}, true, false}, ItemCase{{0x09, 0x08}, false, false},
                      ItemCase{{0x23, 0x05}, true, false}, ItemCase{{0x23, 0x0D}, false, false},
                      ItemCase{{0x03, 0x80}, false, true}, ItemCase{{0x55, 0x30}, true, false},
                      ItemCase{{0x4D, 0x20}, false, false}, ItemCase{{0x4D, 0x10}, true, false},
                      ItemCase{{0x0C, 0, 0, 0, 0, 12}, true, false}, ItemCase{{0x8E, 1, 0, 0, 0}, true, false},
                      ItemCase{{0xFE, 0, 0, 0, 0}, true, true}, ItemCase{{0x7E, 1, 0, 0, 0}, true, true},
                      ItemCase{{0x87, 0x04, 0, 1, 0, 2, 0}, true, false}));

TEST(ChordSelection, AllHeadsOrAllFlags)
{
    // The head count is the first byte shifted right by 3: 0x1C gives 3, followed by the heads 4,
    // 8 and 12, while 0x04 gives none.
    const uint8_t chord[] = {0x1C, 0x14, 0, 0, 0, 4, 8, 12};
    const uint8_t bare[] = {0x04, 0x14, 0, 0, 0};
    const uint8_t rest[] = {0x55, 0x10};
    std::fill(std::begin(NoteSelectionFlags), std::end(NoteSelectionFlags), 0);
    // Two flags cover only two of the chord's three heads, so it fails until the third is set.
    NoteSelectionFlags[0] = NoteSelectionFlags[1] = 1;
    EXPECT_FALSE(AllChordNotesSelected(chord));
    EXPECT_TRUE(AllChordNotesSelected(bare));
    NoteSelectionFlags[2] = 1;
    EXPECT_TRUE(AllChordNotesSelected(chord));
    EXPECT_FALSE(AllChordNotesSelected(rest));
    EXPECT_FALSE(AllChordNotesSelected(nullptr));
    std::fill(std::begin(NoteSelectionFlags), std::end(NoteSelectionFlags), 1);
    // For a null item the whole flag array is asked: three flags were not enough above, all of
    // them are.
    EXPECT_TRUE(AllChordNotesSelected(nullptr));
    std::fill(std::begin(NoteSelectionFlags), std::end(NoteSelectionFlags), 0);
}

TEST(WordChars, LettersDigitsAndEastAsian)
{
    EXPECT_TRUE(IsWordChar(u'a'));
    EXPECT_TRUE(IsWordChar(u'7'));
    EXPECT_TRUE(IsWordChar(u'\u00E9'));
    EXPECT_TRUE(IsWordChar(u'\u3042'));
    EXPECT_FALSE(IsWordChar(u' '));
    EXPECT_FALSE(IsWordChar(u'-'));
}

} // namespace
