// How well the engine's answers on typeset pages add up once the output chain has timed them:
// after recognition and the chain's preparation, the share of the source's bars given their length,
// of its notes whose chord got the source's onset and duration, and of its ties that the chain's
// attachment found, against LilyPond's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "EngineFixture.h"
#include "EngineExportTool.h"
#include "XmlValidate.h"
#include "Quenz/Mscrptio.h"
#include "PageImage.h"
#include "Quenz/Muslref.h"
#include "Quenz/Mscript.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/config.h"
#include "Quenz/exptutil.h"
#include "Quenz/mscrlook.h"
#include "Quenz/mscrnorm.h"
#include "Quenz/mscrutil.h"

namespace {

using namespace quenz;

// A fraction of the truth ("9/4", "2") as numerator and denominator.
struct Fraction {
  int64_t n = 0, d = 1;
};
Fraction ParseFraction(const std::string& s) {
  Fraction f;
  auto slash = s.find('/');
  f.n = std::stoll(s.substr(0, slash));
  f.d = slash == std::string::npos ? 1 : std::stoll(s.substr(slash + 1));
  return f;
}
bool Same(Fraction a, Rational r) {
  return !IsRationalUnset(r) && a.n * RationalDenominator(r) == int64_t(RationalNumerator(r)) * a.d;
}
Fraction Plus(Fraction a, Fraction b) { return Fraction{a.n * b.d + b.n * a.d, a.d * b.d}; }
bool Less(Fraction a, Fraction b) { return a.n * b.d < b.n * a.d; }

struct TruthStaff {
  int32_t left;
};
struct TruthEvent {
  int32_t staff, x0, x1;
  int32_t position;  // heads only: the staff position (16 the middle line)
  int32_t key;       // heads only: the MIDI key
  bool head;
  Fraction onset, length;
};
struct Truth {
  std::vector<TruthStaff> staves;
  std::vector<TruthEvent> events;
  std::map<int32_t, std::vector<int32_t>> barlines;  // right edges of the bar lines by staff
  std::vector<Fraction> ties;  // the onsets of the notes ties start at, each once
};

Truth ReadTruth(const std::string& path) {
  Truth t;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string kind;
    w >> kind;
    if (kind == "staff") {
      int32_t index, system, left;
      w >> index >> system >> left;
      t.staves.push_back(TruthStaff{left});
    } else if (kind == "head" || kind == "rest") {
      TruthEvent e{};
      int32_t top, bottom;
      std::string onset, length;
      e.head = kind == "head";
      w >> e.staff >> e.x0 >> top >> e.x1 >> bottom;
      if (e.head) {
        w >> e.position >> onset >> e.key >> length;
      } else {
        w >> onset >> length;
      }
      e.onset = ParseFraction(onset);
      e.length = ParseFraction(length);
      t.events.push_back(e);
    } else if (kind == "tie") {
      // One line per drawn piece: a tie over a system break is drawn twice.
      int32_t staff, x0, top, x1, bottom;
      std::string onset;
      w >> staff >> x0 >> top >> x1 >> bottom >> onset;
      const Fraction f = ParseFraction(onset);
      bool known = false;
      for (const Fraction& g : t.ties) known = known || (!Less(f, g) && !Less(g, f));
      if (!known) t.ties.push_back(f);
    } else if (kind == "barline") {
      int32_t staff, x0;
      w >> staff >> x0;
      t.barlines[staff].push_back(x0);
    }
  }
  return t;
}

struct Figures {
  int32_t bars = 0, barsRight = 0, notes = 0, notesFound = 0, notesRight = 0, notesRightInBar = 0;
  int32_t tiesRight = 0, falseTies = 0;
};

// A source bar: its bar line's left edge and the earliest onset of the events before it.
struct SourceBar {
  int32_t from, to;
  Fraction start;
};

class OutputChainPages : public EngineTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void TearDown() override {
    FreeLearnedReferences();
    EngineTest::TearDown();
  }
};

