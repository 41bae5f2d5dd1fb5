/*
 * Saves a recognised score as a text file of nested keyword blocks, loads such a file back, and
 * runs the configured output writers. Writer and Reader hold the token syntax; the Write and Read
 * functions above them mirror each other level by level, from score through page, system, stave
 * and bar to chord. A writer error stays set as a flag and is checked at the end, while a reader
 * error is thrown and becomes a message key. The public calls return nullptr on success and a
 * message key on failure. Loading shares the file header record, which must be filled before the
 * score block is read, and finishes by sorting each bar.
 */
#include "Quenz/Mscrptio.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/exptmidi.h"
#include "Quenz/exptniff.h"
#include "Quenz/exptmxml.h"
#include "Quenz/exptmxml11.h"
#include "Quenz/mscrnorm.h"
#include "Quenz/StandIns.h"
#include "Quenz/config.h"
#include "platform/FileLayer.h"
#include "platform/TChar.h"

namespace quenz {
namespace {

// First token of the file, compared exactly on reading. Its 26 characters must stay within
// kMaxTokenChars, or the reader would refuse the files written here.
constexpr const char* kIdentifier = "OstravelMusicOCROutputFile";
// Written into each saved file and also the newest version the reader accepts; lower numbers are
// still read.
constexpr int32_t kFileVersion = 3100;
// Limits keywords, names and numbers alike. Quoted strings do not pass through Token and have
// their own limit.
constexpr int32_t kMaxTokenChars = 32;
// An array element takes at least a keyword, "{" and "}" with blanks between: five bytes.
constexpr int64_t kLeastElementBytes = 5;
// Longer strings are read to their end but kept only up to this many bytes before the cut.
constexpr size_t kStringReadLimit = 4096;

// The position of a name is the number stored in the score, so inserting or reordering names
// changes what the stored values mean, for both writing and reading.
struct NameTable {
  const char* const* names;
  int32_t count;
};
// Takes the count from the array type, so a table and its length cannot drift apart when a name is
// added.
template <size_t N>
constexpr NameTable Names(const char* const (&names)[N]) {
  return NameTable{names, int32_t(N)};
}
const char* const kEncodings[] = {"ASCII", "ISO88591", "UTF8"};
const char* const kClefShapes[] = {"Treble", "Bass", "Alto", "TrebleUp8", "TrebleDown8", "BassUp8", "BassDown8"};
const char* const kAccidentals[] = {"None",        "Sharp",      "Flat",         "Natural",
                                    "DoubleSharp", "DoubleFlat", "NaturalSharp", "NaturalFlat"};
const char* const kNoteShapes[] = {"Breve",      "SBreve",       "Minim",        "Solid",         "Grace",
                                   "BreveRest",  "SBreveRest",   "MinimRest",    "CrotchetRest",  "QuaverRest",
                                   "SQuaverRest", "DSQuaverRest", "HDSQuaverRest", "MultiBarRest", "InvisibleRest"};
const char* const kBarlineTypes[] = {"Single", "Double", "Leftrepeat", "Rightrepeat", "Backtobackrepeat", "ThinThick"};
const char* const kDynamicTypes[] = {"Hairpindim", "Hairpincres", "Dyn_pppp", "Dyn_ppp", "Dyn_pp",  "Dyn_p",   "Dyn_mp",
                                     "Dyn_mf",     "Dyn_f",       "Dyn_ff",   "Dyn_fff", "Dyn_ffff", "Dyn_fp", "Dyn_sf",
                                     "Dyn_fz",     "Dyn_sfz",     "Dyn_sffz", "Dyn_sfp", "Dyn_sfpp"};
const char* const kFlowControlTypes[] = {"Coda", "Segno", "Ending1", "Ending2", "Ending3", "Ending4"};
const char* const kFloatingSymbolTypes[] = {"PedalEngage",          "PedalRelease",         "PedalVariable",
                                            "OrnamentTrill",        "OrnamentUpperMordent", "OrnamentLowerMordent",
                                            "OrnamentTurn",         "OrnamentInvertedTurn"};

// Reset by MscriptReadFile, filled by ReadFile, and consulted by ReadStave for old lyric heights.
// Writing a file leaves it alone.
MscriptFileHeader gHeader;

// ---- Writing -------------------------------------------------------------------------------

class Writer {
 public:
  // The file is only borrowed: whoever opened it finishes or cancels it after asking ok().
  explicit Writer(FILE* file) : file_(file) {}
  bool ok() const { return ok_; }

  void Text(const char* text) {
    // A result of 0 characters counts as a failure too, so the text passed here must not be empty.
    // Once ok_ is false nothing more is printed, which lets callers write long runs of fields
    // without checking each one.
    if (ok_ && std::fprintf(file_, "%s", text) <= 0) ok_ = false;
  }
  void LineEnd() { Text("\n"); }
  void Int(const char* key, int32_t v) { Printf("%s %d ", key, int(v)); }
  void Flag(const char* key, bool v) { Printf("%s %s ", key, v ? "True" : "False"); }
  // The vertical part comes first, matching the order in which Reader::StavePoint takes the pair
  // apart.
  void StavePoint(const char* key, PackedPoint p) {
    Printf("%s %d,%d ", key, int(StavePointVertical(p)), int(StavePointHorizontal(p)));
  }
  void RationalValue(const char* key, Rational r) {
    Printf("%s %d/%d ", key, int(RationalNumerator(r)), int(RationalDenominator(r)));
  }
  void Name(const char* key, const NameTable& table, int32_t v) {
    // A value without a name has no spelling in the file, so it stops the run instead of being
    // written as a number the reader would refuse.
    QZ_CHECK(v >= 0 && v < table.count);
    Printf("%s %s ", key, table.names[v]);
  }
  void String(const char* key, const char* text) {
    // The opening quote follows the keyword after a single space, because the reader skips only
    // spaces, not line ends, before a string.
    Printf("%s \"", key);
    if (!ok_) return;
    for (const char* c = text; *c; ++c) {
      // A quote inside the text is doubled, so that the reader can tell it from the closing one:
      // a"b is written as "a""b".
      if (*c == '"') std::fputc('"', file_);
      std::fputc(*c, file_);
    }
    std::fputs("\" ", file_);
    // The single characters are put out unchecked; the stream's error indicator stays set, so one
    // look at the end covers them.
    if (std::ferror(file_)) ok_ = false;
  }
  void OpenBlock(const char* key) { Printf("%s\n{\n", key); }
  void CloseBlock() { Text("}\n"); }
  // The count must be the first thing in the block, since the reader allocates from it before it
  // takes an element.
  void OpenArray(const char* key, int32_t n) { Printf("%s\n{\nnof %d\n", key, int(n)); }
  void CloseArray() { Text("\n}\n"); }

