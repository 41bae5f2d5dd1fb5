// The engine's MIDI writer on prepared hand-made scores, read back by a small reader of our own,
// by midicsv and by mido: the lead-in of a pickup, ties and unisons, channels, the inferred
// metre's bytes, joined staves.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "MidoRead.h"
#include "OutputChainFixture.h"
#include "../platform/SaveTestSupport.h"
#include "Quenz/Mscrptio.h"
#include "Quenz/exptmidi.h"
#include "Quenz/mscrnorm.h"

namespace {

using namespace quenz;
using namespace oc;
namespace fs = std::filesystem;

struct MidiEvent {
  int32_t time;
  // For an FF event the length byte is kept as well: bytes[1] is the type, bytes[2] the length,
  // and the data starts at bytes[3]. The tests below index by this layout.
  std::vector<uint8_t> bytes;  // status and data, or FF, type and data
};
struct MidiFile {
  // The -1 values stay when the header cannot be read, so a missing or foreign file fails the
  // tests' checks on format and track count.
  int32_t format = -1, tracks = -1, division = -1;
  std::vector<std::vector<MidiEvent>> track;
};

// Walks the chunks of a standard MIDI file and turns each track into events with absolute times.
// It takes a status byte before each event, so it does not read running status, where a repeated
// status byte is left out.
MidiFile ReadMidi(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  MidiFile m;
  size_t p = 0;
  // MIDI numbers are stored high byte first, so each byte read shifts the earlier ones up.
  auto u32 = [&]() {
    uint32_t v = 0;
    for (int i = 0; i < 4 && p < b.size(); ++i) v = (v << 8) | b[p++];
    return v;
  };
  auto u16 = [&]() {
    uint32_t v = 0;
    for (int i = 0; i < 2 && p < b.size(); ++i) v = (v << 8) | b[p++];
    return int32_t(v);
  };
  // A variable-length quantity holds seven bits a byte, high bits first, and a set top bit says
  // that another byte follows: 82 20 gives 2 * 128 + 32 = 288.
  auto vlq = [&]() {
    uint32_t v = 0;
    while (p < b.size()) {
      uint8_t c = b[p++];
      v = (v << 7) | (c & 0x7F);
      if (!(c & 0x80)) break;
    }
    return int32_t(v);
  };
  // 14 bytes are the smallest header chunk: four of tag, four of length and six of data.
  if (b.size() < 14 || std::string(b.begin(), b.begin() + 4) != "MThd") return m;
  p = 4;
  if (u32() != 6) return m;
  m.format = u16();
  m.tracks = u16();
  m.division = u16();
  while (p + 8 <= b.size()) {
    if (std::string(b.begin() + long(p), b.begin() + long(p) + 4) != "MTrk") break;
    p += 4;
    // The length first: u32() moves p, and the operands of + may be read in either order.
    const uint32_t length = u32();
    const size_t end = p + length;
    std::vector<MidiEvent> events;
    int32_t t = 0;
    while (p < end && p < b.size()) {
      // The file stores the distance from the event before; the sum gives ticks from the start of
      // the track.
      t += vlq();
      MidiEvent e{t, {}};
      const uint8_t status = b[p++];
      e.bytes.push_back(status);
      if (status == 0xFF) {
        e.bytes.push_back(b[p++]);
        const int32_t n = vlq();
        e.bytes.push_back(uint8_t(n));  // the texts here are short: their length is one byte
        for (int32_t i = 0; i < n; ++i) e.bytes.push_back(b[p++]);
      } else {
        // A program change (C0) has one data byte, while the note events read here have two.
        const int32_t n = (status & 0xF0) == 0xC0 ? 1 : 2;
        for (int32_t i = 0; i < n; ++i) e.bytes.push_back(b[p++]);
      }
      events.push_back(e);
    }
    m.track.push_back(events);
    // The next chunk starts where the declared length ends, wherever the event loop stopped.
    p = end;
  }
  return m;
}

// Picks events by the high half of the status byte, so a kind of 0x90 finds note-ons on all
// sixteen channels. Velocity is not looked at: a note-on of velocity 0 would count as a note-on
// here.
std::vector<MidiEvent> Notes(const std::vector<MidiEvent>& track, uint8_t kind) {
  std::vector<MidiEvent> out;
  for (const MidiEvent& e : track)
    if ((e.bytes[0] & 0xF0) == kind) out.push_back(e);
  return out;
}

class MidiTest : public OutputChainTest {
 protected:
  // Prepares the fixture's score, then writes it; the writer is meant to see a prepared score. The
  // checks are EXPECTs because an ASSERT cannot stand in a function that returns a value. The path
  // is the same on each call within a process, so a second call overwrites the first file.
  std::string Write() {
    EXPECT_EQ(RunEngineOutputPreparationOn(score), nullptr);
    const std::string path = testing::TempDir() + "/engine-" + std::to_string(::getpid()) + ".mid";
    EXPECT_EQ(WriteEngineMidiFile(score, path.c_str(), false, nullptr), nullptr);
    EXPECT_EQ(SaveTemporariesOf(path), 0);
    paths_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const std::string& p : paths_) std::remove(p.c_str());
    OutputChainTest::TearDown();
  }
  std::vector<std::string> paths_;
};

