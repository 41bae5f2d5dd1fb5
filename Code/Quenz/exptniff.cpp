/*
 * Writes the result score as a NIFF file, a big-endian RIFX tree of nested lists and small tagged
 * chunks. One file is built at a time in the global gState: slur tables, fonts and strings are
 * gathered first, because the setup section and later chunks refer to them by index or offset.
 * WriteSetup then puts out the tables and the parts, and WriteData walks pages, systems and
 * staves, cutting each bar into groups of items that share a time. Inside a group, positions are
 * relative to the group's time-slice, and ids for slurs, ties, beams, hairpins and tuplets are
 * handed out in writing order. A failed write throws WriteFailure up to WriteEngineNiffFile, which
 * drops the unfinished file.
 */
#include "Quenz/exptniff.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/config.h"
#include "platform/FileLayer.h"
#include "platform/TChar.h"
#include "Quenz/exptutil.h"
#include "Quenz/mscrlook.h"
#include "Quenz/mscrutil.h"

namespace quenz {

namespace {

// ---- Working state, rebuilt for every file ----

struct NiffSlur {
  int32_t kind = 0;  // 0 whole, 1 first half, 2 second half, -1 not written
  // Stays -1 until the left end is written; SlurEnd relies on that to catch an end that comes
  // before its start.
  int32_t id = -1;
};
struct Font {
  // True is written as Times New Roman, false as Arial.
  bool face;
  // In twentieths of a point, as FontSize returns it.
  int32_t size;
  // Bit 2 is italic.
  uint8_t style;
};

struct State {
  // Sized by BuildSlurTables to match the score exactly, so the score's own page, system and slur
  // indices can be used unchecked.
  std::vector<std::vector<std::vector<NiffSlur>>> slurs;  // page, system, slur
  std::vector<int32_t> hairpinIds;                          // per dynamic of the current stave
  // The strings end to end, each closed by a zero byte. This is the body of the stbl chunk, and
  // offsets holds where each string starts in it.
  std::string strings;
  std::map<std::string, int32_t> offsets;
  std::vector<Font> fonts;
  // The scale that U and FontSize read: the mean over the pages while the fonts and setup are
  // made, then the spacing of the page being written.
  double spacing = 0;
  int32_t resolution = 300;
  // Running counters for the whole file. Ties and slurs count apart, since they go into different
  // chunk types.
  int32_t beamIds = 0, tupletTotal = 0, slurIds = 0, tieIds = 0, hairpinCount = 0;
};
State gState;

// A write that failed; the writer unwinds to its entry with it.
struct WriteFailure {};

// Rounds to the nearest with halves away from zero, so a length and its negative come out the same
// size.
int32_t RoundAway(double v) { return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }
// Converts sixteenths of the page's spacing unit to 720ths of an inch. With spacing 20480 and
// resolution 300, 16 becomes 1 * 20 / 300 * 720 = 48. The result depends on gState.spacing, so the
// page must be set before calling it.
int32_t U(double v) { return RoundAway(v * 0.0625 * gState.spacing / 1024.0 / gState.resolution * 720.0); }
// Rounds to whole points first and then scales to twentieths. With spacing 20480 and resolution
// 300, a height of 40 is 12 points and gives 240.
int32_t FontSize(double v) { return RoundAway(v * 0.0625 * gState.spacing / 1024.0 / gState.resolution * 72.0) * 20; }

// ---- Chunk bodies ----

struct Body {
  // The content of one chunk or tag, built in memory so that its length is known before it is
  // written. Numbers go in with the high byte first.
  std::vector<uint8_t> b;
  void Byte(int32_t v) {
    // Takes signed and unsigned byte values alike; -1 is stored as 255.
    QZ_CHECK(v >= -128 && v <= 255);
    b.push_back(uint8_t(v));
  }
  void Short(int32_t v) {
    // Only the low 16 bits are kept, and no range check is made here.
    b.push_back(uint8_t(uint32_t(v) >> 8));
    b.push_back(uint8_t(v));
  }
  void Long(int32_t v) {
    for (int32_t s = 24; s >= 0; s -= 8) b.push_back(uint8_t(uint32_t(v) >> s));
  }
  // Takes exactly four characters, so an id shorter than that must be padded with spaces, as "tie
  // " is.
  void Id(const char* id) { b.insert(b.end(), id, id + 4); }
  void Rational2(int32_t n, int32_t d) { Short(n), Short(d); }
  // A tag: number, value length, value, and a pad byte after an odd value.
  void Tag(int32_t number, const Body& value) {
    Byte(number);
    // The length leaves out the pad byte. It is a single byte, so a value longer than 255 bytes
    // fails the check in Byte.
    Byte(int32_t(value.b.size()));
    b.insert(b.end(), value.b.begin(), value.b.end());
    if (value.b.size() % 2) b.push_back(0);
  }
  // A tag without a value says all it has to by being there.
  void TagEmpty(int32_t number) { Tag(number, Body{}); }
  void TagShort(int32_t number, int32_t v) {
    Body t;
    t.Short(v);
    Tag(number, t);
  }
  void TagByte(int32_t number, int32_t v) {
    Body t;
    t.Byte(v);
    Tag(number, t);
  }
  void TagPoint(int32_t number, int32_t x, int32_t y) {
    Body t;
    t.Short(x), t.Short(y);
    Tag(number, t);
  }
  void TagId(int32_t number, const char* id) {
    Body t;
    t.Id(id);
    Tag(number, t);
  }
};

// Writes chunks to a file it does not own. Every call that touches the file throws WriteFailure on
// an error, so callers need no checks of their own.
class Out {
 public:
  explicit Out(FILE* f) : f_(f) {}
  void Raw(const void* p, size_t n) {
    // An empty chunk's data pointer may be null, which fwrite must not be handed even for nothing.
    if (n == 0) return;
    if (std::fwrite(p, 1, n, f_) != n) throw WriteFailure{};
  }
  void Long(int32_t v) {
    Body b;
    b.Long(v);
    Raw(b.b.data(), 4);
  }
  long Tell() {
    const long p = std::ftell(f_);
    if (p < 0) throw WriteFailure{};
    return p;
  }
  void Pad() {
    // Chunks start at even offsets. The pad byte is not part of the chunk's own length, but it
    // does count in the lists around it.
    if (Tell() % 2) Raw("", 1);
  }
  void Chunk(const char* id, const Body& body) {
    Raw(id, 4);
    Long(int32_t(body.b.size()));
    Raw(body.b.data(), body.b.size());
    Pad();
  }
  // A LIST (or the form) of unknown length: its placeholder is patched when it closes.
  long Open(const char* id, const char* type) {
    Raw(id, 4);
    // The position of the length field, which the caller hands back to Close.
    const long at = Tell();
    Long(-1);
    Raw(type, 4);
    return at;
  }
  // Patches the length and returns to the end. The length covers the type id but not the field
  // itself: a field at 100 and an end at 140 give 36. Inner lists must be closed before outer
  // ones, so that their padding is counted.
  void Close(long at) {
    const long end = Tell();
    if (std::fseek(f_, at, SEEK_SET) != 0) throw WriteFailure{};
    Long(int32_t(end - at - 4));
    if (std::fseek(f_, end, SEEK_SET) != 0) throw WriteFailure{};
    Pad();
  }

