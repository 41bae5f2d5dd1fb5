/*
 * Builds small scores from item streams, exports them to MusicXML text and reads that text back
 * into plain records the tests can compare. Parse plays the part of a program reading the file: it
 * keeps a clock for each measure, so that onsets and bar lengths come from the written durations,
 * backups and forwards and not from the score. The fixture's Build also passes each document it
 * exports to xmllint unless told not to. The score, the page sizes, the message folder and the
 * instrument dictionary are global; SetUp sets them and TearDown clears the score and the
 * dictionary. A test installs its staves first, then sets staff names or line counts, then calls
 * Build. Further tests call the XML writer, the chord kind table and the channel numbering
 * directly.
 */
#include "ExportStreams.h"
#include "../score/StreamBuilder.h"

#include "export/ExportError.h"
#include "export/ExportWriteFailure.h"
#include "OrdinaryUser.h"
#include "export/MusicXMLExport.h"
#include "export/MXMLOutput.h"
#include "export/MXMLTextReaders.h"
#include "platform/AlertBox.h"
#include "platform/FileLayer.h"
#include "platform/Messages.h"
#include "score/InstrumentDictionary.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"

#include <QString>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace exporttest;

namespace {

// What the tests look at in a written document.
struct NoteInfo {
    std::string pitch; // "C4", "F#5", "rest", "x:E4" for unpitched
    // Stays -1 for a note written without a duration element, as grace notes are; such a note
    // keeps an onset of -1 too and does not move the clock.
    int duration = -1;
    int voice = 0;
    std::string type;
    bool chord = false, grace = false;
    std::string ties;    // "start", "stop", "stopstart"
    std::string tuplet;  // start / stop
    std::string beams;   // level 1 first: b(egin), c(ontinue), e(nd), > forward hook, < backward hook
    std::string lyric;
    std::string other;   // notations and marks, space separated
    int measure = 0;
    int onset = -1;      // divisions from the start of its measure, as a reader of the file counts
};

// One part as read back. The events list keeps the order of the elements in the file, which is how
// the tests check where backups, bar lines and page prints stand between the notes.
struct Part {
    std::string id;
    int divisions = 0;
    int measures = 0;
    std::vector<NoteInfo> notes;
    std::vector<std::string> events; // "m1", "backup2", "forward1", "note", "bar:right:light-heavy", ...
    // The furthest point the clock reached, so a backup does not shorten it: a half note, a backup
    // of 2 and a whole note give 4, not 6.
    std::map<int, int> measureLength; // measure number -> sum of its durations at the end
};

// The parsed document beside its raw text. When the error is "export failed" there are no parts,
// so a test must check the number of parts before it takes one.
struct Document {
    std::vector<Part> parts;
    std::map<std::string, std::string> partList; // id -> "name|channel|program"
    std::string all;
    std::string error;
};

// Reads on past the element's own end tag, so Parse gets no end event for it. Elements whose end
// Parse acts on, note and measure, must therefore not be read with this.
std::string ElementText(QXmlStreamReader& r) { return r.readElementText(QXmlStreamReader::IncludeChildElements).toStdString(); }

// One forward pass over the XML. The part and note pointers say where the next child element
// belongs, and the chain of names below sorts each start tag to the record it fills.
Document Parse(const std::string& xml)
{
    Document doc;
    doc.all = xml;
    QXmlStreamReader r(QByteArray::fromStdString(xml));
    // Points into doc.parts and is taken anew each time a part is added, since growing the vector
    // may move its elements. The note pointer follows the same rule within a part's notes.
    Part* part = nullptr;
    NoteInfo* note = nullptr;
    std::string scorePart;
    // The time variable is the reader's position in divisions, end the furthest position so far,
    // and lastOnset the start of the last note that had a duration. The first two go back to 0 at
    // each measure.
    int measure = 0, time = 0, end = 0, lastOnset = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isEndElement()) {
            const std::string name = r.name().toString().toStdString();
            // Once the note is closed, later elements can no longer be added to it by mistake.
            if (name == "note")
                note = nullptr;
            if (name == "measure" && part)
                part->measureLength[measure] = std::max(time, end);
            continue;
        }
        if (!r.isStartElement())
            continue;
        const std::string name = r.name().toString().toStdString();
        const auto attr = [&](const char* a) { return r.attributes().value(a).toString().toStdString(); };
        // The part list comes before the parts. The id is kept so that the channel, program and
        // name elements that follow add to one string in document order, such as "[Bass] ch2 pr53
        // ".
        if (name == "score-part") {
            scorePart = attr("id");
        } else if (name == "midi-channel") {
            doc.partList[scorePart] += "ch" + ElementText(r) + " ";
        } else if (name == "midi-program") {
            doc.partList[scorePart] += "pr" + ElementText(r) + " ";
        } else if (name == "midi-unpitched") {
            doc.partList[scorePart] += "un" + ElementText(r) + " ";
        } else if (name == "instrument-name") {
            doc.partList[scorePart] += "[" + ElementText(r) + "] ";
        } else if (name == "part") {
            doc.parts.emplace_back();
            part = &doc.parts.back();
            part->id = attr("id");
        } else if (!part) {
            // Before the first part begins, whatever is not in the part list is passed over, so
            // header elements cannot reach the code below, which uses the part without a check.
            continue;
        } else if (name == "measure") {
            ++part->measures;
            measure = std::stoi(attr("number"));
            time = end = 0;
            part->events.push_back("m" + attr("number"));
        } else if (name == "divisions") {
            part->divisions = std::stoi(ElementText(r));
        } else if (name == "backup" || name == "forward") {
            // Steps to the first child, which is the duration; the number is that child's text.
            r.readNextStartElement();
            const int d = std::stoi(ElementText(r));
            // A backup moves the clock back and a forward moves it on. After a half note at 1
            // division per quarter, "backup2" takes time from 2 to 0 while end stays 2.
            time += name == "backup" ? -d : d;
            end = std::max(end, time);
            part->events.push_back(name + std::to_string(d));
        } else if (name == "barline") {
            part->events.push_back("bar:" + attr("location"));
        } else if (name == "bar-style" || name == "repeat" || name == "ending") {
            std::string v = name == "bar-style" ? ElementText(r) : attr(name == "repeat" ? "direction" : "type");
            // The children of a barline are joined to the event the barline just added, in file
            // order, which gives strings such as "bar:right:light-heavy:stop:backward".
            part->events.back() += ":" + v;
        } else if (name == "print") {
            part->events.push_back("print");
        } else if (name == "attributes") {
            part->events.push_back("attributes");
        } else if (name == "note") {
            part->notes.emplace_back();
            note = &part->notes.back();
            note->measure = measure;
            part->events.push_back("note");
        } else if (note) {
            // The pitch is put together from its elements in the order they are written: step F,
            // alter 2 and octave 5 become "F##5". An unpitched note first gets "x:", then its
            // display step and octave.
            if (name == "rest") note->pitch = "rest";
            else if (name == "chord") note->chord = true;
            else if (name == "grace") note->grace = true;
            else if (name == "step" || name == "display-step") note->pitch += ElementText(r);
            else if (name == "alter") {
                const int a = std::stoi(ElementText(r));
                note->pitch += a == 1 ? "#" : a == -1 ? "b" : a == 2 ? "##" : "bb";
            } else if (name == "octave" || name == "display-octave") note->pitch += ElementText(r);
            else if (name == "unpitched") note->pitch = "x:";
            else if (name == "duration") {
                note->duration = std::stoi(ElementText(r));
                // A chord note starts with the note before it, but the clock has already moved
                // past that one. With a half note triad at 0, the first head takes time to 2 and
                // the other two get their onset 0 from lastOnset.
                note->onset = note->chord ? lastOnset : time;
                lastOnset = note->onset;
                // Chord notes do not move the clock, or a triad of half notes would count as 6
                // quarters and not 2.
                if (!note->chord) {
                    time += note->duration;
                    end = std::max(end, time);
                }
            } else if (name == "voice") note->voice = std::stoi(ElementText(r));
            else if (name == "type") note->type = ElementText(r);
            else if (name == "tie") note->ties += attr("type");
            else if (name == "tuplet") note->tuplet += attr("type");
            else if (name == "beam") {
                // The hooks need signs of their own: cut to its first letter, "backward hook"
                // would look like "begin". The other values become b, c and e. One character is
                // added per beam element, so the position in the string is the level.
                const std::string v = ElementText(r);
                note->beams += v == "forward hook" ? ">" : v == "backward hook" ? "<" : v.substr(0, 1);
            }
            else if (name == "text") note->lyric += ElementText(r);
            else if (name == "syllabic") note->lyric += ElementText(r) + ":";
            else if (name == "slur") note->other += "slur-" + attr("type") + " ";
            else if (name == "tied") note->other += "tied-" + attr("type") + " ";
            else if (name == "accidental") note->other += "acc-" + ElementText(r) + " ";
            else if (name == "staccato" || name == "fermata" || name == "accent") note->other += name + " ";
            else if (name == "string" || name == "fret") note->other += name + ElementText(r) + " ";
            else if (name == "actual-notes") note->other += "tm" + ElementText(r);
            else if (name == "normal-notes") note->other += ":" + ElementText(r);
            else if (name == "normal-type") note->other += ":" + ElementText(r) + " ";
            else if (name == "instrument") note->other += "inst-" + attr("id") + " ";
        }
    }
    // A syntax error also ends the loop above, so the document may hold the parts read up to that
    // point along with the error text.
    if (r.hasError())
        doc.error = r.errorString().toStdString();
    return doc;
}

