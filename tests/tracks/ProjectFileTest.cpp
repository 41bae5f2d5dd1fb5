/*
 * Checks that a track model survives being written to a project file and read back, that generated
 * files of older versions read with the right defaults, and that damaged files and failed writes
 * leave the model and the old file as they were. Everything passes through the globals TrackModel
 * and ProjectScore: BuildModel fills them, writeProjectFile saves them and readProjectFile
 * replaces them. Tests of refused files therefore load a good model first and look for it again
 * afterwards. Message keys stay recorded between calls, so ClearReports has to run before a read
 * whose key is checked.
 */
#include "tracks/ProjectFile.h"

#include "../pages/PagesTestSupport.h"
#include "pages/OpenQueue.h"
#include "platform/FileLayer.h"
#include "tracks/HandwritingHooks.h"
#include "tracks/TrackModel.h"
#include "TrackTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The generated projects live beside the fixtures folder, not in it. parent_path drops the last
// component, so VT_FIXTURES_DIR must not end in a slash, or only the slash would go.
const fs::path kProjects = fs::path(VT_FIXTURES_DIR).parent_path() / "tracks" / "projects";

// A file that cannot be opened gives an empty vector, not an error, so callers compare with known
// content or a known size.
std::vector<uint8_t> Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content of an existing file, which lets a loop reuse one name. The stream
// closes on return, so the bytes are on hand for the read that follows.
void Store(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Turns each byte into one UTF-16 unit, which is right only for ASCII. Names such as "Flüte" are
// therefore written as u"" literals instead of passing through here.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Returns a malloc block that belongs to whoever stores the pointer, and sets length to match it.
uint8_t* Items(std::initializer_list<uint8_t> bytes, uint32_t& length)
{
    length = static_cast<uint32_t>(bytes.size());
    auto* p = static_cast<uint8_t*>(std::malloc(length));
    std::copy(bytes.begin(), bytes.end(), p);
    return p;
}

// Derives the scalar fields from the seed so that mixed-up events show. Seed 5 gives exponent 5, 2
// dots, bar index 5, bar count 10 and stem byte 1; seed 6 gives 6, 0, 6, 12 and 0. Each call
// allocates new items and boxes without looking at the old pointers, so fill an event only once.
void FillEvent(CTrackEvent& e, int seed)
{
    e.durationExponent = static_cast<uint8_t>(seed % 9);
    e.dots = static_cast<uint8_t>(seed % 3);
    e.barIndex = seed;
    e.barCount = seed * 2;
    e.stemByte = static_cast<uint8_t>(seed & 1);
    e.tupletNormal = 2;
    e.tupletActual = 3;
    e.tupletPosition = 2;
    e.tupletUnitExponent = 4;
    // The zeros in the middle make the length matter: a copy or comparison that stopped at a zero
    // would miss the last byte.
    e.items = Items({0x14, uint8_t(seed), 0, 0, 0, 0x0C}, e.itemsLength);
    e.boxCount = 2;
    e.boxes = static_cast<CTrackBox*>(std::calloc(2, sizeof(CTrackBox)));
    // One box has positive and the other negative coordinates, so a lost sign would show.
    e.boxes[0] = CTrackBox{1, 2, 3, 4, 5, 6, 7};
    e.boxes[1] = CTrackBox{-1, -2, -3, -4, -1, -1, 0};
    e.displayFlags = 1;
}

// A model that uses every record the file holds.
void BuildModel()
{
    // Two staves against one, so that a reader taking the staff count from the wrong track would
    // be noticed.
    XHAddTrack(0, 2, true, false, -1);
    XHAddTrack(1, 1, true, false, -1);
    for (uint32_t t = 0; t < 2; ++t) {
        CTrack& track = TrackModel.tracks[t];
        track.valuePairCount = 3;
        for (int i = 0; i < 3; ++i) {
            // Steps of 0.5 and 0.25 are exact in binary, so the values can be compared without a
            // tolerance after the round trip.
            track.valuePairFloat[i] = 0.5f * i;
            track.valuePairDouble[i] = 0.25 * i;
        }
        track.valuePairTail = 9.5f;
        std::u16string name = t ? u"Cello" : u"Flüte";
        std::copy(name.begin(), name.end(), track.name);
        // std::copy brings no terminator along, so it is set by hand.
        track.name[name.size()] = 0;
        track.timeSigNumerator = 6;
        track.timeSigDenominator = 8;
        track.nameSuffixByte = 2;
        track.timeSigSymbol = 1;
        track.flags = 0x41;
        track.carriedDouble = 1.5;
        track.carriedInt1 = 11;
        track.carriedInt2 = 12;
        track.carriedFloat1 = 1;
        track.carriedFloat4 = 4;
        track.carriedInt3 = 13;
        track.carriedShort1 = -1;
        track.carriedShort2 = 2;
        track.carriedInt4 = 14;
        track.carriedInt5 = 15;
        track.carriedShort3 = 3;
        track.carriedShort5 = 5;
        track.trackShortValue = 7;
        track.instrumentCode = 0x4242;
        track.levelEntryCount = 1;
        // Neither a name nor a kind is set for this entry; the round trip expects the reader to
        // supply "Unset" and 6.
        track.levelEntries[0].id = 3;
        track.levelEntries[0].level = -1234;
        track.levelEntries[0].entryValue = 99;
        track.levelEntries[0].entryColour = ColourTriple{0x1200, 0x3400, 0x5600};
        // A chain of two lists, the second without values, covers both the link between lists and
        // an empty list.
        auto* list = new CTrackValueList;
        list->key = 5;
        list->valueCount = 2;
        list->values = static_cast<int32_t*>(std::malloc(8));
        list->values[0] = -7;
        list->values[1] = 8;
        list->tail = 3;
        list->next = new CTrackValueList;
        list->next->key = 6;
        track.valueLists = list;
        for (uint32_t s = 0; s < track.staffCount; ++s) {
            track.staves[s].staffValue = static_cast<uint8_t>(10 + s);
            // The three notes cover different shapes. Note 0 has a pitch entry and one main event;
            // note 1 has no pitch entry, one main event and two extra events; note 2 has a pitch
            // entry, no main event and an extra count of -1.
            for (int n = 0; n < 3; ++n) {
                // The assertion returns from BuildModel alone, which has to stay a void function
                // for it to compile. The note is looked up only after the append has made room for
                // it.
                ASSERT_TRUE(appendTrackNote(t, s));
                CTrackNote& note = track.staves[s].notes[n];
                note.a0 = n;
                note.a1 = n + 1.f;
                note.a2 = 2;
                note.a3 = 3;
                note.a4 = 4;
                note.a5 = 5;
                note.pitchEntryCount = n != 1;
                note.pitchEntry.pitch = 60.25f + n;
                note.pitchEntry.pitchTime = 0.5f;
                note.pitchEntry.pitchValue = 42;
                note.noteValue = -n;
                note.noteByte = 9;
                note.mainEventCount = n == 2 ? 0 : 1;
                if (n != 2) FillEvent(note.mainEvents, n + 1);
                note.extraEventCount = n == 1 ? 2 : n == 2 ? -1 : 0;
                if (n == 1) {
                    FillEvent(note.extraEvents[0], 5);
                    FillEvent(note.extraEvents[1], 6);
                }
                note.b3 = n == 1 ? 0.f : -1.f;
                note.c2 = 7;
                note.noteFlags = kSmallNoteFlag | 3;
                note.voice = static_cast<uint8_t>(n);
                note.noteTailValue = -5;
            }
        }
    }
    ProjectScore.tempo = 96;
    std::u16string title = u"Étude";
    std::copy(title.begin(), title.end(), ProjectScore.title);
    ProjectScore.composer[0] = u'C';
    ProjectScore.carriedFlag = true;
    ProjectScore.carriedRecordPresent = true;
    ProjectScore.carriedRecord.g = 17;
    ProjectScore.carriedValues[5] = 6;
    // Set to false on purpose: files before version 50 read back as true, so a false after the
    // read shows that the file carried the flag.
    ProjectScore.transposeWritten = false;
}

// Compares what the items and boxes pointers lead to, since the pointers themselves differ between
// two models.
void ExpectSameEvent(const CTrackEvent& a, const CTrackEvent& b)
{
    EXPECT_EQ(a.durationExponent, b.durationExponent);
    EXPECT_EQ(a.dots, b.dots);
    EXPECT_EQ(a.barIndex, b.barIndex);
    EXPECT_EQ(a.barCount, b.barCount);
    EXPECT_EQ(a.stemByte, b.stemByte);
    EXPECT_EQ(a.tupletNormal, b.tupletNormal);
    EXPECT_EQ(a.tupletActual, b.tupletActual);
    EXPECT_EQ(a.tupletPosition, b.tupletPosition);
    EXPECT_EQ(a.tupletUnitExponent, b.tupletUnitExponent);
    // The lengths must agree before memcmp runs, or it could read past the shorter block. The same
    // holds for the box count below.
    ASSERT_EQ(a.itemsLength, b.itemsLength);
    EXPECT_EQ(0, std::memcmp(a.items, b.items, a.itemsLength));
    ASSERT_EQ(a.boxCount, b.boxCount);
    EXPECT_EQ(0, std::memcmp(a.boxes, b.boxes, sizeof(CTrackBox) * a.boxCount));
    EXPECT_EQ(a.displayFlags, b.displayFlags);
}

// The model copied field by field where the file keeps it, so that it can be compared after a read.
struct Snapshot {
    std::vector<uint8_t> file;
};

class ProjectFileTest : public TrackTestBase {
protected:
    std::string Library(const std::string& name) const { return TestLibraryFolder() + "/" + name; }
    std::u16string Path(const std::string& name) const { return Wide(Library(name)); }
    // Gives 0 for a file that was read and -1 for one that was refused. The round trip calls
    // readProjectFile itself because it passes true as the third argument.
    int32_t Read(const fs::path& file, bool backup = false)
    {
        return readProjectFile(Wide(file.string()).c_str(), backup, false, nullptr);
    }
};

} // namespace

