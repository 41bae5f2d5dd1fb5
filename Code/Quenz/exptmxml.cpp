/*
 * Turns a recognised score held in memory into a partwise MusicXML text file, in the 1.0 or the
 * 1.1 form. MusicXMLWriter::Write fixes the time unit, builds the part slots and opens a pending
 * save. It then walks parts, pages, systems, bars and bar items, and the save replaces the old
 * file only when the whole walk has succeeded. Output goes through XmlOut, which keeps the nesting
 * depth and a sticky failure flag, so callers can ignore most return values and test the flag at
 * the end. A running time position, the open slur and hairpin numbers and the lyric continuation
 * flags link what is written at one item to what is written at later ones.
 */
#include "Quenz/exptmxml.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/config.h"
#include "platform/FileLayer.h"
#include "platform/TChar.h"
#include "Quenz/exptmxml11.h"
#include "Quenz/exptutil.h"
#include "Quenz/mscrlook.h"
#include "Quenz/mscrutil.h"

namespace quenz {

namespace {

// The engine's settings for print marks: a new system on every system start, no new pages.
constexpr bool kMusicXMLNewSystems = true;
constexpr bool kMusicXMLNewPages = false;
// A slur that would be the seventh open one gets no number. Its start is left out, and its stop
// too, because ReleaseSlurNumber then finds no entry for it.
constexpr int32_t kMaxOpenSlurs = 6;
// Hairpins are numbered 1 to 6. With all six slots in use, number 6 is given out again without a
// record.
constexpr int32_t kWedgeSlots = 6;
constexpr int32_t kChordTextChars = 31;
const char* const kSeparator = "<!--===================================================-->";

// Formats into a stack buffer first and goes to the heap only when the reported length does not
// fit. A formatting error, reported as a negative length, gives an empty string.
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // The terminator needs one byte, so 511 characters is the longest result that fits. A length of
  // exactly 512 already takes the second path.
  if (n < int(sizeof buffer)) return std::string(buffer, size_t(std::max(n, 0)));
  // Longer lines are written whole.
  std::string long_(size_t(n) + 1, '\0');
  // The first vsnprintf used up the argument list, so it has to be started again before a second
  // pass.
  va_start(args, format);
  std::vsnprintf(long_.data(), long_.size(), format, args);
  va_end(args);
  // Drops the extra byte that was reserved for the terminator.
  long_.resize(size_t(n));
  return long_;
}

bool SamePos(const ScorePos& a, const ScorePos& b) {
  return a.page == b.page && a.system == b.system && a.stave == b.stave && a.bar == b.bar && a.item == b.item &&
         a.note == b.note;
}

// An entry of the open slur list. Slur indexes count within one system's list, so a slur is
// recognised at its other end by its two resolved positions and not by its index.
struct OpenSlur {
  ScorePos left, right;
  int32_t number;
};

// The holder of one hairpin number: the stave and the hairpin's index in that stave's dynamics,
// the pair with which the stop looks the number up again.
struct WedgeSlot {
  int32_t stave = -1, dynamic = -1;
  bool inUse = false;
};

// What a measure opens with, gathered from the items before the first chord of one or two staves.
// The clefs are kept for each staff, while key and time are shared by the whole part.
struct BarStartAttributes {
  bool firstClefPresent = false;
  MscriptClef firstClef{};
  bool secondClefPresent = false;
  MscriptClef secondClef{};
  bool keyPresent = false;
  int32_t key = 0;
  bool timePresent = false;
  MscriptTimeSignature time{};
  // Item indexes from which clefs and keys are still to be written inside the bar. Those before
  // them belong to the opening attributes and would otherwise appear twice.
  int32_t firstStart = 0, secondStart = 0;
  bool firstBarOfScore = false;
  BarStartFlags layout;
};

// Steps count from C, so 0 is C and 6 is B. A step outside that range takes the nearest end
// instead of reading past the table.
const char* StepLetter(int32_t step) {
  static const char* const kSteps[] = {"C", "D", "E", "F", "G", "A", "B"};
  return kSteps[std::clamp(step, 0, 6)];
}

// Values are the denominators of a whole note, so 8 is an eighth, with 0 standing for the breve.
// An unknown value falls back to a quarter.
const char* NoteTypeName(int32_t value) {
  switch (value) {
    case 0: return "breve";
    case 1: return "whole";
    case 2: return "half";
    case 4: return "quarter";
    case 8: return "eighth";
    case 16: return "16th";
    case 32: return "32nd";
    case 64: return "64th";
    case 128: return "128th";
    case 256: return "256th";
    default: return "quarter";
  }
}

// Tenths above the top line from a row, halves away from zero.
int32_t DefaultY(int32_t row) {
  // Sixteen rows make ten tenths, the distance between two staff lines. Row 4 gives -40, then -48
  // / 16 = -3, so -2.5 rounds away from zero. The product is taken in 64 bits so that a large row
  // cannot overflow.
  const int64_t v = -10 * int64_t(row);
  return int32_t(v >= 0 ? (v + 8) / 16 : (v - 8) / 16);
}
// Row 32 lies 20 tenths below the top line, the middle of a five-line staff. A mark exactly on
// that row counts as below.
bool Above(int32_t row) { return row < 32; }

// The types accepted here and in IsChordText do not overlap, so a text goes either into a
// direction or into a harmony. An empty text goes into neither.
bool IsWordsText(const MscriptText& t) { return t.text[0] && (t.type == 0 || t.type == 3); }
bool IsChordText(const MscriptText& t) { return t.text[0] && t.type == 1; }
// A split stave's first part takes its stem-up chords and its second part the stem-down ones; a
// chord the timing left without a voice belongs to no part.
bool WrittenInPart(const MscriptChord& c, bool firstPart, bool lastPart) {
  // An undivided stave has both flags set and so takes both stem directions. With only firstPart
  // set the second test demands stem up, and with only lastPart set the first test demands stem
  // down.
  return (firstPart || !c.stemup) && (lastPart || c.stemup) && c.voice >= 0;
}

// Writes one score to one file. The score is held by reference and must outlive the writer. Most
// line calls ignore their result: after a failed write the later ones do nothing, and Write
// reports the failure from out_.ok.
class MusicXMLWriter {
 public:
  MusicXMLWriter(MscriptScore& score, bool v11) : score_(score), v11_(v11) {}

  // Returns null on success and otherwise a short error name. It resets the state it uses, except
  // what WritePartMeasures resets for each part.
  const char* Write(const char* path);

 private:
  // Lines.
  bool Line(const std::string& s) { return out_.Line(s); }
  bool Open(const std::string& s) { return out_.Open(s); }
  bool Close(const std::string& s) { return out_.Close(s); }
  bool Int(const char* n, int32_t v) { return out_.Int(n, v); }
  bool Text(const char* n, const std::string& v) { return out_.Text(n, v); }
  bool Blank() { return out_.Blank(); }

  // Converts a fraction of a whole note into divisions, which count per quarter, hence the factor
  // 4. With 6 divisions a duration of 1/8 gives 1 * 6 * 4 / 8 = 3. An unset fraction counts as 0,
  // and any remainder is cut off.
  int32_t Div(Rational r) const {
    if (IsRationalUnset(r)) return 0;
    return int32_t(int64_t(RationalNumerator(r)) * divisions_ * 4 / RationalDenominator(r));
  }

  bool WriteHeaderAndRoot();
  bool WritePartMeasures(int32_t part);
  // mode 0 writes a whole measure, mode 1 opens one and leaves it open, and mode 2 continues and
  // closes the one left open. rests is the length of a multi-bar rest, or 0 for an ordinary bar.
  bool WriteMeasure(int32_t page, int32_t system, int32_t k, int32_t slot1, int32_t slot2, bool firstPart,
                    bool lastPart, int32_t mode, int32_t number, int32_t rests);
  BarStartAttributes ReadBarStartAttributes(int32_t page, int32_t system, int32_t stave1, int32_t stave2, int32_t k);
  bool WriteAttributes(const BarStartAttributes& a, int32_t rests, int32_t staffCount);
  bool WriteClef(const MscriptClef& c, int32_t number);
  bool WriteEndingBarline(const MscriptStave& top, int32_t k, bool start);
  bool WriteKey(int32_t key);
  bool WriteStaveBarContent(int32_t start, int32_t staffNumber, int32_t staffCount, bool firstPart, bool lastPart,
                            ScorePos at);
  bool MoveToTime(int32_t t);
  bool DirectionDue(const MscriptStave& st, int32_t k, int32_t i, bool above) const;
  bool WedgeStopDue(const MscriptStave& st, int32_t k, int32_t i, bool above) const;
  bool WriteDirection(const MscriptStave& st, ScorePos at, int32_t staffNumber, int32_t staffCount, bool above);
  bool WriteWedgeStop(const MscriptStave& st, ScorePos at, int32_t staffNumber, int32_t staffCount, bool above);
  bool WriteHarmony(const MscriptStave& st, int32_t k, int32_t i);
  int32_t AllocateWedgeNumber(int32_t stave, int32_t dynamic);
  int32_t ReleaseWedgeNumber(int32_t stave, int32_t dynamic);

