// The stave-group writer on hand-built record sets: the exact items, their order and their
// rectangle entries for clefs, keys, time signatures, bar lines, rests, chords and what hangs on
// them; and the chord-symbol readers and metronome texts it writes with.
#include "reading/stages/ChordDiagram.h"
#include "reading/interpretation/ChordHeadPairing.h"
#include "reading/interpretation/ChordSymbolNames.h"
#include "reading/interpretation/ChordSymbolParsers.h"
#include "reading/interpretation/PageTextItems.h"
#include "reading/interpretation/ReadingClefTables.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupEmission.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "reading/stages/SymbolCodes.h"

#include "score/PageData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// At 300 dpi the stave's left edge 50 and top line 100 are page positions 21 and 42.
const Bytes kSystemRecord = {0x87, 0x04, 0x00, 21, 0, 42, 0};

// The fixture holds one stave group's record tables and runs the writer on them. A test appends
// records with Symbol, Note, Text and the mark helpers, which fill the next slot and raise the
// matching count in g, then calls Emit and reads the result back through Stream and Body. The
// writer's output goes to process-wide tables, ReadingStreamTable for the bytes and
// ReadingPageData for the rectangles, so SetUp and TearDown must clear these around each run.
// Streams only grow: a second Emit without a reset appends to what the first one wrote.
class Emission : public ::testing::Test {
protected:
    // The tables get their full size here and are never resized, so the references that Note,
    // Symbol and Text hand out stay valid while a test adds more records.
    std::vector<TNoteCandidate> notes = std::vector<TNoteCandidate>(kNoteCandidateSlots);
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(kSymbolRecordSlots);
    std::vector<TCurveCandidate> curves = std::vector<TCurveCandidate>(kCurveCandidateSlots);
    std::vector<TLineCandidate> lines = std::vector<TLineCandidate>(kLineCandidateSlots);
    std::vector<TTextItem> texts = std::vector<TTextItem>(kShortTextItemLimit);
    std::vector<TLongTextItem> longTexts = std::vector<TLongTextItem>(4);
    std::vector<TChordDiagram> frames = std::vector<TChordDiagram>(4);
    TStaveRecord staves[4] = {};
    StaveGroupRecords g;

    // Tests that loop over cases call this by hand before each case. It leaves the counts in g
    // alone, so a later case appends its symbols and notes behind the earlier ones, which were
    // marked with a doubt of 10 when written and do not come out again.
    void SetUp() override
    {
        ResetStreamTable(ReadingStreamTable);
        ResetStreamTable(StaveStreamTable);
        ResetInterpretationScale();
        ResetReadingOptions();
        ResetReadingClefTables();
        ResetFileFormatVersion();
        // With this option on, two placeholder items go in front of the first rest or chord, so it
        // is off unless a test is about that.
        ReadOptions().advancedCorrection = false;
        ReadingRun.ScorePagePosition = 1;   // the first page of a new score, as a read sets it
        ReadingPageData.resolution = 300;
        ReadingPageData.staffCount = 2;   // the page texts' slot and one staff
        ReadingPageData.rectangleCount = 0;
        ReadRectanglesOverflowed() = false;
        for (int i = 0; i < 4; ++i) {
            TStaveRecord& s = staves[i];
            // Stave i has its top line at 100 + 200i and its bottom line at 180 + 200i, which
            // makes a space 20 pixels and a half-space step 10.
            s.left = 50, s.right = 1000, s.top = int16_t(100 + 200 * i), s.bottom = int16_t(180 + 200 * i);
            s.system = 0, s.systemIndex = int16_t(i + 1), s.kind = 0, s.lineCount = 5;
        }
        g.symbols = symbols.data();
        g.notes = notes.data();
        g.curves = curves.data();
        g.lines = lines.data();
        g.texts = texts.data();
        g.longTexts = longTexts.data();
        g.frames = frames.data();
        g.staves = staves;
        g.staveCount = 1;
    }
    // The state cleared here outlives the fixture object. The file format version is not among it,
    // so a test that changes the version puts it back itself.
    void TearDown() override
    {
        ResetStreamTable(ReadingStreamTable);
        ResetStreamTable(StaveStreamTable);
        ResetInterpretationScale();
        ResetReadingOptions();
        ResetReadingClefTables();
        ReadingPageData.staffCount = 0;
        ReadingPageData.rectangleCount = 0;
        ReadRectanglesOverflowed() = false;
    }

