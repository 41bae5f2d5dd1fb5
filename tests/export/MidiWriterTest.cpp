// The MIDI writer on small scores built item by item: the file is read back and its tracks,
// channels, tempi, time signatures and note pairs compared with what the score asks for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../score/StreamBuilder.h"
#include "MidiFileReader.h"
#include "OrdinaryUser.h"
#include "export/MidiFileWriter.h"
#include "export/MidiTimeMap.h"
#include "platform/AlertBox.h"
#include "platform/TChar.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/InstrumentDictionary.h"
#include "score/OutputPageLayout.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Clef(int code) { return {uint8_t((code << 3) | 1), 0}; }
Bytes Key(bool sharps, int count) { return {uint8_t((count << 4) | (sharps ? 8 : 0) | 2)}; }
Bytes Time(int numerator, int code) { return {uint8_t((numerator << 3) | 3), uint8_t(code)}; }
Bytes Bar(int kind = 0) { return {uint8_t(kind << 3)}; }
Bytes Note(int code, std::initializer_list<int> positions, int dots = 0, int voice = 0, int mark = 0,
           bool sameTime = false, int accidental = 0) {
  Bytes b{uint8_t((positions.size() << 3) | 4), uint8_t((code << 2) | (dots << 6) | (sameTime ? 1 : 0)),
          uint8_t(mark << 5), 0, uint8_t(voice << 3)};
  for (int p : positions) b.push_back(uint8_t(p | (accidental << 5)));
  return b;
}
Bytes Rest(int code, int voice = 0) { return {uint8_t((code << 4) | 5), uint8_t(voice << 6)}; }
Bytes MultiRest(int bars) { return {uint8_t(((bars & 15) << 4) | 8 | 5), uint8_t(bars >> 4)}; }
Bytes Tuplet(int span128, int number, int unitCode, int voice = 0) {
  // unit byte: 128ths per note of the tuplet's unit, less one
  return {uint8_t(6), uint8_t(span128 & 0xFF), uint8_t(((span128 >> 8) & 0x3F) | (voice << 6)), uint8_t(number),
          uint8_t((1 << (unitCode)) - 1)};
}
Bytes Tie(int voice = 0) { return {uint8_t((2 << 3) | 6), 0, uint8_t(voice << 6), 0, 0}; }
Bytes Text(int kind, const char16_t* text, std::initializer_list<uint8_t> head = {}) {
  uint8_t headBytes[8] = {};
  int n = TextStartInPayload(kind);
  int i = 0;
  for (uint8_t h : head) headBytes[i++] = h;
  uint8_t out[3 + 8 + 2 * 256];
  const int length = EncodeTextItemWithText(kind, headBytes, n < 0 ? 0 : n, text, FileFormatVersion, out);
  return Bytes(out, out + length);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct NotePair {
  int channel, key, on, off, velocity;
};

class MidiWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStreamTable(StaveStreamTable);
    ResetMidiOptions();
    MidiOptions.optimiseForPlayback = false;  // plain lengths and velocities unless a test asks
    AttachPageStreamTables();
    SetInstrumentDictionaryFile(Utf8ToWide((std::string(VT_RESOURCE_DIR) + "/GeneralMIDI.txt").c_str()).c_str());
    path_ = "/tmp/vt-midi-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".mid";
    std::remove(path_.c_str());
  }
  void TearDown() override {
    std::remove(path_.c_str());
    ResetStreamTable(StaveStreamTable);
    for (int s = 0; s < PageStaffEntries; ++s) {
      StaffLineCount[s] = 5;
      StaffIsTab[s] = 0;
      std::fill(std::begin(OutputPageData.staffNames[s]), std::end(OutputPageData.staffNames[s]), 0);
    }
    OutputPageData.staffCount = 0;
    ResetMidiOptions();
    SetInstrumentDictionaryFile(nullptr);
  }

  // Staff streams 1..n; stream 0 holds a page break and the end.
  void SetStaves(const std::vector<Bytes>& staves, const std::vector<std::u16string>& names = {},
                 const Bytes& page = {0x90}) {
    ASSERT_TRUE(AppendToScoreStream(0, page.data(), int32_t(page.size())));
    for (size_t i = 0; i < staves.size(); ++i) {
      Bytes b = staves[i];
      b.push_back(0x90);
      ASSERT_TRUE(AppendToScoreStream(int(i + 1), b.data(), int32_t(b.size())));
      StaffLineCount[i + 1] = 5;
      const std::u16string name = i < names.size() ? names[i] : u"Piano";
      std::copy(name.begin(), name.end(), OutputPageData.staffNames[i + 1]);
    }
    OutputPageData.staffCount = int32_t(staves.size() + 1);
  }

  MidiFileContents Write(int forPlayback = 0, uint8_t* selection = nullptr) {
    EXPECT_TRUE(writeMidiFile(Utf8ToWide(path_.c_str()).c_str(), nullptr, nullptr, selection, forPlayback, nullptr));
    std::ifstream in(path_, std::ios::binary);
    return ParseMidiFile(Bytes(std::istreambuf_iterator<char>(in), {}));
  }

  static std::vector<NotePair> Notes(const MidiFileTrack& t) {
    std::vector<NotePair> pairs;
    std::map<std::pair<int, int>, std::vector<size_t>> open;
    for (const auto& e : t.events) {
      if (e.IsNoteOn()) {
        open[{e.Channel(), e.data[0]}].push_back(pairs.size());
        pairs.push_back({e.Channel(), e.data[0], int(e.tick), -1, e.data[1]});
      } else if (e.IsNoteOff()) {
        auto& list = open[{e.Channel(), e.data[0]}];
        if (!list.empty()) {
          pairs[list.front()].off = int(e.tick);
          list.erase(list.begin());
        }
      }
    }
    return pairs;
  }

  static std::vector<const MidiFileEvent*> Metas(const MidiFileTrack& t, uint8_t type) {
    std::vector<const MidiFileEvent*> found;
    for (const auto& e : t.events)
      if (e.status == 0xFF && e.meta == type) found.push_back(&e);
    return found;
  }

  static std::vector<Bytes> OracleStaves() {
    return {Join({Clef(1), Time(3, 5), Text(21, u"p"), Note(5, {12}), Note(4, {13}), Note(4, {14}), Rest(5), Bar(),
                  Text(1, u"la"), Note(6, {12}, 1), Bar(3)}),
            Join({Clef(7), Note(6, {12}, 1), Bar(), Note(6, {12}, 1), Bar()})};
  }

  static bool MidoInstalled() { return std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") == 0; }

  // What a Python statement prints about the written file, read by mido as `m` (one line, without
  // its line break); empty when the script fails.
  std::string Mido(const std::string& statement) const {
    const std::string script = path_ + ".py", out = path_ + ".out";
    {
      std::ofstream py(script);
      py << "import sys, mido\nm = mido.MidiFile(sys.argv[1])\n" << statement << "\n";
    }
    const int rc = std::system(("/usr/bin/python3 '" + script + "' '" + path_ + "' > '" + out + "' 2>&1").c_str());
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    std::remove(script.c_str());
    std::remove(out.c_str());
    return rc == 0 ? line : std::string();
  }

  std::string path_;
};

// One staff and the notes its track must hold: key, note-on and note-off ticks.
struct ExpectedNote {
  int key, on, off;
};
struct StaffCase {
  const char* name;
  Bytes staff;
  std::vector<ExpectedNote> notes;
};

// The MIDI keys of a track in the order they are struck.
std::vector<int> KeysOf(const MidiFileTrack& t) {
  std::vector<int> keys;
  for (const auto& e : t.events)
    if (e.IsNoteOn()) keys.push_back(e.data[0]);
  return keys;
}

}  // namespace

