// classdata: makes the template classifier's "Xxxdata" from open music fonts. Every class of the
// committed class table is rendered among stave lines at staff sizes of 150-600 dpi, varied
// (stroke weight, blur, noise, up to 2 degrees of rotation) with a fixed seed, and turned into
// template groups by the reading code's own BuildTemplateGroup; a group's cells are the mean of
// its renders, and the three entries the big-symbol stage compares are then fitted to the grids
// it takes of them (fitting.h). A big symbol's render is cut to the window the big-symbol stage compares (two
// staff spaces square on the stave's steps), not to the symbol's own box. One render in five is
// kept out and written, as the grid a stage would take of it, to the test share (its set byte
// carries the part of the sign it was cut for in bits 4-5); records with bit 3 of that byte set
// follow it: the same drawing's windows at the further parts of a sign read in parts.
// Usage: classdata <Xxxdata> <share file> <class table> <Emmentaler folder> <FreeSerif>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "reading/stages/Accidentals.h"
#include "reading/stages/FeatureGrids.h"

#include "fitting.h"

namespace {

// The standard library's engine is fully specified, so the same seed gives the same bytes.
class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    double Range(double low, double high) { return low + (high - low) * (engine_() / 4294967296.0); }
    bool Chance(double p) { return Range(0, 1) < p; }
    uint32_t Seed() { return engine_(); }
    // Near-normal: twelve uniform draws less six.
    double Normal()
    {
        double sum = -6;
        for (int i = 0; i < 12; ++i) sum += Range(0, 1);
        return sum;
    }

private:
    std::mt19937 engine_;
};

struct Placed {
    std::string name;
    double dx = 0, dy = 0, height = 0;   // staff spaces; height 0 = the font's own size
};

struct ClassLine {
    int set = 0;   // 0: 8 x 16, 1: 8 x 8
    int code = 0, band = 15, prior = 0, line = 4;
    bool ownBand = false;   // tried only in the band its window is cut from
    int ceilingDrop = 0;    // the comparison's ceiling lowered, 0-15: a stricter match
    bool part = false;      // a further part of the code of an earlier line: its next variant
    int variant = 0;        // of the code, counted over its 8 x 16 lines
    bool hasParts = false;  // the code is read in parts: its records take the whole sign's steps
    bool leftTrim = false;  // the window starts an eighth of its width left of the glyphs
    std::vector<Placed> glyphs[2];   // Emmentaler, FreeSerif
};

std::vector<Placed> ParseGlyphs(const std::string& field)
{
    std::vector<Placed> out;
    if (field == "-") return out;
    std::stringstream list(field);
    std::string item;
    while (std::getline(list, item, ',')) {
        Placed p;
        const size_t star = item.find('*');
        if (star != std::string::npos) p.height = std::stod(item.substr(star + 1)), item.resize(star);
        const size_t at = item.find('@');
        if (at != std::string::npos) {
            const std::string offset = item.substr(at + 1);
            const size_t slash = offset.find('/');
            p.dx = std::stod(offset.substr(0, slash));
            p.dy = std::stod(offset.substr(slash + 1));
            item.resize(at);
        }
        p.name = item;
        out.push_back(p);
    }
    return out;
}

bool ReadClassTable(const char* path, std::vector<ClassLine>& classes)
{
    std::ifstream in(path);
    if (!in) return false;
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream fields(text);
        std::string set, band, emm, serif;
        ClassLine c;
        if (!(fields >> set >> c.code >> band >> c.prior >> c.line >> emm >> serif)) {
            std::fprintf(stderr, "classdata: bad class line: %s\n", text.c_str());
            return false;
        }
        for (std::string option; fields >> option;) {
            if (option == "part")
                c.part = true;
            else if (option == "lefttrim")
                c.leftTrim = true;
            else if (option.rfind("strict=", 0) == 0)
                c.ceilingDrop = std::clamp(std::atoi(option.c_str() + 7), 0, 15);
            else {
                std::fprintf(stderr, "classdata: bad class option: %s\n", text.c_str());
                return false;
            }
        }
        c.set = set == "8x8" ? 1 : 0;
        c.ownBand = band == "own";
        c.band = c.ownBand ? 15 : std::atoi(band.c_str());
        c.glyphs[0] = ParseGlyphs(emm);
        c.glyphs[1] = ParseGlyphs(serif);
        if (c.part) {
            bool earlier = false;
            for (ClassLine& e : classes)
                if (e.set == c.set && e.code == c.code && c.set == 0)
                    earlier = true, e.hasParts = true, c.variant = std::max(c.variant, e.variant + 1);
            if (!earlier || c.variant > 3) {
                std::fprintf(stderr, "classdata: a part without its first line, or more than four: %s\n", text.c_str());
                return false;
            }
            c.hasParts = true;
        }
        classes.push_back(c);
    }
    return true;
}