// Writes the filled model, sets it aside as the expected one, empties the globals and reads the
// file into them. Without the emptying, values left from BuildModel could pass for values read
// from the file.
TEST_F(ProjectFileTest, WhatIsWrittenIsReadBack)
{
    BuildModel();
    const std::u16string path = Path("round.zxh");
    ASSERT_TRUE(writeProjectFile(path.c_str(), false));
    // The expected model: the first copy of the file, read into a second table for comparison.
    TrackTable* written = new TrackTable;
    // A shallow copy: both tables point to the same notes, events and lists until the global one
    // is reset. That reset must not free them, as the comparison reads them through the copy.
    std::memcpy(static_cast<void*>(written), &TrackModel, sizeof(TrackTable));
    const ProjectScoreSettings settings = ProjectScore;
    ResetTrackTableForTests(TrackModel);   // the notes stay owned by the copy
    StartTrackModel();
    ResetProjectScoreSettings();
    ASSERT_EQ(readProjectFile(path.c_str(), false, true, nullptr), 0);
    ASSERT_EQ(TrackModel.trackCount, 2u);
    // The title comes from the file name without its extension, not from the score title "Étude"
    // stored inside.
    EXPECT_EQ(HandwritingStandIns().title, u"round");
    EXPECT_EQ(HandwritingStandIns().projectPath, path);
    for (uint32_t t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        const CTrack& a = written->tracks[t];
        const CTrack& b = TrackModel.tracks[t];
        EXPECT_EQ(a.staffCount, b.staffCount);
        EXPECT_EQ(std::u16string(a.name), std::u16string(b.name));
        EXPECT_EQ(a.valuePairCount, b.valuePairCount);
        EXPECT_EQ(0, std::memcmp(a.valuePairDouble, b.valuePairDouble, 3 * sizeof(double)));
        EXPECT_EQ(a.valuePairTail, b.valuePairTail);
        EXPECT_EQ(a.timeSigNumerator, b.timeSigNumerator);
        EXPECT_EQ(a.timeSigDenominator, b.timeSigDenominator);
        EXPECT_EQ(a.timeSigSymbol, b.timeSigSymbol);
        EXPECT_EQ(a.nameSuffixByte, b.nameSuffixByte);
        // These tracks come back without an owner and without the kTrackFromFile bit. In the
        // generated files the flute owns itself and keeps its flags at 0x41.
        EXPECT_EQ(a.flags & ~kTrackFromFile, b.flags);
        EXPECT_EQ(b.ownerTrack, kNoOwner);
        EXPECT_EQ(a.carriedDouble, b.carriedDouble);
        EXPECT_EQ(a.carriedInt2, b.carriedInt2);
        EXPECT_EQ(a.carriedInt5, b.carriedInt5);
        EXPECT_EQ(a.carriedShort1, b.carriedShort1);
        EXPECT_EQ(a.carriedShort5, b.carriedShort5);
        EXPECT_EQ(a.carriedFloat4, b.carriedFloat4);
        EXPECT_EQ(a.trackShortValue, b.trackShortValue);
        EXPECT_EQ(a.instrumentCode, b.instrumentCode);
        // Asserted, not just expected, because the lines below index the first entry.
        ASSERT_EQ(b.levelEntryCount, 1);
        EXPECT_EQ(b.levelEntries[0].id, 3);
        EXPECT_EQ(b.levelEntries[0].level, -1234);
        EXPECT_EQ(b.levelEntries[0].entryValue, 99);
        EXPECT_EQ(b.levelEntries[0].entryColour.green, 0x3400);
        EXPECT_EQ(std::u16string(b.levelEntries[0].entryName), u"Unset");
        EXPECT_EQ(b.levelEntries[0].entryKind, 6);
        ASSERT_NE(b.valueLists, nullptr);
        EXPECT_EQ(b.valueLists->key, 5);
        ASSERT_EQ(b.valueLists->valueCount, 2u);
        EXPECT_EQ(b.valueLists->values[0], -7);
        EXPECT_EQ(b.valueLists->tail, 3);
        ASSERT_NE(b.valueLists->next, nullptr);
        EXPECT_EQ(b.valueLists->next->key, 6);
        EXPECT_EQ(b.valueLists->next->next, nullptr);
        for (uint32_t s = 0; s < a.staffCount; ++s) {
            EXPECT_EQ(a.staves[s].staffValue, b.staves[s].staffValue);
            ASSERT_EQ(a.staves[s].count, b.staves[s].count);
            for (uint32_t n = 0; n < a.staves[s].count; ++n) {
                SCOPED_TRACE(n);
                const CTrackNote& x = a.staves[s].notes[n];
                const CTrackNote& y = b.staves[s].notes[n];
                EXPECT_EQ(x.a0, y.a0);
                EXPECT_EQ(x.a1, y.a1);
                EXPECT_EQ(x.a2, y.a2);
                EXPECT_EQ(x.a3, y.a3);
                EXPECT_EQ(x.a4, y.a4);
                EXPECT_EQ(x.a5, y.a5);
                EXPECT_EQ(x.pitchEntryCount, y.pitchEntryCount);
                // Note 1 holds pitch values in memory but has a count of 0, so its entry is not
                // expected to come back.
                if (x.pitchEntryCount) {
                    EXPECT_EQ(x.pitchEntry.pitch, y.pitchEntry.pitch);
                    EXPECT_EQ(x.pitchEntry.pitchTime, y.pitchEntry.pitchTime);
                    EXPECT_EQ(x.pitchEntry.pitchValue, y.pitchEntry.pitchValue);
                }
                EXPECT_EQ(x.noteValue, y.noteValue);
                EXPECT_EQ(x.noteByte, y.noteByte);
                EXPECT_EQ(x.mainEventCount, y.mainEventCount);
                if (x.mainEventCount == 1) ExpectSameEvent(x.mainEvents, y.mainEvents);
                EXPECT_EQ(x.extraEventCount, y.extraEventCount);
                // With a count of -1 the loop does not run, so the line above is the whole check
                // for that note.
                for (int e = 0; e < x.extraEventCount; ++e) ExpectSameEvent(x.extraEvents[e], y.extraEvents[e]);
                EXPECT_EQ(x.b3, y.b3);
                EXPECT_EQ(x.c2, y.c2);
                EXPECT_EQ(x.noteFlags, y.noteFlags);
                // BuildModel never sets staff; this compares what appendTrackNote left with what
                // the reader gives.
                EXPECT_EQ(x.staff, y.staff);
                EXPECT_EQ(x.voice, y.voice);
                EXPECT_EQ(x.noteTailValue, y.noteTailValue);
            }
        }
    }
    EXPECT_EQ(ProjectScore.tempo, 96);
    EXPECT_EQ(std::u16string(ProjectScore.title), u"Étude");
    EXPECT_EQ(std::u16string(ProjectScore.composer), std::u16string(settings.composer));
    EXPECT_EQ(ProjectScore.carriedRecord.g, 17);
    EXPECT_EQ(ProjectScore.carriedValues[5], 6);
    EXPECT_TRUE(ProjectScore.carriedFlag);
    EXPECT_FALSE(ProjectScore.transposeWritten);
    // True after each successful read checked here, whether transposeWritten is true or false.
    EXPECT_TRUE(ProjectScore.transposeAsked);
    // The copy has the last pointers to the first model's blocks, so it has to be reset before it
    // is deleted.
    ResetAllTracks(*written, true);
    delete written;
}