TEST_P(OutputChainPages, TimeTheSourcesBarsAndNotes) {
  const std::string name = GetParam();
  const std::string truthPath = std::string(VT_FIXTURES_DIR) + "/reading/truth/" + name + ".truth";
  std::ifstream probe(truthPath);
  ASSERT_TRUE(probe) << truthPath;
  const Truth truth = ReadTruth(truthPath);
  ASSERT_NO_FATAL_FAILURE(StartEngineWithReferences());
  LoadPageImage(std::string(VT_FIXTURES_DIR) + "/Quenz/pages/" + name + ".png");
  ASSERT_EQ(FindStaves(nullptr, nullptr), kStavesFound);
  ASSERT_EQ(RecognisePage(nullptr, nullptr, 1.0f), 0);
  MscriptScore& score = ResultScore;
  ASSERT_EQ(score.pageCount, 1);
  ASSERT_EQ(RunEngineOutputPreparation(), nullptr);

  // Engine staves in page order, as the truth numbers them.
  struct EngineStave {
    MscriptStave* stave;
  };
  std::vector<EngineStave> staves;
  const MscriptPage& page = score.pages[0];
  for (int32_t s = 0; s < page.systemCount; ++s)
    for (int32_t k = 0; k < page.systems[s].staveCount; ++k) staves.push_back(EngineStave{&page.systems[s].staves[k]});
  ASSERT_EQ(staves.size(), truth.staves.size());
  const double pixelsPerUnit = page.spacing / 1024.0 / 16.0;
  auto toPixels = [&](int32_t staff, int32_t units) { return truth.staves[size_t(staff)].left + units * pixelsPerUnit; };

  Figures f;
  for (size_t staff = 0; staff < staves.size(); ++staff) {
    std::vector<SourceBar> sourceBars;
    const MscriptStave& st = *staves[staff].stave;
    // Bars: the source's, between its bar lines, that hold notes or rests.
    std::vector<int32_t> lines = truth.barlines.count(int32_t(staff)) ? truth.barlines.at(int32_t(staff)) : std::vector<int32_t>{};
    std::sort(lines.begin(), lines.end());
    int32_t from = truth.staves[staff].left;
    for (int32_t to : lines) {
      bool any = false;
      Fraction start{}, end{};
      for (const TruthEvent& e : truth.events) {
        if (e.staff != int32_t(staff) || e.x0 < from || e.x0 >= to) continue;
        const Fraction stop = Plus(e.onset, e.length);
        if (!any || Less(e.onset, start)) start = e.onset;
        if (!any || Less(end, stop)) end = stop;
        any = true;
      }
      if (any) sourceBars.push_back(SourceBar{from, to, start});
      from = to;
      if (!any) continue;
      ++f.bars;
      const Fraction length{end.n * start.d - start.n * end.d, end.d * start.d};
      for (int32_t b = 0; b < st.barCount; ++b) {
        const MscriptBar& bar = st.bars[b];
        const double x = toPixels(int32_t(staff), bar.items[bar.itemCount - 1].barline.leftlinex);
        if (std::abs(x - to) > 20) continue;
        if (Same(length, GetBarDuration(&bar))) ++f.barsRight;
        break;
      }
    }
    // Notes: the engine's chord under each source head with the head's position.
    for (const TruthEvent& e : truth.events) {
      if (!e.head || e.staff != int32_t(staff)) continue;
      ++f.notes;
      const double centre = (e.x0 + e.x1) / 2.0;
      const MscriptChord* best = nullptr;
      const MscriptBar* bestBar = nullptr;
      double bestD = 1e9;
      for (int32_t b = 0; b < st.barCount; ++b)
        for (int32_t i = 0; i < st.bars[b].itemCount; ++i) {
          const MscriptBarItem& it = st.bars[b].items[i];
          if (it.tag != TagChord) continue;
          bool pitch = false;
          for (int32_t n = 0; n < it.chord.noteCount && n < kMaxChordNotes; ++n)
            pitch = pitch || it.chord.notes[n].p == 16 - e.position;
          const double d = std::abs(toPixels(int32_t(staff), GetChordHeadColumn(it.chord)) - centre);
          if (pitch && d < bestD && d <= 0.75 * page.spacing / 1024.0) {
            bestD = d;
            best = &it.chord;
            bestBar = &st.bars[b];
          }
        }
      if (!best) continue;
      ++f.notesFound;
      if (IsRationalUnset(best->starttime) || IsRationalUnset(best->duration)) continue;
      const Rational duration = GetChordDuration(*best);
      const Rational onset = RationalAdd(bestBar->barstart, best->starttime);
      if (Same(e.onset, onset) && Same(e.length, duration)) ++f.notesRight;
      // The onset within the engine's bar against the onset within the source's bar.
      for (const SourceBar& sb : sourceBars) {
        if (e.x0 < sb.from || e.x0 >= sb.to) continue;
        const Fraction rel{e.onset.n * sb.start.d - sb.start.n * e.onset.d, e.onset.d * sb.start.d};
        if (Same(e.length, duration) && Same(rel, best->starttime)) ++f.notesRightInBar;
      }
    }
  }
  // Ties: the onsets of the notes that the chain's tie slurs start at (resolved over system breaks),
  // against the source's.
  std::vector<Fraction> engineTies;
  for (int32_t s = 0; s < page.systemCount; ++s)
    for (int32_t i = 0; i < page.systems[s].slurCount; ++i) {
      const MscriptSlur& slur = page.systems[s].slurs[i];
      if (!slur.tie) continue;
      const ScorePos at = ResolveSlurLeftEnd(score, 0, s, slur);
      if (at.page < 0) continue;
      const MscriptChord& c = GetItemAtPosition(score, at).chord;
      const MscriptBar& bar = score.pages[at.page].systems[at.system].staves[at.stave].bars[at.bar];
      if (IsRationalUnset(c.starttime)) continue;
      const Rational onset = RationalAdd(bar.barstart, c.starttime);
      bool known = false;
      for (const Fraction& g : engineTies) known = known || Same(g, onset);
      if (!known) engineTies.push_back(Fraction{RationalNumerator(onset), RationalDenominator(onset)});
    }
  for (const Fraction& e : engineTies) {
    bool inSource = false;
    for (const Fraction& t : truth.ties) inSource = inSource || (!Less(e, t) && !Less(t, e));
    ++(inSource ? f.tiesRight : f.falseTies);
  }

  const double barShare = f.bars ? double(f.barsRight) / f.bars : 0;
  const double noteShare = f.notes ? double(f.notesRight) / f.notes : 0;
  const double inBarShare = f.notes ? double(f.notesRightInBar) / f.notes : 0;
  std::cout << name << ": bars with the source's length " << f.barsRight << "/" << f.bars << " ("
            << int(barShare * 100 + 0.5) << "%), notes with the source's onset and duration " << f.notesRight << "/"
            << f.notes << " (" << int(noteShare * 100 + 0.5) << "%; heads found " << f.notesFound
            << ", right within the source's bar " << f.notesRightInBar;
  std::cout << "), ties " << f.tiesRight << "/" << truth.ties.size() << " with " << f.falseTies << " not the source's\n";
  RecordProperty("bars", std::to_string(f.barsRight) + "/" + std::to_string(f.bars));
  RecordProperty("notes", std::to_string(f.notesRight) + "/" + std::to_string(f.notes));
  EXPECT_GT(f.bars, 0);
  EXPECT_GT(f.notes, 0);
  // The pages add up whole today; a tenth may be lost to recognition before this fails.
  EXPECT_GE(barShare, 0.9);
  EXPECT_GE(noteShare, 0.9);
  EXPECT_GE(inBarShare, 0.9);
  EXPECT_GE(f.tiesRight, int32_t(0.9 * double(truth.ties.size())));
  EXPECT_LE(f.falseTies, int32_t(truth.ties.size() / 10));
}

