// The rows typeset by the renderer: a bar's notation records written into a one-bar typeset page
// (header, items, the bar line that ends it, the end; the position elements as rectangles), the
// renderer's row tables put back after a typeset drawing, a recognised bar turned into synthetic
// ink through that page, the columns the bars at one index share, a short first bar drawn under the
// part's own time signature, and a tuplet's number over its notes.
#include "input/InkTestSupport.h"
#include "NotationRecords.h"
#include "../render/RecordingLayer.h"
#include "../render/StreamBuilder.h"

#include "handwriting/BarNotation.h"
#include "handwriting/HandwritingUndo.h"
#include "handwriting/TypesetBarsAsInk.h"
#include "handwriting/TypesetStaffRows.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "render/GlyphTable.h"
#include "render/PageDrawing.h"
#include "render/ScoreCoordinates.h"
#include "render/StaffWalk.h"
#include "score/PageData.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

CTrackBox Box(int32_t x0, int32_t x1, int32_t link = -1, int32_t anchor = 0, int32_t offset = 0)
{
    CTrackBox b;
    b.x0 = x0, b.x1 = x1, b.y0 = 100, b.y1 = 140, b.link = link, b.anchorX = anchor, b.spare = offset;
    return b;
}

std::vector<uint8_t> Stream(const PageData& page, int32_t stream)
{
    return std::vector<uint8_t>(page.streamData[stream], page.streamData[stream] + page.streamLengths[stream]);
}

class TypesetStaffRowsTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        clearUndoHistory();
        TypesetServices() = {};
    }
    void TearDown() override
    {
        TypesetServices() = {};
        clearUndoHistory();
        InkTest::TearDown();
    }
};

} // namespace

// Header, the record's items, the bar line (none after the first bar, '7' after the last), three
// system breaks; the element rectangles, an aligned one at its column plus its offset.
TEST_F(TypesetStaffRowsTest, ABarsNotationBecomesAOneBarTypesetPage)
{
    MakeParts(1, 3);
    const std::vector<uint8_t> note = StreamBuilder().Note({16}).bytes;
    for (int32_t i = 0; i < 3; ++i)
        GiveRecord(barAtIndex(0, i), note, {Box(10, 20), Box(30, 40, 5, 60, 2)});
    uint8_t header[16];
    const int headerLength = EncodeStaffRecord(0, 0, FileFormatVersion, header);
    ASSERT_GT(headerLength, 0);
    const struct Case {
        int32_t index;
        int barLine;   // -1: none
    } cases[] = {{0, -1}, {1, 0x00}, {2, 7 << 3}};
    for (const Case& c : cases) {
        PageData* page = typesetBarPage(barAtIndex(0, c.index), 0, false);
        ASSERT_NE(page, nullptr) << c.index;
        EXPECT_EQ(page->staffCount, 2);
        const std::vector<uint8_t> stream = Stream(*page, 1);
        ASSERT_GE(stream.size(), size_t(headerLength) + note.size() + 3) << c.index;
        EXPECT_EQ(stream[0], header[0]) << "the stream opens with its staff record";
        EXPECT_TRUE(std::equal(note.begin(), note.end(), stream.begin() + headerLength)) << c.index;
        const size_t afterNote = size_t(headerLength) + note.size();
        EXPECT_EQ(stream.size(), afterNote + (c.barLine >= 0 ? 1 : 0) + 3) << c.index;
        if (c.barLine >= 0) {
            EXPECT_EQ(stream[afterNote], c.barLine) << c.index;
        }
        for (size_t i = stream.size() - 3; i < stream.size(); ++i)
            EXPECT_EQ(stream[i], SystemBreakItem);
        ASSERT_GE(page->rectangleCount, 3);
        EXPECT_EQ(page->rectangles[0][0], -100);
        EXPECT_EQ(page->rectangles[1][0], 10);
        EXPECT_EQ(page->rectangles[1][1], 20);
        EXPECT_EQ(page->rectangles[2][0], 62);
        EXPECT_EQ(page->rectangles[2][1], 72);
        EXPECT_EQ(page->rectangleCount, c.barLine >= 0 ? 4 : 3);
    }
    // A bar without notation has nothing to show.
    freeBarNotation(barAtIndex(0, 1));
    EXPECT_EQ(typesetBarPage(barAtIndex(0, 1), 0, false), nullptr);
}

