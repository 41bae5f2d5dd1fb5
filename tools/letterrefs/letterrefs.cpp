// letterrefs: makes the engine text reader's letter references ("Text" under "Learned") from open
// text fonts. Every character of the reader's 8-bit set is rendered from every face at the letter
// sizes of 150-600 dpi pages, varied like a scan (stroke weight, threshold, noise, a slight tilt)
// with fixed seeds, cut to its ink box and described with the engine's own edge features. Main
// patterns are one per character and face, fast patterns one per character and style, very-fast
// patterns one per character; the class models (where a character sits on its line and how large
// it is against the line's capital height and the width of its "n") come from the same renders.
// One render in seven is kept out of the learning and written, with its line measures, as the
// share the tests read the classifier's accuracy from.
// Usage: letterrefs <Text file> <share file> {<font file> <style 0 regular, 1 bold, 2 italic>}...
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Quenz/Edgefeat.h"
#include "Quenz/Intmath.h"

namespace {

// The reader's 8-bit set: printable ISO 8859-1 and the reader's own signs.
struct Letter {
  uint8_t code;
  uint32_t unicode;
};
std::vector<Letter> ReaderLetters() {
  std::vector<Letter> letters;
  for (uint32_t c = 33; c <= 126; ++c) letters.push_back({uint8_t(c), c});
  for (uint32_t c = 161; c <= 255; ++c)
    if (c != 173) letters.push_back({uint8_t(c), c});  // the soft hyphen is not printed
  const Letter own[] = {{129, 0x152}, {130, 0x153}, {133, 0x132}, {134, 0x133}, {135, 0x266F},
                        {136, 0x266D}, {145, 0x2019}, {158, 0xFB01}, {159, 0xFB02}};
  letters.insert(letters.end(), std::begin(own), std::end(own));
  return letters;
}

// Letter sizes in pixels per em: 8-12 point text at 150, 300 and 600 dpi, kept within the
// classifier's 100 x 80 cell. Each face renders every character once at every learning size and
// once more, for the held-out share, at a size between them.
constexpr int kLearnEms[] = {17, 21, 27, 34, 44, 58};
constexpr int kHeldEms[] = {19, 24, 30, 39, 50};

struct Random {
  std::mt19937 engine;
  explicit Random(uint32_t seed) : engine(seed) {}
  double Uniform() { return engine() / 4294967296.0; }
  double Range(double a, double b) { return a + (b - a) * Uniform(); }
  double Normal() {
    double s = 0;
    for (int i = 0; i < 6; ++i) s += Uniform();
    return (s - 3) * 1.41421356;
  }
};

FT_Library gLibrary;

struct Face {
  FT_Face face = nullptr;
  int style = 0;
  double capUnits = 0, xUnits = 0, nWidthUnits = 0;
};

// A render cut to its ink box, with the lines of its font in the cell's own rows.
struct Sample {
  uint8_t code = 0;
  int face = 0, em = 0, style = 0;
  int width = 0, height = 0;
  int baseline = 0, middleLine = 0, topLine = 0;  // rows from the cell's top (y grows downwards)
  int charHeight = 0, charWidth = 0;               // the line's capital height and "n" width
  std::vector<uint8_t> image;
  uint8_t main[96], fast[40], veryFast[12];
};

bool GlyphBox(FT_Face f, uint32_t unicode, FT_BBox& box) {
  FT_UInt g = FT_Get_Char_Index(f, unicode);
  if (!g || FT_Load_Glyph(f, g, FT_LOAD_NO_SCALE)) return false;
  FT_Outline_Get_CBox(&f->glyph->outline, &box);
  return true;
}

uint8_t AspectOf(int width, int height) {
  return uint8_t((quenz::FixedAtan2(width, height) * 160 + 512) / 1024);
}

bool Render(const Face& face, const Letter& letter, int em, Random& rnd, Sample& s) {
  FT_UInt g = FT_Get_Char_Index(face.face, letter.unicode);
  if (!g) return false;
  FT_Set_Pixel_Sizes(face.face, 0, FT_UInt(em));
  if (FT_Load_Glyph(face.face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return false;
  FT_Outline* o = &face.face->glyph->outline;
  if (o->n_points == 0) return false;
  double weight = em * rnd.Range(-0.012, 0.02);
  FT_Outline_Embolden(o, FT_Pos(std::lround(weight * 64)));
  double angle = rnd.Range(-0.012, 0.012);
  FT_Matrix m{FT_Fixed(std::cos(angle) * 65536), FT_Fixed(-std::sin(angle) * 65536), FT_Fixed(std::sin(angle) * 65536),
              FT_Fixed(std::cos(angle) * 65536)};
  FT_Outline_Transform(o, &m);
  FT_BBox b;
  FT_Outline_Get_CBox(o, &b);
  const int margin = 2;
  int x0 = int(std::floor(b.xMin / 64.0)) - margin, y0 = int(std::floor(b.yMin / 64.0)) - margin;
  int w = int(std::ceil(b.xMax / 64.0)) + margin - x0, h = int(std::ceil(b.yMax / 64.0)) + margin - y0;
  if (w <= 0 || h <= 0 || w > 400 || h > 400) return false;
  std::vector<unsigned char> grey(size_t(w) * size_t(h), 0);
  FT_Outline_Translate(o, -x0 * 64, -y0 * 64);
  FT_Bitmap bm{};
  bm.rows = unsigned(h);
  bm.width = unsigned(w);
  bm.pitch = w;  // the top row first, as the reader's images run
  bm.buffer = grey.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Outline_Get_Bitmap(gLibrary, o, &bm);
  double level = rnd.Range(100, 160), noise = rnd.Range(0, 25);
  int top = h, bottom = 0, left = w, right = 0;
  std::vector<uint8_t> ink(grey.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Noise only moves the threshold near an edge: far from it the pixel keeps its side.
      double c = grey[size_t(y) * size_t(w) + size_t(x)];
      uint8_t v = std::fabs(c - level) > 3 * noise ? c > level : c + noise * rnd.Normal() > level ? 1 : 0;
      ink[size_t(y) * size_t(w) + size_t(x)] = v;
      if (v) {
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
        left = std::min(left, x);
        right = std::max(right, x + 1);
      }
    }
  if (top >= bottom || left >= right) return false;
  s.width = right - left;
  s.height = bottom - top;
  if (s.width > 100 || s.height > 80) return false;
  s.image.assign(size_t(s.width) * size_t(s.height), 0);
  for (int y = 0; y < s.height; ++y)
    std::memcpy(&s.image[size_t(y) * size_t(s.width)], &ink[size_t(y + top) * size_t(w) + size_t(left)], size_t(s.width));
  double pxPerUnit = double(em) / face.face->units_per_EM;
  int baselineRow = h + y0;  // the row boundary of y = 0 in the rendered buffer
  s.code = letter.code;
  s.em = em;
  s.style = face.style;
  s.baseline = baselineRow - top;
  s.middleLine = int(std::lround(baselineRow - face.xUnits * pxPerUnit)) - top;
  s.topLine = int(std::lround(baselineRow - face.capUnits * pxPerUnit)) - top;
  s.charHeight = int(std::lround(face.capUnits * pxPerUnit));
  s.charWidth = int(std::lround(face.nWidthUnits * pxPerUnit));
  quenz::ComputeEdgeFeatures(s.main, s.fast, s.veryFast, s.image.data(), s.width, s.height);
  std::memset(s.main + 90, AspectOf(s.width, s.height), 6);
  return true;
}

// ---- statistics into reference features ----
void ReferenceFeatures(const std::vector<const Sample*>& group, const uint8_t* (*of)(const Sample*), int n,
                       uint8_t* out) {
  for (int f = 0; f < n; ++f) {
    double sum = 0, sum2 = 0;
    for (const Sample* s : group) {
      double v = of(s)[f];
      sum += v;
      sum2 += v * v;
    }
    double mean = sum / group.size(), var = std::max(0.0, sum2 / group.size() - mean * mean);
    out[2 * f] = uint8_t(std::lround(std::clamp(mean, 0.0, 255.0)));
    // Widened a little beyond what was seen: the held-out renders vary as much again.
    out[2 * f + 1] = uint8_t(quenz::EdgeSpreadCode(var * 1.2 + 4));
  }
}
const uint8_t* MainOf(const Sample* s) { return s->main; }
const uint8_t* FastOf(const Sample* s) { return s->fast; }
const uint8_t* VeryFastOf(const Sample* s) { return s->veryFast; }

// A cut-off that passes every learning render of the group with room to spare.
int32_t CutoffBase(const std::vector<const Sample*>& group, const uint8_t* (*of)(const Sample*), int n,
                   const uint8_t* reference) {
  int32_t worst = 0;
  for (const Sample* s : group) worst = std::max(worst, quenz::EdgeFeatureDistance(of(s), reference, n));
  return worst + worst / 2 + 40;
}

struct Stat {
  double sum = 0, sum2 = 0;
  int n = 0;
  void Add(double v) {
    sum += v;
    sum2 += v * v;
    ++n;
  }
  int32_t Mean() const { return n ? int32_t(std::lround(sum / n)) : 0; }
  int32_t Spread(double floor) const {
    if (!n) return int32_t(floor);
    double m = sum / n;
    return int32_t(std::lround(std::max(floor, std::sqrt(std::max(0.0, sum2 / n - m * m)))));
  }
};

// ---- the file ----
struct Writer {
  std::vector<uint8_t> bytes;
  void Int(int32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  }
  void Byte(uint8_t v) { bytes.push_back(v); }
  void Pad(int n) { bytes.insert(bytes.end(), size_t(n), 0); }
  void Raw(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
};

struct ModelStats {
  Stat expected[5], angle[5], ink[2];
};

void WriteClass(Writer& w, uint8_t code, const ModelStats& m) {
  w.Byte(code);
  w.Pad(3);
  for (int k = 0; k < 5; ++k) {
    w.Int(m.expected[k].Mean());
    w.Int(m.expected[k].Spread(30));
    w.Int(m.angle[k].Mean());
    w.Int(m.angle[k].Spread(48));
  }
  for (int k = 0; k < 2; ++k) {
    w.Int(m.ink[k].Mean());
    w.Int(m.ink[k].Spread(4));
  }
  w.Pad(12);
}

int32_t InkLevel(const Sample& s) {
  int64_t ink = 0;
  for (uint8_t v : s.image) ink += v;
  return quenz::RoundedSqrt(ink * 16384) / s.height;
}

void AddModelMeasures(ModelStats& m, const Sample& s) {
  const int h = s.height, wd = s.width;
  // (bottom - baseline), (top - middle line), (top - top line) over the cell's height; the line's
  // height and width over the cell's; each also as the angle the position estimate compares.
  const int offsets[3] = {h - s.baseline, 0 - s.middleLine, 0 - s.topLine};
  for (int k = 0; k < 3; ++k) {
    m.expected[k].Add(1024.0 * offsets[k] / h);
    m.angle[k].Add(quenz::FixedAtan2(offsets[k], h));
  }
  m.expected[3].Add(1024.0 * s.charHeight / h);
  m.angle[3].Add(quenz::FixedAtan2(s.charHeight, h));
  m.expected[4].Add(1024.0 * s.charWidth / wd);
  m.angle[4].Add(quenz::FixedAtan2(s.charWidth, wd));
  if (s.style == 1)
    m.ink[1].Add(InkLevel(s));
  else
    m.ink[0].Add(InkLevel(s));
}

void WriteShare(const char* path, const std::vector<Sample>& held) {
  Writer w;
  w.Raw(reinterpret_cast<const uint8_t*>("LTRSHARE"), 8);
  w.Int(int32_t(held.size()));
  for (const Sample& s : held) {
    w.Byte(s.code);
    w.Byte(uint8_t(s.face));
    w.Byte(uint8_t(s.em));
    w.Byte(uint8_t(s.style));
    for (int v : {s.width, s.height, s.baseline, s.middleLine, s.topLine, s.charHeight, s.charWidth}) w.Int(v);
    w.Raw(s.image.data(), s.image.size());
  }
  FILE* f = std::fopen(path, "wb");
  if (!f || std::fwrite(w.bytes.data(), 1, w.bytes.size(), f) != w.bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "letterrefs: cannot write %s\n", path);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 3) % 2 != 0) {
    std::fprintf(stderr, "usage: letterrefs <Text file> <share file> {<font file> <style>}...\n");
    return 2;
  }
  quenz::BuildMathTables();
  quenz::BuildEdgeFeatureTables();
  if (FT_Init_FreeType(&gLibrary)) return 1;
  std::vector<Face> faces;
  for (int a = 3; a + 1 < argc; a += 2) {
    Face f;
    if (FT_New_Face(gLibrary, argv[a], 0, &f.face)) {
      std::fprintf(stderr, "letterrefs: cannot open %s\n", argv[a]);
      return 1;
    }
    f.style = std::atoi(argv[a + 1]);
    FT_BBox h, x, n;
    if (!GlyphBox(f.face, 'H', h) || !GlyphBox(f.face, 'x', x) || !GlyphBox(f.face, 'n', n)) {
      std::fprintf(stderr, "letterrefs: %s lacks H, x or n\n", argv[a]);
      return 1;
    }
    f.capUnits = double(h.yMax);
    f.xUnits = double(x.yMax);
    f.nWidthUnits = double(n.xMax - n.xMin);
    faces.push_back(f);
  }
  const std::vector<Letter> letters = ReaderLetters();

  // Renders, in the order the tables are laid out: character, style, face.
  std::vector<Sample> learn, held;
  for (size_t l = 0; l < letters.size(); ++l)
    for (int style = 0; style < 3; ++style)
      for (size_t fi = 0; fi < faces.size(); ++fi) {
        if (faces[fi].style != style) continue;
        Random rnd(uint32_t(1000003u * l + 7919u * fi + 17u));
        for (int em : kLearnEms) {
          Sample s;
          s.face = int(fi);
          if (Render(faces[fi], letters[l], em, rnd, s)) learn.push_back(std::move(s));
        }
        Sample s;
        s.face = int(fi);
        int em = kHeldEms[(l + fi) % std::size(kHeldEms)];
        if (Render(faces[fi], letters[l], em, rnd, s)) held.push_back(std::move(s));
      }

  Writer classes, mains, fasts, veryFasts;
  int32_t classCount = 0, mainCount = 0, fastCount = 0, veryFastCount = 0;
  size_t at = 0;
  for (const Letter& letter : letters) {
    size_t letterEnd = at;
    while (letterEnd < learn.size() && learn[letterEnd].code == letter.code) ++letterEnd;
    if (letterEnd == at) continue;  // no face has it
    ModelStats model;
    std::vector<const Sample*> ofLetter;
    for (size_t i = at; i < letterEnd; ++i) {
      AddModelMeasures(model, learn[i]);
      ofLetter.push_back(&learn[i]);
    }
    WriteClass(classes, letter.code, model);
    ++classCount;
    int32_t firstFast = fastCount;
    for (int style = 0; style < 3; ++style) {
      std::vector<const Sample*> ofStyle;
      for (const Sample* s : ofLetter)
        if (s->style == style) ofStyle.push_back(s);
      if (ofStyle.empty()) continue;
      int32_t firstMain = mainCount;
      for (size_t fi = 0; fi < faces.size(); ++fi) {
        std::vector<const Sample*> ofFace;
        for (const Sample* s : ofStyle)
          if (s->face == int(fi)) ofFace.push_back(s);
        if (ofFace.empty()) continue;
        uint8_t features[192];
        ReferenceFeatures(ofFace, MainOf, 96, features);
        mains.Pad(8);
        mains.Byte(letter.code);
        mains.Pad(3);
        mains.Pad(8);
        // The bias is the distance of a perfect match, so that costs count from 0.
        mains.Int(quenz::EdgeReferenceBaseline(features, 48));
        mains.Int(int32_t(1u << style));
        mains.Pad(20);
        mains.Raw(features, sizeof features);
        mains.Pad(4);
        ++mainCount;
      }
      uint8_t features[80];
      ReferenceFeatures(ofStyle, FastOf, 40, features);
      fasts.Int(firstMain);
      fasts.Int(mainCount);
      fasts.Int(CutoffBase(ofStyle, FastOf, 40, features));
      fasts.Int(0);
      fasts.Int(0);
      fasts.Raw(features, sizeof features);
      fasts.Pad(4);
      ++fastCount;
    }
    uint8_t features[24];
    ReferenceFeatures(ofLetter, VeryFastOf, 12, features);
    veryFasts.Int(firstFast);
    veryFasts.Int(fastCount);
    veryFasts.Int(CutoffBase(ofLetter, VeryFastOf, 12, features));
    veryFasts.Int(0);
    veryFasts.Int(0);
    veryFasts.Raw(features, sizeof features);
    veryFasts.Pad(4);
    ++veryFastCount;
    at = letterEnd;
  }

  Writer file;
  file.Int(1);
  file.Int(classCount);
  file.Int(0);
  file.Int(mainCount);
  file.Int(fastCount);
  file.Int(veryFastCount);
  char name[80] = {};
  std::snprintf(name, sizeof name, "Rendered letters, %zu faces", faces.size());
  file.Raw(reinterpret_cast<const uint8_t*>(name), sizeof name);
  for (const Writer* part : {&classes, &mains, &fasts, &veryFasts}) file.Raw(part->bytes.data(), part->bytes.size());

  std::string temp = std::string(argv[1]) + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f || std::fwrite(file.bytes.data(), 1, file.bytes.size(), f) != file.bytes.size() || std::fclose(f) != 0 ||
      std::rename(temp.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "letterrefs: cannot write %s\n", argv[1]);
    return 1;
  }
  WriteShare(argv[2], held);
  std::printf("letterrefs: %d classes, %d main, %d fast, %d very-fast patterns; %zu renders learnt, %zu held out\n",
              classCount, mainCount, fastCount, veryFastCount, learn.size(), held.size());
  return 0;
}
