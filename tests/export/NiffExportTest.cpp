/*
 * Exercises the NIFF exporter end to end: small byte streams stand in for the staves, are
 * installed as the current score, exported, and the result is compared with expected text. Most
 * tests export into a recorder, which keeps each write as one text line: "(" opens a list, ")"
 * closes it, a line starting with two spaces and "+" is a tag of the chunk before it, and the
 * others are chunks. Static helpers cut the lists or one staff out of those lines. The later tests
 * write a real file and check its bytes, the alerts and the document globals. The score and its
 * sizes are global state, so they are set before each test and cleared after it.
 */
#include "ExportStreams.h"
#include "NiffRecorder.h"
#include "../score/StreamBuilder.h"

#include "export/NiffExport.h"
#include "platform/Messages.h"
#include "score/InstrumentDictionary.h"
#include "score/PageData.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <unistd.h>

using namespace exporttest;

namespace {

// A staff position record (the staff's place on the page) as a stream item.
Bytes Place(int x, int y) { return Text(16, {uint8_t(x & 0xff), uint8_t(x >> 8), uint8_t(y & 0xff), uint8_t(y >> 8)}); }

// The helpers are static and read only the recorder they are given, so a test can compare several
// views of one export. Staves are numbered through the whole file: with two staves, 0 and 1 are
// the first system and 2 and 3 the next one.
class NiffExportTest : public ::testing::Test {
protected:
    // A subclass that overrides this must call it first, because the expected numbers in the tests
    // rest on the sizes set here.
    void SetUp() override
    {
        SetMessageTableFolder(std::string(VT_RESOURCE_DIR) + "/Messages");
        // No instrument dictionary, whatever an earlier test left found: the parts' names then
        // give no transposition, and the part records show only what is written.
        SetInstrumentDictionaryFile(u"/nonexistent/GeneralMIDI.txt");
        // These come back in the expected headers: 2100 by 2970 as the page's tags 48 and 17, 1600
        // as staff width and 70 as staff height. Changing one means changing those strings.
        ScoreStaffHeight = 70;
        ScoreStaffWidth = 1600;
        ScorePageHeight = 2970;
        ScorePageWidth = 2100;
    }
    void TearDown() override
    {
        ClearScore();
        // The dictionary path outlives a test, so the one from SetUp must not stay in force for
        // tests that run later in the same process.
        SetInstrumentDictionaryFile(nullptr);
    }

