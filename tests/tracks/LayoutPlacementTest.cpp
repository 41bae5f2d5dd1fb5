#include "tracks/ColumnSets.h"
#include "tracks/EventAttachments.h"
#include "tracks/EventPlacement.h"
#include "tracks/TimeSignature.h"
#include "TrackTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// Two pixels per character, whatever the font.
int32_t FixedAdvance(const TCHAR* text, int32_t) { return 2 * static_cast<int32_t>(TCharLength(text)); }

// Records with room for the limits, and one five-line stave (top 100, spacing 2).
struct Records {
    std::vector<TNoteCandidate> notes = std::vector<TNoteCandidate>(kNoteCandidateSlots);
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(kSymbolRecordSlots);
    std::vector<TCurveCandidate> curves = std::vector<TCurveCandidate>(kCurveCandidateSlots);
    std::vector<TLineCandidate> lines = std::vector<TLineCandidate>(kLineCandidateSlots);
    std::vector<TTextItem> texts = std::vector<TTextItem>(kShortTextItemLimit);
    std::vector<TLongTextItem> longTexts = std::vector<TLongTextItem>(kLongTextItemLimit);
    std::vector<TChordDiagram> chords = std::vector<TChordDiagram>(kMaxChordDiagrams);
    TStaveRecord stave;
    LayoutRecords r;
    Records()
    {
        stave.top = 100;
        stave.bottom = 108;
        stave.lineCount = 5;
        r = LayoutRecords{notes.data(), 0, symbols.data(), 0, curves.data(), 0, lines.data(), 0, texts.data(), 0,
                          longTexts.data(), 0, chords.data(), 0, &stave, 1};
    }
};

void SetItems(CTrackEvent& e, std::vector<uint8_t> bytes)
{
    std::free(e.items);
    e.itemsLength = static_cast<uint32_t>(bytes.size());
    e.items = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(e.items, bytes.data(), bytes.size());
}

// A text item of the current stream form: kind, x and y offsets (half-millimetres) and the text.
std::vector<uint8_t> TextItem(int kind, const std::u16string& text, uint8_t x = 0, uint8_t y = 0)
{
    const int length = 2 + 2 * static_cast<int>(text.size());
    std::vector<uint8_t> item = {uint8_t((kind << 3) | 7), uint8_t(length & 0xFF), uint8_t(length >> 8), x, y};
    for (char16_t ch : text) {
        item.push_back(uint8_t(ch));
        item.push_back(uint8_t(ch >> 8));
    }
    return item;
}

class LayoutTest : public TrackTestBase {
protected:
    void SetUp() override
    {
        TrackTestBase::SetUp();
        LayoutRun = LayoutRunValues{};
        LayoutRun.dpi = 25.4;    // a pixel a millimetre
        LayoutRun.staveSize = 8; // page x = layout x
        LayoutRun.referenceStaveSize = 8;
        SetLayoutTextMeasure(FixedAdvance);
        layout = std::make_unique<LayoutState>();
    }
    void TearDown() override
    {
        SetLayoutTextMeasure(nullptr);
        LayoutRun = LayoutRunValues{};
        TrackTestBase::TearDown();
    }
    // A record of track 0, staff 0 with a main event of the exponent.
    CTrackNote& AddNote(uint32_t track, int exponent, float chordLink = -1.f, int32_t extras = 0)
    {
        EXPECT_TRUE(appendTrackNote(track, 0));
        CTrackStaff& s = TrackModel.tracks[track].staves[0];
        CTrackNote& n = s.notes[s.count - 1];
        n.mainEventCount = 1;
        n.extraEventCount = extras;
        n.mainEvents.durationExponent = static_cast<uint8_t>(exponent);
        n.mainEvents.tupletNormal = n.mainEvents.tupletActual = 1;
        n.b3 = chordLink;
        return n;
    }
    PlacementCall Call(Records* records)
    {
        PlacementCall c;
        c.records = records ? &records->r : nullptr;
        c.layout = layout.get();
        c.xCursor = &xCursor;
        c.lineMaxX = &lineMaxX;
        c.emit = records != nullptr;
        c.rightLimit = 1000;
        c.lineEndLimit = 1000;
        return c;
    }
    AttachmentCall Attach(Records& records, const CTrackEvent& event, bool emit, TAttachedMark* marks, int16_t* count)
    {
        AttachmentCall a;
        a.records = &records.r;
        a.event = &event;
        a.layout = layout.get();
        a.markList = marks;
        a.markCount = count;
        a.emit = emit;
        a.headLeft = 100;
        a.headRight = 102;
        a.headTop = 100;
        a.headBottom = 102;
        a.rightLimit = 1000;
        a.lineEndLimit = 1000;
        return a;
    }