// At 96 ticks a crotchet a 4/4 bar has 384. The pickup fills the last 96 of a whole bar, so it
// starts at 384 - 96 = 288 and the first full bar at 384.
TEST_F(MidiTest, APickupCrotchetLeadsInSoThatTheFirstFullBarStartsAtABarLine) {
  AddPage(score);
  MscriptStave& st = AddSystem(score, 1).staves[0];
  Bar(st, {TimeSig(40, 4, 4), Note(100, 0), Barline(200)});
  Bar(st, {Note(300, 0), Note(400, 0), Note(500, 0), Note(600, 0), Barline(700)});
  const MidiFile m = ReadMidi(Write());
  ASSERT_EQ(m.format, 1);
  ASSERT_EQ(m.tracks, 2);
  ASSERT_EQ(m.division, 96);
  // The header's track count and the number of track chunks found are separate facts in the file,
  // so both are checked.
  ASSERT_EQ(m.track.size(), 2u);
  const std::vector<MidiEvent> on = Notes(m.track[1], 0x90);
  ASSERT_EQ(on.size(), 5u);
  EXPECT_EQ(on[0].time, 288);
  EXPECT_EQ(on[1].time, 384);
  EXPECT_EQ(on[0].bytes[1], 71);  // B on the treble stave's middle line
  // The conductor's metre and tempo stand at 0: 120 a minute is 500000 microseconds a crotchet.
  bool tempo = false;
  // The three data bytes 07 A1 20 are 500000, high byte first. Each tempo event sets the flag
  // anew, so a later one at another time or speed makes the test fail.
  for (const MidiEvent& e : m.track[0])
    if (e.bytes[0] == 0xFF && e.bytes[1] == 0x51) tempo = e.time == 0 && e.bytes[3] == 0x07 && e.bytes[4] == 0xA1 && e.bytes[5] == 0x20;
  EXPECT_TRUE(tempo);
}

// Gives the system a single slur whose ends lie 10 columns inside the two note columns, at one
// row. It sets the slur array and its counts outright, so call it once for a system. The columns
// must be those of notes already placed in the bar.
void AddTieSlur(MscriptSystem& sys, int32_t from, int32_t to) {
  ASSERT_TRUE(HeapAllocZeroed(sys.slurs, int32_t(sizeof(MscriptSlur))));
  sys.slurCount = sys.slurCapacity = 1;
  InitSlur(sys.slurs[0]);
  sys.slurs[0].leftpt = MakeStavePoint(40, from + 10);
  sys.slurs[0].rightpt = MakeStavePoint(40, to - 10);
  sys.slurs[0].radius = 40;
}

TEST_F(MidiTest, TwoTiedCrotchetsSoundAsOneNote) {
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 1);
  Bar(sys.staves[0], {TimeSig(40, 2, 4), Note(100, 0), Note(200, 0), Barline(300)});
  AddTieSlur(sys, 100, 200);
  const MidiFile m = ReadMidi(Write());
  ASSERT_EQ(m.track.size(), 2u);
  const auto on = Notes(m.track[1], 0x90), off = Notes(m.track[1], 0x80);
  ASSERT_EQ(on.size(), 1u);
  ASSERT_EQ(off.size(), 1u);
  // Two crotchets of 96 ticks each, joined into one note.
  EXPECT_EQ(off[0].time - on[0].time, 192);
}