TEST_F(MidiWriterTest, HeaderConductorAndPitchesByClef) {
  SetStaves({Join({Clef(1), Note(5, {12}), Note(5, {20}), Rest(6), Bar()}),
             Join({Clef(7), Note(7, {12}), Bar()})},
            {u"Piano", u"Violin"});
  const MidiFileContents m = Write();
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.format, 1);
  EXPECT_EQ(m.trackCount, 3);
  EXPECT_EQ(m.division, 256);
  const MidiFileTrack& c = m.tracks[0];
  ASSERT_GE(c.events.size(), 5u);
  EXPECT_EQ(c.events[0].status, 0xF0);
  EXPECT_EQ(c.events[0].data, (Bytes{0x7E, 0x7F, 0x09, 0x01, 0xF7}));
  EXPECT_EQ(c.events[1].data, (Bytes{0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7}));
  EXPECT_EQ(c.events[2].data, (Bytes{0x7F, 0x7F, 0x04, 0x02, 0x00, 0x40, 0xF7}));
  EXPECT_EQ(c.events[3].meta, 0x02);
  EXPECT_EQ(c.events[3].Text(), "Produced by Vantorelle");
  EXPECT_TRUE(Metas(c, 0x58).empty());  // 4/4 needs no time signature
  ASSERT_EQ(Metas(c, 0x51).size(), 1u);
  EXPECT_EQ(Metas(c, 0x51)[0]->data, (Bytes{0x09, 0x27, 0xC0}));  // 600000 us
  EXPECT_EQ(Bytes(c.bytes.end() - 4, c.bytes.end()), (Bytes{0x00, 0xFF, 0x2F, 0x00}));

  const auto piano = Notes(m.tracks[1]);
  ASSERT_EQ(piano.size(), 2u);
  EXPECT_EQ(piano[0].key, 64);
  EXPECT_EQ(piano[0].on, 0);
  EXPECT_EQ(piano[0].off, 256);
  EXPECT_EQ(piano[0].velocity, 66);
  EXPECT_EQ(piano[1].key, 77);
  EXPECT_EQ(piano[1].on, 256);
  EXPECT_EQ(piano[1].off, 512);
  EXPECT_EQ(piano[0].channel, 1);
  const auto violin = Notes(m.tracks[2]);
  ASSERT_EQ(violin.size(), 1u);
  EXPECT_EQ(violin[0].key, 43);
  EXPECT_EQ(violin[0].off, 1024);
  EXPECT_EQ(violin[0].channel, 2);
  EXPECT_EQ(Metas(m.tracks[1], 0x03)[0]->Text(), "Piano");
  EXPECT_EQ(Bytes(m.tracks[2].bytes.end() - 4, m.tracks[2].bytes.end()), (Bytes{0x01, 0xFF, 0x2F, 0x00}));
  // Program change of the violin (41, 0-based 40) on channel 2.
  bool program = false;
  for (const auto& e : m.tracks[2].events)
    if (e.status == 0xC1 && e.data[0] == 40) program = true;
  EXPECT_TRUE(program);
}

TEST_F(MidiWriterTest, TimeSignaturesAndMetreTempo) {
  SetStaves({Join({Clef(1), Time(6, 4), Note(4, {12}), Bar(), Time(3, 5), Note(5, {12}), Bar()})});
  const MidiFileContents m = Write();
  ASSERT_TRUE(m.ok);
  const auto ts = Metas(m.tracks[0], 0x58);
  ASSERT_EQ(ts.size(), 2u);
  EXPECT_EQ(ts[0]->data, (Bytes{6, 3, 36, 8}));
  EXPECT_EQ(ts[0]->tick, 0);
  EXPECT_EQ(ts[1]->data, (Bytes{3, 2, 24, 8}));
  EXPECT_EQ(ts[1]->tick, 768);  // one bar of 6/8
  EXPECT_EQ(Metas(m.tracks[0], 0x51)[0]->data, (Bytes{0x06, 0x1A, 0x80}));  // 150 per minute: 400000 us
  const auto notes = Notes(m.tracks[1]);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1].on, 768);
}

TEST_F(MidiWriterTest, DottedAndTripletDurations) {
  SetStaves({Join({Clef(1), Note(5, {12}, 1), Bar(), Note(5, {12}, 2), Bar(), Note(5, {12}, 3), Bar(),
                   Tuplet(32, 3, 4), Note(4, {14}), Note(4, {15}), Note(4, {16}), Bar()})});
  const MidiFileContents m = Write();
  const auto n = Notes(m.tracks[1]);
  ASSERT_EQ(n.size(), 6u);
  EXPECT_EQ(n[0].off - n[0].on, 384);
  EXPECT_EQ(n[1].off - n[1].on, 448);
  EXPECT_EQ(n[2].off - n[2].on, 480);
  EXPECT_EQ(n[3].on, 3072);
  EXPECT_EQ(n[3].off, 3072 + 85);
  EXPECT_EQ(n[4].on, 3072 + 85);
  EXPECT_EQ(n[4].off, 3072 + 171);
  EXPECT_EQ(n[5].off, 3072 + 256);
}

TEST_F(MidiWriterTest, TiedChordSoundsThroughTheNext) {
  // C4-E4 tied to C4-G4: position 10 is C4 under the treble clef, 12 E4, 14 G4.
  SetStaves({Join({Clef(1), Tie(), Note(5, {10, 12}), Note(5, {10, 14}), Rest(6), Bar(),
                   Tie(), Note(5, {16}), Bar(), Note(5, {16}), Rest(5), Rest(6), Bar()})});
  const MidiFileContents m = Write();
  const auto n = Notes(m.tracks[1]);
  // The first chord's notes end one tick before the second chord's end; the second strikes C4 and G4.
  std::map<int, std::vector<NotePair>> byKey;
  for (const auto& p : n) byKey[p.key].push_back(p);
  ASSERT_EQ(byKey[64].size(), 1u);
  EXPECT_EQ(byKey[64][0].off, 511);
  ASSERT_EQ(byKey[67].size(), 1u);
  EXPECT_EQ(byKey[67][0].on, 256);
  // A tie across the bar line: one note from 1024 to the end of the next bar's quarter.
  ASSERT_EQ(byKey[71].size(), 1u);
  EXPECT_EQ(byKey[71][0].on, 1024);
  EXPECT_EQ(byKey[71][0].off, 2048 + 256);
}

TEST_F(MidiWriterTest, SwingDynamicsAndStaccato) {
  SetStaves({Join({Clef(1), Text(21, u"mf"), Text(21, u"Swing"), Note(4, {12}), Note(4, {13}),
                   Note(5, {14}, 0, 0, 5), Rest(6), Bar()})});
  const MidiFileContents m = Write();
  const auto n = Notes(m.tracks[1]);
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[0].velocity, 83);
  EXPECT_EQ(n[0].off, 154);
  EXPECT_EQ(n[1].on, 154);
  EXPECT_EQ(n[1].off, 256);
  EXPECT_EQ(n[2].on, 256);
  EXPECT_EQ(n[2].off, 256 + 128);  // staccato
  // The expression texts are written as markers too.
  EXPECT_EQ(Metas(m.tracks[1], 0x06).size(), 2u);
}

TEST_F(MidiWriterTest, ExpressivePlaybackShortensAndVaries) {
  MidiOptions.optimiseForPlayback = true;
  SetMidiRandomSeed(7);
  SetStaves({Join({Clef(1), Note(5, {12}), Note(5, {12}), Note(6, {12}), Bar()})});
  const MidiFileContents a = Write();
  const auto n = Notes(a.tracks[1]);
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[1].off - n[1].on, 231);
  EXPECT_EQ(n[2].off - n[2].on, 512 - 50);
  for (const auto& p : n) {
    EXPECT_GE(p.velocity, 40);
    EXPECT_LE(p.velocity, 100);
  }
  // The same seed and contour start give the same file.
  ResetMidiOptions();
  MidiOptions.optimiseForPlayback = true;
  SetMidiRandomSeed(7);
  const MidiFileContents b = Write();
  EXPECT_EQ(a.tracks[1].bytes, b.tracks[1].bytes);
}

