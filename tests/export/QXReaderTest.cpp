/*
 * Feeds small hand-built staff streams to the stream reader and compares the operations it calls,
 * written as one line of text, with the expected line. RecordingReader logs each overridden
 * operation and, apart from a few that it only logs, hands it on to the base class, so the
 * timeline moves on as the music is read. A run needs a fixed order: the staves are installed, the
 * reader is reset with its queue of bar lengths, started on a stream, then run. Further cases
 * drive the look-ahead readers, which answer one question about the music to come, and the padder
 * that fills short bars with rests.
 */
#include "ExportStreams.h"

#include "export/BarPadder.h"
#include "export/LookAheadReaders.h"
#include "export/QXReader.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace exporttest;

namespace {

// Prints the terms as the counter hands them out, so the expected strings hold exactly those
// terms: a half note logs as 1/2.
std::string Fraction(const CBeatCounter& c)
{
    return std::to_string(c.Numerator()) + "/" + std::to_string(c.Denominator());
}

// Writes down every operation the reader calls, with what it receives.
class RecordingReader : public CQXReader {
public:
    std::vector<std::string> calls;
    // When true, a system break leaves an unfinished bar open. Read overwrites it on each call.
    bool keepsOpenBars = false;
    // Read does not touch this one, so a test sets it beforehand.
    bool detail = false;

    void Log(const std::string& s) { calls.push_back(s); }
    std::string Joined() const
    {
        std::string out;
        for (const auto& c : calls)
            out += (out.empty() ? "" : " ") + c;
        return out;
    }
    // Only the calls whose text starts with one of the prefixes.
    std::string Only(std::initializer_list<const char*> prefixes) const
    {
        // Calls stay in logged order whatever the order of the prefixes. A prefix must match at
        // the start, so "bar" does not pick up "outbar2"; a call that matches two prefixes would
        // be listed twice.
        std::string out;
        for (const auto& c : calls)
            for (const char* p : prefixes)
                if (c.rfind(p, 0) == 0)
                    out += (out.empty() ? "" : " ") + c;
        return out;
    }

    // Logged before the base acts, so whatever the base calls in turn comes later in the log.
    // OnStem and OnRest do it the other way round.
    void OnNewBlock() override
    {
        Log("block");
        CQXReader::OnNewBlock();
    }
    void OnBarline(int kind) override
    {
        Log("bar" + std::to_string(kind));
        CQXReader::OnBarline(kind);
    }
    void OutputBarline(int kind) override { Log("outbar" + std::to_string(kind)); }
    void OnEndOfStream() override
    {
        Log("end");
        CQXReader::OnEndOfStream();
    }
    void OnTuplet(const CTupletRecord& t) override
    {
        Log("tuplet" + Fraction(t.Ratio()));
        CQXReader::OnTuplet(t);
    }
    void OnSlur(const CSlurRecord& s) override { Log("slur" + Fraction(s.span)); }
    void OnTie() override { Log("tie"); }
    void OnClef(int shape, int step, int octave) override
    {
        Log("clef" + std::to_string(shape) + "," + std::to_string(step) + "," + std::to_string(octave));
        CQXReader::OnClef(shape, step, octave);
    }
    void OnKeySignature(int key) override
    {
        Log("key" + std::to_string(key));
        CQXReader::OnKeySignature(key);
    }
    void OnTimeSignature(const FileExporting::CTimeSig& t, bool flag) override
    {
        Log("time" + std::to_string(t.Numerator()) + "/" + std::to_string(t.Denominator()));
        CQXReader::OnTimeSignature(t, flag);
    }
    void OnSystemStart() override
    {
        Log("system");
        CQXReader::OnSystemStart();
    }
    void OnStem(const CChordRecord& c) override
    {
        // The base goes first because the log reads the voice's start, which must already be that
        // of this chord: a quarter after a half logs as chord1/4@1/2v0. A negative voice is logged
        // as it is but reads its start from voice 0.
        CQXReader::OnStem(c);
        Log("chord" + Fraction(c.duration) + "@" + Fraction(timeline_.voices[c.voice < 0 ? 0 : c.voice].start) +
            "v" + std::to_string(c.voice));
    }
    void OnRest(const CRestRecord& r) override
    {
        CQXReader::OnRest(r);
        Log("rest" + Fraction(r.duration) + "c" + std::to_string(r.code) + "@" +
            Fraction(timeline_.voices[r.voice < 0 ? 0 : r.voice].start));
    }
    void OnText(CNiffDescriptionText& t) override
    {
        const std::u16string text = t.Text();
        Log("text:" + std::string(text.begin(), text.end()));
    }
    void CloseOpenBar() override
    {
        Log("close");
        CQXReader::CloseOpenBar();
    }
    bool KeepsOpenBars() const override { return keepsOpenBars; }
    bool WantsSymbolDetail() const override { return detail; }
};

class ReaderTest : public ::testing::Test {
protected:
    // The installed staves live outside the fixture, so they are cleared or the next test would
    // find them.
    void TearDown() override { ClearScore(); }

