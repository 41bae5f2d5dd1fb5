// Bar lines, clefs, key and time signatures of a laid-out line; the accidental room, voices
// aligned, and the gap between staves.
#include "TrackTestSupport.h"

#include "tracks/ColumnAlignment.h"
#include "tracks/StaffSymbols.h"
#include "tracks/TrackModel.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class StaffSymbols : public TrackTestBase {
protected:
    void SetUp() override
    {
        TrackTestBase::SetUp();
        LayoutRun = LayoutRunValues{};
        LayoutRun.dpi = 25.4;     // a pixel a millimetre
        LayoutRun.staveSize = 8;  // page x = layout x
        layout = std::make_unique<LayoutState>();
        symbols.resize(kLayoutSymbolLimit);
        records.symbols = symbols.data();
        call.records = &records;
        call.emit = true;
        call.layout = layout.get();
        layout->tracks[0].staves[0].scoreStaff = 3;
    }
    void TearDown() override
    {
        LayoutRun = LayoutRunValues{};
        TrackTestBase::TearDown();
    }
    const TRecognisedSymbol& Last() const { return symbols[records.symbolCount - 1]; }

    std::unique_ptr<LayoutState> layout;
    std::vector<TRecognisedSymbol> symbols;
    LayoutRecords records;
    StaffSymbolCall call;
};

TEST_F(StaffSymbols, BarLinesByKind)
{
    struct Row {
        int32_t code;
        double width;
    };
    for (Row r : {Row{48, 1}, Row{49, 3}, Row{50, 4}, Row{51, 4}, Row{52, 6}, Row{53, 1}, Row{54, 3}, Row{55, 3},
                  Row{56, 3}, Row{57, 1}})
        EXPECT_DOUBLE_EQ(BarLineWidth(r.code), r.width) << r.code;
    // Both repeats: 6 mm from 1 mm after x, and x 2 mm after its end.
    double x = 100, right = 0;
    ASSERT_TRUE(EmitBarLine(call, x, right, kBarBothRepeats));
    EXPECT_DOUBLE_EQ(right, 107);
    EXPECT_DOUBLE_EQ(x, 109);
    EXPECT_EQ(Last().code, 52);
    EXPECT_EQ(Last().xLeft, 101);
    EXPECT_EQ(Last().xRight, 107);
    EXPECT_EQ(Last().reserved, 0xC0004u);
    EXPECT_EQ(Last().staffNumber, 3);
}

TEST_F(StaffSymbols, KeySignatures)
{
    struct Row {
        int32_t newKey, oldKey;
        bool keepX;
        int32_t code, count;
        double width;
    };
    const Row rows[] = {
        {0, 3, false, 16, 0, 8.4},   // three sharps cancelled
        {0, 3, true, 16, 8, 8.4},
        {0, 0, false, 16, 8, 0},
        {2, 0, false, 17, 2, 5.6},
        {-4, 1, false, 16, 4, 11.2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.newKey << " after " << r.oldKey);
        double x = 50, right = 0;
        ASSERT_TRUE(EmitKeySignature(call, x, right, r.newKey, r.oldKey, r.keepX));
        EXPECT_EQ(Last().code, r.code);
        EXPECT_EQ(Last().value, r.count);
        EXPECT_NEAR(right - 50, r.width, 1e-9);
        EXPECT_NEAR(x, r.keepX ? 50 : 50 + r.width, 1e-9);
    }
}