TEST_F(MidiWriterTest, RepeatsAndEndingsAreUnrolled) {
  // |: A | B(ending 1) :| C(ending 2) |
  SetStaves({Join({Clef(1), Bar(2), Note(7, {10}), Bar(), Text(12, u"1.", {0, 0, 1}), Note(7, {12}), Bar(3),
                   Text(12, u"2.", {0, 0, 1}), Note(7, {14}), Bar(7)})});
  const MidiFileContents m = Write();
  const auto n = Notes(m.tracks[1]);
  std::vector<int> keys;
  for (const auto& p : n) keys.push_back(p.key);
  EXPECT_EQ(keys, (std::vector<int>{60, 64, 60, 67}));
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(n[3].on, 3 * 1024);
  // Without unrolling (playback that ignores repeats) every bar sounds once.
  MidiOptions.playbackIgnoresRepeats = true;
  const MidiFileContents plain = Write(1);
  const auto once = Notes(plain.tracks[1]);
  EXPECT_EQ(once.size(), 3u);
}

TEST_F(MidiWriterTest, DalSegnoAlCodaAndFine) {
  // A | sign B | "To Coda" C | "D.S. al Coda" D || coda-gap | E
  SetStaves({Join({Clef(1), Note(7, {10}), Bar(), Text(10, u""), Note(7, {11}), Bar(), Text(9, u"To Coda"),
                   Note(7, {12}), Bar(), Text(10, u"D.S. al Coda"), Note(7, {13}), Bar(9), Note(7, {14}),
                   Bar(7)})});
  const MidiFileContents m = Write();
  const auto n = Notes(m.tracks[1]);
  std::vector<int> keys;
  for (const auto& p : n) keys.push_back(p.key);
  // The jump is taken where its bar starts: A B C, then B again, then the coda.
  EXPECT_EQ(keys, (std::vector<int>{60, 62, 64, 62, 67}));
}

TEST_F(MidiWriterTest, DalSegnoAlFine) {
  SetStaves({Join({Clef(1), Text(10, u""), Note(7, {10}), Bar(), Text(10, u"fine"), Note(7, {11}), Bar(),
                   Text(10, u"D.S. al Fine"), Note(7, {12}), Bar(7)})});
  const MidiFileContents m = Write();
  const auto n = Notes(m.tracks[1]);
  std::vector<int> keys;
  for (const auto& p : n) keys.push_back(p.key);
  EXPECT_EQ(keys, (std::vector<int>{60, 62, 60}));
}

TEST_F(MidiWriterTest, TempoWordsAreWrittenAtTheirBars) {
  SetStaves({Join({Clef(1), Note(7, {12}), Bar(), Note(7, {12}), Bar(), Text(23, u"Allegro"), Note(7, {12}), Bar(),
                   Text(23, u"Piu mosso"), Note(7, {12}), Bar()})});
  const MidiFileContents m = Write();
  const auto tempi = Metas(m.tracks[0], 0x51);
  ASSERT_EQ(tempi.size(), 3u);
  EXPECT_EQ(tempi[0]->tick, 0);
  EXPECT_EQ(tempi[1]->tick, 2048);
  EXPECT_EQ(tempi[1]->data, (Bytes{0x07, 0xA1, 0x20}));  // 120: 500000 us
  EXPECT_EQ(tempi[2]->tick, 3072);
  EXPECT_EQ(tempi[2]->data, (Bytes{0x06, 0xEF, 0x91}));  // 132: 454545 us
}

TEST_F(MidiWriterTest, ChannelsSkipTenAndPercussionUsesIt) {
  std::vector<Bytes> staves;
  for (int i = 0; i < 17; ++i) staves.push_back(Join({Clef(1), Note(5, {12}), Bar()}));
  staves.push_back(Join({Clef(10), Note(5, {4}), Bar()}));
  std::vector<std::u16string> names(17, u"Flute");
  names.push_back(u"Drum Set");
  SetStaves(staves, names);
  const MidiFileContents m = Write();
  ASSERT_EQ(m.trackCount, 19);
  std::vector<int> channels;
  for (int t = 1; t < m.trackCount; ++t) channels.push_back(Notes(m.tracks[t]).at(0).channel);
  EXPECT_EQ(channels, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 16, 16, 10}));
}

TEST_F(MidiWriterTest, StavesWithoutNotesAreDeselectedAndPlaybackHasSixteenTracks) {
  SetStaves({Join({Clef(1), Rest(7), Bar()}), Join({Clef(1), Note(5, {12}), Bar()})});
  uint8_t selection[3] = {0, 1, 1};
  const MidiFileContents m = Write(0, selection);
  EXPECT_EQ(m.trackCount, 2);
  EXPECT_EQ(selection[1], 0);
  EXPECT_EQ(selection[2], 1);
}

TEST_F(MidiWriterTest, OneVoicePerTrackGivesEachVoiceItsChannel) {
  MidiOptions.oneVoicePerTrack = true;
  SetStaves({Join({Clef(1), Note(5, {12}, 0, 0), Note(5, {14}, 0, 2, 0, true), Bar()}),
             Join({Clef(1), Note(5, {16}), Bar()})},
            {u"Piano", u"Violin"});
  const MidiFileContents m = Write();
  ASSERT_EQ(m.trackCount, 4);
  const auto v1 = Notes(m.tracks[1]), v3 = Notes(m.tracks[2]), violin = Notes(m.tracks[3]);
  ASSERT_EQ(v1.size(), 1u);
  ASSERT_EQ(v3.size(), 1u);
  EXPECT_EQ(v1[0].key, 64);
  EXPECT_EQ(v3[0].key, 67);
  EXPECT_EQ(v1[0].channel, 1);
  EXPECT_EQ(v3[0].channel, 2);
  EXPECT_EQ(violin.at(0).channel, 3);
}

TEST_F(MidiWriterTest, LastBarWithoutBarLineAndMultiBarRests) {
  SetStaves({Join({Clef(1), MultiRest(3), Bar(), Note(5, {12}), Note(5, {13})})});
  const MidiFileContents m = Write();
  const auto n = Notes(m.tracks[1]);
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].on, 3 * 1024);
  EXPECT_EQ(n[1].off, 3 * 1024 + 512);
}

TEST_F(MidiWriterTest, AccidentalsLastToTheBarLineAndNotesStayInRange) {
  SetStaves({Join({Clef(1), Key(true, 1), Note(5, {13}), Note(5, {12}, 0, 0, 0, false, 2), Note(5, {12}),
                   Note(5, {20}), Bar(), Note(5, {12}), Bar(), Clef(1), Note(5, {31}), Bar()})});
  // An instrument sounding far higher would leave the range; a drum map or transposition cannot
  // produce a key outside 0-127 either way.
  const MidiFileContents m = Write();
  const auto n = Notes(m.tracks[1]);
  ASSERT_EQ(n.size(), 6u);
  EXPECT_EQ(n[0].key, 66);  // F sharp from the key
  EXPECT_EQ(n[1].key, 65);  // E sharp written
  EXPECT_EQ(n[2].key, 65);  // still sharp in the bar
  EXPECT_EQ(n[3].key, 78);  // the octave above keeps the key's F sharp
  EXPECT_EQ(n[4].key, 64);  // the bar line clears it
  EXPECT_EQ(n[5].key, 96);  // position 31 under the treble clef
  const auto keys = Metas(m.tracks[1], 0x59);
  ASSERT_GE(keys.size(), 1u);
  EXPECT_EQ(keys[0]->data, (Bytes{1, 0}));
}

TEST_F(MidiWriterTest, AFailedWriteLeavesTheOldFileAndReports) {
  SetStaves({Join({Clef(1), Note(5, {12}), Bar()})});
  CaughtAlerts boxes;
  const std::string missing = "/tmp/vt-midi-missing-" + std::to_string(getpid()) + "/x.mid";
  EXPECT_FALSE(writeMidiFile(Utf8ToWide(missing.c_str()).c_str(), nullptr, nullptr, nullptr, 0, nullptr));
  EXPECT_FALSE(boxes.texts.empty());
  // An older file of the target's name stays untouched when the rhythm check declines.
  { std::ofstream(path_) << "old"; }
  MidiWriterServices services;
  services.findRhythmErrorBars = [] { return false; };
  InstallMidiWriterServices(services);
  EXPECT_FALSE(writeMidiFile(Utf8ToWide(path_.c_str()).c_str(), nullptr, nullptr, nullptr, 0, nullptr));
  InstallMidiWriterServices(MidiWriterServices());
  std::ifstream in(path_);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
}

