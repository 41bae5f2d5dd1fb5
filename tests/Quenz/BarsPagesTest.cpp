// The bars and chords the engine makes of three clean 300 dpi test pages, compared with files
// written from the pages' sources ("<page>.bars": per system and stave one line per bar, its clefs,
// keys and times, its chords and its bar line). The share of bars and chords read right is
// reported over the three pages and held above a floor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "PageImage.h"
#include "Quenz/Findstav.h"
#include "Quenz/Muslref.h"
#include "Quenz/Mscript.h"

namespace {

// These three tables are indexed directly by the engine's shape and type values, so their order
// has to follow those enumerations. The words also appear in the expected files; renaming one here
// means changing it there.
const char* const kClefs[] = {"Treble", "Bass", "Alto", "Treble8va", "Treble8vb", "Bass8va", "Bass8vb"};
const char* const kBarlines[] = {"Single", "Double", "Leftrepeat", "Rightrepeat", "Backtobackrepeat", "ThinThick"};
const char* const kShapes[] = {"Breve",      "SBreve",     "Minim",        "Solid",       "Grace",
                               "BreveRest",  "SBreveRest", "MinimRest",    "CrotchetRest", "QuaverRest",
                               "SQuaverRest", "DSQuaverRest", "HDSQuaverRest", "MultiBarRest", "InvisibleRest"};

// A chord as one word: note count and shape, stem, then beams left/right, flags, dots, tuplet.
std::string ChordWord(const quenz::MscriptChord& c) {
  std::string w = std::to_string(c.noteCount) + kShapes[c.notes[0].shape];
  bool rest = c.notes[0].shape >= quenz::ShapeBreveRest;
  // Rests, breves and semibreves get no stem letter, so their stemup value cannot cause a
  // mismatch.
  if (!rest && c.notes[0].shape != quenz::ShapeSBreve && c.notes[0].shape != quenz::ShapeBreve)
    w += c.stemup ? "^" : "v";
  // Beams, flags and dots are written only when present. A single dotted solid note, stem up, with
  // one beam to its right becomes "1Solid^b01d1".
  if (c.nofleft || c.nofright) w += "b" + std::to_string(c.nofleft) + std::to_string(c.nofright);
  if (c.nflags) w += "f" + std::to_string(c.nflags);
  if (c.naugdots) w += "d" + std::to_string(c.naugdots);
  // 0 is a valid tuplet number, so membership is tested with >= 0.
  if (c.tupletID >= 0) w += "t";
  return w;
}

// One bar in words. Score and expected file are both brought to this form, so they compare as
// plain strings, and "where" is the key that pairs them.
struct BarLine {
  std::string where;  // "system s stave k bar b"
  std::vector<std::string> signatures, chords;
  std::string barline;
};

std::vector<BarLine> Summarise(const quenz::MscriptScore& score) {
  std::vector<BarLine> out;
  const quenz::MscriptPage& page = score.pages[0];
  for (int32_t s = 0; s < page.systemCount; ++s)
    for (int32_t k = 0; k < page.systems[s].staveCount; ++k) {
      const quenz::MscriptStave& stave = page.systems[s].staves[k];
      for (int32_t b = 0; b < stave.barCount; ++b) {
        BarLine line;
        line.where = "system " + std::to_string(s) + " stave " + std::to_string(k) + " bar " + std::to_string(b);
        const quenz::MscriptBar& bar = stave.bars[b];
        for (int32_t i = 0; i < bar.itemCount; ++i) {
          const quenz::MscriptBarItem& item = bar.items[i];
          // Signatures and chords go to separate lists, each in item order. Where a clef stands
          // among the chords is therefore lost and not compared.
          switch (item.tag) {
            case quenz::TagClef: line.signatures.push_back(std::string("clef:") + kClefs[item.clef.shape]); break;
            case quenz::TagKeySignature:
              line.signatures.push_back("key:" + std::to_string(item.keySignature.key));
              break;
            case quenz::TagTimeSignature:
              line.signatures.push_back("time:" + std::to_string(item.timeSignature.top) + "/" +
                                        std::to_string(item.timeSignature.bottom));
              break;
            case quenz::TagChord: line.chords.push_back(ChordWord(item.chord)); break;
            case quenz::TagBarline:
              // "(invented)" follows without a space, because ReadExpected splits at white space
              // and must get the bar line as one word.
              line.barline = std::string(kBarlines[item.barline.type]) + (item.barline.invented ? "(invented)" : "");
              break;
          }
        }
        out.push_back(line);
      }
    }
  return out;
}

std::string Write(const BarLine& line) {
  std::string s = line.where + ":";
  for (const std::string& w : line.signatures) s += " " + w;
  s += " ;";
  for (const std::string& w : line.chords) s += " " + w;
  return s + " ; " + line.barline;
}

// The expected file: lines as Write makes them; '#' starts a comment.
std::vector<BarLine> ReadExpected(const std::string& path) {
  std::vector<BarLine> out;
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    if (text.empty() || text[0] == '#') continue;
    BarLine line;
    // The first colon ends the place; later ones belong to words such as "clef:Bass".
    size_t colon = text.find(':');
    line.where = text.substr(0, colon);
    std::istringstream words(text.substr(colon + 1));
    std::string w;
    int part = 0;
    while (words >> w) {
      // The semicolons count the parts: signatures, chords, bar line. A bar without signatures
      // still has its first semicolon, so its chords land in the right list.
      if (w == ";") {
        ++part;
        continue;
      }
      if (part == 0) line.signatures.push_back(w);
      if (part == 1) line.chords.push_back(w);
      if (part == 2) line.barline = w;
    }
    out.push_back(line);
  }
  return out;
}