    // Steps count downwards in half spaces, so the defaults 4 and 12 run from the top line to the
    // bottom line. A digit of a time signature is told to be upper or lower by its top step, 4 or
    // 8 in these tests.
    TRecognisedSymbol& Symbol(uint16_t code, int16_t x, int32_t value = 0, int16_t topStep = 4,
                              int16_t bottomStep = 12, int16_t width = 20)
    {
        TRecognisedSymbol& s = symbols[size_t(g.symbolCount++)];
        s = TRecognisedSymbol{};
        s.code = code, s.value = value, s.xLeft = x, s.xRight = int16_t(x + width);
        s.topStep = topStep, s.bottomStep = bottomStep;
        return s;
    }
    // A head at x on the position (12 the bottom line), 20 wide, of the head code, stem up.
    TNoteCandidate& Note(int16_t x, int16_t position, int32_t code = 5, int16_t staff = 0)
    {
        TNoteCandidate& n = notes[size_t(g.noteCount++)];
        n = TNoteCandidate{};
        n.left = x, n.right = int16_t(x + 20);
        // Positions count upwards, ten pixels each, from 12 on the bottom line at 180. Position 14
        // gives a top of 180 - 20 - 10 = 150 and a bottom of 170, a head centred on 160.
        n.top = int16_t(180 - (position - 12) * 10 - 10), n.bottom = int16_t(n.top + 20);
        n.position = position, n.headCode = code, n.staffNumber = staff;
        n.confidence = 80, n.headWidth = 20;
        return n;
    }
    // Nothing here checks the size of the mark list. A caller that adds marks in a loop must stop
    // at kMaxAttachedMarks, or the write runs past the array.
    static void AddMark(TAttachedMark* marks, int16_t& count, int16_t code, int32_t work, int16_t x = 0)
    {
        TAttachedMark m{};
        // For curves, lines, texts and chord diagrams, work is the index of the record in its own
        // table; it must match the order in which the test filled that table.
        m.code = code, m.work = work, m.left = x, m.right = int16_t(x + 10), m.top = 50, m.bottom = 60;
        marks[count++] = m;
    }
    void Mark(TNoteCandidate& n, int16_t code, int32_t work) { AddMark(n.marks, n.markCount, code, work, n.left); }
    void Mark(TRecognisedSymbol& s, int16_t code, int32_t work) { AddMark(s.marks, s.markCount, code, work, s.xLeft); }
    // The box is 20 by 20 pixels and stands on y, which is both its bottom and its baseline.
    TTextItem& Text(const char16_t* text, uint8_t textClass, int16_t x, int16_t y)
    {
        TTextItem& t = texts[size_t(g.textCount++)];
        t = TTextItem{};
        std::u16string s(text);
        // The copy leaves out the terminating zero. The value-initialised item already has zeros
        // behind the copied characters, provided the text is shorter than the array.
        std::copy(s.begin(), s.end(), t.text);
        t.textClass = textClass, t.left = x, t.right = int16_t(x + 20), t.top = int16_t(y - 20), t.bottom = y;
        t.baseline = y;
        return t;
    }

    bool Emit() { return EmitStaveGroupStreams(g); }
    // Returns a copy, so the bytes can still be compared after another Emit or a table reset. A
    // stream without a buffer gives an empty vector.
    static Bytes Stream(int n)
    {
        const uint8_t* s = ReadingStreamTable.data[n];
        return s ? Bytes(s, s + ReadingStreamTable.lengths[n]) : Bytes{};
    }
    // Stream 1 between its system record and its system break.
    static Bytes Body()
    {
        Bytes s = Stream(1);
        // If the system record or the closing break is missing, the answer is the single byte
        // 0xEE, which no test here expects as a body. A broken frame thus fails the comparison
        // instead of passing as an empty body.
        if (s.size() < kSystemRecord.size() + 1 || !std::equal(kSystemRecord.begin(), kSystemRecord.end(), s.begin()) ||
            s.back() != SystemBreakItem)
            return {0xEE};
        return Bytes(s.begin() + int(kSystemRecord.size()), s.end() - 1);
    }
    // Counts the items that own a rectangle entry. The walk has to go from item to item by length,
    // because a data byte inside an item can look like the first byte of another.
    static int32_t Items(const Bytes& s)
    {
        int32_t n = 0;
        for (size_t off = 0; off < s.size(); off += size_t(GetStreamItemLength(&s[off])))
            n += !IsStructuralItem(s[off]);
        return n;
    }
};

using namespace SymbolCode;

TEST_F(Emission, AnEmptyStaffGetsItsSystemRecordAndEveryOtherSlotABreak)
{
    ASSERT_TRUE(Emit());
    Bytes expected = kSystemRecord;
    expected.push_back(SystemBreakItem);
    EXPECT_EQ(Stream(1), expected);
    ASSERT_EQ(ReadingPageData.rectangleCount, 1);
    // A rectangle is stored as left, right, top, bottom. The system record has no drawn shape, so
    // its entry is a one-pixel strip left of the page, with the stave's own top and bottom.
    EXPECT_EQ(ReadingPageData.rectangles[0][0], -100);
    EXPECT_EQ(ReadingPageData.rectangles[0][1], -99);
    EXPECT_EQ(ReadingPageData.rectangles[0][2], 100);
    EXPECT_EQ(ReadingPageData.rectangles[0][3], 180);
    // The loop starts at 2 because slot 0 takes the page texts and slot 1 the only staff. The
    // slots without a staff still get their break, which keeps the count of systems equal in these
    // streams.
    for (int n = 2; n < UsedStreamSlots; ++n)
        EXPECT_EQ(Stream(n), Bytes{SystemBreakItem}) << n;
    // A second system: one more break in each of them.
    staves[0].system = 1;
    ASSERT_TRUE(Emit());
    EXPECT_EQ(Stream(5), (Bytes{SystemBreakItem, SystemBreakItem}));
}

// In format version 2 the length after 0x87 is a single byte, so the record loses its 0x00; the
// four bytes of position data stay the same.
TEST_F(Emission, OlderFormatsWriteOneByteLengths)
{
    FileFormatVersion = 2;
    ASSERT_TRUE(Emit());
    EXPECT_EQ(Stream(1), (Bytes{0x87, 0x04, 21, 0, 42, 0, SystemBreakItem}));
    // TearDown does not restore the version, and tests outside this fixture would otherwise run
    // with 2.
    ResetFileFormatVersion();
}

// One row of the table. The value means something different for each code: the number of
// accidentals in a key, of dots on a rest, of bars in a multi-bar rest, or the octave mark of a
// clef.
struct SymbolCase {
    const char* name;
    std::vector<std::tuple<uint16_t, int16_t, int32_t, int16_t>> symbols;   // code, x, value, top step
    Bytes body;
};