TEST_F(MidiWriterTest, ProgramNamesAndLongLines) {
  EXPECT_EQ(std::u16string(GeneralMidiProgramName(0)), u"Unknown");
  EXPECT_EQ(std::u16string(GeneralMidiProgramName(129)), u"Unknown");
  const std::string file = "/tmp/vt-midi-lines-" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream out(file, std::ios::binary);
    out << std::string(1100, 'x') << "\r\nnext\n";
  }
  CaughtAlerts boxes;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char line[1024];
  EXPECT_FALSE(getLine(f, line));
  EXPECT_EQ(std::string(line).size(), 1023u);
  EXPECT_EQ(boxes.texts.size(), 1u);
  EXPECT_FALSE(getLine(f, line));
  EXPECT_EQ(std::string(line).size(), 76u);
  EXPECT_TRUE(getLine(f, line));
  EXPECT_EQ(std::string(line), "next");
  std::fclose(f);
  std::remove(file.c_str());
}

TEST(MidiTimeMapTest, LookUpsByTimeAndPosition) {
  ResetMidiTimeMap(1);
  AddTimeMapRecord(300, 320, 10, 20, 1, 0, 1.0f);
  AddTimeMapRecord(100, 120, 10, 20, 1, 0, 0.5f);
  AddTimeMapRecord(100, 130, 40, 60, 1, 1, 0.5f);  // the same chord on the staff below
  AddTimeMapRecord(200, 220, 10, 20, 1, 0, 0.75f);
  SortAndMergeTimeMap();
  ASSERT_EQ(MidiTimeMap.size(), 3u);
  EXPECT_EQ(MidiTimeMap[0].top, 10);
  EXPECT_EQ(MidiTimeMap[0].bottom, 60);
  MidiTimeMapRecord r;
  EXPECT_FALSE(FindTimeMapRecordAtTime(0.4, r));
  EXPECT_TRUE(FindTimeMapRecordAtTime(0.8, r));
  EXPECT_EQ(r.left, 200);
  uint32_t bits = 0;
  EXPECT_TRUE(FindTimeMapRecordNearPosition(250, 15, 1, r, bits, false, -1, -1));
  EXPECT_EQ(r.left, 200);
  EXPECT_TRUE(FindTimeMapRecordNearPosition(50, 15, 1, r, bits, false, -1, -1));
  EXPECT_EQ(r.left, 100);  // nothing at or left of x: the nearest to the right
  EXPECT_FALSE(FindTimeMapRecordNearPosition(250, 15, 2, r, bits, true, -1, -1));
  ResetMidiTimeMap(1);
}

// Real readers of MIDI files accept what the writer makes. The flute's end repeat steers the cello
// too, so both play their two bars twice.
TEST_F(MidiWriterTest, MidicsvReadsTheFile) {
  if (std::system("command -v midicsv >/dev/null 2>&1") != 0) GTEST_SKIP() << "midicsv is not installed";
  SetStaves(OracleStaves(), {u"Flute", u"Cello"});
  Write();
  const std::string csv = path_ + ".csv";
  ASSERT_EQ(std::system(("midicsv '" + path_ + "' '" + csv + "'").c_str()), 0);
  std::ifstream in(csv);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::remove(csv.c_str());
  EXPECT_NE(text.find("Header, 1, 3, 256"), std::string::npos);
  EXPECT_NE(text.find("Time_signature, 3, 2, 24, 8"), std::string::npos);
  EXPECT_NE(text.find("Note_on_c, 0, 64, 60"), std::string::npos);  // "p": level 60
  EXPECT_NE(text.find("Lyric_t, \"la\""), std::string::npos);
}

TEST_F(MidiWriterTest, MidoReadsTheFile) {
  if (!MidoInstalled()) GTEST_SKIP() << "python3-mido is not installed";
  SetStaves(OracleStaves(), {u"Flute", u"Cello"});
  Write();
  EXPECT_EQ(Mido("print(m.type, len(m.tracks), *[sum(1 for e in t if e.type == 'note_on' and e.velocity > 0) for t in m.tracks])"),
            "1 3 0 8 4");
}

TEST_F(MidiWriterTest, AHiddenSystemKeepsTheOtherStavesTime) {
  const Bytes system = Join({Note(7, {12}), Bar()});
  SetStaves({Join({Clef(1), system, {0x80}, system, {0x80}, system, {0x80}}),
             Join({Clef(7), system, {0x80}, {0x80}, system, {0x80}})});
  const MidiFileContents m = Write();
  ASSERT_EQ(m.trackCount, 3);
  const auto top = Notes(m.tracks[1]), bottom = Notes(m.tracks[2]);
  ASSERT_EQ(top.size(), 3u);
  ASSERT_EQ(bottom.size(), 2u);
  EXPECT_EQ(top[2].on, 2048);
  EXPECT_EQ(bottom[1].on, 2048);
}

// The same when the staff rests through the first system, as a voice does while the piano plays
// the introduction.
TEST_F(MidiWriterTest, AStaffMissingFromTheFirstSystemEntersInTime) {
  const Bytes system = Join({Note(7, {12}), Bar()});
  SetStaves({Join({Clef(1), system, {0x80}, system, {0x80}, system, {0x80}}),
             Join({{0x80}, Clef(7), system, {0x80}, system, {0x80}})});
  const MidiFileContents m = Write();
  ASSERT_EQ(m.trackCount, 3);
  const auto bottom = Notes(m.tracks[2]);
  ASSERT_EQ(bottom.size(), 2u);
  EXPECT_EQ(bottom[0].on, 1024);
  EXPECT_EQ(bottom[1].on, 2048);
}

TEST_F(MidiWriterTest, InstrumentWordsChangeTheProgramExceptOnDrums) {
  SetStaves({Join({Clef(1), Text(21, u"pizz."), Note(5, {12}), Text(21, u"arco"), Note(5, {12}), Bar()}),
             Join({Clef(10), Text(21, u"pizz."), Note(5, {4}), Bar()})},
            {u"Violin", u"Drum Set"});
  const MidiFileContents m = Write();
  std::vector<std::pair<int64_t, int>> programs;
  for (const auto& e : m.tracks[1].events)
    if ((e.status & 0xF0) == 0xC0) programs.push_back({e.tick, e.data[0]});
  EXPECT_EQ(programs, (std::vector<std::pair<int64_t, int>>{{0, 40}, {0, 45}, {256, 40}}));
  int drumPrograms = 0;
  for (const auto& e : m.tracks[2].events)
    if ((e.status & 0xF0) == 0xC0) ++drumPrograms;
  EXPECT_EQ(drumPrograms, 1);  // only the track's own program 1
  EXPECT_EQ(Notes(m.tracks[2]).at(0).channel, 10);
}

TEST_F(MidiWriterTest, PlaybackWritesFifteenStavesAndItsBarTable) {
  std::vector<Bytes> staves(17, Join({Clef(1), Note(7, {12}), Bar(), Note(7, {12}), Bar()}));
  SetStaves(staves);
  const MidiFileContents m = Write(1);
  EXPECT_EQ(m.trackCount, 16);
  ASSERT_EQ(PlaybackBarTable.size(), 2u);
  EXPECT_NEAR(PlaybackBarTable[0].endTime, 2.4, 1e-9);  // four quarters at 100 per minute
  EXPECT_NEAR(PlaybackBarTable[1].endTime, 4.8, 1e-9);
  const std::string dump = path_ + ".txt";
  ResetMidiTimeMap(1);
  AddTimeMapRecord(1, 2, 3, 4, 1, 0, 0.5f);
  EXPECT_EQ(DumpTimeMap(Utf8ToWide(dump.c_str()).c_str()), 1);
  std::ifstream in(dump);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "0.50, 1, 1, 3, 4");
  std::remove(dump.c_str());
}