std::string SchemaFolder() { return std::string(VT_FIXTURES_DIR) + "/../../../shared/schemas"; }

// Validation against the 2.0 DTD and XSD with xmllint; empty when valid. Without the schemas or
// xmllint nothing can be checked, and that is a failure too, not a pass.
std::string Validate(const std::string& xml)
{
    // The text goes to a temporary file, which xmllint checks against the DTD first and then the
    // XSD. The result is the text of the problems found, so a test can show it by comparing with
    // an empty string.
    const std::string schemas = SchemaFolder();
    if (!std::ifstream(schemas + "/catalog.xml"))
        return "cannot validate: no schema catalog in " + schemas;
    if (std::system("command -v xmllint > /dev/null 2>&1") != 0)
        return "cannot validate: xmllint is not installed (libxml2-utils)";
    // The process number keeps test programs running at the same time out of each other's files.
    // Within one process the same name is used again, as both files are removed before returning.
    const std::string file = "/tmp/vt-mxml-" + std::to_string(getpid()) + ".musicxml";
    // The stream is a temporary object, closed at the end of the statement, so the whole text is
    // on disk before xmllint opens it.
    std::ofstream(file, std::ios::binary) << xml;
    const std::string log = file + ".log";
    // The catalog lets xmllint find the DTD in the local folder, and --nonet keeps it from
    // fetching one over the network, so the check does not depend on a connection.
    const std::string env = "XML_CATALOG_FILES=" + schemas + "/catalog.xml ";
    const std::string dtd = env + "xmllint --nonet --noout --valid " + file + " > " + log + " 2>&1";
    const std::string xsd = env + "xmllint --nonet --noout --schema " + schemas + "/musicxml-2.0/musicxml.xsd " +
                            file + " >> " + log + " 2>&1";
    // The XSD run is left out when the DTD run fails. When both run, the second adds to the log
    // with >> so that it does not wipe what the first wrote.
    const bool ok = std::system(dtd.c_str()) == 0 && std::system(xsd.c_str()) == 0;
    std::string out;
    if (!ok) {
        std::ifstream in(log);
        out.assign(std::istreambuf_iterator<char>(in), {});
        // An empty result means valid, so a failed run that logged nothing must still return some
        // text.
        if (out.empty())
            out = "invalid";
    }
    std::remove(file.c_str());
    std::remove(log.c_str());
    return out;
}

// Gives each test the same page measures, messages and instrument names. The numbers the tests
// expect, such as layout widths and program numbers, hold for these settings.
class MusicXMLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetMessageTableFolder(std::string(VT_RESOURCE_DIR) + "/Messages");
        const std::string dictionary = std::string(VT_RESOURCE_DIR) + "/GeneralMIDI.txt";
        // The path is widened one byte at a time, which is right for a plain ASCII folder name.
        SetInstrumentDictionaryFile(std::u16string(dictionary.begin(), dictionary.end()).c_str());
        // In tenths of a millimetre. The layout numbers in the tests follow from the staff height:
        // 40 tenths of a staff space to 70 units, so changing it changes the expected page height
        // and wedge sizes.
        ScoreStaffHeight = 70;
        ScorePageHeight = 2970;
        ScorePageWidth = 2100;
    }
    // These settings are global to the process; left in place, the score and the dictionary chosen
    // here would reach the tests that run after this one.
    void TearDown() override
    {
        ClearScore();
        SetInstrumentDictionaryFile(u"");
        ResetInstrumentDictionary();
    }

    // For scores that need nothing beyond their streams. A test that also sets staff names, line
    // counts or page texts calls InstallStaves itself, makes its settings and then calls Build.
    Document Export(const std::vector<Bytes>& staves, bool validate = true)
    {
        // The comma operator drops whatever InstallStaves gives back; the exported document alone
        // is judged.
        if (InstallStaves(staves), true) {}
        return Build(validate);
    }
    // Exports the score as it stands now and parses the result. A failed export returns a document
    // with an error and no parts, without validating anything.
    Document Build(bool validate = true)
    {
        std::string xml;
        Document d;
        if (!BuildMusicXMLDocument(xml)) {
            d.error = "export failed";
            return d;
        }
        d = Parse(xml);
        if (validate) {
            const std::string problems = Validate(xml);
            // An expectation and not an assertion: an invalid document fails the test, yet the
            // test's own checks still run and show what else is different.
            EXPECT_EQ(problems, "") << xml;
        }
        return d;
    }
    // Notes in file order as pitch and duration in divisions, for example "E4/1 rest/4". Rests and
    // chord notes are listed like any other note.
    static std::string Pitches(const Part& p)
    {
        std::string out;
        for (const NoteInfo& n : p.notes)
            out += (out.empty() ? "" : " ") + n.pitch + "/" + std::to_string(n.duration);
        return out;
    }
    static std::string Events(const Part& p)
    {
        std::string out;
        for (const std::string& e : p.events)
            out += (out.empty() ? "" : " ") + e;
        return out;
    }
};

// Two full 4/4 bars in a key of one sharp. Value code 5 is a quarter and 6 a half; step 0 is E4 in
// this clef and each step goes up one staff place, so step 1 is an F that the key makes F#4.
Bytes Simple()
{
    return Join({Clef(1), Key(1, true), Time(4, 4), Note(5, 0), Note(5, 1), Note(5, 2), Note(5, 3), Bar(),
                 Note(6, 4), Note(6, 5), Bar(7), SystemBreak(), End()});
}

TEST_F(MusicXMLTest, OneStaffScore)
{
    InstallStaves({Simple()});
    SetStaffName(1, u"Violin");
    const Document d = Build();
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.parts.size(), 1u);
    const Part& p = d.parts[0];
    EXPECT_EQ(p.id, "P1");
    EXPECT_EQ(p.divisions, 1);
    EXPECT_EQ(p.measures, 2);
    EXPECT_EQ(Pitches(p), "E4/1 F#4/1 G4/1 A4/1 B4/2 C5/2");
    EXPECT_NE(d.all.find("<score-part id=\"P1\">"), std::string::npos);
    EXPECT_NE(d.all.find("<score-instrument id=\"P1-I1\">"), std::string::npos);
    // Looking backwards from position 0 can match only at the start, so this means "begins with".
    // The program number after "pr" is left open.
    EXPECT_EQ(d.partList.at("P1").rfind("[Violin] ch1 pr", 0), 0u);
    EXPECT_NE(d.all.find("<bar-style>light-heavy</bar-style>"), std::string::npos);
    EXPECT_NE(d.all.find("<millimeters>70</millimeters>"), std::string::npos);
    // Page height 2970 at staff height 70 gives 2970 x 40 / 70 = 1697.1, written as 1697.
    EXPECT_NE(d.all.find("<page-height>1697</page-height>"), std::string::npos);
    EXPECT_NE(d.all.find("<work-title></work-title>"), std::string::npos);
    // ASCII with CR LF line ends, one space of indent per open element.
    EXPECT_NE(d.all.find("\r\n    <measure number=\"1\">") == std::string::npos ? d.all.find("\r\n  <measure number=\"1\">")
                                                                               : 0,
              std::string::npos);
    EXPECT_EQ(p.measureLength.at(1), 4);
    EXPECT_EQ(p.measureLength.at(2), 4);
}

