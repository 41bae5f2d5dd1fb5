// learnedrefs: makes the engine's learned references ("fssOLD", "nhOLD") from open music fonts.
// Every class is rendered at interlines of 6-50 pixels, varied (stroke weight, blur, noise,
// rotation, broken and touching strokes, scars of stave-line removal) with a fixed seed, and
// described with the engine's own feature code. Note heads are drawn among stave lines, ledger
// lines, stems and chord neighbours and cut the way the head finder cuts them. One sample in five
// is kept out of the fitting and written, with crops that are not heads, as the test share. Grace
// and filled head references that take many look-alikes (boxes the finder cuts from other ink) for
// few heads of their own are left out. Each head reference names the interlines of its renders
// (its first two reserved values, 1/1024 pixel), to which the finder holds grace references.
// Usage: learnedrefs <Learned folder> <test share file> <font folder> <brace font> <older
//        Emmentaler> <FreeSerif> <FreeSerif Bold> <FreeSerif Italic> <C059 Italic>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Quenz/Classcodes.h"
#include "Quenz/Edgefeat.h"
#include "Quenz/Findhead.h"
#include "Quenz/Intmath.h"
#include "Quenz/Muslref.h"

namespace {

// ---- deterministic random numbers (the engine of the standard library is fully specified) ----
struct Random {
  std::mt19937 engine;
  explicit Random(uint32_t seed) : engine(seed) {}
  double Uniform() { return engine() / 4294967296.0; }
  double Range(double a, double b) { return a + (b - a) * Uniform(); }
  int Int(int n) { return int(engine() % uint32_t(n)); }
  bool Chance(double p) { return Uniform() < p; }
  double Normal() {
    double s = 0;
    for (int i = 0; i < 6; ++i) s += Uniform();
    return (s - 3) * 1.41421356;
  }
};

// ---- images ----
struct Gray {  // coverage 0-255
  int w = 0, h = 0;
  std::vector<int> v;
  Gray(int w_, int h_) : w(w_), h(h_), v(size_t(w_) * size_t(h_), 0) {}
  int& at(int x, int y) { return v[size_t(y) * size_t(w) + size_t(x)]; }
};
struct Binary {  // 1 black
  int w = 0, h = 0;
  std::vector<uint8_t> v;
  uint8_t& at(int x, int y) { return v[size_t(y) * size_t(w) + size_t(x)]; }
  uint8_t get(int x, int y) const {
    return x < 0 || y < 0 || x >= w || y >= h ? 0 : v[size_t(y) * size_t(w) + size_t(x)];
  }
};

// ---- fonts ----
FT_Library gLibrary;

struct Design {
  FT_Face face = nullptr;
  double unitsPerSpace = 250;  // font units per staff space
  int index = 0;
};

FT_Face OpenFace(const std::string& path) {
  FT_Face f = nullptr;
  if (FT_New_Face(gLibrary, path.c_str(), 0, &f)) {
    std::fprintf(stderr, "learnedrefs: cannot open %s\n", path.c_str());
    std::exit(1);
  }
  return f;
}

// A glyph by name ("clefs.G") or by code point ("U+1D11E").
FT_UInt GlyphOf(FT_Face f, const std::string& name) {
  if (name.rfind("U+", 0) == 0) return FT_Get_Char_Index(f, FT_ULong(std::stoul(name.substr(2), nullptr, 16)));
  return FT_Get_Name_Index(f, name.c_str());
}

double GlyphHeightUnits(FT_Face f, FT_UInt g) {
  if (FT_Load_Glyph(f, g, FT_LOAD_NO_SCALE)) return 0;
  FT_BBox b;
  FT_Outline_Get_CBox(&f->glyph->outline, &b);
  return double(b.yMax - b.yMin);
}

struct Variation {
  double angle = 0;      // radians
  double weight = 0;     // emboldening, pixels (negative thins)
  double scale = 1;      // extra size factor
  bool flip = false;     // upside down (flags that stand on a stem's bottom end)
};

// Renders glyphs side by side (by their advances) as coverage, with 3 pixels of margin.
Gray RenderGlyphs(const Design& d, const std::vector<FT_UInt>& glyphs, double interline, const Variation& var) {
  double pxPerUnit = interline * var.scale / d.unitsPerSpace;
  FT_Set_Char_Size(d.face, 0, FT_F26Dot6(std::lround(pxPerUnit * d.face->units_per_EM * 64)), 72, 72);
  FT_Matrix m;
  double c = std::cos(var.angle), s = std::sin(var.angle), fy = var.flip ? -1 : 1;
  m.xx = FT_Fixed(c * 65536);
  m.xy = FT_Fixed(-s * fy * 65536);
  m.yx = FT_Fixed(s * 65536);
  m.yy = FT_Fixed(c * fy * 65536);
  // First pass: the union box; second: drawing.
  FT_BBox all{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  std::vector<FT_Pos> pens;
  FT_Pos pen = 0;
  for (FT_UInt g : glyphs) {
    pens.push_back(pen);
    if (FT_Load_Glyph(d.face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) continue;
    FT_Outline* o = &d.face->glyph->outline;
    if (var.weight != 0) FT_Outline_Embolden(o, FT_Pos(std::lround(var.weight * 64)));
    FT_Outline_Translate(o, pen, 0);
    FT_Outline_Transform(o, &m);
    FT_BBox b;
    FT_Outline_Get_CBox(o, &b);
    all.xMin = std::min(all.xMin, b.xMin);
    all.yMin = std::min(all.yMin, b.yMin);
    all.xMax = std::max(all.xMax, b.xMax);
    all.yMax = std::max(all.yMax, b.yMax);
    pen += d.face->glyph->advance.x;
  }
  const int margin = 3;
  int x0 = int(std::floor(all.xMin / 64.0)) - margin, y0 = int(std::floor(all.yMin / 64.0)) - margin;
  int w = int(std::ceil(all.xMax / 64.0)) + margin - x0, h = int(std::ceil(all.yMax / 64.0)) + margin - y0;
  if (w <= 0 || h <= 0 || w > 2000 || h > 4000) return Gray(1, 1);
  Gray out(w, h);
  std::vector<unsigned char> buffer(size_t(w) * size_t(h));
  for (size_t k = 0; k < glyphs.size(); ++k) {
    if (FT_Load_Glyph(d.face, glyphs[k], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) continue;
    FT_Outline* o = &d.face->glyph->outline;
    if (var.weight != 0) FT_Outline_Embolden(o, FT_Pos(std::lround(var.weight * 64)));
    FT_Outline_Translate(o, pens[k], 0);
    FT_Outline_Transform(o, &m);
    FT_Outline_Translate(o, -x0 * 64, -y0 * 64);
    std::fill(buffer.begin(), buffer.end(), 0);
    FT_Bitmap bm{};
    bm.rows = unsigned(h);
    bm.width = unsigned(w);
    // A positive pitch puts the outline's top row first, as the engine's bitmaps run (rows top
    // down); a negative one would store the glyph upside down.
    bm.pitch = w;
    bm.buffer = buffer.data();
    bm.num_grays = 256;
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Outline_Get_Bitmap(gLibrary, o, &bm);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.at(x, y) = std::max(out.at(x, y), int(buffer[size_t(y) * size_t(w) + size_t(x)]));
  }
  return out;
}

// ---- degradation ----
void Blur(Gray& g) {
  Gray t = g;
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      int sum = 0, n = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int xx = x + dx, yy = y + dy;
          if (xx < 0 || yy < 0 || xx >= g.w || yy >= g.h) continue;
          int k = (dx ? 1 : 2) * (dy ? 1 : 2);
          sum += k * t.at(xx, yy);
          n += k;
        }
      g.at(x, y) = sum / n;
    }
}

Binary Threshold(Gray& g, Random& rnd, double noise, int level) {
  Binary b;
  b.w = g.w;
  b.h = g.h;
  b.v.assign(g.v.size(), 0);
  for (size_t i = 0; i < g.v.size(); ++i) b.v[i] = g.v[i] + noise * rnd.Normal() > level ? 1 : 0;
  return b;
}

// Ink from (x0, y0) to (x1, y1), of the given thickness, set to value.
void Stroke(Binary& b, double x0, double y0, double x1, double y1, double thickness, uint8_t value) {
  double len = std::hypot(x1 - x0, y1 - y0);
  int steps = std::max(1, int(len * 2));
  double r = thickness / 2;
  for (int i = 0; i <= steps; ++i) {
    double x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
    for (int yy = int(std::floor(y - r)); yy <= int(std::ceil(y + r)); ++yy)
      for (int xx = int(std::floor(x - r)); xx <= int(std::ceil(x + r)); ++xx)
        if (xx >= 0 && yy >= 0 && xx < b.w && yy < b.h && std::hypot(xx - x, yy - y) <= r + 0.25) b.at(xx, yy) = value;
  }
}

// Rows of a removed stave line through the symbol: thin horizontal parts vanish, the rest stays.
void LineScars(Binary& b, Random& rnd, double interline) {
  int th = std::max(1, int(std::lround(interline * rnd.Range(0.07, 0.14))));
  double y = rnd.Range(0, interline);
  Binary orig = b;
  for (; y < b.h; y += interline) {
    int top = int(y);
    for (int x = 0; x < b.w; ++x) {
      if (orig.get(x, top - 1) || orig.get(x, top + th)) continue;
      for (int k = 0; k < th && top + k < b.h; ++k) b.at(x, top + k) = 0;
    }
  }
}

// Damage of a scan: a broken stroke (a thin white cut) or a touching stroke (a short stub).
void Damage(Binary& b, Random& rnd, double interline) {
  if (rnd.Chance(0.12)) {
    double x = rnd.Range(0, b.w), y = rnd.Range(0, b.h), a = rnd.Range(0, M_PI), len = interline * rnd.Range(0.3, 0.8);
    Stroke(b, x - std::cos(a) * len, y - std::sin(a) * len, x + std::cos(a) * len, y + std::sin(a) * len,
           std::max(0.8, interline * 0.05), 0);
  }
  if (rnd.Chance(0.10)) {
    // a stub from an ink pixel outwards, inside the margin
    for (int tries = 0; tries < 40; ++tries) {
      int x = rnd.Int(b.w), y = rnd.Int(b.h);
      if (!b.get(x, y)) continue;
      double a = rnd.Range(0, 2 * M_PI), len = interline * rnd.Range(0.05, 0.15);
      Stroke(b, x, y, x + std::cos(a) * len, y + std::sin(a) * len, std::max(1.0, interline * 0.1), 1);
      break;
    }
  }
}

Binary Crop(const Binary& b) {
  int x0 = b.w, y0 = b.h, x1 = -1, y1 = -1;
  for (int y = 0; y < b.h; ++y)
    for (int x = 0; x < b.w; ++x)
      if (b.v[size_t(y) * size_t(b.w) + size_t(x)]) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  Binary c;
  if (x1 < 0) return c;
  c.w = x1 - x0 + 1;
  c.h = y1 - y0 + 1;
  c.v.resize(size_t(c.w) * size_t(c.h));
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) c.at(x, y) = b.get(x0 + x, y0 + y);
  return c;
}

// A scan of coverage: blurred or not, with or without noise, at a varying threshold.
Binary Scan(Gray g, Random& rnd, double interline) {
  if (rnd.Chance(0.5)) Blur(g);
  if (interline > 14 && rnd.Chance(0.4)) Blur(g);
  // One draw a statement: a call's arguments are evaluated in an order each compiler picks for
  // itself (gcc and clang pick opposite ones), and the references must be the same bytes from every
  // build. The threshold is drawn first, as the gcc builds always drew it.
  const int level = int(rnd.Range(90, 170));
  const double noise = rnd.Chance(0.5) ? rnd.Range(5, 45) : 0;
  return Threshold(g, rnd, noise, level);
}

// One degraded rendering of glyphs, cropped to its ink.
Binary Degrade(Gray g, Random& rnd, double interline, bool scars) {
  Binary b = Scan(std::move(g), rnd, interline);
  if (scars && rnd.Chance(0.3)) LineScars(b, rnd, interline);
  Damage(b, rnd, interline);
  return Crop(b);
}

// ---- samples and fitting ----
struct Sample {
  int label;  // class code, head shape, or below 0 for a crop that is not a head (-1 - its kind)
  int design;
  double interline;
  Binary image;
  std::vector<uint8_t> features;
  int headWidth = 0;  // the head's columns, for head-finder boxes
  // Breve, whole and half rests draw alike and differ by their place on the stave: their box top
  // below the line they hang from or sit on (1/1024 pixel), as a page places them.
  bool placed = false;
  int32_t topBelowLine = 0;
};

// The place of a rest of class 40-42 on its stave: a breve rest fills a space from the line above,
// a whole rest hangs from a line, a half rest sits on one. The ink left after the line's removal
// starts up to a line's half thickness off the line.
int32_t RestTopBelowLine(int code, int height, double interline, Random& rnd) {
  double top = code == 42 ? -(height - 1) + interline * rnd.Range(-0.1, 0.05) : interline * rnd.Range(-0.05, 0.1);
  return int32_t(std::lround(top * 1024));
}

constexpr double kBands[] = {6, 8, 11, 15, 21, 29, 51};
constexpr int kBandCount = 6;
int BandOf(double interline) {
  int k = 0;
  while (k + 1 < kBandCount && interline >= kBands[k + 1]) ++k;
  return k;
}

// Log-uniform interlines over a band, so that every band gets its share.
double InterlineFor(Random& rnd, int i, int n) {
  int band = i * kBandCount / n;
  return std::exp(rnd.Range(std::log(kBands[band]), std::log(kBands[band + 1] - 0.01)));
}

// Mean and spread code per feature, two features to a word.
void FitWords(const std::vector<const Sample*>& group, int first, int count, uint8_t* words, double widen) {
  for (int f = 0; f < count; ++f) {
    double sum = 0, sum2 = 0;
    for (const Sample* s : group) {
      double x = s->features[size_t(first + f)];
      sum += x;
      sum2 += x * x;
    }
    double n = double(group.size()), mean = sum / n, var = std::max(0.0, sum2 / n - mean * mean);
    words[2 * f] = uint8_t(std::lround(std::min(255.0, mean)));
    words[2 * f + 1] = uint8_t(quenz::EdgeSpreadCode(var * widen + 4));
  }
}

void PutLE(std::vector<uint8_t>& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string temp = path + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}


// The head finder's acceptance limit for a head of a shape on a page of this interline.
int32_t HeadLimit(int shape, double interline) {
  if (shape == 0) return interline < 5.5 ? 3280 : 3440;
  if (shape == 1) return interline < 12.5 ? 3390 : 3280;
  return 3000;
}

// A head reference is as narrow as its own renders allow: the smallest spread under which nearly
// all of them stay within the finder's limit. A wider one accepts parts of larger heads, clefs and
// beams for heads as well; which spread a group needs depends on how alike its renders are.
void FitHeadWords(const std::vector<const Sample*>& group, int shape, int band, uint8_t* words) {
  const double kSpreads[] = {0.1, 0.15, 0.2, 0.25, 0.3, 0.35, 0.4, 0.5};
  // A grace box is narrow and cut close, so strokes of time signatures, of heads on ledger lines
  // and of stems on beams that fill it look much like a small head: a grace reference holds nine
  // renders in ten, not 98 in a hundred, which is narrow enough to turn some of them away while the
  // grace heads themselves stay well inside the limit. (The clef's stroke at the start of a
  // stave's search lines still passes the references of coarser interlines, which the finder
  // therefore uses only near the interlines they were fitted on.)
  const double kKept = shape == 4 ? 0.90 : 0.98;
  // At the smallest interlines the hole of a hollow head closes in many renders, and the finder
  // compares every candidate with the references of all sizes: wider, these references would take
  // any filled head, at any size, for a hollow one as well.
  if (shape == 1 && band == 0) {
    FitWords(group, 0, 90, words, 0.2);
    return;
  }
  for (double widen : kSpreads) {
    FitWords(group, 0, 90, words, widen);
    size_t kept = 0;
    for (const Sample* s : group) kept += quenz::EdgeFeatureDistance(s->features.data(), words, 90) <= HeadLimit(shape, s->interline);
    if (double(kept) >= kKept * double(group.size())) return;
  }
}

// ---- note heads among stave lines, stems and neighbours, cut as the head finder cuts them ----
struct HeadSpec {
  int shape;
  const char* emmentaler;
  const char* freeSerif;
  double smallest, largest;  // the size against a normal head's
};
// Grace heads are engraved at about 60 to 72 % of a normal head, most often near 70 %.
constexpr HeadSpec kHeads[] = {{0, "noteheads.s2", "U+1D158", 0.95, 1.05},
                               {1, "noteheads.s1", "U+1D157", 0.95, 1.05},
                               {2, "noteheads.s0", "U+1D15D", 0.95, 1.05},
                               {4, "noteheads.s2", "U+1D158", 0.6, 0.72}};

void Paste(Gray& canvas, const Gray& g, int x0, int y0) {
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      int cx = x0 + x, cy = y0 + y;
      if (cx >= 0 && cy >= 0 && cx < canvas.w && cy < canvas.h)
        canvas.at(cx, cy) = std::max(canvas.at(cx, cy), g.v[size_t(y) * size_t(g.w) + size_t(x)]);
    }
}
void FillRect(Gray& canvas, double x0, double y0, double x1, double y1) {
  for (int y = std::max(0, int(std::lround(y0))); y < std::min(canvas.h, int(std::lround(y1))); ++y)
    for (int x = std::max(0, int(std::lround(x0))); x < std::min(canvas.w, int(std::lround(x1))); ++x) canvas.at(x, y) = 255;
}
// The columns of a rendering that hold ink.
void InkColumns(const Gray& g, int& first, int& last) {
  first = g.w, last = -1;
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x)
      if (g.v[size_t(y) * size_t(g.w) + size_t(x)] > 127) first = std::min(first, x), last = std::max(last, x);
}

