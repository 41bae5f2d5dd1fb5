/*
 * Checks the path from raw score items to exported NIFF nodes in two halves. The first builds
 * single items as bytes, decodes them into records and compares durations, steps and codes,
 * including malformed items that must throw CNiffWriterError. The second skips the bytes: it
 * starts beams, ties, slurs and tuplets in a CNiffSymbolManager, broadcasts reading and output
 * events by hand, and checks which nodes come out and which states stay open. The staves and the
 * node output are installed globally, so the fixture and the listing class undo them after use.
 */
#include "ExportStreams.h"

#include "export/ExportError.h"
#include "export/QXReader.h"
#include "export/ScoreStreamItems.h"
#include "export/SymbolStates.h"
#include "reading/interpretation/StaveStreamItems.h"

#include <gtest/gtest.h>

using namespace exporttest;

namespace {

class ItemsTest : public ::testing::Test {
protected:
    void SetUp() override { InstallStaves({End(), End()}); }
    void TearDown() override { ClearScore(); }
};

TEST_F(ItemsTest, NoteValuesWithDots)
{
    // Each code doubles the length, from 1/128 at 0 to 1/4 at 5 and 2/1 at 8. A dot adds half of
    // what was added last: 1/4 + 1/8 = 3/8, and a second dot adds 1/16 for 7/16.
    EXPECT_EQ(NoteValueDuration(5, 1), CBeatCounter(3, 8));
    EXPECT_EQ(NoteValueDuration(5, 2), CBeatCounter(7, 16));
    EXPECT_EQ(NoteValueDuration(0, 0), CBeatCounter(1, 128));
    EXPECT_EQ(NoteValueDuration(8, 0), CBeatCounter(2, 1));
}

TEST_F(ItemsTest, BarlineKinds)
{
    // A byte that matches no kind, such as 0x50 or 0xA0, has to give 0 instead of throwing, and
    // kind 0 has an empty style name.
    const struct { uint8_t byte; int kind; } cases[] = {{0x00, 0}, {0x10, 2}, {0x20, 4}, {0x48, 9}, {0x50, 0},
                                                         {0xA0, 0}, {0x80, 10}, {0x88, 11}, {0x90, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(BarlineKind(&c.byte), c.kind) << int(c.byte);
    EXPECT_STREQ(BarlineStyleName(4), "heavy-heavy");
    EXPECT_STREQ(BarlineStyleName(0), "");
    EXPECT_STREQ(RepeatDirectionName(13), "forward");
    EXPECT_STREQ(RepeatDirectionName(4), "backward");
}

TEST_F(ItemsTest, ChordRecordSortsHeadsAndMapsAccidentalsAndMarks)
{
    ChordSpec c;
    c.code = 6;
    c.dots = 1;
    // The heads go in unsorted and must come out highest step first, so {4, 6} lands at index 0
    // and {0, 1} at index 2.
    c.heads = {{0, 1}, {4, 6}, {2, 0}};
    c.style = 2;
    c.mark = 5;
    c.articulation = 0x41; // bits 0 and 6
    c.inBeam = c.startsBeam = true;
    const Bytes b = Chord(c);
    CChordRecord r;
    DecodeChordRecord(b.data(), 1, r);
    // Code 6 is a half note, and its dot makes 1/2 + 1/4 = 3/4.
    EXPECT_EQ(r.duration, CBeatCounter(3, 4));
    EXPECT_EQ(r.headShape, 5);
    ASSERT_EQ(r.heads.size(), 3u);
    EXPECT_EQ(r.heads[0].step, 4);
    EXPECT_EQ(r.heads[0].accidental[0], 7);
    EXPECT_EQ(r.heads[0].accidental[1], 4);
    EXPECT_EQ(r.heads[2].step, 0);
    EXPECT_EQ(r.heads[2].accidental[0], 3);
    // The mark and the two articulation bits end up in one mask under new values; bit 0 of the
    // item does not stay 0x01.
    EXPECT_EQ(r.articulation, 0x08u | 0x02u | 0x400u);
    EXPECT_TRUE(r.startsBeam && r.inBeam);
    // 0xFF means no string, because 0 is a real string number.
    EXPECT_EQ(r.heads[0].tabString, 0xFF);
}

TEST_F(ItemsTest, ChordChecks)
{
    ChordSpec c;
    c.code = 9;
    EXPECT_THROW({ CChordRecord r; DecodeChordRecord(Chord(c).data(), 1, r); }, CNiffWriterError);
    // The code goes back to a valid value, so that only the style can cause the second throw.
    c.code = 5;
    c.style = 3;
    EXPECT_THROW({ CChordRecord r; DecodeChordRecord(Chord(c).data(), 1, r); }, CNiffWriterError);
}

TEST_F(ItemsTest, TabNoteheads)
{
    SetStaffLines(2, 6, true);
    // The byte holds the string in its top three bits and the fret in the low five.
    CNoteheadEntry e;
    // Fret 3 of the lowest string (E2, 16 semitones above C1) is G2, the bass staff's bottom line.
    DecodeTabNotehead(uint8_t(0 << 5 | 3), 6, true, e);
    EXPECT_EQ(e.tabString, 0);
    EXPECT_EQ(e.tabFret, 3);
    EXPECT_EQ(e.step, 0);
    EXPECT_EQ(e.accidental[0], 3);
    DecodeTabNotehead(uint8_t(1 << 5 | 1), 6, true, e); // A2 + 1 is spelled B flat
    EXPECT_EQ(e.accidental[0], 2);
    EXPECT_EQ(e.ShownPosition(), 1);
    EXPECT_EQ(e.ShownStep(6), 2);
    // Strings count from 0 and must stay below the number of lines, so 6 fails on six lines and 4
    // fails on four.
    EXPECT_THROW(DecodeTabNotehead(uint8_t(6 << 5), 6, true, e), CNiffWriterError);
    EXPECT_THROW(DecodeTabNotehead(uint8_t(4 << 5), 4, true, e), CNiffWriterError);
    // The stored step is limited to 31 when asked.
    DecodeTabNotehead(uint8_t(5 << 5 | 31), 6, true, e);
    // The limit applies before the 12 is taken off, which leaves 19.
    EXPECT_EQ(e.step, 31 - 12);
}

TEST_F(ItemsTest, RestRecords)
{
    CRestRecord r;
    DecodeRestRecord(Rest(7).data(), FileExporting::CTimeSig(3, 4), r);
    EXPECT_EQ(r.duration, CBeatCounter(3, 4));
    // The record's code runs against the item's value: 7 gives 2 here, and 4 gives 5 below.
    EXPECT_EQ(r.code, 2);
    // A whole rest fills any bar shorter than a whole note; in a longer bar it is a whole note.
    DecodeRestRecord(Rest(7).data(), FileExporting::CTimeSig(2, 4), r);
    EXPECT_EQ(r.duration, CBeatCounter(1, 2));
    DecodeRestRecord(Rest(7).data(), FileExporting::CTimeSig(6, 4), r);
    EXPECT_EQ(r.duration, CBeatCounter(1, 1));
    DecodeRestRecord(Rest(4, 2, 1, true).data(), FileExporting::CTimeSig(2, 4), r);
    // A dotted eighth is 1/8 + 1/16 = 3/16 and, unlike the whole rest, is not fitted to the 2/4
    // bar.
    EXPECT_EQ(r.duration, CBeatCounter(3, 16));
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.voice, 2);
    EXPECT_TRUE(r.sharesStart);
    DecodeRestRecord(MultiBarRest(100, 1).data(), FileExporting::CTimeSig(6, 8), r);
    EXPECT_EQ(r.multiBar, 100);
    EXPECT_EQ(r.code, 12);
    // The duration is one 6/8 bar; the hundred bars show only in multiBar.
    EXPECT_EQ(r.duration, CBeatCounter(3, 4));
}

TEST_F(ItemsTest, TupletRecords)
{
    CTupletRecord t;
    DecodeTupletRecord(Tuplet(32, 1, 3, 8, true).data(), t);
    // The ratio is sounding length over notated length: a span of 32 in 128ths is 1/4, and 1/4
    // over 3/8 is 2/3.
    EXPECT_EQ(t.Ratio(), CBeatCounter(2, 3));
    EXPECT_EQ(t.bracket, 7);
    EXPECT_EQ(t.voice, 1);
    // A zero count, a zero span and a last byte of 255 must all be refused with the same codes.
    // EXPECT_THROW would not let the test look at those codes, hence the try block.
    for (const Bytes& bad : {Tuplet(32, 0, 0, 8), Tuplet(0, 0, 3, 8), Bytes{0x86, 32, 0, 3, 255}}) {
        try {
            DecodeTupletRecord(bad.data(), t);
            ADD_FAILURE();
        } catch (const CNiffWriterError& e) {
            EXPECT_EQ(e.code, 1);
            EXPECT_EQ(e.subCode, 4);
        }
    }
}

TEST_F(ItemsTest, ClefKeyAndTime)
{
    int shape, step, octave;
    DecodeClefItem(Clef(10).data(), 1, shape, step, octave);
    EXPECT_EQ(shape, 4);
    EXPECT_EQ(step, 0);
    EXPECT_THROW(DecodeClefItem(Clef(11).data(), 5, shape, step, octave), CNiffWriterError);
    EXPECT_THROW(DecodeClefItem(Clef(1).data(), 7, shape, step, octave), CNiffWriterError);
    int key;
    EXPECT_TRUE(DecodeKeyItem(Key(3, false).data(), key));
    // A count of 3 comes out as 10 here, but a count of 0 stays 0 and is not shifted.
    EXPECT_EQ(key, 10);
    EXPECT_TRUE(DecodeKeyItem(Key(0, false).data(), key));
    EXPECT_EQ(key, 0);
    FileExporting::CTimeSig t;
    bool flag;
    EXPECT_TRUE(DecodeTimeItem(Time(6, 8).data(), t, flag));
    EXPECT_EQ(t.Numerator(), 6);
    EXPECT_EQ(t.Denominator(), 8);
    EXPECT_EQ(MapSymbolValueA(Spanner(12, 3).data()), 5);
    EXPECT_EQ(MapSymbolValueB(Spanner(10, 1).data()), 2);
}

TEST_F(ItemsTest, ItemTextsInBothVersions)
{
    for (int version : {2, 5}) {
        FileFormatVersion = uint8_t(version);
        TCHAR buffer[64];
        int type = 0;
        ReadItemText(Text(0, {0, 0}, u"Allegro").data(), type, buffer, 64);
        EXPECT_EQ(std::u16string(buffer), u"Allegro");
        EXPECT_EQ(type, 2);
        int number = 0;
        uint8_t flag = 0;
        ReadEndingItemText(Text(12, {0, 0, 2}, u"1., 2.").data(), number, flag, buffer, 64);
        EXPECT_EQ(number, 2);
        EXPECT_EQ(flag, 2);
        ReadEndingItemText(Text(12, {0, 0, 1}, u"").data(), number, flag);
        EXPECT_EQ(number, 1);
        // An item too short for its text gives the empty text.
        ReadItemText(Text(0, {}, u"").data(), type, buffer, 64);
        // The buffer still held the ending's text before this read, so the reader must write a
        // terminator even when it finds no text.
        EXPECT_EQ(buffer[0], 0);
    }
}

// NIFF node output that lists every chunk and tag.
class NodeListing : public NiffNodeOutput {
public:
    // The output is one global pointer to this object, so only one listing may be live at a time.
    // Tests declare it before the manager, which is then destroyed first.
    NodeListing() { InstallNiffNodeOutput(this); }
    ~NodeListing() override { InstallNiffNodeOutput(nullptr); }
    void WriteChunk(const char code[5], std::initializer_list<int64_t> fields) override
    {
        text += std::string(code);
        for (int64_t f : fields)
            text += "," + std::to_string(f);
        text += " ";
    }
    // Tag values are dropped, so the expected strings say nothing about them.
    void WriteTag(int tag, std::initializer_list<int64_t>) override { text += "t" + std::to_string(tag) + " "; }
    std::string text;
};

TEST(SymbolStates, BeamOfThreeChords)
{
    NodeListing out;
    CNiffSymbolManager m;
    const CBeatCounter eighth(1, 8);
    // The opening chord is counted from the start, which is why the loop sends no reading event
    // for chord 0.
    CNiffSymbolState* beam = m.StartBeam(0, 3);
    ASSERT_NE(beam, nullptr);
    for (int chord = 0; chord < 3; ++chord) {
        if (chord > 0)
            m.Broadcast(CNiffEventOnReadStem(0, true, false, 0, eighth, false));
        m.Broadcast(CNiffEventOnOutputStem(0, true, false));
    }
    // The beam fields count the chords before and after: 0,2 then 1,1 then 2,0. Tag 18 follows
    // each node, tag 28 only the first.
    EXPECT_EQ(out.text, "beam,0,2 t18 t28 beam,1,1 t18 beam,2,0 t18 ");
    m.Broadcast(CNiffEventOnReadStem(0, false, false, 0, eighth, false));
    EXPECT_EQ(m.Count(), 0);
    // A beam needs at least two chords, and a voice can have only one open beam.
    EXPECT_THROW(m.StartBeam(0, 1), CNiffWriterError);
    m.StartBeam(1, 2);
    EXPECT_THROW(m.StartBeam(1, 2), CNiffWriterError);
}

TEST(SymbolStates, EventsOfOneVoiceReachOnlyItsStates)
{
    CNiffSymbolManager m;
    m.StartBeam(1, 2);
    m.StartBeam(2, 2);
    // A second stem of voice 2 completes nothing of voice 1.
    m.Broadcast(CNiffEventOnReadStem(2, true, false, 0, CBeatCounter(1, 8), false));
    // The first stem was the beam's second chord; this one lies past its end, so voice 2's beam
    // closes and one state is left.
    m.Broadcast(CNiffEventOnReadStem(2, true, false, 0, CBeatCounter(1, 8), false));
    EXPECT_EQ(m.Count(), 1);
    EXPECT_NE(m.Find(SymbolKindBeam, 1), nullptr);
}

TEST(SymbolStates, TieAcrossTwoChordsAndDroppedByARest)
{
    NodeListing out;
    CNiffSymbolManager m;
    m.StartTie(0, 4);
    m.Broadcast(CNiffEventOnReadNotehead(0, 4, 4, false, false));
    m.Broadcast(CNiffEventOnOutputNotehead(0, 4, 4, false));
    m.Broadcast(CNiffEventPreReadNewBlock());
    m.Broadcast(CNiffEventOnReadStem(0, false, false, 0, CBeatCounter(1, 4), false));
    m.Broadcast(CNiffEventOnReadNotehead(0, 4, 4, false, false));
    m.Broadcast(CNiffEventOnOutputNotehead(0, 4, 4, false));
    m.Broadcast(CNiffEventPreReadNewBlock());
    EXPECT_EQ(out.text, "tie  t44 t18 t28 tie  t18 ");
    EXPECT_EQ(m.Count(), 0);
    m.StartTie(0, 4);
    // A rest cannot carry the tie's other end, so the state is dropped instead of waiting for a
    // later chord.
    m.Broadcast(CNiffEventOnReadRest(0, CBeatCounter(1, 4)));
    EXPECT_EQ(m.Count(), 0);
    // Identifiers count on per kind.
    EXPECT_EQ(m.NextSerial(SymbolKindTie), 2);
    EXPECT_EQ(m.NextSerial(SymbolKindSlur), 0);
}

TEST(SymbolStates, HandlersMeasureAndCount)
{
    // The state is given this object's address, so it is declared outside the manager's scope and
    // outlives it.
    CNiffSymbolMeasure measure;
    {
        CNiffSymbolManager m;
        CSlurRecord slur;
        slur.span = CBeatCounter(1, 2);
        m.StartSlur(slur)->SetHandler(&measure);
        // Three quarters are read, yet the measure stays at 1/2: the third chord starts where the
        // slur's span runs out, and its own length is not added.
        for (int i = 0; i < 3; ++i) {
            m.Broadcast(CNiffEventPreReadNewBlock());
            m.Broadcast(CNiffEventOnReadStem(0, false, false, 0, CBeatCounter(1, 4), false));
        }
        m.Broadcast(CNiffEventPreReadNewBlock());
        EXPECT_EQ(m.Count(), 0);
    }
    EXPECT_TRUE(measure.ended);
    EXPECT_EQ(measure.measured, CBeatCounter(1, 2));

    CNiffNodeCounter counter;
    counter.OnNode();
    counter.OnStateEnd();
    // A node after the end of the state must not be counted, so the count stays 1.
    counter.OnNode();
    EXPECT_EQ(counter.count, 1);
    EXPECT_THROW(counter.OnCancel(), CNiffWriterError);
}

TEST(SymbolStates, TupletEndsWhenItsSpanIsUsedOrAtTheBar)
{
    NodeListing out;
    CNiffSymbolManager m;
    CTupletRecord t;
    t.span = CBeatCounter(1, 4);
    t.notated = FileExporting::CTimeSig(3, 8);
    t.noteCount = 3;
    m.StartTuplet(t);
    // The stems carry notated lengths. Each 1/8 uses 1/8 x 2/3 = 1/12 of the span, so three fill
    // 1/4; taken unscaled, two would fill it and the third node would be missing.
    for (int i = 0; i < 3; ++i) {
        m.Broadcast(CNiffEventPreReadNewBlock());
        m.Broadcast(CNiffEventOnReadStem(0, false, false, 0, CBeatCounter(1, 8), false));
        m.Broadcast(CNiffEventOnOutputStem(0, false, false));
    }
    m.Broadcast(CNiffEventPreReadNewBlock());
    EXPECT_EQ(out.text, "tupl t45 t18 t28 tupl t18 tupl t18 ");
    EXPECT_EQ(m.Count(), 0);
    m.StartTuplet(t);
    // Nothing of the span has been used here, so the bar's end alone must close the tuplet.
    m.Broadcast(CNiffEventOnEndOfBar());
    EXPECT_EQ(m.Count(), 0);
}

} // namespace
