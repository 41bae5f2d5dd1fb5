// The handwriting score copied into the track model's staff arrays: rests made for voices that
// rested, fitted whole-bar rests, fillers, dropped empty records, restated time signatures, the
// bar positions and bar-line codes, and the page size by the staves in all.
#include "input/InkTestSupport.h"

#include "handwriting/HandwritingConversion.h"
#include "handwriting/BarNotation.h"
#include "tracks/EventPlacement.h"
#include "../render/StreamBuilder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct EventSpec {
    uint8_t exponent = 5;
    int32_t barCount = 0;
    std::vector<uint8_t> items{};
    uint8_t stemByte = 0;
};
struct RecordSpec {
    uint8_t voice = 0;
    std::vector<EventSpec> list;     // the list entries
    bool single = false;             // a single entry as well (a quarter note)
    bool chordHead = false;          // list count -1
};

CTrackEvent MakeEvent(const EventSpec& spec)
{
    CTrackEvent e{};
    e.durationExponent = spec.exponent;
    e.barCount = spec.barCount;
    e.stemByte = spec.stemByte;
    e.tupletNormal = e.tupletActual = 1;
    if (!spec.items.empty()) {
        e.items = static_cast<uint8_t*>(std::malloc(spec.items.size()));
        std::memcpy(e.items, spec.items.data(), spec.items.size());
        e.itemsLength = static_cast<uint32_t>(spec.items.size());
        // A position record per byte: enough for every item, as the interpretation gives them.
        e.boxes = static_cast<CTrackBox*>(std::calloc(spec.items.size(), sizeof(CTrackBox)));
        e.boxCount = static_cast<uint32_t>(spec.items.size());
    }
    return e;
}

void SetRecords(CInkBar* bar, int32_t staff, const std::vector<RecordSpec>& records)
{
    CInkStaffNotes& notes = bar->staffNotes[staff];
    notes.notes = static_cast<CTrackNote*>(std::calloc(records.size(), sizeof(CTrackNote)));
    notes.count = static_cast<uint32_t>(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        CTrackNote& n = notes.notes[i];
        n.voice = records[i].voice;
        n.staff = static_cast<uint8_t>(staff);
        n.extraEventCount = records[i].chordHead ? -1 : static_cast<int32_t>(records[i].list.size());
        for (size_t k = 0; k < records[i].list.size(); ++k)
            n.extraEvents[k] = MakeEvent(records[i].list[k]);
        n.mainEventCount = records[i].single ? 1 : 0;
        if (records[i].single)
            n.mainEvents = MakeEvent(EventSpec{});
    }
}

CInkBar* BarAt(int32_t part, int32_t index)
{
    CInkBar* b = TrackModel.tracks[part].firstBar;
    while (b && index-- > 0)
        b = b->next;
    return b;
}

const CTrackStaff& Staff0() { return TrackModel.tracks[0].staves[0]; }

// Records of a staff as "voice:entries" with each list entry as exponent/dots/bar/bars.
std::string Shape(const CTrackStaff& staff)
{
    std::string out;
    for (uint32_t i = 0; i < staff.count; ++i) {
        const CTrackNote& n = staff.notes[i];
        out += std::to_string(n.voice) + ":";
        for (int32_t k = 0; k < n.extraEventCount; ++k) {
            const CTrackEvent& e = n.extraEvents[k];
            out += std::to_string(e.durationExponent) + "/" + std::to_string(e.dots) + "/" +
                   std::to_string(e.barIndex) + "/" + std::to_string(e.barCount) + ",";
        }
        out += " ";
    }
    return out;
}

class ConversionTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        scoreMadeFromHandwriting = false;
    }
    void TearDown() override
    {
        scoreMadeFromHandwriting = false;
        InkTest::TearDown();
    }
    InkBarlinePayload* Barline(int32_t bar) { return findBarlineSymbol(BarAt(0, bar)); }
};

const EventSpec Whole{7, 0, {}};