    std::unique_ptr<LayoutState> layout;
    double xCursor = 0;
    double lineMaxX = 0;
};

} // namespace

TEST_F(LayoutTest, EventLengthsAndAdvanceWidths)
{
    CTrackEvent e{};
    e.tupletNormal = e.tupletActual = 1;
    struct Row {
        int exponent, dots;
        int length;
        double width;
    };
    const Row rows[] = {
        {0, 0, 8, 0.5},      // a 128th: never below half a millimetre
        {5, 0, 256, 2.0},    // a quarter
        {5, 1, 384, 3.0},
        {7, 0, 1024, 8.0},   // a whole note
        {8, 0, 2048, 8.0},   // a breve grows no wider
        {6, 2, 896, 7.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.exponent);
        e.durationExponent = static_cast<uint8_t>(r.exponent);
        e.dots = static_cast<uint8_t>(r.dots);
        EXPECT_EQ(EventLength(e, false), r.length);
        EXPECT_DOUBLE_EQ(EventAdvanceWidth(e, 4, 4, false, 1.0), r.width);
    }
    e.durationExponent = 4;
    e.dots = 0;
    e.tupletNormal = 2;
    e.tupletActual = 3;
    EXPECT_EQ(EventLength(e, false), 128 * 2 / 3);
    e.tupletUnitExponent = 4;
    e.tupletPosition = 2;
    EXPECT_EQ(EventLength(e, true), 256);
    EXPECT_TRUE(EndsTuplet(e));
    e.durationExponent = 200;   // no note value: taken as the longest the layout knows, no overflow
    e.tupletNormal = e.tupletActual = 1;
    EXPECT_GT(EventLength(e, false), 0);
}

TEST_F(LayoutTest, GapRests)
{
    struct Row {
        int numerator, beatExponent, position, gap;
        int exponent, dots, covered;
    };
    const Row rows[] = {
        {6, 4, 0, 384, 5, 1, 384},     // 6/8, three eighths on the beat: a dotted quarter
        {6, 4, 128, 384, 4, 0, 128},   // one eighth after the beat: an eighth first
        {5, 5, 0, 1280, 6, 1, 768},    // 5/4 from 0: cut at three beats, a dotted half
        {5, 5, 768, 512, 6, 0, 512},   // after the split point by the simple rule
        {4, 5, 256, 768, 5, 0, 256},   // 4/4, from beat 2: a quarter
        {4, 5, 0, 1024, 7, 0, 1024},
        {4, 5, 0, 5, 0, 0, 5},         // less than the shortest value
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.numerator << " at " << r.position);
        CTrackEvent rest{};
        EXPECT_EQ(ChooseGapRest(rest, r.position, r.gap, r.numerator, r.beatExponent), r.covered);
        EXPECT_EQ(rest.durationExponent, r.exponent);
        EXPECT_EQ(rest.dots, r.dots);
    }
}

TEST_F(LayoutTest, ChordsAndVoiceNotes)
{
    XHAddTrack(0, 1, true, false, -1);
    AddNote(0, 5, 0.f).a1 = 1.f;
    AddNote(0, 5, 0.f, -1).a0 = 0.f;
    CTrackNote& late = AddNote(0, 5, 0.f, -1);
    late.a0 = 1.5f;
    AddNote(0, 5);
    NoteSet set;
    LayoutRun.itemMode = false;
    CollectChordNotes(set, 0, 0, 0);
    EXPECT_EQ(set, (NoteSet{0, 1}));   // the third starts after the first ends
    set.clear();
    LayoutRun.itemMode = true;
    CollectChordNotes(set, 0, 0, 0);
    EXPECT_EQ(set, (NoteSet{0, 1, 2}));
    set.clear();
    CollectChordNotes(set, 3, 0, 0);
    EXPECT_EQ(set, (NoteSet{3}));
    EXPECT_EQ(NextVoiceNote(0, 0, 0, 0), 3u);   // further heads are no voice notes
    EXPECT_EQ(NextVoiceNote(3, 0, 0, 0), 4u);
}