// What a typeset drawing changes of the renderer's rows is put back.
TEST_F(TypesetStaffRowsTest, TheRenderersRowTablesComeBackAfterATypesetDrawing)
{
    StaffRowCount = 5;
    StaffRowTables.middle[0] = 77;
    StaffNameTable[2].staff = 9;
    HiddenStaffFlag[3] = 1;
    saveTypesetState();
    StaffRowCount = 1;
    StaffRowTables.middle[0] = 0;
    StaffNameTable[2].staff = 0;
    HiddenStaffFlag[3] = 0;
    restoreTypesetState();
    EXPECT_EQ(StaffRowCount, 5);
    EXPECT_EQ(StaffRowTables.middle[0], 77);
    EXPECT_EQ(StaffNameTable[2].staff, 9);
    EXPECT_EQ(HiddenStaffFlag[3], 1);
    StaffRowCount = 0;
    StaffRowTables = StaffRowTablesRecord{};
    StaffNameTable[2] = StaffNameRow{};
    HiddenStaffFlag[3] = 0;
}

// A bar whose ink recognition asks to be typeset again is: its strokes give way to synthetic ink
// written from its notation through the typeset page.
TEST_F(TypesetStaffRowsTest, ARecognisedBarAskingForItIsWrittenAgainAsSyntheticInk)
{
    MakeParts(1, 3);
    TypesetServices().typesetBarPage = typesetBarPage;
    TypesetServices().saveTypesetState = saveTypesetState;
    TypesetServices().restoreTypesetState = restoreTypesetState;
    CInkBar* bar = barAtIndex(0, 1);
    CInkStroke* written = AddStroke(bar, {{40, 100}, {60, 130}});
    ASSERT_NE(written, nullptr);
    GiveRecord(bar, StreamBuilder().Note({16}).bytes, {Box(40, 60)});
    bar->barFlags |= 0x80;
    typesetBarsAsInk(nullptr, -1, false, false);
    int synthetic = 0, plain = 0;
    for (const CInkStroke* s = bar->firstStroke; s; s = s->next)
        (s->flags & 0x8000 ? synthetic : plain) += 1;
    EXPECT_GT(synthetic, 0);
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(bar->barFlags & 0xC0, 0);
}

// The bars at one index share columns by their keys (within 1): a column at the mean of its
// elements, the first at least two spacings in, each next at least four after; a detached element
// leaves its column two spacings before it.
TEST_F(TypesetStaffRowsTest, TheBarsAtOneIndexShareTheirNotationColumns)
{
    MakeParts(2, 3);
    CInkBar* top = barAtIndex(0, 1);
    CInkBar* lower = barAtIndex(1, 1);
    GiveRecord(top, {}, {Box(100, 110, 5), Box(130, 140, 20), Box(50, 60, 5 | 0x20000000)});
    GiveRecord(lower, {}, {Box(140, 150, 6)});
    const int32_t sp = static_cast<int32_t>(staffLineSpacing(0, kCurrentPart));
    ASSERT_GT(sp, 0);
    alignNotationColumns(top, false);
    const CTrackBox* a = top->staffNotes[0].notes->mainEvents.boxes;
    const CTrackBox* b = lower->staffNotes[0].notes->mainEvents.boxes;
    // Keys 5 and 6 make one column, the detached element's among them: at (100 + 140 + 50) / 3.
    const int32_t first = std::max(96, 2 * sp);
    EXPECT_EQ(a[0].anchorX, first);
    EXPECT_EQ(b[0].anchorX, first);
    EXPECT_EQ(a[0].spare, 100 - 50) << "the offset from its voice's leftmost element in the column";
    EXPECT_EQ(b[0].spare, 0);
    EXPECT_EQ(a[1].anchorX, std::max(130, first + 4 * sp));
    EXPECT_EQ(a[2].link, -1);
    EXPECT_EQ(a[2].x0, first - 2 * sp);
    EXPECT_EQ(a[2].x1, first - 2 * sp + 10);
    EXPECT_NE(top->barFlags & 0x20, 0);
    EXPECT_NE(lower->barFlags & 0x20, 0);
    EXPECT_GE(top->width, a[1].anchorX + 5 * sp);
    // The bars at other indexes are left alone.
    EXPECT_EQ(barAtIndex(0, 2)->barFlags & 0x20, 0);
}