TEST_F(MidiTest, TwoVoicesOnOnePitchOfAnUnsplitStaveSoundOnce) {
  AddPage(score);
  MscriptStave& st = AddSystem(score, 1).staves[0];
  // Both notes share column and pitch and differ in stem direction, which makes them two voices in
  // unison.
  Bar(st, {TimeSig(20, 1, 4), Note(100, 0, ShapeSolid, true, 0, 1), Note(100, 0, ShapeSolid, false, 0, 2), Barline(200)});
  const MidiFile m = ReadMidi(Write());
  ASSERT_EQ(m.track.size(), 2u);
  EXPECT_EQ(Notes(m.track[1], 0x90).size(), 1u);
  EXPECT_EQ(Notes(m.track[1], 0x80).size(), 1u);
}

TEST_F(MidiTest, PartsTakeChannelsPastTenUpToSixteen) {
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 17);
  for (int32_t k = 0; k < 17; ++k) Bar(sys.staves[k], {Barline(300)});
  struct Case {
    // Staves count from 0 and channels from 1. Staves 0 to 8 take their number plus 1; from stave
    // 9 on it is plus 2, because channel 10 is percussion. Stave 9 gives 11, stave 14 gives 16,
    // and stave 15 would give 17 but is held at 16.
    int32_t stave, channel;
  } cases[] = {{0, 1}, {8, 9}, {9, 11}, {10, 12}, {14, 16}, {15, 16}, {16, 16}};
  for (const Case& c : cases) EXPECT_EQ(EngineMidiChannels(score, c.stave).first, c.channel) << c.stave;
  // Split voices take two channels, the second voice's first.
  sys.staves[0].voicessplit = 1;
  EXPECT_EQ(EngineMidiChannels(score, 0).first, 2);
  EXPECT_EQ(EngineMidiChannels(score, 0).second, 1);
  // The split stave above has used up channels 1 and 2, so the next part moves from 2 to 3.
  EXPECT_EQ(EngineMidiChannels(score, 1).first, 3);
}

// The first two bars have no time signature, so their metre comes from the preparation; the third
// bar writes the same 3/4 out. The written one must still appear as an event of its own, with
// other clocks.
TEST_F(MidiTest, AnInferredThreeFourKeepsTwentyFourClocksAndAWrittenOneSeventyTwo) {
  AddPage(score);
  MscriptStave& st = AddSystem(score, 1).staves[0];
  Bar(st, {Note(100, 0), Note(200, 0), Note(300, 0), Barline(400)});
  Bar(st, {Note(500, 0), Note(600, 0), Note(700, 0), Barline(800)});
  Bar(st, {TimeSig(820, 3, 4), Note(900, 0), Note(1000, 0), Note(1100, 0), Barline(1200)});
  const MidiFile m = ReadMidi(Write());
  std::vector<MidiEvent> sigs;
  for (const MidiEvent& e : m.track[0])
    if (e.bytes[0] == 0xFF && e.bytes[1] == 0x58) sigs.push_back(e);
  ASSERT_EQ(sigs.size(), 2u);
  EXPECT_EQ(sigs[0].time, 0);
  // After type and length come the numerator 3, the denominator as a power of two (2 for 4), 24
  // clocks (0x18) to a metronome click, and 8 demisemiquavers to a crotchet.
  EXPECT_EQ(sigs[0].bytes, (std::vector<uint8_t>{0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08}));
  // Each 3/4 bar lasts 3 * 96 = 288 ticks, so the third bar starts at 576.
  EXPECT_EQ(sigs[1].time, 2 * 288);
  // At 24 clocks a crotchet, 72 is the whole bar of three.
  EXPECT_EQ(sigs[1].bytes[5], 72);
}