TEST_F(LayoutTest, TimeColumnsWithinThreeUnitsAndSmallNotesFirst)
{
    XHAddTrack(0, 1, true, false, -1);
    XHAddTrack(1, 1, true, false, -1);
    AddNote(0, 5);
    AddNote(1, 5);
    struct Row {
        int positionA, positionB;
        bool smallA, smallB;
        std::vector<uint32_t> tracks;   // of the members, in order
    };
    const Row rows[] = {
        {0, 3, false, false, {0, 1}},
        {0, 4, false, false, {0}},
        {4, 0, false, false, {1}},
        {0, 0, false, true, {1}},   // the small note forms the column alone
        {0, 0, true, false, {0}},
        {5, 8, false, false, {0, 1}},
    };
    std::vector<ColumnMember> members(kMaxColumnMembers);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.positionA << "," << r.positionB << " small " << r.smallA << r.smallB);
        layout->voice(0, 0, 0).barPosition = r.positionA;
        layout->voice(1, 0, 0).barPosition = r.positionB;
        TrackModel.tracks[0].staves[0].notes[0].noteFlags = r.smallA ? kSmallNoteFlag : 0;
        TrackModel.tracks[1].staves[0].notes[0].noteFlags = r.smallB ? kSmallNoteFlag : 0;
        int32_t bar = -1;
        const uint32_t count = NextEventColumn(*layout, nullptr, members.data(), bar, nullptr, nullptr);
        std::vector<uint32_t> tracks;
        for (uint32_t i = 0; i < count; ++i) tracks.push_back(members[i].track);
        EXPECT_EQ(tracks, r.tracks);
        EXPECT_EQ(bar, 0);
    }
    // A multi-bar rest counts in its bar plus the voice's offset: bar 2 comes after bar 1.
    CTrackEvent& rest = TrackModel.tracks[0].staves[0].notes[0].mainEvents;
    rest.barCount = 3;
    rest.barIndex = 0;
    layout->voice(0, 0, 0).barOffset = 2;
    TrackModel.tracks[1].staves[0].notes[0].mainEvents.barIndex = 1;
    layout->voice(0, 0, 0).barPosition = layout->voice(1, 0, 0).barPosition = 0;
    TrackModel.tracks[0].staves[0].notes[0].noteFlags = TrackModel.tracks[1].staves[0].notes[0].noteFlags = 0;
    int32_t bar = -1;
    ASSERT_EQ(NextEventColumn(*layout, nullptr, members.data(), bar, nullptr, nullptr), 1u);
    EXPECT_EQ(members[0].track, 1u);
    EXPECT_EQ(bar, 1);
}

TEST_F(LayoutTest, HeadColumnsOfSecondsAndOnTabTracks)
{
    XHAddTrack(0, 1, true, false, -1);
    CTrackNote& first = AddNote(0, 5, 0.f);
    SetItems(first.mainEvents, {0x0C, 0, 0, 0, 0, 14});   // a note item at step 14
    CTrackNote& second = AddNote(0, 5, 0.f, -1);
    SetItems(second.mainEvents, {15});                    // a head one step above
    struct Row {
        bool tab;
        double width;
    };
    for (const Row& r : {Row{false, 5.55}, Row{true, 3.25}}) {
        SCOPED_TRACE(r.tab);
        layout = std::make_unique<LayoutState>();
        layout->tracks[0].tab = r.tab;
        lineMaxX = 0;
        ASSERT_EQ(PlaceNoteEvent(Call(nullptr)), 1);
        EXPECT_DOUBLE_EQ(xCursor, 2.0 + r.width);   // a quarter: no flag, no dots
        EXPECT_DOUBLE_EQ(lineMaxX, 2.0 + r.width);
    }
    // Emitted: one candidate per head, the whole chord's heads at their steps.
    Records records;
    layout = std::make_unique<LayoutState>();
    ASSERT_EQ(PlaceNoteEvent(Call(&records)), 1);
    ASSERT_EQ(records.r.noteCount, 2);
    EXPECT_EQ(records.notes[0].position, 14);
    EXPECT_EQ(records.notes[1].position, 15);
    EXPECT_EQ(records.notes[0].headCode, 5);
}