TEST_F(StaffSymbols, TimeSignatures)
{
    double x = 20, right = 0;
    ASSERT_TRUE(EmitTimeSignature(call, x, right, 4, 4, true, 0, false));
    ASSERT_EQ(records.symbolCount, 1);
    EXPECT_EQ(Last().code, 42);
    EXPECT_EQ(Last().xRight - Last().xLeft, 1);
    EXPECT_EQ(Last().reserved, 0x80004u);
    EXPECT_DOUBLE_EQ(right, 23);
    EXPECT_DOUBLE_EQ(x, 26);
    // 12/8: three digits, numerator then denominator, a pixel apart.
    x = 40;
    ASSERT_TRUE(EmitTimeSignature(call, x, right, 12, 8, true, 1, true));
    ASSERT_EQ(records.symbolCount, 4);
    EXPECT_EQ(symbols[1].code, '1' - 16);
    EXPECT_EQ(symbols[2].code, '2' - 16);
    EXPECT_EQ(symbols[3].code, '8' - 16);
    EXPECT_EQ(symbols[3].reserved, 0xC0008u);
    EXPECT_EQ(symbols[1].xLeft, 37);   // squeezed: 3 mm before x
    EXPECT_EQ(symbols[2].xLeft, 38);
    EXPECT_EQ(symbols[3].xLeft, 37);
    EXPECT_EQ(symbols[3].holdsTime, 1);
    EXPECT_DOUBLE_EQ(x, 40);   // a displayed signature leaves x
    int32_t digits = 0;
    EXPECT_DOUBLE_EQ(TimeSignatureWidth(12, 8, false, &digits), 9);
    EXPECT_EQ(digits, 2);
    EXPECT_DOUBLE_EQ(TimeSignatureWidth(3, 4, true), 4);

    struct Row {
        int32_t length, denominator, numerator, resultDenominator;
    };
    for (Row r : {Row{768, 4, 3, 4}, Row{600, 4, 75, 128}, Row{1024, 4, 4, 4}, Row{1536, 8, 12, 8}, Row{384, 2, 3, 8}}) {
        int32_t n = 0, d = 0;
        TimeSignatureForLength(r.length, r.denominator, n, d);
        EXPECT_EQ(n, r.numerator) << r.length;
        EXPECT_EQ(d, r.resultDenominator) << r.length;
    }
}

// A displayed (fitted) signature keeps its flag in the byte the stave-group writer takes a time
// signature's style from, on every digit; its display value stays that of a shown symbol.
TEST_F(StaffSymbols, ATimeSignatureCarriesItsDisplayFlagInItsLastFlagByte)
{
    struct Row {
        int32_t numerator, denominator;
        bool symbolAllowed;
        uint8_t display;
        int32_t count;
    };
    for (Row r : {Row{4, 4, true, 0, 1}, Row{4, 4, true, 1, 1}, Row{16, 32, false, 1, 4}, Row{12, 8, false, 0, 3}}) {
        records.symbolCount = 0;
        std::fill(symbols.begin(), symbols.end(), TRecognisedSymbol{});
        double x = 40, right = 0;
        ASSERT_TRUE(EmitTimeSignature(call, x, right, r.numerator, r.denominator, r.symbolAllowed, r.display, false));
        ASSERT_EQ(records.symbolCount, r.count) << r.numerator << "/" << r.denominator;
        for (int32_t i = 0; i < records.symbolCount; ++i) {
            EXPECT_EQ(symbols[size_t(i)].holdsTime, r.display) << r.numerator << "/" << r.denominator << " " << i;
            EXPECT_EQ(symbols[size_t(i)].variantWeight, 0) << r.numerator << "/" << r.denominator << " " << i;
        }
    }
}