    // Exports whatever score is installed now. An exception from the writer is not caught here, so
    // it fails the calling test.
    static NiffRecorder Record()
    {
        NiffRecorder r;
        WriteNiffScore(r);
        return r;
    }
    // The lists and their header chunks only.
    static std::string Skeleton(const NiffRecorder& r)
    {
        // Chunk ids are four characters long, so "clt " needs its trailing space to match the
        // first four characters of a line.
        static const std::set<std::string> headers{"pghd", "syhd", "sthd", "part", "stbl", "clt ", "nnfo"};
        std::string out;
        for (const std::string& l : r.lines)
            if (l[0] == '(' || l[0] == ')' || headers.count(l.substr(0, 4)))
                out += (out.empty() ? "" : "|") + (l[0] == '(' || l[0] == ')' ? l : l.substr(0, 4));
        return out;
    }
    // The lines of the n-th staff list (0 first) without its header.
    static std::string Staff(const NiffRecorder& r, int n, bool tags = false)
    {
        // Returns an empty string when there are fewer than n + 1 staff lists, so a test that
        // expects something to be absent should be sure that the staff exists.
        std::string out;
        int seen = -1, depth = 0;
        bool in = false, header = false;
        for (const std::string& l : r.lines) {
            // Counts each staff list but switches on only for the wanted one. The loop leaves at
            // that list's end, so the flag never has to be cleared.
            if (l == "(staf") {
                in = ++seen == n;
                depth = 0;
                continue;
            }
            if (!in)
                continue;
            const bool tag = l.rfind("  +", 0) == 0;
            // The header's tags go with it: the flag stays on while tag lines follow "sthd" and
            // drops at the first other line. Without it, the staff's size and position tags would
            // look like tags of its contents.
            if (l.rfind("sthd", 0) == 0 || (header && tag)) {
                header = true;
                continue;
            }
            header = false;
            if (l[0] == '(')
                ++depth;
            // The depth is lowered only when the line is ")", as the second test runs only then.
            // At depth 0 the bracket closes the staff itself; a deeper one closes a nested list
            // and is kept in the output.
            if (l == ")" && depth-- == 0)
                break;
            if (!tags && tag)
                continue;
            out += (out.empty() ? "" : "|") + l;
        }
        return out;
    }
    static int CountIn(const std::string& text, const std::string& what)
    {
        int n = 0;
        // The search goes on one character after each match, not after its end, so overlapping
        // matches count too.
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

TEST_F(NiffExportTest, OneStaffOnePageOfTwoSystems)
{
    // Each page of a stream ends with a system break and then a page break, and End closes the
    // stream. Note value 6 is a half note and 7 a whole note, so both bars here are full.
    InstallStaves({Join({Place(100, 200), Clef(1), Time(4, 4), Note(6, 0), Note(6, 2), Bar(), SystemBreak(),
                         Place(100, 600), Note(7, 4), Bar(7), SystemBreak(), PageBreak(), End()})});
    SetStaffName(1, u"Violin");
    const NiffRecorder r = Record();
    EXPECT_EQ(Skeleton(r), "(NIFF|(setp|clt |nnfo|(prts|part|)|stbl|)|(data|(page|pghd|(syst|syhd|(staf|sthd|)|)|"
                           "(syst|syhd|(staf|sthd|)|)|)|)|)");
    EXPECT_EQ(r.lines[3], "nnfo 6b,2,1,100,-1");
    ASSERT_GE(r.strings.size(), 2u);
    EXPECT_EQ(r.strings[0], "Violin");
    // The second and third numbers are offsets into the string table. "Violin" starts at 0 and
    // takes six bytes and a terminator, so the empty short name is at 7.
    EXPECT_EQ(r.lines[5], "part 0,0,7,1,-1,-1,0");
    // Times and durations are fractions packed in one number, the denominator in the high 16 bits
    // and the numerator in the low ones: 65536 is 0/1, 131073 is 1/2 and 65537 is 1/1. The tmsl
    // before a note or bar line gives its place in time, so the second note stands at 1/2 and the
    // bar line at 1/1.
    EXPECT_EQ(Staff(r, 0), "tmsl 2,65536|clef 1,2,0|time 4,4|stem |note 3,0,131073|tmsl 2,131073|stem |"
                           "note 3,2,131073|tmsl 2,65537|barl 1,1,1|tmsl 1,65537");
    // The second system starts at bar 2 (time 1/1) and ends with a thin-thick line.
    EXPECT_EQ(Staff(r, 1), "tmsl 2,65536|stem |note 2,4,65537|tmsl 2,65537|barl 1,1,1|barl 2,1,1|tmsl 1,65538");
}

TEST_F(NiffExportTest, SystemsAndStavesArePlacedFromTheirPositionRecords)
{
    InstallStaves({Join({Place(100, 200), Note(7, 4), Bar(), SystemBreak(), PageBreak(), End()}),
                   Join({Place(100, 500), Note(7, 4), Bar(), SystemBreak(), PageBreak(), End()})});
    // Makes staff 2 a small TAB staff of six lines; staff 1 keeps the five lines that its header
    // shows.
    SetStaffLines(2, 6, true, true);
    const NiffRecorder r = Record();
    const std::string all = r.Flat();
    // The system takes the place of its first staff, 100,200. Staves are then placed relative to
    // the system, so the second one, at 100,500 on the page, is written as 0,300.
    EXPECT_NE(all.find("pghd |  +48 2100|  +17 2970|(syst|syhd |  +1 100,200"), std::string::npos) << all;
    EXPECT_NE(all.find("(staf|sthd |  +32 0|  +29 5|  +1 0,0|  +48 1600|  +17 70"), std::string::npos) << all;
    // A small TAB staff: its line count, the TAB tag and two thirds of the height.
    EXPECT_NE(all.find("(staf|sthd |  +32 1|  +29 6|  +16 |  +1 0,300|  +48 1600|  +17 46"), std::string::npos)
        << all;
}

TEST_F(NiffExportTest, EmptyStaffKeepsItsPlaceWithWholeBarRests)
{
    // The time signature stands only in the first system. The rest in the second system must still
    // last 3/4, so the exporter has to carry the meter across the break.
    const Bytes upper = Join({Place(100, 200), Time(3, 4), Note(7, 4), Bar(), Note(7, 4), Bar(), SystemBreak(),
                              Place(100, 900), Note(7, 4), Bar(), SystemBreak(), PageBreak(), End()});
    const Bytes lower = Join({Place(100, 400), Time(3, 4), Note(7, 4), Bar(), Note(7, 4), Bar(), SystemBreak(),
                              Place(100, 1100), SystemBreak(), PageBreak(), End()});
    InstallStaves({upper, lower});
    const NiffRecorder r = Record();
    // Both systems must hold two staff lists, although the lower stream has nothing but a position
    // in the second one.
    EXPECT_EQ(Skeleton(r).substr(Skeleton(r).find("(data")),
              "(data|(page|pghd|(syst|syhd|(staf|sthd|)|(staf|sthd|)|)|(syst|syhd|(staf|sthd|)|(staf|sthd|)|)|)|)|)");
    // The empty staff of the second system: a whole-bar rest per bar, placed where the last
    // present staff of the page stands.
    const std::string empty = Staff(r, 3, true);
    EXPECT_EQ(CountIn(empty, "rest "), 1) << empty;
    EXPECT_EQ(CountIn(empty, "barl "), 1) << empty;
    // 262147 is 3/4 in packed form: 4 in the high word and 3 in the low one.
    EXPECT_NE(empty.find("rest 2,0,262147"), std::string::npos) << empty;
    const std::string all = r.Flat();
    // The filled-in staff gets the upper staff's place, 0,0, and not the 0,200 that its own
    // position record would give. In the first system the lower staff stands at 0,200, so the
    // pattern fits only once.
    EXPECT_EQ(CountIn(all, "  +32 1|  +29 5|  +1 0,0"), 1) << all;
}

TEST_F(NiffExportTest, SystemWithoutContentGetsNoList)
{
    // Two system breaks in a row make a middle system with neither a position nor notes. The
    // system after it must still get its own place, 100,700.
    InstallStaves({Join({Place(100, 200), Note(7, 4), Bar(), SystemBreak(), SystemBreak(), Place(100, 700),
                         Note(7, 4), Bar(), SystemBreak(), PageBreak(), End()})});
    const NiffRecorder r = Record();
    EXPECT_EQ(CountIn(r.Flat(), "(syst"), 2);
    EXPECT_NE(r.Flat().find("syhd |  +1 100,700"), std::string::npos);
}

TEST_F(NiffExportTest, BaseStaffTextsOncePerPageInItsFirstStaff)
{
    const Bytes page = Join({Place(100, 200), Note(7, 4), Bar(), SystemBreak(), PageBreak()});
    InstallStaves({Join({page, page, End()}), Join({page, page, End()})});
    SetBaseStream(Join({Text(5, {10, 0, 20, 0}, u"Title"), PageBreak(), Text(20, {30, 0, 40, 0}, u"2"), PageBreak(),
                        End()}));
    const NiffRecorder r = Record();
    // Two staves give four names, each with a short name beside it, and the two page texts follow
    // them.
    ASSERT_EQ(r.strings.size(), 6u);
    EXPECT_EQ(r.strings[4], "Title");
    EXPECT_EQ(r.strings[5], "2");
    // The texts of page 1 are at offset 4 (after four empty names), those of page 2 at 10.
    EXPECT_EQ(Staff(r, 0, true).rfind("text 4|  +3 1885825124|  +1 20,40|tmsl 2,65536|stem ", 0), 0u) << Staff(r, 0, true);
    EXPECT_EQ(Staff(r, 1).find("text"), std::string::npos);
    // "Title" takes six bytes with its terminator, which moves the next text from offset 4 to 10.
    // List 2 is the first staff of page 2, and its text position 30,40 is doubled to 60,80.
    EXPECT_EQ(Staff(r, 2, true).rfind("text 10|  +3 1885825124|  +1 60,80|tmsl 2,65536|stem ", 0), 0u) << Staff(r, 2, true);
    EXPECT_EQ(Staff(r, 3).find("text"), std::string::npos);
}

// Every page text of the base stream holds a page position (x, y in 16-bit words before its
// characters): its text comes out whole and its chunk is anchored to the page at twice that place.
TEST_F(NiffExportTest, PageTextsKeepTheirTextAndPagePosition)
{
    const struct {
        int kind;
        const char16_t* text;
        const char* stored;  // in the string table, 8-bit
    } cases[] = {{5, u"Title", "Title"},          {6, u"Composer", "Composer"},
                 {7, u"Lyricist", "Lyricist"},    {8, u"\u00a9 2002 Publisher", "\xa9 2002 Publisher"},
                 {17, u"General", "General"},     {25, u"Subtitle", "Subtitle"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const Bytes page = Join({Place(100, 200), Note(7, 4), Bar(), SystemBreak(), PageBreak()});
        InstallStaves({Join({page, End()})});
        SetBaseStream(Join({Text(c.kind, {0x2C, 0x01, 0xA2, 0x02}, c.text), PageBreak(), End()}));
        const NiffRecorder r = Record();
        ASSERT_EQ(r.strings.size(), 3u);
        EXPECT_EQ(r.strings[2], c.stored);
        // After the staff's two empty names; 300 and 674 in the item, 600 and 1348 on the page.
        EXPECT_EQ(Staff(r, 0, true).rfind("text 2|  +3 1885825124|  +1 600,1348|", 0), 0u) << Staff(r, 0, true);
        // TearDown runs once, after the whole loop, so each case has to clear its own score before
        // the next one is installed.
        ClearScore();
    }
}

TEST_F(NiffExportTest, RepeatBarLines)
{
    // Every bar line kind needs its own order of chunks: a start repeat puts the sign after its
    // lines, an end repeat before them, and kind 4 on both sides. The whole notes between them put
    // the bar lines at 0/1, 1/1, 2/1 and 3/1.
    InstallStaves({Join({Place(100, 200), Clef(1), Bar(2), Note(7), Bar(4), Note(7), Bar(3), Note(7), Bar(6),
                         SystemBreak(), PageBreak(), End()})});
    const std::string s = Staff(NiffExportTest::Record(), 0);
    EXPECT_NE(s.find("clef 1,2,0|barl 2,1,1|barl 1,1,1|rept 10,0|tmsl 1,65536|stem "), std::string::npos) << s;
    EXPECT_NE(s.find("rept 10,0|barl 2,1,1|barl 2,1,1|rept 10,0|tmsl 1,65537|"), std::string::npos) << s;
    EXPECT_NE(s.find("rept 10,0|barl 1,1,1|barl 2,1,1|tmsl 1,65538|"), std::string::npos) << s;
    EXPECT_NE(s.find("barl 1,1,1|barl 1,1,1|tmsl 1,65539"), std::string::npos) << s;
}

TEST_F(NiffExportTest, LyricsByVerseAndNeverCarriedIntoTheNextRun)
{
    // Three verses read bottom, top, middle; one lyric after the system's last bar line.
    InstallStaves({Join({Place(100, 200), Note(7, 4), Text(1, {0, 2}, u"a"), Text(1, {0, 6}, u"b"),
                         Text(1, {0, 4}, u"c"), Bar(), Text(1, {0, 2}, u"tail"), SystemBreak(), Place(100, 600),
                         Note(7, 4), Bar(), SystemBreak(), PageBreak(), End()})});
    const NiffRecorder r = Record();
    // Each string takes its length plus one byte. With two empty names first, a is at 2, b at 4, c
    // at 6 and tail at 8, which are the first numbers of the lyrc lines.
    ASSERT_EQ(r.strings.size(), 6u);
    // Table: name, short name, a, b, c, tail.
    const std::string first = Staff(r, 0, true);
    // Verses are numbered from the top down, not in stream order: b has height 6 and becomes verse
    // 0, c has 4 and becomes 1, a has 2 and becomes 2. The heights come out times -5, so 6 gives
    // -30.
    EXPECT_NE(first.find("note 2,4,65537|lyrc 4,0|  +3 1953330028|  +1 0,-30|lyrc 6,1|  +3 1953330028|  +1 0,-20|"
                         "lyrc 2,2|"),
              std::string::npos)
        << first;
    // The lyric after the last bar line belongs to no later note of its system. It is still
    // written there, and the next check proves that it did not move to the second system.
    EXPECT_NE(first.find("lyrc 8,0"), std::string::npos) << first;
    EXPECT_EQ(Staff(r, 1).find("lyrc"), std::string::npos);
}

TEST_F(NiffExportTest, StringOffsetsCountEncodedBytes)
{
    InstallStaves({Join({Place(100, 200), Note(7, 4), Text(1, {0, 2}, u"d\u00fc"), Bar(), SystemBreak(), PageBreak(),
                         End()}),
                   Join({Place(100, 500), Note(7, 4), Bar(), SystemBreak(), PageBreak(), End()}),
                   Join({Place(100, 800), Note(7, 4), Bar(), SystemBreak(), PageBreak(), End()})});
    SetStaffName(1, u"Fl\u00fbte");
    // This first character lies outside the 8-bit set and takes two UTF-16 units, yet it must
    // become a single "?". Counting source units would shift every later offset by one.
    SetStaffName(2, u"\U0001D11E horn");
    SetStaffName(3, u"Bass");
    const NiffRecorder r = Record();
    ASSERT_EQ(r.strings.size(), 7u);
    EXPECT_EQ(r.strings[0], "Fl\xfbte");
    EXPECT_EQ(r.strings[2], "? horn");
    // Offsets are worked out again from the recorded strings, one terminator each: 0, 6, 7, 14,
    // 15, 20 and 21. Counting UTF-8 bytes instead would already put the first short name at 7.
    std::vector<int64_t> at;
    int64_t offset = 0;
    for (const std::string& t : r.strings) {
        at.push_back(offset);
        offset += int64_t(t.size()) + 1;
    }
    std::vector<std::string> parts;
    for (const std::string& l : r.lines)
        if (l.rfind("part", 0) == 0)
            parts.push_back(l);
    ASSERT_EQ(parts.size(), 3u);
    // Names and short names alternate in the table, so part k points at entries 2k and 2k + 1.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(parts[std::size_t(k)], "part " + std::to_string(k) + "," + std::to_string(at[std::size_t(2 * k)]) +
                                             "," + std::to_string(at[std::size_t(2 * k + 1)]) + ",1,-1,-1,0");
    EXPECT_EQ(r.strings[6], "d\xfc");
    EXPECT_NE(Staff(r, 0).find("lyrc " + std::to_string(at[6]) + ",0"), std::string::npos) << Staff(r, 0);
}

TEST_F(NiffExportTest, TieNextToAGraceNoteDoesNotAbort)
{
    ChordSpec grace;
    grace.code = 5;
    grace.grace = true;
    grace.heads = {{4}};
    ChordSpec cueGrace = grace;
    cueGrace.cue = true;
    // Both sizes of grace note run through the same stream, and the trace names the one that
    // failed.
    for (const ChordSpec& g : {grace, cueGrace}) {
        SCOPED_TRACE(g.cue ? "cue-size grace" : "grace");
        // A tie into a grace note, and one from a grace note into its main note.
        InstallStaves({Join({Place(100, 200), Time(4, 4), Tie(), Note(6, 4), Chord(g), Note(6, 4), Tie(), Chord(g),
                             Note(6, 4), Bar(), SystemBreak(), PageBreak(), End()})});
        NiffRecorder r;
        // A throw would end the export halfway, so getting to the end is the main point. The tie
        // count only makes sure that ties were not all dropped to get there.
        ASSERT_NO_THROW(WriteNiffScore(r));
        EXPECT_GE(r.Count("tie  "), 1);
    }
}

TEST_F(NiffExportTest, TiedNotesWriteTwoNodes)
{
    InstallStaves({Join({Place(100, 200), Tie(), Note(6, 4), Note(6, 4), Bar(), SystemBreak(), PageBreak(), End()})});
    const std::string s = Staff(Record(), 0, true);
    // The two nodes share the id in tag 18. Only the first node carries tag 28, the number of
    // nodes, and tag 44; the search in the next line therefore fits only the second node.
    EXPECT_NE(s.find("note 3,4,131073|tie  |  +44 2|  +18 0|  +28 2|"), std::string::npos) << s;
    EXPECT_NE(s.find("note 3,4,131073|tie  |  +18 0|"), std::string::npos) << s;
}

TEST_F(NiffExportTest, ChordDetails)
{
    ChordSpec sharpFlat;
    // Each head is a staff position and an accidental code: 7 comes out as chunks 3 and 2, and 6
    // as chunks 3 and 4.
    sharpFlat.heads = {{6, 7}, {2, 6}};
    sharpFlat.mark = 6;
    sharpFlat.articulation = 2;
    ChordSpec cueGrace;
    cueGrace.grace = cueGrace.cue = true;
    ChordSpec cue;
    cue.cue = true;
    ChordSpec grace;
    grace.grace = true;
    grace.dots = 1;
    InstallStaves({Join({Place(100, 200), Key(3, false), Time(3, 4), Time(2, 4), Chord(sharpFlat), Chord(cueGrace),
                         Chord(cue), Chord(grace), Bar(), Time(4, 4, true), Rest(6), SystemBreak(), PageBreak(),
                         End()})});
    const std::string s = Staff(Record(), 0, true);
    // The pieces are looked for one by one, so they need not touch each other. The dotted grace
    // note shows its dot twice: as the augd chunk and in 524291, which is 3/8, a quarter and a
    // half.
    const std::vector<std::string> expected{
        "tmsl 2,65536|keys -3|time 3,4|stem |",
        // Articulation bits 0 and 11 after the stem; a natural-flat is written natural, flat and a
        // natural-sharp natural, sharp.
        "  +22 0,1,0|artc 1|artc 12|note 4,6,262145|acdl 3|acdl 2|note 4,2,262145|acdl 3|acdl 4|",
        // Cue-size grace, cue-size, plain grace.
        "stem |  +47 0|  +22 0,1,0|  +14 65536|note 4,4,262145|  +14 65536|stem ",
        "stem |  +47 0|  +22 0,1,0|  +38 |note 4,4,262145|  +38 |",
        "stem |  +47 0|  +22 0,1,0|note 4,4,524291|augd |barl ",
        "tmsl 1,131073|time -1,255|rest 3,0,131073|  +47 0|"};
    for (const std::string& e : expected)
        EXPECT_NE(s.find(e), std::string::npos) << e << "\n" << s;
    // Three time items go in and two come out: 3/4 and 2/4 stand at the same place and only the
    // first is written. The other one is the 4/4 after the bar line, written as -1,255.
    EXPECT_EQ(CountIn(s, "time "), 2) << s;
}

TEST_F(NiffExportTest, StopsAtTheFirstFailedWrite)
{
    InstallStaves({Join({Place(100, 200), Clef(1), Note(6, 0), Text(1, {0, 2}, u"la"), Note(6, 2), Bar(),
                         SystemBreak(), PageBreak(), End()})});
    // An undisturbed export tells how many writes there are, so that the loop can fail each of
    // them in turn. The minimum keeps the loop from passing because there was nearly nothing to
    // write.
    const int total = int(Record().lines.size());
    ASSERT_GT(total, 20);
    for (int k = 0; k < total; ++k) {
        NiffRecorder r;
        r.failAt = k;
        try {
            WriteNiffScore(r);
            // Records the failure without leaving the loop, so one run shows every write whose
            // error was ignored.
            ADD_FAILURE() << "write " << k << " failed and the export went on";
        } catch (const CNiffWriterError& e) {
            EXPECT_EQ(e.code, NiffWriteFailed.code);
        }
        // With write k failing, exactly the k writes before it may be recorded. One more would
        // mean that something was still written while the error was on its way out.
        EXPECT_EQ(int(r.lines.size()), k);
    }
    // The node output is global and must be taken down on the error path too, or it would still be
    // installed after the recorder it served is gone.
    EXPECT_EQ(InstalledNiffNodeOutput(), nullptr);
}

TEST_F(NiffExportTest, SpanningSymbolsAndChordTexts)
{
    ChordSpec first, middle, last;
    // All three chords are in the beam, but only the first starts it. The plain note after them
    // has no beam flag and must stay outside.
    first.inBeam = first.startsBeam = middle.inBeam = last.inBeam = true;
    first.code = middle.code = last.code = 4;
    // A chord symbol item: header dx, dy, flags (symbol), strings, root, quality/bass.
    const Bytes chordSymbol = Text(14, {0, 0, 2, 0xff, 0xff, uint8_t(15 | (18 & 7) << 5), uint8_t((18 >> 3) | 7 << 3)});
    // In the chord symbol's last two bytes the 18 is split: its low three bits sit above the 15,
    // giving 79, and the rest sits below the 7, giving 58.
    InstallStaves({Join({Place(100, 200), Clef(1), Time(2, 4), chordSymbol, Chord(first), Chord(middle), Chord(last),
                         Note(4, 4), Bar(), Slur(64), Hairpin(true, 0, 10), Note(5, 4), Note(5, 5), Bar(),
                         MultiBarRest(4), Bar(), SystemBreak(), PageBreak(), End()})});
    const NiffRecorder r = Record();
    const std::string s = Staff(r, 0, true);
    // Table: name, short name, the chord's name, the rest's bar count.
    ASSERT_EQ(r.strings.size(), 4u) << s;
    EXPECT_EQ(r.strings[3], "4");
    EXPECT_NE(s.find("chrd 2|"), std::string::npos) << s;
    // The two numbers of a beam node are the chords before and after it: 0,2 then 1,1 then 2,0. As
    // with ties, the first node also states the total, 3.
    EXPECT_NE(s.find("stem |  +47 0|  +22 0,1,0|beam 0,2|  +18 0|  +28 3|note"), std::string::npos) << s;
    EXPECT_NE(s.find("beam 1,1|  +18 0|note"), std::string::npos) << s;
    EXPECT_NE(s.find("beam 2,0|  +18 0|note"), std::string::npos) << s;
    EXPECT_EQ(CountIn(s, "beam "), 3) << s;
    EXPECT_EQ(CountIn(s, "slur |"), 2) << s;
    // The slur and the hairpin both have id 0, so ids are counted separately for each kind of
    // symbol.
    EXPECT_NE(s.find("slur |  +44 1|  +18 0|  +28 2|"), std::string::npos) << s;
    EXPECT_NE(s.find("hrpn 2|  +44 1|  +18 0|  +28 2|"), std::string::npos) << s;
    // The rest's bar count follows the chord's name in the table: two empty names take two bytes,
    // then come the name and its terminator.
    EXPECT_NE(s.find("text " + std::to_string(2 + r.strings[2].size() + 1) + "|"), std::string::npos) << s;
}

TEST_F(NiffExportTest, TabNotesWriteFretAndStringWithoutAccidentals)
{
    // The last byte of the chord holds the string in its top three bits and the fret in the low
    // five, so this is fret 3 on string 0. The second byte is the note value, 6, shifted left by
    // two.
    InstallStaves({Join({Place(100, 200), Clef(8), Bytes{0x0c, 0x18, 0, 0, 0, uint8_t(0 << 5 | 3)}, Bar(),
                         SystemBreak(), PageBreak(), End()})});
    SetStaffLines(1, 6, true);
    const std::string s = Staff(Record(), 0);
    EXPECT_NE(s.find("gttb 3,0"), std::string::npos) << s;
    EXPECT_EQ(s.find("acdl"), std::string::npos) << s;
}

// Export to a real file.

class NiffFileTest : public NiffExportTest {
protected:
    void SetUp() override
    {
        NiffExportTest::SetUp();
        // The process id keeps test runs at the same time out of each other's folders.
        folder_ = "/tmp/vt-niff-" + std::to_string(getpid());
        std::system(("mkdir -p " + folder_).c_str());
        path_ = folder_ + "/score.nif";
        // Widens byte by byte, which is right only because the path is plain ASCII.
        wide_ = std::u16string(path_.begin(), path_.end());
        // A marker value: an export must not make the new file the current document, so the tests
        // check that it is still here.
        CurrentDocumentPath = u"before";
    }
    void TearDown() override
    {
        // Setting VT_KEEP in the environment leaves the folder in place for a look at the written
        // files.
        if (!getenv("VT_KEEP")) std::system(("rm -rf " + folder_).c_str());
        NiffExportTest::TearDown();
    }
    std::string Contents() const
    {
        std::ifstream in(path_, std::ios::binary);
        // A file that cannot be opened gives an empty string, not an error.
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    int FilesInFolder() const
    {
        int n = 0;
        // Names with a leading dot are left out, which also drops the folder's own "." and ".."
        // entries.
        if (DIR* d = opendir(folder_.c_str())) {
            while (const dirent* e = readdir(d))
                n += e->d_name[0] != '.';
            closedir(d);
        }
        return n;
    }
    std::string folder_, path_;
    std::u16string wide_;
};

Bytes TwoSystems()
{
    return Join({Place(100, 200), Clef(1), Time(4, 4), Note(6, 0), Text(1, {0, 2}, u"la"), Note(6, 2), Bar(),
                 SystemBreak(), Place(100, 600), Tie(), Note(6, 4), Note(6, 4), Bar(4), SystemBreak(), PageBreak(),
                 End()});
}

// The chunk tree a RIFF reader finds: "(NIFF" "(setp" ... ")" and each chunk's id.
std::string TreeFromRecorder(const NiffRecorder& r)
{
    // Tag lines are dropped because tags lie inside a chunk's data, where a reader that knows only
    // RIFF does not see them as chunks.
    std::string out;
    for (const std::string& l : r.lines)
        if (l.rfind("  +", 0) != 0)
            out += (out.empty() ? "" : "|") + (l[0] == '(' || l[0] == ')' ? l : l.substr(0, 4));
    return out;
}

TEST_F(NiffFileTest, FileHoldsTheChunkTreeAndLeavesTheDocumentAlone)
{
    InstallStaves({TwoSystems()});
    SetStaffName(1, u"Fl\u00fbte");
    OutputDocumentName = u"score";
    // Set to true so that an export that clears the flag, as a save would, is noticed.
    ScoreModified = true;
    ASSERT_TRUE(ExportNiff(wide_.c_str()));
    EXPECT_EQ(CurrentDocumentPath, u"before");
    EXPECT_EQ(OutputDocumentName, u"score");
    EXPECT_TRUE(ScoreModified);
    ScoreModified = false;
    const std::string bytes = Contents();
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFX");
    EXPECT_EQ(bytes.substr(8, 4), "NIFF");
    // RIFX files store numbers with the high byte first. The size leaves out the id and the size
    // field themselves, hence the 8 added below.
    const uint32_t size = uint32_t(uint8_t(bytes[4])) << 24 | uint32_t(uint8_t(bytes[5])) << 16 |
                          uint32_t(uint8_t(bytes[6])) << 8 | uint8_t(bytes[7]);
    EXPECT_EQ(size + 8, bytes.size());
    // The explicit length of 6 keeps the terminator in the search, so the name must be followed by
    // a zero byte in the file.
    EXPECT_NE(bytes.find(std::string("Fl\xfbte\0", 6)), std::string::npos);
    // Only the score itself may be left, with no working file beside it. This must be checked
    // before the dump and the script add files of their own.
    EXPECT_EQ(FilesInFolder(), 1);

    // Our dump tool walks the whole file: the part points at the name, the lyric at its text.
    const std::string dumpPath = folder_ + "/dump.txt";
    ASSERT_EQ(std::system(("'" + std::string(VT_NIFFDUMP) + "' '" + path_ + "' > '" + dumpPath + "'").c_str()), 0);
    std::ifstream dumpIn(dumpPath);
    const std::string dump((std::istreambuf_iterator<char>(dumpIn)), {});
    EXPECT_NE(dump.find("'part' 14: 0 0 6 1 -1 -1 0"), std::string::npos) << dump;
    EXPECT_NE(dump.find("[0] \"Fl\\xfbte\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("[11] \"la\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("'lyrc' 17: 11 0"), std::string::npos) << dump;
    EXPECT_EQ(CountIn(dump, "LIST 'staf'"), 2) << dump;

    // Python's RIFF reader walks the file into the same tree the export wrote.
    if (std::system("/usr/bin/python3 -c 'import chunk' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with its chunk module is not installed";
    // For a list, the four type bytes are already read, so its contents end at the current
    // position plus the size less 4. An odd size is followed by a pad byte, which the last seek
    // steps over.
    const std::string script =
        "import chunk,sys,warnings\n"
        "warnings.simplefilter('ignore')\n"
        "out=[]\n"
        "def walk(f,end):\n"
        "  while f.tell()<end:\n"
        "    c=chunk.Chunk(f,bigendian=True,inclheader=False)\n"
        "    n=c.getname().decode('latin-1')\n"
        "    if n in ('RIFX','LIST'):\n"
        "      t=c.read(4).decode('latin-1'); out.append('('+t)\n"
        "      e=f.tell()+c.getsize()-4; walk(f,e); out.append(')')\n"
        "      f.seek(e+(c.getsize()&1))\n"
        "    else:\n"
        "      out.append(n); c.skip()\n"
        "f=open(sys.argv[1],'rb'); f.seek(0,2); e=f.tell(); f.seek(0)\n"
        "walk(f,e)\n"
        "open(sys.argv[2],'w').write('|'.join(out))\n";
    const std::string scriptPath = folder_ + "/walk.py", treePath = folder_ + "/tree.txt";
    // The unnamed stream is closed at the end of this statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(scriptPath) << script;
    ASSERT_EQ(std::system(("/usr/bin/python3 -W ignore " + scriptPath + " " + path_ + " " + treePath).c_str()), 0);
    std::ifstream in(treePath);
    const std::string tree((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(tree, TreeFromRecorder(Record()));
}

TEST_F(NiffFileTest, FailedCheckLeavesNoFileAndTheDocumentAlone)
{
    // A chord of note value 9 fails the reader's checks.
    InstallStaves({Join({Place(100, 200), Clef(1), Bytes{0x0c, 9 << 2, 0, 0, 0, 16}, Bar(), SystemBreak(),
                         PageBreak(), End()})});
    // An older file stands at the target, so the test can tell whether a failed export replaces or
    // cuts it.
    std::ofstream(path_) << "old";
    // Must exist before the export, so that the alert is collected here and can be compared.
    CaughtAlerts alerts;
    EXPECT_FALSE(ExportNiff(wide_.c_str()));
    ASSERT_EQ(alerts.texts.size(), 1u);
    // The file's name in quotes on the first line, the message's own text after it.
    const std::u16string named = u"\u201C" + wide_ + u"\u201D\n";
    EXPECT_EQ(alerts.texts[0].substr(0, named.size()), named);
    EXPECT_EQ(alerts.texts[0].substr(named.size(), 20), MessageText("ER_exportniff").substr(0, 20));
    EXPECT_EQ(Contents(), "old");
    // Still only the old file: whatever was written before the check failed has been removed.
    EXPECT_EQ(FilesInFolder(), 1);
    EXPECT_EQ(CurrentDocumentPath, u"before");
}

TEST_F(NiffFileTest, FolderThatCannotBeWrittenReturnsFalse)
{
    InstallStaves({TwoSystems()});
    const std::u16string missing = u"/nonexistent-vt-folder/score.nif";
    CaughtAlerts alerts;
    EXPECT_FALSE(ExportNiff(missing.c_str()));
    EXPECT_EQ(CurrentDocumentPath, u"before");
    // The same report as the other writers give: the folder is named, and why.
    ASSERT_EQ(alerts.texts.size(), 1u);
    // The alert is UTF-16 and is converted so that it can be compared with the UTF-8 literal,
    // which has curly quotes. It names the missing folder, not the score file.
    const std::string text = WideToUtf8(alerts.texts[0].c_str());
    EXPECT_NE(text.find("“/nonexistent-vt-folder” does not exist"), std::string::npos) << text;
}

} // namespace