TEST_F(MusicXMLTest, StaffWithoutLeadingAttributesKeepsItsNotes)
{
    const Document d = Export({Join({Note(5, 0), Note(5, 0), Note(6, 0), Bar(), SystemBreak(), End()})});
    ASSERT_EQ(d.parts.size(), 1u);
    EXPECT_EQ(d.parts[0].divisions, 1);
    EXPECT_EQ(d.parts[0].notes.size(), 3u);
    // Though the stream has no clef, key or time, the first measure still opens with an attributes
    // element, which is where the divisions are given. The 13 characters are the whole of "m1
    // attributes".
    EXPECT_EQ(Events(d.parts[0]).substr(0, 13), "m1 attributes");
}

TEST_F(MusicXMLTest, TripletsAndDivisions)
{
    const Document d = Export({Join({Clef(1), Time(2, 4), Note(5, 4), Tuplet(32, 0, 3, 8), Note(4, 4), Note(4, 5),
                                     Note(4, 6), Bar(), Note(4, 4), Note(4, 4), Note(3, 4), Note(3, 4), Note(3, 4),
                                     Note(3, 4), Bar(), SystemBreak(), End()})});
    ASSERT_EQ(d.parts.size(), 1u);
    const Part& p = d.parts[0];
    // A sixteenth needs a quarter that divides by 4 and a triplet eighth one that divides by 3, so
    // 12 is the smallest that serves both. The triplet eighth is then 12 / 3 = 4.
    EXPECT_EQ(p.divisions, 12);
    ASSERT_GE(p.notes.size(), 4u);
    EXPECT_EQ(p.notes[1].duration, 4);
    EXPECT_EQ(p.notes[1].tuplet, "start");
    EXPECT_EQ(p.notes[3].tuplet, "stop");
    EXPECT_NE(p.notes[1].other.find("tm3:2:eighth"), std::string::npos);
    // Bar 1 is a quarter of 12 and three triplet eighths of 4; bar 2 is two eighths of 6 and four
    // sixteenths of 3. Both come to 24.
    EXPECT_EQ(p.measureLength.at(1), 24);
    EXPECT_EQ(p.measureLength.at(2), 24);
}

TEST_F(MusicXMLTest, HalfNoteTripletsAreWholeDivisions)
{
    const Document d = Export({Join({Clef(1), Tuplet(128, 0, 3, 2), Note(6, 4), Note(6, 4), Note(6, 4), Bar(),
                                     SystemBreak(), End()})});
    ASSERT_EQ(d.parts.size(), 1u);
    const Part& p = d.parts[0];
    // With 1 division per quarter a triplet half would last 4/3, which cannot be written. With 3,
    // a half is 6, the triplet half 4, and three of them fill the bar of 12.
    EXPECT_EQ(p.divisions, 3);
    ASSERT_EQ(p.notes.size(), 3u);
    EXPECT_EQ(p.notes[0].duration, 4);
    EXPECT_EQ(p.measureLength.at(1), 12);
}

// A chord of one head at the step, in the voice, starting where the chord before it started or not.
Bytes VoiceChord(int code, int step, int voice, bool sharesStart)
{
    ChordSpec c;
    c.code = code;
    c.voice = voice;
    c.heads = {{step}};
    c.sharesStart = sharesStart;
    return Chord(c);
}

TEST_F(MusicXMLTest, TwoVoicesBackUp)
{
    // The shared-start chord starts where the chord before it started.
    const Document d =
        Export({Join({Clef(1), Note(6, 4), VoiceChord(7, -2, 1, true), Note(6, 4), Bar(), SystemBreak(), End()})});
    ASSERT_EQ(d.parts.size(), 1u);
    const Part& p = d.parts[0];
    // The half note takes the clock to 2; backup 2 puts the second voice's whole note at 0, which
    // takes it to 4; backup 2 then returns to 2 for the first voice's second half note. The
    // measure ends at 4.
    EXPECT_NE(Events(p).find("note backup2 note backup2 note"), std::string::npos) << Events(p);
    // Voices count from 0 in the items and from 1 in the file.
    EXPECT_EQ(p.notes[1].voice, 2);
    EXPECT_EQ(p.measureLength.at(1), 4);
}

// Each note's measure and onset in divisions, as a reader of the file places it: "m1:E5@0 ...".
std::string Onsets(const Part& p)
{
    std::string out;
    for (const NoteInfo& n : p.notes)
        out += (out.empty() ? "" : " ") + ("m" + std::to_string(n.measure)) + ":" + n.pitch + "@" +
               std::to_string(n.onset);
    return out;
}

TEST_F(MusicXMLTest, VoicesStartWhereTheirColumnStands)
{
    // Bars as read pages give them. An item without the shared-start bit opens a new column: a voice
    // that enters there starts at that column's time, not at the bar's start, and each measure is as
    // long as the columns add up to (an over-full one too), the next one starting from nothing.
    const auto at = VoiceChord;
    // In the second case a sixteenth is 1 division: an eighth fills 0-2 and a quarter 2-6, a
    // sixteenth and the second voice's half note start at 6, then a quarter at 7 and a half at 11
    // end the bar at 19, not 16. In the fourth, E4 stands at 4, where D4 of its own voice ends,
    // although the first voice is done at 2.
    const struct {
        const char* name;
        Bytes bar;
        int divisions;
        std::string onsets;
        int length;
    } cases[] = {
        {"second voice enters in the second column",
         Join({at(5, 7, 0, false), at(5, -1, 1, false), at(5, 8, 0, true), at(6, 0, 1, false), at(6, 9, 0, true)}),
         1, "m1:E5@0 m1:D4@1 m1:F5@1 m1:E4@2 m1:G5@2 m2:B4@0", 4},
        {"short notes read where grace notes stand make the bar over-full",
         Join({at(4, 6, 0, false), at(5, 5, 1, false), at(3, 2, 0, false), at(6, 5, 1, true), at(5, 1, 0, false),
               at(6, 0, 0, false)}),
         4, "m1:D5@0 m1:C5@2 m1:G4@6 m1:C5@6 m1:F4@7 m1:E4@11 m2:B4@0", 19},
        {"a late whole note runs past the bar; the first voice's silence under it takes no rests",
         Join({at(6, 5, 0, false), at(7, 6, 1, false)}), 1, "m1:C5@0 m1:D5@2 m2:B4@0", 6},
        {"a second voice that runs on to the pickup's end leaves the first voice's end unpadded",
         Join({at(3, 5, 0, false), at(5, -1, 1, true), at(3, 6, 0, false), at(5, 0, 1, false)}), 4,
         "m1:C5@0 m1:D4@0 m1:D5@1 m1:E4@4 m2:B4@0", 8},
    };
    for (const auto& c : cases) {
        // The whole note in the bar after the tested one must stand at 0 and last 4 quarters,
        // which shows that an over-full or short first bar does not shift what follows.
        const Document d = Export({Join({Clef(1), Time(4, 4), c.bar, Bar(), Note(7, 4), Bar(), SystemBreak(), End()})});
        ASSERT_EQ(d.parts.size(), 1u) << c.name;
        const Part& p = d.parts[0];
        EXPECT_EQ(p.divisions, c.divisions) << c.name;
        EXPECT_EQ(Onsets(p), c.onsets) << c.name << "\n" << Events(p);
        EXPECT_EQ(p.measureLength.at(1), c.length) << c.name;
        EXPECT_EQ(p.measureLength.at(2), 4 * c.divisions) << c.name;
    }
}

TEST_F(MusicXMLTest, OnlyTimeNoVoiceFillsIsPadded)
{
    // The second bar's quarter in voice 1 and half note in voice 2 leave its second half empty:
    // rests fill that half, none stands under the half note.
    const Document d = Export({Join({Clef(1), Time(4, 4), Note(7, 4), Bar(), Note(5, 5), VoiceChord(6, -1, 1, true),
                                     Bar(), SystemBreak(), End()})});
    ASSERT_EQ(d.parts.size(), 1u);
    const Part& p = d.parts[0];
    // The first voice is silent from 1 to 2, but the half note D4 sounds there, so the first rest
    // stands at 2, where the longer voice ends.
    EXPECT_EQ(Onsets(p), "m1:B4@0 m2:C5@0 m2:D4@0 m2:rest@2 m2:rest@3") << Events(p);
    EXPECT_EQ(p.measureLength.at(2), 4);
}