struct HeadScene {
  Gray canvas{1, 1};
  double row = 0;          // the head's centre row
  int left = 0, right = 0; // the head's columns
  bool onLine = false;
};

// The nine stave lines around a centre row, on a line or in a space.
void StaveLines(Gray& c, double il, double cy, bool onLine, double th) {
  double offset = onLine ? 0 : il / 2;
  for (int k = -4; k <= 4; ++k) FillRect(c, 0, cy + offset + k * il - th / 2, c.w, cy + offset + k * il + th / 2);
}

double LineThickness(Random& rnd, double il) { return std::max(1.0, std::round(il * rnd.Range(0.08, 0.14))); }

// Stave lines (or a ledger line) around a centre row, on a line or in a space.
void DrawLines(Gray& c, Random& rnd, double il, double cy, bool onLine, int left, int right) {
  double th = LineThickness(rnd, il);
  double offset = onLine ? 0 : il / 2;
  if (rnd.Chance(0.25)) {  // a ledger line through or beside the head, nothing else
    double y = cy + offset - (onLine ? 0 : (rnd.Chance(0.5) ? il : 0));
    FillRect(c, left - 0.35 * il, y - th / 2, right + 0.35 * il, y + th / 2);
    return;
  }
  StaveLines(c, il, cy, onLine, th);
}