FT_Library gLibrary;

struct Design {
    FT_Face face = nullptr;
    double unitsPerSpace = 250;
};

FT_UInt GlyphOf(FT_Face f, const std::string& name)
{
    if (name.rfind("U+", 0) == 0) return FT_Get_Char_Index(f, FT_ULong(std::stoul(name.substr(2), nullptr, 16)));
    return FT_Get_Name_Index(f, name.c_str());
}

double InkHeightUnits(FT_Face f, FT_UInt g)
{
    if (!g || FT_Load_Glyph(f, g, FT_LOAD_NO_SCALE)) return 0;
    FT_BBox b;
    FT_Outline_Get_CBox(&f->glyph->outline, &b);
    return double(b.yMax - b.yMin);
}

// Height of a placed glyph's ink centre above its origin, in staff spaces.
double InkCentreSpaces(const Design& d, const Placed& p)
{
    const FT_UInt g = GlyphOf(d.face, p.name);
    if (!g || FT_Load_Glyph(d.face, g, FT_LOAD_NO_SCALE)) return 0;
    FT_BBox b;
    FT_Outline_Get_CBox(&d.face->glyph->outline, &b);
    const double scale = p.height > 0 && b.yMax > b.yMin ? p.height * d.unitsPerSpace / double(b.yMax - b.yMin) : 1;
    return (b.yMin + b.yMax) / 2.0 * scale / d.unitsPerSpace + p.dy;
}

// The placed glyphs' ink box together, in staff spaces from the first glyph's origin, unvaried.
struct SpaceBox { double left = 1e9, right = -1e9, bottom = 1e9, top = -1e9; };
SpaceBox InkBoxSpaces(const Design& d, const std::vector<Placed>& glyphs)
{
    SpaceBox box;
    for (const Placed& p : glyphs) {
        const FT_UInt g = GlyphOf(d.face, p.name);
        if (!g || FT_Load_Glyph(d.face, g, FT_LOAD_NO_SCALE))
            continue;
        FT_BBox b;
        FT_Outline_Get_CBox(&d.face->glyph->outline, &b);
        const double scale = p.height > 0 && b.yMax > b.yMin ? p.height * d.unitsPerSpace / double(b.yMax - b.yMin) : 1;
        box.left = std::min(box.left, b.xMin * scale / d.unitsPerSpace + p.dx);
        box.right = std::max(box.right, b.xMax * scale / d.unitsPerSpace + p.dx);
        box.bottom = std::min(box.bottom, b.yMin * scale / d.unitsPerSpace + p.dy);
        box.top = std::max(box.top, b.yMax * scale / d.unitsPerSpace + p.dy);
    }
    return box;
}

// A height in staff spaces above the origin standing on `line`, as a staff step counted down from
// two spaces above the top line (the bottom line is step 12), as the stage counts its bands.
double StepOf(double above, int line) { return 12 - (line + 2 * above); }

// The band whose two-space window the stage takes of the glyphs: the even step at their top.
int WindowBand(const SpaceBox& box, int line)
{
    return std::max(0, 2 * int(std::floor((StepOf(box.top, line) + 0.5) / 2)));
}

struct Render {
    int width = 0, height = 0;
    std::vector<uint8_t> ink;   // 1 = black, rows top down
};

// The rectangle (x0, y0)-(x1, y1) of an ink image w x h; outside it is paper.
Render Cut(const std::vector<uint8_t>& ink, int w, int h, int x0, int y0, int x1, int y1)
{
    Render r;
    r.width = x1 - x0 + 1, r.height = y1 - y0 + 1;
    r.ink.assign(size_t(r.width) * r.height, 0);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if (y0 + y >= 0 && y0 + y < h && x0 + x >= 0 && x0 + x < w)
                r.ink[size_t(y) * r.width + x] = ink[size_t(y0 + y) * w + x0 + x];
    return r;
}