INSTANTIATE_TEST_SUITE_P(Typeset, OutputChainPages,
                         ::testing::Values("single-300", "piano-300", "coda-300", "duet-300", "clefchange-300",
                                           "pianokeys-300", "links-300"),
                         PageParamName());

class EngineOutputPages : public OutputChainPages {};

// The result file and the MIDI file of a recognised page, through the output dispatcher; the MIDI
// file sounds one note for every head (these pages have no ties).
TEST_P(EngineOutputPages, WriteTheResultFileAndMidi) {
  const std::string name = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartEngineWithReferences());
  LoadPageImage(std::string(VT_FIXTURES_DIR) + "/Quenz/pages/" + name + ".png");
  ASSERT_EQ(FindStaves(nullptr, nullptr), kStavesFound);
  ASSERT_EQ(RecognisePage(nullptr, nullptr, 1.0f), 0);
  int32_t chordNotes = 0;
  const MscriptPage& page = ResultScore.pages[0];
  for (int32_t s = 0; s < page.systemCount; ++s)
    for (int32_t k = 0; k < page.systems[s].staveCount; ++k) {
      const MscriptStave& st = page.systems[s].staves[k];
      for (int32_t b = 0; b < st.barCount; ++b)
        for (int32_t i = 0; i < st.bars[b].itemCount; ++i) {
          const MscriptBarItem& it = st.bars[b].items[i];
          if (it.tag == TagChord && !IsRestChord(it.chord) && !IsGraceChord(it.chord)) chordNotes += it.chord.noteCount;
        }
    }
  SetOutputFormats("MRO MXML MXML11 MIDI");
  const std::string path = ::testing::TempDir() + "/" + name + "-" + std::to_string(::getpid());
  ASSERT_EQ(WriteEngineOutputs(path.c_str()), nullptr);
  std::ifstream mid(path + ".mid", std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(mid)), {});
  // Both MusicXML files are valid and hold a pitched note element for the recognised heads (those
  // the bar timing gave a voice).
  for (const char* extension : {".xml", ".v11.xml"}) {
    ExpectValidXml(path + extension);
    const std::string xml = ReadAll(path + extension);
    int32_t pitched = 0;
    for (size_t at = xml.find("<pitch>"); at != std::string::npos; at = xml.find("<pitch>", at + 1)) ++pitched;
    std::cout << name << extension << ": " << pitched << " pitched notes of " << chordNotes << " recognised\n";
    EXPECT_GT(pitched, 0) << extension;
    EXPECT_LE(pitched, chordNotes) << extension;
    std::remove((path + extension).c_str());
  }
  std::remove(path.c_str());
  std::remove((path + ".mid").c_str());
  ResetEngineConfig();
  ASSERT_GE(b.size(), 14u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "MThd");
  EXPECT_EQ(b[11], uint8_t(page.systems[0].staveCount + 1));
  // Note-ons: status 9n with a velocity (no running status is written).
  int32_t ons = 0;
  for (size_t i = 14; i + 2 < b.size(); ++i)
    if ((b[i] & 0xF0) == 0x90 && b[i + 1] < 128 && b[i + 2] == 64) ++ons;
  std::cout << name << ": " << ons << " notes sounded of " << chordNotes << " recognised\n";
  EXPECT_GT(ons, 0);
  EXPECT_LE(ons, chordNotes);
}