// Streams of arbitrary bytes: every walk stays inside its stream and the file still parses.
TEST_F(MidiWriterTest, ArbitraryStreamsGiveAWellFormedFile) {
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<uint8_t>(seed >> 24);
  };
  MidiOptions.optimiseForPlayback = true;
  for (int round = 0; round < 200; ++round) {
    ResetStreamTable(StaveStreamTable);
    std::vector<Bytes> staves;
    for (int s = 0; s < 3; ++s) {
      Bytes b;
      const int n = 20 + next() % 200;
      for (int i = 0; i < n; ++i) b.push_back(next());
      staves.push_back(b);
    }
    SetStaves(staves);
    if (round % 3 == 0) StaffIsTab[2] = 1;
    const std::u16string path = Utf8ToWide(path_.c_str());
    if (!writeMidiFile(path.c_str(), nullptr, nullptr, nullptr, round % 2, nullptr)) continue;
    std::ifstream in(path_, std::ios::binary);
    const MidiFileContents m = ParseMidiFile(Bytes(std::istreambuf_iterator<char>(in), {}));
    EXPECT_TRUE(m.ok) << "round " << round;
    StaffIsTab[2] = 0;
  }
}

// The output window's drawn items of staff 1, one per offset given, as the page lists them.
class DrawnStaff {
 public:
  explicit DrawnStaff(std::initializer_list<int32_t> offsets) : m_items(DrawnItemCapacity) {
    for (int32_t offset : offsets) m_items[size_t(m_count++)] = DrawnItemEntry{0, 0, 0, 0, 1, offset, 0};
    OutputPageLayout layout;
    layout.drawnItems = m_items.data();
    layout.drawnItemCount = &m_count;
    InstallOutputPageLayout(layout);
    MidiWriterServices services;
    services.drawnItemAt = [](int32_t staff, int32_t offset) { return FindDrawnItem(staff, offset); };
    InstallMidiWriterServices(services);
  }
  ~DrawnStaff() {
    InstallMidiWriterServices(MidiWriterServices());
    ResetOutputPageLayout();
  }

 private:
  std::vector<DrawnItemEntry> m_items;
  int16_t m_count = 0;
};

// Placement p of the page gets the box left 100 (p + 1), top 50, bottom 90.
void PlacePage(int count) {
  OutputPageData.rectangleCount = int16_t(count);
  for (int i = 0; i < count; ++i) {
    OutputPageData.rectangles[i][0] = 100 * (i + 1);
    OutputPageData.rectangles[i][1] = 100 * (i + 1) + 20;
    OutputPageData.rectangles[i][2] = 50;
    OutputPageData.rectangles[i][3] = 90;
  }
}

TEST_F(MidiWriterTest, DrawnItemsFeedTheTimeMapAndPerformedDurations) {
  // Staff 1: clef (0), note (2), rest (8), note (10), bar line (16).
  SetStaves({Join({Clef(1), Note(5, {12}), Rest(5), Note(5, {14}), Rest(6), Bar()})});
  PlacePage(3);
  OutputPageData.rectangleValues[2] = 0.3f;  // the second note was played for 0.3 s: 128 ticks
  MidiFileContents m;
  {
    const DrawnStaff drawn({2, 8, 10});
    m = Write(1);
  }
  OutputPageData.rectangleCount = 0;
  OutputPageData.rectangleValues[2] = 0;
  const auto n = Notes(m.tracks[1]);
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[1].on, 512);
  EXPECT_LE(n[1].off - n[1].on, 128);
  ASSERT_EQ(MidiTimeMap.size(), 3u);
  EXPECT_EQ(MidiTimeMap[0].left, 100);
  EXPECT_FLOAT_EQ(MidiTimeMap[0].time, 0.0f);
  EXPECT_EQ(MidiTimeMap[1].left, 200);  // the rest
  EXPECT_FLOAT_EQ(MidiTimeMap[1].time, 0.6f);
  EXPECT_EQ(MidiTimeMap[2].left, 300);
  EXPECT_FLOAT_EQ(MidiTimeMap[2].time, 1.2f);
}

// The drawn items count the system break, which has no box on the page: the note behind it keeps
// its own box and its own performed duration, not those of the rest after it.
TEST_F(MidiWriterTest, ANoteAfterASystemBreakTakesItsOwnBox) {
  // Staff 1: clef (0), note (2), rest (8), rest (10), bar (12), break (13), note (14), rest (20),
  // rest (22), bar (24). Placements 0-4, none, 5-8.
  SetStaves({Join({Clef(1), Note(5, {12}), Rest(5), Rest(6), Bar(), Bytes{SystemBreakItem}, Note(5, {14}), Rest(5),
                   Rest(6), Bar()})});
  PlacePage(9);
  OutputPageData.rectangleValues[5] = 0.3f;  // the second note was played for 0.3 s: 128 ticks
  MidiFileContents m;
  {
    const DrawnStaff drawn({0, 2, 8, 10, 12, 13, 14, 20, 22, 24});
    m = Write(1);
  }
  OutputPageData.rectangleCount = 0;
  OutputPageData.rectangleValues[5] = 0;
  const auto n = Notes(m.tracks[1]);
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[1].on, 1024);
  EXPECT_LE(n[1].off - n[1].on, 128);
  bool found = false;
  for (const auto& e : MidiTimeMap)
    if (e.time > 2.39f && e.time < 2.41f) {
      EXPECT_EQ(e.left, 600);
      found = true;
      break;
    }
  EXPECT_TRUE(found);
}