struct Style {
    double interline, angle, weight, noise;
    int blur, level;
    // The pixel noise draws from a sequence of its own, seeded once per render: it takes a draw per
    // pixel, so drawn from the render sequence it would make every later render's style depend on
    // the size of every drawing before it.
    uint32_t noiseSeed;
};

// Draws the glyphs as coverage, thresholds them, adds the stave lines and cuts out the window the
// big-symbol stage takes of the symbol: two staff spaces square, its top on the band's staff step
// (band 15: the even step at the glyphs' top), its left at the glyphs' left. Steps count down from
// two spaces above the top line, as the stage counts them (the bottom line is step 12). The 8 x 8
// set keeps the glyphs' own box: its users size their windows to the sign. Where `elsewhere` is
// given, the windows of the same drawing one and two spaces above and below, and a space to the
// right of each, are cut into it too (with their bands), where they lie wholly in the drawing's
// height: what the stage sees of the symbol from the windows around it.
Render Draw(const Design& d, const std::vector<Placed>& glyphs, int line, int band, bool window, const Style& s,
            Random& rnd, bool accidental = false, double square = 1.0, double lead = 0,
            std::vector<std::pair<int, Render>>* elsewhere = nullptr)
{
    Render r;
    const double unitPx = s.interline / d.unitsPerSpace;
    FT_Set_Char_Size(d.face, 0, FT_F26Dot6(std::lround(unitPx * d.face->units_per_EM * 64)), 72, 72);
    FT_Matrix m;
    const double c = std::cos(s.angle), n = std::sin(s.angle);
    m.xx = FT_Fixed(c * 65536), m.xy = FT_Fixed(-n * 65536), m.yx = FT_Fixed(n * 65536), m.yy = FT_Fixed(c * 65536);
    std::vector<FT_Outline> outlines(glyphs.size());
    FT_BBox all{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (size_t k = 0; k < glyphs.size(); ++k) {
        const FT_UInt g = GlyphOf(d.face, glyphs[k].name);
        if (!g) {
            std::fprintf(stderr, "classdata: no glyph %s\n", glyphs[k].name.c_str());
            std::exit(1);
        }
        double scale = 1;
        if (glyphs[k].height > 0) scale = glyphs[k].height * d.unitsPerSpace / InkHeightUnits(d.face, g);
        FT_Set_Char_Size(d.face, 0, FT_F26Dot6(std::lround(scale * unitPx * d.face->units_per_EM * 64)), 72, 72);
        if (FT_Load_Glyph(d.face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) std::exit(1);
        FT_Outline_New(gLibrary, FT_UInt(d.face->glyph->outline.n_points), FT_Int(d.face->glyph->outline.n_contours),
                       &outlines[k]);
        FT_Outline_Copy(&d.face->glyph->outline, &outlines[k]);
        if (s.weight != 0) FT_Outline_Embolden(&outlines[k], FT_Pos(std::lround(s.weight * 64)));
        FT_Outline_Translate(&outlines[k], FT_Pos(glyphs[k].dx * s.interline * 64), FT_Pos(glyphs[k].dy * s.interline * 64));
        FT_Outline_Transform(&outlines[k], &m);
        FT_BBox b;
        FT_Outline_Get_CBox(&outlines[k], &b);
        all.xMin = std::min(all.xMin, b.xMin), all.yMin = std::min(all.yMin, b.yMin);
        all.xMax = std::max(all.xMax, b.xMax), all.yMax = std::max(all.yMax, b.yMax);
    }
    const int margin = window ? int(std::lround(2.2 * s.interline)) + 2 : 2;
    const long x0 = all.xMin / 64 - margin, y0 = all.yMin / 64 - margin;
    const int w = int((all.xMax + 63) / 64 - x0) + margin, h = int((all.yMax + 63) / 64 - y0) + margin;
    std::vector<int> cover(size_t(w) * size_t(h), 0);
    std::vector<uint8_t> buffer(cover.size());
    for (FT_Outline& o : outlines) {
        FT_Outline_Translate(&o, -x0 * 64, -y0 * 64);
        std::fill(buffer.begin(), buffer.end(), 0);
        FT_Bitmap bm{};
        bm.rows = unsigned(h), bm.width = unsigned(w), bm.pitch = w;   // top row first
        bm.buffer = buffer.data(), bm.num_grays = 256, bm.pixel_mode = FT_PIXEL_MODE_GRAY;
        FT_Outline_Get_Bitmap(gLibrary, &o, &bm);
        for (size_t i = 0; i < cover.size(); ++i) cover[i] = std::max(cover[i], int(buffer[i]));
        FT_Outline_Done(gLibrary, &o);
    }
    for (int pass = 0; pass < s.blur; ++pass) {
        const std::vector<int> t = cover;
        for (int y = 1; y + 1 < h; ++y)
            for (int x = 1; x + 1 < w; ++x) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) sum += (dx ? 1 : 2) * (dy ? 1 : 2) * t[size_t(y + dy) * w + x + dx];
                cover[size_t(y) * w + x] = sum / 16;
            }
    }
    // The glyphs' ink box is the window.
    int bx0 = w, by0 = h, bx1 = -1, by1 = -1;
    std::vector<uint8_t> ink(cover.size());
    Random speckle(s.noiseSeed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool black = cover[size_t(y) * w + x] + (s.noise > 0 ? s.noise * speckle.Normal() : 0) > s.level;
            ink[size_t(y) * w + x] = black;
            if (black) bx0 = std::min(bx0, x), bx1 = std::max(bx1, x), by0 = std::min(by0, y), by1 = std::max(by1, y);
        }
    if (bx1 < 0) return r;
    // Stave lines at steps 0, 2, ..., 8 with the glyphs' origin on step `line`; image row of
    // outline height Y (pixels above the origin) is h - (Y - y0).
    const int thickness = std::max(1, int(std::lround(s.interline * rnd.Range(0.08, 0.13))));
    for (int k = 0; k < 5; ++k) {
        const double above = (2 * k - line) * s.interline / 2;
        const int row = int(std::lround(h - (above - double(y0)))) - thickness / 2;
        for (int t = 0; t < thickness; ++t)
            if (row + t >= 0 && row + t < h)
                for (int x = 0; x < w; ++x) ink[size_t(row + t) * w + x] = 1;
    }
    if (window) {
        const double half = s.interline / 2;
        if (band >= 14) {
            const double topStep = 12 - (line + double(all.yMax) / 64 / half);
            band = std::max(0, 2 * int(std::floor((topStep + 0.5) / 2)));
        }
        // Image row of the height Y above the origin is h - (Y - y0).
        const auto topRow = [&](int b) { return int(std::lround(h - ((12 - b - line) * half - double(y0)))); };
        by0 = topRow(band);
        bx0 = int(all.xMin / 64 - x0) - int(std::lround(lead * s.interline));
        bx1 = bx0 + int(std::lround(s.interline * 2)) - 1;
        by1 = by0 + int(s.interline * 2) - 1;
        const int space = int(std::lround(s.interline));
        for (int b = band - 4; elsewhere && b <= band + 4; b += 2)
            for (int dx = 0; dx <= space; dx += space)
                if ((b != band || dx) && b >= 0 && b <= 12 && topRow(b) >= 0 && topRow(b) + int(s.interline * 2) <= h)
                    elsewhere->emplace_back(
                        b, Cut(ink, w, h, bx0 + dx, topRow(b), bx1 + dx, topRow(b) + int(s.interline * 2) - 1));
    }
    if (!window && accidental) {
        // The accidental scan compares a one-space square at the note's line, from the sign's left
        // (`square` of the sign's own space where a cue sign is engraved larger than the scan's cue
        // space).
        const double side = s.interline * square;
        bx0 = int(all.xMin / 64 - x0);
        bx1 = bx0 + int(std::lround(side)) - 1;
        by0 = int(std::lround(h - (side / 2 - double(y0))));
        by1 = by0 + int(std::lround(side)) - 1;
    }
    return Cut(ink, w, h, bx0, by0, bx1, by1);
}

