// The time signature of a part's second bar fitted to what its column measures, and the records
// of a bar freed.
#include "handwriting/BarNotation.h"
#include "input/InkTestSupport.h"
#include "../render/StreamBuilder.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

constexpr uint8_t kMeasured = 0xC0, kWritten = 0x08;

// A time-signature stream item.
struct SigItem
{
    uint8_t first, second;
};
SigItem Sig(int numerator, uint8_t second) { return {uint8_t(numerator << 3 | 3), second}; }

// Staff 0 of the bar gets one record whose main event holds the items.
void GiveRecord(CInkBar* bar, std::initializer_list<SigItem> items)
{
    auto* note = static_cast<CTrackNote*>(std::calloc(1, sizeof(CTrackNote)));
    note->mainEventCount = 1;
    note->extraEventCount = -1;
    note->mainEvents.itemsLength = uint32_t(items.size() * 2);
    note->mainEvents.items = static_cast<uint8_t*>(std::malloc(note->mainEvents.itemsLength));
    uint8_t* at = note->mainEvents.items;
    for (SigItem i : items) *at++ = i.first, *at++ = i.second;
    bar->staffNotes[0] = {note, 1};
    bar->staffCount = 1;
}

class BarNotationTest : public InkTest
{
};

}  // namespace

TEST(BarNotationContentTest, TheShortestUnitWhoseCountStaysBelow32)
{
    struct Case
    {
        int32_t content, numerator, code;
    };
    const Case cases[] = {{96, 12, 0}, {512, 16, 2}, {128, 16, 0}, {248, 31, 0}, {256, 16, 1}, {1, 1, 0},
                          {1 << 20, 1024, 7}};
    for (const Case& c : cases)
    {
        const BarTimeSignature s = timeSignatureOfContent(c.content);
        EXPECT_EQ(s.numerator, c.numerator) << c.content;
        EXPECT_EQ(s.code, c.code) << c.content;
    }
}

TEST_F(BarNotationTest, TheSecondBarsWrittenSignatureFitsTheLargestContentOfItsColumn)
{
    MakeParts(2, 3);
    CInkBar* top = barAtIndex(0, 1);
    CInkBar* lower = barAtIndex(1, 1);
    ASSERT_TRUE(top && lower && isSecondBar(top));
    // 12 units of code 0 above (96), 4 of code 2 below (128): the column holds 16 of code 0.
    GiveRecord(top, {Sig(4, uint8_t(kWritten | 2)), Sig(12, kMeasured | 0)});
    GiveRecord(lower, {Sig(4, kMeasured | 2)});
    EXPECT_EQ(findTimeSigItem(top, 0, false), top->staffNotes[0].notes->mainEvents.items);
    EXPECT_EQ(findTimeSigItem(top, 0, true), top->staffNotes[0].notes->mainEvents.items + 2);
    EXPECT_EQ(findTimeSigItem(lower, 0, false), nullptr);
    EXPECT_EQ(findTimeSigItem(lower, 1, true), nullptr);

    fitBarTimeSignature(top);
    const uint8_t* written = top->staffNotes[0].notes->mainEvents.items;
    EXPECT_EQ(written[0], 16 * 8 + 3);
    EXPECT_EQ(written[1], 0 + 8);
    EXPECT_TRUE(top->barFlags & 0x10);
    EXPECT_TRUE(lower->barFlags & 0x10);

    // Only the second bar of a part is fitted.
    CInkBar* third = barAtIndex(0, 2);
    GiveRecord(third, {Sig(4, uint8_t(kWritten | 2)), Sig(12, kMeasured | 0)});
    fitBarTimeSignature(third);
    EXPECT_EQ(third->staffNotes[0].notes->mainEvents.items[0], 4 * 8 + 3);
    EXPECT_FALSE(third->barFlags & 0x10);
}

TEST_F(BarNotationTest, AColumnWithAStaffThatMeasuresNothingHidesItsWrittenSignatures)
{
    MakeParts(2, 2);
    CInkBar* top = barAtIndex(0, 1);
    CInkBar* lower = barAtIndex(1, 1);
    GiveRecord(top, {Sig(3, uint8_t(kWritten | 2)), Sig(3, kMeasured | 2)});
    GiveRecord(lower, {Sig(3, uint8_t(kWritten | 2))});
    top->barFlags = lower->barFlags = 0x10;
    fitBarTimeSignature(lower);
    EXPECT_EQ(top->staffNotes[0].notes->mainEvents.items[0], 3 * 8 + 3);
    EXPECT_EQ(top->staffNotes[0].notes->mainEvents.items[1], 0x80 | kWritten | 2);
    EXPECT_EQ(lower->staffNotes[0].notes->mainEvents.items[1], 0x80 | kWritten | 2);
    EXPECT_FALSE(top->barFlags & 0x10);
    EXPECT_FALSE(lower->barFlags & 0x10);

    freeBarNotation(top);
    EXPECT_EQ(top->staffNotes[0].notes, nullptr);
    EXPECT_EQ(top->staffNotes[0].count, 0u);
    EXPECT_EQ(top->staffCount, 0u);
    EXPECT_EQ(top->notationBlock.bytes, nullptr);
}

namespace {

// A recognised bar's events keep where their items stood on the reading page: four notes a
// hundred units apart get boxes a hundred units apart (they all stood at 0 before, and the typeset
// strip drew the bar's notes as one chord at its left edge).
TEST_F(BarNotationTest, EventsKeepTheirPlacesOnTheReadingPage)
{
    MakeParts(1, 3, true);
    StreamBuilder notes;
    for (int n = 0; n < 4; ++n)
        notes.Note(NoteSpec{{14 + n}});
    TestPage page({StreamBuilder{}, notes});
    page.page.resolution = 127;
    page.page.staves[1].top = 100, page.page.staves[1].bottom = 140;
    for (int i = 0; i < 16; ++i) {
        const int32_t r[4] = {40 + 100 * i, 80 + 100 * i, 100, 140};
        std::memcpy(page.page.rectangles[i], r, sizeof r);
    }
    page.page.rectangleCount = 16;
    CInkBar* bar = TrackModel.tracks[0].firstBar->next;
    bar->width = 500;
    ASSERT_TRUE(buildBarNotation(bar, page.data, page.lengths, &page.page));
    std::vector<int32_t> lefts;
    const CInkStaffNotes& staff = bar->staffNotes[0];
    for (uint32_t r = 0; staff.notes && r < staff.count; ++r) {
        const CTrackEvent& e = staff.notes[r].mainEvents;
        if (staff.notes[r].mainEventCount > 0 && e.boxes && e.boxCount > 0)
            lefts.push_back(e.boxes[e.boxCount - 1].x0);
    }
    ASSERT_EQ(lefts.size(), 4u);
    for (size_t i = 1; i < lefts.size(); ++i)
        EXPECT_EQ(lefts[i] - lefts[i - 1], 100) << i;
    freeBarNotation(bar);
}

}  // namespace