TEST_F(Emission, SymbolsBecomeTheirItems)
{
    // A time item is the numerator times 8 plus 3, then a denominator code that falls by one as
    // the denominator doubles: 12/8 gives 0x63 and 4, 3/16 gives 0x1B and 3. A key is the count
    // times 16 plus 2, with 8 more for sharps: three flats 0x32, three sharps 0x3A. A rest is its
    // number above RestFirst times 16 plus 5, with its dots in the second byte.
    const SymbolCase cases[] = {
        {"treble clef", {{ClefTreble, 60, 0, 2}}, {0x09, 0x00}},
        {"bass clef with octave mark", {{ClefBass, 60, 1, 2}}, {0x39, 0x01}},
        {"placeholder clef repeats the last", {{ClefBass, 60, 0, 2}, {ClefPlaceholder, 200, 0, 2}}, {0x39, 0, 0x39, 0}},
        {"three flats", {{KeyFlats, 60, 3, 4}}, {0x32}},
        {"three sharps", {{KeySharps, 60, 3, 4}}, {0x3A}},
        {"no accidentals", {{KeyNatural, 60, 0, 4}}, {0x02}},
        {"key placeholder", {{KeyFlats, 60, 8, 4}}, {0x82}},
        {"12/8", {{TimeDigitZero + 1, 60, 0, 4}, {TimeDigitZero + 2, 62, 0, 4}, {TimeDigitZero + 8, 60, 0, 8}},
         {0x63, 0x04}},
        {"33 over 4 takes 3", {{TimeDigitZero + 3, 60, 0, 4}, {TimeDigitZero + 3, 62, 0, 4}, {TimeDigitZero + 4, 60, 0, 8}},
         {0x1B, 0x05}},
        {"3 over 16", {{TimeDigitZero + 3, 60, 0, 4}, {TimeDigitZero + 1, 60, 0, 8}, {TimeDigitZero + 6, 62, 0, 8}},
         {0x1B, 0x03}},
        {"3 over 6 writes nothing", {{TimeDigitZero + 3, 60, 0, 4}, {TimeDigitZero + 6, 60, 0, 8}}, {}},
        {"a lone upper digit writes nothing", {{TimeDigitZero + 3, 60, 0, 4}}, {}},
        {"common time", {{CommonTime, 60, 0, 4}}, {0x23, 0x25}},
        {"cut time", {{CutTime, 60, 0, 4}}, {0x13, 0x26}},
        {"double bar", {{BarDouble, 300, 0, 4}}, {0x30, 0x03, 0x80}},
        {"multi-bar rest of 5", {{MultiBarRest, 300, 5, 4}}, {0x5D, 0x00}},
        {"quarter rest", {{RestFirst + 5, 300, 0, 6}}, {0x55, 0x00}},
        {"dotted eighth rest", {{RestFirst + 4, 300, 1, 6}}, {0x45, 0x01}},
        {"unknown code", {{75, 300, 0, 4}, {12, 320, 0, 4}}, {}},
    };
    for (const SymbolCase& c : cases) {
        SetUp();
        for (const auto& [code, x, value, top] : c.symbols)
            Symbol(code, x, value, top, int16_t(top + 4));
        ASSERT_TRUE(Emit()) << c.name;
        EXPECT_EQ(Body(), c.body) << c.name;
        // A doubt of 10 marks a symbol as dealt with. It is also set on those that write nothing,
        // such as an unknown code or a time signature whose lower number is no power of two.
        for (int32_t i = 0; i < g.symbolCount; ++i)
            EXPECT_EQ(symbols[size_t(i)].doubt, 10) << c.name;
        // One entry per item, the system record's first.
        EXPECT_EQ(ReadingPageData.rectangleCount, 1 + Items(Body())) << c.name;
        TearDown();
    }
}

// A time signature takes its style bits from its first symbol's last flag byte: the layout's
// fitted pickup carries its mark there, and the mark must reach the item.
TEST_F(Emission, ATimeSignatureTakesTheStyleOfItsFirstSymbol)
{
    struct Digit {
        uint16_t code;
        int16_t x, top;
        uint8_t flag;
    };
    struct Case {
        const char* name;
        std::vector<Digit> symbols;
        Bytes body;
    };
    // Builds 16 over 32 from four digits, the upper pair at step 4 and the lower at step 8. The
    // item is 16 x 8 + 3 = 0x83 and the code 2 for 32; the pickup mark adds 8 to the second byte,
    // giving 0x0A.
    const auto sixteen32 = [](uint8_t first, uint8_t second) {
        return std::vector<Digit>{{TimeDigitZero + 1, 60, 4, first}, {TimeDigitZero + 6, 62, 4, second},
                                  {TimeDigitZero + 3, 60, 8, 0}, {TimeDigitZero + 2, 62, 8, 0}};
    };
    const Case cases[] = {
        {"16/32 unmarked", sixteen32(0, 0), {0x83, 0x02}},
        {"16/32 with the pickup mark", sixteen32(1, 0), {0x83, 0x0A}},
        {"only the first digit's byte counts", sixteen32(0, 1), {0x83, 0x02}},
        {"common time with the pickup mark", {{CommonTime, 60, 4, 1}}, {0x23, 0x2D}},
    };
    for (const Case& c : cases) {
        SetUp();
        // The flag goes into holdsTime, the same byte that on a rest says it holds another note's
        // time. Its meaning therefore depends on the symbol's code.
        for (const Digit& d : c.symbols)
            Symbol(d.code, d.x, 0, d.top, int16_t(d.top + 4)).holdsTime = d.flag;
        ASSERT_TRUE(Emit()) << c.name;
        EXPECT_EQ(Body(), c.body) << c.name;
        TearDown();
    }
}

TEST_F(Emission, RestMarksAndTheLastOneWins)
{
    // With "Advanced Correction" off the bar's rhythm pass clears certainty; here it is kept.
    ReadOptions().advancedCorrection = true;
    TRecognisedSymbol& r = Symbol(RestFirst + 5, 300, 0, 6, 10);
    Mark(r, 146, 0);
    Mark(r, 147, 0);
    r.similarity = 100;
    ASSERT_TRUE(Emit());
    const Bytes body = Body();
    // Two placeholders of two bytes each come first, so the rest is at bytes 4 and 5.
    ASSERT_EQ(body.size(), 6u);
    EXPECT_EQ(body[4], 0x55);
    // Bits 2 and 3 of the second byte have room for one mark only. Mark 147 was added last and
    // decides the value, 3.
    EXPECT_EQ((body[5] >> 2) & 3, 3);
    EXPECT_EQ(body[5] & 0x10, 0x10);   // certain
}