// The renderer's name rows belong to the page last drawn in the output view: a strip row drawn
// after it (the main score made and shown) shows none of those names, and leaves them to that view.
TEST_F(TypesetStaffRowsTest, AStripRowDrawsNoNameRowsOfTheMainScore)
{
    MakeParts(1, 3);
    std::char_traits<TCHAR>::copy(TrackModel.tracks[0].name, u"Violin", 7);
    GiveRecord(barAtIndex(0, 0), StreamBuilder().Note({16}).bytes, {Box(40, 60)});
    const StaffNameRow mainRow{100, 112, 1, 0};
    StaffNameTable[0] = mainRow;
    OutputStaffNameCount = 1;
    InstallRecordingLayer();
    drawPartStripRow(0, 0, 0, 400, 800);
    for (const RecordedCall& c : RecordedCalls())
        EXPECT_NE(c.text, u"Violin") << "a name row of the main score drawn at " << c.args[0] << "," << c.args[1];
    EXPECT_EQ(OutputStaffNameCount, 1);
    EXPECT_EQ(StaffNameTable[0].middle, mainRow.middle);
    ResetScoreDrawingLayer();
    OutputStaffNameCount = 0;
    StaffNameTable[0] = StaffNameRow{};
}

namespace {

// The time-signature digits the strip drew, as the digits' values in drawing order.
std::vector<int> DrawnTimeSignatureDigits()
{
    std::vector<int> digits;
    for (const RecordedCall& c : RecordedCalls())
        if (c.name == "Text" && c.args[2] >= 54 && c.args[2] <= 63)
            digits.push_back(c.args[2] - 54);
    return digits;
}

} // namespace

// A first bar written short of the part's 4/4 is an incomplete bar, not a new metre: the strip
// shows the part's own 4/4 on each staff and nothing else (a piano's empty lower staff included),
// while the bar's records keep the signature that measures it, which the main score takes the
// bar's length from.
TEST_F(TypesetStaffRowsTest, AShortFirstBarIsDrawnUnderThePartsOwnTimeSignatureOnly)
{
    const struct Case {
        int staves, quarters;
        int measuredNumerator, measuredCode;   // -1: the full bar measures nothing
    } cases[] = {{1, 1, 16, 1}, {1, 2, 16, 2}, {1, 3, 24, 2}, {1, 4, -1, -1}, {2, 2, 16, 2}};
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.quarters) + " quarters on " + std::to_string(c.staves) + " staves";
        resetInkParts();
        XHAddTrack(TrackModel, 0, uint8_t(c.staves), false, false, -1, false);
        TrackModel.currentTrack = 0;
        for (int b = 0; b < 3; ++b)
            insertBar(nullptr, false, 0, false, false);
        TrackModel.tracks[0].currentBar = TrackModel.tracks[0].lastBar;
        for (int s = 0; s < c.staves; ++s)
            GiveRecord(barAtIndex(0, 0), StreamBuilder().Clef(1).Time(4, 5).bytes, {Box(10, 20), Box(30, 40)}, 0, s);
        StreamBuilder notes;
        for (int n = 0; n < c.quarters; ++n)
            notes.Note(NoteSpec{{16}});
        notes.Bar();
        std::vector<StreamBuilder> staves{StreamBuilder{}, notes};
        if (c.staves == 2)
            staves.push_back(StreamBuilder().Bar());
        TestPage reading(staves);
        reading.page.resolution = 127;
        for (int s = 1; s <= c.staves; ++s)
            reading.page.staves[s].top = int16_t(100 * s), reading.page.staves[s].bottom = int16_t(100 * s + 40);
        for (int i = 0; i < 8; ++i) {
            const int32_t r[4] = {40 + 80 * i, 70 + 80 * i, 100, 140};
            std::memcpy(reading.page.rectangles[i], r, sizeof r);
        }
        reading.page.rectangleCount = 8;
        CInkBar* bar = barAtIndex(0, 1);
        bar->width = 400;
        bar->staffCount = uint32_t(c.staves);
        ASSERT_TRUE(buildBarNotation(bar, reading.data, reading.lengths, &reading.page)) << name;
        const uint8_t* written = findTimeSigItem(bar, 0, false);
        if (c.measuredNumerator < 0) {
            EXPECT_EQ(written, nullptr) << name;
        } else {
            ASSERT_NE(written, nullptr) << name;
            EXPECT_EQ(written[0], c.measuredNumerator * 8 + 3) << name;
            EXPECT_EQ(written[1], c.measuredCode + 8) << name;
        }
        BuildGlyphTable();
        InstallRecordingLayer();
        drawPartStripRow(0, 0, 0, 400, 1200);
        EXPECT_EQ(DrawnTimeSignatureDigits(), std::vector<int>(size_t(2 * c.staves), 4)) << name;
        ResetScoreDrawingLayer();
        FreeGlyphTable();
        if (written) {
            EXPECT_EQ(written, findTimeSigItem(bar, 0, false)) << "drawing leaves the records as they were";
            EXPECT_EQ(written[1], c.measuredCode + 8) << name;
        }
    }
}