TEST_F(StaffSymbols, ClefsAndAFullTable)
{
    double x = 10, right = 0;
    ASSERT_TRUE(EmitClef(call, x, right, ClefPair{8, 1}, true));
    EXPECT_EQ(Last().code, 8);
    EXPECT_EQ(Last().value, 1);
    EXPECT_DOUBLE_EQ(right, 16);
    EXPECT_DOUBLE_EQ(x, 18);
    EXPECT_TRUE(SameClef(layout->tracks[0].staves[0].clef.current, ClefPair{8, 1}));
    EXPECT_EQ(layout->tracks[0].staves[0].clefType, 1);   // placement reads bass
    // Inside a line: at the larger of x - 3 and right + 1.5, 3 mm wide.
    x = 30;
    right = 20;
    ASSERT_TRUE(EmitClef(call, x, right, ClefPair{2, 0}, false));
    EXPECT_DOUBLE_EQ(right, 30);
    EXPECT_DOUBLE_EQ(x, 31.5);
    // A suppressed staff under mode 2 takes nothing; mode 0 shows it again with its clef.
    layout->tracks[0].staves[0].suppressed = true;
    call.mode = 2;
    const int32_t before = records.symbolCount;
    ASSERT_TRUE(EmitBarLine(call, x, right, kBarNormal));
    EXPECT_EQ(records.symbolCount, before);
    call.mode = 0;
    ASSERT_TRUE(EmitClef(call, x, right, ClefPair{2, 0}, true));
    EXPECT_FALSE(layout->tracks[0].staves[0].suppressed);
    call.mode = 1;
    // With 1,023 symbols a bar line still fits, a time signature does not; at 1,024 nothing.
    records.symbolCount = kLayoutSymbolLimit - 1;
    EXPECT_FALSE(EmitTimeSignature(call, x, right, 3, 4, false, 0, false));
    EXPECT_EQ(records.symbolCount, kLayoutSymbolLimit - 1);
    EXPECT_TRUE(EmitBarLine(call, x, right, kBarNormal));
    EXPECT_FALSE(EmitBarLine(call, x, right, kBarNormal));
    EXPECT_FALSE(EmitKeySignature(call, x, right, 1, 0, false));
    EXPECT_EQ(records.symbolCount, kLayoutSymbolLimit);
    // Measuring only: the widths are taken, nothing is written.
    call.emit = false;
    x = 0;
    EXPECT_TRUE(EmitBarLine(call, x, right, kBarFinal));
    EXPECT_DOUBLE_EQ(x, 6);
}

TEST_F(StaffSymbols, StaveGapsFromClearances)
{
    const Clearance lowerOfAbove[1] = {{100, 120, 30}};
    const Clearance meeting[1] = {{118, 140, 25}};
    const Clearance apart[1] = {{125, 140, 25}};
    EXPECT_EQ(StaveGapFromClearances(meeting, 1, lowerOfAbove, 1, 40, 0), 15);
    EXPECT_EQ(StaveGapFromClearances(apart, 1, lowerOfAbove, 1, 40, 0), 0);
    EXPECT_EQ(StaveGapFromClearances(apart, 1, lowerOfAbove, 1, 40, 5), 15);   // within the slack
    EXPECT_EQ(StaveGapFromClearances(nullptr, 0, nullptr, 0, 40, 0), 0);
    const Clearance tall[1] = {{0, 10, 70}};
    EXPECT_EQ(StaveGapFromClearances(tall, 1, nullptr, 0, 40, 0), 30);
    const Clearance inside[1] = {{105, 110, 20}};   // wholly under the upper entry
    EXPECT_EQ(StaveGapFromClearances(lowerOfAbove, 1, inside, 1, 40, 0), 10);
}

TEST_F(StaffSymbols, AccidentalRoomAndAlignedVoices)
{
    const double widths[9] = {0, 3.8, 3.8, 3.8, 3.8, 5.3, 5.3, 5.3, 0};
    for (int32_t a = 0; a <= 8; ++a) EXPECT_DOUBLE_EQ(AccidentalWidth(a), widths[a]) << a;
    ASSERT_GE(XHAddTrack(0, 2, true, false, -1), 0);
    ASSERT_GE(XHAddTrack(1, 1, true, false, -1), 0);
    std::vector<double> table(kVoiceTableSize, 0);
    layout->voice(0, 1, 2).nextX = 40;
    layout->voice(1, 0, 0).nextX = 25;
    table[VoiceTableIndex(1, 0, 3)] = 33;
    double largest = 0;
    AlignAllVoices(*layout, table.data(), &largest);
    EXPECT_DOUBLE_EQ(largest, 40);
    EXPECT_DOUBLE_EQ(layout->voice(1, 1, 3).nextX, 40);
    EXPECT_DOUBLE_EQ(table[VoiceTableIndex(0, 0, 0)], 33);
    EXPECT_DOUBLE_EQ(layout->voice(2, 0, 0).nextX, 0);   // not a track in use
    ASSERT_TRUE(appendTrackNote(0, 0));
    ASSERT_TRUE(appendTrackNote(0, 1));
    ASSERT_TRUE(appendTrackNote(0, 1));
    EXPECT_EQ(TrackNoteTotal(0), 3u);
    EXPECT_EQ(TrackNoteTotal(5), 0u);
}