// A rest that holds the time of a note drawn on another stave is written invisible and certain.
TEST_F(Emission, ATimeHoldIsWrittenAsACertainInvisibleRest)
{
    ReadOptions().advancedCorrection = true;
    for (const bool holds : {false, true}) {
        SetUp();
        // SetUp has just switched the option off again. Without this line the certainty bit would
        // be cleared and the four placeholder bytes would be absent.
        ReadOptions().advancedCorrection = true;
        TRecognisedSymbol& r = Symbol(RestFirst + 3, 300, 0, 6, 10);
        r.similarity = 100;
        r.fromRestCandidate = 1;
        r.holdsTime = holds;
        ASSERT_TRUE(Emit());
        const Bytes body = Body();
        ASSERT_EQ(body.size(), 6u) << holds;
        EXPECT_EQ(body[4], 0x35) << holds;
        // In the second byte 0x10 means certain and 0x20 invisible. A similarity of 100 gives the
        // first bit in both passes, and the hold adds the second, 0x30 in total.
        EXPECT_EQ(body[5], holds ? 0x30 : 0x10) << holds;
        TearDown();
    }
}

// A rest that stands over the note or rest written just before it sounds with it in another voice:
// it carries the same-column mark, so that the rhythm grid starts its voice with that item, not after it.
TEST_F(Emission, ARestOverTheItemBeforeItSharesItsColumn)
{
    const struct Case {
        const char* name;
        bool note;          // a quarter head at 300 first, else a quarter rest at 300
        int16_t restX;      // the 16th rest, 20 wide
        bool holds;
        bool sameColumn;
    } cases[] = {
        {"a time hold over a note", true, 302, true, true},
        {"a rest over a note", true, 295, false, true},
        {"a rest over a rest", false, 305, false, true},
        {"a rest after the note", true, 318, false, false},
        {"a time hold after the note", true, 330, true, false},
    };
    // The item before the rest covers 300 to 320. Rests starting at 295, 302 and 305 lie largely
    // over it and share its column. The one at 318 still overlaps it by two pixels but counts as
    // coming after, so touching alone is not enough.
    for (const Case& c : cases) {
        SetUp();
        ReadOptions().advancedCorrection = false;
        if (c.note)
            Note(300, 14);
        else
            Symbol(RestFirst + 5, 300, 0, 6, 10);
        TRecognisedSymbol& r = Symbol(RestFirst + 3, c.restX, 0, 10, 14);
        r.holdsTime = c.holds;
        ASSERT_TRUE(Emit()) << c.name;
        const Bytes body = Body();
        std::vector<uint8_t> rests;
        // Rest items have 5 in the low three bits of their first byte, chords have 4. Stepping by
        // item length keeps the chord's data bytes out of this test.
        for (size_t off = 0; off < body.size(); off += size_t(GetStreamItemLength(&body[off])))
            if ((body[off] & 7) == 5)
                rests.push_back(body[off]);
        ASSERT_EQ(rests.size(), c.note ? 1u : 2u) << c.name;
        if (!c.note)
            EXPECT_EQ(rests.front() & 0x80, 0) << c.name;   // the bar's first rest follows nothing
        // Bit 7 of a rest's first byte is the same-column mark; the rest number sits below it, so
        // the two do not collide.
        EXPECT_EQ(rests.back() & 0x80, c.sameColumn ? 0x80 : 0) << c.name;
        TearDown();
    }
}

TEST_F(Emission, AdvancedCorrectionPutsTwoPlaceholdersBeforeTheFirstRestOrChord)
{
    ReadOptions().advancedCorrection = true;
    Symbol(ClefTreble, 60, 0, 2, 14);
    Note(300, 14);
    ASSERT_TRUE(Emit());
    const Bytes body = Body();
    ASSERT_GE(body.size(), 6u);
    // The clef keeps its place at the start and the placeholders follow it. Each has the shape of
    // a time item with numerator 0: 0 x 8 + 3, then 0x80.
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 6), (Bytes{0x09, 0x00, 0x03, 0x80, 0x03, 0x80}));
    // A chord's first byte is its head count times 8 plus 4, so one head gives 0x0C.
    EXPECT_EQ(body[6], 0x0C);
}

TEST_F(Emission, ASymbolCentredOnTheChordsLeftEdgeGoesFirst)
{
    for (int shift : {0, 1}) {
        SetUp();
        Note(300, 14);
        // Centre 290 + 10 + shift against the chord's left edge 300.
        Symbol(KeyFlats, int16_t(290 + shift), 1, 4, 8);
        ASSERT_TRUE(Emit());
        const Bytes body = Body();
        ASSERT_EQ(body.size(), 7u);
        // A centre exactly on the edge, 300 against 300, puts the key first, at byte 0. One pixel
        // further right it follows the six bytes of the chord. The key itself is 1 x 16 + 2 =
        // 0x12.
        EXPECT_EQ(body[shift == 0 ? 0 : 6], 0x12) << shift;
        TearDown();
    }
}

TEST_F(Emission, HeadsOfOneStemMakeOneChordWithSortedHeads)
{
    TNoteCandidate& a = Note(300, 16);
    TNoteCandidate& b = Note(300, 12);
    // The shared stemGroup is what joins the two heads. They were added with the upper one first,
    // so the order in the item must come from sorting by position.
    a.stemGroup = b.stemGroup = 7;
    b.confidence = 100;
    Mark(b, MarkSharp, 0);
    ReadOptions().advancedCorrection = true;
    ASSERT_TRUE(Emit());
    // After the five header bytes comes one byte for each head, the position in the low five bits
    // and the accidental above them. The sharp stays with its own head through the sort: 12 + 2 x
    // 32, then a plain 16.
    EXPECT_EQ(Body(), (Bytes{0x03, 0x80, 0x03, 0x80, 0x14, 5 << 2 | 2, 0, 0, 0, 12 | 2 << 5, 16}));
}