  // Notes.
  void ComputeBarBeams(const MscriptBar& bar, bool firstPart, bool lastPart);
  bool WriteChordNotes(int32_t staffNumber, int32_t staffCount, bool split, ScorePos at);
  bool WriteNotations(const MscriptChord& chord, bool split, ScorePos note);
  bool WriteSlurs(bool split, ScorePos note);
  bool WriteLyrics(const MscriptStave& st, int32_t staffNumber, int32_t k, int32_t i);
  bool LiesOnOneChain(const MscriptSlur& slur, ScorePos l, ScorePos r, bool split);
  bool BothEndsWritten(ScorePos l, ScorePos r);
  void WrittenTiesAtNote(ScorePos note, int32_t* ending, int32_t* starting);
  int32_t AllocateSlurNumber(ScorePos l, ScorePos r);
  int32_t ReleaseSlurNumber(ScorePos l, ScorePos r);

  MscriptScore& score_;
  const bool v11_;
  // Filled by MeasurePageLayout for the 1.1 form only. The 1.0 path does not read it.
  PageMeasures measures_{};
  XmlOut out_;
  // Divisions per quarter note, the unit of every duration in the file. It is stated once per
  // part, in the first bar of the score.
  int32_t divisions_ = 1;
  // The point in the bar, in divisions, that a reader of the file has reached after the elements
  // written so far. Anything that writes a duration has to keep it in step, or the next MoveToTime
  // jumps by the wrong amount.
  int32_t time_ = 0;
  std::array<WedgeSlot, kWedgeSlots> wedges_{};
  // Kept across bars and systems, since a slur can stop well after the measure it started in.
  std::vector<OpenSlur> openSlurs_;
  // Continuation flags per staff of the part and lyric line; cleared for every part and file.
  std::vector<uint8_t> lyricFlags_[2];
  int32_t voice_ = -1;  // the last voice written on this staff of this bar
  // One entry for each item of the current bar, with the number of beams that continue, begin,
  // end, hook forward and hook backward. The order must match kBeamKinds in WriteChordNotes.
  std::vector<std::array<int32_t, 5>> beams_;
};

}  // namespace

// ---- Lines ----------------------------------------------------------------------------------

bool XmlOut::Line(const std::string& text) {
  // A failure sticks: once ok is false, later calls write nothing and leave it false, so one test
  // at the end covers the whole file.
  if (!ok || !file) return ok = false;
  for (int32_t i = 0; i < depth; ++i) std::fputc('\t', file);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fputc('\n', file);
  return ok = !std::ferror(file);
}
bool XmlOut::Open(const std::string& text) {
  if (!Line(text)) return false;
  // The depth grows only after the opening line is out, so that line itself stands at the outer
  // level.
  ++depth;
  return true;
}
bool XmlOut::Close(const std::string& text) {
  if (!ok) return false;
  // The depth drops first, which puts the closing tag in the same column as its opening tag. After
  // a failure the depth is left alone and no longer means anything.
  --depth;
  return Line(text);
}
bool XmlOut::Int(const char* name, int32_t value) { return Line(Format("<%s>%d</%s>", name, value, name)); }
// The value goes out as it stands, so text that comes from the score has to pass through
// EscapeXmlText first.
bool XmlOut::Text(const char* name, const std::string& value) {
  return Line(std::string("<") + name + ">" + value + "</" + name + ">");
}
bool XmlOut::Blank() {
  if (!ok || !file) return ok = false;
  std::fputc('\n', file);
  return ok = !std::ferror(file);
}

// ---- Divisions and texts --------------------------------------------------------------------

int32_t ComputeMusicXMLDivisions(const MscriptScore& score) {
  // L becomes the smallest number of units per whole note in which every chord duration is a whole
  // number. Durations of 1/8 and 1/12 give 24, and the two halvings at the end turn that into 6
  // per quarter: 3 for the eighth and 2 for the triplet eighth.
  int64_t L = 1;
  for (int32_t p = 0; p < score.pageCount; ++p)
    for (int32_t s = 0; s < score.pages[p].systemCount; ++s) {
      const MscriptSystem& sys = score.pages[p].systems[s];
      for (int32_t k = 0; k < sys.staveCount; ++k)
        for (int32_t b = 0; b < sys.staves[k].barCount; ++b) {
          const MscriptBar& bar = sys.staves[k].bars[b];
          int64_t D = 1;
          for (int32_t i = 0; i < bar.itemCount; ++i) {
            const MscriptBarItem& it = bar.items[i];
            // Items other than chords and chords without a duration do not affect the unit. The
            // computed duration is tested separately, because it can be unset as well.
            if (it.tag != TagChord || IsRationalUnset(it.chord.duration)) continue;
            const Rational d = GetChordDuration(it.chord);
            if (IsRationalUnset(d)) continue;
            // A denominator below 1 is taken as 1, so that it cannot spoil the common multiple.
            D = LeastCommonMultiple(D, std::max(RationalDenominator(d), 1));
          }
          L = LeastCommonMultiple(L, D);
          // Stops the multiple from growing without limit. The cap is returned as divisions per
          // quarter without being halved, and Div then cuts off what does not divide evenly.
          if (L < 1 || L > 16384) return 16384;
        }
    }
  // Converts units per whole note into units per quarter, halving only while the number is even.
  // An odd factor such as 3 stays whole, which merely makes the unit finer than needed.
  if (L % 2 == 0) L /= 2;
  if (L % 2 == 0) L /= 2;
  return int32_t(L);
}

// Reads the bytes as Latin-1 and returns UTF-8 with the five XML special characters replaced by
// entities. A null pointer gives an empty string.
std::string EscapeXmlText(const char* text) {
  std::string out;
  if (!text) return out;
  // The limit is tested before each character, so an entity or a two-byte character is never cut
  // in half. The result can therefore run a few bytes past 169, up to 174 when an entity starts at
  // 168.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c && out.size() < 169; ++c) {
    const unsigned v = *c;
    // Control characters are dropped, since XML 1.0 forbids most of those below 32. Byte 255 is
    // dropped with them.
    if (v < 32 || v == 127 || (v >= 128 && v < 160) || v == 255) continue;
    switch (v) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        if (v >= 160) {
          // Two-byte UTF-8 form: byte 0xE9 becomes 0xC3 0xA9, the top two bits going into the
          // first byte and the low six into the second.
          out += char(0xC0 | (v >> 6));
          out += char(0x80 | (v & 0x3F));
        } else {
          out += char(v);
        }
    }
  }
  return out;
}

namespace {

// Maps the text after a chord's root to a MusicXML kind and at most one altered degree. The three
// degree fields are all set or all null, so WriteHarmony tests only the value.
struct KindRow {
  const char* suffix;
  const char* kind;
  const char* value;
  const char* alter;
  const char* type;
};

// Suffixes are compared whole and with case, which is why "maj" and "Maj" both have rows. They
// must stay unique, because the search does not stop at a match and a later duplicate would win.
const KindRow kKinds[] = {
    {"", "major", nullptr, nullptr, nullptr},
    {"maj", "major", nullptr, nullptr, nullptr},
    {"Maj", "major", nullptr, nullptr, nullptr},
    {"m", "minor", nullptr, nullptr, nullptr},
    {"min", "minor", nullptr, nullptr, nullptr},
    {"Min", "minor", nullptr, nullptr, nullptr},
    {"aug", "augmented", nullptr, nullptr, nullptr},
    {"dim", "diminished", nullptr, nullptr, nullptr},
    {"7", "dominant", nullptr, nullptr, nullptr},
    {"maj7", "major-seventh", nullptr, nullptr, nullptr},
    {"Maj7", "major-seventh", nullptr, nullptr, nullptr},
    {"m7", "minor-seventh", nullptr, nullptr, nullptr},
    {"min7", "minor-seventh", nullptr, nullptr, nullptr},
    {"Min7", "minor-seventh", nullptr, nullptr, nullptr},
    {"dim7", "diminished-seventh", nullptr, nullptr, nullptr},
    {"mmaj7", "major-minor", nullptr, nullptr, nullptr},
    {"m(maj7)", "major-minor", nullptr, nullptr, nullptr},
    {"6", "major-sixth", nullptr, nullptr, nullptr},
    {"m6", "minor-sixth", nullptr, nullptr, nullptr},
    {"min6", "minor-sixth", nullptr, nullptr, nullptr},
    {"9", "dominant-ninth", nullptr, nullptr, nullptr},
    {"maj9", "major-ninth", nullptr, nullptr, nullptr},
    {"m9", "minor-ninth", nullptr, nullptr, nullptr},
    {"min9", "minor-ninth", nullptr, nullptr, nullptr},
    {"11", "dominant-11th", nullptr, nullptr, nullptr},
    {"13", "dominant-13th", nullptr, nullptr, nullptr},
    {"sus", "suspended-fourth", nullptr, nullptr, nullptr},
    {"sus4", "suspended-fourth", nullptr, nullptr, nullptr},
    {"4", "suspended-fourth", nullptr, nullptr, nullptr},
    {"sus2", "suspended-second", nullptr, nullptr, nullptr},
    {"2", "suspended-second", nullptr, nullptr, nullptr},
    {"7sus", "suspended-fourth", "7", "0", "add"},
    {"7sus4", "suspended-fourth", "7", "0", "add"},
    {"add9", "major", "9", "0", "add"},
    {"(add9)", "major", "9", "0", "add"},
    {"6add9", "major-sixth", "9", "0", "add"},
    {"6(add9)", "major-sixth", "9", "0", "add"},
    {"-5", "major", "5", "-1", "alter"},
    {"b5", "major", "5", "-1", "alter"},
    {"(b5)", "major", "5", "-1", "alter"},
    {"7-5", "dominant", "5", "-1", "alter"},
    {"7b5", "dominant", "5", "-1", "alter"},
    {"7(b5)", "dominant", "5", "-1", "alter"},
    {"m7-5", "minor-seventh", "5", "-1", "alter"},
    {"m7b5", "minor-seventh", "5", "-1", "alter"},
    {"m7(b5)", "minor-seventh", "5", "-1", "alter"},
    {"+5", "major", "5", "+1", "alter"},
    {"#5", "major", "5", "+1", "alter"},
    {"(#5)", "major", "5", "+1", "alter"},
    {"7+5", "dominant", "5", "+1", "alter"},
    {"7#5", "dominant", "5", "+1", "alter"},
    {"7(#5)", "dominant", "5", "+1", "alter"},
    {"m7+5", "minor-seventh", "5", "+1", "alter"},
    {"m7#5", "minor-seventh", "5", "+1", "alter"},
    {"m7(#5)", "minor-seventh", "5", "+1", "alter"},
    {"7-9", "dominant", "9", "-1", "add"},
    {"7b9", "dominant", "9", "-1", "add"},
    {"7(b9)", "dominant", "9", "-1", "add"},
    {"5", "major", "3", "0", "subtract"},
    {"(no3)", "major", "3", "0", "subtract"},
    {"(no 3rd)", "major", "3", "0", "subtract"},
};

// strchr also finds the terminating zero of the list, so a zero character has to be ruled out
// first.
bool IsNoteLetter(char c) { return c && std::strchr("ABCDEFG", c) != nullptr; }

}  // namespace