  // An array of n elements, each a block; nothing at all for none.
  template <class F>
  void Array(const char* key, const char* element, int32_t n, F&& body) {
    // An empty array has to be left out entirely, because the reader rejects a count of 0. When
    // the keyword is absent, the loaded count keeps its initial value.
    if (n <= 0 || !ok_) return;
    OpenArray(key, n);
    for (int32_t i = 0; i < n && ok_; ++i) {
      OpenBlock(element);
      body(i);
      CloseBlock();
    }
    CloseArray();
  }

 private:
  template <class... A>
  void Printf(const char* format, A... args) {
    // Same rule as Text: the first failure sticks and later output is suppressed.
    if (ok_ && std::fprintf(file_, format, args...) <= 0) ok_ = false;
  }
  FILE* file_;
  bool ok_ = true;
};

// The order of the fields is free, as the reader picks them by keyword, and the line ends are mere
// layout. The beam fields sit in a block of their own, where beamId is spelled "id".
void WriteChord(Writer& w, const MscriptChord& c) {
  w.Flag("virtualstem", c.virtualstem);
  w.Flag("stemup", c.stemup);
  w.Flag("stemslash", c.stemslash);
  w.LineEnd();
  w.RationalValue("tuplettransform", c.tuplettransform);
  w.Int("tupletID", c.tupletID);
  w.Int("nofmmrestbars", c.nofmmrestbars);
  w.LineEnd();
  w.Flag("accent", c.accent);
  w.Flag("staccato", c.staccato);
  w.Flag("marcato", c.marcato);
  w.Flag("staccatissimo", c.staccatissimo);
  w.Flag("tenuto", c.tenuto);
  w.Flag("pause", c.pause);
  w.Flag("upbow", c.upbow);
  w.Flag("downbow", c.downbow);
  w.Flag("trill", c.trill);
  w.Flag("mordent", c.mordent);
  w.Flag("invmordent", c.invmordent);
  w.LineEnd();
  w.Int("naugdots", c.naugdots);
  w.Int("nflags", c.nflags);
  w.StavePoint("flagposn", c.flagposn);
  w.Int("headend", c.headend);
  w.OpenBlock("beam");
  w.Int("id", c.beamId);
  w.Int("nofnodes", c.nofnodes);
  w.Int("nofleft", c.nofleft);
  w.Int("nofright", c.nofright);
  w.CloseBlock();
  // The notes live in a fixed array of kMaxChordNotes, so the count is capped to stay within it;
  // the reader refuses a larger count outright.
  w.Array("notes", "note", std::min(c.noteCount, kMaxChordNotes), [&](int32_t i) {
    const MscriptNote& n = c.notes[i];
    w.Name("shape", Names(kNoteShapes), n.shape);
    w.Int("staveoffset", n.staveoffset);
    w.Int("p", n.p);
    w.Name("accid", Names(kAccidentals), n.accid);
    w.Int("accid_dc", n.accid_dc);
    w.Flag("normalside", n.normalside);
  });
}

// The bar's items of one tag, by index in item order.
std::vector<const MscriptBarItem*> ItemsOf(const MscriptBar& bar, uint8_t tag) {
  // The pointers lead into the bar's own item array and hold only while that array is neither
  // moved nor reordered.
  std::vector<const MscriptBarItem*> items;
  for (int32_t i = 0; i < bar.itemCount; ++i)
    if (bar.items[i].tag == tag) items.push_back(&bar.items[i]);
  return items;
}

// Splits the mixed item list into one group per tag. The order within a group is kept, but the
// order between groups is not recorded; after loading, SortBarItems arranges the items anew.
void WriteBar(Writer& w, const MscriptBar& bar) {
  auto clefs = ItemsOf(bar, TagClef), keys = ItemsOf(bar, TagKeySignature), times = ItemsOf(bar, TagTimeSignature);
  auto chords = ItemsOf(bar, TagChord), barlines = ItemsOf(bar, TagBarline);
  // The barline block is written unconditionally from the last barline found, so a bar without one
  // stops the run here.
  QZ_CHECK(!barlines.empty());
  w.Array("clefs", "clef", int32_t(clefs.size()), [&](int32_t i) {
    const MscriptClef& c = clefs[size_t(i)]->clef;
    w.Name("shape", Names(kClefShapes), c.shape);
    w.StavePoint("centre", c.centre);
    w.Int("pitchposn", c.pitchposn);
  });
  w.Array("keysigs", "keysig", int32_t(keys.size()), [&](int32_t i) {
    const MscriptKeySignature& k = keys[size_t(i)]->keySignature;
    w.Int("key", k.key);
    w.StavePoint("centre", k.centre);
  });
  if (!times.empty()) {
    // The format has room for one time signature per bar; if the bar holds several, the last in
    // item order is written.
    const MscriptTimeSignature& t = times.back()->timeSignature;
    w.OpenBlock("timesig");
    w.Flag("showasalpha", t.showasalpha);
    w.Int("top", t.top);
    w.Int("bottom", t.bottom);
    w.StavePoint("centre", t.centre);
    w.CloseBlock();
  }
  w.Array("chords", "chord", int32_t(chords.size()), [&](int32_t i) { WriteChord(w, chords[size_t(i)]->chord); });
  const MscriptBarline& b = barlines.back()->barline;
  w.OpenBlock("barline");
  w.Name("type", Names(kBarlineTypes), b.type);
  w.Int("leftlinex", b.leftlinex);
  w.Int("rightlinex", b.rightlinex);
  w.Flag("invented", b.invented);
  w.CloseBlock();
}

// Dynamics and flow controls share one record layout and differ only in keywords and name table,
// so both go through here, as they do through ReadMarks on the way back.
void WriteMarks(Writer& w, const char* key, const char* element, const NameTable& types, const MscriptDynamic* marks,
                int32_t n) {
  w.Array(key, element, n, [&](int32_t i) {
    const MscriptDynamic& d = marks[i];
    w.Name("type", types, d.type);
    w.Int("c", d.c);
    w.Int("c0", d.c0);
    w.Int("c1", d.c1);
    w.Int("r", d.r);
  });
}

void WriteStave(Writer& w, const MscriptStave& s) {
  w.Int("top", s.top);
  w.Int("left", s.left);
  w.Int("width", s.width);
  w.Int("size", s.size);
  w.Flag("voicessplit", s.voicessplit);
  w.Flag("joinedtobelow", s.joinedtobelow);
  w.Int("stavelink", s.stavelink);
  w.Flag("invented", s.invented);
  w.Array("bars", "bar", s.barCount, [&](int32_t i) { WriteBar(w, s.bars[i]); });
  w.Array("lyriclines", "lyricline", s.lyricLineCount, [&](int32_t i) {
    const MscriptLyricLine& l = s.lyricLines[i];
    w.Int("abot", l.abot);
    w.Int("height", l.height);
    w.Int("style", l.style);
    w.Array("elements", "lyricelement", l.elementCount, [&](int32_t j) {
      const MscriptLyricElement& e = l.elements[j];
      w.Flag("extender", e.extender);
      w.Int("c0", e.c0);
      w.Int("c1", e.c1);
      // The "$" at the end of a keyword is part of the syntax: it tells Reader::Skip that a quoted
      // string follows, so a reader that doesn't know the keyword can still step over it.
      w.String("text$", e.text);
      w.Int("midc", e.midc);
    });
  });
  w.Array("texts", "text", s.textCount, [&](int32_t i) {
    const MscriptText& t = s.texts[i];
    w.Int("abot", t.abot);
    w.Int("c0", t.c0);
    w.Int("c1", t.c1);
    w.Int("height", t.height);
    w.Int("style", t.style);
    w.Int("type", t.type);
    w.String("text$", t.text);
  });
  WriteMarks(w, "dynamics", "dynamic", Names(kDynamicTypes), s.dynamics, s.dynamicCount);
  WriteMarks(w, "flowcontrols", "flowcontrol", Names(kFlowControlTypes), s.flowControls, s.flowControlCount);
  w.Array("floatingsymbols", "floatingsymbol", s.floatingSymbolCount, [&](int32_t i) {
    const MscriptFloatingSymbol& f = s.floatingSymbols[i];
    w.Name("type", Names(kFloatingSymbolTypes), f.type);
    w.Int("c", f.c);
    w.Int("r", f.r);
  });
}

void WriteScore(Writer& w, const MscriptScore& score) {
  w.OpenBlock("score");
  w.String("title$", score.title);
  w.LineEnd();
  // Informative only: the reader takes this value and drops it, without rescaling coordinates.
  w.Int("unitsperstavespacing", kUnitsPerStaveSpacing);
  w.Int("miditempo", score.miditempo);
  w.Int("midivelocity", score.midivelocity);
  w.Flag("midilyrics", score.midilyrics);
  w.Flag("midirepeats", score.midirepeats);
  w.Flag("preedit", score.preedit);
  w.LineEnd();
  // The page count is trusted only when there is a page array; otherwise the score is written
  // without pages.
  w.Array("pages", "page", score.pages ? score.pageCount : 0, [&](int32_t p) {
    const MscriptPage& page = score.pages[p];
    w.Int("width", page.width);
    w.Int("height", page.height);
    w.Int("origwidth", page.origwidth);
    w.Int("origheight", page.origheight);
    w.Int("skewangle", page.skewangle);
    w.Int("rowoffset", page.rowoffset);
    w.Int("coloffset", page.coloffset);
    w.Int("spacing", page.spacing);
    w.String("imagefpath$", page.imagefpath);
    w.Array("systems", "system", page.systemCount, [&](int32_t s) {
      const MscriptSystem& system = page.systems[s];
      w.Int("top", system.top);
      w.Int("left", system.left);
      w.Int("width", system.width);
      w.Int("height", system.height);
      w.Array("staves", "stave", system.staveCount, [&](int32_t k) { WriteStave(w, system.staves[k]); });
      w.Array("slurs", "slur", system.slurCount, [&](int32_t i) {
        const MscriptSlur& slur = system.slurs[i];
        w.StavePoint("leftpt", slur.leftpt);
        w.StavePoint("rightpt", slur.rightpt);
        w.Int("radius", slur.radius);
        w.LineEnd();
      });
    });
  });
  w.CloseBlock();
}

// ---- Reading -------------------------------------------------------------------------------

struct ReadFailure {
  // Must point to a string literal, since MscriptReadFile hands the pointer to its caller after
  // the exception is gone.
  const char* key;
};
// Being marked as not returning, it may end a function that has a result, as in Flag and Name,
// without a dummy return value.
[[noreturn]] void Fail(const char* key) { throw ReadFailure{key}; }

// A fixed set that does not depend on the locale. It separates tokens in the score file and also
// items in the list of output formats.
bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

class Reader {
 public:
  // The size is used only to judge whether an array count is plausible. The file stays the
  // caller's to close.
  Reader(FILE* file, int64_t size) : file_(file), size_(size) {}