// Each case stacks three equal heads. Two survive at positions 11, 14 and 21, where two voices may
// share a head, and one at 8 and 24. A third is dropped in each case.
TEST_F(Emission, DuplicateHeadsAreDroppedUnlessInTheMiddleRange)
{
    struct Case {
        int16_t position;
        int heads;
    } cases[] = {{14, 2}, {11, 2}, {21, 2}, {8, 1}, {24, 1}};
    for (const Case& c : cases) {
        SetUp();
        for (int k = 0; k < 3; ++k)
            Note(300, c.position).stemGroup = 3;
        ASSERT_TRUE(Emit());
        const Bytes body = Body();
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(body[0] >> 3, c.heads) << c.position;
        TearDown();
    }
}

// The head count has five bits in the first byte, so 31 is the most it can hold: 31 x 8 + 4 =
// 0xFC. The item is then 5 + 31 = 36 bytes long.
TEST_F(Emission, AChordKeepsAtMostThirtyOneHeads)
{
    for (int k = 0; k < 40; ++k)
        Note(300, int16_t(k)).stemGroup = 1;
    ASSERT_TRUE(Emit());
    const Bytes body = Body();
    ASSERT_EQ(body.size(), 36u);
    EXPECT_EQ(body[0], 0xFC);
    // The nine heads that found no room are marked as well, so they are not written later as a
    // chord of their own.
    for (int32_t i = 0; i < g.noteCount; ++i)
        EXPECT_EQ(notes[size_t(i)].doubt, 10);
}

TEST_F(Emission, AWholeAndAHalfNoteAtOneColumnAreTwoVoices)
{
    Note(300, 14, 7);
    TNoteCandidate& half = Note(300, 10, 6);
    half.stemDown = 1;
    // Index 2 of the stem arrays belongs to a downward stem and index 1 to an upward one, so it
    // has to agree with stemDown.
    half.stemLength[2] = 3;
    ASSERT_TRUE(Emit());
    const Bytes body = Body();
    ASSERT_EQ(body.size(), 12u);
    // Bit 0 of a chord's second byte is the voice. Each one-head chord takes six bytes, so the
    // second item starts at byte 6 and its voice bit is in byte 7.
    EXPECT_EQ(body[1] & 1, 0);
    EXPECT_EQ(body[6] & 0x07, 4);
    EXPECT_EQ(body[7] & 1, 1);
}

// A head two voices share, split into its down-stemmed quarter (left stem) and its up-stemmed
// sixteenth (right stem): both stand at the head, the upper voice's first.
TEST_F(Emission, AHeadTwoVoicesShareWritesTheUpStemmedNoteFirst)
{
    // The down-stemmed note is put into the table first on purpose: the expected order can then
    // come only from the stem directions, not from the order of the records.
    TNoteCandidate& down = Note(300, 14, 5);
    down.stemDown = 1, down.stemOnRight = 0, down.stemLength[2] = 3, down.stemOffset[2] = 2;
    TNoteCandidate& up = Note(300, 14, 3);
    up.stemDown = 0, up.stemOnRight = 1, up.stemLength[1] = 3, up.stemOffset[1] = 2;
    ASSERT_TRUE(Emit());
    const Bytes body = Body();
    ASSERT_EQ(body.size(), 12u);
    // The note value sits in the second byte from bit 2 upwards and equals the head code here, 3
    // and 5.
    EXPECT_EQ(body[1] >> 2, 3);   // the sixteenth
    EXPECT_EQ(body[7] >> 2, 5);   // the quarter, in the second voice
}

TEST_F(Emission, SlurSpansCountChordsAndAnOpenSlurStaysUnknown)
{
    // The last two numbers of a curve, 64 and 20, reach the item unchanged as its last two bytes.
    curves[0] = TCurveCandidate{305, 150, 405, 150, 64, 20};
    curves[1] = TCurveCandidate{505, 150, 605, 150, 64, 20};
    g.curveCount = 2;
    Mark(Note(300, 14), MarkCurveStart, 0);
    Mark(Note(400, 14), MarkCurveEnd, 0);
    Mark(Note(500, 14), MarkCurveStart, 1);
    ASSERT_TRUE(Emit());
    const Bytes body = Body();
    // Two slur items of five bytes and three chords of six make 28. The second slur stands in
    // front of the third chord, at 5 + 6 + 6 = 17.
    ASSERT_EQ(body.size(), 28u);
    // The two bytes after 0x8E are the span. It is 0 when the slur ends on the very next chord and
    // 0xFFFF when its end mark is not found, as for the second curve.
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 5), (Bytes{0x8E, 0, 0, 64, 20}));
    EXPECT_EQ(Bytes(body.begin() + 17, body.begin() + 22), (Bytes{0x8E, 0xFF, 0xFF, 64, 20}));
}

TEST_F(Emission, HairpinsStartAtTheirHead)
{
    // The hairpin's line is at row 200, and the middle of the stave is at (100 + 180) / 2 = 140.
    // An offset unit is half a millimetre, 50.8 to the inch, and fractions are cut off in this
    // case: 300 pixels are 50.8 units and become 50.
    lines[0] = TLineCandidate{300, 200, 600, 200, 140, 12, kLineConsumed};
    g.lineCount = 1;
    Mark(Note(300, 14), MarkHairpinStart, 0);
    ASSERT_TRUE(Emit());
    const Bytes body = Body();
    ASSERT_EQ(body.size(), 10u + 6u);
    // 300 pixels long and 60 below the middle at 300 dpi: 50 and 10 offsets; half opening 12 gives 2.
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 10), (Bytes{0x97, 7, 0, 0, 0, 10, 50, 0, 10, 2}));
    // Entry 0 belongs to the system record. The hairpin's entry spans the line itself, not the
    // head it hangs on.
    EXPECT_EQ(ReadingPageData.rectangles[1][0], 300);
    EXPECT_EQ(ReadingPageData.rectangles[1][1], 600);
}