// Splits a chord text into root, kind and bass. "C#m7/Bb" gives root C with alter 1, suffix "m7"
// for minor-seventh, and bass B with alter -1. Whatever is not recognised keeps the defaults of
// ChordSymbol.
ChordSymbol ParseChordSymbol(const char* stored) {
  ChordSymbol out;
  std::string text(stored ? stored : "");
  // The cut comes before the search for the slash, so a bass that starts beyond the limit is not
  // seen.
  if (text.size() > size_t(kChordTextChars)) text.resize(size_t(kChordTextChars));
  std::string bass;
  const size_t slash = text.find('/');
  if (slash != std::string::npos) {
    bass = text.substr(slash + 1);
    text.resize(slash);
    // Set by the slash alone. If no note letter follows it, the bass step keeps its default but a
    // bass is still written.
    out.hasBass = true;
  }
  // Without a leading note letter the whole text is looked up as a suffix, and the root keeps its
  // default.
  std::string kind = text;
  if (!text.empty() && IsNoteLetter(text[0])) {
    out.rootStep = text[0];
    // A sign directly after the letter belongs to the root, so "C#5" is read as C sharp with the
    // suffix "5" and not as C with a raised fifth.
    const bool flat = text.size() > 1 && text[1] == 'b';
    const size_t j = flat ? 2 : 1;
    if (j < text.size() && text[j] == '#') {
      out.rootAlter = 1;
      kind = text.substr(j + 1);
    } else {
      out.rootAlter = flat ? -1 : 0;
      kind = text.substr(std::min(j, text.size()));
    }
  }
  for (const KindRow& row : kKinds)
    if (kind == row.suffix) {
      out.kind = row.kind;
      out.degreeValue = row.value;
      out.degreeAlter = row.alter;
      out.degreeType = row.type;
    }
  if (!bass.empty() && IsNoteLetter(bass[0])) {
    out.bassStep = bass[0];
    const bool flat = bass.size() > 1 && bass[1] == 'b';
    const size_t ci = flat ? 2 : 1;
    // A bass of one or two characters may end before this index, and zero then stands for no sign.
    const char c = ci < bass.size() ? bass[ci] : 0;
    out.bassAlter = c == '#' ? 1 : flat ? -1 : 0;
  }
  return out;
}