// A chord's first head keeps the first six bytes of the chord's note item, whose head count is the
// chord's: the item was measured by that count, ran past the buffer and was refused, so the first
// head lost its step (it came out at step 0, a B far below the staff) and its stem.
TEST_F(LayoutTest, AChordsFirstHeadReadsItsItemOfSixBytes)
{
    struct Row {
        const char* name;
        std::vector<uint8_t> items;
    } rows[] = {
        {"an item of one head", {0x0C, 0x18, 0, 0, 0x20, 15}},
        {"six bytes of an item of three heads", {0x1C, 0x18, 0, 0, 0x20, 15}},
        {"a clef before them", {0x39, 0x00, 0x1C, 0x18, 0, 0, 0x20, 15}},
    };
    XHAddTrack(0, 1, true, false, -1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CTrackStaff& staff = TrackModel.tracks[0].staves[0];
        for (uint32_t i = 0; i < staff.count; ++i) {
            std::free(staff.notes[i].mainEvents.items);
            staff.notes[i].mainEvents.items = nullptr;
        }
        XHSetNumNotes(0, 0, 0);
        CTrackNote& first = AddNote(0, 6, 0.f);
        SetItems(first.mainEvents, r.items);
        SetItems(AddNote(0, 6, 0.f, -1).mainEvents, {17});
        SetItems(AddNote(0, 6, 0.f, -1).mainEvents, {19});
        LayoutRun.itemMode = true;
        layout = std::make_unique<LayoutState>();
        Records records;
        ASSERT_EQ(PlaceNoteEvent(Call(&records)), 1);
        ASSERT_EQ(records.r.noteCount, 3);
        for (int32_t h = 0; h < 3; ++h) {
            EXPECT_EQ(records.notes[h].position, 15 + 2 * h) << "head " << h;
            EXPECT_TRUE(records.notes[h].stemDown) << "head " << h;
        }
    }
}

TEST_F(LayoutTest, AccidentalsInForceInTheBar)
{
    XHAddTrack(0, 1, true, false, -1);
    CTrackNote& n = AddNote(0, 5);
    n.pitchEntryCount = 1;
    n.pitchEntry.pitch = 66;   // F sharp above middle C: step 13 in the treble clef
    LayoutRun.itemMode = false;
    struct Row {
        int16_t inForce;
        int16_t mark;   // 0: none
    };
    for (const Row& r : {Row{0, 0x81}, Row{1, 0}, Row{2, 0x85}}) {
        SCOPED_TRACE(r.inForce);
        Records records;
        layout = std::make_unique<LayoutState>();
        int16_t state[32] = {};
        state[13] = r.inForce;
        PlacementCall c = Call(&records);
        c.accidentalState = state;
        ASSERT_EQ(PlaceNoteEvent(c), 1);
        ASSERT_EQ(records.r.noteCount, 1);
        EXPECT_EQ(records.notes[0].position, 13);
        EXPECT_EQ(records.notes[0].markCount, r.mark ? 1 : 0);
        if (r.mark) {
            EXPECT_EQ(records.notes[0].marks[0].code, r.mark);
        }
        EXPECT_EQ(state[13], 1);
    }
}