TEST_F(Emission, ElevenFingeringsWriteTenBeforeTheChord)
{
    TNoteCandidate& n = Note(300, 14);
    for (int k = 0; k < 11; ++k) {
        // Each text stands ten pixels higher than the one before, so the 10 is the lowest and must
        // come first in the item.
        Text(k == 0 ? u"10" : u"3", TextTypeFingering, 300, int16_t(100 - 10 * k));
        AddMark(n.marks, n.markCount, int16_t(MarkTextFirst + 15), k, 300);
        // The mark list is full after ten, and AddMark would write past it, so the loop ends
        // before an eleventh text is made.
        if (n.markCount == kMaxAttachedMarks)
            break;
    }
    ASSERT_TRUE(Emit());
    const Bytes body = Body();
    ASSERT_EQ(body.size(), 8u + 6u);
    // Ten marks reach the note (its list holds ten): 10 first (lowest), then nine 3s.
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 8), (Bytes{0x7F, 5, 0, 0x3A, 0x33, 0x33, 0x33, 0x33}));
    EXPECT_EQ(body[8], 0x0C);
}

TEST_F(Emission, ATupletNumberOverThreeBeamedEighthsGoesInFront)
{
    for (const char16_t* digit : {u"3", u"2"}) {
        SetUp();
        // Three beamed eighths stand 60 pixels apart, and the number hangs on the middle one only,
        // as it does in print.
        for (int k = 0; k < 3; ++k) {
            TNoteCandidate& n = Note(int16_t(300 + 60 * k), 14, 4);
            n.valueByBeams = 1;
            n.valueBySecondCount = k == 0;
            n.stemLength[1] = 3;
            n.stemOnRight = 1;
            if (k == 1) {
                Text(digit, 11, 360, 90);
                Mark(n, MarkTextFirst, 0);
            }
        }
        Symbol(BarSingle, 600, 0, 4, 12, 4);
        ASSERT_TRUE(Emit());
        const Bytes body = Body();
        if (digit[0] == u'3') {
            ASSERT_GE(body.size(), 5u);
            // The five bytes of the tuplet item open the body although its number belongs to the
            // second chord.
            EXPECT_EQ(Bytes(body.begin(), body.begin() + 5), (Bytes{0x86, 0x20, 0x00, 0x83, 0x0F}));
            EXPECT_EQ(ReadingPageData.rectangles[1][0], 360);   // the number's box
        } else {
            EXPECT_EQ(body[0], 0x0C) << "no tuplet";
        }
        EXPECT_EQ(ReadingPageData.rectangleCount, 1 + Items(Body()));
        TearDown();
    }
}

TEST_F(Emission, ChordSymbolsAndDiagramsHaveTheirGridAndNameBytes)
{
    TNoteCandidate& n = Note(300, 14);
    Text(u"Am7/G", TextTypeChordSymbol, 300, 80);
    Mark(n, MarkTextFirst, 0);
    // A diagram is its grid, its strings, its name and its box as left, top, right, bottom. Its
    // bottom edge at 70 is what the vertical offset is measured from.
    frames[0] = TChordDiagram{3, {7, 0, 2, 2, 1, 0}, u"Am", 300, 20, 360, 70};
    g.frameCount = 1;
    Mark(n, MarkChordDiagram, 0);
    ASSERT_TRUE(Emit());
    const Bytes body = Body();
    // The chord comes first with six bytes, then the diagram and the chord symbol with ten each.
    // The diagram precedes the symbol although its mark was added second.
    ASSERT_EQ(body.size(), 6u + 10u + 10u);
    // Diagram: dx 0, dy (140 - 70) x 50.8 / 300 = 11.85 -> 12; strings 7 0 2 2 1 0 from grid byte 0 bit 6.
    EXPECT_EQ(Bytes(body.begin() + 6, body.begin() + 16),
              (Bytes{0x77, 7, 0, 0, 12, uint8_t(64 * 3 + (2 | 12 | 1)), uint8_t(1 + 0 + 16 * 2 + 0), uint8_t(1 + 4 + 0),
                     uint8_t(13 + 32 * 1), uint8_t(8 * 13)}));
    // Chord symbol: dy (140 - 80) -> 10.16 -> 10; A (13), m7 (18), bass G (10).
    EXPECT_EQ(Bytes(body.begin() + 16, body.end()),
              (Bytes{0x77, 7, 0, 0, 10, 2, 0, 0, uint8_t(13 + 32 * (18 & 7)), uint8_t((18 >> 3) + 8 * 10)}));
    EXPECT_EQ(texts[0].textClass, TextTypeDropped);
}

TEST_F(Emission, PageTextsGoToStreamZeroOnce)
{
    Text(u"Sonata", TextTypeTitle, 300, 60);
    Text(u"5", TextTypePageNumber, 300, 60);
    Text(u"later", TextTypeProvisional, 300, 60);
    ASSERT_TRUE(Emit());
    // Page positions count 127 to the inch, so at 300 dpi x 300 becomes 127 and the baseline 60
    // becomes 25.4, written as 25. The length 16 is four bytes of position and six characters of
    // two bytes, low byte first, with no terminator.
    EXPECT_EQ(Stream(0), (Bytes{0x2F, 16, 0, 127, 0, 25, 0, 'S', 0, 'o', 0, 'n', 0, 'a', 0, 't', 0, 'a', 0}));
    EXPECT_EQ(texts[1].textClass, TextTypePageNumber);
    EXPECT_EQ(texts[2].textClass, TextTypeProvisional);
    ASSERT_TRUE(Emit());
    // Still 3 + 16 bytes: the second Emit finds the title already written and adds nothing.
    EXPECT_EQ(Stream(0).size(), 19u);
}