// What the engine must read right at least, in percent (the figures of the last measurement
// less a margin).
constexpr int32_t kBarsFloor = 90;
constexpr int32_t kChordsFloor = 97;

// The totals come from the expected bars, so a bar the engine missed lowers both shares, while an
// extra one is reported without changing them.
struct Tally {
  int32_t bars = 0, barsRight = 0, chords = 0, chordsRight = 0;
};

Tally Compare(const std::vector<BarLine>& expected, const std::vector<BarLine>& found, std::string* report) {
  Tally t;
  for (const BarLine& e : expected) {
    ++t.bars;
    t.chords += int32_t(e.chords.size());
    const BarLine* f = nullptr;
    for (const BarLine& candidate : found)
      if (candidate.where == e.where) f = &candidate;
    if (!f) {
      *report += "  missing " + e.where + "\n";
      continue;
    }
    // Only the number of chords counts here, not their words: a bar with one misread chord can be
    // right as a bar while the chord share drops.
    bool barRight = f->barline == e.barline && f->signatures == e.signatures && f->chords.size() == e.chords.size();
    t.barsRight += barRight;
    // Chords are paired by position. If A B C is expected and A C found, only A counts, as C is
    // held against B.
    for (size_t i = 0; i < e.chords.size() && i < f->chords.size(); ++i) t.chordsRight += f->chords[i] == e.chords[i];
    if (!barRight || f->chords != e.chords) *report += "  expected " + Write(e) + "\n     found " + Write(*f) + "\n";
  }
  for (const BarLine& f : found) {
    bool known = false;
    for (const BarLine& e : expected) known = known || e.where == f.where;
    if (!known) *report += "  extra " + Write(f) + "\n";
  }
  return t;
}

class BarsPages : public EngineTest {
 protected:
  void TearDown() override {
    quenz::FreeLearnedReferences();
    EngineTest::TearDown();
  }
};

TEST_F(BarsPages, ShareOfBarsAndChordsReadRight) {
  Tally all;
  std::string report;
  for (const char* name : {"piano-300", "coda-300", "beams-300"}) {
    ASSERT_NO_FATAL_FAILURE(StartEngineWithReferences());
    LoadPageImage(std::string(VT_FIXTURES_DIR) + "/Quenz/pages/" + name + ".png");
    ASSERT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound) << name;
    ASSERT_EQ(quenz::RecognisePage(nullptr, nullptr, 1.0f), 0) << name;
    // The summary holds its own strings, so it stays usable whatever becomes of the score when the
    // engine is released below.
    std::vector<BarLine> found = Summarise(quenz::ResultScore);
    // The bars are printed in the form ReadExpected takes, which lets the output be set beside a
    // .bars file.
    if (std::getenv("VT_PRINT_BARS"))
      for (const BarLine& line : found) std::printf("%s\n", Write(line).c_str());
    std::vector<BarLine> expected =
        ReadExpected(std::string(VT_FIXTURES_DIR) + "/Quenz/bars/" + name + ".bars");
    // A file that cannot be opened gives an empty list. Without this check its page would add
    // nothing to the totals and go unnoticed.
    ASSERT_FALSE(expected.empty()) << name;
    report += std::string(name) + ":\n";
    Tally t = Compare(expected, found, &report);
    all.bars += t.bars, all.barsRight += t.barsRight, all.chords += t.chords, all.chordsRight += t.chordsRight;
    quenz::EngineRelease(1);
  }
  std::printf("bars right %d of %d, chords right %d of %d\n%s", all.barsRight, all.bars, all.chordsRight, all.chords,
              report.c_str());
  // Multiplying both sides avoids the rounding of an integer division: 179 of 200 bars gives 17900
  // against 18000 and fails. The pages are pooled, so one with more bars weighs more.
  EXPECT_GE(all.barsRight * 100, all.bars * kBarsFloor);
  EXPECT_GE(all.chordsRight * 100, all.chords * kChordsFloor);
}

}  // namespace