TEST_F(LayoutTest, RestEdgesAndAFullSymbolTable)
{
    XHAddTrack(0, 1, true, false, -1);
    CTrackEvent e{};
    e.tupletNormal = e.tupletActual = 1;
    struct Row {
        int exponent, bars;
        double right;
    };
    for (const Row& r : {Row{0, 0, 2 + 3.25 + 1.0}, Row{4, 0, 2 + 3.25}, Row{5, 1, 2 + 10}, Row{5, 4, 2 + 20}}) {
        SCOPED_TRACE(testing::Message() << r.exponent << " " << r.bars);
        e.durationExponent = static_cast<uint8_t>(r.exponent);
        RestCall call;
        call.place = Call(nullptr);
        call.event = &e;
        call.bars = r.bars;
        EXPECT_EQ(PlaceRestEvent(call).result, 1);
        EXPECT_DOUBLE_EQ(xCursor, r.right);
    }
    Records records;
    e.durationExponent = 5;
    RestCall call;
    call.place = Call(&records);
    call.event = &e;
    EXPECT_EQ(PlaceRestEvent(call).result, 1);
    ASSERT_EQ(records.r.symbolCount, 1);
    EXPECT_EQ(records.symbols[0].code, 69);
    records.r.symbolCount = 1024;
    xCursor = 0;
    EXPECT_EQ(PlaceRestEvent(call).result, 0);
    EXPECT_EQ(records.r.symbolCount, 1024);
    EXPECT_DOUBLE_EQ(xCursor, 2 + 3.25);   // measured all the same
}

TEST_F(LayoutTest, LyricsWidenTheirNoteAndLongTextsGoToLongItems)
{
    XHAddTrack(0, 1, true, false, -1);
    Records records;
    CTrackEvent e{};
    e.tupletNormal = e.tupletActual = 1;
    SetItems(e, TextItem(1, u"abcdefghij"));   // 20 pixels: 20 mm here
    EXPECT_DOUBLE_EQ(PlaceEventAttachments(Attach(records, e, false, nullptr, nullptr)), 18.0);

    TNoteCandidate head{};
    SetItems(e, TextItem(0, u"sixteen letters!"));
    EXPECT_DOUBLE_EQ(PlaceEventAttachments(Attach(records, e, true, head.marks, &head.markCount)), 0.0);
    ASSERT_EQ(records.r.longTextCount, 1);
    EXPECT_EQ(records.r.textCount, 0);
    ASSERT_EQ(head.markCount, 1);
    EXPECT_EQ(head.marks[0].code, 0x18);
    EXPECT_EQ(head.marks[0].work, 4096);
    EXPECT_EQ(std::u16string(records.longTexts[0].text), u"sixteen letters!");
    SetItems(e, TextItem(0, u"fifteen letters"));
    PlaceEventAttachments(Attach(records, e, true, head.marks, &head.markCount));
    EXPECT_EQ(records.r.textCount, 1);
    EXPECT_EQ(head.marks[1].work, 0);
    std::free(e.items);
}

TEST_F(LayoutTest, ASixthSlurIsIgnored)
{
    XHAddTrack(0, 1, true, false, -1);
    Records records;
    CTrackEvent e{};
    e.tupletNormal = e.tupletActual = 1;
    e.durationExponent = 5;
    SetItems(e, {0x0E, 4, 0, 64, 0x85});   // a slur of 32 units past this event
    TNoteCandidate head{};
    for (int i = 0; i < 6; ++i) PlaceEventAttachments(Attach(records, e, true, head.marks, &head.markCount));
    EXPECT_EQ(records.r.curveCount, 5);
    EXPECT_EQ(head.markCount, 5);
    for (const SlurSlot& s : layout->voice(0, 0, 0).slurs) EXPECT_EQ(s.remaining, 32 + 256);
    AdvanceSlurSlots(*layout, 0, 0, 0, 288);
    for (const SlurSlot& s : layout->voice(0, 0, 0).slurs) EXPECT_FALSE(s.inUse);
    std::free(e.items);
}

TEST_F(LayoutTest, ItemsThatRunPastTheirBufferEndTheWalk)
{
    XHAddTrack(0, 1, true, false, -1);
    Records records;
    CTrackEvent e{};
    SetItems(e, {0x0F, 0xFF, 0x7F, 0, 0});   // a text that claims 32,767 bytes
    TNoteCandidate head{};
    EXPECT_EQ(PlaceEventAttachments(Attach(records, e, true, head.marks, &head.markCount)), 0.0);
    EXPECT_EQ(records.r.textCount + records.r.longTextCount, 0);
    std::free(e.items);
}