TEST_F(MusicXMLTest, TiesChordsAndHighNotes)
{
    ChordSpec triad;
    triad.code = 6;
    triad.heads = {{0}, {2}, {4}};
    const Document d = Export({Join({Clef(1), Tie(), Note(6, 4), Note(6, 4), Bar(), Chord(triad), Note(6, 19),
                                     Bar(), SystemBreak(), End()})});
    ASSERT_EQ(d.parts.size(), 1u);
    const Part& p = d.parts[0];
    ASSERT_EQ(p.notes.size(), 6u);
    // A tie is written twice, as a tie element for the sound and a tied element for the drawn
    // curve; both are checked for the first note.
    EXPECT_EQ(p.notes[0].ties, "start");
    EXPECT_NE(p.notes[0].other.find("tied-start"), std::string::npos);
    EXPECT_EQ(p.notes[1].ties, "stop");
    // The first head of a chord is a plain note and the heads after it carry the chord element,
    // which tells a reader to start them at the same time.
    EXPECT_FALSE(p.notes[2].chord);
    EXPECT_TRUE(p.notes[3].chord && p.notes[4].chord);
    // The top place of a treble staff is C7.
    EXPECT_EQ(p.notes[5].pitch, "C7");
}

TEST_F(MusicXMLTest, AccidentalsHoldToTheBarLine)
{
    // The raw item is a quarter whose last byte packs the accidental above bit 5 and the step plus
    // 12 in the five bits below. Here that is 8 + 12 = 20 with code 4, so the F5 place again, now
    // with a sign.
    const Document d = Export({Join({Clef(1), Time(3, 4), Note(5, 8), Bytes{0x0c, 0x14, 0, 0, 0, uint8_t((8 + 12) | 4 << 5)},
                                     Note(5, 8), Bar(), Note(6, 8), Note(5, 0), Bar(), Key(2, false), Note(6, 4), Note(5, 4),
                                     Bar(), SystemBreak(), End()})});
    ASSERT_EQ(d.parts.size(), 1u);
    const Part& p = d.parts[0];
    // Stored code 4 is the double sharp.
    EXPECT_EQ(Pitches(p), "F5/1 F##5/1 F##5/1 F5/2 E4/1 Bb4/2 Bb4/1");
    EXPECT_NE(p.notes[1].other.find("acc-double-sharp"), std::string::npos);
    // The second F##5 is written without a sign, because the one before it still holds in this
    // bar. After the bar line the same step is a plain F5, and after the change to two flats step
    // 4 sounds as Bb4.
    EXPECT_EQ(p.notes[2].other.find("acc-"), std::string::npos);
}

// A chord of a beam group: 's' begins the group, 'c' goes on with it, 'n' is not beamed, 'g' is a
// grace chord marked as going on with it.
Bytes BeamChord(int code, char role, int voice = 0, int dots = 0)
{
    // Each role but 'n' sets the in-beam flag, and only 's' also marks a start. A group is thus
    // known by its first chord and the flag on those after it.
    ChordSpec c;
    c.code = code;
    c.dots = dots;
    c.voice = voice;
    c.inBeam = role != 'n';
    c.startsBeam = role == 's';
    c.grace = role == 'g';
    return Chord(c);
}

// A chord going on with a beam group that has no heads: nothing of it is drawn or written.
Bytes Headless(int code)
{
    ChordSpec c;
    c.code = code;
    c.heads = {};
    c.inBeam = true;
    return Chord(c);
}

// The beams of each chord ("-" for none), chords apart by spaces; rests and chord notes left out.
std::string Beams(const Part& p)
{
    std::string out;
    for (const NoteInfo& n : p.notes)
        if (!n.chord && n.pitch != "rest")
            out += (out.empty() ? "" : " ") + (n.beams.empty() ? std::string("-") : n.beams);
    return out;
}

// What a reader of the file finds wrong with its beams: in each voice, every level begun ends, and
// nothing continues or ends a level that is not open, nor passes one over while it is.
std::string BeamFaults(const Part& p)
{
    // Holds, for each voice and beam level, whether a beam is open. It is not cleared at bar
    // lines, so a beam left open there is reported at that voice's next note or at the end.
    std::map<std::pair<int, int>, bool> open;
    std::string out;
    for (std::size_t i = 0; i < p.notes.size(); ++i) {
        const NoteInfo& n = p.notes[i];
        // Grace notes are skipped so that one standing inside a group does not count as breaking
        // the beam around it.
        if (n.chord || n.pitch == "rest" || n.grace)
            continue;
        const std::string at = " at note " + std::to_string(i + 1);
        for (int level = 1; level <= 5; ++level) {
            // A level the note does not have is read as '-'. In "b e<" the first note opens level
            // 1, the second closes it, and its hook on level 2 is in order since nothing is open
            // there.
            const char v = level <= int(n.beams.size()) ? n.beams[std::size_t(level - 1)] : '-';
            bool& o = open[{n.voice, level}];
            if (v == 'b' && o)
                out += "level " + std::to_string(level) + " begun again" + at + ";";
            if ((v == 'c' || v == 'e') && !o)
                out += "level " + std::to_string(level) + " goes on unbegun" + at + ";";
            if ((v == '-' || v == '<' || v == '>') && o)
                out += "level " + std::to_string(level) + " left open" + at + ";";
            // Only a begin or a continue leaves the level open for the next note; an end, a hook
            // or no beam closes it. This is set after the checks, which need the state the note
            // before left behind.
            o = v == 'b' || v == 'c';
        }
    }
    for (const auto& [key, o] : open)
        if (o)
            out += "voice " + std::to_string(key.first) + " level " + std::to_string(key.second) + " never ends;";
    return out;
}

TEST_F(MusicXMLTest, BeamLevelsBeginAndEndTogether)
{
    // Each level of a group joins only the chords that have it; a level only one chord has is a
    // hook. What the score's items leave half made (a group of one chord, a group whose first chord
    // was lost or went to another voice) is still written as whole groups.
    const auto c = BeamChord;
    // In "b cb ee" the eighth has level 1 alone, so level 2 begins on the second chord and both
    // levels end on the third. In "b> c e<" each sixteenth is alone on level 2, as the eighth
    // parts them: the first chord's hook points forward and the last one's back, into the group.
    const struct {
        const char* name;
        Bytes bar;
        const char* beams;
    } cases[] = {
        {"an eighth leading two sixteenths", Join({c(4, 's', 0, 0), c(3, 'c', 0, 0), c(3, 'c', 0, 0)}), "b cb ee"},
        {"two sixteenths and an eighth", Join({c(3, 's', 0, 0), c(3, 'c', 0, 0), c(4, 'c', 0, 0)}), "bb ce e"},
        {"a dotted eighth and a sixteenth", Join({c(4, 's', 0, 1), c(3, 'c', 0, 0)}), "b e<"},
        {"a sixteenth, an eighth and a sixteenth", Join({c(3, 's', 0, 0), c(4, 'c', 0, 0), c(3, 'c', 0, 0)}),
         "b> c e<"},
        {"a thirty-second after a dotted sixteenth", Join({c(3, 's', 0, 0), c(3, 'c', 0, 1), c(2, 'c', 0, 0)}),
         "bb cc ee<"},
        {"a group begun that no chord joins", Join({c(4, 's', 0, 0), c(4, 'n', 0, 0)}), "- -"},
        {"a group without its first chord", Join({c(4, 'n', 0, 0), c(4, 'c', 0, 0), c(4, 'c', 0, 0)}), "- b e"},
        {"a bar line ends the group, as the page draws it",
         Join({c(4, 's', 0, 0), c(4, 'c', 0, 0), Bar(), c(4, 'c', 0, 0), c(4, 'c', 0, 0)}), "b e b e"},
        {"a grace chord inside a group", Join({c(4, 's', 0, 0), c(4, 'c', 0, 0), c(3, 'g', 0, 0), c(4, 'c', 0, 0)}),
         "b c - e"},
        {"a chord without heads inside a group", Join({c(3, 's', 0, 0), Headless(3), c(4, 'c', 0, 0)}), "b> e"},
        {"a group whose first chord went to another voice",
         Join({c(4, 's', 0, 0), c(4, 'c', 1, 0), c(4, 'c', 1, 0)}), "- b e"},
    };
    for (const auto& k : cases) {
        const Document d = Export({Join({Clef(1), Time(2, 4), k.bar, Bar(), SystemBreak(), End()})});
        ASSERT_EQ(d.parts.size(), 1u) << k.name;
        EXPECT_EQ(Beams(d.parts[0]), k.beams) << k.name;
        EXPECT_EQ(BeamFaults(d.parts[0]), "") << k.name;
    }
}

