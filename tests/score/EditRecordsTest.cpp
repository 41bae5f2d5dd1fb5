// The edit record: preparing it at the caret, the text codec in both layouts, and texts moving
// between the page stream and the staves when their kind changes.
#include "EditLayout.h"

#include "score/EditRecords.h"
#include "score/OutputWindowState.h"
#include "score/StaveStreams.h"

#include <cstring>
#include <memory>
#include <set>

namespace edit_test {
namespace {

TEST(TextKinds, RelativeAndPageKindsAreTheTwoFamilies)
{
    const std::set<int> relative{0, 1, 2, 3, 4, 9, 10, 12, 21, 22, 23};
    const std::set<int> page{5, 6, 7, 8, 17, 20, 25};
    for (int kind = 0; kind < 32; ++kind) {
        EXPECT_EQ(IsEditableTextKind(kind), relative.count(kind) == 1) << kind;
        EXPECT_EQ(IsPageTextKind(kind), page.count(kind) == 1) << kind;
    }
    EXPECT_FALSE(IsEditableTextKind(-1));
    EXPECT_FALSE(IsPageTextKind(40));
}

struct CodecCase {
    int version;
    int kind;
};

class TextCodecTest : public EditPageTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(TextCodecTest, ATextBuiltIsTheTextReadBack)
{
    FileFormatVersion = uint8_t(GetParam().version);
    const std::u16string text = u"Allegro \u00e9t\u00e9";
    uint8_t buffer[EditTextBufferSize];
    const int length = BuildTextRecord(buffer, GetParam().kind, text.c_str(), 12, -30);
    ASSERT_GT(length, 0);
    EXPECT_EQ(GetStreamItemLength(buffer), length);
    EXPECT_EQ(buffer[0] >> 3, GetParam().kind);
    if (GetParam().kind == 12) {
        EXPECT_EQ(buffer[GetParam().version < 3 ? 4 : 5], 1);   // the kind-12 flag byte
    }
    std::unique_ptr<TCHAR[]> back(GetTextRecordString(buffer));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::u16string(back.get()), text);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TextCodecTest,
                         ::testing::Values(CodecCase{2, 1}, CodecCase{2, 12}, CodecCase{2, 5}, CodecCase{5, 1},
                                           CodecCase{5, 12}, CodecCase{5, 5}, CodecCase{5, 25}));

TEST_F(EditPageTest, ATextTooLongForItsLengthFieldIsRefusedWithAMessage)
{
    FileFormatVersion = 2;
    const std::u16string text(300, u'a');
    uint8_t buffer[EditTextBufferSize];
    EXPECT_EQ(BuildTextRecord(buffer, 1, text.c_str(), 0, 0), 0);
    ASSERT_EQ(alerts.texts.size(), 1u);
    EXPECT_EQ(alerts.texts[0], MessageText("ER_textlong"));
    EXPECT_EQ(GetTextRecordString(Bar().data()), nullptr);
}

// staff 1: clef | note text text rest(same column) note | bar
const Bytes Column = Cat({Clef(1), Note(0, 5, {12}), Text(1, 0, 0, u"a"), Text(2, 0, 0, u"b"), Bytes{0xD5, 0x40},
                          Note(0, 5, {14}), Bar(), PageBreak(), End()});

TEST_F(EditPageTest, TheCaretInsertsBehindAWholeColumnAndItsTexts)
{
    SetScore({Cat({PageBreak(), End()}), Column});
    const int note = Entry(1, 2);
    CurrentStaffRow = 0;
    OutputCaret.pageX = Layout.items[note].left + 5;
    ASSERT_TRUE(PrepareEditRecord(false));
    EXPECT_EQ(EditItemIndex, note + 3);   // the rest of the same column
    EXPECT_EQ(EditRecordLength, 0);
    EXPECT_FALSE(EditInsertBefore);
}

TEST_F(EditPageTest, TheCaretLeftOfEverythingInsertsInFrontAndARowWithoutItemsGivesNothing)
{
    SetScore({Cat({PageBreak(), End()}), Column});
    CurrentStaffRow = 0;
    OutputCaret.pageX = 0;
    CurrentVoice = 3;
    ASSERT_TRUE(PrepareEditRecord(false));
    EXPECT_TRUE(EditInsertBefore);
    EXPECT_EQ(EditItemIndex, Entry(1, 0));
    EXPECT_EQ((EditRecordBuffers.note[4] >> 3) & 3, 3);
    EXPECT_EQ(EditRecordBuffers.rest[1] >> 6, 3);

    SetScore({Cat({PageBreak(), End()}), Cat({Text(1, 0, 0, u"x"), Slur(0), PageBreak(), End()})});
    CurrentStaffRow = 0;
    EXPECT_FALSE(PrepareEditRecord(false));
    EXPECT_EQ(EditRecordLength, 0);
}

TEST_F(EditPageTest, ChangingATextInItsFamilyKeepsItsPlaceAndKind12ItsFlag)
{
    SetScore({Cat({PageBreak(), End()}), Column});
    Pick(1, 8);   // the kind-1 text
    ASSERT_EQ(SetEditRecordText(u"longer text", 12, 0) & 0xFF, 1);
    ExpectInStep();
    const uint8_t* item = StaveStreamTable.data[1] + 8;
    EXPECT_EQ(item[0] >> 3, 12);
    EXPECT_EQ(item[5], 1);
    std::unique_ptr<TCHAR[]> text(GetTextRecordString(item));
    EXPECT_EQ(std::u16string(text.get()), u"longer text");
    EXPECT_EQ(EditRecordLength, GetStreamItemLength(item));
}

TEST_F(EditPageTest, ARelativeTextBecomesAPageTextAndBack)
{
    const Bytes texts = Cat({Sys(), PageBreak(), End()});
    const Bytes staff = Cat({Clef(1), Note(0, 5, {12}), Text(1, 0, 0, u"dolce"), Bar(), Sys(), Clef(1), Rest(0, 5), Bar(),
                             PageBreak(), End()});
    SetScore({texts, staff, staff});
    Pick(2, 8);
    ASSERT_EQ(SetEditRecordText(u"Title", 5, 0) & 0xFF, 1);
    ExpectInStep();
    EXPECT_EQ(Stream(2).size(), staff.size() - GetStreamItemLength(staff.data() + 8));
    ASSERT_EQ(Stream(0)[1] >> 3, 5);   // in the page stream, in front of its page break
    std::unique_ptr<TCHAR[]> title(GetTextRecordString(StaveStreamTable.data[0] + 1));
    EXPECT_EQ(std::u16string(title.get()), u"Title");

    // Laid out again, the page text lies below every row; as kind 1 it goes to the lowest row
    // whose reference line lies above it, behind that row's first note or rest.
    LayOutTestPage();
    const int page = Entry(0, 1);
    ASSERT_GE(page, 0);
    Layout.items[page].top = Layout.items[page].bottom = int16_t(Layout.referenceY[Layout.rowCount - 1] + 30);
    Pick(0, 1);
    ASSERT_EQ(SetEditRecordText(u"dolce", 1, 0) & 0xFF, 1);
    ExpectInStep();
    EXPECT_EQ(Stream(0), texts);
    const int32_t rest = 14;   // staff 2: clef, note, bar, system break, clef, rest, then the text
    const Bytes s = Stream(2);
    ASSERT_GT(s.size(), size_t(rest + 1));
    EXPECT_EQ(s[size_t(rest)] >> 3, 1);
    EXPECT_EQ(s[size_t(rest)] & 7, 7);
}

// A page text is stored in 1/127 inch: made from a relative text, it is drawn again (stored value
// times dpi / 127 pixels) where the text was, whatever the page's resolution.
TEST_F(EditPageTest, ATextMadeAPageTextKeepsItsPlaceOnThePage)
{
    const Bytes staff = Cat({Clef(1), Note(0, 5, {12}), Text(1, 0, 0, u"dolce"), Bar(), PageBreak(), End()});
    for (const int dpi : {300, 600, 254, 150}) {
        SCOPED_TRACE(dpi);
        SetScore({Cat({PageBreak(), End()}), staff});
        OutputPageData.resolution = int16_t(dpi);
        const DrawnItemEntry was = Layout.items[Entry(1, 8)];
        ASSERT_GT(was.left, 20);
        ASSERT_GT(was.top, 20);
        Pick(1, 8);
        ASSERT_EQ(SetEditRecordText(u"Title", 5, 0) & 0xFF, 1);
        const uint8_t* item = StaveStreamTable.data[0];
        ASSERT_EQ(item[0] >> 3, 5);
        const int x = item[3] | item[4] << 8, y = item[5] | item[6] << 8;
        EXPECT_NEAR(x * dpi / 127.0, was.left, dpi / 127.0);
        EXPECT_NEAR(y * dpi / 127.0, was.top, dpi / 127.0);
    }
}

// A read page is drawn at its layout scale: a page text's place (1/127 inch) and a relative
// text's offsets (1/50.8 inch) are the scan's measure, and the drawing turns them into page units
// at dpi x scale per inch. A text changing family is drawn again where it stood, at any scale.
TEST_F(EditPageTest, ATextChangingFamilyOnAReadPageIsDrawnWhereItStoodAtAnyLayoutScale)
{
    const Bytes staff = Cat({Clef(1), Note(0, 5, {12}), Text(1, 0, 0, u"dolce"), Bar(), PageBreak(), End()});
    const auto offset = [](uint8_t b) { return b & 0x80 ? -(b & 0x7F) : int(b); };
    for (const double scale : {1.0, 0.5, 1.5}) {
        SCOPED_TRACE(scale);
        SetScore({Cat({PageBreak(), End()}), staff});
        DrawTestPageAtLayoutScale(scale);
        const DrawnItemEntry was = Layout.items[Entry(1, 8)];
        Pick(1, 8);
        ASSERT_EQ(SetEditRecordText(u"Title", 5, 0) & 0xFF, 1);
        const uint8_t* item = StaveStreamTable.data[0];
        ASSERT_EQ(item[0] >> 3, 5);
        const double placeUnit = 300 * scale / 127;   // page units per stored unit
        EXPECT_NEAR((item[3] | item[4] << 8) * placeUnit, was.left, placeUnit);
        EXPECT_NEAR((item[5] | item[6] << 8) * placeUnit, was.top, placeUnit);

        // Back to a relative text: 150 across, 30 below the row's reference line (100); it goes
        // behind the row's note, its offsets taken from the note's right edge and that line.
        LayOutTestPage();
        DrawTestPageAtLayoutScale(scale);
        const int page = Entry(0, 0);
        ASSERT_GE(page, 0);
        Layout.items[page].left = 150;
        Layout.items[page].top = Layout.items[page].bottom = int16_t(Layout.referenceY[0] + 30);
        const int32_t noteRight = Layout.items[Entry(1, 2)].right;
        Pick(0, 0);
        ASSERT_EQ(SetEditRecordText(u"dolce", 1, 0) & 0xFF, 1);
        const Bytes s = Stream(1);
        ASSERT_EQ(s[8], 1 * 8 + 7);
        const double offsetUnit = 300 * scale / 50.8;
        EXPECT_NEAR(offset(s[8 + 3]) * offsetUnit, 150 - noteRight, offsetUnit);
        EXPECT_NEAR(offset(s[8 + 4]) * offsetUnit, -30, offsetUnit);
    }
}

} // namespace
} // namespace edit_test
