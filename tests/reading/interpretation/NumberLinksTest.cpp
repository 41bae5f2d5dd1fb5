// Numbers over a stave and fingerings linked to their notes.
#include "TextItemLists.h"
#include "reading/interpretation/NumberLinks.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/StaffGeometry.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

namespace {

// Checks how recognised numbers are linked to notes: a number over a stave goes to a note chosen
// by its position, a fingering to the note it lines up with. Each test places a text item over the
// first of two staves and calls the attach function for stave 0. The result shows on both sides,
// as a mark on a note and as a changed class or text in the item. Marks pile up in the shared
// notes, so the table tests call SetUp again before each case.
class NumberLinks : public ::testing::Test {
protected:
    TStaveRecord staves[2];
    std::vector<TNoteCandidate> notes;
    void SetUp() override
    {
        ResetReadingOptions();
        ReadOptions().readTextTypes[15] = true;
        ReadingPageData = PageData{};
        ReadingPageData.resolution = 300;
        ReadingPageData.imageWidth = 2000;
        for (int i = 0; i < 2; ++i) {
            staves[i].left = 100, staves[i].right = 1900, staves[i].systemIndex = int16_t(i + 1);
            staves[i].top = int16_t(400 + 300 * i), staves[i].bottom = int16_t(440 + 300 * i);
        }
        // The last note shares its left edge with the first but belongs to the other stave, so a
        // link that ignored the stave could land on it.
        notes = {Note(300, 0), Note(500, 0), Note(700, 0), Note(300, 1)};
    }
    void TearDown() override
    {
        ResetReadingOptions();
        ReadingPageData = PageData{};
        Interpretation().HandwritingBarActive = false;
    }
    static TNoteCandidate Note(int16_t left, int16_t staff)
    {
        TNoteCandidate c{};
        c.left = left, c.right = int16_t(left + 12);
        c.staffNumber = staff;
        return c;
    }
    static TTextItem Item(const std::u16string& text, int16_t left, int16_t top, int16_t right, int16_t bottom)
    {
        return MakeTextItem<kShortTextUnits>(text, left, top, right, bottom);
    }
};

TEST_F(NumberLinks, NumbersOverAStave)
{
    const struct {
        const char* what;
        std::u16string text;
        int16_t left;
        bool barLineNearby;
        // Index into notes. An item at 620 can only go to 1: the note at 500 is the nearest to its
        // left, and the one at 700 lies to its right.
        int32_t carrier;  // -1: refused
    } cases[] = {
        {"near the left end: the leftmost note", u"12", 120, false, 0},
        {"right of a note: the nearest to its left", u"12", 520, true, 1},
        {"far from the left end, unconfirmed", u"12", 620, false, -1},
        {"far from the left end, by a bar line", u"12", 620, true, 1},
        {"look-alikes read", u"1O", 120, false, 0},
        {"zero", u"0", 120, false, -1},
        {"too large", u"12345", 120, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        TTextItem item = Item(c.text, c.left, 340, int16_t(c.left + 30), 380);
        // The bar line at 640 to 644 falls within the item's 620 to 650. Its pointer is passed in
        // every case; barLineNearby, converted to a count of 0 or 1, decides whether it is
        // considered.
        TRecognisedSymbol bar{};
        bar.code = 50, bar.xLeft = 640, bar.xRight = 644, bar.staffNumber = 0;
        const bool linked = AttachNumberAboveStave(item, staves, 2, notes.data(), 4, 0, 7, &bar, c.barLineNearby);
        EXPECT_EQ(linked, c.carrier >= 0);
        for (int32_t i = 0; i < 4; ++i) {
            const bool carries = i == c.carrier;
            ASSERT_EQ(notes[size_t(i)].markCount, carries ? 1 : 0) << i;
            if (carries) {
                EXPECT_EQ(notes[size_t(i)].marks[0].code, kNumberAboveStaveMark);
                EXPECT_EQ(notes[size_t(i)].marks[0].work, 7);
            }
        }
        if (linked) {
            EXPECT_EQ(item.textClass, TextTypeDropped);
            EXPECT_EQ(std::u16string(item.text), c.text == u"1O" ? u"10" : c.text);
        }
    }
}

TEST_F(NumberLinks, Fingerings)
{
    const struct {
        // A leading b or # is dropped and S is read as 5, but a second digit, a zero or a trailing
        // letter refuses the item.
        std::u16string text;
        bool linked;
        std::u16string written;
    } cases[] = {{u"3", true, u"3"},  {u"b3", true, u"3"}, {u"#3", true, u"3"}, {u"13", false, u""},
                 {u"S", true, u"5"},  {u"0", false, u""},  {u"3a", false, u""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        SetUp();
        // The item's middle, 506, is also the middle of the note at 500 to 512, hence notes[1]
        // below.
        TTextItem item = Item(c.text, 496, 360, 516, 384);
        EXPECT_EQ(AttachFingering(item, staves, 2, notes.data(), 4, 0, 4098), c.linked);
        EXPECT_EQ(notes[1].markCount, c.linked ? 1 : 0);
        if (c.linked) {
            EXPECT_EQ(notes[1].marks[0].code, kFingeringMark);
            // 4098 does not fit in a byte; cut to eight bits it would come back as 2.
            EXPECT_EQ(notes[1].marks[0].work, 4098);
            EXPECT_EQ(std::u16string(item.text), c.written);
            EXPECT_EQ(item.textClass, TextTypeFingering);
        }
    }
}

TEST_F(NumberLinks, ANoteWithTenMarksGetsNone)
{
    notes[1].markCount = kMaxAttachedMarks;
    notes[0].markCount = kMaxAttachedMarks;
    TTextItem fingering = Item(u"3", 496, 360, 516, 384);
    EXPECT_FALSE(AttachFingering(fingering, staves, 2, notes.data(), 4, 0, 1));
    TTextItem number = Item(u"12", 120, 340, 150, 380);
    // Unlike the fingering, which fails when its note is full, the number passes over the full
    // notes 0 and 1 and lands on the one at 700.
    EXPECT_TRUE(AttachNumberAboveStave(number, staves, 2, notes.data(), 4, 0, 2, nullptr, 0));
    EXPECT_EQ(notes[2].markCount, 1);
    EXPECT_EQ(notes[1].markCount, kMaxAttachedMarks);
}

TEST_F(NumberLinks, FingeringsNeedTheirSetting)
{
    ReadOptions().readTextTypes[15] = false;
    TTextItem item = Item(u"3", 496, 360, 516, 384);
    EXPECT_FALSE(AttachFingering(item, staves, 2, notes.data(), 4, 0, 1));
}

}  // namespace