TEST_F(MidiTest, AJoinedPairSharesOneChannelInTracksOfItsOwn) {
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 2);
  sys.staves[0].joinedtobelow = 1;
  Bar(sys.staves[0], {TimeSig(40, 1, 4), Note(100, 0), Barline(200)});
  Bar(sys.staves[1], {TimeSig(40, 1, 4), Clef(20, ClefBass, -2), Note(100, 0), Barline(200)});
  const MidiFile m = ReadMidi(Write());
  // The conductor's track and one for each of the two staves.
  ASSERT_EQ(m.tracks, 3);
  ASSERT_EQ(m.track.size(), 3u);
  const auto upper = Notes(m.track[1], 0x90), lower = Notes(m.track[2], 0x90);
  ASSERT_EQ(upper.size(), 1u);
  ASSERT_EQ(lower.size(), 1u);
  // The status byte holds kind and channel together; as both events are note-ons, equal bytes mean
  // equal channels.
  EXPECT_EQ(upper[0].bytes[0], lower[0].bytes[0]);
  EXPECT_EQ(lower[0].bytes[1], 50);  // D in the bass clef's middle
}

TEST_F(MidiTest, MidicsvReadsTheFile) {
  if (std::system("command -v midicsv > /dev/null 2>&1") != 0) {
    // On a developer's machine a missing tool skips the test; in CI it fails, so that the check
    // cannot drop out unnoticed.
    if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") FAIL() << "midicsv is missing";
    GTEST_SKIP() << "midicsv is not installed";
  }
  AddPage(score);
  MscriptStave& st = AddSystem(score, 1).staves[0];
  Bar(st, {TimeSig(40, 3, 4), Note(100, 0), Note(200, -1), Note(300, -2), Barline(400)});
  const std::string path = Write();
  const std::string csv = path + ".csv";
  ASSERT_EQ(std::system(("midicsv '" + path + "' '" + csv + "' 2>/dev/null").c_str()), 0);
  std::ifstream in(csv);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::remove(csv.c_str());
  EXPECT_NE(text.find("Header, 1, 2, 96"), std::string::npos) << text;
  // midicsv prints the denominator as its power of two, so 3/4 reads as 3, 2.
  EXPECT_NE(text.find("Time_signature, 3, 2, 72, 8"), std::string::npos) << text;
  // The second note stands at tick 96 because the bar is full and needs no lead-in. Its position
  // -1 is one step above the middle line, so B (71) becomes C (72). midicsv counts tracks from 1
  // but channels from 0.
  EXPECT_NE(text.find("2, 96, Note_on_c, 0, 72, 64"), std::string::npos) << text;
  EXPECT_NE(text.find("End_of_file"), std::string::npos);
}

// ---- Read back by mido ------------------------------------------------------------------------

struct MidoCase {
  const char* name;
  // Receives an emptied score and fills it; preparing and writing are left to the test's loop.
  std::function<void(MscriptScore&)> build;
  std::function<void(const MidoFile&)> check;
};