  // The next token; at the file's end "Xmstoken" (or the given key).
  std::string Token(const char* atEnd = "Xmstoken") {
    int c;
    do c = std::fgetc(file_);
    while (c != EOF && IsBlank(c));
    // The stream's error state decides between a read error and a plain end of file; only the
    // plain end uses the key the caller chose.
    if (c == EOF) Fail(std::ferror(file_) ? "Xmsread" : atEnd);
    std::string t;
    while (c != EOF && !IsBlank(c)) {
      // Tested before the character is added, so a token of 32 characters passes and the 33rd
      // fails. This also keeps a binary file without blanks from being gathered into one huge
      // token.
      if (t.size() >= size_t(kMaxTokenChars)) Fail("Xmssyntax");
      t += char(c);
      c = std::fgetc(file_);
    }
    if (c == EOF && std::ferror(file_)) Fail("Xmsread");
    // The blank that ended the token goes back, so that RawString still sees it: a space before
    // the opening quote is accepted there, a line end is not.
    if (c != EOF) std::ungetc(c, file_);
    return t;
  }
  void Expect(const char* token, const char* key = "Xmssyntax") {
    if (Token() != token) Fail(key);
  }

  int32_t Int() { return ToInt(Token()); }
  // The spelling is exact, including the capital; digits are not accepted as flags.
  bool Flag() {
    std::string t = Token();
    if (t == "True") return true;
    if (t == "False") return false;
    Fail("Xmssyntax");
  }
  // Two parts joined by the separator, each within -32767 to 32767.
  void Pair(char separator, int32_t& first, int32_t& second) {
    std::string t = Token();
    size_t at = t.find(separator);
    // Both sides of the separator must have text: "3/" and ",5" are refused, rather than letting
    // the empty side turn into 0.
    if (at == std::string::npos || at == 0 || at + 1 == t.size()) Fail("Xmssyntax");
    first = ToInt(t.substr(0, at));
    second = ToInt(t.substr(at + 1));
    // Each part must fit a signed 16-bit half of the packed value; -32768 is excluded as well,
    // which keeps the range symmetric.
    if (first < -32767 || first > 32767 || second < -32767 || second > 32767) Fail("Xmssyntax");
  }
  PackedPoint StavePoint() {
    int32_t vertical, horizontal;
    Pair(',', vertical, horizontal);
    // The horizontal part may not be negative, and this has its own message key; the vertical part
    // may be.
    if (horizontal < 0) Fail("Xmsstavept");
    return MakeStavePoint(vertical, horizontal);
  }
  Rational RationalValue() {
    int32_t num, den;
    Pair('/', num, den);
    // The denominator goes into the high 16 bits and the numerator into the low 16, so 3/4 becomes
    // 0x00040003. Pair has already limited both parts, so the masks only strip the sign extension
    // of negative values.
    return Rational((uint32_t(den & 0xFFFF) << 16) | uint32_t(num & 0xFFFF));
  }
  uint8_t Name(const NameTable& table) {
    std::string t = Token();
    // The result is the position in the table, the inverse of Writer::Name. The longest table has
    // 19 names, so a byte is enough.
    for (int32_t i = 0; i < table.count; ++i)
      if (t == table.names[i]) return uint8_t(i);
    Fail("Xmssyntax");
  }
  // A string value into a field of maxChars characters (cut at a whole character).
  void String(char* out, int32_t maxChars) {
    // The whole string is read first and cut afterwards, so the file position ends up behind the
    // closing quote even when the text is too long for the field.
    std::string s = RawString();
    CopyCutText(out, s.c_str(), maxChars);
  }