// Reads one generated file per version and expects either the stored value or the default for
// versions that lack it. Version 51, for example, gives instrument 0x1234, box link 7 and the
// title "Study", but still the whole pitch 60, no note flags and no level entries. A new format
// version needs its own file and a look at each threshold below.
TEST_F(ProjectFileTest, GeneratedFilesOfEveryVersionReadAsTheTablesSay)
{
    for (int version : {40, 41, 42, 44, 45, 50, 51, 52, 64, 67, 69, 70, 72, 73, 75}) {
        SCOPED_TRACE(version);
        char name[16];
        // Two digits keep the names at one length, which the title check relies on when it takes
        // the first three characters: "v40.zxh" gives "v40".
        std::snprintf(name, sizeof name, "v%02d.zxh", version);
        ClearReports();
        ASSERT_EQ(Read(kProjects / name), 0) << LastMessageKey();
        ASSERT_EQ(TrackModel.trackCount, 2u);
        const CTrack& flute = TrackModel.tracks[0];
        const CTrack& cello = TrackModel.tracks[1];
        EXPECT_EQ(std::u16string(flute.name), u"Flute");
        EXPECT_EQ(flute.timeSigNumerator, 3);
        EXPECT_EQ(flute.timeSigDenominator, 4);
        EXPECT_EQ(flute.staffCount, version < 42 ? 2 : 1);   // a count byte of 3 after the end mark
        // Three cases: version 44 and later give 0x1234, versions 41 and 42 give 0x6500, and
        // version 40 gives 0.
        EXPECT_EQ(flute.instrumentCode, version >= 44 ? 0x1234 : version >= 41 ? 0x6500 : 0);
        EXPECT_EQ(flute.valuePairCount, 2u);
        EXPECT_EQ(flute.valuePairDouble[1], 1.125);
        EXPECT_EQ(flute.carriedInt5, 67);
        EXPECT_EQ(flute.carriedShort5, 70);
        EXPECT_EQ(flute.flags, 0x41);
        EXPECT_EQ(flute.ownerTrack, 0);
        ASSERT_EQ(flute.staves[0].count, 2u);
        const CTrackNote& first = flute.staves[0].notes[0];
        EXPECT_EQ(first.pitchEntryCount, 1);
        // Fractions of a pitch appear from version 67 on; earlier files give the whole number.
        EXPECT_FLOAT_EQ(first.pitchEntry.pitch, version >= 67 ? 60.4f : 60.f);
        EXPECT_EQ(first.a2, 2.f);
        EXPECT_EQ(first.a4, 4.f);
        EXPECT_EQ(first.noteFlags, version >= 52 ? kSmallNoteFlag : 0u);
        EXPECT_EQ(first.noteTailValue, version >= 69 ? -3 : 0);
        ASSERT_EQ(first.mainEventCount, 1);
        EXPECT_EQ(first.mainEvents.durationExponent, 5);
        EXPECT_EQ(first.mainEvents.itemsLength, version >= 41 ? 6u : 0u);
        // Version 40 has no boxes, so the count is asserted before the first box is touched.
        ASSERT_EQ(first.mainEvents.boxCount, version >= 41 ? 2u : 0u);
        if (version >= 41) {
            const CTrackBox& box = first.mainEvents.boxes[0];
            EXPECT_EQ(box.x0, 10);
            EXPECT_EQ(box.y0, -5);
            // Before version 51 a box has no link and reads as -1, and its anchor takes the box's
            // own x0, here 10 instead of 11.
            EXPECT_EQ(box.link, version >= 51 ? 7 : -1);
            EXPECT_EQ(box.anchorX, version >= 51 ? 11 : 10);
            EXPECT_EQ(first.mainEvents.displayFlags, 1);
        }
        EXPECT_EQ(first.extraEventCount, 0);
        const CTrackNote& chord = flute.staves[0].notes[1];
        EXPECT_EQ(chord.mainEventCount, 0);
        ASSERT_EQ(chord.extraEventCount, 2);
        EXPECT_EQ(chord.extraEvents[1].durationExponent, 7);
        EXPECT_EQ(chord.voice, 1);
        EXPECT_EQ(chord.b3, 0.f);
        ASSERT_EQ(cello.staves[0].count, 1u);
        EXPECT_EQ(cello.staves[0].notes[0].pitchEntryCount, 0);
        EXPECT_EQ(cello.staves[0].notes[0].extraEventCount, -1);
        EXPECT_EQ(cello.ownerTrack, kNoOwner);
        // Level entries are kept only from files that give them an id.
        EXPECT_EQ(flute.levelEntryCount, version >= 75 ? 2 : 0);
        if (version >= 75) {
            EXPECT_EQ(flute.levelEntries[0].entryKind, 6);   // 0 in the file
            EXPECT_EQ(flute.levelEntries[1].entryKind, 3);
            EXPECT_EQ(std::u16string(flute.levelEntries[1].entryName), u"Level1");
            EXPECT_EQ(flute.levelEntries[1].entryColour.red, 0x1200);
            EXPECT_EQ(flute.levelEntries[0].level, -100);
        }
        EXPECT_EQ(flute.valueLists != nullptr, version >= 69);
        EXPECT_EQ(ProjectScore.tempo, 96);
        EXPECT_EQ(std::u16string(ProjectScore.title), version >= 45 ? u"Study" : u"");
        EXPECT_EQ(std::u16string(ProjectScore.composer), version >= 45 ? u"Anon" : u"");
        EXPECT_EQ(ProjectScore.transposeWritten, version < 50);
        EXPECT_TRUE(ProjectScore.transposeAsked);
        EXPECT_EQ(ProjectScore.carriedRecord.g, 7);
        EXPECT_EQ(HandwritingStandIns().title, Wide(name).substr(0, 3));
        // The side data of old files: "fw" for the track that owns itself, only "ssk" under the
        // format flags 0x2E4.
        EXPECT_EQ(Bytes(Library("0000.fw")), (std::vector<uint8_t>{'f', 'w', '-', 'b', 'y', 't', 'e', 's'}));
        EXPECT_EQ(Bytes(Library("0001.ssk")).size(), 8u);
        EXPECT_FALSE(fs::exists(Library("0001.sk")));
        // After a finished read the side file stands under its final name only.
        EXPECT_FALSE(fs::exists(Library("0000.fw.reading")));
    }
}