// A record with a staff outside the page is skipped whole. A mark whose index lies beyond its
// table is skipped alone, so the head at 400 still comes out as a plain chord.
TEST_F(Emission, RecordsOutsideTheirTablesArePassedOver)
{
    Note(300, 14, 5, 5);   // a staff the page does not have
    Symbol(ClefTreble, 60).staffNumber = -1;
    TNoteCandidate& n = Note(400, 14);
    Mark(n, MarkCurveStart, 40);
    Mark(n, MarkHairpinStart, 40);
    Mark(n, MarkTextFirst, 900);
    Mark(n, MarkChordDiagram, 9);
    ASSERT_TRUE(Emit());
    EXPECT_EQ(Body(), (Bytes{0x0C, 5 << 2, 0, 0, 0, 14}));
}

TEST_F(Emission, TheRectangleTableNeverReusesItsLastEntry)
{
    // Two entries are left. The system record and the clef take them, and the two keys find the
    // table full: their items are still written, but the count stops at the limit and the overflow
    // flag is set.
    ReadingPageData.rectangleCount = PageRectangleLimit - 2;
    Symbol(ClefTreble, 60);
    Symbol(KeyFlats, 100, 1, 4, 8);
    Symbol(KeyFlats, 140, 1, 4, 8);
    ASSERT_TRUE(Emit());
    EXPECT_EQ(Body(), (Bytes{0x09, 0x00, 0x12, 0x12}));
    EXPECT_EQ(ReadingPageData.rectangleCount, PageRectangleLimit);
    EXPECT_TRUE(ReadRectanglesOverflowed());
    // Later groups of the page add none either.
    staves[0].system = 1;
    // The first group's symbols are already consumed, so the second system needs a fresh one to
    // have an item that would ask for an entry.
    Symbol(ClefTreble, 60);
    ASSERT_TRUE(Emit());
    EXPECT_EQ(ReadingPageData.rectangleCount, PageRectangleLimit);
}

TEST_F(Emission, TheLastStaffOfANewScoreStartsInTheBassClef)
{
    // The staff count includes the slot of the page texts, so 4 stands for three staves.
    ReadingPageData.staffCount = 4;
    g.staveCount = 3;
    // None of the staves has an earlier clef that a placeholder could repeat, so each falls back
    // on its starting clef: treble on the first two, bass on the last. This depends on SetUp
    // having set the first page of a score.
    for (int16_t staff = 0; staff < 3; ++staff)
        Symbol(ClefPlaceholder, 60, 0, 2, 14).staffNumber = staff;
    ASSERT_TRUE(Emit());
    EXPECT_EQ(Stream(1)[kSystemRecord.size()], 0x09);
    EXPECT_EQ(Stream(2)[kSystemRecord.size()], 0x09);
    EXPECT_EQ(Stream(3)[kSystemRecord.size()], 0x39);
}

TEST_F(Emission, TheTimeSignatureInForceIsTheLatestAndTheLowerStaffsOnATie)
{
    // System breaks are what place a signature in time, so the streams of the lower two staves
    // begin with one to move theirs into system 1.
    const Bytes a = {0x23, 0x05, SystemBreakItem};          // 4/4 in system 0
    const Bytes b = {SystemBreakItem, 0x1B, 0x04, SystemBreakItem};   // 3/8 in system 1
    const Bytes c = {SystemBreakItem, 0x33, 0x04, SystemBreakItem};   // 6/8 in system 1
    AppendToReadStream(1, a.data(), int32_t(a.size()));
    AppendToReadStream(2, b.data(), int32_t(b.size()));
    AppendToReadStream(3, c.data(), int32_t(c.size()));
    int numerator = 0, code = 0;
    // The first argument is one past the last stream looked at. With 4 the 3/8 and the 6/8 tie in
    // system 1 and the lower staff's 6/8 wins; with 3 its stream is left out and the 3/8 beats the
    // older 4/4.
    TimeSignatureInForce(4, numerator, code);
    EXPECT_EQ(numerator, 6);
    EXPECT_EQ(code, 4);
    TimeSignatureInForce(3, numerator, code);
    EXPECT_EQ(numerator, 3);
    ResetStreamTable(ReadingStreamTable);
    TimeSignatureInForce(4, numerator, code);
    EXPECT_EQ(numerator, -1);
    EXPECT_EQ(code, -1);
}

TEST(ChordSymbolText, ReadsAndMendsChordTexts)
{
    // A result of -1 means the text is no chord. Otherwise the result goes up with the mended
    // misreadings: Ptn7 needs P to F and tn to m, which is 2, while taking off the brackets of (C)
    // counts as 0.
    struct Case {
        const char16_t* text;
        int result;
        const char16_t* out;
    } cases[] = {
        {u"A7", 0, u"A7"},       {u"Ptn7", 2, u"Fm7"},  {u"(C)", 0, u"C"},
        {u"g7", -1, nullptr},    {u"c7", 0, u"c7"},     {u"Am", 0, u"Am"},
        {u"ABCDEFGHIJKLMNOP", -1, nullptr},             {u"Cm7b5xxxxxxxxx", -1, nullptr},
        {u"8b", 1, u"Bb"},       {u"x", -1, nullptr},   {u"C/E", 0, u"C/E"},
        // A raised 7 read as a right quote, after a root or a minor's m.
        {u"G\u2019", 1, u"G7"},  {u"Dm\u2019", 1, u"Dm7"}, {u"\u2019", -1, nullptr},
        // A name past a root and an m is a word; a few letters of noise are not.
        {u"A. Moreland", -1, nullptr}, {u"Amxy", 0, u"Amxy"},
    };
    for (const Case& c : cases) {
        TCHAR out[16] = {};
        EXPECT_EQ(ReadChordSymbolText(c.text, out), c.result) << std::string(c.text, c.text + TCharLength(c.text));
        // For a refused text only the result is checked, and the output buffer is left open.
        if (c.out) {
            EXPECT_EQ(std::u16string(out), std::u16string(c.out));
        }
    }
}