// The pitched notes of an engine MusicXML file (one element a line, as the writers put them): MIDI
// key and length in whole notes; grace notes have no length and are left out.
struct XmlNote {
  int32_t key;
  Fraction length;
};
std::vector<XmlNote> ReadXmlNotes(const std::string& text) {
  std::vector<XmlNote> notes;
  std::istringstream in(text);
  std::string line;
  int64_t divisions = 1;
  bool pitched = false, grace = false;
  int32_t step = 0, alter = 0, octave = 0;
  int64_t duration = 0;
  auto value = [&](const char* tag) -> std::string {
    const std::string open = std::string("<") + tag + ">";
    const size_t at = line.find(open);
    if (at == std::string::npos) return std::string();
    const size_t from = at + open.size();
    return line.substr(from, line.find('<', from) - from);
  };
  static const int32_t kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A to G
  while (std::getline(in, line)) {
    if (line.find("<note>") != std::string::npos) {
      pitched = grace = false;
      alter = 0;
      duration = 0;
    } else if (line.find("<grace") != std::string::npos) {
      grace = true;
    } else if (const std::string v = value("divisions"); !v.empty()) {
      divisions = std::stoll(v);
    } else if (const std::string v = value("step"); !v.empty()) {
      pitched = true;
      step = kSemitones[v[0] - 'A'];
    } else if (const std::string v = value("alter"); !v.empty()) {
      alter = std::stoi(v);
    } else if (const std::string v = value("octave"); !v.empty()) {
      octave = std::stoi(v);
    } else if (const std::string v = value("duration"); !v.empty()) {
      duration = std::stoll(v);
    } else if (line.find("</note>") != std::string::npos && pitched && !grace && duration > 0) {
      notes.push_back(XmlNote{12 * (octave + 1) + step + alter, Fraction{duration, 4 * divisions}});
    }
  }
  return notes;
}