// The MIDI key of a parsed pitch such as "Bb4" or "C##5".
int MidiKey(const std::string& pitch)
{
    // Semitones above C. The octave number changes at C, not at A, so A and B have the large
    // values 9 and 11.
    static const int semis[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    int key = semis[pitch[0] - 'A'];
    // Starts after the step letter, so a flat sign is not mixed up with the note B. What follows
    // the signs is the octave number.
    std::size_t i = 1;
    for (; i < pitch.size() && (pitch[i] == '#' || pitch[i] == 'b'); ++i)
        key += pitch[i] == '#' ? 1 : -1;
    // C4 is key 60, which is 12 x (4 + 1). "Bb4" gives 11 - 1 + 60 = 70.
    return key + 12 * (std::stoi(pitch.substr(i)) + 1);
}

TEST_F(MusicXMLTest, AccidentalCodesSoundAsThePageAndTheMidiFileShowThem)
{
    // B4 with the stored codes 1-5 is drawn natural, sharp, flat, double sharp, double flat and
    // played as 71, 72, 70, 73, 69. The schema spells the double flat "flat-flat".
    const struct {
        int code;
        const char* accidental;
        int key;
    } cases[] = {{1, "natural", 71}, {2, "sharp", 72}, {3, "flat", 70}, {4, "double-sharp", 73}, {5, "flat-flat", 69}};
    for (const auto& c : cases) {
        ChordSpec b;
        b.heads = {{4, c.code}};
        // The quarter note with a quarter and a half rest fills the 4/4 bar.
        const Document d = Export({Join({Clef(1), Chord(b), Rest(5), Rest(6), Bar(), SystemBreak(), End()})});
        ASSERT_EQ(d.parts.size(), 1u) << c.code;
        const NoteInfo& n = d.parts[0].notes[0];
        EXPECT_EQ(MidiKey(n.pitch), c.key) << c.code << " " << n.pitch;
        // The space after the name matters: without it "acc-flat" would also be found in
        // "acc-flat-flat ".
        EXPECT_NE(n.other.find(std::string("acc-") + c.accidental + " "), std::string::npos) << c.code << n.other;
    }
}

TEST_F(MusicXMLTest, OverfullBarsKeepEveryNote)
{
    // Five beats in each 4/4 bar: nothing is dropped or turned into a rest; the measure is as long
    // as its music.
    const Bytes bar = Join({Note(4, 0), Note(4, 1), Note(4, 2), Note(4, 3), Note(5, 4), Note(6, 2), Bar()});
    // Each bar has four eighths, a quarter and a half, which is 5 quarters. With the eighth as the
    // smallest value a quarter is 2 divisions, so each measure comes to 10, where 4/4 would be 8.
    const Document d = Export({Join({Clef(1), Time(4, 4), bar, bar, SystemBreak(), End()})});
    ASSERT_EQ(d.parts.size(), 1u);
    const Part& p = d.parts[0];
    ASSERT_EQ(p.notes.size(), 12u) << Pitches(p);
    for (const NoteInfo& n : p.notes)
        EXPECT_NE(n.pitch, "rest");
    EXPECT_EQ(p.divisions, 2);
    EXPECT_EQ(p.measureLength.at(1), 10);
    EXPECT_EQ(p.measureLength.at(2), 10);
}

TEST_F(MusicXMLTest, TheBarAfterACodaGapIsWritten)
{
    const Document d = Export({Join({Clef(1), Time(4, 4), Note(7, 0), Bar(9), Note(7, 2), Bar(7), SystemBreak(),
                                     End()})});
    ASSERT_EQ(d.parts.size(), 1u);
    EXPECT_EQ(Pitches(d.parts[0]), "E4/4 G4/4");
    // The coda gap closes the first bar and makes no measure of its own; the bar after it is
    // measure 2 and opens with a print element.
    EXPECT_EQ(d.parts[0].measures, 2);
    EXPECT_NE(Events(d.parts[0]).find("m2 print note"), std::string::npos) << Events(d.parts[0]);
}

TEST_F(MusicXMLTest, TextsBeforeTheirNoteAndMarksWithWordsAreWritten)
{
    const Document d = Export({Join({Clef(1), Time(2, 4), Text(21, {0, 0}, u"mf"), Text(23, {0, 0}, u"Allegro"),
                                     Note(6, 0), Bar(), Text(10, {0, 0}, u"D.S. al Coda"), Note(6, 2), Bar(),
                                     Text(10, {0, 0}), Note(6, 4), Bar(7), SystemBreak(), End()})});
    ASSERT_EQ(d.parts.size(), 1u);
    EXPECT_NE(d.all.find("<mf/>"), std::string::npos);
    EXPECT_NE(d.all.find(">Allegro</words>"), std::string::npos);
    EXPECT_NE(d.all.find(">D.S. al Coda</words>"), std::string::npos);
    EXPECT_NE(d.all.find("<segno/>"), std::string::npos);
    // Each text is written once, before the note it belongs to.
    EXPECT_EQ(d.all.find("<mf/>"), d.all.rfind("<mf/>"));
    EXPECT_LT(d.all.find("<mf/>"), d.all.find("<note>"));
}

TEST_F(MusicXMLTest, HeaderTextsComeFromThePage)
{
    InstallStaves({Simple()});
    SetBaseStream(Join({Text(5, {10, 0, 5, 0}, u"Evening Song"), Text(6, {10, 0, 9, 0}, u"A. Composer"),
                        Text(7, {10, 0, 12, 0}, u"B. Poet"), SystemBreak(), PageBreak(), End()}));
    const Document d = Build();
    // Texts of the base stream belong to the page and not to a staff. The kinds 5, 6 and 7 come
    // out as title, composer and poet.
    EXPECT_NE(d.all.find("<work-title>Evening Song</work-title>"), std::string::npos) << d.all.substr(0, 900);
    EXPECT_NE(d.all.find("<creator type=\"composer\">A. Composer</creator>"), std::string::npos);
    EXPECT_NE(d.all.find("<creator type=\"poet\">B. Poet</creator>"), std::string::npos);
}

TEST_F(MusicXMLTest, StaffWithoutTimeItemGetsTheTimeItsBarsAreCounted)
{
    const Document d = Export({Join({Clef(1), Note(7, 0), Bar(), SystemBreak(), End()}),
                               Join({Clef(7), Time(3, 4), Note(6, 0, 0, 1), Bar(), SystemBreak(), End()})});
    ASSERT_EQ(d.parts.size(), 2u);
    const std::size_t second = d.all.find("<part id=\"P2\">");
    const std::size_t first = d.all.find("<part id=\"P1\">");
    ASSERT_NE(first, std::string::npos);
    const std::size_t time = d.all.find("<beats>3</beats>", first);
    // The search starts at part 1, so a position before part 2 means part 1 has a time of its own.
    // If nothing is found the result is the largest possible number and the check fails as well.
    EXPECT_LT(time, second) << "part 1 has no time";
    EXPECT_NE(d.all.find("<beats>3</beats>", second), std::string::npos);
}

TEST_F(MusicXMLTest, BassOfAChoirIsAVoiceAndTabPartsAreNotTransposed)
{
    InstallStaves({Join({Clef(1), Note(7), Bar(), SystemBreak(), End()}),
                   Join({Clef(7), Note(7), Bar(), SystemBreak(), End()}),
                   Join({Clef(8), Bytes{0x0c, 0x1c, 0, 0, 0, uint8_t(0 << 5 | 3)}, Bar(), SystemBreak(), End()})});
    SetStaffName(1, u"Soprano");
    SetStaffName(2, u"Bass");
    SetStaffName(3, u"Guitar");
    SetStaffLines(3, 6, true);
    const Document d = Build();
    ASSERT_EQ(d.parts.size(), 3u);
    // Beside a soprano, "Bass" is a singer and gets program 53, the General MIDI choir, counted
    // from 1. The same name on a lone staff gives 34, an electric bass, and the octave
    // transposition checked below.
    EXPECT_EQ(d.partList.at("P2"), "[Bass] ch2 pr53 ");
    EXPECT_EQ(d.all.find("<transpose>"), std::string::npos);
    // Alone, a staff named Bass is the bass guitar, an octave below its notes.
    InstallStaves({Join({Clef(7), Note(7), Bar(), SystemBreak(), End()})});
    SetStaffName(1, u"Bass");
    const Document alone = Build();
    EXPECT_EQ(alone.partList.at("P1"), "[Bass] ch1 pr34 ");
    EXPECT_NE(alone.all.find("<chromatic>-12</chromatic>"), std::string::npos);
}

TEST_F(MusicXMLTest, WedgesAndThePageShareOneScale)
{
    // Staff height 70 (tenths of a millimetre): one layout unit is 40/70 tenths.
    const Document d = Export({Join({Clef(1), Hairpin(true, 70, 14), Note(5), Note(5), Note(6), Bar(), SystemBreak(),
                                     End()})});
    ASSERT_EQ(d.parts.size(), 1u);
    const std::size_t wedge = d.all.find("<wedge type=\"stop\"");
    ASSERT_NE(wedge, std::string::npos) << d.all;
    // Cuts out the one tag, so that the attributes of another element cannot satisfy the checks.
    // 140 units x 40 / 70 is 80, and 350 x 40 / 70 is 200.
    const std::string tag = d.all.substr(wedge, d.all.find('>', wedge) - wedge);
    EXPECT_NE(tag.find("spread=\"80\""), std::string::npos) << tag; // 14 x 10 units
    EXPECT_NE(tag.find("relative-x=\"200\""), std::string::npos) << tag; // 70 x 5 units
}

TEST_F(MusicXMLTest, RepeatsEndingsAndBarStyles)
{
    const Bytes stream = Join({Clef(1), Note(7), Bar(4), Text(12, {0, 0, 1}, u"1."), Note(7), Bar(3),
                               Text(12, {0, 0, 1}, u"2."), Note(7), Bar(7), SystemBreak(), End()});
    const Document d = Export({stream});
    ASSERT_EQ(d.parts.size(), 1u);
    const std::string e = Events(d.parts[0]);
    // The one item Bar(4) is a double repeat and is written as two bar lines: the backward repeat
    // at the right of measure 1 and the forward repeat at the left of measure 2.
    EXPECT_NE(e.find("bar:right:heavy-heavy:backward"), std::string::npos) << e;
    EXPECT_NE(e.find("m2 bar:left:forward"), std::string::npos) << e;
    EXPECT_NE(e.find("bar:left:start"), std::string::npos) << e;
    EXPECT_NE(e.find("bar:right:light-heavy:stop:backward"), std::string::npos) << e;
    // The first ending stops at its repeat bar line; the second is closed with "discontinue".
    EXPECT_NE(e.find("discontinue"), std::string::npos) << e;
}

TEST_F(MusicXMLTest, ShorterStaffGetsWholeBarRests)
{
    const Bytes longer = Join({Clef(1), Note(7), Bar(), Note(7), Bar(), Note(7), Bar(), SystemBreak(), End()});
    const Bytes shorter = Join({Clef(7), Note(7), Bar(), SystemBreak(), End()});
    const Document d = Export({longer, shorter});
    ASSERT_EQ(d.parts.size(), 2u);
    EXPECT_EQ(d.parts[0].measures, 3);
    EXPECT_EQ(d.parts[1].measures, 3);
    // The parts of a score must have the same number of measures, so the shorter staff is filled
    // up with whole-bar rests, 4 quarters each here.
    EXPECT_EQ(Pitches(d.parts[1]), "D3/4 rest/4 rest/4");
    EXPECT_EQ(d.partList.at("P2"), "[] ch2 pr1 ");
}

TEST_F(MusicXMLTest, PickupBarIsWrittenAsLongAsItsNotes)
{
    // A sixteenth before the first bar line of a 2/4 piece is a pickup: the measure holds that
    // sixteenth on every staff and no rests up to the bar, and is marked implicit. A short first bar where another staff's is full, or a score of
    // one bar, is no pickup and is padded as before.
    const Bytes head = Join({Clef(1), Time(2, 4)});
    // One full 2/4 bar counted in sixteenths: 4 + 2 + 1 + 1 = 8. It follows the first bar in the
    // cases with more than one bar, so the first bar's length can be compared with it.
    const Bytes rest = Join({Note(5, 4), Note(4, 5), Note(3, 5), Note(3, 6), Bar(), SystemBreak(), End()});
    const Bytes pickup = Join({head, Note(3, 4), Bar(), rest});
    const Bytes bassPickup = Join({Clef(7), Time(2, 4), Note(3, 4), Bar(), rest});
    const Bytes fullFirst = Join({head, Note(6, 4), Bar(), rest});
    // Padding goes from small values to large so that the rests fall on the beat: after the
    // sixteenth at 0 come rests of 1, 2 and 4 sixteenths at 1, 2 and 4, which fills the 8. The
    // pickup cases have none of these.
    const struct {
        const char* name;
        std::vector<Bytes> staves;
        bool implicit;
        std::vector<std::string> firstBars; // per part: the onsets of measure 1
        int firstLength;                    // in sixteenths
    } cases[] = {
        {"one staff", {pickup}, true, {"m1:B4@0"}, 1},
        {"on both staves", {pickup, bassPickup}, true, {"m1:B4@0", "m1:D3@0"}, 1},
        {"the other staff's first bar full", {pickup, fullFirst}, false, {"m1:B4@0 m1:rest@1 m1:rest@2 m1:rest@4", "m1:B4@0"}, 8},
        {"a score of one bar", {Join({head, Note(3, 4), Bar(), SystemBreak(), End()})}, false,
         {"m1:B4@0 m1:rest@1 m1:rest@2 m1:rest@4"}, 8},
    };
    for (const auto& c : cases) {
        const Document d = Export(c.staves);
        ASSERT_EQ(d.parts.size(), c.staves.size()) << c.name;
        EXPECT_EQ(d.all.find("implicit=\"yes\"") != std::string::npos, c.implicit) << c.name;
        for (std::size_t i = 0; i < d.parts.size(); ++i) {
            const Part& p = d.parts[i];
            std::string first;
            for (const NoteInfo& n : p.notes)
                if (n.measure == 1)
                    first += (first.empty() ? "" : " ") + ("m1:" + n.pitch + "@" + std::to_string(n.onset));
            EXPECT_EQ(first, c.firstBars[i]) << c.name << " part " << i << "\n" << Events(p);
            // Lengths are compared in sixteenths, so a quarter must divide by 4. The onsets listed
            // in the cases count divisions and hold when a quarter has exactly 4.
            ASSERT_EQ(p.divisions % 4, 0) << c.name;
            const int sixteenth = p.divisions / 4;
            EXPECT_EQ(p.measureLength.at(1), c.firstLength * sixteenth) << c.name << " part " << i;
            // The score of one bar has no second measure to look up.
            if (p.measureLength.count(2)) {
                EXPECT_EQ(p.measureLength.at(2), 8 * sixteenth) << c.name << " part " << i;
            }
        }
    }
}

TEST_F(MusicXMLTest, SixLineTabStaff)
{
    InstallStaves({Join({Clef(8), Bytes{0x0c, 0x18, 0, 0, 0, uint8_t(0 << 5 | 3)}, Bar(), SystemBreak(), End()})});
    SetStaffLines(1, 6, true);
    SetStaffName(1, u"Guitar");
    const Document d = Build();
    ASSERT_EQ(d.parts.size(), 1u);
    EXPECT_NE(d.all.find("<staff-lines>6</staff-lines>"), std::string::npos);
    const std::size_t line6 = d.all.find("<staff-tuning line=\"6\">");
    ASSERT_NE(line6, std::string::npos);
    EXPECT_EQ(d.all.find("<tuning-step>E</tuning-step>", line6), d.all.find("<tuning-step>", line6));
    EXPECT_NE(d.all.find("<tuning-octave>4</tuning-octave>", line6), std::string::npos);
    ASSERT_GE(d.parts[0].notes.size(), 1u);
    EXPECT_EQ(d.parts[0].notes[0].pitch, "G2");
    EXPECT_NE(d.parts[0].notes[0].other.find("string6 fret3"), std::string::npos);
}

TEST_F(MusicXMLTest, PercussionStaffWritesDrumInstruments)
{
    InstallStaves({Join({Clef(10), Note(5, -2), Note(5, 4), Note(5, 0), Note(5, 4), Bar(), SystemBreak(), End()})});
    SetStaffLines(1, 1);
    const Document d = Build();
    ASSERT_EQ(d.parts.size(), 1u);
    EXPECT_NE(d.partList.at("P1").find("ch10 pr1"), std::string::npos);
    const Part& p = d.parts[0];
    ASSERT_EQ(p.notes.size(), 4u);
    EXPECT_EQ(p.notes[0].pitch.substr(0, 2), "x:");
    // Instrument ids follow the height on the staff, not the order of appearance: steps -2, 0 and
    // 4 get I1, I2 and I3, so the second note to be heard is I3 and the third I2.
    EXPECT_NE(p.notes[0].other.find("inst-P1-I1"), std::string::npos);
    EXPECT_NE(p.notes[1].other.find("inst-P1-I3"), std::string::npos);
    EXPECT_NE(p.notes[2].other.find("inst-P1-I2"), std::string::npos);
}

TEST_F(MusicXMLTest, LyricsAndChordSymbols)
{
    // A chord symbol item: header dx, dy, flags (symbol), strings, root, quality/bass.
    const Bytes chordSymbol = Text(14, {0, 0, 2, 0xff, 0xff, uint8_t(15 | (18 & 7) << 5), uint8_t((18 >> 3) | 7 << 3)});
    // The quality code 18 does not fit in one byte beside the root: its low three bits, 2, go into
    // the top of one byte and the rest, 18 >> 3 = 2, into the low bits of the next, below the
    // bass. Each lyric follows the note it belongs to.
    const Document d = Export({Join({Clef(1), Note(5, 4), Text(1, {0, 0}, u"Hal-"), chordSymbol, Note(5, 4),
                                     Text(1, {0, 0}, u"le"), Note(6, 4), Text(1, {0, 0}, u"lu"), Bar(),
                                     SystemBreak(), End()})});
    ASSERT_EQ(d.parts.size(), 1u);
    const Part& p = d.parts[0];
    // The hyphen at the end of "Hal-" is not written as text; it makes this syllable the beginning
    // of a word and "le" its end. "lu" has no hyphen on either side and stands alone.
    EXPECT_EQ(p.notes[0].lyric, "begin:Hal");
    EXPECT_EQ(p.notes[1].lyric, "end:le");
    EXPECT_EQ(p.notes[2].lyric, "single:lu");
    EXPECT_NE(d.all.find("<root-step>B</root-step>"), std::string::npos);
    EXPECT_NE(d.all.find("<root-alter>-1</root-alter>"), std::string::npos);
    EXPECT_NE(d.all.find("<kind>minor-seventh</kind>"), std::string::npos);
    EXPECT_NE(d.all.find("<bass-step>F</bass-step>"), std::string::npos);
}

TEST_F(MusicXMLTest, FailedCheckReportsAndLeavesTheTargetAlone)
{
    // A key beyond seven flats cannot be reached by the item format; a chord of note value 9 can.
    InstallStaves({Join({Clef(1), Bytes{0x0c, 9 << 2, 0, 0, 0, 16}, Bar(), SystemBreak(), End()})});
    CaughtAlerts alerts;
    const std::string path = "/tmp/vt-mxml-fail-" + std::to_string(getpid()) + ".musicxml";
    // The target exists beforehand, so that a failed export can be shown to have neither emptied
    // nor removed it.
    std::ofstream(path) << "old";
    CurrentDocumentPath = u"before";
    const std::u16string wide(path.begin(), path.end());
    EXPECT_FALSE(ExportMusicXML(wide.c_str()));
    ASSERT_EQ(alerts.texts.size(), 1u);
    // The box names the file the export was for, the message's own text after it.
    const std::u16string named = u"\u201C" + wide + u"\u201D\n";
    EXPECT_EQ(alerts.texts[0].substr(0, named.size()), named);
    // The first 20 characters are enough to tell which message was shown, whatever follows them.
    EXPECT_EQ(alerts.texts[0].substr(named.size(), 20), MessageText("ER_exportmxml").substr(0, 20));
    std::ifstream in(path);
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "old");
    EXPECT_EQ(CurrentDocumentPath, u"before");
    std::remove(path.c_str());
}