TEST_F(StaffSymbols, PitchModeAccidentalRoom)
{
    struct Row {
        int32_t needed, inForce;
        double room;
    };
    // A double flat needs 5.3 mm; a flat after a double flat at the step too, a natural 3.8.
    const Row rows[] = {{-2, 0, 5.3}, {-1, -2, 5.3}, {0, -2, 3.8}, {0, 0, 0},   {1, 1, 0},   {1, 2, 5.3},
                        {1, 0, 3.8},  {2, 2, 0},     {2, 1, 3.8},  {-2, -2, 0}, {-1, -1, 0}, {-1, 1, 3.8}};
    for (Row r : rows) EXPECT_DOUBLE_EQ(AccidentalRoomForPitch(r.needed, r.inForce), r.room) << r.needed << " " << r.inForce;
}

TEST_F(StaffSymbols, TheVoiceThatDecidesTheClef)
{
    ASSERT_GE(XHAddTrack(0, 1, true, false, -1), 0);
    EXPECT_EQ(VoiceForClefCheck(*layout, 0, 0), 255);   // no notes
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(appendTrackNote(0, 0));
    CTrackNote* notes = TrackModel.tracks[0].staves[0].notes;
    notes[1].extraEventCount = 1;
    notes[1].extraEvents[0].barCount = 3;   // a multi-bar rest still to place
    StaffLayout& staff = layout->tracks[0].staves[0];
    staff.voiceCount = 3;
    staff.voices[0].noteIndex = 3;
    staff.voices[1].noteIndex = 1;
    staff.voices[2].noteIndex = 2;
    EXPECT_EQ(VoiceForClefCheck(*layout, 0, 0), 2);
    notes[1].extraEvents[0].barCount = 0;
    EXPECT_EQ(VoiceForClefCheck(*layout, 0, 0), 1);
}

TEST_F(StaffSymbols, SystemBreaks)
{
    ASSERT_GE(XHAddTrack(0, 2, true, false, -1), 0);
    ASSERT_GE(XHAddTrack(1, 1, true, false, -1), 0);
    TrackModel.tracks[1].flags |= kTrackHidden;
    LayoutState first, atBar;
    first.currentBar = 0;
    atBar.currentBar = 3;
    atBar.barLineCodes = {48, 48, kBarBothRepeats};
    atBar.barStartFlag = true;
    uint8_t flags[4] = {1, 2, 3, 4};
    std::vector<double> table(kVoiceTableSize, 0);
    SystemBreakCall c;
    c.records = &records;
    c.emit = true;
    c.firstSnapshot = &first;
    c.barSnapshot = &atBar;
    c.noteCountA = 5, c.symbolCountA = 6, c.noteCountB = 50, c.symbolCountB = 60;
    c.stateA = 1, c.stateB = 2;
    c.flagsBuffer = flags;
    c.xTable = table.data();
    int32_t state = 0;
    EXPECT_FALSE(BreakSystemAtSnapshot(c, *layout, 99, 100, state));   // not yet at the line's end
    // Without a bar snapshot: the first copy, its counts, no closing bar lines.
    records.symbolCount = 80;
    layout->barStartFlag = false;
    ASSERT_TRUE(BreakSystemAtSnapshot(c, *layout, 100, 100, state));
    EXPECT_EQ(state, 1);
    EXPECT_EQ(records.noteCount, 5);
    EXPECT_EQ(records.symbolCount, 6);
    EXPECT_EQ(flags[3], 0);
    // At a bar: the bar copy; the two shown staves lose their bar line to a closing end repeat.
    layout->barStartFlag = true;
    ASSERT_TRUE(BreakSystemAtSnapshot(c, *layout, 120, 100, state));
    EXPECT_EQ(state, 2);
    EXPECT_EQ(layout->currentBar, 3);
    EXPECT_EQ(records.noteCount, 50);
    ASSERT_EQ(records.symbolCount, 60);
    for (int i : {58, 59}) {
        EXPECT_EQ(symbols[i].code, kBarEndRepeat);
        EXPECT_EQ(symbols[i].xLeft, 100);
        EXPECT_EQ(symbols[i].xRight, 104);
    }
    EXPECT_DOUBLE_EQ(table[VoiceTableIndex(0, 1, 3)], 104);
    EXPECT_DOUBLE_EQ(table[VoiceTableIndex(1, 0, 0)], 0);   // the hidden track has none
}