// The conductor track writes every time signature of the top staff where it stands, 4/4 included;
// a score without one is in 4/4 and needs none.
TEST_F(MidiWriterTest, TimeSignaturesAreWrittenWhereTheyStand) {
  struct Case {
    const char* name;
    Bytes staff;
    std::vector<std::pair<int64_t, Bytes>> expected;
  } cases[] = {
      {"4/4", Join({Clef(1), Time(4, 5), Note(7, {12}), Bar()}), {{0, {4, 2, 24, 8}}}},
      {"2/4", Join({Clef(1), Time(2, 5), Note(6, {12}), Bar()}), {{0, {2, 2, 24, 8}}}},
      {"none", Join({Clef(1), Note(7, {12}), Bar()}), {}},
      {"3/4 then 4/4", Join({Clef(1), Time(3, 5), Note(6, {12}, 1), Bar(), Time(4, 5), Note(7, {12}), Bar()}),
       {{0, {3, 2, 24, 8}}, {768, {4, 2, 24, 8}}}},
      {"3/4 in bar 2", Join({Clef(1), Note(7, {12}), Bar(), Time(3, 5), Note(6, {12}, 1), Bar()}),
       {{1024, {3, 2, 24, 8}}}},
  };
  for (const Case& c : cases) {
    ResetStreamTable(StaveStreamTable);
    SetStaves({c.staff});
    const MidiFileContents m = Write();
    std::vector<std::pair<int64_t, Bytes>> got;
    for (const MidiFileEvent* e : Metas(m.tracks.at(0), 0x58)) got.push_back({e->tick, e->data});
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// A clef, key or time signature in bar 3 takes effect in bar 3: the bars before keep what they had.
TEST_F(MidiWriterTest, ChangesInALaterBarStartThere) {
  MidiOptions.optimiseForPlayback = true;  // notes end early, so the bar line is not the last event
  SetStaves({Join({Note(5, {13}), Rest(5), Rest(6), Bar(), Note(5, {13}), Rest(5), Rest(6), Bar(), Key(true, 1),
                   Note(5, {13}), Rest(5), Rest(6), Bar(), Clef(7), Note(5, {13}), Rest(5), Rest(6), Bar()})});
  const MidiFileContents m = Write();
  // F4, F4, then F sharp from bar 3, then the bass clef's A2 with the key's... no sharp on A.
  EXPECT_EQ(KeysOf(m.tracks[1]), (std::vector<int>{65, 65, 66, 45}));
  std::vector<std::pair<int64_t, Bytes>> keys;
  for (const MidiFileEvent* e : Metas(m.tracks[1], 0x59)) keys.push_back({e->tick, e->data});
  EXPECT_EQ(keys, (std::vector<std::pair<int64_t, Bytes>>{{0, {0, 0}}, {2048, {1, 0}}}));

  ResetStreamTable(StaveStreamTable);
  SetStaves({Join({Clef(1), Note(7, {12}), Bar(), Note(7, {12}), Bar(), Time(3, 5), Note(6, {12}, 1), Bar(),
                   Note(6, {12}, 1), Bar()})});
  const MidiFileContents t = Write();
  const auto notes = Notes(t.tracks[1]);
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[1].on, 1024);  // bars 1 and 2 stay in 4/4
  EXPECT_EQ(notes[3].on, 2048 + 768);
  EXPECT_EQ(Metas(t.tracks[0], 0x51).at(0)->data, (Bytes{0x09, 0x27, 0xC0}));  // 100 quarters: 600000 us
}

// Repeat bar lines steer every staff, as the jump marks do, even where only one staff shows them.
TEST_F(MidiWriterTest, RepeatsSteerEveryStaff) {
  SetStaves({Join({Clef(1), Bar(2), Note(7, {10}), Bar(), Note(7, {11}), Bar(3), Note(7, {12}), Bar(7)}),
             Join({Clef(7), Note(7, {10}), Bar(), Note(7, {11}), Bar(), Note(7, {12}), Bar(7)})},
            {u"Flute", u"Cello"});
  const MidiFileContents m = Write();
  EXPECT_EQ(KeysOf(m.tracks[1]), (std::vector<int>{60, 62, 60, 62, 64}));
  EXPECT_EQ(KeysOf(m.tracks[2]), (std::vector<int>{40, 41, 40, 41, 43}));
  EXPECT_EQ(Notes(m.tracks[2]).back().on, Notes(m.tracks[1]).back().on);
}

// Numbered endings: pass p plays ending p + 1; an ending's bar count says how far it reaches.
TEST_F(MidiWriterTest, EndingsFollowTheirNumbersAndBarCounts) {
  auto ending = [](const char16_t* text, uint8_t bars) { return Text(12, text, {0, 0, bars}); };
  const Bytes a = Note(7, {10}), b = Note(7, {11}), c = Note(7, {12}), d = Note(7, {13}), e = Note(7, {14});
  struct Case {
    const char* name;
    Bytes staff;
    std::vector<int> keys;
  } cases[] = {
      {"1.2. then 3.", Join({Bar(2), a, Bar(), ending(u"1. 2.", 1), b, Bar(3), ending(u"3.", 1), c, Bar(7)}),
       {60, 62, 60, 62, 60, 64}},
      {"three endings", Join({Bar(2), a, Bar(), ending(u"1.", 1), b, Bar(3), ending(u"2.", 1), c, Bar(3),
                              ending(u"3.", 1), d, Bar(7)}),
       {60, 62, 60, 64, 60, 65}},
      // The end repeat inside the two-bar first ending does not end it.
      {"a first ending of two bars", Join({Bar(2), a, Bar(), ending(u"1.", 2), b, Bar(3), c, Bar(3), ending(u"2.", 1),
                                           d, Bar(7)}),
       {60, 62, 64, 60, 65}},
      {"a repeated section after", Join({Bar(2), a, Bar(), ending(u"1.", 1), b, Bar(3), ending(u"2.", 1), c, Bar(),
                                         Bar(2), d, Bar(3), e, Bar(7)}),
       {60, 62, 60, 64, 65, 65, 67}},
  };
  for (const Case& k : cases) {
    ResetStreamTable(StaveStreamTable);
    SetStaves({Join({Clef(1), k.staff})});
    EXPECT_EQ(KeysOf(Write().tracks.at(1)), k.keys) << k.name;
  }
}

TEST_F(MidiWriterTest, AReadOnlyFolderIsNamedAsTheCause) {
  SetStaves({Join({Clef(1), Note(5, {12}), Bar()})});
  const std::string folder = "/tmp/vt-midi-ro-" + std::to_string(getpid());
  ASSERT_EQ(::mkdir(folder.c_str(), 0555), 0);
  CaughtAlerts boxes;
  bool ready = false, written = false;
  {
    const OrdinaryUser user;
    ready = user.Ready();
    if (ready) written = writeMidiFile(Utf8ToWide((folder + "/x.mid").c_str()).c_str(), nullptr, nullptr, nullptr, 0, nullptr);
  }
  ::rmdir(folder.c_str());
  if (!ready) GTEST_SKIP() << "running as the superuser and cannot act as an ordinary user";
  EXPECT_FALSE(written);
  ASSERT_EQ(boxes.texts.size(), 1u);
  const std::string text = WideToUtf8(boxes.texts[0].c_str());
  EXPECT_NE(text.find("read-only"), std::string::npos) << text;
  EXPECT_NE(text.find(folder), std::string::npos) << text;
  EXPECT_EQ(text.find("(13)"), std::string::npos) << text;

  // A folder that is not there says so.
  CaughtAlerts missing;
  EXPECT_FALSE(writeMidiFile(Utf8ToWide((folder + "/none/x.mid").c_str()).c_str(), nullptr, nullptr, nullptr, 0, nullptr));
  ASSERT_EQ(missing.texts.size(), 1u);
  EXPECT_NE(WideToUtf8(missing.texts[0].c_str()).find("does not exist"), std::string::npos);
}

// mido, reading the file on its own, sees the metre and the key change where the score has them.
TEST_F(MidiWriterTest, MidoSeesTheMetreAndKeyWhereTheyStand) {
  if (!MidoInstalled()) GTEST_SKIP() << "python3-mido is not installed";
  MidiOptions.optimiseForPlayback = true;
  SetStaves({Join({Clef(1), Time(4, 5), Note(6, {13}), Rest(6), Bar(), Note(6, {13}), Rest(6), Bar(), Key(true, 1),
                   Note(6, {13}), Rest(6), Bar()})});
  Write();
  EXPECT_EQ(Mido("t = 0\nfor e in m.merged_tracks if hasattr(m, 'merged_tracks') else mido.merge_tracks(m.tracks):\n"
                 "    t += e.time\n"
                 "    if e.type in ('time_signature', 'key_signature'): print(t, e.type, getattr(e, 'key', ''), "
                 "getattr(e, 'numerator', ''), end='; ')\n"
                 "print()"),
            "0 time_signature  4; 0 key_signature C ; 2048 key_signature G ; ");
}

// An over-full bar loses no note and cuts none short: what runs past the bar line sounds on into
// the next bar, at the time its place in the bar gives, and the next bar starts where the time
// signature puts it on every staff.
TEST_F(MidiWriterTest, AnOverfullBarKeepsEveryNoteWhole) {
  // Bar 1: four quarters and a fifth; bar 2: three quarters and a half note; bar 3: one quarter.
  SetStaves({Join({Clef(1), Note(5, {12}), Note(5, {13}), Note(5, {14}), Note(5, {15}), Note(5, {16}), Bar(),
                   Note(5, {12}), Note(5, {13}), Note(5, {14}), Note(6, {15}), Bar(), Note(5, {16}), Bar()}),
             Join({Clef(7), Note(7, {12}), Bar(), Note(7, {12}), Bar(), Note(7, {12}), Bar()})},
            {u"Flute", u"Cello"});
  const MidiFileContents m = Write();
  ASSERT_TRUE(m.ok);
  struct Expected {
    int key, on, off;
  };
  const std::vector<Expected> flute = {{64, 0, 256},    {65, 256, 512},    {67, 512, 768},    {69, 768, 1024},
                                       {71, 1024, 1280}, {64, 1024, 1280}, {65, 1280, 1536}, {67, 1536, 1792},
                                       {69, 1792, 2304}, {71, 2048, 2304}};
  const auto notes = Notes(m.tracks.at(1));
  ASSERT_EQ(notes.size(), flute.size());
  std::multimap<int, std::pair<int, int>> byStart, expected;
  for (const auto& n : notes) byStart.insert({n.on, {n.key, n.off}});
  for (const auto& e : flute) expected.insert({e.on, {e.key, e.off}});
  EXPECT_EQ(byStart, expected);
  const auto cello = Notes(m.tracks.at(2));
  ASSERT_EQ(cello.size(), 3u);
  for (int bar = 0; bar < 3; ++bar) {
    EXPECT_EQ(cello[bar].on, bar * 1024);
    EXPECT_EQ(cello[bar].off, bar * 1024 + 1024);
  }
}

// mido, reading the file on its own, finds every note of the over-full bar with its whole length.
TEST_F(MidiWriterTest, MidoHearsEveryNoteOfAnOverfullBar) {
  if (!MidoInstalled()) GTEST_SKIP() << "python3-mido is not installed";
  SetStaves({Join({Clef(1), Note(5, {12}), Note(5, {13}), Note(5, {14}), Note(6, {15}), Bar(), Note(5, {16}), Bar()})});
  Write();
  EXPECT_EQ(Mido("t = 0\non = {}\nfor e in m.tracks[1]:\n"
                 "    t += e.time\n"
                 "    if e.type == 'note_on' and e.velocity > 0: on[e.note] = t\n"
                 "    elif e.type in ('note_on', 'note_off'): print(e.note, on.pop(e.note), t, end='; ')\n"
                 "print()"),
            "64 0 256; 65 256 512; 67 512 768; 71 1024 1280; 69 768 1280; ");
}

// Each staff track carries the reverb depth right after its name when reverb is on: a run starts on
// at 60, a depth beyond MIDI's range is written as 127, and switched off no controller 91 is written.
TEST_F(MidiWriterTest, ReverbDepthFollowsTheTrackName) {
  struct Case {
    bool setOptions, on;
    int32_t depth;
    int expected;  // -1: no reverb event
  };
  const Case cases[] = {{false, true, 0, 60}, {true, true, 200, 127}, {true, true, 0, 0}, {true, false, 90, -1}};
  SetStaves({Join({Clef(1), Note(5, {12}), Bar()})});
  for (const Case& c : cases) {
    ResetMidiOptions();
    MidiOptions.optimiseForPlayback = false;
    if (c.setOptions) {
      MidiOptions.reverbOn = c.on;
      MidiOptions.reverbDepth = c.depth;
    }
    const MidiFileContents m = Write();
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.trackCount, 2);
    const auto& events = m.tracks[1].events;
    int reverb = -1;
    size_t at = 0;
    for (size_t i = 0; i < events.size(); ++i)
      if ((events[i].status & 0xF0) == 0xB0 && events[i].data.size() == 2 && events[i].data[0] == 91) {
        reverb = events[i].data[1];
        at = i;
        EXPECT_EQ(events[i].tick, 0);
      }
    EXPECT_EQ(reverb, c.expected) << "depth " << c.depth;
    if (reverb >= 0) {
      ASSERT_GE(at, 1u);
      EXPECT_EQ(events[at - 1].meta, 0x03) << "the depth follows the track name";
    }
  }
}