TEST(ChordSymbolText, ParsesRootsSuffixesAndBasses)
{
    int length = 0;
    // The length tells the caller where the suffix begins: two characters for Bb, one for c. When
    // no root is found the answer is -1 with a length of 0, so nothing is consumed.
    EXPECT_EQ(ParseChordRoot(u"Bbm", &length), 15);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(ParseChordRoot(u"cm", &length), 0);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(ParseChordRoot(u"gm", &length), -1);
    EXPECT_EQ(length, 0);
    // The longest known suffix wins, so maj7#11 is taken whole. In 7/G the match ends before the
    // slash and leaves the bass to its own parser. M7 gets 18, the code of m7.
    struct Suffix {
        const char16_t* text;
        int code, length;
    } suffixes[] = {{u"maj7#11", 21, 7}, {u"m7b5", 19, 4}, {u"sus", 6, 3}, {u"x", -1, 0}, {u"M7", 18, 2},
                    {u"5(omit3)", 4, 8}, {u"m", 1, 1},     {u"7/G", 12, 1}};
    for (const Suffix& s : suffixes) {
        EXPECT_EQ(parseChordSuffix(s.text, &length), s.code) << std::string(s.text, s.text + TCharLength(s.text));
        EXPECT_EQ(length, s.length);
    }
    // The text must be a writable array, because a leading l misread for the slash is mended in
    // place. The length 3 includes that slash.
    TCHAR bass[] = u"lEb";
    EXPECT_EQ(ParseChordBass(bass, &length), 5);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::u16string(bass), u"/Eb");
    // Without a slash, or a letter that can pass for one, a note name is not taken as a bass, and
    // the text stays untouched.
    TCHAR none[] = u"Eb";
    EXPECT_EQ(ParseChordBass(none, &length), -1);
    EXPECT_EQ(std::u16string(none), u"Eb");
}

TEST(ChordSymbolText, EachThreadHasItsOwnChordText)
{
    // The pointer refers to a buffer that the function uses again. It is held across the other
    // thread's calls on purpose: with one shared buffer it would no longer read Am7/G.
    const TCHAR* main = chordCodeToText(13, 18, 10);
    std::u16string other;
    std::thread t([&other] {
        other = chordCodeToText(7, 12, 7);
        // Overwrites the second thread's buffer after its text was copied, so F7 can only survive
        // in the string.
        chordCodeToText(0, 0, 0);
    });
    t.join();
    EXPECT_EQ(std::u16string(main), u"Am7/G");
    EXPECT_EQ(other, u"F7");
}

TEST(MetronomeText, StatesAQuarterAtHundredInTheBeatUnit)
{
    // A quarter at 100 is restated in the unit of the beat. 3/8 counts eighths, 200; 6/8 counts
    // dotted quarters, 100 / 1.5 = 66; 12/4 counts dotted halves, 100 / 3 = 33. Of the control
    // characters 3, 4 and 5 are eighth, quarter and half, and 7 is the dot.
    struct Case {
        int numerator, code;
        std::u16string text;
    } cases[] = {
        {3, 4, u"~\x08\x03 = 200"}, {6, 4, u"~\x08\x04\x07 = 66"}, {12, 5, u"~\x08\x05\x07 = 33"},
        {4, 5, u"~\x08\x04 = 100"}, {6, 6, u"~\x08\x05 = 50"},     {3, 6, u"~\x08\x05 = 50"},
        {3, 3, u"\x08kept"},
    };
    for (const Case& c : cases) {
        // The buffer starts with known content, so the 3/16 case can show that a signature without
        // a beat unit here leaves the text as it was.
        TCHAR text[16] = u"\x08kept";
        MetronomeTextForTimeSignature(text, c.numerator, c.code);
        EXPECT_EQ(std::u16string(text), c.text) << c.numerator << "/" << c.code;
    }
}

TEST(ChordHeadPairing, OverlappingHeadsAnswerTwoAndDistantOnesNothing)
{
    ResetInterpretationScale();
    TNoteCandidate n[2] = {};
    // Both heads get the same box, so they overlap fully and differ only in their position.
    for (TNoteCandidate& c : n) {
        c.left = 100, c.right = 120, c.top = 100, c.bottom = 120, c.headCode = 4, c.headWidth = 20;
    }
    n[1].position = 4;
    EXPECT_EQ(PairChordHeads(n, 2, nullptr, 0, 0, 1, 2, false, 0), 2);
    EXPECT_EQ(PairChordHeads(n, 2, nullptr, 0, 0, 1, 2, true, 0), 2);
    // One pixel right of the first, stems (their left edges) further apart than a quarter head.
    n[1].left = 121, n[1].right = 141;
    EXPECT_EQ(PairChordHeads(n, 2, nullptr, 0, 0, 1, 2, false, 0), 0);
    EXPECT_EQ(NoteStemX(n, 0, 2), 100);
    // A head without a stem answers with its left edge, 100. A right stem is measured from the
    // right edge instead, and its offset is subtracted.
    n[0].stemOnRight = 1, n[0].stemLength[1] = 3, n[0].stemOffset[1] = 2;
    EXPECT_EQ(NoteStemX(n, 0, 2), 120 + 8 - 2);
}

} // namespace