// The scenes a head is drawn in. Each scene has references of its own, so that the ink of chord
// neighbours and ledger lines does not widen the references of heads that stand alone; the mixed
// scene draws stave lines or a single ledger line and, now and then, one neighbour.
enum HeadSceneKind { kStave, kStaveChord, kLedgers, kLedgerChord, kHeadScenes, kMixed = kHeadScenes };


// A head outside the stave: ledger lines from the head towards the stave (on the side toStave,
// 1 below), through the head when it sits on a line, and beyond it when a chord goes on further
// out; the stave's lines follow after the ledgers.
void DrawLedgers(Gray& c, Random& rnd, double il, double cy, bool onLine, int left, int right, int toStave,
                 bool further) {
  // engravers often draw ledger lines heavier than stave lines, up to a quarter interline
  double th = std::max(1.0, std::round(il * rnd.Range(0.08, 0.26))), reach = il * rnd.Range(0.25, 0.45);
  double first = onLine ? 0 : il / 2;  // the nearest line towards the stave
  int ledgers = 1 + rnd.Int(3);
  for (int k = 0; k < ledgers + 5; ++k) {
    double y = cy + toStave * (first + k * il);
    if (k < ledgers) FillRect(c, left - reach, y - th / 2, right + reach, y + th / 2);
    else FillRect(c, 0, y - th / 2, c.w, y + th / 2);
  }
  if (further) {  // the ledger of the next head out
    double y = cy - toStave * (onLine ? il : il / 2);
    FillRect(c, left - reach, y - th / 2, right + reach, y + th / 2);
  }
}

// The head finder's box around a head, from the page.
Binary CutHeadBox(const Binary& page, double row, int left, int right, double il, int shape) {
  double e = shape == 2 ? 0.66 : shape == 4 ? 0.41 : 0.62, k = shape == 4 ? 0.07 : 0.105;
  int w = right - left;
  int r0 = int(std::lround(row - e * il)), r1 = int(std::lround(row + e * il));
  int c0 = int(std::lround(left - k * w)), c1 = int(std::lround(right + k * w));
  Binary b;
  b.w = c1 - c0 + 1;
  b.h = r1 - r0 + 1;
  b.v.resize(size_t(b.w) * size_t(b.h));
  for (int y = 0; y < b.h; ++y)
    for (int x = 0; x < b.w; ++x) b.at(x, y) = page.get(c0 + x, r0 + y);
  return b;
}

struct ClassSpec {
  int code;
  std::vector<std::string> emmentaler;  // glyph names in both Emmentalers
  std::vector<std::string> freeSerif;   // code points, empty when the block has no such symbol
  bool flip = false;                    // the Emmentaler glyph is drawn upside down
  bool flipFree = false;                // the FreeSerif glyph is drawn upside down
  bool digits = false;                  // time-signature numerals: FreeSerif Bold digits as well
};