TEST_F(LayoutTest, TheTieOfASplitNoteIsCompletedInAnyVoice)
{
    XHAddTrack(0, 1, true, false, -1);
    for (uint8_t voice : {0, 1, 3}) {
        SCOPED_TRACE(int(voice));
        XHSetNumNotes(0, 0, 0);
        CTrackNote& n = AddNote(0, 5, -1.f, 1);   // one piece before the bar line, one after
        n.voice = voice;
        n.extraEvents[0] = n.mainEvents;
        SetItems(n.extraEvents[0], {0x0C, 0, 0, 0, 0, 16});
        SetItems(n.mainEvents, {0x0C, 0, 0, 0, 0, 16});
        layout = std::make_unique<LayoutState>();
        layout->tracks[0].staves[0].voiceCount = 4;
        Records records;
        PlacementCall c = Call(&records);
        c.voice = voice;
        ASSERT_EQ(PlaceNoteEvent(c), 1);
        ASSERT_EQ(records.r.curveCount, 1);
        EXPECT_EQ(records.notes[0].marks[0].code, 0xA4);
        layout->voice(0, 0, voice).extraEventIndex = 1;
        c.columnX = 20;
        ASSERT_EQ(PlaceNoteEvent(c), 1);
        ASSERT_EQ(records.r.noteCount, 2);
        EXPECT_EQ(records.r.curveCount, 1);
        ASSERT_GE(records.notes[1].markCount, 1);
        EXPECT_EQ(records.notes[1].marks[records.notes[1].markCount - 1].code, 0xA7);
        // Completed, the tie starts as a curve with an end note: the stream writer counts the
        // chords of a curve that ends at no note one more, which made the tie a slur a note long.
        EXPECT_EQ(records.notes[0].marks[0].code, 0xA2);
        EXPECT_EQ(records.curves[0].x2, records.notes[1].left);
    }
}

TEST_F(LayoutTest, NoteColumnsLinkTheirChord)
{
    XHAddTrack(0, 1, true, false, -1);
    for (int i = 0; i < 3; ++i) {
        CTrackNote& n = AddNote(0, 5);
        n.a0 = 0.5f * i;
        n.a1 = 2.f - i;
        n.pitchEntry.pitch = 60.f + i;
    }
    NoteColumn column(0);
    AddNoteToColumn(column, 2);
    AddNoteToColumn(column, 0);   // the new first note: the old one links to it
    AddNoteToColumn(column, 1);
    const CTrackNote* notes = TrackModel.tracks[0].staves[0].notes;
    EXPECT_EQ(notes[0].b3, 0.f);
    EXPECT_EQ(notes[0].extraEventCount, 0);
    EXPECT_EQ(notes[1].b3, 0.f);
    EXPECT_EQ(notes[1].extraEventCount, -1);
    EXPECT_EQ(notes[2].extraEventCount, -1);
    EXPECT_EQ(FirstColumnNote(column), 0u);
    EXPECT_FLOAT_EQ(column.latestStart, 1.0f);
    EXPECT_FLOAT_EQ(column.earliestEnd, 0.0f);
    EXPECT_EQ(column.meanPitch, 61);
    uint32_t highest = 9, lowest = 9;
    ColumnPitchExtremes(column, highest, lowest);
    EXPECT_EQ(highest, 2u);
    EXPECT_EQ(lowest, 0u);
    std::ostringstream printed;
    PrintColumn(column, printed);
    EXPECT_EQ(printed.str(), "(0,1,2)");
    EXPECT_TRUE(TolerantFloat(1.f) == TolerantFloat(1.00005f));
    EXPECT_TRUE(TolerantFloat(1.f) < TolerantFloat(1.001f));
    EXPECT_FALSE(TolerantFloat(1.f) > TolerantFloat(1.00005f));
}

namespace {

// The renderer's own measure, in pixels of the page: a line of lyrics is as wide on paper as text
// of its size is (some 2 mm a character), whatever the page's resolution.
TEST(LayoutTextWidth, TextsAreMeasuredInPagePixels)
{
    SetLayoutTextMeasure(nullptr);
    const std::u16string text = u"Twelve chars";
    for (double dpi : {300.0, 600.0}) {
        LayoutRun.dpi = dpi;
        const double millimetres = MeasureLayoutText(text.c_str(), TextTypeLyrics) * 25.4 / dpi;
        EXPECT_GT(millimetres, 12) << dpi;
        EXPECT_LT(millimetres, 45) << dpi;
    }
    LayoutRun = LayoutRunValues{};
}

} // namespace