// A tuplet's number stands by its rectangle, over its notes, whatever the main score's spacing:
// the strip's element rectangles are row units in height as in width. Before, their height was
// scaled by the main score's spacing, and the number of a triplet read from the pen stood four
// staff heights below the staff.
TEST_F(TypesetStaffRowsTest, ATupletsNumberStandsOverItsNotesWhateverTheMainScoresSpacing)
{
    MakeParts(1, 3);
    GiveRecord(barAtIndex(0, 0), StreamBuilder().Clef(1).Time(4, 5).bytes, {Box(10, 20), Box(30, 40)});
    const int32_t row = staffRowOfPart(0);
    const int32_t top = staffTopY(0, row), bottom = staffBottomY(0, row);
    const double scale = staffRowScale(row);
    // The triplet's rectangle over the staff, its three beamed quavers' in the staff's top half.
    CTrackBox number = Box(40, 120);
    number.y0 = top - 60, number.y1 = top - 20;
    std::vector<CTrackBox> heads;
    for (int32_t x : {40, 70, 100}) {
        CTrackBox h = Box(x, x + 20);
        h.y0 = top + 10, h.y1 = top + 40;
        heads.push_back(h);
    }
    StreamBuilder notes;
    notes.Spanner(0, 32, 0, 0x80 | 3, 15).Beamed({18, 19, 20});
    GiveRecord(barAtIndex(0, 1), notes.bytes, {number, heads[0], heads[1], heads[2]});
    barAtIndex(0, 1)->width = 400;
    const double expectedY = (number.y0 + number.y1) / 2.0 * scale, staffHeight = (bottom - top) * scale;
    BuildGlyphTable();
    const OutputSpacing kept = OutputScoreSpacing;
    for (const double percent : {100.0, 60.0, 140.0}) {
        SCOPED_TRACE(percent);
        OutputScoreSpacing.horizontal = OutputScoreSpacing.vertical = percent;
        InstallRecordingLayer();
        drawPartStripRow(0, 0, 0, 400, 1200);
        int numbers = 0;
        for (const RecordedCall& c : RecordedCalls())
            if (c.name == "Text" && c.text == u"3") {
                ++numbers;
                EXPECT_NEAR(c.args[1], expectedY, staffHeight / 2) << "the number at " << c.args[1];
            }
        EXPECT_EQ(numbers, 1);
        EXPECT_EQ(OutputScoreSpacing.vertical, percent) << "the main score's spacing is left as it was";
        ResetScoreDrawingLayer();
    }
    OutputScoreSpacing = kept;
    FreeGlyphTable();
}