// Covers the two cases the version loop leaves out: a file that yields both "sk" and "ssk", and
// one whose samples come out as 16-bit values.
TEST_F(ProjectFileTest, OldSideBlocksGoToSideFiles)
{
    ASSERT_EQ(Read(kProjects / "v41-sk.zxh"), 0) << LastMessageKey();
    EXPECT_EQ(Bytes(Library("0001.sk")).size(), 7u);
    EXPECT_EQ(Bytes(Library("0001.ssk")).size(), 8u);

    ASSERT_EQ(Read(kProjects / "v44-8bit.zxh"), 0) << LastMessageKey();
    const std::vector<uint8_t> side = Bytes(Library("0001.ssk"));
    // Four bytes come before three samples of two bytes each. The assertion keeps the lambda
    // inside the vector, as sample(2) reads bytes 8 and 9, the last two.
    ASSERT_EQ(side.size(), 4u + 6u);
    // Joins two bytes, low one first, and lets the cast restore the sign: 0x01 and 0x80 make
    // 0x8001, which is -32767.
    auto sample = [&](int i) { return int16_t(side[4 + 2 * i] | (side[5 + 2 * i] << 8)); };
    EXPECT_EQ(sample(0), 32511);
    EXPECT_EQ(sample(1), -32767);
    EXPECT_EQ(sample(2), 0);
}