 private:
  FILE* f_;
};

// ---- Strings and fonts ----

void AddString(const std::string& s) {
  // A repeated string keeps its first offset and is stored once.
  if (gState.offsets.count(s)) return;
  gState.offsets[s] = int32_t(gState.strings.size());
  gState.strings += s;
  gState.strings += '\0';
}
int32_t StringOffset(const std::string& s) {
  auto it = gState.offsets.find(s);
  // Each string a chunk refers to must have been added by BuildStrings in exactly the same
  // spelling and cut at the same length. A new kind of text needs a line there too, or the export
  // stops here.
  QZ_CHECK(it != gState.offsets.end());
  return it->second;
}
std::string PartName(int32_t n) { return "Part_" + std::to_string(n); }

// A chord symbol as NIFF spells it: cut at 31 characters, the flat after its root and after its
// "/" written as "@" unless plain flats are kept.
std::string ChordSymbolText(const char* text) {
  std::string s(text, strnlen(text, 31));
  if (GetNiffPlainFlats()) return s;
  // "Bb7/Eb" becomes "B@7/E@": the root's flat is the second character, the bass flat the second
  // one after the slash.
  if (s.size() > 1 && s[1] == 'b') s[1] = '@';
  for (size_t i = 0; i + 2 < s.size(); ++i)
    if (s[i] == '/' && s[i + 2] == 'b') s[i + 2] = '@';
  return s;
}
bool IsChordSymbol(const MscriptText& t) { return t.type == 1; }
// Both BuildStrings and Texts go through this, so the stored string and the one looked up agree.
std::string StaveTextString(const MscriptText& t) {
  return IsChordSymbol(t) ? ChordSymbolText(t.text) : std::string(t.text, strnlen(t.text, kTextChars));
}

// Visits the staves in stored order, page by page and system by system, not in the slot order that
// WriteData uses.
template <class Fn>
void ForEachStave(MscriptScore& score, Fn&& fn) {
  for (int32_t p = 0; p < score.pageCount; ++p)
    for (int32_t s = 0; s < score.pages[p].systemCount; ++s)
      for (int32_t k = 0; k < score.pages[p].systems[s].staveCount; ++k) fn(score.pages[p].systems[s].staves[k]);
}

// Collects in advance every string the chunks will look up. The table is written in the setup
// section, before the music, so nothing can be added once WriteSetup has put it out.
void BuildStrings(MscriptScore& score) {
  gState.strings.clear();
  gState.offsets.clear();
  AddString("?*?");
  const MscriptSystem* first = FirstSystemRecord(score);
  const int32_t n = first ? first->staveCount : 0;
  // Two names for each stave of the first system, because one stave can give two parts. Names that
  // no part uses do no harm.
  for (int32_t i = 1; i <= 2 * n; ++i) AddString(PartName(i));
  AddString("Times New Roman");
  AddString("Arial");
  AddString("Courier");
  for (int32_t p = 0; p < score.pageCount; ++p)
    AddString(std::string(score.pages[p].imagefpath, strnlen(score.pages[p].imagefpath, kImagePathChars)));
  ForEachStave(score, [](MscriptStave& st) {
    for (int32_t l = 0; l < st.lyricLineCount; ++l)
      for (int32_t e = 0; e < st.lyricLines[l].elementCount; ++e) {
        const MscriptLyricElement& el = st.lyricLines[l].elements[e];
        // Extender elements carry no text to write, and Lyrics skips them too.
        if (!el.extender) AddString(std::string(el.text, strnlen(el.text, kLyricTextChars)));
      }
  });
  ForEachStave(score, [](MscriptStave& st) {
    for (int32_t t = 0; t < st.textCount; ++t) AddString(StaveTextString(st.texts[t]));
  });
  ForEachStave(score, [](MscriptStave& st) {
    for (int32_t b = 0; b < st.barCount; ++b)
      for (int32_t i = 0; i < st.bars[b].itemCount; ++i)
        if (st.bars[b].items[i].tag == TagChord) AddString(std::to_string(st.bars[b].items[i].chord.nofmmrestbars));
  });
}

void AddFont(bool face, int32_t size, uint8_t style) {
  // Styles of different heights can round to the same size, so an equal font is not added twice.
  for (const Font& f : gState.fonts)
    if (f.face == face && f.size == size && f.style == style) return;
  gState.fonts.push_back(Font{face, size, style});
}

// Fills the font table, whose order is the font number in the file. Entries 0 and 1 are the
// upright and italic lyric fonts, and Lyrics depends on those places. Fonts for the other texts
// follow, the most used first.
void BuildFonts(MscriptScore& score) {
  gState.fonts.clear();
  double weighted = 0, count = 0;
  ForEachStave(score, [&](MscriptStave& st) {
    for (int32_t l = 0; l < st.lyricLineCount; ++l) {
      // Each lyric line counts by its number of elements: height 40 with 30 elements and 50 with
      // 10 give a mean of 42.5.
      weighted += double(st.lyricLines[l].height) * st.lyricLines[l].elementCount;
      count += st.lyricLines[l].elementCount;
    }
  });
  // Without any lyrics a height of 40 stands in, so that the first two entries exist all the same.
  const int32_t lyric = FontSize(count > 0 ? weighted / count : 40);
  gState.fonts.push_back(Font{GetNiffFlag1(), lyric, 0});
  gState.fonts.push_back(Font{GetNiffFlag1(), lyric, 2});
  // All texts of one height and slant; total counts their characters, so a long text weighs more
  // than a short one.
  struct Style {
    int32_t height;
    bool italic;
    int64_t total;
    bool taken;
  };
  std::vector<Style> styles;
  ForEachStave(score, [&](MscriptStave& st) {
    for (int32_t t = 0; t < st.textCount; ++t) {
      const MscriptText& x = st.texts[t];
      const bool italic = (x.style & 2) != 0;
      const int64_t len = int64_t(strnlen(x.text, kTextChars));
      bool found = false;
      for (Style& s : styles)
        if (s.height == x.height && s.italic == italic) s.total += len, found = true;
      if (!found) styles.push_back(Style{x.height, italic, len, false});
    }
  });
  // Each round takes the style with the most characters left and absorbs those of the same slant
  // and nearly the same height. It ends because every round marks at least its own best as taken.
  for (;;) {
    Style* best = nullptr;
    for (Style& s : styles)
      if (!s.taken && (!best || s.total > best->total)) best = &s;
    if (!best) break;
    for (Style& s : styles) {
      const double a = s.height, b = best->height;
      // Heights match when they differ by less than a tenth of their mean: 40 and 43 do (0.072),
      // 40 and 45 do not (0.118). Two zero heights match without the division.
      if (!s.taken && s.italic == best->italic && (a + b == 0 || std::fabs(a - b) * 2 / (a + b) < 0.1) && &s != best)
        s.taken = true;
    }
    best->taken = true;
    AddFont(GetNiffFlag1(), FontSize(best->height), uint8_t(best->italic ? 2 : 0));
  }
}

// Picks the entry with the lowest cost; on a tie the earlier one stays. The size is taken at the
// current page's spacing while the table was made with the mean, so an exact match can't be
// expected.
int32_t FontFor(const MscriptText& t) {
  const int32_t size = FontSize(t.height);
  int32_t best = 0, cost = -1;
  for (size_t i = 0; i < gState.fonts.size(); ++i) {
    const Font& f = gState.fonts[i];
    const int32_t bits = f.style ^ t.style;
    // Sizes are in twentieths, so one point costs 20, against 18 for a wrong slant. For an italic
    // text of size 240, an upright font of 240 (18) therefore beats an italic one of 260 (20),
    // other things being equal.
    const int32_t c = std::abs(size - f.size) + (f.face != GetNiffFlag2() ? 25 : 0) + (bits & 1 ? 6 : 0) + (bits & 2 ? 18 : 0);
    if (cost < 0 || c < cost) cost = c, best = int32_t(i);
  }
  return best;
}

// ---- Setup section ----

struct ChunkLength {
  const char* id;
  // Bytes in the fixed part of the chunk, before its tags; -1 where the table gives no fixed
  // length. A note has 6: two single bytes and two shorts. A change to a chunk's fixed fields must
  // be made here too, or a reader will look for the tags in the wrong place.
  int32_t length;
};
const ChunkLength kChunkLengths[] = {
    {"IART", -1}, {"ICMT", -1}, {"ICOP", -1}, {"ICRD", -1}, {"IDIM", -1}, {"IDPI", -1}, {"IMED", -1}, {"ISBJ", -1},
    {"ISFT", -1}, {"ISRC", -1}, {"ISRF", -1}, {"acdl", 1},  {"altg", 5},  {"arpg", 1},  {"artc", 2},  {"augd", 0},
    {"barl", 4},  {"beam", 2},  {"chrd", 4},  {"clef", 3},  {"clt ", -1}, {"cstg", 2},  {"dflt", 14}, {"dynm", 1},
    {"epsg", -1}, {"figb", 4},  {"fing", 1},  {"fntd", 11}, {"font", 7},  {"glis", 0},  {"gtgr", 6},  {"gttb", 2},
    {"harp", 4},  {"hrpn", 1},  {"keyn", 1},  {"keys", 1},  {"line", 1},  {"lyrc", 5},  {"meas", 9},  {"midi", -1},
    {"nnfo", 14}, {"note", 6},  {"octv", 7},  {"ornm", 2},  {"part", 14}, {"pdlo", 1},  {"pdlp", 1},  {"pghd", 0},
    {"port", 0},  {"pren", 1},  {"pst1", -1}, {"pst3", -1}, {"rept", 3},  {"rest", 6},  {"rhrs", 5},  {"slur", 0},
    {"ssep", 1},  {"stbl", -1}, {"stem", 0},  {"stfg", 5},  {"sthd", 0},  {"syhd", 0},  {"taga", 0},  {"tagi", 0},
    {"text", 4},  {"tie ", 0},  {"time", 2},  {"timn", 1},  {"tmlo", 2},  {"tmpn", 1},  {"tmpo", 10}, {"tmsl", 5},
    {"tupl", 0}};
static_assert(sizeof kChunkLengths / sizeof kChunkLengths[0] == 73);

double MeanSpacing(const MscriptScore& score) {
  // A score without pages would otherwise divide by zero.
  if (score.pageCount == 0) return 0;
  double sum = 0;
  for (int32_t p = 0; p < score.pageCount; ++p) sum += score.pages[p].spacing;
  return std::floor(sum / score.pageCount + 0.5);
}

// Writes everything the music refers to: chunk lengths, file information, parts, the string table
// and the fonts. BuildPartSlots, BuildFonts and BuildStrings must have run.
void WriteSetup(Out& out, MscriptScore& score, int32_t parts) {
  const long setp = out.Open("LIST", "setp");
  Body clt;
  for (const ChunkLength& c : kChunkLengths) clt.Id(c.id), clt.Long(c.length);
  out.Chunk("clt ", clt);
  const long info = out.Open("LIST", "INFO");
  Body isft;
  isft.b.assign({'O', 's', 't', 'r', 'a', 'v', 'e', 'l', '2', 0});
  out.Chunk("ISFT", isft);
  out.Close(info);
  Body nnfo;
  nnfo.b.assign({'6', 'b', 0, 0, 0, 0, 0, 0});
  // The 720 is the number of units to the inch that U converts to; the two must stay equal or the
  // whole page changes scale.
  nnfo.Byte(2), nnfo.Byte(1), nnfo.Short(720), nnfo.Short(-1);
  out.Chunk("nnfo", nnfo);

  // Lyric lines: the largest count and the mean placement of the first two lines.
  int32_t lines = 0;
  double firstSum = 0, firstCount = 0, gapSum = 0, gapCount = 0;
  ForEachStave(score, [&](MscriptStave& st) {
    lines = std::max(lines, st.lyricLineCount);
    if (st.lyricLineCount > 0) firstSum += st.lyricLines[0].abot, ++firstCount;
    // Only staves with a second line add to the gap, so single-line staves don't pull the mean
    // down.
    if (st.lyricLineCount > 1) gapSum += st.lyricLines[1].abot - st.lyricLines[0].abot, ++gapCount;
  });
  const int32_t base = U(firstCount > 0 ? firstSum / firstCount : 0) - 64;
  // The fallback 32 is already in output units and does not go through U.
  const int32_t gap = gapCount > 0 ? U(gapSum / gapCount) : 32;
  const long prts = out.Open("LIST", "prts");
  for (int32_t part = 0; part < parts; ++part) {
    bool two = false;
    // The call is needed for more than its check: it also sets two.
    QZ_CHECK(GetPartSlot(part, &two) >= 0);
    Body b;
    b.Short(part);
    b.Long(StringOffset(PartName(part + 1)));
    b.Long(StringOffset(PartName(part + 1)));
    b.Byte(two ? 2 : 1), b.Byte(0), b.Byte(-1), b.Byte(0);
    for (int32_t k = 0; k < lines; ++k) {
      Body t;
      // Lines are evenly spaced from the first: a base of 400 and a gap of 60 put them at 400, 460
      // and 520.
      t.Short(base + k * gap), t.Byte(k);
      b.Tag(23, t);
    }
    out.Chunk("part", b);
  }
  out.Close(prts);
  Body stbl;
  stbl.b.assign(gState.strings.begin(), gState.strings.end());
  out.Chunk("stbl", stbl);
  const long fnts = out.Open("LIST", "fnts");
  // Written in table order, since chunks name a font by its place in this list.
  for (const Font& f : gState.fonts) {
    Body b;
    b.Long(StringOffset(f.face ? "Times New Roman" : "Arial"));
    b.Short(f.size), b.Short(0), b.Short(-1), b.Byte(f.style);
    out.Chunk("fntd", b);
  }
  out.Close(fnts);
  out.Close(setp);
}

// ---- Slur ids ----

void BuildSlurTables(MscriptScore& score) {
  // Starts every slur as kind 0, whole. The loop below changes only those that are cut or can't be
  // written.
  gState.slurs.assign(size_t(score.pageCount), {});
  for (int32_t p = 0; p < score.pageCount; ++p) {
    gState.slurs[p].resize(size_t(score.pages[p].systemCount));
    for (int32_t s = 0; s < score.pages[p].systemCount; ++s)
      gState.slurs[p][s].assign(size_t(score.pages[p].systems[s].slurCount), NiffSlur{});
  }
  // A slur cut by a system break is written as two halves when its continuation exists.
  for (ScorePos at = FirstSystemPosition(score); at.page >= 0; at = NextSystemPosition(score, at)) {
    MscriptSystem& sys = SystemAt(score, at);
    const ScorePos next = NextSystemPosition(score, at);
    for (int32_t i = 0; i < sys.slurCount; ++i) {
      const MscriptSlur& sl = sys.slurs[i];
      NiffSlur& r = gState.slurs[at.page][at.system][i];
      // Already claimed as the continuation of a slur in the system before. This works because
      // systems are visited in score order.
      if (r.kind == 2) continue;
      // With no left end, and not claimed by an earlier system, there is nothing to start it from.
      if (sl.leftAttach.stave < 0) {
        r.kind = -1;
        continue;
      }
      if (sl.rightAttach.stave >= 0) continue;
      // The continuation must exist and must itself end at a note. A slur that runs on through a
      // whole system into a third one is therefore left out.
      if (next.page < 0 || sl.nextPart < 0 || sl.nextPart >= SystemAt(score, next).slurCount ||
          SystemAt(score, next).slurs[sl.nextPart].rightAttach.stave < 0) {
        r.kind = -1;
        continue;
      }
      r.kind = 1;
      // The halves are marked together, so a kind 1 record has its kind 2 partner in the next
      // system; SlurEnd counts on that when it passes the id on.
      gState.slurs[next.page][next.system][sl.nextPart].kind = 2;
    }
  }
}

// ---- Staves ----

struct StaffContext {
  MscriptScore* score;
  int32_t page, system, stave;
  PartRange parts;
  // Tuplet numbers start again at 0 in each bar. Adding this base, which Staff raises after every
  // bar, makes them unique in the file.
  int32_t tupletBase = 0;
  std::vector<int32_t> beamIds;   // per result-score beam id of the bar
  // How many chords each tuplet of the bar has, by its renumbered id.
  std::vector<int32_t> tupletNodes;
  int32_t barLeft = 0;            // the bar's left edge
  int32_t sliceX = 0;             // the event time-slice's x (converted)
  // The second halves of slurs from the previous system are written once, at the staff's first
  // event.
  bool firstEventDone = false;
  bool firstClefDone = false;
  MscriptStave& Stave() { return score->pages[page].systems[system].staves[stave]; }
  MscriptSystem& System() { return score->pages[page].systems[system]; }
};

int32_t ClosingRight(const MscriptStave& st, int32_t b) {
  // Bar -1 gives 0, so the first bar starts at the stave's left edge without a special case.
  if (b < 0) return 0;
  const MscriptBar& bar = st.bars[b];
  QZ_CHECK(bar.itemCount > 0 && bar.items[bar.itemCount - 1].tag == TagBarline);
  return bar.items[bar.itemCount - 1].barline.rightlinex;
}

// The position relative to the current time-slice. It reads barLeft and sliceX, so both must be
// set for the bar and the group first.
int32_t ItemX(StaffContext& c, const MscriptBarItem& it) { return U(GetBarItemColumn(it) - c.barLeft) - c.sliceX; }

// Type 1 marks the start of a bar, or the end of the last one; type 2 marks an event inside the
// bar.
void TimeSlice(Out& out, int32_t type, Rational t, int32_t x, int32_t y) {
  Body b;
  b.Byte(type);
  // An unset time is written as 0/1, because the chunk needs a proper fraction.
  t = IsRationalUnset(t) ? MakeRational(0, 1) : NormaliseRational(t);
  b.Rational2(RationalNumerator(t), RationalDenominator(t));
  b.TagPoint(1, x, y);
  out.Chunk("tmsl", b);
}

// Voice numbers outside 0 to 9 are written as 0.
int32_t VoiceId(const MscriptChord& c) { return c.voice >= 0 && c.voice <= 9 ? c.voice : 0; }

// Every chord of a tuplet gets a chunk with the id; the first one in the bar also carries the
// chord count and the ratio. PrepareBarIds must have renumbered the bar first.
void TupletChunk(Out& out, StaffContext& c, const MscriptBar& bar, int32_t item) {
  const MscriptChord& ch = bar.items[item].chord;
  const int32_t t = ch.tupletID;
  bool first = true;
  for (int32_t i = 0; i < item; ++i)
    if (bar.items[i].tag == TagChord && bar.items[i].chord.tupletID == t) first = false;
  Body b;
  b.TagShort(18, c.tupletBase + t);
  if (first) {
    b.TagShort(28, c.tupletNodes[size_t(t)]);
    Body v;
    const int32_t dd = RationalDenominator(ch.duration);
    // A transform of 2/3 with a duration denominator of 8 is written as 3/8 and then 2/8: three in
    // the time of two.
    v.Rational2(RationalDenominator(ch.tuplettransform), dd);
    v.Rational2(RationalNumerator(ch.tuplettransform), dd);
    v.Byte(0);
    b.Tag(45, v);
  }
  out.Chunk("tupl", b);
}

// The note within the chord is not compared. That is enough for slurs; the tie loop checks the
// note itself.
bool Matches(const MscriptNoteRef& r, int32_t stave, int32_t bar, int32_t item) {
  return r.stave == stave && r.bar == bar && r.item == item;
}

SlurPoint ToSlurPoint(PackedPoint p) { return SlurPoint{StavePointVertical(p), StavePointHorizontal(p)}; }

// One end of a tie or slur record (start true at its left end).
void SlurEnd(Out& out, StaffContext& c, int32_t page, int32_t system, int32_t index, bool start,
             const MscriptChord* chord) {
  MscriptSystem& sys = c.score->pages[page].systems[system];
  MscriptSlur& sl = sys.slurs[index];
  NiffSlur& r = gState.slurs[page][system][index];
  // Left out by BuildSlurTables, so neither of its ends is written.
  if (r.kind < 0) return;
  // The id is handed out at the true left end. For a slur cut by a system break it is copied to
  // the second half at once, so both halves carry the same number.
  if (start && r.kind != 2) {
    QZ_CHECK(r.id < 0);
    r.id = sl.tie ? gState.tieIds++ : gState.slurIds++;
    if (r.kind == 1) {
      ScorePos at{page, system};
      const ScorePos next = NextSystemPosition(*c.score, at);
      gState.slurs[next.page][next.system][sl.nextPart].id = r.id;
    }
  }
  // Fails when a right end is reached before its left end, or a second half before its first.
  QZ_CHECK(r.id >= 0);
  Body b;
  b.TagShort(18, r.id);
  if (start && r.kind != 2) {
    // The number of chunks that share this id: two ends for a whole slur, four for one written as
    // two halves.
    b.TagShort(28, r.kind == 0 ? 2 : 4);
    // The sign of the radius decides which way the curve bends.
    b.TagByte(44, sl.radius < 0 ? 1 : 2);
  } else if (start) {
    b.TagEmpty(26);
    // At a system edge there is no chord to hang the end on, so it is anchored to the time-slice
    // instead.
    b.TagId(3, "tmsl");
  } else if (r.kind == 1) {
    b.TagEmpty(25);
    b.TagId(3, "tmsl");
  }
  // Only slurs with a real extent from left to right get a shape; ties leave theirs to the reader.
  if (!sl.tie && StavePointHorizontal(sl.leftpt) < StavePointHorizontal(sl.rightpt)) {
    SlurPoint P[4];
    SlurControlPoints(P, ToSlurPoint(sl.leftpt), ToSlurPoint(sl.rightpt), sl.radius);
    // The points are measured from the system's first stave and have to be moved to this one. With
    // tops at 1000 and 1400 the shift is -400.
    const int32_t shift = sys.staves[0].top - c.Stave().top;
    for (SlurPoint& q : P) q.row += shift;
    const SlurPoint& end = start ? P[0] : P[3];
    const SlurPoint& inner = start ? P[1] : P[2];
    if (chord) {
      // With a chord, the end is given relative to its flag position; at an edge it lies at the
      // slice itself, measured from the bottom of the stave.
      b.TagPoint(1, U(end.column - StavePointHorizontal(chord->flagposn)), U(end.row - StavePointVertical(chord->flagposn)));
    } else {
      b.TagPoint(1, 0, U(end.row - c.Stave().size));
    }
    // The inner control point is relative to its own end, under tag 6 at the left and tag 5 at the
    // right.
    b.TagPoint(start ? 6 : 5, U(inner.column - end.column), U(inner.row - end.row));
  }
  out.Chunk(sl.tie ? "tie " : "slur", b);
}

// The halves at a system edge of this staff: second halves at its first event, first halves'
// ends at its last bar line; ties before slurs.
void EdgeHalves(Out& out, StaffContext& c, bool secondHalves) {
  // A second half is recognised by where its right end is attached and a first half by its left
  // end, since those are the ends that BuildSlurTables made sure of.
  MscriptSystem& sys = c.System();
  for (int32_t pass = 0; pass < 2; ++pass)
    for (int32_t i = 0; i < sys.slurCount; ++i) {
      const MscriptSlur& sl = sys.slurs[i];
      const NiffSlur& r = gState.slurs[c.page][c.system][i];
      if ((sl.tie != 0) != (pass == 0)) continue;
      if (secondHalves && r.kind == 2 && sl.rightAttach.stave == c.stave) SlurEnd(out, c, c.page, c.system, i, true, nullptr);
      if (!secondHalves && r.kind == 1 && sl.leftAttach.stave == c.stave) SlurEnd(out, c, c.page, c.system, i, false, nullptr);
    }
}

void Rest(Out& out, StaffContext& c, const MscriptBar& bar, int32_t item, int32_t x) {
  const MscriptChord& ch = bar.items[item].chord;
  const uint8_t shape = ch.notes[0].shape;
  QZ_CHECK(shape >= ShapeBreveRest && shape <= ShapeMultiBarRest);
  // Indexed from ShapeBreveRest. The table runs in step up to 8, and only the multi-bar rest at
  // the end jumps to 12.
  static const uint8_t kShapes[] = {1, 2, 3, 4, 5, 6, 7, 8, 12};
  const int32_t p = ch.notes[0].p;
  Body b;
  b.Byte(kShapes[shape - ShapeBreveRest]);
  // Here p counts half spaces down from the middle line, while the file counts steps up from the
  // bottom line. The top line, p = -4, becomes step 8, and its height from the bottom is 8 * -4 -
  // 32 = -64.
  b.Byte(4 - p);
  b.Rational2(RationalNumerator(ch.duration), RationalDenominator(ch.duration));
  b.TagPoint(1, x, U(8 * p - 32));
  b.TagShort(32, c.parts.first);
  b.TagShort(47, VoiceId(ch));
  out.Chunk("rest", b);
  if (ch.tupletID >= 0) TupletChunk(out, c, bar, item);
  for (int32_t d = 0; d < ch.naugdots; ++d) out.Chunk("augd", Body{});
  if (shape == ShapeMultiBarRest) {
    Body t;
    // The number goes out as text, through the string that BuildStrings stored for it.
    t.Long(StringOffset(std::to_string(ch.nofmmrestbars)));
    out.Chunk("text", t);
  }
}

void Accidentals(Out& out, uint8_t accid) {
  // Up to two signs for each value, 0 meaning none. The last two rows are double signs, written as
  // two chunks.
  static const int8_t kCodes[][2] = {{0, 0}, {4, 0}, {2, 0}, {3, 0}, {5, 0}, {1, 0}, {3, 4}, {3, 2}};
  if (accid > AccidNaturalFlat) return;
  for (int8_t code : kCodes[accid])
    if (code) {
      Body b;
      b.Byte(code);
      out.Chunk("acdl", b);
    }
}

void Lyrics(Out& out, StaffContext& c, int32_t bar, int32_t item) {
  MscriptStave& st = c.Stave();
  for (int32_t l = 0; l < st.lyricLineCount; ++l)
    for (int32_t e = 0; e < st.lyricLines[l].elementCount; ++e) {
      const MscriptLyricElement& el = st.lyricLines[l].elements[e];
      if (el.bar != bar || el.item != item || el.extender || el.text[0] == 0) continue;
      Body b;
      b.Long(StringOffset(std::string(el.text, strnlen(el.text, kLyricTextChars))));
      b.Byte(l);
      // The italic bit moves down to give 0 or 1, the places of the two lyric fonts that
      // BuildFonts puts first.
      b.TagShort(13, (st.lyricLines[l].style >> 1) & 1);
      out.Chunk("lyrc", b);
    }
}

// A grace chord's offset is a negative number of thirty-seconds, written as a RATIONAL of two
// signed shorts; the engine's Rational holds no negative value.
constexpr int32_t kGraceOffsetDenominator = 32;

// Writes one chord: the stem with its tuplet, beam and slurs, then each note with accidentals,
// dots and ties, then the marks. A grace pointer, null for normal chords, holds the chord's
// offset. The order carries meaning, because small chunks such as dots and accidentals belong to
// the note or rest before them.
void StemAndNotes(Out& out, StaffContext& c, const MscriptBar& bar, int32_t barIndex, int32_t item, int32_t x,
                  const int32_t* grace) {
  const MscriptChord& ch = bar.items[item].chord;
  const int32_t fy = StavePointVertical(ch.flagposn);
  Body stem;
  {
    Body t;
    t.Byte(0), t.Byte(ch.stemup ? 1 : 2), t.Byte(0);
    stem.Tag(22, t);
  }
  // The flag position is measured from the stave's top; taking off 64 makes it relative to the
  // bottom line.
  stem.TagPoint(1, x, U(fy - 64));
  int32_t length = 0;
  if (!ch.virtualstem && ch.noteCount > 0) {
    int32_t far = ch.notes[0].p;
    // The stem is measured to the note farthest from its tip, the lowest for an upward stem. With
    // notes at p = 0 and 3 and the tip at row -10, the far note is at row 56 and the length is 66.
    // Virtual stems keep length 0.
    for (int32_t n = 1; n < ch.noteCount; ++n)
      far = ch.stemup ? std::max(far, ch.notes[n].p) : std::min(far, ch.notes[n].p);
    length = U(std::abs(fy - (8 * far + 32)));
  }
  stem.TagShort(17, length);
  // Beamed chords show their value by the beam, so flags are written only for chords outside one.
  if (ch.nofnodes <= 1 && ch.nflags > 0) stem.TagByte(27, ch.nflags);
  if (grace) {
    Body t;
    t.Rational2(*grace, kGraceOffsetDenominator);
    stem.Tag(14, t);
    stem.TagEmpty(38);
    if (ch.stemslash) stem.TagEmpty(37);
  }
  out.Chunk("stem", stem);
  if (ch.tupletID >= 0) TupletChunk(out, c, bar, item);
  if (ch.nofnodes >= 2) {
    // PrepareBarIds must have given this beam its number in the file.
    QZ_CHECK(ch.beamId >= 0 && ch.beamId < int32_t(c.beamIds.size()) && c.beamIds[size_t(ch.beamId)] >= 0);
    bool first = true;
    for (int32_t i = 0; i < item; ++i)
      if (bar.items[i].tag == TagChord && bar.items[i].chord.beamId == ch.beamId && bar.items[i].chord.nofnodes >= 2)
        first = false;
    Body b;
    b.Byte(ch.nofleft), b.Byte(ch.nofright);
    // Only the first chord of the beam says how many chords to expect.
    if (first) b.TagShort(28, ch.nofnodes);
    b.TagShort(18, c.beamIds[size_t(ch.beamId)]);
    out.Chunk("beam", b);
  }
  MscriptSystem& sys = c.System();
  // Ends go before starts, so a chord between two slurs closes the old one before it opens the new
  // one.
  for (int32_t pass = 0; pass < 2; ++pass)
    for (int32_t i = 0; i < sys.slurCount; ++i) {
      const MscriptSlur& sl = sys.slurs[i];
      if (sl.tie) continue;
      const bool ending = pass == 0;
      if (ending && Matches(sl.rightAttach, c.stave, barIndex, item)) SlurEnd(out, c, c.page, c.system, i, false, &ch);
      if (!ending && Matches(sl.leftAttach, c.stave, barIndex, item)) SlurEnd(out, c, c.page, c.system, i, true, &ch);
    }
  for (int32_t n = 0; n < ch.noteCount; ++n) {
    const MscriptNote& note = ch.notes[n];
    QZ_CHECK(note.shape <= ShapeGrace);
    // The last two shapes share code 4; a grace note is told apart by its extra tags.
    static const uint8_t kShapes[] = {1, 2, 3, 4, 4};
    Body b;
    b.Byte(kShapes[note.shape]);
    b.Byte(4 - note.p);
    b.Rational2(RationalNumerator(ch.duration), RationalDenominator(ch.duration));
    // On a stave of two parts the upward stems belong to the first and the downward ones to the
    // last. With a single part both expressions give the same number.
    b.TagShort(32, ch.stemup ? c.parts.first : c.parts.end - 1);
    b.TagShort(47, VoiceId(ch));
    if (grace) {
      Body t;
      t.Rational2(*grace, kGraceOffsetDenominator);
      b.Tag(14, t);
      b.TagEmpty(38);
    }
    out.Chunk("note", b);
    Accidentals(out, note.accid);
    for (int32_t d = 0; d < ch.naugdots; ++d) out.Chunk("augd", Body{});
    for (int32_t pass = 0; pass < 2; ++pass)
      for (int32_t i = 0; i < sys.slurCount; ++i) {
        const MscriptSlur& sl = sys.slurs[i];
        if (!sl.tie) continue;
        const MscriptNoteRef& r = pass == 0 ? sl.rightAttach : sl.leftAttach;
        // Unlike slurs, ties belong to a single note, so they are written inside the note loop and
        // also compare the note index.
        if (Matches(r, c.stave, barIndex, item) && r.note == n) SlurEnd(out, c, c.page, c.system, i, pass == 1, &ch);
      }
    // Lyrics belong to the whole chord, so they are written once, after its first note.
    if (n == 0) Lyrics(out, c, barIndex, item);
  }
  static const std::pair<uint8_t MscriptChord::*, int32_t> kArticulations[] = {
      {&MscriptChord::pause, 8},    {&MscriptChord::tenuto, 3},         {&MscriptChord::accent, 2},
      {&MscriptChord::marcato, 1},  {&MscriptChord::staccato, 4},       {&MscriptChord::staccatissimo, 12},
      {&MscriptChord::downbow, 5},  {&MscriptChord::upbow, 6}};
  // Marks come out in table order, not in the order they stand on the page.
  for (const auto& [field, code] : kArticulations)
    if (ch.*field) {
      Body b;
      b.Short(code);
      out.Chunk("artc", b);
    }
  static const std::pair<uint8_t MscriptChord::*, int32_t> kOrnaments[] = {
      {&MscriptChord::trill, 7}, {&MscriptChord::mordent, 1}, {&MscriptChord::invmordent, 2}};
  for (const auto& [field, code] : kOrnaments)
    if (ch.*field) {
      Body b;
      b.Short(code);
      out.Chunk("ornm", b);
    }
}

void Clef(Out& out, StaffContext& c, const MscriptClef& clef, int32_t x) {
  QZ_CHECK(clef.shape <= ClefBassDown8);
  int32_t shape = 1, step = 2, octave = 0;
  switch (clef.shape) {
    case ClefTreble: break;
    case ClefTrebleUp8: octave = 1; break;
    case ClefTrebleDown8: octave = 2; break;
    case ClefBass: shape = 2, step = 6; break;
    case ClefBassUp8: shape = 2, step = 6, octave = 1; break;
    case ClefBassDown8: shape = 2, step = 6, octave = 2; break;
    // The remaining shapes are all written as shape 3, with the step taken from the clef's own
    // line: pitchposn 0 is the middle line, step 4.
    default: shape = 3, step = 4 - clef.pitchposn; break;
  }
  Body b;
  b.Byte(shape), b.Byte(step), b.Byte(octave);
  // Turns the step back into a p value for the height: a treble clef at step 2 gives p = 2 and 8 *
  // 2 - 32 = -16.
  const int32_t p = 4 - step;
  b.TagPoint(1, x - U(24), U(8 * p - 32));
  // Every clef after the staff's first gets tag 38, the same tag that grace notes carry.
  if (c.firstClefDone) b.TagEmpty(38);
  c.firstClefDone = true;
  out.Chunk("clef", b);
}

void Keys(Out& out, int32_t key, int32_t x) {
  const int32_t k = std::abs(key);
  QZ_CHECK(k <= 7);
  Body b;
  // Positive keys stay 1 to 7 and negative ones become 8 to 14, so -3 is written as 10.
  b.Byte(key > 0 ? key : key < 0 ? 7 + k : 0);
  // Moves left by 6 units for each sign, so a longer signature starts farther left.
  b.TagPoint(1, x - U(6 * k), 0);
  out.Chunk("keys", b);
}

void Time(Out& out, const MscriptTimeSignature& t, int32_t x) {
  Body b;
  // Signatures shown as a symbol have negative codes in place of their numbers: -1 when the lower
  // number is 4, otherwise -2.
  if (t.showasalpha) b.Byte(t.bottom == 4 ? -1 : -2), b.Byte(-1);
  else b.Byte(t.top), b.Byte(t.bottom);
  b.TagPoint(1, x, 0);
  out.Chunk("time", b);
}

void Barlines(Out& out, uint8_t type) {
  auto barl = [&](int32_t kind) {
    Body b;
    b.Byte(kind), b.Byte(1), b.Short(1);
    out.Chunk("barl", b);
  };
  auto rept = [&](int32_t code) {
    Body b;
    b.Short(10), b.Byte(code);
    out.Chunk("rept", b);
  };
  // Each sign is built from its strokes and repeat marks in sequence. A back-to-back repeat shares
  // one thick stroke between its two thin ones. An unknown type stops the engine.
  switch (type) {
    case BarSingle: barl(1); break;
    case BarDouble: barl(1), barl(1); break;
    case BarLeftRepeat: rept(2), barl(1), barl(2); break;
    case BarThinThick: barl(1), barl(2); break;
    case BarBackToBackRepeat: rept(2), barl(1), barl(2), barl(1), rept(1); break;
    case BarRightRepeat: barl(2), barl(1), rept(1); break;
    default: EngineAbort(__FILE__, __LINE__);
  }
}

struct DynamicCode {
  // The offset moves the sign left of its item, in score units before conversion.
  int32_t code, offset;
};
// Indexed by type minus DynPPPP, so the rows must keep the order of the dynamic types.
const DynamicCode kDynamics[] = {{1, -32}, {2, -24}, {3, -16}, {4, -8},  {5, -16},  {6, -16},  {7, -8},  {8, -16},
                                 {9, -24}, {10, -32}, {15, -16}, {12, -16}, {14, -16}, {13, -24}, {13, -24}, {15, -24},
                                 {15, -24}};

int32_t DynamicRow(const MscriptDynamic& d) { return PointHigh(d.corners[0]); }

void HairpinStart(Out& out, StaffContext& c, int32_t i) {
  const MscriptDynamic& d = c.Stave().dynamics[i];
  // A hairpin may be started only once; its number is kept by its index in the stave until
  // HairpinEnd needs it.
  QZ_CHECK(gState.hairpinIds[size_t(i)] < 0);
  gState.hairpinIds[size_t(i)] = gState.hairpinCount++;
  Body b;
  b.Byte(d.type == HairpinDim ? 1 : 2);
  b.TagShort(18, gState.hairpinIds[size_t(i)]);
  b.TagPoint(1, U(d.c0 - c.barLeft) - c.sliceX, U(DynamicRow(d) - 64));
  b.TagShort(28, 2);
  out.Chunk("hrpn", b);
}
void HairpinEnd(Out& out, StaffContext& c, int32_t i) {
  const MscriptDynamic& d = c.Stave().dynamics[i];
  // The start must already have been written.
  QZ_CHECK(gState.hairpinIds[size_t(i)] >= 0);
  Body b;
  b.Byte(0);
  b.TagPoint(1, U(d.c1 - c.barLeft) - c.sliceX, U(DynamicRow(d) - 64));
  b.TagShort(18, gState.hairpinIds[size_t(i)]);
  out.Chunk("hrpn", b);
}

// The hairpin marks of the group on one side of the time-slice (left: x not right of it).
void Hairpins(Out& out, StaffContext& c, int32_t bar, int32_t from, int32_t to, bool left) {
  MscriptStave& st = c.Stave();
  // Starts go first, so a hairpin that begins and ends in the same group has its number before its
  // end asks for it.
  for (int32_t pass = 0; pass < 2; ++pass)
    for (int32_t i = 0; i < st.dynamicCount; ++i) {
      const MscriptDynamic& d = st.dynamics[i];
      if (!IsHairpin(d) || !HasBothEnds(d)) continue;
      const bool start = pass == 0;
      const int32_t b = start ? d.startBar : d.endBar, item = start ? d.startItem : d.endItem;
      if (b != bar || item < from || item >= to) continue;
      const int32_t x = U((start ? d.c0 : d.c1) - c.barLeft) - c.sliceX;
      // Group calls this twice. Marks at or left of the slice go before the items and the rest
      // after them, so each mark falls in exactly one of the two calls.
      if ((x <= 0) != left) continue;
      start ? HairpinStart(out, c, i) : HairpinEnd(out, c, i);
    }
}

void Dynamics(Out& out, StaffContext& c, const MscriptBar& bar, int32_t barIndex, int32_t from, int32_t to) {
  MscriptStave& st = c.Stave();
  for (int32_t i = 0; i < st.dynamicCount; ++i) {
    const MscriptDynamic& d = st.dynamics[i];
    // Hairpins are handled by Hairpins. The half-open item range puts each sign into one group
    // only.
    if (IsHairpin(d) || d.startBar != barIndex || d.startItem < from || d.startItem >= to) continue;
    QZ_CHECK(d.type >= DynPPPP && d.type <= DynSFPP);
    const DynamicCode& code = kDynamics[d.type - DynPPPP];
    Body b;
    b.Byte(code.code);
    b.TagPoint(1, ItemX(c, bar.items[d.startItem]) + U(code.offset), U(DynamicRow(d) + 16 - 64));
    out.Chunk("dynm", b);
  }
}

void Texts(Out& out, StaffContext& c, const MscriptBar& bar, int32_t barIndex, int32_t from, int32_t to) {
  MscriptStave& st = c.Stave();
  for (int32_t i = 0; i < st.textCount; ++i) {
    const MscriptText& t = st.texts[i];
    if (t.bar != barIndex || t.item < from || t.item >= to || t.text[0] == 0) continue;
    Body b;
    b.Long(StringOffset(StaveTextString(t)));
    b.TagShort(13, FontFor(t));
    b.TagPoint(1, ItemX(c, bar.items[t.item]), U(t.abot - 64));
    // Chord symbols and plain texts share the same fields and differ only in the chunk name.
    out.Chunk(IsChordSymbol(t) ? "chrd" : "text", b);
  }
}

bool Later(Rational a, Rational t) {
  // Compares by cross products in 64 bits, which avoids both division and overflow: 3/8 is later
  // than 1/4 because 12 > 8. An unset time is not later than anything.
  return !IsRationalUnset(a) &&
         int64_t(RationalNumerator(a)) * RationalDenominator(t) > int64_t(RationalNumerator(t)) * RationalDenominator(a);
}

// Gives the bar's beams numbers unique in the file and counts the chords of each tuplet. It
// changes the bar, because RenumberTupletIds rewrites its tuplet ids, and it must run before any
// chord of the bar is written.
void PrepareBarIds(StaffContext& c, MscriptBar& bar) {
  c.beamIds.assign(100, -1);
  for (int32_t i = 0; i < bar.itemCount; ++i) {
    const MscriptBarItem& it = bar.items[i];
    if (it.tag != TagChord || it.chord.nofnodes <= 1) continue;
    QZ_CHECK(it.chord.beamId >= 0 && it.chord.beamId < 100);
    int32_t& id = c.beamIds[size_t(it.chord.beamId)];
    // The first chord of a beam draws the number and the others find it set.
    if (id < 0) id = gState.beamIds++;
  }
  const int32_t tuplets = RenumberTupletIds(bar);
  c.tupletNodes.assign(size_t(std::max(tuplets, 0)), 0);
  for (int32_t i = 0; i < bar.itemCount; ++i)
    if (bar.items[i].tag == TagChord && bar.items[i].chord.tupletID >= 0 && bar.items[i].chord.tupletID < tuplets)
      ++c.tupletNodes[size_t(bar.items[i].chord.tupletID)];
}

// Writes the items from up to but not including to, under one event time-slice at t. The range may
// be empty: the slice is then written at x 0 with no items.
void Group(Out& out, StaffContext& c, MscriptBar& bar, int32_t b, int32_t from, int32_t to, Rational t, bool lastBar) {
  MscriptStave& st = c.Stave();
  const bool zero = RationalNumerator(t) == 0;
  if (zero) {
    // The start of a bar is placed relative to the start of the one before, which makes it the
    // previous bar's width. With closing lines at 300 and 700, bar 2 starts at 400.
    const int32_t x = b >= 1 ? ClosingRight(st, b - 1) - (b >= 2 ? ClosingRight(st, b - 2) : 0) : 0;
    TimeSlice(out, 1, bar.barstart, U(x), U(st.size));
  }
  int32_t lead = from;
  // The slice stands at the first timed chord that is not a grace chord, since clefs, keys and
  // graces lie to its left. Without one it stands at the group's first item.
  for (int32_t i = from; i < to; ++i)
    if (bar.items[i].tag == TagChord && bar.items[i].chord.notes[0].shape != ShapeGrace &&
        !IsRationalUnset(bar.items[i].chord.starttime)) {
      lead = i;
      break;
    }
  // Must be cleared first: ItemX subtracts sliceX, so the old group's value would shift the new
  // one.
  c.sliceX = 0;
  c.sliceX = lead < to ? ItemX(c, bar.items[lead]) : 0;
  TimeSlice(out, 2, t, c.sliceX, U(st.size));
  Texts(out, c, bar, b, from, to);
  Hairpins(out, c, b, from, to, true);
  // Grace offsets count back from the last grace chord of the group (per stem side on a stave of
  // two parts).
  const bool twoParts = c.parts.end - c.parts.first > 1;
  std::vector<int32_t> grace(size_t(std::max(to - from, 0)), 0);
  for (int32_t side = 0; side < 2; ++side) {
    int32_t n = 0;
    for (int32_t i = to - 1; i >= from; --i) {
      const MscriptBarItem& it = bar.items[i];
      if (it.tag != TagChord || it.chord.notes[0].shape != ShapeGrace) continue;
      // With two parts, stems up and stems down are counted separately, so the graces of one part
      // don't push back those of the other.
      if (twoParts && (it.chord.stemup != 0) != (side == 0)) continue;
      if (!twoParts && side == 1) continue;
      // Counting from the right, three graces get -3, -2 and -1, so the one nearest the main note
      // has the smallest offset.
      grace[size_t(i - from)] = -(++n);
    }
  }
  for (int32_t i = from; i < to; ++i) {
    MscriptBarItem& it = bar.items[i];
    const int32_t x = ItemX(c, it);
    switch (it.tag) {
      case TagChord: {
        // Slurs carried over from the previous system open just before the first event, provided
        // it falls in the group at time 0 of the first bar.
        if (!c.firstEventDone && b == 0 && zero) EdgeHalves(out, c, true);
        c.firstEventDone = true;
        if (IsRestChord(it.chord)) Rest(out, c, bar, i, x);
        else {
          const bool isGrace = it.chord.notes[0].shape == ShapeGrace;
          StemAndNotes(out, c, bar, b, i, x, isGrace ? &grace[size_t(i - from)] : nullptr);
        }
        break;
      }
      case TagClef: {
        const bool first = !c.firstClefDone;
        Clef(out, c, it.clef, x);
        // A staff whose first bar has no key item gets an explicit empty key right after its first
        // clef.
        if (first && b == 0 && FindFirstKeyItem(bar) < 0) Keys(out, 0, 0);
        break;
      }
      case TagKeySignature: Keys(out, it.keySignature.key, x); break;
      case TagTimeSignature: Time(out, it.timeSignature, x); break;
      default:
        // An invented empty bar shows no line, but slurs running into the next system still have
        // to be ended below.
        if (!IsInventedEmptyBar(c.System(), b)) Barlines(out, it.barline.type);
        if (lastBar && i == bar.itemCount - 1) EdgeHalves(out, c, false);
        break;
    }
  }
  Dynamics(out, c, bar, b, from, to);
  Hairpins(out, c, b, from, to, false);
}

void Staff(Out& out, StaffContext& c) {
  MscriptStave& st = c.Stave();
  // Hairpin numbers are kept by index within one stave, so they are cleared for each.
  gState.hairpinIds.assign(size_t(st.dynamicCount) + 1, -1);
  const long staf = out.Open("LIST", "staf");
  Body h;
  if (st.invented) h.TagEmpty(19);
  // Anchors the staff to the page, because left and top are page positions and not relative to the
  // system.
  h.TagId(3, "pghd");
  h.TagPoint(1, U(st.left), U(st.top));
  h.TagShort(48, U(st.width));
  h.TagShort(17, U(st.size));
  h.TagByte(29, 5);
  out.Chunk("sthd", h);
  for (int32_t b = 0; b < st.barCount; ++b) {
    MscriptBar& bar = st.bars[b];
    // Later bars measure from this bar's closing line, so every bar must end in one.
    QZ_CHECK(bar.itemCount > 0 && bar.items[bar.itemCount - 1].tag == TagBarline);
    PrepareBarIds(c, bar);
    c.barLeft = b > 0 ? ClosingRight(st, b - 1) : 0;
    // Groups by time: a group takes the items whose time is unset or not later than its own; the
    // first group stands at 0 even when the bar's first item is later.
    int32_t d = 0;
    Rational t = MakeRational(0, 1);
    for (;;) {
      // After the first round d is not later than its own time, so every later group takes at
      // least one item and the loop ends. Only the first group can be empty, when the bar's first
      // item comes after 0.
      int32_t e = d;
      while (e < bar.itemCount && !Later(GetBarItemTime(bar.items[e]), t)) ++e;
      Group(out, c, bar, b, d, e, t, b == st.barCount - 1);
      if (e >= bar.itemCount) break;
      d = e;
      // This item stopped the scan by being later, so its time is known to be set.
      t = GetBarItemTime(bar.items[d]);
    }
    // The next bar's tuplets start after this bar's, even when a tuplet id here had no chords.
    c.tupletBase += int32_t(c.tupletNodes.size());
  }
  if (st.barCount > 0) {
    const MscriptBar& last = st.bars[st.barCount - 1];
    // A last slice closes the staff at the time where the final bar ends; without it that bar
    // would have no right edge.
    Rational end = RationalAdd(IsRationalUnset(last.barstart) ? MakeRational(0, 1) : last.barstart,
                                GetBarDuration(&last));
    const int32_t width = ClosingRight(st, st.barCount - 1) - (st.barCount > 1 ? ClosingRight(st, st.barCount - 2) : 0);
    TimeSlice(out, 1, end, U(width), U(st.size));
  }
  out.Close(staf);
}

void WriteData(Out& out, MscriptScore& score) {
  const long data = out.Open("LIST", "data");
  const MscriptSystem* first = FirstSystemRecord(score);
  // Carried from staff to staff through StaffContext, so tuplet numbers stay unique over the whole
  // file.
  int32_t tupletBase = 0;
  for (int32_t p = 0; p < score.pageCount; ++p) {
    MscriptPage& page = score.pages[p];
    // Must come before the first U call for this page, since pages may differ in scale.
    gState.spacing = page.spacing;
    const long pl = out.Open("LIST", "page");
    Body h;
    h.TagShort(48, U(page.width));
    h.TagShort(17, U(page.height));
    Body v;
    // A private tag with the page's image path, resolution, skew and offsets.
    v.b.push_back('b'), v.b.push_back('m');
    v.Long(StringOffset(std::string(page.imagefpath, strnlen(page.imagefpath, kImagePathChars))));
    v.Long(gState.resolution << 12);
    // Shifted as an unsigned value, because the angle and the offsets may be negative. The shifts
    // place each number in a fixed-point form.
    v.Long(int32_t(uint32_t(page.skewangle) << 18));
    v.Long(int32_t(uint32_t(page.rowoffset) << 2));
    v.Long(int32_t(uint32_t(page.coloffset) << 2));
    h.Tag(255, v);
    out.Chunk("pghd", h);
    for (int32_t s = 0; s < page.systemCount; ++s) {
      MscriptSystem& sys = page.systems[s];
      const long sl = out.Open("LIST", "syst");
      Body sh;
      sh.TagPoint(1, U(sys.left), U(sys.top));
      sh.TagShort(48, U(sys.width));
      sh.TagShort(17, U(sys.height));
      out.Chunk("syhd", sh);
      for (int32_t k = 0; k < sys.staveCount; ++k) {
        StaffContext c;
        c.score = &score;
        // Staves are written in slot order, so a part keeps its place even where the stored order
        // of staves differs between systems.
        c.page = p, c.system = s, c.stave = ChainStaveOf(sys, k);
        // Slots beyond the first system's staves have no parts of their own and are written as
        // part 0.
        c.parts = first && k < first->staveCount ? GetSlotPartRange(k) : PartRange{0, 1};
        c.tupletBase = tupletBase;
        Staff(out, c);
        tupletBase = c.tupletBase;
      }
      out.Close(sl);
    }
    out.Close(pl);
  }
  out.Close(data);
}

}  // namespace

void FreeEngineNiffTables() {
  // Swapping with an empty vector releases the memory, which clear would keep. The strings and
  // fonts stay until the next export resets gState.
  decltype(gState.slurs)().swap(gState.slurs);
  std::vector<int32_t>().swap(gState.hairpinIds);
}

// Returns null on success, otherwise an error name. The steps depend on each other: the mean
// spacing before the fonts, the part slots before the setup, and fonts and strings before the
// first chunk.
const char* WriteEngineNiffFile(MscriptScore& score, const char* path) {
  if (!path) return "Xopenniff";
  // Clears what an earlier export left behind, its id counters included.
  gState = State{};
  gState.resolution = GetImageResolution();
  gState.spacing = MeanSpacing(score);
  // The slur tables are made before any file is opened, so running out of memory here has its own
  // error. Later on it counts as a failed write.
  try {
    BuildSlurTables(score);
  } catch (const std::bad_alloc&) {
    FreeEngineNiffTables();
    return "Xmemniff";
  }
  BuildPartSlots(score);
  const int32_t parts = CountExportParts(score);
  // Written beside the old file and renamed over it only once complete.
  FileSave save;
  FILE* f = File_BeginSave(&save, Utf8ToWide(path).c_str(), false, 0);
  if (!f) {
    FreeEngineNiffTables();
    return "Xopenniff";
  }
  bool ok = true;
  try {
    BuildFonts(score);
    BuildStrings(score);
    Out out(f);
    const long form = out.Open("RIFX", "NIFF");
    WriteSetup(out, score, parts);
    WriteData(out, score);
    // The outermost length is patched last, once everything inside it is written.
    out.Close(form);
  } catch (const WriteFailure&) {
    ok = false;
  } catch (const std::bad_alloc&) {
    ok = false;
  } catch (...) {
    // An engine stop: the old file stays as it was.
    File_CancelSave(&save);
    FreeEngineNiffTables();
    throw;
  }
  FreeEngineNiffTables();
  if (!ok) {
    File_CancelSave(&save);
    return "Xwritniff";
  }
  // Finishing the save can itself fail, and then the export is reported as failed although every
  // chunk was written.
  return File_FinishSave(&save) ? "Xwritniff" : nullptr;
}

}  // namespace quenz