// A voice that rests for bars gets one multi-bar rest in front of its next note; a coda gap
// between counts as skipped, not as a bar of rest.
TEST_F(ConversionTest, RestingVoicesGetOneMultiBarRestInFrontOfTheirNextNote)
{
    struct Case {
        const char* name;
        int32_t codaGapBar;   // -1 none
        const char* shape;
    } cases[] = {
        {"three empty bars", -1, "0:7/0/0/0, 0:7/0/0/3,7/0/3/0, "},
        {"a coda gap among them", 2, "0:7/0/0/0, 0:7/0/1/2,7/0/3/0, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetInkParts();
        MakeParts(1, 5, true);
        if (c.codaGapBar >= 0)
            Barline(c.codaGapBar)->kind = 5;
        SetRecords(BarAt(0, 0), 0, {{0, {Whole}}});
        SetRecords(BarAt(0, 4), 0, {{0, {Whole}}});
        HandwritingConversionWork work;
        ASSERT_TRUE(fillTracksFromHandwriting(work));
        EXPECT_EQ(Shape(Staff0()), c.shape);
        // The multi-bar rest sits in the voice's main line.
        EXPECT_EQ(Staff0().notes[1].extraEvents[0].stemByte, 2);
    }
}

// A bar whose only record carries items and no time (the time signature the reading of a bar
// without music puts in) is a bar of rest like the empty ones after it: it had marked its voice
// used, so it got no rest, played no time, and the voice came in a bar early.
TEST_F(ConversionTest, ABarThatOnlyCarriesItemsCountsAsABarOfRest)
{
    const EventSpec carrier{0, 0, {0x03, 0xC0, 0x03, 0x88}, 1};
    struct Case {
        const char* name;
        std::vector<RecordSpec> second;
        const char* shape;
    } cases[] = {
        {"items only", {{0, {carrier}}}, "0:7/0/0/0, 0:0/0/0/0, 0:7/0/0/3,7/0/3/0, "},
        {"an empty bar", {}, "0:7/0/0/0, 0:7/0/0/3,7/0/3/0, "},
        {"a note", {{0, {Whole}}}, "0:7/0/0/0, 0:7/0/0/0, 0:7/0/1/2,7/0/3/0, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetInkParts();
        MakeParts(1, 5, true);
        SetRecords(BarAt(0, 0), 0, {{0, {Whole}}});
        if (!c.second.empty())
            SetRecords(BarAt(0, 1), 0, c.second);
        SetRecords(BarAt(0, 4), 0, {{0, {Whole}}});
        HandwritingConversionWork work;
        ASSERT_TRUE(fillTracksFromHandwriting(work));
        EXPECT_EQ(Shape(Staff0()), c.shape);
    }
}

// Whole-bar rests of a bar with a fitted time signature take the bar's length; a voice that stops
// short is filled with rests up to the bar's end.
TEST_F(ConversionTest, FittedWholeBarRestsAndFillers)
{
    const uint8_t threeFour[] = {3 * 8 + 3, 5};
    const uint8_t voicesAtHalf[] = {2 * 8 + 3, 0xC5};
    struct Case {
        const char* name;
        uint8_t barFlags;
        std::vector<uint8_t> items;
        int32_t barCount;
        const char* shape;
    } cases[] = {
        // Dotted half of 768 units, no filler.
        {"3/4 fitted whole-bar rest", 0x10, {threeFour, threeFour + 2}, 1, "0:7/0/0/0, 0:6/1/0/1, "},
        // Unfitted, the rest keeps its value and nothing is filled.
        {"3/4 without the fit", 0x00, {threeFour, threeFour + 2}, 1, "0:7/0/0/0, 0:5/0/0/1, "},
        // Every voice filled to 512 of 1,024 gets a half rest.
        {"voices at 512", 0x00, {voicesAtHalf, voicesAtHalf + 2}, 0, "0:7/0/0/0, 0:5/0/0/0, 0:6/0/0/0, 1:6/0/0/0, 2:6/0/0/0, 3:6/0/0/0, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetInkParts();
        MakeParts(1, 2);
        SetRecords(BarAt(0, 0), 0, {{0, {Whole}}});
        CInkBar* bar = BarAt(0, 1);
        bar->barFlags = c.barFlags;
        SetRecords(bar, 0, {{0, {EventSpec{5, c.barCount, c.items}}}});
        HandwritingConversionWork work;
        ASSERT_TRUE(fillTracksFromHandwriting(work));
        EXPECT_EQ(Shape(Staff0()), c.shape);
        for (uint32_t i = 2; i < Staff0().count; ++i) {
            EXPECT_EQ(Staff0().notes[i].b3, -1.0f);
            EXPECT_EQ(Staff0().notes[i].extraEvents[0].stemByte, Staff0().notes[i].voice != 0);
        }
    }
}

// A bar that its reading measured nothing of (every bar but a part's first bar of music) is filled
// from where each of its voices ends; a voice that takes the bar, or rests through it, gets no
// filler. Such bars were left short: a half note alone in a bar of four quarters had no rest after
// it, and the main score's bar did not add up.
TEST_F(ConversionTest, AnUnmeasuredBarIsFilledFromWhereItsVoicesEnd)
{
    struct Case {
        const char* name;
        std::vector<RecordSpec> records;
        const char* shape;
    } cases[] = {
        {"a half note", {{0, {EventSpec{6}}}}, "0:7/0/0/0, 0:6/0/0/0, 0:6/0/0/0, "},
        {"a quarter in the second voice", {{0, {Whole}}, {1, {EventSpec{5, 0, {}, 1}}}},
         "0:7/0/0/0, 0:7/0/0/0, 1:5/0/0/0, 1:5/0/0/0,6/0/0/0, "},
        {"a whole note", {{0, {Whole}}}, "0:7/0/0/0, 0:7/0/0/0, "},
        {"a whole-bar rest", {{0, {EventSpec{5, 1}}}}, "0:7/0/0/0, 0:5/0/0/1, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetInkParts();
        MakeParts(1, 2);
        SetRecords(BarAt(0, 0), 0, {{0, {Whole}}});
        SetRecords(BarAt(0, 1), 0, c.records);
        HandwritingConversionWork work;
        ASSERT_TRUE(fillTracksFromHandwriting(work));
        EXPECT_EQ(Shape(Staff0()), c.shape);
    }
}

// The main voice of a staff that rests to the end of its part has no next note to carry its
// multi-bar rest: it gets one of its own up to the score's last bar of music, and no further. A
// part with no music at all, or one that stopped before the others, showed empty bars.
TEST_F(ConversionTest, AStaffThatRestsToTheEndGetsItsRestUpToTheLastBarOfMusic)
{
    MakeParts(3, 5, true);
    for (int32_t b = 1; b <= 3; ++b)
        SetRecords(BarAt(0, b), 0, {{0, {Whole}}});   // the score's music ends in its third bar
    SetRecords(BarAt(1, 1), 0, {{0, {Whole}}});
    HandwritingConversionWork work;
    ASSERT_TRUE(fillTracksFromHandwriting(work));
    const char* shapes[] = {"0:7/0/0/0, 0:7/0/1/0, 0:7/0/2/0, ", "0:7/0/0/0, 0:7/0/1/2, ", "0:7/0/0/3, "};
    for (int32_t p = 0; p < 3; ++p) {
        const CTrackStaff& staff = TrackModel.tracks[p].staves[0];
        EXPECT_EQ(Shape(staff), shapes[p]) << "part " << p;
        if (p > 0) {
            const CTrackNote& rest = staff.notes[staff.count - 1];
            EXPECT_EQ(rest.extraEvents[0].stemByte, 2);
            EXPECT_EQ(rest.mainEventCount, 0);
        }
    }
}

// A pickup column whose upper part stops inside a tuplet (its notes count in whole units, so
// the part measures a little less than it holds) and whose lower part fills the column: the
// recognised bars go through the bar road, and the upper voice's fillers must stop at the column's
// length with no rest shorter than the shortest value, the bar closing where the lower part ends.
// One bar of a staff stream as the bar reading gives it: the staff, the treble clef, the items,
// the bar line.
struct TupletTestItem {
    int exponent = 5;
    int span = 0, unit = 0, count = 0;   // a tuplet of `count` units in the time of `span`
};
StreamBuilder TupletTestBar(std::initializer_list<TupletTestItem> items)
{
    StreamBuilder staff;
    staff.StaffRecord(40, 100);
    staff.Clef(1);
    for (const TupletTestItem& i : items) {
        if (i.count)
            staff.Spanner(0, i.span, 0, i.count, i.unit / 8 - 1);
        else
            staff.Note({16}, i.exponent);
    }
    staff.Bar();
    staff.SystemBreak();
    return staff;
}

// What a voice of the copied records holds in the column, counted as the layout counts it.
int32_t TupletTestVoiceLength(const CTrackStaff& staff, uint8_t voice, int32_t* shortestRest)
{
    int32_t length = 0;
    for (uint32_t i = 0; i < staff.count; ++i) {
        const CTrackNote& n = staff.notes[i];
        if (n.voice != voice)
            continue;
        if (n.mainEventCount > 0)
            length += EventLength(n.mainEvents, false);
        for (int32_t k = 0; k < n.extraEventCount; ++k) {
            const CTrackEvent& e = n.extraEvents[k];
            length += EventLength(e, false);
            *shortestRest = std::min(*shortestRest, EventLength(e, false));
        }
    }
    return length;
}

TEST_F(ConversionTest, AVoiceEndingInsideATupletIsFilledToItsColumnAndNoFurther)
{
    struct Case {
        const char* name;
        StreamBuilder upper, lower;
        int32_t column;
    } cases[] = {
        {"two of three triplet eighths", TupletTestBar({{0, 256, 128, 3}, {4}, {4}}), TupletTestBar({{5}}), 256},
        {"three of five quintuplet sixteenths", TupletTestBar({{0, 256, 64, 5}, {3}, {3}, {3}}), TupletTestBar({{5}}),
         256},
        {"two of three triplet quarters", TupletTestBar({{0, 512, 256, 3}, {5}, {5}}), TupletTestBar({{6}}), 512},
        {"a quarter, then two triplet eighths", TupletTestBar({{5}, {0, 256, 128, 3}, {4}, {4}}), TupletTestBar({{6}}),
         512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetInkParts();
        MakeParts(2, 3, true);
        for (int32_t p = 0; p < 2; ++p) {
            TestPage page({StreamBuilder{}, p == 0 ? c.upper : c.lower});
            page.page.resolution = 127;
            page.page.staves[1].top = 100, page.page.staves[1].bottom = 140;
            CInkBar* pickup = BarAt(p, 1);
            pickup->width = 400;
            ASSERT_TRUE(buildBarNotation(pickup, page.data, page.lengths, &page.page));
        }
        ASSERT_TRUE(BarAt(0, 1)->barFlags & 0x10);
        HandwritingConversionWork work;
        ASSERT_TRUE(fillTracksFromHandwriting(work));
        int32_t shortestRest = 1 << 20;
        EXPECT_EQ(TupletTestVoiceLength(TrackModel.tracks[1].staves[0], 0, &shortestRest), c.column);
        // The upper voice ends short of the column by less than the shortest value (what no rest
        // fits), never past it; every filler is a whole value.
        shortestRest = 1 << 20;
        const int32_t upper = TupletTestVoiceLength(Staff0(), 0, &shortestRest);
        EXPECT_LE(upper, c.column) << Shape(Staff0());
        EXPECT_GT(upper, c.column - 8) << Shape(Staff0());
        EXPECT_GE(shortestRest, 8) << Shape(Staff0());
    }
}

// Empty records go; chord heads share the number of the record before; the copies own their item
// bytes (the ink's records keep theirs).
TEST_F(ConversionTest, EmptyRecordsGoAndCopiesOwnTheirItems)
{
    MakeParts(1, 2);
    const uint8_t clefItem[] = {0x02, 0x00};
    SetRecords(BarAt(0, 1), 0,
               {{0, {Whole}}, {0, {}}, {0, {EventSpec{5, 0, {clefItem, clefItem + 2}}}}, {0, {}, true, true}});
    HandwritingConversionWork work;
    ASSERT_TRUE(fillTracksFromHandwriting(work));
    ASSERT_EQ(Staff0().count, 3u);
    EXPECT_EQ(Staff0().notes[0].b3, 1.0f);
    EXPECT_EQ(Staff0().notes[1].b3, 2.0f);
    EXPECT_EQ(Staff0().notes[2].b3, 2.0f);
    const CTrackEvent& copied = Staff0().notes[1].extraEvents[0];
    const CTrackEvent& ink = BarAt(0, 1)->staffNotes[0].notes[2].extraEvents[0];
    ASSERT_EQ(copied.itemsLength, 2u);
    EXPECT_NE(copied.items, ink.items);
    EXPECT_EQ(std::memcmp(copied.items, clefItem, 2), 0);
    EXPECT_EQ(copied.boxes, nullptr);
}

// Bars after the first count: their positions add up the widths and each ends with its code; a
// fitted bar's signature is restated in front of the next entry of every staff.
TEST_F(ConversionTest, BarPositionsCodesAndRestatedSignatures)
{
    MakeParts(1, 3, true);
    for (int32_t b = 0; b < 3; ++b)
        BarAt(0, b)->width = 100 * (b + 1);
    Barline(1)->kind = 4;
    for (int32_t b = 0; b < 3; ++b)
        SetRecords(BarAt(0, b), 0, {{0, {Whole}}});
    BarAt(0, 1)->barFlags = 0x10;
    HandwritingConversionWork work;
    ASSERT_TRUE(fillTracksFromHandwriting(work));
    const CTrack& t = TrackModel.tracks[0];
    ASSERT_EQ(t.valuePairCount, 2u);
    EXPECT_EQ(t.valuePairFloat[0], 200.0f);
    EXPECT_EQ(t.valuePairFloat[1], 500.0f);
    EXPECT_EQ(work.barLineCodes[0], '7');
    EXPECT_EQ(work.barLineCodes[1], '0');
    EXPECT_EQ(work.barLineCodes[2], 0);
    EXPECT_EQ(Shape(Staff0()), "0:7/0/0/0, 0:7/0/0/0, 0:7/0/1/0, ");
    const CTrackEvent& restated = Staff0().notes[2].extraEvents[0];
    ASSERT_EQ(restated.itemsLength, 2u);
    EXPECT_EQ(restated.items[0], 4 * 8 + 3);
    EXPECT_EQ(restated.items[1], 5 + 8);
    EXPECT_EQ(Staff0().notes[1].extraEvents[0].itemsLength, 0u);
    EXPECT_TRUE(scoreMadeFromHandwriting);
}

TEST_F(ConversionTest, BarLineCodes)
{
    MakeParts(1, 4, true);
    struct Case {
        uint8_t kind, repeat, ending;
        int32_t code;
    } cases[] = {{0, 0, 0, '0'}, {2, 0, 0, '6'}, {3, 0, 0, '0'}, {4, 0, 0, '7'}, {5, 0, 0, '9'},
                 {0, 1, 0, '3'}, {0, 2, 0, '2'}, {0, 3, 0, '4'}, {0, 0, 2, '0'}};
    for (const Case& c : cases) {
        InkBarlinePayload p;
        p.kind = c.kind, p.repeat = c.repeat, p.ending = c.ending;
        EXPECT_EQ(inkBarLineCode(&p, BarAt(0, 0)), c.code) << int(c.kind) << int(c.repeat) << int(c.ending);
    }
    EXPECT_EQ(inkBarLineCode(nullptr, BarAt(0, 0)), '0');
    // A first ending answered by a later second ending opens the repeat; a repeat between ends it.
    InkBarlinePayload first;
    first.ending = 2;
    Barline(2)->ending = 2;
    EXPECT_EQ(inkBarLineCode(&first, BarAt(0, 0)), '3');
    Barline(1)->repeat = 2;
    EXPECT_EQ(inkBarLineCode(&first, BarAt(0, 0)), '0');
}

TEST_F(ConversionTest, PageSizeByTheStavesInAll)
{
    struct Case {
        int32_t oneStaff, twoStaff;
        float width, height;
        int32_t tenthsWide, tenthsHigh;
    } cases[] = {{12, 0, 8.27f, 11.69f, 2100, 2969}, {6, 3, 8.27f, 11.69f, 2100, 2969},
                 {13, 0, 11.69f, 16.54f, 2969, 4201}, {1, 6, 11.69f, 16.54f, 2969, 4201}};
    for (const Case& c : cases) {
        resetInkParts();
        uint32_t at = 0;
        for (int32_t i = 0; i < c.oneStaff; ++i)
            XHAddTrack(TrackModel, at++, 1, false, false, -1, false);
        for (int32_t i = 0; i < c.twoStaff; ++i)
            XHAddTrack(TrackModel, at++, 2, false, false, -1, false);
        bool portrait = false;
        float size[2] = {};
        choosePageSize(&portrait, size);
        EXPECT_TRUE(portrait);
        EXPECT_EQ(size[0], c.width) << c.oneStaff << "+" << c.twoStaff;
        EXPECT_EQ(size[1], c.height);
        PageData page;
        setPageSize(page, portrait, size);
        EXPECT_EQ(page.pageWidth, c.tenthsWide);
        EXPECT_EQ(page.pageHeight, c.tenthsHigh);
        EXPECT_EQ(page.resolution, 300);
        setPageSize(page, false, size);
        EXPECT_EQ(page.pageWidth, c.tenthsHigh);
    }
}

}   // namespace

#include "../platform/RecordingAlertBox.h"
#include "LibraryTestSupport.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "platform/AlertBox.h"
#include "pages/OutputHousekeeping.h"
#include "platform/Messages.h"
#include "platform/Tasks.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"
#include "tracks/ScoreFromTracks.h"
#include "tracks/StaffSymbols.h"

namespace {

class MainScoreFromHandwritingTest : public ConversionTest
{
protected:
    TestLibrary library;
    RecordingAlertBox alerts;
    void SetUp() override
    {
        ConversionTest::SetUp();
        library.Make("vt-conversion");
        Reset();
    }
    void TearDown() override
    {
        Reset();
        library.Remove();
        ConversionTest::TearDown();
    }
    static void Reset()
    {
        ResetMainScoreOfTest();
    }
};

TEST_F(MainScoreFromHandwritingTest, ThePartsBecomeAPageOfTheMainScoreWithPageOneCurrent)
{
    MakeParts(2, 4, true);
    for (int32_t p = 0; p < 2; ++p)
        for (int32_t b = 0; b < 4; ++b) {
            BarAt(p, b)->width = 400;
            SetRecords(BarAt(p, b), 0, {{0, {Whole}}});
        }
    // The empty score of a start-up counts as changed; the score made is no unsaved work.
    ScoreModified = true;
    ASSERT_TRUE(convertToMainScore());
    EXPECT_GE(ScorePageCount, 1);
    EXPECT_EQ(CurrentScorePage, 1);
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_FALSE(ScoreModified);
    // A score made from handwriting is replaced without a question, even once edited.
    ScoreModified = true;
    ASSERT_TRUE(convertToMainScore());
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_FALSE(ScoreModified);
    // A changed score of the user's own is asked about; a cancel keeps it and stops the conversion.
    SetMainTask();
    scoreMadeFromHandwriting = false;
    ScoreModified = true;
    const int32_t pages = ScorePageCount;
    alerts.answer = AlertAnswerCancel;
    EXPECT_FALSE(convertToMainScore());
    EXPECT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(ScorePageCount, pages);
    EXPECT_TRUE(ScoreModified);
    EXPECT_FALSE(scoreMadeFromHandwriting);
}

// The changed mark leaves the output window's title with the conversion that clears it: the score
// made from handwriting, edited (a star in the title) and then replaced, is no unsaved work, and a
// title that kept its star told the user of changes that quitting would never ask about.
TEST_F(MainScoreFromHandwritingTest, AReplacedScoreLosesTheChangedMarkOfItsTitle)
{
    MakeParts(1, 3, true);
    for (int32_t b = 0; b < 3; ++b) {
        BarAt(0, b)->width = 400;
        SetRecords(BarAt(0, b), 0, {{0, {Whole}}});
    }
    TCHAR mark[8] = {};
    getMessage("MGS_spacestar", mark, 8);
    const std::u16string star = mark;
    ASSERT_FALSE(star.empty());
    auto starred = [&] {
        return LastOutputWindowTitle.size() >= star.size() &&
               LastOutputWindowTitle.compare(LastOutputWindowTitle.size() - star.size(), star.size(), star) == 0;
    };
    for (bool madeBefore : {false, true}) {
        if (madeBefore) {
            ASSERT_TRUE(convertToMainScore());
        }
        SetScoreModified(false);   // an edit: the title shows the star
        ASSERT_TRUE(starred()) << madeBefore;
        ASSERT_TRUE(convertToMainScore()) << madeBefore;
        EXPECT_FALSE(ScoreModified) << madeBefore;
        EXPECT_FALSE(starred()) << madeBefore;
    }
}


// A bar of a score opened from a file, read again: its notation block (filled here as the file
// reader fills it) is rebuilt from the page texts recognised with the bar, and Make Score puts
// them on the made score's first page. The re-read freed the block and built none: the title went
// from the made score, and from the file saved after it.
TEST_F(MainScoreFromHandwritingTest, ABarReadAgainKeepsItsPageTextsForTheMadeScore)
{
    MakeParts(1, 3, true);
    for (int32_t b = 0; b < 3; ++b)
        BarAt(0, b)->width = 400;
    CInkBar* bar = TrackModel.tracks[0].firstBar->next;
    const std::vector<uint8_t> fromFile = StreamBuilder{}.PageText(5, 300, 120, u"Lied").bytes;
    bar->notationBlock.bytes = static_cast<uint8_t*>(std::malloc(fromFile.size()));
    std::memcpy(bar->notationBlock.bytes, fromFile.data(), fromFile.size());
    bar->notationBlock.length = static_cast<uint32_t>(fromFile.size());
    StreamBuilder notes;
    notes.Note(NoteSpec{{14}});
    TestPage page({StreamBuilder{}.PageText(5, 300, 120, u"Lied"), notes});
    page.page.resolution = 127;
    bar->barFlags |= BarNeedsRecognition;
    ASSERT_TRUE(buildBarNotation(bar, page.data, page.lengths, &page.page));
    ASSERT_EQ(bar->notationBlock.length, fromFile.size());
    ASSERT_NE(bar->notationBlock.bytes, nullptr);
    EXPECT_TRUE(std::equal(fromFile.begin(), fromFile.end(), bar->notationBlock.bytes));
    EXPECT_EQ(bar->notationBlock.point.x, page.page.pageWidth);

    ASSERT_TRUE(convertToMainScore());
    const uint8_t* title = reinterpret_cast<const uint8_t*>(u"Lied");
    const uint8_t* s = StaveStreamTable.data[0];
    const int32_t length = StaveStreamTable.lengths[0];
    ASSERT_TRUE(s && length > 0);
    EXPECT_NE(std::search(s, s + length, title, title + 8), s + length);
}

}   // namespace

namespace {

// Three parts: the first holds a half and a whole in its two bars, the second a whole and nothing,
// the third nothing (the events carry no note items, so they are laid out as rests). Every staff of
// the made score fills both bars: the half is followed by a half rest, and the staves that rest to
// the end show their bar rests (the sketch of a half note above two empty staves made a bar that
// did not add up in any staff). A bar rest counts the bars it stands for.
TEST_F(MainScoreFromHandwritingTest, EveryStaffOfTheMadeScoreFillsItsBars)
{
    MakeParts(3, 3, true);
    for (int32_t p = 0; p < 3; ++p)
        for (int32_t b = 0; b < 3; ++b)
            BarAt(p, b)->width = 400;
    SetRecords(BarAt(0, 1), 0, {{0, {EventSpec{6}}}});
    SetRecords(BarAt(0, 2), 0, {{0, {Whole}}});
    SetRecords(BarAt(1, 1), 0, {{0, {Whole}}});
    ASSERT_TRUE(convertToMainScore());
    ASSERT_EQ(ScorePageCount, 1);
    int32_t shown[3] = {}, halves = 0;
    for (const TRecognisedSymbol& s : LastEmittedPage().symbols)
        if (s.code >= 64 && s.code <= 74 && s.staffNumber >= 0 && s.staffNumber < 3) {
            shown[s.staffNumber] += s.code == 74 ? s.value : 1;
            halves += s.staffNumber == 0 && s.code == 70;
        }
    EXPECT_EQ(halves, 2);
    EXPECT_EQ(shown[0], 3);
    EXPECT_EQ(shown[1], 2);
    EXPECT_EQ(shown[2], 2);
}

// A quarter event of the voice: its items and one position record a byte.
void SetQuarterEvent(CTrackNote& n, uint8_t voice, const uint8_t* items, uint32_t length)
{
    n.voice = voice;
    n.extraEventCount = 1;
    n.extraEvents[0] = MakeEvent(EventSpec{5, 0, {items, items + length}});
}

// From the second page of five staves or more, a staff shows only where it has notes; systems in
// which every staff rests keep all their staves, and the score is laid out to its end on as many
// pages as it needs (such scores came out as no page at all, or as their first page only).
TEST_F(MainScoreFromHandwritingTest, ManyStavesThatOnlyRestAreLaidOutToTheEnd)
{
    const uint8_t quarterFilled[] = {1 * 8 + 3, 0xC5};
    struct Case {
        int32_t parts, bars, minPages;
    } cases[] = {{4, 40, 2}, {5, 40, 2}, {8, 40, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.parts) + " parts, " + std::to_string(c.bars) + " bars");
        Reset();
        resetInkParts();
        MakeParts(c.parts, c.bars, true);
        for (int32_t p = 0; p < c.parts; ++p)
            for (int32_t b = 0; b < c.bars; ++b) {
                CInkBar* bar = BarAt(p, b);
                bar->width = 600;
                CInkStaffNotes& notes = bar->staffNotes[0];
                notes.notes = static_cast<CTrackNote*>(std::calloc(2, sizeof(CTrackNote)));
                notes.count = 2;
                SetQuarterEvent(notes.notes[0], 0, quarterFilled, 2);
                SetQuarterEvent(notes.notes[1], 1, quarterFilled, 2);
            }
        ASSERT_TRUE(convertToMainScore());
        EXPECT_GE(ScorePageCount, c.minPages);
        // The last page ends the score with its final bar line, every system with all its staves.
        const EmittedPageDump& last = LastEmittedPage();
        ASSERT_GE(last.systems, 1);
        EXPECT_EQ(last.staves.size(), static_cast<size_t>(last.systems * c.parts));
        int32_t finals = 0;
        for (const TRecognisedSymbol& s : last.symbols)
            finals += s.code == kBarFinal;
        EXPECT_EQ(finals, c.parts);
    }
}

}   // namespace

namespace {

// The first time signature the made score shows on a staff, before its first bar line: numerator
// and the duration exponent of its unit; 0 and -1 when it shows none.
std::pair<int32_t, int32_t> ShownTimeSignature(int32_t staff)
{
    const uint8_t* s = StaveStreamTable.data[staff];
    const int32_t length = StaveStreamTable.lengths[staff];
    for (int32_t at = 0; s && at < length;) {
        const int32_t n = GetStreamItemLength(s + at);
        if (n <= 0 || at + n > length) break;
        if ((s[at] & 7) == 0 && !(s[at] & 0x80)) break;   // the first bar line
        if ((s[at] & 7) == 3 && n >= 2 && !(s[at + 1] & 0x80)) return {s[at] >> 3, s[at + 1] & 7};
        at += n;
    }
    return {0, -1};
}

// Make Score of a column whose first bar of music is a pickup (a half note in a 4/4 part, the other
// parts empty): the bar road fits the column a signature of its content, written on every staff,
// and the made score shows it at its start. The fitted signature rode behind the measured one,
// hidden, and the layout looked at the first signature of an event only: the made score showed
// none, though every bar added up. A full first bar is not fitted, and no signature is made up for
// it (the part's opening carries the one it shows).
TEST_F(MainScoreFromHandwritingTest, APickupColumnShowsItsFittedTimeSignatureOnEveryStaff)
{
    struct Case {
        const char* name;
        int exponent;                       // the note of the first part's first bar of music
        std::pair<int32_t, int32_t> shown;  // numerator and unit exponent on every staff
    } cases[] = {
        {"a half note: sixteen thirty-seconds", 6, {16, 2}},
        {"a quarter note: sixteen sixty-fourths", 5, {16, 1}},
        {"a whole note fills the bar", 7, {0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetInkParts();
        MakeParts(3, 3, true);
        for (int32_t p = 0; p < 3; ++p) {
            for (int32_t b = 0; b < 3; ++b)
                BarAt(p, b)->width = 400;
            TestPage page({StreamBuilder{}, p == 0 ? TupletTestBar({{c.exponent}}) : TupletTestBar({})});
            page.page.resolution = 127;
            page.page.staves[1].top = 100, page.page.staves[1].bottom = 140;
            ASSERT_TRUE(buildBarNotation(BarAt(p, 1), page.data, page.lengths, &page.page));
        }
        ASSERT_TRUE(convertToMainScore());
        for (int32_t staff = 1; staff <= 3; ++staff)
            EXPECT_EQ(ShownTimeSignature(staff), c.shown) << "staff " << staff;
    }
}

}   // namespace