// The render packed as a page image of the reading code.
struct Packed {
    std::vector<uint8_t> bits;
    BitImage image;
};

Packed Pack(const Render& r)
{
    Packed p;
    p.image.rowInfo = (r.width + 31) / 32 - 1;
    p.image.width = r.width, p.image.height = r.height;
    const int64_t rowBytes = p.image.rowBytes();
    p.bits.assign(size_t(rowBytes * r.height), 0);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if (r.ink[size_t(y) * r.width + x]) p.bits[size_t(rowBytes * y + x / 8)] |= uint8_t(1u << (x & 7));
    p.image.bits = p.bits.data();
    return p;
}

void PutLE16(std::vector<uint8_t>& out, int v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); }
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const std::string temp = path + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) return false;
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

// One in five kept out. At 100 the fitted templates, and a class's share of its 80 kept-out
// renders, turned on a few renders: the cut time's small staff sizes passed its first template in
// 85-94 % of them as the seed fell. At 200 the templates are fitted to twice the variation and
// every class reads 95 % or more, at twice the time.
constexpr int kRendersPerVariant = 200;
constexpr uint32_t kSeed = 20261216u;
// A test share record's set byte: this bit marks a further part's window of the render before it.
constexpr uint8_t kFurtherWindow = 8;

// Whether the stage compares a window cut at band `band` with the first part of the sign whose
// further part is line `part` (bands: the band each line's windows are cut at): a class tried in
// every band is compared wherever it stands.
bool ComparedWithFirstPart(const std::vector<ClassLine>& classes, const std::vector<int>& bands, size_t part, int band)
{
    for (size_t k = 0; k < classes.size(); ++k)
        if (classes[k].set == 0 && classes[k].code == classes[part].code && !classes[k].part) {
            return TriedInBand(bands[k], band);
        }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: classdata <Xxxdata> <share file> <class table> <Emmentaler folder> <FreeSerif>\n");
        return 2;
    }
    std::vector<ClassLine> classes;
    if (!ReadClassTable(argv[3], classes)) return 1;
    FT_Init_FreeType(&gLibrary);
    // Variant 0: Emmentaler's small optical sizes, 1: its large ones, 2: FreeSerif, all three at
    // staff spaces of 12 pixels and more; 3: all of them at the small staff sizes, where a glyph
    // keeps few of its details.
    std::vector<Design> designs[4];
    auto open = [](const std::string& path, const char* head, Design& d) {
        if (FT_New_Face(gLibrary, path.c_str(), 0, &d.face)) {
            std::fprintf(stderr, "classdata: cannot open %s\n", path.c_str());
            return false;
        }
        // A filled note head is 1.088 staff spaces tall in each design; it sets the scale.
        const double h = InkHeightUnits(d.face, GlyphOf(d.face, head));
        d.unitsPerSpace = h > 0 ? h / 1.088 : 250;
        return true;
    };
    for (int size : {11, 13, 14, 16, 18, 20, 23, 26}) {
        Design d;
        if (!open(std::string(argv[4]) + "/emmentaler-" + std::to_string(size) + ".otf", "noteheads.s2", d)) return 1;
        designs[size < 18 ? 0 : 1].push_back(d);
    }
    Design serif;
    if (!open(argv[5], "U+1D158", serif)) return 1;
    designs[2].push_back(serif);
    for (int v = 0; v < 3; ++v) designs[3].insert(designs[3].end(), designs[v].begin(), designs[v].end());

    // FreeSerif's music glyphs do not stand on the staff as Emmentaler's do; the window is taken
    // relative to the stave, so each is moved to put its ink centre where Emmentaler's is. It has
    // no small clefs for a change of clef: its clefs take the height of Emmentaler's.
    for (ClassLine& c : classes)
        if (c.set == 0 && c.glyphs[0].size() == c.glyphs[1].size())
            for (size_t k = 0; k < c.glyphs[1].size(); ++k) {
                const Design& e = designs[1][0];
                Placed& p = c.glyphs[1][k];
                if (c.code >= SymbolCode::MidStaveClefFirst && c.code <= SymbolCode::MidStaveClefLast && p.height == 0)
                    p.height = InkHeightUnits(e.face, GlyphOf(e.face, c.glyphs[0][k].name)) / e.unitsPerSpace;
                p.dy += InkCentreSpaces(e, c.glyphs[0][k]) - InkCentreSpaces(serif, p);
            }
    // Each variant of each class line draws its renders from a sequence of its own, seeded from the
    // line's set, code and part and the variant: a change to one class's glyphs, or a class added,
    // then leaves every other class's renders as they were.
    const auto sequence = [](const ClassLine& c, int v) {
        return Random(kSeed + uint32_t(((c.set * 256 + c.code) * 4 + c.variant) * 8 + v) * 7919u);
    };
    GridContext ctx;
    ctx.sampling = nullptr;   // the computed positions equal start-up's table
    std::vector<uint8_t> sets[2];
    int setCount[2] = {0, 0};
    int16_t variantCount[256] = {};
    std::vector<uint8_t> share = {'V', 'T', 'C', 'S'};
    // Group 0 of the big-symbol set is never tried; its record 2 is the placeholder clef.
    {
        std::vector<uint8_t> group(size_t(8 * EntryBytes(0)), 0);
        group[size_t(2 * EntryBytes(0))] = 15;
        group[size_t(2 * EntryBytes(0)) + 1] = 15;
        sets[0].insert(sets[0].end(), group.begin(), group.end());
        setCount[0] += 8;
    }
    std::vector<FittedGroup> big;   // the 8 x 16 groups after group 0, in the table's order
    // The band each line's windows are cut at: its own (at the glyphs' top) or its fixed one.
    std::vector<int> bands;
    for (const ClassLine& c : classes)
        bands.push_back(c.ownBand ? WindowBand(InkBoxSpaces(designs[1][0], c.glyphs[0]), c.line) : c.band);
    for (const ClassLine& c : classes) {
        const int entry = EntryBytes(c.set);
        int variant = 0;
        const int cells = kShapes[c.set].columns * kShapes[c.set].rows;
        // A big symbol is one variant whose group compares three entries in turn, made from all
        // renders pooled first (the entry every window meets), then FreeSerif, then the small
        // staff sizes, and fitted to the renders once every group is made.
        // Variants of one code stand for parts of one symbol when it is merged, so designs must
        // not be variants.
        std::vector<int> pooled[3];
        // A class tried only in its own band is cut at that band in every render: the stage looks
        // there whatever the design, and a glyph whose top lies near an odd step would otherwise
        // be cut a space lower in some designs than the stage's window.
        const SpaceBox box = InkBoxSpaces(designs[1][0], c.glyphs[0]);
        const int tried = bands[size_t(&c - classes.data())];
        int pooledKept[3] = {0, 0, 0};
        for (std::vector<int>& p : pooled) p.assign(size_t(8 * cells), 0);
        // The grids the stage takes of the renders the data is made of, to fit the group's
        // compared entries to.
        std::vector<std::vector<uint8_t>> trained;
        // Their windows at the bands around the one they are cut at, with those bands.
        std::vector<std::pair<int, std::vector<uint8_t>>> aside;
        // The key signs keep three variants: the accidentals follow them from record 48. A note's
        // accidental has a fourth, its cue sign: the scan's cue space is 0.6 of the staff's, and
        // cue signs are engraved at 0.7-0.85 of a normal one, so the scan's square covers 0.7-0.86
        // of the sign's own space.
        const bool accidental = c.set == 1 && c.code >= 128 && c.code <= 131;
        for (int v = 0; v < (c.set == 1 ? (accidental ? 4 : 3) : 4); ++v) {
            const bool cue = accidental && v == 3;
            Random random = sequence(c, v);
            const std::vector<Placed>& glyphs = c.glyphs[v == 2 ? 1 : 0];
            if (glyphs.empty()) continue;
            std::vector<int> sums(size_t(8 * cells), 0);
            int kept = 0;
            for (int k = 0; k < kRendersPerVariant; ++k) {
                // Variant 3 takes FreeSerif only where the class has its glyphs; the cue signs are
                // Emmentaler's small optical sizes.
                const std::vector<Design>& from = cue ? designs[0] : designs[v];
                const size_t designCount = v == 3 && !cue && c.glyphs[1].empty() ? from.size() - 1 : from.size();
                const Design& d = from[size_t(k) % designCount];
                const std::vector<Placed>& drawn = v == 3 && !cue && &d == &designs[3].back() ? c.glyphs[1] : glyphs;
                Style s;
                // Staff spaces of 1.3-2.2 mm at 150-600 dpi, log-uniform (a cue sign's own space
                // lies in the same range).
                s.interline = v == 3 && !cue ? std::exp(random.Range(std::log(7.5), std::log(12.0)))
                                             : std::exp(random.Range(std::log(12.0), std::log(52.0)));
                s.angle = random.Range(-2, 2) * M_PI / 180;
                s.weight = random.Range(-0.04, 0.08) * s.interline;
                s.blur = random.Chance(0.5) ? 1 + (s.interline > 14 && random.Chance(0.4)) : 0;
                s.noise = random.Chance(0.5) ? random.Range(5, 40) : 0;
                s.level = int(random.Range(100, 160));
                s.noiseSeed = random.Seed();
                const double square = cue ? 0.6 / random.Range(0.7, 0.85) : 1.0;
                const Random before = random;
                std::vector<std::pair<int, Render>> around;
                const Render r = Draw(d, drawn, c.line, tried, c.set == 0, s, random, accidental, square,
                                      c.leftTrim ? 0.25 : 0, c.set == 0 && k % 5 != 4 ? &around : nullptr);
                if (r.width < 4 || r.height < 4) continue;
                const Packed p = Pack(r);
                const GridShape& g = kShapes[c.set];
                if (k % 5 == 4) {
                    // The grid a stage takes of the window: the fast form of the set's size.
                    uint8_t grid[kGrid8x16Bytes] = {};
                    ExtractFeatureGrid(ctx, p.image, 0, 0, r.width, r.height, g.columns, g.rows, g.cellWidth,
                                       g.cellHeight, g.stepX, g.stepY, grid);
                    share.push_back(uint8_t(c.set | c.variant << 4));
                    share.push_back(uint8_t(c.code));
                    PutLE16(share, int(std::lround(s.interline * 10)));
                    share.insert(share.end(), grid + 2, grid + 2 + (entry - 8));
                    // The test reads a sign in parts as the stage does, from every part's window
                    // of one render: a render that the stage compares with the first part of such
                    // a sign is followed by its windows at the sign's further parts, cut from the
                    // same drawing (a copy of the sequence draws it again, so nothing else moves).
                    for (size_t k = 0; k < classes.size(); ++k) {
                        const ClassLine& q = classes[k];
                        if (c.set != 0 || c.part || q.set != 0 || !q.part || !ComparedWithFirstPart(classes, bands, k, tried))
                            continue;
                        Random again = before;
                        const Render w = Draw(d, drawn, c.line, bands[k], true, s, again, false, 1.0, q.leftTrim ? 0.25 : 0);
                        const Packed wp = Pack(w);
                        uint8_t further[kGrid8x16Bytes] = {};
                        ExtractFeatureGrid(ctx, wp.image, 0, 0, w.width, w.height, g.columns, g.rows, g.cellWidth,
                                           g.cellHeight, g.stepX, g.stepY, further);
                        share.push_back(uint8_t(kFurtherWindow | q.variant << 4));
                        share.push_back(uint8_t(q.code));
                        PutLE16(share, int(std::lround(s.interline * 10)));
                        share.insert(share.end(), further + 2, further + 2 + (entry - 8));
                    }
                    continue;
                }
                if (c.set == 0) {
                    std::vector<uint8_t> grid(kGrid8x16Bytes, 0);
                    ExtractFeatureGrid(ctx, p.image, 0, 0, r.width, r.height, g.columns, g.rows, g.cellWidth,
                                       g.cellHeight, g.stepX, g.stepY, grid.data());
                    trained.push_back(std::move(grid));
                    for (const auto& [b, w] : around) {
                        const Packed wp = Pack(w);
                        std::vector<uint8_t> near(kGrid8x16Bytes, 0);
                        ExtractFeatureGrid(ctx, wp.image, 0, 0, w.width, w.height, g.columns, g.rows, g.cellWidth,
                                           g.cellHeight, g.stepX, g.stepY, near.data());
                        aside.emplace_back(b, std::move(near));
                    }
                }
                std::vector<uint8_t> group(size_t(8 * entry), 0);
                BuildTemplateGroup(ctx, p.image, g.columns, g.rows, g.cellWidth, g.cellHeight, g.stepX, g.stepY,
                                   group.data());
                for (int e = 0; e < 8; ++e)
                    for (int i = 0; i < cells; ++i) sums[size_t(e * cells + i)] += Cell(&group[size_t(e * entry + 8)], i);
                ++kept;
            }
            if (kept == 0) continue;
            if (c.set == 0) {
                // Slot 0 pools every render; FreeSerif (v 2) and the small staff sizes (v 3)
                // also keep entries of their own.
                for (size_t i = 0; i < sums.size(); ++i) pooled[0][i] += sums[i];
                pooledKept[0] += kept;
                if (v >= 2) {
                    for (size_t i = 0; i < sums.size(); ++i) pooled[v - 1][i] += sums[i];
                    pooledKept[v - 1] += kept;
                }
                continue;
            }
            std::vector<uint8_t> group(size_t(8 * entry), 0);
            for (int e = 0; e < 8; ++e) {
                uint8_t* h = &group[size_t(e * entry)];
                h[0] = uint8_t(c.code);
                h[1] = uint8_t((c.band & 15) | (cue ? kCueSignVariant : variant) << 4);
                h[5] = uint8_t((c.prior & 14) | 0);
                for (int i = 0; i < cells; ++i) SetCell(h + 8, i, (sums[size_t(e * cells + i)] + kept / 2) / kept);
            }
            sets[c.set].insert(sets[c.set].end(), group.begin(), group.end());
            setCount[c.set] += 8;
            ++variant;
        }
        if (c.set == 0 && pooledKept[0] > 0) {
            // A symbol narrower than the two-space window trims the window's right part by
            // eighths: the stage then accepts it on a band object as narrow as the symbol, and
            // its record ends where the symbol does.
            // A window that starts an eighth left of the symbol (a part narrower than the band
            // object the stage finds for it, whose windows start left of the object) says so in
            // its left trim, and its record starts where the symbol does; its right trim stays
            // the symbol's, so that the stage still tries it over so narrow an object.
            const int trim = std::clamp(int(std::lround(4 * (2 - (box.right - box.left)))), 0, 7);
            // A clef's record covers the whole sign: fragments of it read as other symbols then
            // overlap it and lose to it. So does a sign read in parts, whichever part comes first.
            int top = 0, bottom = 0;
            if (IsClefCode(c.code) || c.hasParts) {
                top = std::clamp(int(std::lround(StepOf(box.top, c.line))), 1, 15);
                bottom = std::clamp(int(std::lround(StepOf(box.bottom, c.line))), 1, 15);
            }
            std::vector<uint8_t> group(size_t(8 * entry), 0);
            for (int e = 0; e < 8; ++e) {
                // Entries 1 and 2 take the unshifted grid of their designs; 3-7 the pooled ones.
                const int slot = e == 1 || e == 2 ? (pooledKept[e] > 0 ? e : 0) : 0;
                const int from = e < 3 ? 0 : e, kept = pooledKept[slot];
                uint8_t* h = &group[size_t(e * entry)];
                h[0] = uint8_t(c.code);
                h[1] = uint8_t((tried & 15) | c.variant << 4);
                h[2] = uint8_t(trim | (c.leftTrim ? 8 : 0));
                h[4] = uint8_t(top | bottom << 4);
                h[6] = uint8_t(c.ceilingDrop << 4);
                h[5] = uint8_t((c.prior & 14) | 0);
                for (int i = 0; i < cells; ++i)
                    SetCell(h + 8, i, (pooled[slot][size_t(from * cells + i)] + kept / 2) / kept);
            }
            // The compared entries are fitted once every group is made: what a group takes
            // from the renders of the others counts against it.
            big.push_back(FittedGroup{c.code, tried, std::move(group), std::move(trained), std::move(aside)});
            variantCount[c.code] = int16_t(std::max<int>(variantCount[c.code], c.variant));
        }
    }
    FitTemplateGroups(big);
    for (const FittedGroup& f : big) {
        sets[0].insert(sets[0].end(), f.group.begin(), f.group.end());
        setCount[0] += 8;
    }
    std::vector<uint8_t> out;
    // Five sets: the three that nothing consults are written empty.
    const int sizes[5][2] = {{16, 32}, {8, 32}, {16, 16}, {8, 16}, {8, 8}};
    out.push_back(5);
    for (const auto& sz : sizes) {
        out.push_back(uint8_t(sz[0]));
        out.push_back(uint8_t(sz[1]));
        const int set = sz[1] == 16 && sz[0] == 8 ? 0 : sz[1] == 8 ? 1 : -1;
        PutLE16(out, set < 0 ? 0 : setCount[set]);
        if (set >= 0) out.insert(out.end(), sets[set].begin(), sets[set].end());
    }
    for (int16_t v : variantCount) out.push_back(uint8_t(v));
    for (int i = 0; i < 256; ++i) out.push_back(0);   // no code is spread over parts
    out.push_back(0);                                 // left rule sets
    out.push_back(0);                                 // right rule sets
    if (!WriteFile(argv[1], out) || !WriteFile(argv[2], share)) {
        std::fprintf(stderr, "classdata: cannot write its files\n");
        return 1;
    }
    FT_Done_FreeType(gLibrary);
    return 0;
}