TEST_F(MusicXMLTest, WriteFailuresNameTheirCause)
{
    InstallStaves({Simple()});
    const std::string folder = "/tmp/vt-mxml-nofolder-" + std::to_string(getpid());
    const std::string missing = folder + "/score.musicxml";
    const std::u16string wide(missing.begin(), missing.end());
    {
        // Each block catches its own alerts, so the count of one box is for this export alone.
        CaughtAlerts alerts;
        EXPECT_FALSE(ExportMusicXML(wide.c_str()));
        ASSERT_EQ(alerts.texts.size(), 1u);
        const std::string text = WideToUtf8(alerts.texts[0].c_str());
        EXPECT_NE(text.find("“" + folder + "” does not exist"), std::string::npos) << text;
        // The folder's message names the file that was lost too, on the line above.
        EXPECT_EQ(text.rfind("“" + missing + "”\n", 0), 0u) << text;
    }
    {
        // A message about the file itself names it once.
        const std::string taken = "/tmp/vt-mxml-isfolder-" + std::to_string(getpid());
        // A folder standing where the file should go makes the write fail at the target itself and
        // not at the folder around it.
        mkdir(taken.c_str(), 0755);
        CaughtAlerts alerts;
        EXPECT_FALSE(ExportMusicXML(std::u16string(taken.begin(), taken.end()).c_str()));
        rmdir(taken.c_str());
        ASSERT_EQ(alerts.texts.size(), 1u);
        const std::string text = WideToUtf8(alerts.texts[0].c_str());
        EXPECT_NE(text.find("“" + taken + "”"), std::string::npos) << text;
        EXPECT_EQ(text.find("“" + taken + "”"), text.rfind("“" + taken + "”")) << text;
    }
    // The cause of each system error when the folder and the file show nothing wrong.
    EXPECT_STREQ(WriteFailureMessageKey(EACCES), "ER_writereadonly");
    EXPECT_STREQ(WriteFailureMessageKey(EROFS), "ER_writereadonly");
    EXPECT_STREQ(WriteFailureMessageKey(ENOSPC), "ER_writefull");
    EXPECT_STREQ(WriteFailureMessageKey(EIO), "ER_writefailed");
    // What the file system shows comes first, and each cause names the folder or the file it means.
    const struct {
        std::string target;
        int number;
        const char* key;
        std::string named;
    } causes[] = {
        {"/tmp", EIO, "ER_writeisfolder", "/tmp"},
        {missing, EIO, "ER_writenofolder", folder},
        {"/tmp/vt-none-" + std::to_string(getpid()), ENOSPC, "ER_writefull", "/tmp/vt-none-" + std::to_string(getpid())},
        {"/tmp/vt-none-" + std::to_string(getpid()), EACCES, "ER_writereadonly", "/tmp"},
        {"/tmp/vt-none-" + std::to_string(getpid()), EIO, "ER_writefailed", "/tmp/vt-none-" + std::to_string(getpid())},
    };
    for (const auto& c : causes) {
        const WriteFailureCause found = FindWriteFailureCause(c.target, c.number);
        EXPECT_STREQ(found.key, c.key) << c.target;
        EXPECT_EQ(found.named, c.named) << c.target;
    }
    const std::string readOnly = "/tmp/vt-mxml-ro-" + std::to_string(getpid());
    mkdir(readOnly.c_str(), 0555);
    const std::string path = readOnly + "/score.musicxml";
    const std::u16string inReadOnly(path.begin(), path.end());
    // Declared outside the block below, so the texts it catches can still be read after the
    // ordinary user is gone.
    CaughtAlerts alerts;
    bool ready = false, written = false;
    {
        // Permission bits do not stop the superuser, so the export has to run as an ordinary user
        // for the read-only folder to refuse it.
        const OrdinaryUser user;
        ready = user.Ready();
        if (ready)
            written = ExportMusicXML(inReadOnly.c_str());
    }
    // The folder is removed before any check, because a skip or a failed assertion leaves the test
    // at once and would leave the folder behind.
    rmdir(readOnly.c_str());
    if (!ready)
        GTEST_SKIP() << "running as the superuser and cannot act as an ordinary user";
    EXPECT_FALSE(written);
    ASSERT_EQ(alerts.texts.size(), 1u);
    const std::string text = WideToUtf8(alerts.texts[0].c_str());
    EXPECT_NE(text.find("“" + readOnly + "” is read-only"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("“" + path + "”\n", 0), 0u) << text;
}

TEST_F(MusicXMLTest, SuccessfulExportLeavesTheDocumentAlone)
{
    InstallStaves({Simple()});
    const std::string path = "/tmp/vt-mxml-ok-" + std::to_string(getpid()) + ".musicxml";
    const std::u16string wide(path.begin(), path.end());
    // An export is not a save. The path, the name and the modified flag get known values here and
    // must keep them, or the program would take the score as saved under the exported name.
    CurrentDocumentPath = u"/music/score.opt";
    OutputDocumentName = u"score";
    ScoreModified = true;
    ASSERT_TRUE(ExportMusicXML(wide.c_str()));
    EXPECT_EQ(CurrentDocumentPath, u"/music/score.opt");
    EXPECT_EQ(OutputDocumentName, u"score");
    EXPECT_TRUE(ScoreModified);
    // Put back by hand, as the flag is global and was set for this test.
    ScoreModified = false;
    // Opened as binary so that the CR LF line ends are compared as they were written.
    std::ifstream in(path, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n<!DOCTYPE score-partwise", 0),
              0u);
    EXPECT_EQ(Validate(written), "");
    std::remove(path.c_str());
}

TEST(MXMLOutput, Escaping)
{
    // The output is plain ASCII: ü becomes a reference of at least four hex digits. The apostrophe
    // stays as it is, the double quote does not.
    EXPECT_EQ(CMXMLOutput::EscapeText(u"a&b<c>\"d' \u00fc"), u"a&amp;b&lt;c&gt;&quot;d' &#x00fc;");
    // One reference for a surrogate pair; characters XML 1.0 forbids are left out.
    EXPECT_EQ(CMXMLOutput::EscapeText(u"\U0001D11E\u0001x\uFFFE"), u"&#x1d11e;x");
    EXPECT_EQ(CMXMLOutput::EscapeText(u"\tA"), u"&#x0009;A");
}

TEST(MXMLOutput, OptionalSectionsLeaveNoTraceWhenEmpty)
{
    // A pushed section stays pending until OpenPendingSections is called. Popped before that, as
    // in the first block, it writes nothing, so the exporter can push notations before it knows
    // whether the note has any.
    CMXMLOutput out;
    {
        CXMLOptionalSection notations(out, MXN(94));
        out.PushSection(notations);
        CXMLOptionalSection articulations(out, MXN(10));
        out.PushSection(articulations);
        out.PopSection();
        out.PopSection();
    }
    EXPECT_EQ(out.Document(), "");
    CXMLOptionalSection notations(out, MXN(94));
    out.PushSection(notations);
    CXMLOptionalSection articulations(out, MXN(10));
    out.PushSection(articulations);
    // Writes the start tags of both waiting sections, the outer one first; each pop after that
    // writes its end tag.
    out.OpenPendingSections();
    out.WriteOpenTag(MXN(211), MXN(1));
    out.PopSection();
    out.PopSection();
    EXPECT_EQ(out.Document(), "<notations>\r\n <articulations>\r\n  <staccato/>\r\n </articulations>\r\n</notations>\r\n");
    // Both sections are closed by now, and one pop too many throws instead of writing a stray end
    // tag.
    EXPECT_THROW(out.PopSection(), CNiffWriterError);
    out.ClearDocument();
    // A null text gives a single self-closed tag, an empty one a start and an end tag.
    out.WriteTextElement(MXN(179), nullptr);
    out.WriteTextElement(MXN(179), u"");
    EXPECT_EQ(out.Document(), "<work-title />\r\n<work-title></work-title>\r\n");
}

TEST(ChordKinds, EveryCodeFindsItsOwnRow)
{
    for (int code = 0; code < 50; ++code)
        for (int bass : {0, 7}) {
            // A round trip: the code is turned into chord text and the text is looked up in the
            // table. Two codes with the same text would fail here, as the lookup can give back
            // just one row. The bass must not change the row found.
            const std::u16string text = ChordCodeToText(0, code, bass);
            const int row = FindChordKindRow(text, false);
            // A text with no row counts as code 0, so for the codes from 1 up a missing row fails
            // the check.
            const int found = row < 0 ? 0 : MXMLChordKindTable[row].code;
            EXPECT_EQ(found, code) << code;
        }
}

struct ChannelCase {
    int parts;
    int lastChannel;
};

TEST(PartInstruments, ChannelsSkipTheDrumChannel)
{
    // Seventeen empty staves, one more than there are MIDI channels.
    InstallStaves(std::vector<Bytes>(17, End()));
    int32_t counter = 1;
    std::vector<int> channels;
    // The counter is handed from call to call and carries the next channel, so the parts have to
    // be asked for in order.
    for (int n = 1; n <= 17; ++n)
        channels.push_back(GetPartInstrumentInfo(n, &counter).channel);
    // Part 9 has channel 9, part 10 passes over the drum channel 10 and gets 11, and part 15 gets
    // 16. There is none above that, so part 17 has 16 as well.
    EXPECT_EQ(channels[8], 9);
    EXPECT_EQ(channels[9], 11);
    EXPECT_EQ(channels[14], 16);
    EXPECT_EQ(channels[16], 16);
    SetStaffLines(3, 4, true);
    EXPECT_EQ(GetPartInstrumentInfo(3, nullptr).program, 33);
    // These tests do not use the fixture, so the score has to be cleared here.
    ClearScore();
}

} // namespace