    // Reads one staff as staff 1 and returns the whole log. The same reader serves several calls
    // within a test, so the old log is cleared first. Errors thrown by Start or Run reach the
    // caller.
    std::string Read(const Bytes& staff, int skip = 0, bool keepsOpenBars = false, const CTimeSigQueue& bars = {})
    {
        InstallStaves({staff});
        reader.calls.clear();
        reader.keepsOpenBars = keepsOpenBars;
        reader.Reset(bars);
        reader.Start(StaffStream(1), 1);
        reader.Run(skip);
        return reader.Joined();
    }
    RecordingReader reader;
};

TEST_F(ReaderTest, StreamOfOnlyAnEndItem)
{
    EXPECT_EQ(Read(End()), "block end");
}

TEST_F(ReaderTest, RunOnePassesOverTheStartItem)
{
    // The skip of 1 steps over the clef without calling its operation, but the block is still
    // opened.
    EXPECT_EQ(Read(Join({Clef(1), End()}), 1), "block end");
}

TEST_F(ReaderTest, StaffOutsideTheScoreFails)
{
    InstallStaves({End()});
    // One staff is installed and its stream is valid, so only the staff number can cause the
    // failure: 2 is the first past the end.
    EXPECT_THROW(reader.Start(StaffStream(1), 2), CNiffWriterError);
    EXPECT_THROW(reader.Start(StaffStream(1), -1), CNiffWriterError);
}

TEST_F(ReaderTest, StreamWithoutEndItemFailsInsteadOfRunningOn)
{
    EXPECT_THROW(Read(Join({Note(5), Note(5)})), CNiffWriterError);
    // An item cut short by the stream's end.
    EXPECT_THROW(Read(Bytes{0x0c, 0x14}), CNiffWriterError);
}

TEST_F(ReaderTest, MusicPastTheBarEndIsKeptAndTheBarMarkedOverfull)
{
    // The bar lengths come from the queue the reader is reset with; the over-full bar is padded
    // with nothing and the next bar starts after all of its music.
    Read(Join({Note(6), Note(5), Rest(5), Tie(), Text(0, {0, 0}, u"dolce"), Key(1, true), Bar(), Note(5), End()}),
         0, false, {FileExporting::CTimeSig(2, 4)});
    EXPECT_EQ(reader.Only({"chord", "rest", "tie", "text", "key", "bar"}),
              "chord1/2@0/1v0 chord1/4@1/2v0 rest1/4c4@3/4 tie text:dolce key1 bar0 chord1/4@0/1v0");
    // 1/2 + 1/4 + 1/4 = 1/1, twice the length of the 2/4 bar. The next bar starts there, and its
    // chord logs @0/1 because starts count from the bar line.
    EXPECT_EQ(reader.Timeline().barStart, CBeatCounter(1, 1));
    // No bar line follows this time: 1/2 + 1/4 already runs past 2/4, and the mark can still be
    // read after the end of the stream.
    Read(Join({Note(6), Note(5), End()}), 0, false, {FileExporting::CTimeSig(2, 4)});
    EXPECT_TRUE(reader.BarOverflow());
}

TEST_F(ReaderTest, WholeRestsAndMultiBarRests)
{
    // A whole rest lasts a 3/4 or 2/4 bar; a multi-bar rest after a chord lasts a bar after it
    // (the bar is over-full and nothing pads it).
    Read(Join({Rest(7), Bar(), Rest(7), Bar(), Note(5), MultiBarRest(3), Bar(), End()}), 0, false,
         {FileExporting::CTimeSig(3, 4), FileExporting::CTimeSig(2, 4), FileExporting::CTimeSig(2, 4)});
    // The multi-bar rest lasts one bar of 2/4 whatever its count of 3, so it runs from 1/4 to 3/4.
    EXPECT_EQ(reader.Only({"rest", "chord"}), "rest3/4c2@0/1 rest1/2c2@0/1 chord1/4@0/1v0 rest1/2c12@1/4");
}

TEST_F(ReaderTest, PassedOverKeyAndTimeItemsReachNoOperation)
{
    // The first key and the time item, whose second byte has its top bit set, are both passed
    // over. The last key arrives as 9, which is its count of 2 plus 7, whereas Key(1, true) in an
    // earlier test arrives as 1.
    Read(Join({Key(2, false, true), Bytes{3 | 3 << 3, 0x85}, Key(2, false), End()}));
    EXPECT_EQ(reader.Only({"key", "time"}), "key9");
}

TEST_F(ReaderTest, TupletWithNumberZeroIsPassedOver)
{
    // The tie between the two tuplets shows that the reader steps over the whole first item and
    // goes on at the right byte.
    Read(Join({Tuplet(32, 0, 0, 8), Tie(), Tuplet(32, 0, 3, 8), End()}));
    EXPECT_EQ(reader.Only({"tuplet", "tie"}), "tie tuplet2/3");
}

TEST_F(ReaderTest, StartRepeatBeforeAndAfterTheFirstChord)
{
    Read(Join({Bar(2), Note(7), Bar(2), End()}));
    // Before any music the start repeat ends no bar and goes straight to OutputBarline; after a
    // chord it goes through OnBarline.
    EXPECT_EQ(reader.Only({"outbar", "bar"}), "outbar2 bar2");
}

TEST_F(ReaderTest, SystemBreakClosesAnUnfinishedBarWithPadding)
{
    Read(Join({Note(5), SystemBreak(), End()}));
    // With an empty queue the bar is 4/4, so the quarter leaves 3/4 to fill: three quarter rests
    // at 1/4, 1/2 and 3/4, all before the new system opens.
    EXPECT_EQ(reader.Only({"close", "bar", "rest", "system"}), "close bar0 rest1/4c4@1/4 rest1/4c4@1/2 rest1/4c4@3/4 system");
    EXPECT_EQ(Read(Join({Note(5), SystemBreak(), End()}), 0, true).find("close"), std::string::npos);
}

TEST_F(ReaderTest, SharesStartChordStartsWithThePreviousChord)
{
    ChordSpec second;
    second.voice = 1;
    second.sharesStart = true;
    Read(Join({Note(5), Note(5), Chord(second), End()}));
    // Voice 1 has no music before its chord. The shared start places it at 1/4, together with the
    // second chord of voice 0.
    EXPECT_EQ(reader.Only({"chord"}), "chord1/4@0/1v0 chord1/4@1/4v0 chord1/4@1/4v1");
}

TEST_F(ReaderTest, TupletScalesTheDurationsOfItsVoice)
{
    InstallStaves({Join({Tuplet(32, 0, 3, 8), Note(4), End()})});
    reader.Reset({});
    reader.Start(StaffStream(1), 1);
    reader.Run(0);
    // Code 4 is an eighth, and three in the time of two makes it 1/8 * 2/3 = 1/12.
    EXPECT_EQ(reader.Timeline().voices[0].pending, CBeatCounter(1, 12));
}

TEST_F(ReaderTest, ResetTakesTheFirstQueuedTimeSignature)
{
    InstallStaves({End()});
    // Reset takes the first entry and each CloseBar the next. An entry of 0/1 keeps the time
    // signature in force, so the first two bars are both 3/4 and the third starts at 3/4 + 3/4 =
    // 3/2.
    reader.Reset({FileExporting::CTimeSig(3, 4), FileExporting::CTimeSig(0, 1), FileExporting::CTimeSig(6, 8)});
    EXPECT_TRUE(reader.Timeline().timeSig.SameTerms(FileExporting::CTimeSig(3, 4)));
    reader.Timeline().CloseBar();
    EXPECT_TRUE(reader.Timeline().timeSig.SameTerms(FileExporting::CTimeSig(3, 4)));
    reader.Timeline().CloseBar();
    // 6/8 and 3/4 are equal as lengths, so the terms themselves have to be compared.
    EXPECT_TRUE(reader.Timeline().timeSig.SameTerms(FileExporting::CTimeSig(6, 8)));
    EXPECT_EQ(reader.Timeline().barStart, CBeatCounter(3, 2));
    EXPECT_EQ(reader.Timeline().barNumber, 3);
}

TEST_F(ReaderTest, ClefsAndTextKinds)
{
    Read(Join({Clef(7, 1), Clef(10), Text(2, {0, 0}, u"x"), Text(22, {0, 0}, u"pizz."), End()}));
    // Text of kind 2 reaches no operation, while kind 22 does.
    EXPECT_EQ(reader.Only({"clef", "text"}), "clef2,6,2 clef4,4,0 text:pizz.");
    EXPECT_TRUE(reader.PitchedClef() == false);
}

TEST_F(ReaderTest, MultiBarRestHandsItsCountAsALabel)
{
    Read(Join({MultiBarRest(12), Bar(), End()}));
    // The label comes before its rest. The 12 in "c12" is the rest's code, the same as for a count
    // of 3, and not the count; the rest itself lasts one 4/4 bar.
    EXPECT_EQ(reader.Only({"rest", "text"}), "text:12 rest1/1c12@0/1");
}

TEST_F(ReaderTest, CopiedReaderClonesTheOpenStates)
{
    InstallStaves({End()});
    CTupletRecord t;
    t.span = CBeatCounter(1, 4);
    t.notated = FileExporting::CTimeSig(3, 8);
    reader.Symbols().StartTuplet(t);
    // The copy must carry the open tuplet with it. Its ratio is the span over the notated length,
    // 1/4 / 3/8 = 2/3; where no tuplet is open the ratio is 1/1.
    CQXReader copy(reader);
    EXPECT_EQ(copy.Symbols().Count(), 1);
    EXPECT_EQ(copy.Symbols().TupletRatio(0), CBeatCounter(2, 3));
    EXPECT_EQ(copy.Symbols().TupletRatio(1), CBeatCounter(1, 1));
}

TEST_F(ReaderTest, DetailModeCountsBeamsAndTupletNotes)
{
    ChordSpec first, middle, last, other;
    first.code = middle.code = last.code = other.code = 4;
    first.inBeam = first.startsBeam = middle.inBeam = last.inBeam = true;
    other.voice = 1;
    InstallStaves({Join({Chord(first), Chord(other), Chord(middle), Chord(last), End()})});
    CQXReaderBeam beam;
    beam.Reset({});
    beam.Start(StaffStream(1), 1);
    // The chord of voice 1 stands between the beamed chords; it neither counts nor ends the beam.
    EXPECT_EQ(beam.CountBeamChords(0), 3);

    InstallStaves({Join({Chord(first), Chord(middle), Bar(), Chord(last), End()})});
    CQXReaderBeam cut;
    cut.Reset({});
    cut.Start(StaffStream(1), 1);
    // The bar line ends the count, although the last chord is still marked as in the beam.
    EXPECT_EQ(cut.CountBeamChords(0), 2);

    InstallStaves({Join({Tuplet(32, 0, 3, 8), Note(4), Note(4), Note(4), Note(4), End()})});
    CQXReaderTuplet tuplet;
    tuplet.Reset({});
    tuplet.Start(StaffStream(1), 1);
    // Three eighths fill the notated 3/8, so the fourth note lies outside the tuplet.
    EXPECT_EQ(tuplet.CountTupletNotes(), 3);
}

TEST_F(ReaderTest, NextNoteAndNextBeam)
{
    ChordSpec grace;
    grace.grace = true;
    InstallStaves({Join({Chord(grace), Note(5), End()})});
    CQXReaderNextNote next;
    next.Reset({});
    next.Start(StaffStream(1), 1);
    // The grace chord counts as the next chord and takes no time; the reader does not look past it
    // to the quarter.
    EXPECT_EQ(next.NextChordDuration(), CBeatCounter(0, 1));

    ChordSpec a, b;
    a.code = b.code = 4;
    a.inBeam = a.startsBeam = b.inBeam = b.startsBeam = true;
    InstallStaves({Join({Chord(a), Chord(b), End()})});
    CQXReaderNextBeam nb;
    nb.Reset({});
    nb.Start(StaffStream(1), 1);
    // Each chord starts a beam of its own, so the answer is 0 even though both are marked as in a
    // beam.
    EXPECT_EQ(nb.BeamsOfNextChord(0), 0);
}

TEST_F(ReaderTest, DetailModeMeasuresSlursAndKeepsBeamCounts)
{
    ChordSpec a, b;
    a.code = b.code = 4;
    a.inBeam = a.startsBeam = b.inBeam = true;
    reader.detail = true;
    Read(Join({Slur(32), Chord(a), Chord(b), Note(5), End()}));
    // The slur item stands before the chords it covers, so its span depends on music further on:
    // the two beamed eighths, 1/8 + 1/8 = 1/4.
    EXPECT_EQ(reader.Only({"slur"}), "slur1/4");
}

// A bar length, the position its music has reached, the minimum handed to Pad, and the rests
// expected in order, each followed by a space.
struct PadCase {
    int num, den;
    CBeatCounter position;
    CBeatCounter minimum;
    const char* rests;
};

class PadderTest : public ::testing::TestWithParam<PadCase> {};

// Collects the rests as text instead of writing them, so the padder's arithmetic is tested without
// a reader. A rest for a wholly empty bar is marked "bar".
class ListingPadder : public CBarPadder {
public:
    std::string rests;
    void PadWithRest(CReaderTimeline&, const CBeatCounter& d, int) override { rests += Fraction(d) + " "; }
    void PadWithBarRest(CReaderTimeline&, const CBeatCounter& d, int) override { rests += "bar" + Fraction(d) + " "; }
};

TEST_P(PadderTest, FillsTheBarFromTheSmallestRestUp)
{
    const PadCase& c = GetParam();
    CReaderTimeline timeline;
    timeline.timeSig = FileExporting::CTimeSig(c.num, c.den);
    timeline.position = c.position;
    ListingPadder padder;
    padder.Pad(timeline, c.minimum);
    EXPECT_EQ(padder.rests, c.rests);
}

// From 1/8 in 4/4 an eighth reaches 1/4, then quarters reach 1/1; in 3/8 the steps after the
// sixteenth are eighths. An empty bar gets one bar rest. Nothing is added for a gap of 1/128 with
// a minimum of 1/128, for 1/16 with a minimum of 1/8, for a full bar, or for a bar of length zero.
INSTANTIATE_TEST_SUITE_P(Bars, PadderTest,
                         ::testing::Values(PadCase{4, 4, {1, 8}, {1, 128}, "1/8 1/4 1/4 1/4 "},
                                           PadCase{3, 8, {1, 16}, {1, 128}, "1/16 1/8 1/8 "},
                                           PadCase{4, 4, {0, 1}, {1, 128}, "bar1/1 "},
                                           PadCase{6, 8, {0, 1}, {1, 128}, "bar3/4 "},
                                           PadCase{4, 4, {127, 128}, {1, 128}, ""},
                                           PadCase{4, 4, {15, 16}, {1, 8}, ""},
                                           PadCase{4, 4, {1, 1}, {1, 128}, ""},
                                           PadCase{0, 4, {0, 1}, {1, 128}, ""}));

TEST(NiffPadder, StoppedReaderGetsNothing)
{
    RecordingReader reader;
    reader.SetStopped(true);
    // This padder is built on a reader and works through its operations, so once the reader is
    // stopped not one call may show up in the log.
    CBarPadderNiff padder(reader);
    padder.Pad(reader.Timeline(), CBeatCounter(1, 128));
    EXPECT_TRUE(reader.calls.empty());
}

} // namespace