std::vector<ClassSpec> Classes() {
  auto u = [](std::initializer_list<const char*> l) { return std::vector<std::string>(l.begin(), l.end()); };
  std::vector<ClassSpec> c = {
      // The block's U+1D13A is a multi-bar rest, not a breve rest.
      {40, u({"rests.M1"}), {}},                  {41, u({"rests.0"}), u({"U+1D13B"})},
      {42, u({"rests.1"}), u({"U+1D13C"})},       {43, u({"rests.2"}), u({"U+1D13D"})},
      {44, u({"rests.3"}), u({"U+1D13E"})},       {45, u({"rests.4"}), u({"U+1D13F"})},
      {46, u({"rests.5"}), u({"U+1D140"})},       {47, u({"rests.6"}), u({"U+1D141"})},
      {61, u({"flags.u3"}), u({"U+1D16E"})},      {62, u({"flags.u4"}), u({"U+1D16F"})},
      {63, u({"flags.u5"}), u({"U+1D170"})},      {64, u({"flags.u6"}), u({"U+1D171"})},
      {71, u({"flags.d3"}), u({"U+1D16E"})},      {72, u({"flags.d4"}), u({"U+1D16F"})},
      {73, u({"flags.d5"}), u({"U+1D170"})},      {74, u({"flags.d6"}), u({"U+1D171"})},
      {80, u({"clefs.G"}), u({"U+1D11E"})},       {81, u({"clefs.F"}), u({"U+1D122"})},
      {82, u({"clefs.C"}), u({"U+1D121"})},       {90, u({"accidentals.sharp"}), u({"U+266F"})},
      {91, u({"accidentals.flat"}), u({"U+266D"})}, {92, u({"accidentals.natural"}), u({"U+266E"})},
      {93, u({"accidentals.doublesharp"}), u({"U+1D12A"})}, {94, u({"accidentals.flatflat"}), u({"U+1D12B"})},
      {100, u({"scripts.sforzato"}), u({"U+1D17B"})}, {101, u({"scripts.staccato"}), {}},
      {102, u({"scripts.tenuto"}), {}},           {103, u({"scripts.umarcato"}), u({"U+1D17F"})},
      {104, u({"scripts.dmarcato"}), {}},         {105, u({"scripts.ustaccatissimo"}), {}},
      {106, u({"scripts.dstaccatissimo"}), {}},   {107, u({"scripts.ufermata"}), u({"U+1D110"})},
      {108, u({"scripts.dfermata"}), u({"U+1D111"})}, {109, u({"scripts.upbow"}), u({"U+1D1AB"})},
      {110, u({"scripts.downbow"}), u({"U+1D1AA"})}, {120, u({"scripts.trill"}), {}},
      {121, u({"scripts.mordent"}), {}},          {122, u({"scripts.prall"}), {}},
      {130, u({"scripts.segno"}), u({"U+1D10B"})}, {131, u({"scripts.coda"}), u({"U+1D10C"})},
      {140, u({"dots.dot"}), {}},                 {150, u({"dots.dot"}), {}},
      {160, u({"pedal.Ped"}), u({"U+1D1AE"})},    {161, u({"pedal.*"}), u({"U+1D1AF"})},
      // The dynamics' codes are the engine's (pppp 300 up to sfpp 316, Classcodes.cpp).
      {303, u({"p"}), {}},                        {302, u({"p", "p"}), {}},
      {304, u({"m", "p"}), {}},                   {305, u({"m", "f"}), {}},
      {306, u({"f"}), {}},                        {307, u({"f", "f"}), {}},
      {311, u({"s", "f"}), {}},                   {313, u({"s", "f", "z"}), {}},
      {312, u({"f", "z"}), {}},                   {310, u({"f", "p"}), {}},
      {490, u({"timesig.C44"}), u({"U+1D134"})},  {491, u({"timesig.C22"}), u({"U+1D135"})},
  };
  for (ClassSpec& s : c) s.flipFree = s.code >= 71 && s.code <= 74;  // 71-74 from the up flags
  // A dynamic learned under another mark's code is read as that mark on every page: its letters
  // must spell the name the engine gives its code.
  for (const ClassSpec& s : c) {
    if (s.code < 300 || s.code > 316) continue;
    std::string letters;
    for (const std::string& e : s.emmentaler) letters += e;
    const char* name = quenz::ClassCodeName(s.code);
    if (!name || letters != name) {
      std::fprintf(stderr, "learnedrefs: the dynamic \"%s\" is under class %d (%s)\n", letters.c_str(), s.code,
                   name ? name : "no name");
      std::exit(1);
    }
  }
  const char* names[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
  for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 12, 16}) {
    ClassSpec s{quenz::kTimeDigitBase + n, {}, {}};
    if (n >= 10) s.emmentaler = {names[n / 10], names[n % 10]};
    else s.emmentaler = {names[n]};
    for (const std::string& e : s.emmentaler) {
      char cp[16];
      std::snprintf(cp, sizeof cp, "U+%X", unsigned('0' + int(std::find(std::begin(names), std::end(names), e) - std::begin(names))));
      s.freeSerif.push_back(cp);
    }
    s.digits = true;
    c.push_back(s);
  }
  return c;
}

struct Fonts {
  std::vector<Design> emmentalerSizes;  // the optical sizes of the current Emmentaler
  Design older, freeSerif, freeSerifBold, brace;
  Design italics[2];  // the text faces tuplet numerals are set in
};

// ---- what a head box sees that is no such head ----
// The head finder pairs any left and right edges a head's width apart, so grace boxes also fall
// on the side of a whole or hollow head, on a filled head a stave position off, on clef and
// time-signature curves and on a beam where a stem meets it; and a grace head is as wide as the
// narrowest filled heads. Drawn to its box, each looks like the head it is not.
enum LookAlikeKind { kSideOfWhole, kSideOfHollow, kOffFilled, kClefCurve, kBeamAtStem, kGraceKinds,
                     kGraceHead = kGraceKinds, kLookAlikeKinds };

// Scan as `Scan` does, drawing the same numbers, but blurred and thresholded only around a head
// box: the rest of the canvas, many boxes large, is never read. Two blurs reach two pixels, so
// the box comes out as a whole scan would give it.
Binary ScanAround(Gray g, Random& rnd, double il, double row, int left, int right, int shape) {
  const double e = shape == 4 ? 0.41 : 0.62, k = shape == 4 ? 0.07 : 0.105;
  const int margin = 3, w = right - left;
  const int x0 = std::max(0, int(std::lround(left - k * w)) - margin), y0 = std::max(0, int(std::lround(row - e * il)) - margin);
  const int x1 = std::min(g.w, int(std::lround(right + k * w)) + margin + 1);
  const int y1 = std::min(g.h, int(std::lround(row + e * il)) + margin + 1);
  Gray window(std::max(1, x1 - x0), std::max(1, y1 - y0));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) window.at(x - x0, y - y0) = g.at(x, y);
  // the same calls, in the same order, as Scan and Threshold make
  bool blurWindow = x0 > 0 || y0 > 0 || x1 < g.w || y1 < g.h;
  auto blur = [&] {
    if (!blurWindow) return Blur(g);
    // a window at the canvas edge blurs as the canvas does; inside, its rim is never read
    Gray t = window;
    Blur(t);
    window = t;
  };
  if (rnd.Chance(0.5)) blur();
  if (il > 14 && rnd.Chance(0.4)) blur();
  if (!blurWindow)
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) window.at(x - x0, y - y0) = g.at(x, y);
  // drawn in Scan's order
  const int level = int(rnd.Range(90, 170));
  const double noise = rnd.Chance(0.5) ? rnd.Range(5, 45) : 0;
  Binary b;
  b.w = g.w;
  b.h = g.h;
  b.v.assign(g.v.size(), 0);
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      double n = rnd.Normal();
      if (x >= x0 && x < x1 && y >= y0 && y < y1) b.at(x, y) = window.at(x - x0, y - y0) + noise * n > level ? 1 : 0;
    }
  return b;
}