TEST_F(MusicXMLTest, TiesOutOfShortBarsReachTheirNote)
{
    // The rests that fill a bar short of its time stand in no voice of the score: a tie over the
    // bar line, out of a pickup or out of a bar the reading left short, still reaches its note (as
    // the MIDI file plays it). A rest that is in the voice ends the tie.
    const Bytes head = Join({Clef(1), Time(2, 4)});
    // In the short bar a quarter is followed by a filling rest, which is listed between the two
    // ends of the tie and does not cut it. In the last case the rest is an item of the staff
    // itself: the tie has nothing to reach, and its start is not written either.
    const struct {
        const char* name;
        Bytes staff;
        std::string ties; // per note: its pitch and ties
    } cases[] = {
        {"out of a pickup", Join({head, Tie(), Note(3, 5), Bar(), Note(5, 5), Note(5, 4), Bar(), SystemBreak(), End()}),
         "C5:start C5:stop B4:"},
        {"out of a pickup into a tied note",
         Join({head, Tie(), Note(3, 5), Bar(), Tie(), Note(5, 5), Note(3, 5), Note(4, 4), Note(3, 4), Bar(), SystemBreak(),
               End()}),
         "C5:start C5:stopstart C5:stop B4: B4:"},
        {"out of a full bar of eighths", Join({head, Note(4, 4), Tie(), Note(4, 5), Bar(), Note(5, 5), Note(5, 4), Bar(),
                                               SystemBreak(), End()}),
         "B4: C5:start C5:stop B4:"},
        {"out of a short bar", Join({head, Note(6, 4), Bar(), Tie(), Note(5, 5), Bar(), Note(5, 5), Note(5, 4), Bar(),
                                     SystemBreak(), End()}),
         "B4: C5:start rest: C5:stop B4:"},
        {"out of a full bar", Join({head, Note(5, 4), Tie(), Note(5, 5), Bar(), Note(5, 5), Note(5, 4), Bar(),
                                    SystemBreak(), End()}),
         "B4: C5:start C5:stop B4:"},
        {"into a rest of its voice", Join({head, Note(5, 4), Tie(), Note(5, 5), Bar(), Rest(5), Note(5, 5), Bar(),
                                           SystemBreak(), End()}),
         "B4: C5: rest: C5:"},
    };
    for (const auto& c : cases) {
        const Document d = Export({c.staff});
        ASSERT_EQ(d.parts.size(), 1u) << c.name;
        std::string ties;
        // A note in the middle of a chain of ties reads "stopstart": it ends the tie from the note
        // before and then begins the next one.
        for (const NoteInfo& n : d.parts[0].notes)
            ties += (ties.empty() ? "" : " ") + n.pitch + ":" + n.ties;
        EXPECT_EQ(ties, c.ties) << c.name << "\n" << Events(d.parts[0]);
    }
}