TEST_F(StaffSymbols, APendingTimeSignatureWaitsForTheTupletAndTheBar)
{
    ASSERT_GE(XHAddTrack(0, 1, true, false, -1), 0);
    ASSERT_GE(XHAddTrack(1, 1, true, false, -1), 0);
    ASSERT_GE(XHAddTrack(2, 1, true, false, -1), 0);
    TrackModel.tracks[2].flags |= kTrackHidden;
    ASSERT_TRUE(appendTrackNote(0, 0));
    CTrackNote& n = TrackModel.tracks[0].staves[0].notes[0];
    n.mainEventCount = 1;
    n.mainEvents.tupletNormal = 2;
    n.mainEvents.tupletActual = 3;
    n.mainEvents.tupletPosition = 1;   // the second note of a triplet comes next
    for (uint32_t t = 0; t < 3; ++t) layout->tracks[t].staves[0].voiceCount = 1;
    layout->voice(0, 0, 0).nextX = 30;
    layout->voice(1, 0, 0).nextX = 20;
    layout->timeSigNumerator = 3;
    layout->timeSigDenominator = 4;
    layout->barStartFlag = true;
    std::vector<double> table(kVoiceTableSize, 0);
    bool pending = true;
    EmitPendingTimeSignatures(*layout, &records, pending, table.data(), true, 1);
    EXPECT_TRUE(pending);
    n.mainEvents.tupletPosition = 0;   // the tuplet is over: the next one starts afresh
    layout->voice(1, 0, 0).barPosition = 256;
    EmitPendingTimeSignatures(*layout, &records, pending, table.data(), true, 1);
    EXPECT_TRUE(pending);
    layout->voice(1, 0, 0).barPosition = 0;
    EmitPendingTimeSignatures(*layout, &records, pending, table.data(), true, 1);
    EXPECT_FALSE(pending);
    ASSERT_EQ(records.symbolCount, 4);   // 3 over 4 on the two shown staves
    EXPECT_EQ(symbols[0].code, '3' - 16);
    EXPECT_EQ(symbols[0].xLeft, 28);     // 2 mm before the staff's x
    EXPECT_EQ(symbols[2].xLeft, 18);
    // A bar of 600 units over quarters: 75/128, squeezed.
    bool done = false;
    EmitTimeSignatureForLength(*layout, &records, done, 600, table.data(), true, 1);
    EXPECT_TRUE(done);
    ASSERT_EQ(records.symbolCount, 4 + 2 * 5);
    EXPECT_EQ(symbols[4].code, '7' - 16);
    EXPECT_EQ(symbols[4].xLeft, 27);
}

} // namespace