namespace {

// ---- The file -------------------------------------------------------------------------------

const char* MusicXMLWriter::Write(const char* path) {
  if (!path) return "Xopenxml";
  // Has to be known before the first line with a duration is written, as Div scales everything by
  // it.
  divisions_ = ComputeMusicXMLDivisions(score_);
  // GetPartSlot and GetSlotPartRange take no score, so the slots have to be built for this score
  // before any part is walked.
  BuildPartSlots(score_);
  openSlurs_.clear();
  lyricFlags_[0].clear();
  lyricFlags_[1].clear();
  voice_ = -1;
  if (v11_) MeasurePageLayout(measures_, score_);
  // Written beside the old file and renamed over it only once complete.
  FileSave save;
  FILE* file = File_BeginSave(&save, Utf8ToWide(path).c_str(), false, 0);
  if (!file) return "Xopenxml";
  out_ = XmlOut{file, 0, true};
  try {
    WriteHeaderAndRoot();
  } catch (...) {
    // A score the writer cannot walk stops the run; the old file stays as it was.
    File_CancelSave(&save);
    throw;
  }
  // Every Open needs its Close, so a depth left over after an error-free run is a mistake in the
  // writer itself. The test is limited to runs without a write error, since a failed write stops
  // the depth from being kept. The save is cancelled before the abort.
  if (out_.ok && out_.depth != 0) {
    File_CancelSave(&save);
    EngineAbort(__FILE__, __LINE__);
  }
  if (!out_.ok) {
    File_CancelSave(&save);
    return "Xwritexml";
  }
  // File_FinishSave reports failure with a true result, so a failed replacement of the old file
  // counts as a write error.
  return File_FinishSave(&save) ? "Xwritexml" : nullptr;
}

bool MusicXMLWriter::WriteHeaderAndRoot() {
  Line("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>");
  Line("<!DOCTYPE score-partwise");
  Line(v11_ ? "PUBLIC \"-//Recordare//DTD MusicXML 1.1 Partwise//EN\""
            : "PUBLIC \"-//Recordare//DTD MusicXML 1.0 Partwise//EN\"");
  Line("\"http://www.musicxml.org/dtds/partwise.dtd\">");
  Blank();
  if (!Blank()) return false;
  Open(v11_ ? "<score-partwise version=\"1.1\">" : "<score-partwise>");
  Open("<identification>");
  Open("<encoding>");
  Line("<software>Ostravel Music Reader 2</software>");
  Line("<encoding-description>Scanning program</encoding-description>");
  Close("</encoding>");
  Close("</identification>");
  Blank();
  // The DTD fixes the order: defaults stand after identification and before the part list.
  if (v11_) WriteDefaults(out_, measures_);
  const int32_t n = CountExportParts(score_);
  Open("<part-list>");
  // The ids listed here must be the ones used for the part elements below, because MusicXML links
  // the two by id. Ids count from P1, while WritePartMeasures takes the part from 0.
  for (int32_t i = 1; i <= n; ++i) {
    Open(Format("<score-part id=\"%s\">", Format("P%d", i).c_str()));
    Line(Format("<part-name>Part_%d</part-name>", i));
    Close("</score-part>");
  }
  Close("</part-list>");
  Blank();
  for (int32_t i = 1; i <= n; ++i) {
    Open(Format("<part id=\"%s\">", Format("P%d", i).c_str()));
    WritePartMeasures(i - 1);
    Close("</part>");
    Blank();
  }
  return Close("</score-partwise>");
}

// Walks all systems for one part and decides for each bar whether it becomes a measure of its own,
// half of a joined measure, several rest measures or nothing. Hairpin numbers and lyric flags
// start afresh here, so nothing carries over from the part before.
bool MusicXMLWriter::WritePartMeasures(int32_t part) {
  wedges_ = {};
  lyricFlags_[0].clear();
  lyricFlags_[1].clear();
  voice_ = -1;
  bool two = false;
  const int32_t slot1 = GetPartSlot(part, &two);
  // A part on two staves occupies two neighbouring slots. -1 marks a part with a single stave.
  const int32_t slot2 = two ? slot1 + 1 : -1;
  const PartRange range = GetSlotPartRange(slot1);
  // Several parts can share one slot, with range.end one past the last of them. A part that has
  // the slot to itself is both first and last, which WrittenInPart reads as "not split".
  const bool firstPart = part == range.first, lastPart = part == range.end - 1;
  int32_t number = 1;
  for (int32_t p = 0; p < score_.pageCount; ++p)
    for (int32_t s = 0; s < score_.pages[p].systemCount; ++s) {
      const MscriptSystem& sys = score_.pages[p].systems[s];
      if (sys.staveCount == 0) continue;
      // The top stave's bar count is used for every stave of the system.
      const int32_t bars = sys.staves[0].barCount;
      for (int32_t k = 0; k < bars;) {
        // An empty bar is joined to the next one in a single measure with a single number. With
        // three bars of which the first is empty, bars 0 and 1 form measure 1 and bar 2 is measure
        // 2. An empty bar at the end of a system has no partner there and goes through the steps
        // below.
        if (IsBarEmptyInSystem(sys, k) && k + 1 < bars) {
          WriteMeasure(p, s, k, slot1, slot2, firstPart, lastPart, 1, number, 0);
          WriteMeasure(p, s, k + 1, slot1, slot2, firstPart, lastPart, 2, number, 0);
          number += 1;
          k += 2;
          continue;
        }
        // Skipped without using up a number, so the numbering of the following measures has no
        // gap.
        if (IsInventedEmptyBar(sys, k)) {
          ++k;
          continue;
        }
        const int32_t B = GetBarMultiRestCount(sys, k);
        WriteMeasure(p, s, k, slot1, slot2, firstPart, lastPart, 0, number, B > 0 ? B : 0);
        // A rest of 4 bars met at number 7 is written as measures 7 to 10, so the next bar gets
        // 11.
        number += B > 0 ? B : 1;
        ++k;
      }
    }
  return out_.ok;
}

bool MusicXMLWriter::WriteMeasure(int32_t page, int32_t system, int32_t k, int32_t slot1, int32_t slot2,
                                  bool firstPart, bool lastPart, int32_t mode, int32_t number, int32_t rests) {
  MscriptSystem& sys = score_.pages[page].systems[system];
  QZ_CHECK(slot1 >= 0 && slot1 < sys.staveCount && slot2 < sys.staveCount);
  const int32_t stave1 = ChainStaveOf(sys, slot1);
  const int32_t stave2 = slot2 >= 0 ? ChainStaveOf(sys, slot2) : -1;
  // A part on two staves must not share them with another part, since stems could not then decide
  // which part a chord belongs to.
  if (stave2 >= 0) QZ_CHECK(firstPart && lastPart);
  const int32_t staffCount = stave2 >= 0 ? 2 : 1;
  MscriptStave& st1 = sys.staves[stave1];
  // In mode 2 the measure element is still open from the mode 1 call before it.
  if (mode != 2) {
    if (v11_) Open(MeasureOpeningLine11(score_, measures_, page, system, stave1, k, number));
    else Open(Format("<measure number = \"%d\">", number));
  }
  // The very first system is left out, as there is no earlier system to break from.
  const bool newSystem = k == 0 && (system > 0 || page > 0) && kMusicXMLNewSystems;
  const bool newPage = k == 0 && system == 0 && page > 0 && kMusicXMLNewPages;
  if (v11_) {
    // The 1.1 form also writes this at the first system of the score, because the print element
    // carries the layout and not just the break.
    if (k == 0 || newSystem || newPage)
      WritePrintLayout(out_, score_, measures_, page, system, slot1, slot2, newPage, newSystem);
  } else if (newSystem && newPage) {
    Line("<print new-system=\"yes\" new-page=\"yes\"/>");
  } else if (newSystem) {
    Line("<print new-system=\"yes\"/>");
  } else if (newPage) {
    Line("<print new-page=\"yes\"/>");
  }
  // The sign that opens a repeated section is stored as the barline ending the previous bar, but
  // MusicXML wants it at the left of the measure it opens. A back-to-back sign thus gives a
  // backward repeat in its own bar and a forward repeat here.
  if (k > 0) {
    const MscriptBar& prev = st1.bars[k - 1];
    if (prev.itemCount > 0) {
      const MscriptBarItem& last = prev.items[prev.itemCount - 1];
      if (last.tag == TagBarline && (last.barline.type == BarRightRepeat || last.barline.type == BarBackToBackRepeat)) {
        Open("<barline location=\"left\">");
        Line("<bar-style>heavy-light</bar-style>");
        Line("<repeat direction=\"forward\"/>");
        Close("</barline>");
      }
    }
  }
  const MscriptStave& top = sys.staves[0];
  // Endings are read from the top stave of the system for every part, so all parts carry the same
  // ones.
  WriteEndingBarline(top, k, true);
  const BarStartAttributes a = ReadBarStartAttributes(page, system, stave1, stave2, k);
  // The attributes element is left out when it would have nothing to hold.
  if (a.firstClefPresent || a.secondClefPresent || a.keyPresent || a.timePresent || a.firstBarOfScore || rests > 0 ||
      a.layout.cue || a.layout.shown || a.layout.hidden)
    WriteAttributes(a, rests, staffCount);
  if (rests > 0) {
    // Length of one bar of rest, from the top stave, used for each staff of the part.
    const int32_t D = Div(sys.staves[0].bars[k].timesiglength);
    for (int32_t i = 1; i <= rests; ++i) {
      for (int32_t staff = 0; staff < staffCount; ++staff) {
        if (staff == 1) {
          // Returns to the start of the bar, so the second staff's rest sounds together with the
          // first one's and not after it.
          Open("<backup>");
          Int("duration", D);
          Close("</backup>");
        }
        Open("<note>");
        Line("<rest/>");
        Int("duration", D);
        Int("voice", 1);
        voice_ = 1;
        if (staffCount == 2) Int("staff", staff + 1);
        Close("</note>");
      }
      // The first measure was opened above and the last one is closed at the end of this method,
      // so only the borders between them are written here. Three rests need two such borders.
      if (i < rests) {
        Close("</measure>");
        Open(Format("<measure number = \"%d\">", number + i));
      }
    }
    for (int32_t staff = 0; staff < staffCount; ++staff) {
      const MscriptBar& bar = sys.staves[staff == 0 ? stave1 : stave2].bars[k];
      // Clefs and keys beyond the opening attributes follow the last rest, inside the last measure
      // of the run.
      for (int32_t i = staff == 0 ? a.firstStart : a.secondStart; i < bar.itemCount; ++i) {
        const MscriptBarItem& it = bar.items[i];
        if (it.tag == TagKeySignature) {
          Open("<attributes>");
          WriteKey(it.keySignature.key);
          Close("</attributes>");
        } else if (it.tag == TagClef) {
          Open("<attributes>");
          WriteClef(it.clef, staff + 1);
          Close("</attributes>");
        }
      }
    }
  } else {
    ScorePos at{page, system, stave1, k, 0, 0};
    WriteStaveBarContent(a.firstStart, 0, staffCount, firstPart, lastPart, at);
    if (stave2 >= 0) {
      // Both staves share one measure. The call for the first staff has already moved the time
      // back to 0 for this one.
      at.stave = stave2;
      WriteStaveBarContent(a.secondStart, 1, staffCount, firstPart, lastPart, at);
    }
  }
  WriteEndingBarline(top, k, false);
  if (mode != 1) Close("</measure>");
  // The separator stands at the line's start whatever the nesting.
  const int32_t depth = out_.depth;
  out_.depth = 0;
  Line(kSeparator);
  out_.depth = depth;
  return out_.ok;
}

// The first ending that opens at bar k (start) or closes there. The 1.0 DTD gives an ending no
// position attributes, so its height goes only into the 1.1 file: with it the 1.0 file is invalid.
bool MusicXMLWriter::WriteEndingBarline(const MscriptStave& top, int32_t k, bool start) {
  for (int32_t f = 0; f < top.flowControlCount; ++f) {
    const MscriptFlowControl& fc = top.flowControls[f];
    // An ending is used only when both its bars are known, so a start is not written without its
    // stop.
    if (!IsEnding(fc) || !HasStartAndEndBar(fc) || (start ? fc.startBar : fc.endBar) != k) continue;
    Open(start ? "<barline location=\"left\">" : "<barline location=\"right\">");
    const char* type = start ? "start" : "stop";
    // Relies on the ending types being consecutive: FlowEnding1 gives 1 and FlowEnding4 gives 4.
    const int32_t number = fc.type - FlowEnding1 + 1;
    if (v11_) Line(Format("<ending type=\"%s\" number=\"%d\" default-y=\"%d\"/>", type, number, DefaultY(fc.r)));
    else Line(Format("<ending type=\"%s\" number=\"%d\"/>", type, number));
    return Close("</barline>");
  }
  return out_.ok;
}

BarStartAttributes MusicXMLWriter::ReadBarStartAttributes(int32_t page, int32_t system, int32_t stave1,
                                                          int32_t stave2, int32_t k) {
  BarStartAttributes a;
  a.firstBarOfScore = page == 0 && system == 0 && k == 0;
  MscriptSystem& sys = score_.pages[page].systems[system];
  bool keyFound = false;
  // The second stave is read after the first, so where both carry a key or a time signature the
  // second one's value stands.
  for (int32_t which = 0; which < 2; ++which) {
    const int32_t stave = which == 0 ? stave1 : stave2;
    if (stave < 0) continue;
    const MscriptBar& bar = sys.staves[stave].bars[k];
    // If the bar holds no chord, all its clefs and keys count as opening attributes and nothing is
    // left to write later.
    int32_t start = bar.itemCount;
    for (int32_t i = 0; i < bar.itemCount; ++i) {
      const MscriptBarItem& it = bar.items[i];
      if (it.tag == TagChord) {
        // The scan stops at the first chord. Later signs take effect inside the bar and are
        // written at their own time by WriteStaveBarContent.
        start = i + 1;
        break;
      }
      if (it.tag == TagClef) {
        (which == 0 ? a.firstClef : a.secondClef) = it.clef;
        (which == 0 ? a.firstClefPresent : a.secondClefPresent) = true;
      } else if (it.tag == TagKeySignature) {
        a.key = it.keySignature.key;
        a.keyPresent = keyFound = true;
      } else if (it.tag == TagTimeSignature) {
        a.time = it.timeSignature;
        a.timePresent = true;
      }
    }
    (which == 0 ? a.firstStart : a.secondStart) = start;
  }
  if (k == 0) {
    // A system that opens without a key signature is in C major. Setting the key to 0 makes a
    // change from, say, two sharps visible, and the comparison below removes it again if the
    // previous system was in C as well.
    if (!keyFound) a.keyPresent = true, a.key = 0;
    const ScorePos sp{page, system};
    // Printed music repeats clef and key on every system, but in the file they are needed only
    // when they change. The first system has nothing to compare with and keeps them all.
    if (PreviousSystemPosition(score_, sp).page >= 0) {
      if (a.firstClefPresent && LinkedStaveLastClefIs(score_, sp, stave1, GetClefCode(a.firstClef)))
        a.firstClefPresent = false;
      if (stave2 >= 0 && a.secondClefPresent && LinkedStaveLastClefIs(score_, sp, stave2, GetClefCode(a.secondClef)))
        a.secondClefPresent = false;
      if (a.keyPresent && LinkedStaveLastKeyIs(score_, sp, stave1, a.key)) a.keyPresent = false;
    }
  }
  if (v11_) a.layout = ReadBarStartFlags11(score_, measures_, page, system, stave1, stave2, k);
  return a;
}

bool MusicXMLWriter::WriteKey(int32_t key) {
  Open("<key>");
  Int("fifths", key);
  return Close("</key>");
}

bool MusicXMLWriter::WriteClef(const MscriptClef& c, int32_t number) {
  // The last branch of the switch takes any remaining shape as the bass clef an octave down, so
  // larger values must not get that far.
  QZ_CHECK(c.shape <= ClefBassDown8);
  const char* sign = "G";
  int32_t line = 2, octave = 0;
  switch (c.shape) {
    case ClefTreble: break;
    case ClefBass: sign = "F", line = 4; break;
    case ClefAlto:
      sign = "C";
      line = c.pitchposn == -4 ? 5 : c.pitchposn == -2 ? 4 : c.pitchposn == 2 ? 2 : c.pitchposn == 4 ? 1 : 3;
      break;
    case ClefTrebleUp8: octave = 1; break;
    case ClefTrebleDown8: octave = -1; break;
    case ClefBassUp8: sign = "F", line = 4, octave = 1; break;
    default: sign = "F", line = 4, octave = -1; break;
  }
  Open(Format("<clef number = \"%d\">", number));
  Text("sign", sign);
  Int("line", line);
  Int("clef-octave-change", octave);
  return Close("</clef>");
}

// The children stand in the order the DTD demands: divisions, key, time, staves, clefs, staff
// details, measure style. Moving one would make the file invalid.
bool MusicXMLWriter::WriteAttributes(const BarStartAttributes& a, int32_t rests, int32_t staffCount) {
  Open("<attributes>");
  if (a.firstBarOfScore) Int("divisions", divisions_);
  if (a.keyPresent) WriteKey(a.key);
  if (a.timePresent) {
    // The letter form has two shapes, and a lower number of 2 selects the cut one.
    const char* symbol = !a.time.showasalpha ? "normal" : a.time.bottom == 2 ? "cut" : "common";
    Open(Format("<time symbol=\"%s\">", symbol));
    Int("beats", a.time.top);
    Int("beat-type", a.time.bottom);
    Close("</time>");
  } else if (a.firstBarOfScore) {
    // If the first bar shows no time signature the file still states one, 4/4.
    Open("<time symbol=\"normal\">");
    Int("beats", 4);
    Int("beat-type", 4);
    Close("</time>");
  }
  if (a.firstBarOfScore) Int("staves", staffCount);
  if (a.firstClefPresent) WriteClef(a.firstClef, 1);
  if (a.secondClefPresent) WriteClef(a.secondClef, 2);
  if (v11_) {
    // A change of visibility takes the cue flag along in the same call, so the second branch is
    // only for a cue change by itself.
    if (a.layout.shown || a.layout.hidden)
      WriteStaffDetails(out_, measures_, a.layout.shown, a.layout.hidden, a.layout.twoStaves, a.layout.cue);
    else if (a.layout.cue)
      WriteStaffDetails(out_, measures_, false, false, a.layout.twoStaves, true);
  }
  if (rests > 0) {
    Open("<measure-style>");
    Int("multiple-rest", rests);
    Close("</measure-style>");
  }
  return Close("</attributes>");
}

// Brings the file's time position to t with a forward or backup element. From 8 to 4 it writes a
// backup of 4, and when the position is already right it writes nothing. Callers use it just
// before an element that belongs at a given time.
bool MusicXMLWriter::MoveToTime(int32_t t) {
  if (time_ < t) {
    Open("<forward>");
    Int("duration", t - time_);
    Close("</forward>");
  } else if (t < time_) {
    Open("<backup>");
    Int("duration", time_ - t);
    Close("</backup>");
  }
  time_ = t;
  return out_.ok;
}

// Tells whether WriteDirection would find anything at this item on this side of the staff. The
// conditions must match the ones there, otherwise a direction element without content would be
// written, which the DTD forbids.
bool MusicXMLWriter::DirectionDue(const MscriptStave& st, int32_t k, int32_t i, bool above) const {
  for (int32_t f = 0; f < st.flowControlCount; ++f) {
    const MscriptFlowControl& fc = st.flowControls[f];
    if ((fc.type == FlowCoda || fc.type == FlowSegno) && fc.startBar == k && fc.startItem == i && Above(fc.r) == above)
      return true;
  }
  for (int32_t d = 0; d < st.dynamicCount; ++d) {
    const MscriptDynamic& dy = st.dynamics[d];
    if (Above(dy.r) != above || dy.startBar != k || dy.startItem != i) continue;
    // A hairpin that lacks an end is passed over at both of its ends, so no wedge is started
    // without a stop.
    if (!IsHairpin(dy) || HasBothEnds(dy)) return true;
  }
  for (int32_t t = 0; t < st.textCount; ++t) {
    const MscriptText& tx = st.texts[t];
    if (IsWordsText(tx) && tx.bar == k && tx.item == i && Above(tx.abot) == above) return true;
  }
  return false;
}

// Has to agree with the conditions in WriteWedgeStop, for the same reason as DirectionDue with
// WriteDirection.
bool MusicXMLWriter::WedgeStopDue(const MscriptStave& st, int32_t k, int32_t i, bool above) const {
  for (int32_t d = 0; d < st.dynamicCount; ++d) {
    const MscriptDynamic& dy = st.dynamics[d];
    if (IsHairpin(dy) && HasBothEnds(dy) && Above(dy.r) == above && dy.endBar == k && dy.endItem == i) return true;
  }
  return false;
}

bool MusicXMLWriter::WriteDirection(const MscriptStave& st, ScorePos at, int32_t staffNumber, int32_t staffCount,
                                    bool above) {
  // In the order of the dynamic types from DynPPPP to DynSFPP, as the type is used as an index. A
  // new type needs a name at the same place.
  static const char* const kDynamicNames[] = {"pppp", "ppp", "pp", "p",  "mp", "mf",   "f",   "ff",  "fff",
                                              "ffff", "fp",  "sf", "fz", "sfz", "sffz", "sfp", "sfpp"};
  const int32_t k = at.bar, i = at.item;
  Open(above ? "<direction placement=\"above\">" : "<direction placement=\"below\">");
  for (int32_t f = 0; f < st.flowControlCount; ++f) {
    const MscriptFlowControl& fc = st.flowControls[f];
    QZ_CHECK(fc.type <= FlowEnding4);
    if ((fc.type != FlowCoda && fc.type != FlowSegno) || fc.startBar != k || fc.startItem != i ||
        Above(fc.r) != above)
      continue;
    Open("<direction-type>");
    Line(Format("<%s default-y=\"%d\"/>", fc.type == FlowCoda ? "coda" : "segno", DefaultY(fc.r)));
    Close("</direction-type>");
  }
  for (int32_t d = 0; d < st.dynamicCount; ++d) {
    const MscriptDynamic& dy = st.dynamics[d];
    // Keeps the index into the name table from running past its end.
    QZ_CHECK(dy.type <= DynSFPP);
    if (Above(dy.r) != above || dy.startBar != k || dy.startItem != i) continue;
    if (IsHairpin(dy)) {
      if (!HasBothEnds(dy)) continue;
      Open("<direction-type>");
      // The number is reserved under this stave and dynamic index, and WriteWedgeStop asks for it
      // with the same pair.
      Line(Format("<wedge type=\"%s\" number=\"%d\" default-y=\"%d\"/>",
                  dy.type == HairpinCres ? "crescendo" : "diminuendo", AllocateWedgeNumber(at.stave, d),
                  DefaultY(dy.r)));
      Close("</direction-type>");
    } else {
      Open("<direction-type>");
      Open(Format("<dynamics default-y=\"%d\">", DefaultY(dy.r)));
      Line(Format("<%s/>", kDynamicNames[dy.type - DynPPPP]));
      Close("</dynamics>");
      Close("</direction-type>");
    }
  }
  for (int32_t t = 0; t < st.textCount; ++t) {
    const MscriptText& tx = st.texts[t];
    if (!IsWordsText(tx) || tx.bar != k || tx.item != i || Above(tx.abot) != above) continue;
    const int32_t s = tx.style;
    const bool italic = s == 2 || s == 3 || s == 6 || s == 7 || s == 10 || s == 11;
    Open("<direction-type>");
    Line(Format("<words default-y=\"%d\" font-style=\"%s\">", DefaultY(tx.abot), italic ? "italic" : "normal") +
         EscapeXmlText(tx.text) + "</words>");
    Close("</direction-type>");
  }
  // The staff is named only in a part with two staves, counting from 1.
  if (staffCount == 2) Int("staff", staffNumber + 1);
  return Close("</direction>");
}

bool MusicXMLWriter::WriteWedgeStop(const MscriptStave& st, ScorePos at, int32_t staffNumber, int32_t staffCount,
                                    bool above) {
  Open(above ? "<direction placement=\"above\">" : "<direction placement=\"below\">");
  for (int32_t d = 0; d < st.dynamicCount; ++d) {
    const MscriptDynamic& dy = st.dynamics[d];
    if (!IsHairpin(dy) || !HasBothEnds(dy) || Above(dy.r) != above || dy.endBar != at.bar || dy.endItem != at.item)
      continue;
    Open("<direction-type>");
    Line(Format("<wedge type=\"stop\" number=\"%d\" default-y=\"%d\"/>", ReleaseWedgeNumber(at.stave, d),
                DefaultY(dy.r)));
    Close("</direction-type>");
  }
  if (staffCount == 2) Int("staff", staffNumber + 1);
  return Close("</direction>");
}

// Hands out the lowest free number: with 1 and 3 in use the next hairpin gets 2.
int32_t MusicXMLWriter::AllocateWedgeNumber(int32_t stave, int32_t dynamic) {
  for (int32_t n = 0; n < kWedgeSlots; ++n)
    if (!wedges_[size_t(n)].inUse) {
      wedges_[size_t(n)] = WedgeSlot{stave, dynamic, true};
      return n + 1;
    }
  return kWedgeSlots;
}

// Frees the number for later hairpins. A hairpin without a slot gets 6, the number
// AllocateWedgeNumber gives when all slots are taken.
int32_t MusicXMLWriter::ReleaseWedgeNumber(int32_t stave, int32_t dynamic) {
  for (int32_t n = 0; n < kWedgeSlots; ++n)
    if (wedges_[size_t(n)].stave == stave && wedges_[size_t(n)].dynamic == dynamic) {
      wedges_[size_t(n)].inUse = false;
      return n + 1;
    }
  return kWedgeSlots;
}

// Collects every chord symbol attached to the item in one harmony element. The caller has made
// sure that there is at least one.
bool MusicXMLWriter::WriteHarmony(const MscriptStave& st, int32_t k, int32_t i) {
  Open("<harmony>");
  for (int32_t t = 0; t < st.textCount; ++t) {
    const MscriptText& tx = st.texts[t];
    if (!IsChordText(tx) || tx.bar != k || tx.item != i) continue;
    const ChordSymbol c = ParseChordSymbol(tx.text);
    Open("<root>");
    Text("root-step", std::string(1, c.rootStep));
    Int("root-alter", c.rootAlter);
    Close("</root>");
    if (v11_) {
      std::string cut(tx.text);
      // Cut to the length ParseChordSymbol reads, so the text shown and the kind derived from it
      // cover the same characters.
      if (cut.size() > size_t(kChordTextChars)) cut.resize(size_t(kChordTextChars));
      // The text is an attribute value: escaped like every other text of the result score.
      Line("<kind use-symbols=\"no\" text=\"" + EscapeXmlText(cut.c_str()) + "\">" + c.kind + "</kind>");
    } else {
      Text("kind", c.kind);
    }
    if (c.hasBass) {
      Open("<bass>");
      Text("bass-step", std::string(1, c.bassStep));
      Int("bass-alter", c.bassAlter);
      Close("</bass>");
    }
    if (c.degreeValue) {
      // The text attribute of the kind already shows the alteration in the 1.1 form, so the degree
      // is marked as not printed there.
      Open(v11_ ? "<degree print-object=\"no\">" : "<degree>");
      Text("degree-value", c.degreeValue);
      Text("degree-alter", c.degreeAlter);
      Text("degree-type", c.degreeType);
      Close("</degree>");
    }
  }
  return Close("</harmony>");
}

bool MusicXMLWriter::WriteStaveBarContent(int32_t start, int32_t staffNumber, int32_t staffCount, bool firstPart,
                                          bool lastPart, ScorePos at) {
  MscriptStave& st = score_.pages[at.page].systems[at.system].staves[at.stave];
  QZ_CHECK(at.bar < st.barCount);
  MscriptBar& bar = st.bars[at.bar];
  // The bar's closing steps, filling the remaining time and writing the right barline, run when
  // the final barline item is reached.
  QZ_CHECK(bar.itemCount > 0 && bar.items[bar.itemCount - 1].tag == TagBarline);
  // Must come before the loop, since WriteChordNotes reads the beam counts of this bar.
  ComputeBarBeams(bar, firstPart, lastPart);
  time_ = 0;
  voice_ = -1;
  // True when the stave is shared with another part, in which case this part holds only some of
  // its chords.
  const bool split = !(firstPart && lastPart);
  for (int32_t i = 0; i < bar.itemCount; ++i) {
    at.item = i;
    const MscriptBarItem& it = bar.items[i];
    const int32_t t = Div(GetBarItemTime(it));
    // Directions and chord symbols come before the item's own notes, at the time where the item
    // begins.
    for (const bool above : {true, false})
      if (DirectionDue(st, at.bar, i, above)) {
        MoveToTime(t);
        WriteDirection(st, at, staffNumber, staffCount, above);
      }
    bool chordSymbol = false;
    for (int32_t x = 0; x < st.textCount && !chordSymbol; ++x)
      chordSymbol = IsChordText(st.texts[x]) && st.texts[x].bar == at.bar && st.texts[x].item == i;
    if (chordSymbol) {
      MoveToTime(t);
      WriteHarmony(st, at.bar, i);
    }
    switch (it.tag) {
      case TagChord: {
        const MscriptChord& c = it.chord;
        // The time position stays where it is, so the next chord written here is reached with a
        // forward over the gap.
        if (!WrittenInPart(c, firstPart, lastPart)) break;
        MoveToTime(t);
        WriteChordNotes(staffNumber, staffCount, split, at);
        break;
      }
      case TagClef:
        // Already written with the measure's opening attributes.
        if (i < start) break;
        MoveToTime(t);
        Open("<attributes>");
        WriteClef(it.clef, staffNumber + 1);
        Close("</attributes>");
        break;
      case TagKeySignature:
        if (i < start) break;
        MoveToTime(t);
        Open("<attributes>");
        WriteKey(it.keySignature.key);
        Close("</attributes>");
        break;
      case TagBarline: {
        // On an invented stave the open time is filled with a real rest. Setting the time to t
        // then keeps the forward below from being written as well.
        if (st.invented && time_ < t) {
          Open("<note>");
          Line("<rest/>");
          Int("duration", t - time_);
          Int("voice", 1);
          if (staffCount > 1) Int("staff", staffNumber + 1);
          Close("</note>");
          time_ = t;
        }
        // Fills the measure up to its barline when the last voice written stops early: with the
        // position at 12 and the barline at 16, a forward of 4 follows. It carries that voice's
        // number if there is one.
        if (time_ < t) {
          Open("<forward>");
          Int("duration", t - time_);
          if (voice_ >= 0) Int("voice", voice_);
          Int("staff", staffNumber + 1);
          Close("</forward>");
          time_ = t;
        }
        // A two-staff part writes its right barline once, at the last item of the second staff.
        if (staffNumber != staffCount - 1 || i != bar.itemCount - 1) break;
        const MscriptBarline& b = it.barline;
        // Barline types without a branch here add no element, so the reader draws a plain line.
        // The sign that only opens a repeat is among them, because WriteMeasure puts it at the
        // start of the next measure.
        if (b.invented) {
          Open("<barline location=\"right\">");
          Line("<bar-style>none</bar-style>");
          Close("</barline>");
        } else if (b.type == BarDouble) {
          Open("<barline>");
          Line("<bar-style>light-light</bar-style>");
          Close("</barline>");
        } else if (b.type == BarLeftRepeat || b.type == BarBackToBackRepeat) {
          Open("<barline>");
          Line("<bar-style>light-heavy</bar-style>");
          Line("<repeat direction=\"backward\"/>");
          Close("</barline>");
        } else if (b.type == BarThinThick) {
          Open("<barline>");
          Line("<bar-style>light-heavy</bar-style>");
          Close("</barline>");
        }
        break;
      }
      default: break;
    }
    // Stops follow the item and do not move the time, so a hairpin that ends on a written chord
    // closes where that chord ends.
    for (const bool above : {true, false})
      if (WedgeStopDue(st, at.bar, i, above)) WriteWedgeStop(st, at, staffNumber, staffCount, above);
  }
  // The next staff's call begins with its position at 0, so the file has to be brought back there
  // first.
  if (staffNumber != staffCount - 1) MoveToTime(0);
  return out_.ok;
}

// ---- Notes ----------------------------------------------------------------------------------

// The group's neighbours are the chords this part writes: a member left out (a chord the timing
// gave no voice, or one of the other part of a split stave) would take the begin or the end of a
// beam with it, and its neighbours would write a beam that is never begun or never ended.
void MusicXMLWriter::ComputeBarBeams(const MscriptBar& bar, bool firstPart, bool lastPart) {
  beams_.assign(size_t(std::max(bar.itemCount, 0)), std::array<int32_t, 5>{});
  auto chordOf = [&](int32_t j) -> const MscriptChord* {
    const MscriptBarItem& it = bar.items[j];
    return it.tag == TagChord && WrittenInPart(it.chord, firstPart, lastPart) ? &it.chord : nullptr;
  };
  for (int32_t i = 0; i < bar.itemCount; ++i) {
    const MscriptChord* c = chordOf(i);
    // Items skipped here keep five zeros and therefore write no beams.
    if (!c || IsRestChord(*c) || c->nofnodes < 2) continue;
    const MscriptChord* prev = nullptr;
    const MscriptChord* next = nullptr;
    for (int32_t j = i - 1; j >= 0 && !prev; --j)
      if (const MscriptChord* o = chordOf(j); o && o->beamId == c->beamId) prev = o;
    for (int32_t j = i + 1; j < bar.itemCount && !next; ++j)
      if (const MscriptChord* o = chordOf(j); o && o->beamId == c->beamId) next = o;
    // In an eighth followed by two sixteenths the middle chord has 1 beam to the left and 2 to the
    // right. Both meet their neighbours, so left is 1 and right is 2: one beam continues and one
    // begins.
    const int32_t L = c->nofleft, R = c->nofright;
    const int32_t a = prev ? prev->nofright : 0, b = next ? next->nofleft : 0;
    // Levels joined to the left and to the right; a level above both is a hook, forward while
    // the chord's right side has it. Each level gets one value, so a chord never writes more
    // beams than it draws, even when its left beams have no chord to meet.
    const int32_t left = std::min(L, a), right = std::min(R, b), joined = std::max(left, right);
    const int32_t forward = std::max(0, R - joined), backward = std::max(0, L - std::max(joined, R));
    // For the sixteenth after a dotted eighth, 2 beams point left but only 1 meets the neighbour.
    // That gives one beam ending and 2 - 1 = 1 backward hook.
    beams_[size_t(i)] = {std::min(left, right), std::max(0, right - left), std::max(0, left - right), forward,
                         backward};
  }
}

bool MusicXMLWriter::WriteChordNotes(int32_t staffNumber, int32_t staffCount, bool split, ScorePos at) {
  MscriptBar& bar = BarAt(score_, at);
  const MscriptChord& c = bar.items[at.item].chord;
  const MscriptStave& st = StaveAt(score_, at);
  const Rational duration = GetChordDuration(c);
  const int32_t d = Div(duration);
  // Added once for the whole chord, because notes marked as chord members do not move the reader's
  // position.
  time_ += d;
  const int32_t N = GetTupletNormalType(bar, c.tupletID);
  const bool grace = IsGraceChord(c), rest = IsRestChord(c);
  const int32_t notes = std::clamp(c.noteCount, 0, kMaxChordNotes);
  for (int32_t n = 0; n < notes; ++n) {
    ScorePos note = at;
    note.note = n;
    Open("<note>");
    if (grace) Line(c.stemslash ? "<grace slash=\"yes\"/>" : "<grace/>");
    if (n > 0) Line("<chord/>");
    if (rest) {
      // A rest within one position of its normal place is written plainly. One further away gets a
      // step and octave, so that the reader can put it at that height.
      if (c.notes[0].p > 1 || c.notes[0].p < -1) {
        const NotePitch np = GetNotePitch(c, 0);
        Open("<rest>");
        Text("display-step", StepLetter(np.step));
        Int("display-octave", np.octave - 1);
        Close("</rest>");
      } else {
        Line("<rest/>");
      }
    } else {
      const NotePitch np = GetNotePitch(c, n);
      Open("<pitch>");
      Text("step", StepLetter(np.step));
      if (np.alter != 0) Int("alter", np.alter);
      // The engine's octave numbers are one higher than those of MusicXML, in which middle C
      // starts octave 4.
      Int("octave", np.octave - 1);
      Close("</pitch>");
    }
    int32_t tieEnding = -1, tieStarting = -1;
    WrittenTiesAtNote(note, &tieEnding, &tieStarting);
    // Grace notes take no time, so they have neither a duration nor the tie elements that go with
    // it.
    if (!grace) {
      Int("duration", d);
      if (tieStarting >= 0) Line("<tie type=\"start\"/>");
      if (tieEnding >= 0) Line("<tie type=\"stop\"/>");
    }
    // Voices count from 0 in the score and from 1 in the file. Chords without a voice were turned
    // away by WrittenInPart.
    Int("voice", c.voice + 1);
    voice_ = c.voice + 1;
    // A semibreve rest also stands for a whole bar of another length, such as 3/4. When its
    // duration equals the bar's, the type is left out instead of claiming a whole note.
    const bool wholeBarRest = c.notes[0].shape == ShapeSBreveRest && !IsRationalUnset(bar.timesiglength) &&
                              RationalCompare(duration, bar.timesiglength) == 0;
    if (!wholeBarRest) Text("type", NoteTypeName(GetChordNoteType(c)));
    for (int32_t dot = 0; dot < c.naugdots; ++dot) Line("<dot/>");
    static const char* const kAccidentals[] = {"sharp",        "flat",          "natural",     "double-sharp",
                                               "flat-flat",    "natural-sharp", "natural-flat"};
    if (c.notes[n].accid >= 1 && c.notes[n].accid <= 7) Text("accidental", kAccidentals[c.notes[n].accid - 1]);
    if (!grace && !IsRationalUnset(c.tuplettransform)) {
      // The fraction is normal over actual: a triplet's 2/3 gives 3 actual notes in the time of 2
      // normal ones.
      const int32_t num = RationalNumerator(c.tuplettransform), den = RationalDenominator(c.tuplettransform);
      if (num != den) {
        Open("<time-modification>");
        Int("actual-notes", den);
        Int("normal-notes", num);
        // Needed only where the chord's value differs from the tuplet's unit, as with a quarter
        // inside a triplet of eighths.
        if (N >= 1 && N != GetChordNoteType(c)) Text("normal-type", NoteTypeName(N));
        Close("</time-modification>");
      }
    }
    if (!c.virtualstem) Line(c.stemup ? "<stem>up</stem>" : "<stem>down</stem>");
    if (staffCount == 2) Int("staff", staffNumber + 1);
    // Beams belong to the chord, so only its first note carries them.
    if (n == 0 && size_t(at.item) < beams_.size()) {
      static const char* const kBeamKinds[] = {"continue", "begin", "end", "forward hook", "backward hook"};
      // The number runs on through all five kinds. With one beam continuing and one beginning,
      // beam 1 is "continue" and beam 2 is "begin".
      int32_t number = 1;
      for (int32_t kind = 0; kind < 5; ++kind)
        for (int32_t j = 0; j < beams_[size_t(at.item)][size_t(kind)]; ++j)
          Line(Format("<beam number=\"%d\">%s</beam>", number++, kBeamKinds[kind]));
    }
    WriteNotations(c, split, note);
    if (n == 0 && !grace) WriteLyrics(st, staffNumber, at.bar, at.item);
    Close("</note>");
    if (!out_.ok) return false;
  }
  return out_.ok;
}

bool MusicXMLWriter::WriteNotations(const MscriptChord& chord, bool split, ScorePos note) {
  Open("<notations>");
  // A grace chord gets its slurs and none of the other notations.
  if (IsGraceChord(chord)) {
    WriteSlurs(split, note);
    return Close("</notations>");
  }
  // These marks belong to the chord as a whole, so they are written with its first note and not
  // repeated on the others.
  if (note.note == 0) {
    if (chord.trill || chord.mordent || chord.invmordent) {
      Open("<ornaments>");
      if (chord.trill) Line("<trill-mark/>");
      if (chord.mordent) Line("<mordent/>");
      if (chord.invmordent) Line("<inverted-mordent/>");
      Close("</ornaments>");
    }
    if (chord.downbow || chord.upbow) {
      Open("<technical>");
      if (chord.downbow) Line("<down-bow/>");
      if (chord.upbow) Line("<up-bow/>");
      Close("</technical>");
    }
    if (chord.tenuto || chord.accent || chord.marcato || chord.staccato || chord.staccatissimo) {
      Open("<articulations>");
      if (chord.tenuto) Line("<tenuto/>");
      if (chord.accent) Line("<accent/>");
      if (chord.marcato) Line("<strong-accent/>");
      if (chord.staccato) Line("<staccato/>");
      if (chord.staccatissimo) Line("<staccatissimo/>");
      Close("</articulations>");
    }
    if (chord.pause) Line("<fermata/>");
  }
  int32_t tieEnding = -1, tieStarting = -1;
  // Asked in the same way as in WriteChordNotes, so the sounding tie and the drawn tied element
  // agree on every note.
  WrittenTiesAtNote(note, &tieEnding, &tieStarting);
  if (tieStarting >= 0) Line("<tied type=\"start\"/>");
  if (tieEnding >= 0) Line("<tied type=\"stop\"/>");
  WriteSlurs(split, note);
  if (note.note == 0 && chord.tupletID >= 0) {
    MscriptBar& bar = BarAt(score_, note);
    bool mark = true;
    // With stems in both directions the tuplet's chords may fall into two parts, and one part
    // could then hold a start without its stop.
    if (split && TupletHasMixedStems(bar)) mark = false;
    if (mark) {
      // After a renumbering the chord's own id is the one its neighbours carry now. A chord left
      // without a voice is not written, so it neither starts nor stops the tuplet: the chords
      // written beside it do.
      const int32_t t = bar.items[note.item].chord.tupletID;
      bool earlier = false, later = false;
      for (int32_t i = 0; i < bar.itemCount; ++i) {
        const MscriptBarItem& it = bar.items[i];
        if (i == note.item || it.tag != TagChord || it.chord.tupletID != t || it.chord.voice < 0) continue;
        (i < note.item ? earlier : later) = true;
      }
      // Of three chords the first has none before it and writes the start, the middle one writes
      // nothing, and the last writes the stop. A tuplet with a single written chord gets both.
      if (!earlier) Line("<tuplet type=\"start\"/>");
      if (!later) Line("<tuplet type=\"stop\"/>");
    }
  }
  return Close("</notations>");
}

// Both ends of a slur have to land in the same part. They must be on the same chain of staves and,
// where parts share a stave, have the same stem direction, since the stem selects the part.
bool MusicXMLWriter::LiesOnOneChain(const MscriptSlur& slur, ScorePos l, ScorePos r, bool split) {
  (void)slur;
  const MscriptBarItem& a = GetItemAtPosition(score_, l);
  const MscriptBarItem& b = GetItemAtPosition(score_, r);
  QZ_CHECK(a.tag == TagChord && b.tag == TagChord);
  if (StaveAt(score_, l).chainstave != StaveAt(score_, r).chainstave) return false;
  return !split || a.chord.stemup == b.chord.stemup;
}

// A tie or slur whose other end is a chord the timing left without a voice would start and never
// stop (or the other way round), since that chord is not written.
bool MusicXMLWriter::BothEndsWritten(ScorePos l, ScorePos r) {
  return GetItemAtPosition(score_, l).chord.voice >= 0 && GetItemAtPosition(score_, r).chord.voice >= 0;
}

// Finds the ties that end and start at a note, with -1 for none, and clears those whose other end
// will not be in the file.
void MusicXMLWriter::WrittenTiesAtNote(ScorePos note, int32_t* ending, int32_t* starting) {
  FindTiesAtNote(score_, ending, starting, note);
  const MscriptSystem& sys = score_.pages[note.page].systems[note.system];
  for (int32_t* tie : {ending, starting}) {
    if (*tie < 0) continue;
    const MscriptSlur& s = sys.slurs[*tie];
    const ScorePos l = ResolveSlurLeftEnd(score_, note.page, note.system, s);
    const ScorePos r = ResolveSlurRightEnd(score_, note.page, note.system, s);
    if (!BothEndsWritten(l, r)) *tie = -1;
  }
}

bool MusicXMLWriter::WriteSlurs(bool split, ScorePos note) {
  const MscriptSystem& sys = score_.pages[note.page].systems[note.system];
  int32_t list[kMaxSlursAtNote];
  // Stops come first, which frees their numbers for slurs starting on the same note. When slur 1
  // ends where the next one begins, the new one can be number 1 again.
  for (const bool ending : {true, false}) {
    const int32_t n = ending ? ListSlursEndingAt(score_, list, note) : ListSlursStartingAt(score_, list, note);
    for (int32_t j = 0; j < n; ++j) {
      const MscriptSlur& s = sys.slurs[list[j]];
      const ScorePos l = ResolveSlurLeftEnd(score_, note.page, note.system, s);
      const ScorePos r = ResolveSlurRightEnd(score_, note.page, note.system, s);
      // The same test runs at both ends of a slur, so one that is turned down loses its start and
      // its stop together.
      if (!LiesOnOneChain(s, l, r, split) || !BothEndsWritten(l, r)) continue;
      const int32_t number = ending ? ReleaseSlurNumber(l, r) : AllocateSlurNumber(l, r);
      // No number means the limit was reached at the start, or no open entry was found at the
      // stop. Nothing is written in either case.
      if (number <= 0) continue;
      Line(Format("<slur type=\"%s\" number=\"%d\" orientation=\"%s\"/>", ending ? "stop" : "start", number,
                  s.radius < 0 ? "over" : "under"));
    }
  }
  return out_.ok;
}

int32_t MusicXMLWriter::AllocateSlurNumber(ScorePos l, ScorePos r) {
  if (int32_t(openSlurs_.size()) >= kMaxOpenSlurs) return -1;
  // Takes the smallest number not in use: with 1 and 3 open the new slur is 2. Fewer than six are
  // open at this point, so the result is at most 6.
  int32_t number = 1;
  auto taken = [&](int32_t n) {
    for (const OpenSlur& o : openSlurs_)
      if (o.number == n) return true;
    return false;
  };
  while (taken(number)) ++number;
  openSlurs_.push_back(OpenSlur{l, r, number});
  return number;
}

// Looks from the newest entry back for both ends and removes the match, which makes its number
// free again. Returns -1 if the slur was not given a number at its start.
int32_t MusicXMLWriter::ReleaseSlurNumber(ScorePos l, ScorePos r) {
  for (size_t j = openSlurs_.size(); j-- > 0;)
    if (SamePos(openSlurs_[j].left, l) && SamePos(openSlurs_[j].right, r)) {
      const int32_t number = openSlurs_[j].number;
      openSlurs_.erase(openSlurs_.begin() + std::ptrdiff_t(j));
      return number;
    }
  return -1;
}

// Writes the syllables under one chord. A hyphen at the end of a syllable sets the line's flag,
// which lasts across bars, so "Hal-", "le-", "lu-", "ja" become begin, middle, middle and end.
bool MusicXMLWriter::WriteLyrics(const MscriptStave& st, int32_t staffNumber, int32_t k, int32_t i) {
  std::vector<uint8_t>& flags = lyricFlags_[std::clamp(staffNumber, 0, 1)];
  // The list only grows. If a system has fewer lyric lines, the flags of the lines beyond them are
  // kept for later systems.
  if (flags.size() < size_t(std::max(st.lyricLineCount, 0))) flags.resize(size_t(st.lyricLineCount), 0);
  for (int32_t j = 0; j < st.lyricLineCount; ++j) {
    const MscriptLyricLine& line = st.lyricLines[j];
    for (int32_t e = 0; e < line.elementCount; ++e) {
      const MscriptLyricElement& el = line.elements[e];
      if (el.bar != k || el.item != i || !el.text[0]) continue;
      std::string text(el.text);
      // An element made only of hyphens is the sign between two syllables. It writes no lyric, but
      // makes the next syllable on its line continue the word.
      if (text.find_first_not_of('-') == std::string::npos) {
        flags[size_t(j)] = 1;
        continue;
      }
      const bool hyphen = text.back() == '-';
      // The hyphen is expressed by the syllabic element, so it is taken off the text.
      if (hyphen) text.pop_back();
      const bool cont = flags[size_t(j)] != 0;
      Open(Format("<lyric number=\"%d\">", j + 1));
      Text("syllabic", cont ? (hyphen ? "middle" : "end") : (hyphen ? "begin" : "single"));
      Text("text", EscapeXmlText(text.c_str()));
      Close("</lyric>");
      // Set only after the syllabic element has used the old value, for the next syllable on this
      // line.
      flags[size_t(j)] = hyphen;
    }
  }
  return out_.ok;
}

}  // namespace

// Uses a new writer for each call, so no slur, hairpin or lyric state passes from one file to the
// next. Returns null on success and otherwise an error name.
const char* WriteEngineMusicXMLVersion(MscriptScore& score, const char* path, bool version11) {
  MusicXMLWriter writer(score, version11);
  return writer.Write(path);
}

// Without a stated version the 1.0 form is written.
const char* WriteEngineMusicXML(MscriptScore& score, const char* path) {
  return WriteEngineMusicXMLVersion(score, path, false);
}

}  // namespace quenz