// A look-alike of the kind, cut as the box of a grace head (or of a filled head for kGraceHead).
Sample LookAlike(const Fonts& fonts, Random& rnd, double il, int kind) {
  const Design& d = rnd.Chance(0.25) ? fonts.older : fonts.emmentalerSizes[size_t(rnd.Int(8))];
  int size = int(std::ceil(il * 9));
  Gray c(size, size);
  double cy = size / 2.0;
  bool onLine = rnd.Chance(0.5);
  double row = cy;
  int left = 0, right = 0;
  int width = std::max(2, int(std::lround(il * rnd.Range(0.5, 0.8))));
  Variation var;
  var.angle = rnd.Range(-2, 2) * M_PI / 180;
  var.weight = il * rnd.Range(-0.02, 0.04);
  if (kind == kBeamAtStem) {
    StaveLines(c, il, cy, onLine, LineThickness(rnd, il));
    double slope = rnd.Range(-0.3, 0.3), bt = il * rnd.Range(0.42, 0.55), t = std::max(1.0, il * rnd.Range(0.09, 0.14));
    double x = size / 2.0 + rnd.Range(-0.3, 0.3) * il;
    bool up = rnd.Chance(0.5);  // the stem hangs below the beam (stem up) or rises above it
    for (int xx = 0; xx < size; ++xx)
      FillRect(c, xx, cy + slope * (xx - x) - bt / 2, xx + 1, cy + slope * (xx - x) + bt / 2);
    FillRect(c, x, up ? cy : 0, x + t, up ? size : cy);
    if (rnd.Chance(0.4)) {  // a second beam
      double gap = (up ? 1 : -1) * il * rnd.Range(0.7, 0.8);
      for (int xx = 0; xx < size; ++xx)
        FillRect(c, xx, cy + gap + slope * (xx - x) - bt / 2, xx + 1, cy + gap + slope * (xx - x) + bt / 2);
    }
    // the box's row is a stave position's: on the beam, or with the beam at its top or bottom
    row = cy + rnd.Range(-0.45, 0.45) * il;
    left = int(std::lround(x + t - width * rnd.Range(0.2, 0.8)));
    right = left + width;
  } else {
    const char* glyph = kind == kSideOfWhole ? "noteheads.s0" : kind == kSideOfHollow ? "noteheads.s1"
                      : kind == kOffFilled || kind == kGraceHead ? "noteheads.s2"
                      : rnd.Chance(0.2) ? "timesig.C44" : rnd.Chance(0.6) ? "clefs.G" : "clefs.F";
    if (kind == kGraceHead) var.scale = rnd.Range(0.6, 0.75);
    Gray g = RenderGlyphs(d, {GlyphOf(d.face, glyph)}, il, var);
    int x0 = size / 2 - g.w / 2, y0 = int(std::lround(cy - g.h / 2.0));
    if (kind == kClefCurve) y0 = int(std::lround(cy - rnd.Range(0.1, 0.9) * g.h));
    StaveLines(c, il, cy, onLine, LineThickness(rnd, il));
    Paste(c, g, x0, y0);
    int hl, hr;
    InkColumns(g, hl, hr);
    if (hr < 0) hl = hr = 0;
    if (kind == kClefCurve) {
      // a left edge of the glyph's ink on the box's row, as the edge pairing starts there
      int y = int(std::lround(cy)) - y0, at = -1;
      for (int x = 1; y >= 0 && y < g.h && x < g.w && at < 0; ++x)
        if (g.v[size_t(y) * size_t(g.w) + size_t(x)] > 127 && g.v[size_t(y) * size_t(g.w) + size_t(x - 1)] <= 127 &&
            rnd.Chance(0.5))
          at = x;
      left = x0 + (at < 0 ? hl : at);
    } else if (kind == kGraceHead) {
      width = hr + 1 - hl;
      left = x0 + hl;
      row = y0 + g.h / 2.0;
    } else {
      // the head's left or right side, on its own position or the next one
      left = rnd.Chance(0.5) ? x0 + hl : x0 + hr + 1 - width;
      if (kind == kOffFilled || rnd.Chance(0.5)) row = cy + (rnd.Chance(0.5) ? 1 : -1) * il / 2;
    }
    right = left + width;
  }
  const int shape = kind == kGraceHead ? 0 : 4;
  Binary page = ScanAround(std::move(c), rnd, il, row, left, right, shape);
  Sample s{-10 - kind, 0, il, CutHeadBox(page, row, left, right, il, shape), std::vector<uint8_t>(90)};
  s.headWidth = width;
  quenz::ComputeEdgeFeaturesWide(s.features.data(), s.image.v.data(), s.image.w, s.image.h);
  return s;
}