  // Reads "{", then every keyword up to "}" through the handler; a keyword it does not take is
  // skipped with its value.
  template <class F>
  void Block(F&& field) {
    Expect("{");
    // A handler must return false before reading anything of the value, because Skip then consumes
    // that value itself. After returning true, it must have consumed the value completely.
    for (std::string key = Token(); key != "}"; key = Token())
      if (!field(key)) Skip(key);
  }

  // "{", "nof", a positive count the rest of the file can hold, the elements, "}".
  template <class Alloc, class Element>
  void Array(const char* element, Alloc&& allocate, Element&& read) {
    Expect("{");
    Expect("nof");
    int32_t n = Int();
    // Guards the allocation against a damaged count: with 100 bytes left, at most 20 elements can
    // follow, so a count of 21 is refused before memory is asked for.
    if (n <= 0 || n > (size_ - std::ftell(file_)) / kLeastElementBytes) Fail("Xmssyntax");
    // Runs once, before the first element, so that read may index the storage with 0 to n-1.
    allocate(n);
    for (int32_t i = 0; i < n; ++i) {
      // A count that disagrees with the elements shows up here or at the closing brace: too few
      // elements meet "}" at this test, too many meet another keyword at the one below.
      if (Token() != element) Fail("Xmsarrsyn");
      read(i);
    }
    if (Token() != "}") Fail("Xmsarrsyn");
  }

 private:
  // Text that does not start with a number gives 0, and characters after the digits are ignored.
  // Values beyond 32 bits are clamped to the nearest limit, whatever the width of long on the
  // platform.
  static int32_t ToInt(const std::string& t) {
    long v = std::strtol(t.c_str(), nullptr, 10);
    return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
  }

  std::string RawString() {
    int c;
    // Only spaces are skipped, unlike in Token; a tab or line end before the opening quote fails
    // with Xmsnodq.
    do c = std::fgetc(file_);
    while (c == ' ');
    if (c == EOF) Fail(std::ferror(file_) ? "Xmsread" : "Xmstoken");
    if (c != '"') Fail("Xmsnodq");
    std::string s;
    for (;;) {
      c = std::fgetc(file_);
      if (c == EOF) Fail(std::ferror(file_) ? "Xmsread" : "Xmstoken");
      // A quote ends the string unless a second one follows directly. For a pair, the second is
      // swallowed and control falls through to append a single quote, so "a""b" yields a"b. A
      // different character after the quote belongs to the next token and is put back.
      if (c == '"') {
        int next = std::fgetc(file_);
        if (next != '"') {
          if (next != EOF) std::ungetc(next, file_);
          return s;
        }
      }
      // Beyond the limit characters are dropped but still consumed, so the closing quote is found
      // and parsing can go on behind it.
      if (s.size() < kStringReadLimit) s += char(c);
    }
  }

  // Skips a keyword's value: a string for a "$" keyword, else one token, and when that opens a
  // block everything up to its matching "}" (kept iterative: nesting is the file's to choose).
  void Skip(const std::string& key) {
    // Strings must be stepped over as strings: they may contain blanks and braces that would
    // otherwise be taken for tokens and upset the nesting depth.
    if (!key.empty() && key.back() == '$') {
      RawString();
      return;
    }
    if (Token() != "{") return;
    // Contents are taken as pairs of keyword and value, and a value of "{" opens a level. In "{
    // nof 1 note { p 3 } }" the depth goes from 1 to 2 at the inner brace, back to 1, then to 0.
    // The count "nof 1" is an ordinary pair and needs no special case.
    for (int64_t depth = 1; depth > 0;) {
      std::string k = Token();
      if (k == "}") {
        --depth;
      } else if (!k.empty() && k.back() == '$') {
        RawString();
      } else if (Token() == "{") {
        ++depth;
      }
    }
  }