// A voice that enters after the bar's first column starts where that column stands, in the file
// and in playback, which walks the staff the same way; music whose voices all start with the bar
// keeps its times. Treble clef: position 12 is E4, 17 C5.
TEST_F(MidiWriterTest, AVoiceEnteringLateStartsAtItsColumn) {
  auto lower = [](int code, int position) { return Note(code, {position}, 0, 1, 0, true); };
  const StaffCase cases[] = {
      {"a lower voice under the second and third quarters, and again in the next bar's second half",
       Join({Clef(1), Note(5, {17}), Note(5, {18}), lower(5, 12), Note(5, {19}), lower(5, 13), Note(5, {20}),
             Bar(), Note(6, {17}), Note(6, {19}), lower(6, 12), Bar()}),
       {{72, 0, 256}, {74, 256, 512}, {64, 256, 512}, {76, 512, 768}, {65, 512, 768}, {77, 768, 1024},
        {72, 1024, 1536}, {76, 1536, 2048}, {64, 1536, 2048}}},
      {"a lower voice entering with a rest in the second column",
       Join({Clef(1), Note(5, {17}), Note(5, {18}), Bytes{uint8_t((5 << 4) | 0x80 | 5), uint8_t(1 << 6)},
             Note(6, {19}), lower(6, 12), Bar()}),
       {{72, 0, 256}, {74, 256, 512}, {76, 512, 1024}, {64, 512, 1024}}},
      {"one voice", Join({Clef(1), Note(5, {12}), Note(6, {14}), Note(5, {17}), Bar(), Note(7, {12}), Bar()}),
       {{64, 0, 256}, {67, 256, 768}, {72, 768, 1024}, {64, 1024, 2048}}},
      {"two voices from the bar's start",
       Join({Clef(1), Note(6, {17}), lower(6, 12), Note(5, {19}), lower(6, 14), Note(5, {20}), Bar()}),
       {{72, 0, 512}, {64, 0, 512}, {76, 512, 768}, {67, 512, 1024}, {77, 768, 1024}}},
  };
  for (const StaffCase& c : cases) {
    for (int playback = 0; playback <= 1; ++playback) {
      ResetStreamTable(StaveStreamTable);
      SetStaves({c.staff});
      const MidiFileContents m = Write(playback);
      ASSERT_TRUE(m.ok) << c.name;
      std::multimap<int, std::pair<int, int>> got, expected;
      for (const auto& n : Notes(m.tracks.at(1))) got.insert({n.on, {n.key, playback ? 0 : n.off}});
      for (const auto& e : c.notes) expected.insert({e.on, {e.key, playback ? 0 : e.off}});
      EXPECT_EQ(got, expected) << c.name << (playback ? " (playback)" : "");
    }
  }
}

TEST_F(MidiWriterTest, ATieThatNothingContinuesEndsWithItsNote) {
  // A tie whose voice plays no further chord would leave its notes sounding to the end of the
  // file: they end where the tied note ends. Position 16 is B4 (71) under the treble clef.
  auto upper = [](int code, int position) { return Note(code, {position}, 0, 1); };
  const StaffCase cases[] = {
      {"tied into a rest in its bar",
       Join({Clef(1), Tie(), Note(5, {16}), Rest(5), Rest(6), Bar(), Note(7, {12}), Bar()}),
       {{71, 0, 256}, {64, 1024, 2048}}},
      {"tied across the bar line into a bar without its voice",
       Join({Clef(1), Note(6, {12}), Tie(1), upper(6, 16), Bar(), Note(7, {14}), Bar(), Note(7, {12}), Bar()}),
       {{64, 0, 512}, {71, 512, 1024}, {67, 1024, 2048}, {64, 2048, 3072}}},
      {"tied on the staff's last note", Join({Clef(1), Note(6, {12}), Tie(), Note(6, {16}), Bar()}),
       {{64, 0, 512}, {71, 512, 1024}}},
      {"tied on the last note of a bar the stream leaves open", Join({Clef(1), Note(6, {12}), Tie(), Note(6, {16})}),
       {{64, 0, 512}, {71, 512, 1024}}},
      {"tied across the bar line and continued",
       Join({Clef(1), Note(6, {12}), Tie(), Note(6, {16}), Bar(), Note(6, {16}), Note(6, {12}), Bar()}),
       {{64, 0, 512}, {71, 512, 1536}, {64, 1536, 2048}}},
  };
  for (const StaffCase& c : cases) {
    ResetStreamTable(StaveStreamTable);
    SetStaves({c.staff});
    const MidiFileContents m = Write();
    ASSERT_TRUE(m.ok) << c.name;
    std::multimap<int, std::pair<int, int>> got, expected;
    for (const auto& n : Notes(m.tracks.at(1))) got.insert({n.on, {n.key, n.off}});
    for (const auto& e : c.notes) expected.insert({e.on, {e.key, e.off}});
    EXPECT_EQ(got, expected) << c.name;
  }
}