// Mostly the scenes of the tests above, read here by a second, independent reader, so that a
// mistake shared by our writer and our own small reader would still show.
const MidoCase kMidoCases[] = {
    {"a pickup crotchet leads in by 288 ticks",
     [](MscriptScore& s) {
       AddPage(s);
       MscriptStave& st = AddSystem(s, 1).staves[0];
       Bar(st, {TimeSig(40, 4, 4), Note(100, 0), Barline(200)});
       Bar(st, {Note(300, 0), Note(400, 0), Note(500, 0), Note(600, 0), Barline(700)});
     },
     [](const MidoFile& f) {
       EXPECT_EQ(f.header, (std::vector<int32_t>{1, 2, 96}));
       const auto on = f.Of(1, "note_on");
       ASSERT_EQ(on.size(), 5u);
       // The values of a note are its absolute time, channel from 1, key and velocity.
       EXPECT_EQ(on[0].values, (std::vector<int32_t>{288, 1, 71, 64}));
       EXPECT_EQ(on[1].values[0], 384);
       EXPECT_EQ(f.Of(1, "note_off").size(), 5u);
     }},
    {"two tied crotchets are one note of 192 ticks",
     [](MscriptScore& s) {
       AddPage(s);
       MscriptSystem& sys = AddSystem(s, 1);
       Bar(sys.staves[0], {TimeSig(40, 2, 4), Note(100, 0), Note(200, 0), Barline(300)});
       AddTieSlur(sys, 100, 200);
     },
     [](const MidoFile& f) {
       const auto on = f.Of(1, "note_on"), off = f.Of(1, "note_off");
       ASSERT_EQ(on.size(), 1u);
       ASSERT_EQ(off.size(), 1u);
       EXPECT_EQ(off[0].values[0] - on[0].values[0], 192);
       // The note-off must release the same key that the note-on struck.
       EXPECT_EQ(off[0].values[2], on[0].values[2]);
     }},
    {"two voices in unison on an unsplit stave sound once",
     [](MscriptScore& s) {
       AddPage(s);
       MscriptStave& st = AddSystem(s, 1).staves[0];
       Bar(st, {TimeSig(20, 1, 4), Note(100, 0, ShapeSolid, true, 0, 1), Note(100, 0, ShapeSolid, false, 0, 2),
                Barline(200)});
     },
     [](const MidoFile& f) {
       EXPECT_EQ(f.Of(1, "note_on").size(), 1u);
       EXPECT_EQ(f.Of(1, "note_off").size(), 1u);
     }},
    {"parts past the tenth take channels 11, 12 and at most 16",
     [](MscriptScore& s) {
       AddPage(s);
       MscriptSystem& sys = AddSystem(s, 17);
       // Each stave has a note here, so that the channel can be read off the events in the file
       // rather than asked of EngineMidiChannels.
       for (int32_t k = 0; k < 17; ++k) Bar(sys.staves[k], {TimeSig(40, 1, 4), Note(100, 0), Barline(200)});
     },
     [](const MidoFile& f) {
       ASSERT_EQ(f.tracks.size(), 18u);
       // The track of stave k is k + 1; the percussion channel 10 is passed over.
       const std::pair<size_t, int32_t> want[] = {{1, 1}, {9, 9}, {10, 11}, {11, 12}, {15, 16}, {16, 16}, {17, 16}};
       for (const auto& [track, channel] : want) {
         const auto on = f.Of(track, "note_on");
         ASSERT_EQ(on.size(), 1u) << track;
         EXPECT_EQ(on[0].values[1], channel) << track;
       }
     }},
    {"an inferred 3/4 keeps 24 clocks, a written one 72",
     [](MscriptScore& s) {
       AddPage(s);
       MscriptStave& st = AddSystem(s, 1).staves[0];
       Bar(st, {Note(100, 0), Note(200, 0), Note(300, 0), Barline(400)});
       Bar(st, {Note(500, 0), Note(600, 0), Note(700, 0), Barline(800)});
       Bar(st, {TimeSig(820, 3, 4), Note(900, 0), Note(1000, 0), Note(1100, 0), Barline(1200)});
     },
     [](const MidoFile& f) {
       const auto sigs = f.Of(0, "time_signature");
       ASSERT_EQ(sigs.size(), 2u);
       // The values are time, numerator, denominator, clocks and demisemiquavers to a crotchet.
       // The denominator is given here as 4 itself, not as the power 2 that stands in the file.
       EXPECT_EQ(sigs[0].values, (std::vector<int32_t>{0, 3, 4, 24, 8}));
       EXPECT_EQ(sigs[1].values, (std::vector<int32_t>{576, 3, 4, 72, 8}));
     }},
    {"a joined pair shares one channel in three tracks",
     [](MscriptScore& s) {
       AddPage(s);
       MscriptSystem& sys = AddSystem(s, 2);
       sys.staves[0].joinedtobelow = 1;
       Bar(sys.staves[0], {TimeSig(40, 1, 4), Note(100, 0), Barline(200)});
       Bar(sys.staves[1], {TimeSig(40, 1, 4), Clef(20, ClefBass, -2), Note(100, 0), Barline(200)});
     },
     [](const MidoFile& f) {
       EXPECT_EQ(f.header, (std::vector<int32_t>{1, 3, 96}));
       const auto upper = f.Of(1, "note_on"), lower = f.Of(2, "note_on");
       ASSERT_EQ(upper.size(), 1u);
       ASSERT_EQ(lower.size(), 1u);
       EXPECT_EQ(upper[0].values[1], lower[0].values[1]);
       EXPECT_EQ(upper[0].values[2], 71);
       EXPECT_EQ(lower[0].values[2], 50);
     }},
};