namespace {

class ColumnSymbols : public StaffSymbols {
protected:
    void SetUp() override
    {
        StaffSymbols::SetUp();
        ASSERT_GE(XHAddTrack(0, 1, true, false, -1), 0);
        ASSERT_TRUE(appendTrackNote(0, 0));
        snapshot = std::make_unique<LayoutState>();
    }
    // The voice's next note carries the items in its main event.
    void Carry(std::vector<uint8_t> items)
    {
        CTrackNote& n = TrackModel.tracks[0].staves[0].notes[0];
        n.mainEventCount = 1;
        n.extraEventCount = 0;
        n.mainEvents.items = static_cast<uint8_t*>(std::malloc(items.size()));
        std::memcpy(n.mainEvents.items, items.data(), items.size());
        n.mainEvents.itemsLength = static_cast<uint32_t>(items.size());
    }
    bool Place(double lineWidth = 200)
    {
        const ColumnMember member{0, 0, 0};
        return PlaceColumnStaffSymbols(*layout, &records, nullptr, nullptr, keysDone, symbolCount, lineWidth, snapshot.get(),
                                       1, &member, true, 2);
    }
    std::unique_ptr<LayoutState> snapshot;
    bool keysDone = false;
    int32_t symbolCount = -1;
};

TEST_F(ColumnSymbols, ThreeSharpsToNoneIsACancellationOfThreeWidths)
{
    layout->tracks[0].staves[0].key = 3;
    layout->barStartFlag = true;
    layout->voice(0, 0, 0).nextX = 50;
    Carry({0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x0E});   // no key (flats, none), then a note
    ASSERT_TRUE(Place());
    ASSERT_EQ(records.symbolCount, 1);
    EXPECT_EQ(Last().code, 16);
    EXPECT_DOUBLE_EQ(layout->voice(0, 0, 0).nextX, 50 + 8.4);
    EXPECT_EQ(layout->tracks[0].staves[0].key, 0);
    // The change ends within the line: a snapshot is taken there.
    EXPECT_TRUE(keysDone);
    EXPECT_EQ(symbolCount, 1);
}

TEST_F(ColumnSymbols, TimeSignaturesAndClefsFromTheItems)
{
    layout->voice(0, 0, 0).nextX = 10;
    layout->voice(0, 0, 0).barPosition = 256;   // inside the bar: a clef item counts
    // 3/4 (exponent byte ~2 = 5), then a bass clef (type 1 + 1), then a note.
    Carry({3 << 3 | 3, 0x05, 1 << 3 | 1, 0x00, 0x0C, 0x0C, 0x00, 0x00, 0x00, 0x0E});
    ASSERT_TRUE(Place());
    EXPECT_EQ(layout->timeSigNumerator, 3);
    EXPECT_EQ(layout->timeSigDenominator, 4);
    EXPECT_EQ(layout->tracks[0].staves[0].clef.current.type, 2);
    EXPECT_GT(records.symbolCount, 2);
}

// The signature shown is the first one not marked hidden: a fitted bar carries its measured
// content as a hidden signature in front of the written one, which was never placed when only
// the event's first signature was looked at. Hidden ones alone place nothing and keep the
// signature in force.
TEST_F(ColumnSymbols, TheFirstShownTimeSignatureAmongTheItemsIsPlaced)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> items;
        int32_t numerator, denominator, symbols;   // the signature in force after it, symbols placed
        double nextX;                              // where the staff's voices go on from x = 10
    } cases[] = {
        {"written alone", {3 << 3 | 3, 0x05}, 3, 4, 2, 16},
        // Displayed, it starts 2 before x and leaves x: the voices go on past its width, not on it.
        {"measured, then written (a fitted pickup of a half)", {16 << 3 | 3, 0xC2, 16 << 3 | 3, 0x0A}, 16, 32, 4, 19},
        {"a hidden pair, then a shown signature", {4 << 3 | 3, 0x85, 4 << 3 | 3, 0x85, 6 << 3 | 3, 0x04}, 6, 8, 2, 16},
        {"a hidden pair only", {4 << 3 | 3, 0x85, 4 << 3 | 3, 0x85}, 5, 16, 0, 10},
        {"shown first, then its hidden copies", {2 << 3 | 3, 0x05, 2 << 3 | 3, 0x85, 2 << 3 | 3, 0x85}, 2, 4, 2, 16},
        {"displayed alone", {3 << 3 | 3, 0x0D}, 3, 4, 2, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records.symbolCount = 0;
        layout->timeSigNumerator = 5;
        layout->timeSigDenominator = 16;
        layout->voice(0, 0, 0).nextX = 10;
        Carry(c.items);
        ASSERT_TRUE(Place());
        EXPECT_EQ(layout->timeSigNumerator, c.numerator);
        EXPECT_EQ(layout->timeSigDenominator, c.denominator);
        EXPECT_EQ(records.symbolCount, c.symbols);
        EXPECT_DOUBLE_EQ(layout->voice(0, 0, 0).nextX, c.nextX);
        std::free(TrackModel.tracks[0].staves[0].notes[0].mainEvents.items);
        TrackModel.tracks[0].staves[0].notes[0].mainEvents.items = nullptr;
    }
}

TEST_F(ColumnSymbols, PastTheLineEndNoSnapshotIsTaken)
{
    Carry({3 << 3 | 3, 0x05});
    layout->voice(0, 0, 0).nextX = 199;
    ASSERT_TRUE(Place(200));
    EXPECT_FALSE(keysDone);
}

} // namespace