// The share of the truth's heads that a note of the file matches in key and length, each note
// matched once.
std::pair<int32_t, int32_t> TruthNotesFound(const Truth& truth, std::vector<XmlNote> notes) {
  int32_t heads = 0, found = 0;
  for (const TruthEvent& e : truth.events) {
    if (!e.head) continue;
    ++heads;
    for (XmlNote& n : notes)
      if (n.key == e.key && !Less(n.length, e.length) && !Less(e.length, n.length)) {
        n.key = -1;
        ++found;
        break;
      }
  }
  return {found, heads};
}

// tools/engineexport on the result file as recognition left it: the four formats written and
// read back, MuseScore imports both MusicXML files, and the truth's notes found in them.
TEST_P(EngineOutputPages, TheExportToolWritesTheRecognisedResultFileInEveryFormat) {
  const std::string name = GetParam();
  if (!ToolPresent(VT_ENGINEEXPORT, "engineexport")) return;
  const Truth truth = ReadTruth(std::string(VT_FIXTURES_DIR) + "/reading/truth/" + name + ".truth");
  ASSERT_NO_FATAL_FAILURE(StartEngineWithReferences());
  LoadPageImage(std::string(VT_FIXTURES_DIR) + "/Quenz/pages/" + name + ".png");
  ASSERT_EQ(FindStaves(nullptr, nullptr), kStavesFound);
  ASSERT_EQ(RecognisePage(nullptr, nullptr, 1.0f), 0);
  const std::string base = ::testing::TempDir() + "/" + name + "-tool-" + std::to_string(::getpid());
  const std::string result = base + ".recognised.mro";
  ASSERT_EQ(MscriptWriteFile(ResultScore, result.c_str()), nullptr);
  const ToolRun run = RunEngineExport(result, base, kAllEngineFormats);
  ASSERT_EQ(run.status, 0) << run.errors;
  ExpectEngineFormats(base);
  const std::vector<std::string> xml = {base + ".xml", base + ".v11.xml"};
  if (ImportedWithMuseScore(xml, base + ".job.json")) {
    for (const std::string& f : xml)
      EXPECT_EQ(CountOf(ReadAll(f + ".mscore.xml"), "<pitch>"), CountOf(ReadAll(f), "<pitch>")) << f;
  }
  const auto [found, heads] = TruthNotesFound(truth, ReadXmlNotes(ReadAll(xml[0])));
  const auto found11 = TruthNotesFound(truth, ReadXmlNotes(ReadAll(xml[1]))).first;
  std::cout << name << ": the truth's notes found with their pitch and duration in MusicXML " << found << "/"
            << heads << " (" << int(100.0 * found / std::max(heads, 1) + 0.5) << "%)\n";
  RecordProperty("truth_notes_in_musicxml", std::to_string(found) + "/" + std::to_string(heads));
  EXPECT_GT(heads, 0);
  EXPECT_EQ(found11, found);
  // The pages are read whole today; a tenth may be lost to recognition before this fails.
  EXPECT_GE(found, int32_t(0.9 * heads));
  RemoveEngineFormats(base);
  std::remove(result.c_str());
}

INSTANTIATE_TEST_SUITE_P(Typeset, EngineOutputPages, ::testing::Values("single-300", "piano-300", "coda-300"),
                         PageParamName());

}  // namespace