TEST_F(MidiTest, MidoReadsTheFilesAsWritten) {
  if (!MidoInstalled()) {
    if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") FAIL() << kNoMido;
    GTEST_SKIP() << kNoMido;
  }
  for (const MidoCase& c : kMidoCases) {
    SCOPED_TRACE(c.name);
    // All cases share the fixture's score. Freeing and then resetting it keeps one case's pages
    // from being written with the next.
    MscriptFree(score);
    ResetScore(score);
    c.build(score);
    const MidoFile f = ReadWithMido(Write());
    ASSERT_EQ(f.header.size(), 3u);
    for (const auto& track : f.tracks) {
      ASSERT_FALSE(track.empty());
      // A track must close with its end marker, and nothing may follow it.
      EXPECT_EQ(track.back().type, "end_of_track");
    }
    c.check(f);
  }
}

TEST_F(MidiTest, AnUnwritableFolderAnswersTheKeyAndLeavesNoFile) {
  AddPage(score);
  Bar(AddSystem(score, 1).staves[0], {Note(100, 0), Barline(200)});
  // Preparation succeeds first, so the key below can come only from the writer.
  ASSERT_EQ(RunEngineOutputPreparationOn(score), nullptr);
  EXPECT_STREQ(WriteEngineMidiFile(score, "/nonexistent-folder/out.mid", false, nullptr), "Xopenmidi");
  EXPECT_FALSE(fs::exists("/nonexistent-folder/out.mid"));
}

// Joining MidiTest with the parameter interface lets TEST_P take a file name and still use the
// fixture's paths_ and its cleanup.
class MidiOfResultFiles : public MidiTest, public ::testing::WithParamInterface<const char*> {};

// The committed result files of recognised pages go through the whole chain into MIDI.
TEST_P(MidiOfResultFiles, WriteATrackForEveryStaveOfTheFirstSystem) {
  const std::string source = std::string(VT_FIXTURES_DIR) + "/Quenz/results/" + GetParam() + ".mro";
  // The file is read into the global ResultScore, not the fixture's score, because
  // WriteEngineOutputs takes only a path.
  ASSERT_EQ(MscriptReadFile(ResultScore, source.c_str()), nullptr);
  SetOutputFormats("MIDI");
  const std::string path = testing::TempDir() + "/result-" + std::to_string(::getpid()) + ".mid";
  // Noted before the write, so TearDown removes the file even when an ASSERT below leaves the test
  // early.
  paths_.push_back(path);
  ASSERT_EQ(WriteEngineOutputs(path.c_str()), nullptr);
  const MidiFile m = ReadMidi(path);
  ASSERT_EQ(m.tracks, ResultScore.pages[0].systems[0].staveCount + 1);
  ASSERT_EQ(int32_t(m.track.size()), m.tracks);
  size_t notes = 0;
  // Starts at 1, as track 0 is the conductor's and holds no notes.
  for (size_t t = 1; t < m.track.size(); ++t) notes += Notes(m.track[t], 0x90).size();
  // Sounding notes when the page has chords (the TAB page's engine answer has none).
  int32_t chords = 0;
  for (int32_t s = 0; s < ResultScore.pages[0].systemCount; ++s)
    for (int32_t k = 0; k < ResultScore.pages[0].systems[s].staveCount; ++k) {
      const MscriptStave& st = ResultScore.pages[0].systems[s].staves[k];
      for (int32_t b = 0; b < st.barCount; ++b)
        for (int32_t i = 0; i < st.bars[b].itemCount; ++i) chords += st.bars[b].items[i].tag == TagChord;
    }
  // Only presence is compared, not the numbers: a chord may hold several notes, while ties and
  // unisons sound fewer notes than are written.
  EXPECT_EQ(notes > 0, chords > 0) << chords << " chords";
  // Type 2F is the end-of-track event.
  EXPECT_EQ(m.track[0].back().bytes[1], 0x2F);
}

INSTANTIATE_TEST_SUITE_P(Pages, MidiOfResultFiles, ::testing::Values("coda-300", "piano-300", "tab-400"),
                         [](const auto& info) {
                           std::string n = info.param;
                           // Test names may not contain a hyphen, so "coda-300" becomes "coda".
                           // The part before the hyphen must therefore differ between the files
                           // listed.
                           return n.substr(0, n.find('-'));
                         });

}  // namespace