TEST_F(MidiWriterTest, TheSameScoreGivesTheSameFileEachTime) {
  // The velocities' small variation starts afresh with every file, so exporting a score again, or
  // after saving and opening it, writes the same bytes.
  SetStaves({Join({Clef(1), Note(5, {12}), Note(5, {14}), Note(5, {16}), Note(5, {18}), Bar(), Note(6, {12}),
                   Note(6, {19}), Bar()}),
             Join({Clef(7), Note(6, {12}), Note(6, {14}), Bar(), Note(7, {12}), Bar()})});
  for (const int playback : {0, 1}) {
    MidiOptions.optimiseForPlayback = true;
    const MidiFileContents first = Write(playback);
    const MidiFileContents second = Write(playback);
    ASSERT_EQ(first.tracks.size(), 3u);
    ASSERT_EQ(second.tracks.size(), 3u);
    for (size_t t = 1; t < 3; ++t)
      EXPECT_EQ(first.tracks[t].bytes, second.tracks[t].bytes) << (playback ? "playback" : "export") << ", track " << t;
  }
}

TEST_F(MidiWriterTest, ALyricSoundsWithTheNoteItFollows) {
  // A syllable follows its note in the staff, as the page's reading and the other exports have it;
  // in the file it stands at that note's strike, not at the next note's.
  auto lyric = [](const char16_t* text) { return Text(1, text); };
  auto lower = [](int code, int position) { return Note(code, {position}, 0, 1, 0, true); };
  struct Case {
    const char* name;
    Bytes staff;
    std::vector<std::pair<std::string, int>> lyrics;  // text and tick
  } const cases[] = {
      {"a dotted eighth, a sixteenth and a quarter",
       Join({Clef(1), Time(2, 5), Note(4, {12}, 1), lyric(u"Im"), Note(3, {13}), lyric(u"Wun"), Note(5, {14}),
             lyric(u"der"), Bar(), Note(6, {15}), lyric(u"Mai"), Bar()}),
       {{"Im", 0}, {"Wun", 192}, {"der", 256}, {"Mai", 512}}},
      {"after a rest, and on a chord with a lower voice under it",
       Join({Clef(1), Rest(5), Note(5, {17}), lyric(u"la"), lower(6, 12), Note(5, {19}), lyric(u"di"), Bar()}),
       {{"la", 256}, {"di", 512}}},
      {"in a triplet", Join({Clef(1), Tuplet(32, 3, 4), Note(4, {12}), lyric(u"a"), Note(4, {13}), lyric(u"b"),
                             Note(4, {14}), lyric(u"c"), Note(6, {15}), Rest(5), Bar()}),
       {{"a", 0}, {"b", 85}, {"c", 171}}},
  };
  for (const Case& c : cases) {
    ResetStreamTable(StaveStreamTable);
    SetStaves({c.staff});
    const MidiFileContents m = Write();
    ASSERT_TRUE(m.ok) << c.name;
    std::vector<std::pair<std::string, int>> got;
    for (const MidiFileEvent* e : Metas(m.tracks.at(1), 0x05)) got.push_back({e->Text(), int(e->tick)});
    EXPECT_EQ(got, c.lyrics) << c.name;
    // Each syllable meets its note's strike.
    std::set<int> strikes;
    for (const auto& n : Notes(m.tracks.at(1))) strikes.insert(n.on);
    for (const auto& [text, tick] : got) EXPECT_TRUE(strikes.count(tick)) << c.name << ": " << text;
  }
}

// Two voices striking one key: each note keeps its own length in the file's note pairs, and a
// General MIDI synthesiser, where a note-off releases its key on its channel however often it was
// struck and a strike of a sounding key ends it, holds the longer note for its whole length.
// Treble clef: position 10 is C4, 12 E4, 14 G4, 17 C5.
TEST_F(MidiWriterTest, TwoVoicesOnOneKeyEachSoundTheirWholeLength) {
  auto lower = [](int code, int position) { return Note(code, {position}, 0, 1, 0, true); };
  const Bytes lowerRest = {uint8_t((5 << 4) | 0x80 | 5), uint8_t(1 << 6)};
  const StaffCase cases[] = {
      {"one head, the upper voice's half over the lower voice's quarter",
       Join({Clef(1), Note(6, {12}), lower(5, 12), Note(5, {14}, 0, 1), Note(6, {17}), lower(6, 10), Bar()}),
       {{64, 0, 512}, {64, 0, 256}, {67, 256, 512}, {72, 512, 1024}, {60, 512, 1024}}},
      {"one head, the lower voice's half under the upper voice's quarter",
       Join({Clef(1), Note(5, {12}), lower(6, 12), Note(5, {14}), Note(6, {17}), lower(6, 10), Bar()}),
       {{64, 0, 256}, {64, 0, 512}, {67, 256, 512}, {72, 512, 1024}, {60, 512, 1024}}},
      {"the lower voice strikes the key the upper one holds",
       Join({Clef(1), Note(7, {12}), lowerRest, Note(5, {12}, 0, 1), Rest(6, 1), Bar()}),
       {{64, 0, 1024}, {64, 256, 512}}},
      {"one head, the upper voice tied on over the bar line",
       Join({Clef(1), Tie(), Note(7, {12}), lower(5, 12), Note(6, {10}, 0, 1), Rest(5, 1), Bar(), Note(6, {12}),
             Rest(6), Bar()}),
       {{64, 0, 1536}, {64, 0, 256}, {60, 256, 768}}},
      {"after a change of instrument",
       Join({Clef(1), Text(21, u"pizz."), Note(6, {12}), lower(5, 12), Note(5, {14}, 0, 1), Text(21, u"arco"),
             Note(6, {12}), lower(5, 12), Note(5, {14}, 0, 1), Bar()}),
       {{64, 0, 512}, {64, 0, 256}, {67, 256, 512}, {64, 512, 1024}, {64, 512, 768}, {67, 768, 1024}}},
  };
  for (const StaffCase& c : cases) {
    ResetStreamTable(StaveStreamTable);
    SetStaves({c.staff, Join({Clef(7), Note(7, {12}), Bar(), Note(7, {12}), Bar()})}, {u"Violin", u"Cello"});
    const MidiFileContents m = Write();
    ASSERT_TRUE(m.ok) << c.name;
    const MidiFileTrack& track = m.tracks.at(1);
    std::multiset<std::tuple<int, int, int>> got, expected;  // on, key, off
    for (const auto& n : Notes(track)) got.insert({n.on, n.key, n.off});
    for (const auto& e : c.notes) expected.insert({e.on, e.key, e.off});
    EXPECT_EQ(got, expected) << c.name;

    // What the synthesiser sounds: per channel and key, from a strike to the next note-off or
    // strike of that key, with the program in force on the channel at the strike.
    struct Sound {
      int key, from, to, program;
    };
    std::vector<Sound> heard;
    std::map<std::pair<int, int>, size_t> down;
    std::map<int, int> program;
    std::vector<std::pair<int, int>> ownPrograms;  // the track's own channel: tick and program
    const int own = Notes(track).at(0).channel;
    for (const auto& e : track.events) {
      if ((e.status & 0xF0) == 0xC0) {
        program[e.Channel()] = e.data[0];
        if (e.Channel() == own) ownPrograms.push_back({int(e.tick), e.data[0]});
      }
      if (!e.IsNoteOn() && !e.IsNoteOff()) continue;
      const std::pair<int, int> key{e.Channel(), e.data[0]};
      if (const auto at = down.find(key); at != down.end()) {
        heard[at->second].to = int(e.tick);
        down.erase(at);
      }
      if (e.IsNoteOn()) {
        down[key] = heard.size();
        heard.push_back({e.data[0], int(e.tick), -1, program.count(key.first) ? program[key.first] : -1});
      }
    }
    for (const auto& e : c.notes) {
      int programThen = -1;
      for (const auto& [tick, p] : ownPrograms)
        if (tick <= e.on) programThen = p;
      bool sounds = false;
      for (const Sound& s : heard)
        sounds = sounds || (s.key == e.key && s.from == e.on && s.to == e.off && s.program == programThen);
      EXPECT_TRUE(sounds) << c.name << ": key " << e.key << " from " << e.on << " to " << e.off
                          << " with program " << programThen;
    }
    // The other staff keeps its channel to itself.
    const int cello = Notes(m.tracks.at(2)).at(0).channel;
    for (const auto& n : Notes(track)) EXPECT_NE(n.channel, cello) << c.name;
  }
}