TEST_F(ProjectFileTest, BadFilesAreRefusedWithTheirKeysAndChangeNothing)
{
    ASSERT_EQ(Read(kProjects / "v75.zxh"), 0);
    // Taken after the good read, so that the refused files can be shown not to add a close.
    const int closes = HandwritingStandIns().closes;
    struct Row {
        const char* file;
        const char* key;
    };
    // Versions 39 and 76 lie just outside the 40 to 75 that the version loop reads. The newer one
    // has a key of its own, while the older one shares the general open error.
    const Row rows[] = {
        {"v39.zxh", "ER_XHZXHOpenError"},
        {"v76.zxh", "ER_XHZXHVersionTooNew"},
        {"65-tracks.zxh", "ER_XHZXHOpenError"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        ClearReports();
        EXPECT_EQ(Read(kProjects / r.file), -1);
        EXPECT_EQ(LastMessageKey(), r.key);
        EXPECT_EQ(LastMessageFile(), Wide((kProjects / r.file).string())) << "the box names the file";
        EXPECT_EQ(TrackModel.trackCount, 2u);
        EXPECT_EQ(std::u16string(TrackModel.tracks[0].name), u"Flute");
    }
    EXPECT_EQ(HandwritingStandIns().closes, closes);
    ClearReports();
    // The same file was read without trouble above; only the backup argument makes the difference.
    EXPECT_EQ(Read(kProjects / "v75.zxh", true), -1);   // a project where a backup is expected
    EXPECT_EQ(LastMessageKey(), "ER_XHZXHOpenError");
    ClearReports();
    EXPECT_EQ(Read(kProjects / "0-tracks.zxh"), -1);
    // A project without tracks is refused silently: the result is -1, but no message is recorded.
    EXPECT_EQ(LastMessageKey(), "");
}

// Cuts the file at 0, 7, 14 and so on, each time short of its full size, and expects a refusal
// that leaves the two loaded tracks in place.
TEST_F(ProjectFileTest, EveryCutOfAFileIsRefusedWithoutHarm)
{
    const std::vector<uint8_t> whole = Bytes(kProjects / "v75.zxh");
    ASSERT_EQ(Read(kProjects / "v75.zxh"), 0);
    const fs::path cut = Library("cut.zxh");
    for (std::size_t n = 0; n < whole.size(); n += 7) {
        SCOPED_TRACE(n);
        Store(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_EQ(Read(cut), -1);
        ASSERT_EQ(TrackModel.trackCount, 2u);
    }
}

TEST_F(ProjectFileTest, CountsBeyondTheModelAreRefused)
{
    // Offsets of counts in the generated version 75 file: the first staff's record count follows
    // the header, the two track headers and the staff count byte.
    std::vector<uint8_t> whole = Bytes(kProjects / "v75.zxh");
    // The sum is 33 + 8 + 32 + 28 = 101, the offset of the staff count byte, so the record count
    // starts at 102.
    const std::size_t headers = 33 + 8 + 2 * (4 + 8 + 4) + 2 * (5 + 2) * 2;
    const std::size_t recordCount = headers + 1;
    // The flute's first staff has two records. If the generator's layout moves, this stops the
    // test before it damages some other field and passes for the wrong reason.
    ASSERT_EQ(whole[recordCount], 2) << "the generated file's layout changed";
    // The largest signed value, all bits set, and a modest count that is still far more than the
    // two records present, so a check for negative or huge numbers alone would not do.
    for (uint32_t value : {0x7FFFFFFFu, 0xFFFFFFFFu, 200u}) {
        SCOPED_TRACE(value);
        // Starts from the intact file each time, so the record count is the only thing wrong with
        // it.
        std::vector<uint8_t> bad = whole;
        std::memcpy(&bad[recordCount], &value, 4);
        Store(Library("bad.zxh"), bad);
        ClearReports();
        EXPECT_EQ(Read(Library("bad.zxh")), -1);
        EXPECT_EQ(LastMessageKey(), "ER_XHZXHOpenError");
    }
}

// Fails writes in two ways, through the test hook and through a real file size limit, and expects
// the earlier file to be unchanged byte for byte.
TEST_F(ProjectFileTest, AFailedWriteKeepsTheOldFile)
{
    BuildModel();
    const std::u16string path = Path("keep.zxh");
    ASSERT_TRUE(writeProjectFile(path.c_str(), false));
    const std::vector<uint8_t> old = Bytes(Library("keep.zxh"));
    // Makes the model differ from the saved file, so an overwrite would show in the comparison.
    // The name keeps its length, and with it the file its size, so each budget and limit below
    // stays too small.
    TrackModel.tracks[0].name[0] = u'X';
    for (int64_t budget = 0; budget < static_cast<int64_t>(old.size()); budget += 97) {
        SCOPED_TRACE(budget);
        SetProjectWriteFailureForTests(budget);
        EXPECT_FALSE(writeProjectFile(path.c_str(), false));
        // Switches the forced failure off again, or it would reach later writes too.
        SetProjectWriteFailureForTests(-1);
        EXPECT_EQ(Bytes(Library("keep.zxh")), old);
    }
    // No bytes at all, a limit early in the file, and one byte less than the file needs.
    for (rlim_t limit : {rlim_t(0), rlim_t(100), rlim_t(old.size() - 1)}) {
        SCOPED_TRACE(limit);
        // The object needs a name: an unnamed temporary would be destroyed before the write
        // starts.
        FileSizeLimit small(limit);
        EXPECT_FALSE(writeProjectFile(path.c_str(), false));
    }
    EXPECT_EQ(Bytes(Library("keep.zxh")), old);
    // Counts whatever lies in the folder besides the project itself.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(TestLibraryFolder())) entries += e.path().filename() != "keep.zxh";
    EXPECT_EQ(entries, 0) << "a temporary file stayed";
    // The writer does not create missing folders; it reports failure.
    EXPECT_FALSE(writeProjectFile(Wide(TestLibraryFolder() + "/missing/x.zxh").c_str(), false));
}

// Follows the user's route: the file is queued, then opened by OpenPendingFiles. Opening returns
// no result here, so success and refusal are read from the model and the recorded message.
TEST_F(ProjectFileTest, AHandwritingScoreOpensFromTheQueueAsTheUserDoes)
{
    BuildModel();
    const std::string file = Library("Page 3.vlm");
    ASSERT_TRUE(writeProjectFile(Wide(file).c_str(), true));
    const std::vector<uint8_t> written = Bytes(file);
    // Empties the model so that the tracks found later can only come from the queued file.
    ResetAllTracks(false, false);
    InstallProjectFileOpening();
    ResetOpenQueue();

    bool queued = false;
    QueueFileToOpen(Wide(file).c_str(), &queued, nullptr);
    ASSERT_TRUE(queued);
    OpenPendingFiles();
    ASSERT_EQ(TrackModel.trackCount, 2u);
    EXPECT_EQ(TrackModel.tracks[0].staves[1].count, 3u);
    EXPECT_EQ(TrackModel.tracks[1].staves[0].notes[1].extraEvents[1].barIndex, 6);
    EXPECT_EQ(HandwritingStandIns().title, u"Page 3");
    EXPECT_EQ(HandwritingStandIns().projectPath, u"");   // the backup form is no project
    // The whole model: written again, it is the same file.
    ASSERT_TRUE(writeProjectFile(Path("again.vlm").c_str(), true));
    // Comparing the two files covers each stored field at once, including those with no check of
    // their own above.
    EXPECT_EQ(Bytes(Library("again.vlm")), written);

    // A cut copy and a copy with its end mark flipped are refused; the score stays.
    std::vector<uint8_t> cut(written.begin(), written.end() - 40);
    std::vector<uint8_t> flipped = written;
    // The byte is 0 before, so the XOR makes it 0x5A. The length stays right, so the refusal has
    // to come from the content.
    flipped[flipped.size() - 20] ^= 0x5A;   // inside the zeros after the last track
    Store(Library("cut.vlm"), cut);
    Store(Library("flipped.vlm"), flipped);
    for (const char* name : {"cut.vlm", "flipped.vlm"}) {
        SCOPED_TRACE(name);
        ClearReports();
        QueueFileToOpen(Path(name).c_str(), &queued, nullptr);
        OpenPendingFiles();
        EXPECT_EQ(LastMessageKey(), "ER_XHZXHOpenError");
        EXPECT_EQ(TrackModel.trackCount, 2u);
        EXPECT_EQ(TrackModel.tracks[0].staves[1].count, 3u);
    }
    // Refusing a file must not alter it on disk either.
    EXPECT_EQ(Bytes(Library("cut.vlm")), cut);
    EXPECT_EQ(Bytes(Library("flipped.vlm")), flipped);
    // Comes last because the loop above still opens files through the installed services.
    ResetOpenQueueServices();
}

// Runs the generator into a fresh folder and compares the result with the stored projects, so that
// neither can change without the other.
TEST_F(ProjectFileTest, TheGeneratedFilesAreTheGeneratorsOutput)
{
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
        // On a build server a missing python3 is a failure, so the comparison cannot drop out
        // unnoticed; elsewhere the test is skipped.
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "python3 missing";
        GTEST_SKIP() << "python3 missing: the generated projects were not compared with their generator";
    }
    const fs::path out = fs::path(TestLibraryFolder()) / "generated";
    // The quotes let the paths contain spaces, though not a single quote.
    const std::string command = "python3 '" + (kProjects.parent_path() / "make_project_files.py").string() + "' '" +
                                out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(Bytes(entry.path()), Bytes(kProjects / entry.path().filename()));
        ++files;
    }
    // The loop sees only generated files; the equal count also catches a stored project that the
    // generator no longer makes.
    EXPECT_EQ(files, std::distance(fs::directory_iterator(kProjects), fs::directory_iterator{}));
}