  FILE* file_;
  int64_t size_;
};

template <class T>
void AllocRecords(T*& array, int32_t& count, int32_t n) {
  // A repeated array would lose the first one's blocks.
  if (array || count) Fail("Xmssyntax");
  // Multiplied in 64 bits, because the size handed to the allocator on the next line is a 32-bit
  // product that could overflow.
  if (int64_t(n) * int64_t(sizeof(T)) > INT32_MAX) Fail("Xmssyntax");
  if (!HeapAllocZeroed(array, n * int32_t(sizeof(T)))) Fail("Xmsrdmem");
  // Set only after the allocation succeeded, so that on a failure the count never promises records
  // that are not there when the score is freed.
  count = n;
}

// Reads the value and returns true if the keyword belongs to a chord; otherwise it returns false
// with the value untouched, as Block requires.
bool ReadChordField(Reader& r, const std::string& key, MscriptChord& c) {
  struct FlagField {
    const char* key;
    // Pointers to members let the fourteen flags share one loop. A new flag needs a line in this
    // table and a matching line in WriteChord.
    uint8_t MscriptChord::*field;
  };
  static const FlagField flags[] = {
      {"virtualstem", &MscriptChord::virtualstem}, {"stemup", &MscriptChord::stemup},
      {"stemslash", &MscriptChord::stemslash},     {"accent", &MscriptChord::accent},
      {"staccato", &MscriptChord::staccato},       {"marcato", &MscriptChord::marcato},
      {"staccatissimo", &MscriptChord::staccatissimo}, {"tenuto", &MscriptChord::tenuto},
      {"pause", &MscriptChord::pause},             {"upbow", &MscriptChord::upbow},
      {"downbow", &MscriptChord::downbow},         {"trill", &MscriptChord::trill},
      {"mordent", &MscriptChord::mordent},         {"invmordent", &MscriptChord::invmordent},
  };
  for (const FlagField& f : flags)
    if (key == f.key) {
      c.*f.field = r.Flag();
      return true;
    }
  if (key == "tuplettransform") c.tuplettransform = r.RationalValue();
  else if (key == "tupletID") c.tupletID = r.Int();
  else if (key == "nofmmrestbars") c.nofmmrestbars = r.Int();
  else if (key == "naugdots") c.naugdots = r.Int();
  else if (key == "nflags") c.nflags = r.Int();
  else if (key == "flagposn") c.flagposn = r.StavePoint();
  else if (key == "headend") c.headend = r.Int();
  else if (key == "beam") {
    r.Block([&](const std::string& k) {
      if (k == "id") c.beamId = r.Int();
      else if (k == "nofnodes") c.nofnodes = r.Int();
      else if (k == "nofleft") c.nofleft = r.Int();
      else if (k == "nofright") c.nofright = r.Int();
      else return false;
      return true;
    });
  } else if (key == "notes") {
    r.Array(
        "note",
        [&](int32_t n) {
          // The notes are stored inside the chord, so the count is checked against the fixed array
          // instead of being allocated.
          if (n > kMaxChordNotes) Fail("Xmssyntax");
          // Clearing first gives omitted fields a zero. It also means that a repeated notes block
          // replaces the earlier one, where other arrays fail on a repeat.
          std::memset(c.notes, 0, sizeof c.notes);
          c.noteCount = n;
        },
        [&](int32_t i) {
          MscriptNote& n = c.notes[i];
          r.Block([&](const std::string& k) {
            if (k == "shape") n.shape = r.Name(Names(kNoteShapes));
            else if (k == "staveoffset") n.staveoffset = r.Int();
            else if (k == "p") n.p = r.Int();
            else if (k == "accid") n.accid = r.Name(Names(kAccidentals));
            else if (k == "accid_dc") n.accid_dc = r.Int();
            else if (k == "normalside") n.normalside = r.Flag();
            else return false;
            return true;
          });
        });
  } else {
    return false;
  }
  return true;
}

// A bar as the file gives it, turned into items once it is read.
struct BarForm {
  // Kinds are gathered separately because the blocks may come in varying order and the number of
  // items is known only when the bar ends.
  std::vector<MscriptClef> clefs;
  std::vector<MscriptKeySignature> keys;
  bool hasTime = false;
  MscriptTimeSignature time{};
  std::vector<MscriptChord> chords;
  // Needs no flag like hasTime, since each bar gets a barline item: without a barline block it is
  // the zeroed one, whose type 0 is "Single".
  MscriptBarline barline{};
};

template <class T, class F>
void ReadList(Reader& r, const char* element, std::vector<T>& list, const T& start, F&& field) {
  r.Array(
      element, [&](int32_t n) {
        // A second array of the same kind within a bar is refused, the same rule AllocRecords
        // applies to heap arrays.
        if (!list.empty()) Fail("Xmssyntax");
        // Each element begins as a copy of start, so fields the file leaves out take their
        // defaults from there.
        list.assign(size_t(n), start);
      },
      [&](int32_t i) { r.Block([&](const std::string& k) { return field(k, list[size_t(i)]); }); });
}

// Parses the whole bar into a BarForm first, then allocates the item array once at its exact size
// and copies the parts in.
void ReadBar(Reader& r, MscriptBar& bar) {
  BarForm form;
  r.Block([&](const std::string& key) {
    if (key == "clefs") {
      MscriptClef start{};
      // The default for a clef block that has no pitchposn of its own.
      start.pitchposn = 2;
      ReadList(r, "clef", form.clefs, start, [&](const std::string& k, MscriptClef& c) {
        if (k == "shape") c.shape = r.Name(Names(kClefShapes));
        else if (k == "centre") c.centre = r.StavePoint();
        else if (k == "pitchposn") c.pitchposn = r.Int();
        else if (k == "timeslice") c.timeslice = r.RationalValue();
        else return false;
        return true;
      });
    } else if (key == "keysigs") {
      ReadList(r, "keysig", form.keys, MscriptKeySignature{}, [&](const std::string& k, MscriptKeySignature& s) {
        if (k == "key") s.key = r.Int();
        else if (k == "centre") s.centre = r.StavePoint();
        else if (k == "timeslice") s.timeslice = r.RationalValue();
        else return false;
        return true;
      });
    } else if (key == "timesig") {
      // A repeated block starts over from zeroed values, so the last time signature in the bar
      // wins and nothing of the earlier one remains. The barline below works the same way.
      form.hasTime = true;
      form.time = MscriptTimeSignature{};
      MscriptTimeSignature& t = form.time;
      r.Block([&](const std::string& k) {
        if (k == "showasalpha") t.showasalpha = r.Flag();
        else if (k == "top") t.top = r.Int();
        else if (k == "bottom") t.bottom = r.Int();
        else if (k == "centre") t.centre = r.StavePoint();
        else if (k == "timeslice") t.timeslice = r.RationalValue();
        else return false;
        return true;
      });
    } else if (key == "chords") {
      r.Array(
          "chord", [&](int32_t n) {
            if (!form.chords.empty()) Fail("Xmssyntax");
            form.chords.resize(size_t(n));
            // Gives each chord its initial values before its block is read; fields that the file
            // omits keep them.
            for (MscriptChord& c : form.chords) InitChord(c);
          },
          [&](int32_t i) {
            MscriptChord& c = form.chords[size_t(i)];
            r.Block([&](const std::string& k) { return ReadChordField(r, k, c); });
          });
    } else if (key == "barline") {
      form.barline = MscriptBarline{};
      MscriptBarline& b = form.barline;
      r.Block([&](const std::string& k) {
        if (k == "type") b.type = r.Name(Names(kBarlineTypes));
        else if (k == "leftlinex") b.leftlinex = r.Int();
        else if (k == "rightlinex") b.rightlinex = r.Int();
        else if (k == "invented") b.invented = r.Flag();
        else if (k == "timeslice") b.timeslice = r.RationalValue();
        else if (k == "origcentre") {
          int32_t row, column;
          r.Pair(',', row, column);
          // Image points are given as row, then column, and neither may be negative, whereas a
          // stave point allows a negative vertical part.
          if (row < 0 || column < 0) Fail("Xmsimagept");
          b.origRow = row;
          b.origColumn = column;
        } else return false;
        return true;
      });
    } else {
      return false;
    }
    return true;
  });
  // One item for each clef, key signature and chord, one for a time signature if present, and one
  // for the barline. One clef, a time signature and four chords give 1 + 0 + 1 + 4 + 1 = 7.
  int32_t n = int32_t(form.clefs.size() + form.keys.size() + (form.hasTime ? 1 : 0) + form.chords.size() + 1);
  InitBar(bar);
  if (!HeapAllocZeroed(bar.items, n * int32_t(sizeof(MscriptBarItem)))) Fail("Xmsrdmem");
  bar.itemCapacity = n;
  // Appends without checking the capacity: the calls below run over the very lists that n was
  // counted from. A new kind of item must therefore be added to the sum as well. The tag tells
  // later readers which member of the item is filled.
  auto add = [&](uint8_t tag) -> MscriptBarItem& {
    MscriptBarItem& item = bar.items[bar.itemCount++];
    item.tag = tag;
    return item;
  };
  for (const MscriptClef& c : form.clefs) add(TagClef).clef = c;
  for (const MscriptKeySignature& k : form.keys) add(TagKeySignature).keySignature = k;
  if (form.hasTime) add(TagTimeSignature).timeSignature = form.time;
  for (const MscriptChord& c : form.chords) add(TagChord).chord = c;
  // The items stand grouped by kind at this point; their final order comes from SortEveryBar once
  // the whole file has been read.
  add(TagBarline).barline = form.barline;
}

// The array and its count are passed by reference, so AllocRecords fills the stave's own fields
// and can detect a repeated block.
void ReadMarks(Reader& r, const char* element, const NameTable& types, MscriptDynamic*& marks, int32_t& count) {
  r.Array(
      element, [&](int32_t n) { AllocRecords(marks, count, n); },
      [&](int32_t i) {
        MscriptDynamic& d = marks[i];
        r.Block([&](const std::string& k) {
          if (k == "type") d.type = r.Name(types);
          else if (k == "c") d.c = r.Int();
          else if (k == "c0") d.c0 = r.Int();
          else if (k == "c1") d.c1 = r.Int();
          else if (k == "r") d.r = r.Int();
          else return false;
          return true;
        });
      });
}

void ReadStave(Reader& r, MscriptStave& s) {
  // Must come before the block is read, as it would otherwise wipe fields and arrays already taken
  // from the file.
  InitStave(s);
  r.Block([&](const std::string& key) {
    if (key == "top") s.top = r.Int();
    else if (key == "left") s.left = r.Int();
    else if (key == "width") s.width = r.Int();
    else if (key == "size") s.size = r.Int();
    else if (key == "voicessplit") s.voicessplit = r.Flag();
    else if (key == "joinedtobelow") s.joinedtobelow = r.Flag();
    else if (key == "stavelink") s.stavelink = r.Int();
    else if (key == "invented") s.invented = r.Flag();
    else if (key == "bars") {
      r.Array(
          "bar",
          [&](int32_t n) {
            AllocRecords(s.bars, s.barCount, n);
            // The array is allocated exactly full, so capacity and count are equal after loading.
            s.barCapacity = n;
          },
          [&](int32_t i) { ReadBar(r, s.bars[i]); });
    } else if (key == "lyriclines") {
      r.Array(
          "lyricline",
          [&](int32_t n) {
            AllocRecords(s.lyricLines, s.lyricLineCount, n);
            // Initialised before the first block is read, so that omitted fields have defaults in
            // each line. Texts and slurs are prepared the same way.
            for (int32_t i = 0; i < n; ++i) InitLyricLine(s.lyricLines[i]);
          },
          [&](int32_t i) {
            MscriptLyricLine& l = s.lyricLines[i];
            r.Block([&](const std::string& k) {
              if (k == "abot") l.abot = r.Int();
              else if (k == "height") {
                l.height = r.Int();
                // For files of version 2010 or older the height in the file is read, to stay in
                // step with the tokens, and then replaced by 40. This relies on the file header
                // having been read before the score.
                if (gHeader.version <= 2010) l.height = 40;
              } else if (k == "style") l.style = r.Int();
              else if (k == "elements") {
                r.Array(
                    "lyricelement", [&](int32_t n) { AllocRecords(l.elements, l.elementCount, n); },
                    [&](int32_t j) {
                      MscriptLyricElement& e = l.elements[j];
                      r.Block([&](const std::string& f) {
                        if (f == "extender") e.extender = r.Flag();
                        else if (f == "c0") e.c0 = r.Int();
                        else if (f == "c1") e.c1 = r.Int();
                        else if (f == "text$") r.String(e.text, kLyricTextChars);
                        else if (f == "midc") e.midc = r.Int();
                        else return false;
                        return true;
                      });
                    });
              } else return false;
              return true;
            });
          });
    } else if (key == "texts") {
      r.Array(
          "text",
          [&](int32_t n) {
            AllocRecords(s.texts, s.textCount, n);
            for (int32_t i = 0; i < n; ++i) InitText(s.texts[i]);
          },
          [&](int32_t i) {
            MscriptText& t = s.texts[i];
            r.Block([&](const std::string& k) {
              if (k == "abot") t.abot = r.Int();
              else if (k == "c0") t.c0 = r.Int();
              else if (k == "c1") t.c1 = r.Int();
              else if (k == "height") t.height = r.Int();
              else if (k == "style") t.style = r.Int();
              else if (k == "type") t.type = uint8_t(r.Int());
              else if (k == "text$") r.String(t.text, kTextChars);
              else return false;
              return true;
            });
          });
    } else if (key == "dynamics") {
      ReadMarks(r, "dynamic", Names(kDynamicTypes), s.dynamics, s.dynamicCount);
    } else if (key == "flowcontrols") {
      ReadMarks(r, "flowcontrol", Names(kFlowControlTypes), s.flowControls, s.flowControlCount);
    } else if (key == "floatingsymbols") {
      // Floating symbols have only a type, a column-like c and r, without the c0 and c1 of the
      // marks, so they do not go through ReadMarks.
      r.Array(
          "floatingsymbol", [&](int32_t n) { AllocRecords(s.floatingSymbols, s.floatingSymbolCount, n); },
          [&](int32_t i) {
            MscriptFloatingSymbol& f = s.floatingSymbols[i];
            r.Block([&](const std::string& k) {
              if (k == "type") f.type = r.Name(Names(kFloatingSymbolTypes));
              else if (k == "c") f.c = r.Int();
              else if (k == "r") f.r = r.Int();
              else return false;
              return true;
            });
          });
    } else {
      return false;
    }
    return true;
  });
}

void ReadSystem(Reader& r, MscriptSystem& system) {
  InitSystem(system);
  r.Block([&](const std::string& key) {
    if (key == "top") system.top = r.Int();
    else if (key == "left") system.left = r.Int();
    else if (key == "width") system.width = r.Int();
    else if (key == "height") system.height = r.Int();
    else if (key == "staves") {
      r.Array(
          "stave",
          [&](int32_t n) {
            AllocRecords(system.staves, system.staveCount, n);
            // Done for the whole array up front: if reading stops halfway, the staves not reached
            // are already in their initial state when the score is freed.
            for (int32_t k = 0; k < n; ++k) InitStave(system.staves[k]);
          },
          [&](int32_t k) { ReadStave(r, system.staves[k]); });
    } else if (key == "slurs") {
      r.Array(
          "slur",
          [&](int32_t n) {
            AllocRecords(system.slurs, system.slurCount, n);
            // Keeps the capacity in step with the allocation, as for the bars of a stave.
            system.slurCapacity = n;
            for (int32_t i = 0; i < n; ++i) InitSlur(system.slurs[i]);
          },
          [&](int32_t i) {
            MscriptSlur& slur = system.slurs[i];
            r.Block([&](const std::string& k) {
              if (k == "leftpt") slur.leftpt = r.StavePoint();
              else if (k == "rightpt") slur.rightpt = r.StavePoint();
              else if (k == "radius") slur.radius = r.Int();
              else return false;
              return true;
            });
          });
    } else {
      return false;
    }
    return true;
  });
}

void ReadPage(Reader& r, MscriptPage& page) {
  // Has to precede the block, since the system array is hung into the page while the block is
  // read. Fields the file omits stay 0.
  std::memset(&page, 0, sizeof page);
  r.Block([&](const std::string& key) {
    if (key == "width") page.width = r.Int();
    else if (key == "height") page.height = r.Int();
    else if (key == "origwidth") page.origwidth = r.Int();
    else if (key == "origheight") page.origheight = r.Int();
    else if (key == "skewangle") page.skewangle = r.Int();
    else if (key == "rowoffset") page.rowoffset = r.Int();
    else if (key == "coloffset") page.coloffset = r.Int();
    else if (key == "spacing") page.spacing = r.Int();
    else if (key == "imagefpath$") r.String(page.imagefpath, kImagePathChars);
    else if (key == "systems") {
      r.Array(
          "system", [&](int32_t n) { AllocRecords(page.systems, page.systemCount, n); },
          [&](int32_t s) { ReadSystem(r, page.systems[s]); });
    } else {
      return false;
    }
    return true;
  });
}

void ReadFile(Reader& r, MscriptScore& score) {
  // An empty file gives Xmsread rather than Xmstoken; a file with a different first token gives
  // Xmsident.
  if (r.Token("Xmsread") != kIdentifier) Fail("Xmsident");
  if (r.Token() != "fileheader") Fail("Xmssyntax");
  r.Block([&](const std::string& key) {
    if (key == "version") {
      gHeader.version = r.Int();
      // Checked as soon as the number is read, so a newer file fails with its own message instead
      // of a syntax error further on.
      if (gHeader.version > kFileVersion) Fail("Xmsversion");
    } else if (key == "characterencoding") {
      gHeader.characterencoding = r.Name(Names(kEncodings));
    } else {
      return false;
    }
    return true;
  });
  // The header block must come before the score, because ReadStave depends on the version.
  // Whatever follows the closing brace of the score is not looked at.
  if (r.Token() != "score") Fail("Xmssyntax");
  r.Block([&](const std::string& key) {
    // The value of unitsperstavespacing below is consumed without being stored; it is listed so
    // that the keyword counts as known.
    if (key == "title$") r.String(score.title, kTitleChars);
    else if (key == "unitsperstavespacing") r.Int();
    else if (key == "miditempo") score.miditempo = r.Int();
    else if (key == "midivelocity") score.midivelocity = r.Int();
    else if (key == "midilyrics") score.midilyrics = r.Flag();
    else if (key == "midirepeats") score.midirepeats = r.Flag();
    else if (key == "preedit") score.preedit = r.Flag();
    else if (key == "pages") {
      r.Array(
          "page", [&](int32_t n) { AllocRecords(score.pages, score.pageCount, n); },
          [&](int32_t p) { ReadPage(r, score.pages[p]); });
    } else {
      return false;
    }
    return true;
  });
}

// Runs only on a completely read score, where the counts match their arrays.
void SortEveryBar(MscriptScore& score) {
  for (int32_t p = 0; p < score.pageCount; ++p)
    for (int32_t s = 0; s < score.pages[p].systemCount; ++s) {
      MscriptSystem& system = score.pages[p].systems[s];
      for (int32_t k = 0; k < system.staveCount; ++k)
        for (int32_t b = 0; b < system.staves[k].barCount; ++b) {
          // Sorting comes first, so that the beam ids are renumbered over the items in their final
          // order.
          SortBarItems(system.staves[k].bars[b]);
          RenumberBeamIds(system.staves[k].bars[b]);
        }
    }
}

// The output formats the list names, each item on its own.
struct Format {
  // The position in the table below is also the case number in WriteFormat, so the two must be
  // changed together.
  const char* name;
  const char* extension;
};
// The extension is used only from the second output on; the first one gets the caller's path
// unchanged. The two MusicXML extensions differ so that both files can stand side by side.
const Format kFormats[] = {{"MRO", ".mro"}, {"NIFF", ".nif"}, {"MXML", ".xml"}, {"MXML11", ".v11.xml"},
                           {"MIDI", ".mid"}};

// Compares whole items, with case: in "MRO;MXML11" the name MXML is not found, although it begins
// the second item. Blanks, commas and semicolons separate, and repeated separators give only empty
// items, which match none of the names.
bool ListNames(const char* list, const char* name) {
  std::string item;
  for (const char* c = list;; ++c) {
    bool end = *c == 0 || IsBlank(*c) || *c == ',' || *c == ';';
    if (!end) {
      item += *c;
      continue;
    }
    // Tested before the end check below, so the last item counts even without a separator behind
    // it.
    if (item == name) return true;
    item.clear();
    if (*c == 0) return false;
  }
}

const char* WriteFormat(int32_t format, MscriptScore& score, const char* path) {
  // The writers share one convention, nullptr for success and a message key otherwise, so the
  // result can be passed straight on. The default case is the MIDI entry, index 4.
  switch (format) {
    case 0: return MscriptWriteFile(score, path);
    case 1: return WriteEngineNiffFile(score, path);
    case 2: return WriteEngineMusicXML(score, path);
    case 3: return WriteEngineMusicXML11(score, path);
    default: return WriteEngineMidiFile(score, path, false, nullptr);
  }
}

}  // namespace

// Refers to the shared record itself, so the contents change with the next MscriptReadFile.
const MscriptFileHeader& GetMscriptFileHeader() { return gHeader; }

const char* MscriptWriteFile(MscriptScore& score, const char* path) {
  // WriteEngineOutputs passes a null path through on purpose of this test: the caller then gets
  // the ordinary message for a file that cannot be opened.
  if (!path) return "Xmsopenw";
  // Written beside the old file and renamed over it only once complete.
  FileSave save;
  FILE* file = File_BeginSave(&save, Utf8ToWide(path).c_str(), false, 0);
  if (!file) return "Xmsopenw";
  Writer w(file);
  w.Text(kIdentifier);
  w.LineEnd();
  w.OpenBlock("fileheader");
  w.Int("version", kFileVersion);
  // The encoding name is fixed and does not follow the header of a file loaded earlier.
  w.Name("characterencoding", Names(kEncodings), EncodingIso88591);
  w.CloseBlock();
  try {
    // If the header already failed to write, the score is not walked at all; the check after the
    // try block reports the error.
    if (w.ok()) WriteScore(w, score);
  } catch (...) {
    // A score the writer cannot spell stops the run; the old file stays as it was.
    File_CancelSave(&save);
    throw;
  }
  if (!w.ok()) {
    // Cancelled rather than finished, so an incomplete file does not take the place of the old
    // one.
    File_CancelSave(&save);
    return "Xmswrite";
  }
  // A nonzero result means the save could not be completed, which counts as a write error even
  // though the writer itself saw none.
  return File_FinishSave(&save) ? "Xmswrite" : nullptr;
}

const char* MscriptReadFile(MscriptScore& score, const char* path) {
  // The old contents go first, before the file is even opened, so a failed read does not keep the
  // previous score.
  MscriptFree(score);
  ResetScore(score);
  // Every read starts from the current format: a file without a version is read as one.
  gHeader = MscriptFileHeader{kFileVersion, EncodingIso88591};
  FILE* file = OpenFileIfNamed(path, "r");
  if (!file) return "Xmsopenr";
  int64_t size = 0;
  // If the end cannot be found, the size stays 0 and Reader::Array then refuses the first array it
  // meets.
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  std::rewind(file);
  Reader reader(file, size);
  const char* key = nullptr;
  try {
    ReadFile(reader, score);
  } catch (const ReadFailure& failure) {
    // Only the key is kept here; closing the file and freeing the partial score follow on the
    // common path below.
    key = failure.key;
  }
  // A failed close is reported only if nothing went wrong earlier, so the first cause is the one
  // returned.
  if (std::fclose(file) != 0 && !key) key = "Xmsread";
  if (key) {
    // The caller gets either a complete score or none of it: whatever was built before the failure
    // is released.
    MscriptFree(score);
    return key;
  }
  SortEveryBar(score);
  return nullptr;
}

const char* WriteEngineOutputs(const char* path) {
  const char* list = GetOutputFormats();
  // An absent or empty setting means the plain result file.
  if (!list || !list[0]) list = "MRO";
  bool any = false;
  // One known name is enough. Unknown names next to it are ignored; the error is returned only if
  // the list contains none of the formats.
  for (const Format& f : kFormats) any = any || ListNames(list, f.name);
  if (!any) return "Xbadlsztcfg";
  MscriptScore& score = ResultScore;
  // A raw result file is written as recognised, without the preparation.
  const bool raw = GetKeepRawScore() && ListNames(list, "MRO");
  // Keeping the raw score takes effect only if MRO is in the list, but then the other listed
  // formats are written from the unprepared score too. A failed preparation ends the call before a
  // file is written.
  if (!raw)
    if (const char* key = RunEngineOutputPreparation()) return key;
  bool written = false;
  // The order is that of kFormats, not of the list: "MIDI,NIFF" writes NIFF first.
  for (int32_t i = 0; i < int32_t(std::size(kFormats)); ++i) {
    if (!ListNames(list, kFormats[i].name)) continue;
    // The extension is appended to the full path, not exchanged: with "MRO,MIDI" and the path
    // out.mro, the files are out.mro and out.mro.mid.
    std::string beside = path ? std::string(path) + kFormats[i].extension : std::string();
    const char* key = WriteFormat(i, score, !path ? nullptr : written ? beside.c_str() : path);
    written = true;
    // The first writer that fails ends the chain.
    if (key) return key;
  }
  return nullptr;
}

}  // namespace quenz