// The references of a shape worth keeping. A reference that takes many look-alikes for the few
// heads only it takes does more harm than good: the weakest such reference goes, one at a time,
// while the renders of the shape the others still take stay at least 99 % of those all took.
std::vector<bool> ChooseReferences(int shape, const std::vector<const quenz::HeadReference*>& refs,
                                   const std::vector<const Sample*>& heads, const std::vector<Sample>& lookAlikes) {
  const size_t n = refs.size();
  std::vector<bool> kept(n, true);
  auto takes = [&](size_t r, const Sample& s) {
    return quenz::HeadRefFitsInterline(*refs[r], s.interline * 1024) &&
           quenz::EdgeFeatureDistance(s.features.data(), refs[r]->edgeWords, 90) <= HeadLimit(shape, s.interline);
  };
  std::vector<std::vector<uint32_t>> headsTaken(n), lookAlikesTaken(n);
  std::vector<int> headCover(heads.size(), 0), lookAlikeCover(lookAlikes.size(), 0);
  for (size_t r = 0; r < n; ++r) {
    for (size_t k = 0; k < heads.size(); ++k)
      if (takes(r, *heads[k])) headsTaken[r].push_back(uint32_t(k)), ++headCover[k];
    for (size_t k = 0; k < lookAlikes.size(); ++k)
      if (takes(r, lookAlikes[k])) lookAlikesTaken[r].push_back(uint32_t(k)), ++lookAlikeCover[k];
  }
  size_t covered = 0;
  for (int c : headCover) covered += c > 0;
  const size_t least = size_t(std::ceil(0.99 * double(covered)));
  for (;;) {
    // the reference whose look-alikes taken by it alone most outweigh its heads taken alone
    double worst = 0;
    size_t pick = n, lost = 0;
    for (size_t r = 0; r < n; ++r) {
      if (!kept[r]) continue;
      size_t alone = 0, falseAlone = 0;
      for (uint32_t k : headsTaken[r]) alone += headCover[k] == 1;
      for (uint32_t k : lookAlikesTaken[r]) falseAlone += lookAlikeCover[k] == 1;
      double weight = double(falseAlone) / double(alone + 1);
      if (weight > worst && covered - alone >= least) worst = weight, pick = r, lost = alone;
    }
    if (pick == n || worst < 1.0) break;
    kept[pick] = false;
    covered -= lost;
    for (uint32_t k : headsTaken[pick]) --headCover[k];
    for (uint32_t k : lookAlikesTaken[pick]) --lookAlikeCover[k];
  }
  return kept;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    std::fprintf(stderr, "usage: learnedrefs <Learned folder> <test share> <Emmentaler folder> <brace font> "
                         "<older Emmentaler> <FreeSerif> <FreeSerif Bold> <FreeSerif Italic> <C059 Italic>\n");
    return 2;
  }
  const std::string outDir = argv[1], sharePath = argv[2], otfDir = argv[3];
  quenz::BuildMathTables();
  quenz::BuildEdgeFeatureTables();
  FT_Init_FreeType(&gLibrary);

  Fonts fonts;
  for (int size : {11, 13, 14, 16, 18, 20, 23, 26}) {
    Design d;
    d.face = OpenFace(otfDir + "/emmentaler-" + std::to_string(size) + ".otf");
    fonts.emmentalerSizes.push_back(d);
  }
  fonts.brace.face = OpenFace(argv[4]);
  fonts.older.face = OpenFace(argv[5]);
  fonts.freeSerif.face = OpenFace(argv[6]);
  fonts.freeSerifBold.face = OpenFace(argv[7]);
  fonts.italics[0].face = OpenFace(argv[8]);
  fonts.italics[1].face = OpenFace(argv[9]);
  // A filled note head is 1.088 staff spaces tall in every design; it sets each font's scale.
  auto calibrate = [](Design& d, const char* head) {
    double h = GlyphHeightUnits(d.face, GlyphOf(d.face, head));
    d.unitsPerSpace = h > 0 ? h / 1.088 : 250;
  };
  for (Design& d : fonts.emmentalerSizes) calibrate(d, "noteheads.s2");
  calibrate(fonts.older, "noteheads.s2");
  calibrate(fonts.freeSerif, "U+1D158");
  fonts.freeSerifBold.unitsPerSpace = fonts.freeSerif.unitsPerSpace;
  for (Design& d : fonts.italics) d.unitsPerSpace = fonts.freeSerif.unitsPerSpace;
  fonts.brace.unitsPerSpace = fonts.emmentalerSizes[5].unitsPerSpace;

  Random rnd(20240611u);
  std::vector<Sample> fit, share;
  auto keep = [&](Sample&& s, int serial) { (serial % 5 == 4 ? share : fit).push_back(std::move(s)); };

  // ---- symbols ----
  const int kPerDesign = 150;
  for (const ClassSpec& spec : Classes()) {
    for (int design = 0; design < 3; ++design) {
      const std::vector<std::string>& names = design == 2 ? spec.freeSerif : spec.emmentaler;
      if (names.empty()) continue;
      for (int i = 0; i < kPerDesign; ++i) {
        double il = InterlineFor(rnd, i, kPerDesign);
        const Design* d = design == 1 ? &fonts.older
                        : design == 2 ? (spec.digits && rnd.Chance(0.5) ? &fonts.freeSerifBold : &fonts.freeSerif)
                                      : &fonts.emmentalerSizes[size_t(rnd.Int(8))];
        std::vector<FT_UInt> glyphs;
        for (const std::string& n : names) glyphs.push_back(GlyphOf(d->face, n));
        if (std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end()) break;
        Variation var;
        var.angle = rnd.Range(-2, 2) * M_PI / 180;
        var.weight = il * rnd.Range(-0.03, 0.05);
        var.scale = rnd.Range(0.95, 1.05);
        var.flip = design == 2 ? spec.flipFree : spec.flip;
        // Numerals of a time signature fill half the stave.
        if (spec.digits && design == 2) var.scale *= 2.0 * d->unitsPerSpace / GlyphHeightUnits(d->face, glyphs[0]);
        Binary b = Degrade(RenderGlyphs(*d, glyphs, il, var), rnd, il, true);
        if (b.w == 0 || b.w >= quenz::kEdgeFeatureLimit || b.h >= quenz::kEdgeFeatureLimit) continue;
        Sample s{spec.code, design, il, std::move(b), std::vector<uint8_t>(quenz::kSymbolFeatureBytes)};
        quenz::ComputeSymbolFeatures(s.features.data(), s.image.v.data(), s.image.w, s.image.h,
                                     int32_t(std::lround(il * 1024)));
        if (spec.code >= 40 && spec.code <= 42) {
          // Its own numbers, so that the other renders stay as they are.
          Random place(uint32_t(spec.code * 100000 + design * 1000 + i));
          s.placed = true;
          s.topBelowLine = RestTopBelowLine(spec.code, s.image.h, il, place);
        }
        keep(std::move(s), i);
      }
    }
  }

  // ---- braces, sampled every fourth row as the brace test samples them ----
  for (int i = 0; i < 120; ++i) {
    double il = InterlineFor(rnd, i, 120);
    double span = il * (8 + rnd.Range(3, 9));  // two five-line staves and the gap between them
    FT_UInt best = 0;
    double bestMiss = 1e9;
    for (FT_UInt g = 1; g < FT_UInt(fonts.brace.face->num_glyphs); g += 3) {
      double h = GlyphHeightUnits(fonts.brace.face, g) * il / fonts.brace.unitsPerSpace;
      if (std::fabs(h - span) < bestMiss) bestMiss = std::fabs(h - span), best = g;
    }
    Variation var;
    var.angle = rnd.Range(-1, 1) * M_PI / 180;
    var.weight = il * rnd.Range(-0.02, 0.04);
    var.scale = span / (GlyphHeightUnits(fonts.brace.face, best) * il / fonts.brace.unitsPerSpace);
    Binary full = Degrade(RenderGlyphs(fonts.brace, {best}, il, var), rnd, il, false);
    Binary b;
    b.w = full.w;
    b.h = full.h / 4;
    if (b.w < 2 || b.w > 250 || b.h < 2 || b.h >= quenz::kEdgeFeatureLimit) continue;
    b.v.resize(size_t(b.w) * size_t(b.h));
    for (int y = 0; y < b.h; ++y)
      for (int x = 0; x < b.w; ++x) b.at(x, y) = full.get(x, 4 * y);
    Sample s{quenz::kBraceClass, 0, il, std::move(b), std::vector<uint8_t>(quenz::kSymbolFeatureBytes)};
    quenz::ComputeSymbolFeatures(s.features.data(), s.image.v.data(), s.image.w, s.image.h,
                                 int32_t(std::lround(il * 1024)));
    fit.push_back(std::move(s));
  }

  // ---- tuplet numerals 2-6: italic text digits one to one and a half staff spaces tall ----
  // Their own numbers, so that the renders above stay as they are.
  for (int n = 2; n <= 6; ++n)
    for (int design = 0; design < 2; ++design) {
      Random own(uint32_t(20240611u + 104729u * uint32_t(n * 2 + design)));
      const Design& d = fonts.italics[design];
      const FT_UInt glyph = FT_Get_Char_Index(d.face, FT_ULong('0' + n));
      if (glyph == 0) continue;
      for (int i = 0; i < kPerDesign; ++i) {
        double il = InterlineFor(own, i, kPerDesign);
        // Below 11 pixels a staff space (under 150 dpi) the numerals are a few pixels tall and
        // read alike.
        if (BandOf(il) < 2) continue;
        Variation var;
        var.angle = own.Range(-2, 2) * M_PI / 180;
        var.weight = il * own.Range(-0.02, 0.04);
        var.scale = own.Range(0.95, 1.45) * d.unitsPerSpace / GlyphHeightUnits(d.face, glyph);
        Binary b = Degrade(RenderGlyphs(d, {glyph}, il, var), own, il, false);
        if (b.w == 0 || b.w >= quenz::kEdgeFeatureLimit || b.h >= quenz::kEdgeFeatureLimit) continue;
        Sample s{350 + n, design, il, std::move(b), std::vector<uint8_t>(quenz::kSymbolFeatureBytes)};
        quenz::ComputeSymbolFeatures(s.features.data(), s.image.v.data(), s.image.w, s.image.h,
                                     int32_t(std::lround(il * 1024)));
        keep(std::move(s), i);
      }
    }

  // ---- music references: one per class, design and interline band ----
  std::map<std::tuple<int, int, int>, std::vector<const Sample*>> groups;
  for (const Sample& s : fit) groups[{s.label, s.design, BandOf(s.interline)}].push_back(&s);
  std::vector<uint8_t> music;
  PutLE(music, 0);
  int32_t musicCount = 0;
  for (const auto& [key, group] : groups) {
    if (group.size() < 3) continue;
    const int code = std::get<0>(key), band = std::get<2>(key);
    quenz::MusicReference r{};
    const char* name = quenz::ClassCodeName(code);
    std::snprintf(r.name, sizeof r.name, "%s", name ? name : "?");
    r.classCode = code;
    FitWords(group, 0, 90, r.edgeWords, 0.8);
    FitWords(group, 90, 4, r.shapeWords, 0.8);
    double minW = 1e9, maxW = 0, minH = 1e9, maxH = 0;
    for (const Sample* s : group) {
      minW = std::min(minW, 100 * s->image.w / s->interline), maxW = std::max(maxW, 100 * s->image.w / s->interline);
      minH = std::min(minH, 100 * s->image.h / s->interline), maxH = std::max(maxH, 100 * s->image.h / s->interline);
    }
    // A pixel at the band's smallest interline, and a tenth, beyond what the renders showed.
    double pixel = 100 / kBands[band];
    r.minWidth = int32_t(std::floor(std::max(0.0, minW * 0.9 - pixel)));
    r.maxWidth = int32_t(std::ceil(maxW * 1.1 + pixel));
    r.minHeight = int32_t(std::floor(std::max(0.0, minH * 0.9 - pixel)));
    r.maxHeight = int32_t(std::ceil(maxH * 1.1 + pixel));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
    PutLE(music, r.value0);
    PutLE(music, r.value1);
    music.insert(music.end(), p + 8, p + 40);
    PutLE(music, r.classCode);
    music.insert(music.end(), r.edgeWords, r.edgeWords + 180);
    music.insert(music.end(), r.shapeWords, r.shapeWords + 8);
    for (int32_t v : {r.minWidth, r.maxWidth, r.minHeight, r.maxHeight}) PutLE(music, v);
    ++musicCount;
  }
  for (int i = 0; i < 4; ++i) music[size_t(i)] = uint8_t(uint32_t(musicCount) >> (8 * i));


  // ---- note heads ----
  std::vector<Sample> headFit, headShare;
  for (const HeadSpec& spec : kHeads) {
    // Chord neighbours a third away and the ledger lines between them reach into the box of a
    // hollow or whole head; these shapes are drawn in scenes of their own (filled heads take the
    // neighbours in their stride, grace heads seldom stand in chords).
    const bool scenes = spec.shape == 1 || spec.shape == 2;
    const int perDesign = scenes ? 720 * kHeadScenes : 720;
    for (int design = 0; design < 3; ++design) {
      // Each shape and design has its own numbers, so that the renders of one do not move when
      // another changes.
      Random rnd(uint32_t(20240611u + 7919u * uint32_t(spec.shape * 3 + design)));
      for (int i = 0; i < perDesign; ++i) {
        double il = InterlineFor(rnd, i, perDesign);
        const Design* d = design == 1 ? &fonts.older : design == 2 ? &fonts.freeSerif : &fonts.emmentalerSizes[size_t(rnd.Int(8))];
        FT_UInt glyph = GlyphOf(d->face, design == 2 ? spec.freeSerif : spec.emmentaler);
        Variation var;
        var.angle = rnd.Range(-2, 2) * M_PI / 180;
        var.weight = il * rnd.Range(-0.02, 0.04);
        var.scale = rnd.Range(spec.smallest, spec.largest);
        Gray head = RenderGlyphs(*d, {glyph}, il, var);
        int hl, hr;
        InkColumns(head, hl, hr);
        if (hr < 0) continue;
        int size = int(std::ceil(il * 7));
        HeadScene sc;
        sc.canvas = Gray(size, size);
        double cy = size / 2.0;
        int x0 = size / 2 - head.w / 2, y0 = int(std::lround(cy - head.h / 2.0));
        sc.left = x0 + hl;
        sc.right = x0 + hr + 1;
        sc.row = y0 + head.h / 2.0;
        sc.onLine = rnd.Chance(0.5);
        const int scene = scenes ? i % kHeadScenes : kMixed;
        const int toStave = rnd.Chance(0.5) ? 1 : -1;  // the side the stave lies on, off the stave
        int above = 0, below = 0;  // chord neighbours a third away
        bool second = false;
        if (scene == kStaveChord || scene == kLedgerChord) {
          if (scene == kStaveChord && rnd.Chance(0.4)) second = true;
          else {
            int pick = rnd.Int(3);  // beside, away from the stave, or both
            (toStave > 0 ? below : above) = pick != 1;
            (toStave > 0 ? above : below) = pick != 0;
          }
        } else if (scene == kMixed && rnd.Chance(0.3)) {  // a third or a second, either side
          second = rnd.Chance(0.5);
          if (!second) (rnd.Chance(0.5) ? above : below) = 1;
        }
        if (scene == kMixed) DrawLines(sc.canvas, rnd, il, sc.row, sc.onLine, sc.left, sc.right);
        else if (scene == kLedgers || scene == kLedgerChord)
          DrawLedgers(sc.canvas, rnd, il, sc.row, sc.onLine, sc.left, sc.right, toStave, toStave > 0 ? above : below);
        else StaveLines(sc.canvas, il, sc.row, sc.onLine, LineThickness(rnd, il));
        Paste(sc.canvas, head, x0, y0);
        double stem = std::max(1.0, il * rnd.Range(0.09, 0.14));
        int stemSide = 0;  // none, up on the right, down on the left
        if (spec.shape != 2 && rnd.Chance(0.85)) {
          stemSide = rnd.Chance(0.5) ? 1 : 2;
          // A chord's stem starts at its far head: with a neighbour below an up-stem or above a
          // down-stem it runs on through the head's box to that neighbour.
          const double down = below ? 0.9 : -0.1, up = above ? 0.9 : -0.1;
          if (stemSide == 1) FillRect(sc.canvas, sc.right - stem, sc.row - 3.5 * il, sc.right, sc.row + down * il);
          else FillRect(sc.canvas, sc.left, sc.row - up * il, sc.left + stem, sc.row + 3.5 * il);
        }
        if (second) {  // a second, on the stem's other side
          double dy = (rnd.Chance(0.5) ? 1 : -1) * il / 2;
          int dx = (rnd.Chance(0.5) ? 1 : -1) * (hr - hl);
          Paste(sc.canvas, head, x0 + dx, int(std::lround(y0 + dy)));
        }
        if (above) Paste(sc.canvas, head, x0, int(std::lround(y0 - il)));
        if (below) Paste(sc.canvas, head, x0, int(std::lround(y0 + il)));
        Binary page = Scan(sc.canvas, rnd, il);
        // The finder cuts its box at the search line's row and the edge peaks' columns, not at the
        // head's own: stave positions are rounded to whole rows, a ledger line's row may be a row
        // off its middle, and a peak may stand a column off. A whole head's box is the tallest
        // and its ink the roundest, so that shows most in it.
        double cutRow = sc.row;
        int cutLeft = sc.left, cutRight = sc.right;
        if (spec.shape == 2) {
          const double w = sc.right - sc.left;
          cutRow += rnd.Range(-0.05, 0.05) * il;
          cutLeft += int(std::lround(rnd.Range(-0.03, 0.03) * w));
          cutRight += int(std::lround(rnd.Range(-0.03, 0.03) * w));
        }
        Sample s{spec.shape, ((design * (kHeadScenes + 1) + scene) * 2 + (sc.onLine ? 1 : 0)) * 3 + stemSide, il, CutHeadBox(page, cutRow, cutLeft, cutRight, il, spec.shape),
                 std::vector<uint8_t>(90)};
        s.headWidth = sc.right - sc.left;
        quenz::ComputeEdgeFeaturesWide(s.features.data(), s.image.v.data(), s.image.w, s.image.h);
        (i % 5 == 4 ? headShare : headFit).push_back(std::move(s));
      }
    }
  }
  // Crops that are not heads, in head-sized boxes: stems, beams, accidentals, bar lines, clef parts.
  const char* notHeads[] = {"accidentals.sharp", "accidentals.flat", "accidentals.natural", "clefs.G", "clefs.F"};
  for (int i = 0; i < 600; ++i) {
    double il = InterlineFor(rnd, i, 600);
    int size = int(std::ceil(il * 9));
    Gray c(size, size);
    double cy = size / 2.0;
    int width = int(std::lround(il * rnd.Range(1.1, 1.4)));
    int left = size / 2 - width / 2, right = left + width;
    bool onLine = rnd.Chance(0.5);
    DrawLines(c, rnd, il, cy, onLine, left, right);
    int kind = i % 5;
    double t = std::max(1.0, il * rnd.Range(0.09, 0.14));
    if (kind == 0) {  // a stem
      double x = rnd.Range(left, right);
      FillRect(c, x, 0, x + t, size);
    } else if (kind == 1) {  // a beam
      double slope = rnd.Range(-0.3, 0.3), y = cy + rnd.Range(-0.4, 0.4) * il, bt = il * rnd.Range(0.4, 0.55);
      for (int x = 0; x < size; ++x) FillRect(c, x, y + slope * (x - size / 2) - bt / 2, x + 1, y + slope * (x - size / 2) + bt / 2);
    } else if (kind == 2) {  // a bar line
      double x = rnd.Range(left, right), bw = std::max(1.0, il * rnd.Range(0.1, 0.5));
      FillRect(c, x, 0, x + bw, size);
    } else {  // an accidental or a part of a clef
      const Design& d = fonts.emmentalerSizes[size_t(rnd.Int(8))];
      Variation var;
      var.angle = rnd.Range(-2, 2) * M_PI / 180;
      Gray g = RenderGlyphs(d, {GlyphOf(d.face, notHeads[rnd.Int(5)])}, il, var);
      // the row drawn before the column, one statement each, for the same reason as in Scan
      const int y = int(cy - rnd.Range(0.2, 0.8) * g.h);
      const int x = int(size / 2 - rnd.Range(0.2, 0.8) * g.w);
      Paste(c, g, x, y);
    }
    Binary page = Scan(c, rnd, il);
    Sample s{-1 - kind, 0, il, CutHeadBox(page, cy, left, right, il, 0), std::vector<uint8_t>(90)};
    s.headWidth = right - left;
    quenz::ComputeEdgeFeaturesWide(s.features.data(), s.image.v.data(), s.image.w, s.image.h);
    headShare.push_back(std::move(s));
  }
  std::map<std::tuple<int, int, int>, std::vector<const Sample*>> headGroups;
  for (const Sample& s : headFit) headGroups[{s.label, s.design, BandOf(s.interline)}].push_back(&s);
  std::vector<quenz::HeadReference> headRefs;
  for (const auto& [key, group] : headGroups) {
    quenz::HeadReference r{};
    r.shape = std::get<0>(key);
    r.category = r.shape == 4 ? 3 : 0;
    // the interlines its renders were drawn at, which the finder holds grace references to
    r.reserved[0] = int32_t(std::lround(kBands[std::get<2>(key)] * 1024));
    r.reserved[1] = int32_t(std::lround(kBands[std::get<2>(key) + 1] * 1024));
    FitHeadWords(group, r.shape, std::get<2>(key), r.edgeWords);
    headRefs.push_back(r);
  }
  // Look-alikes from their own numbers; the grace references are chosen against the grace boxes,
  // the filled ones against grace heads in filled boxes.
  std::vector<Sample> graceLookAlikes, filledLookAlikes;
  {
    Random look(20240611u + 104729u);
    for (int kind = 0; kind < kLookAlikeKinds; ++kind) {
      // clefs are tall: their curves give many more kinds of crop than a head's side does
      const int perKind = kind == kClefCurve ? 1200 : 400;
      for (int i = 0; i < perKind; ++i)
        (kind == kGraceHead ? filledLookAlikes : graceLookAlikes).push_back(LookAlike(fonts, look, InterlineFor(look, i, perKind), kind));
    }
  }
  std::vector<bool> keptRefs(headRefs.size(), true);
  for (int shape : {0, 4}) {
    std::vector<const quenz::HeadReference*> refs;
    std::vector<size_t> index;
    std::vector<const Sample*> renders;
    for (size_t k = 0; k < headRefs.size(); ++k)
      if (headRefs[k].shape == shape) refs.push_back(&headRefs[k]), index.push_back(k);
    for (const Sample& s : headFit)
      if (s.label == shape) renders.push_back(&s);
    std::vector<bool> kept = ChooseReferences(shape, refs, renders, shape == 4 ? graceLookAlikes : filledLookAlikes);
    for (size_t k = 0; k < kept.size(); ++k) keptRefs[index[k]] = kept[k];
  }
  std::vector<uint8_t> heads;
  PutLE(heads, 0);
  int32_t headCount = 0;
  for (size_t k = 0; k < headRefs.size(); ++k) {
    if (!keptRefs[k]) continue;
    const quenz::HeadReference& r = headRefs[k];
    PutLE(heads, r.shape);
    PutLE(heads, r.category);
    for (int32_t v : r.reserved) PutLE(heads, v);
    heads.insert(heads.end(), r.edgeWords, r.edgeWords + 180);
    ++headCount;
  }
  for (int i = 0; i < 4; ++i) heads[size_t(i)] = uint8_t(uint32_t(headCount) >> (8 * i));

  // ---- the test share: symbols (kind 0), head-finder boxes (kind 1, with the head's width) and rests
  // placed on a stave (kind 2, with the top below their line), bits packed by rows ----
  std::vector<uint8_t> out;
  out.insert(out.end(), {'V', 'T', 'L', 'S'});
  PutLE(out, int32_t(share.size() + headShare.size()));
  for (int kind = 0; kind < 2; ++kind)
    for (const Sample& s : kind == 0 ? share : headShare) {
      for (int32_t v : {s.placed ? 2 : kind, s.label, int32_t(std::lround(s.interline * 1024)),
                        s.placed ? s.topBelowLine : s.headWidth, s.image.w, s.image.h})
        PutLE(out, v);
      std::vector<uint8_t> bits((s.image.v.size() + 7) / 8, 0);
      for (size_t k = 0; k < s.image.v.size(); ++k)
        if (s.image.v[k]) bits[k / 8] |= uint8_t(1u << (k % 8));
      out.insert(out.end(), bits.begin(), bits.end());
    }
  std::printf("learnedrefs: %d music references from %zu renders, %zu kept for testing\n", musicCount, fit.size(),
              share.size());
  std::printf("learnedrefs: %d of %zu head references kept, from %zu renders\n", headCount, headRefs.size(),
              headFit.size());
  if (!WriteFile(outDir + "/fssOLD", music) || !WriteFile(outDir + "/nhOLD", heads) || !WriteFile(sharePath, out)) {
    std::fprintf(stderr, "learnedrefs: cannot write the references\n");
    return 1;
  }
  return 0;
}
