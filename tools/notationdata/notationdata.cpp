// notationdata: writes "Notation" with the reference blocks of the notehead stage's black-head
// test. A black note head is a filled oval tilted up to the right; it is drawn with a fixed seed at
// staff spaces of 7-40 pixels, with varied tilt, roundness, line weight and edge noise, once on a
// line and once in a space between two lines, and boxed as the head matcher boxes it (in a space
// from line to line, on a line by its own ink). One render in four is kept out of the references
// and measured against them to set each block's thresholds.
//
// The articulation stage's mark blocks (kind 0xFD, one per mark class) hold the run descriptors of
// the marks rendered from Emmentaler's optical sizes and FreeSerif at the same staff spaces, each
// cut to its own ink box as the stage's component trace boxes it, with varied weight, tilt and
// edge noise. Their kept-out renders go to a test share with their box and staff metrics.
// Usage: notationdata <Notation> [<font folder> <FreeSerif> <mark share>]
#include "reading/stages/FeatureGrids.h"
#include "reading/stages/MarkShapeTests.h"
#include "reading/stages/StrokeTemplates.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    double Range(double low, double high) { return low + (high - low) * (engine_() / 4294967296.0); }
    double Normal() { return normal_(engine_); }

private:
    std::mt19937 engine_;
    std::normal_distribution<double> normal_{0.0, 1.0};
};

struct Canvas {
    int width, height;
    std::vector<uint8_t> bits;   // the reading code's 1-bit layout
    int64_t rowBytes() const { return ((width + 31) / 32) * 4; }
    Canvas(int w, int h) : width(w), height(h), bits(size_t(((w + 31) / 32) * 4 * h), 0) {}
    void set(int x, int y)
    {
        if (x >= 0 && y >= 0 && x < width && y < height)
            bits[size_t(rowBytes() * y + x / 8)] |= uint8_t(1u << (x & 7));
    }
    bool ink(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && ((bits[size_t(rowBytes() * y + x / 8)] >> (x & 7)) & 1);
    }
    BitImage image() const { return BitImage{bits.data(), int32_t(rowBytes() / 4 - 1), width, height}; }
};

struct Head {
    double space, tilt, roundness, widthFactor, lineWeight, noise;
    bool onLine;
    int lines;   // in a space: 0 both, 1 the upper only, 2 the lower only
};

// The head's run descriptor as the matcher would take it; empty when the grid holds too little ink.
std::vector<uint8_t> Describe(const Head& h, Random& rnd)
{
    const int W = int(std::lround(h.space));
    Canvas c(6 * W, 6 * W);
    const double cx = 3 * W, cy = 3 * W;
    const double a = h.space * h.widthFactor / 2, b = h.space * h.roundness / 2;
    const double ct = std::cos(h.tilt), st = std::sin(h.tilt);
    int x0 = c.width, x1 = -1, y0 = c.height, y1 = -1;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double u = dx * ct - dy * st, v = dx * st + dy * ct;
            const double r = (u * u) / (a * a) + (v * v) / (b * b);
            if (r <= 1 + h.noise * rnd.Range(-1, 1)) {
                c.set(x, y);
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
    if (x1 < 0)
        return {};
    const int thickness = std::max(1, int(std::lround(h.lineWeight * h.space)));
    auto line = [&](double centre) {
        const int first = int(std::lround(centre)) - thickness / 2;
        for (int t = 0; t < thickness; ++t)
            for (int x = 0; x < c.width; ++x)
                c.set(x, first + t);
        return int(std::lround(centre));
    };
    int top = y0, bottom = y1;
    if (h.onLine) {
        line(cy);
        line(cy - h.space);
        line(cy + h.space);
    } else {
        // A head just outside the stave or beyond its last ledger line has a line on one side only;
        // the matcher's box still runs from line row to line row.
        top = int(std::lround(cy - h.space / 2));
        bottom = int(std::lround(cy + h.space / 2));
        if (h.lines != 2)
            line(cy - h.space / 2);
        if (h.lines != 1)
            line(cy + h.space / 2);
    }
    // The matcher starts a little inside the head's left edge and may stop short of its right end.
    const int left = x0 + int(std::lround(rnd.Range(0, 0.12) * h.space));
    const int right = x1 - int(std::lround(rnd.Range(0, 0.08) * h.space));
    if (h.onLine) {
        top += int(std::lround(rnd.Range(-0.05, 0.05) * h.space));
        bottom += int(std::lround(rnd.Range(-0.05, 0.05) * h.space));
    }
    GridContext grid;
    uint8_t cells[64];
    if (right <= left || !ExtractByteGrid(grid, c.image(), left, top, right - left + 1, bottom - top + 1, 8, 8, cells))
        return {};
    std::vector<uint8_t> d(size_t(RunDescriptorCapacity(8, 8)));
    if (!EncodeRunDescriptor(cells, 8, 8, -1, d.data()))
        return {};
    d.resize(size_t(d[0] | d[1] << 8));
    return d;
}

// The mark classes the articulation stage tries, with Emmentaler's glyph and FreeSerif's code
// point of each (FreeSerif has one form of the wedge and the marcato; it is turned to Emmentaler's).
struct MarkClass {
    int code;
    const char* glyph;
    uint32_t serif;
    int bonus;   // what the stage adds to the class's score before it accepts at 92
};
constexpr MarkClass kMarks[] = {
    {144, "scripts.ufermata", 0x1D110, -5},      {145, "scripts.dfermata", 0x1D111, -5},
    {149, "scripts.staccato", 0x1D17C, 10},      {150, "scripts.ustaccatissimo", 0x1D17E, 0},
    {151, "scripts.dstaccatissimo", 0x1D17E, 0}, {152, "scripts.sforzato", 0x1D17B, 0},
    {153, "scripts.umarcato", 0x1D17F, -5},      {154, "scripts.dmarcato", 0x1D17F, -5},
    {155, "scripts.tenuto", 0x1D17D, 10},        {156, "scripts.upbow", 0x1D1AB, -5},
    {157, "scripts.downbow", 0x1D1AA, -5},       {158, "scripts.flageolet", 0x1D1AC, 0},
    {159, "scripts.stopped", 0x2B, 0},
};
constexpr int kOpticalSizes[] = {11, 14, 18, 20, 26};

struct MarkFonts {
    FT_Library library = nullptr;
    std::vector<FT_Face> emmentaler;   // by optical size, as kOpticalSizes
    FT_Face serif = nullptr;
};

struct MarkStyle {
    double space, angle, weight, noise, level;
    bool flip;
};

// A mark's ink cut to its own box as a 1-bit canvas (empty when nothing reached the threshold).
// scale turns the face's units into staff spaces' worth of its own em (Emmentaler: four spaces
// to the em).
Canvas DrawMark(FT_Library library, FT_Face face, FT_UInt glyph, double scale, const MarkStyle& s, Random& rnd)
{
    const double em = 4 * s.space * scale;
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(em * 64)), 72, 72) ||
        FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
        return Canvas(0, 0);
    FT_Outline o;
    FT_Outline_New(library, FT_UInt(face->glyph->outline.n_points), FT_Int(face->glyph->outline.n_contours), &o);
    FT_Outline_Copy(&face->glyph->outline, &o);
    if (s.weight != 0)
        FT_Outline_Embolden(&o, FT_Pos(std::lround(s.weight * 64)));
    const double c = std::cos(s.angle), n = std::sin(s.angle), f = s.flip ? -1 : 1;
    FT_Matrix m{FT_Fixed(c * 65536), FT_Fixed(-n * f * 65536), FT_Fixed(n * 65536), FT_Fixed(c * f * 65536)};
    FT_Outline_Transform(&o, &m);
    FT_BBox b;
    FT_Outline_Get_CBox(&o, &b);
    const int margin = 3;
    const long x0 = b.xMin / 64 - margin, y0 = b.yMin / 64 - margin;
    const int w = int((b.xMax + 63) / 64 - x0) + margin, h = int((b.yMax + 63) / 64 - y0) + margin;
    std::vector<uint8_t> cover(size_t(w) * size_t(h), 0);
    FT_Outline_Translate(&o, -x0 * 64, -y0 * 64);
    FT_Bitmap bm{};
    bm.rows = unsigned(h), bm.width = unsigned(w), bm.pitch = w;   // top row first
    bm.buffer = cover.data(), bm.num_grays = 256, bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Outline_Get_Bitmap(library, &o, &bm);
    FT_Outline_Done(library, &o);
    int bx0 = w, bx1 = -1, by0 = h, by1 = -1;
    std::vector<bool> ink(cover.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = cover[size_t(y) * w + x];
            if (v > 0 && v + s.noise * rnd.Normal() > s.level) {
                ink[size_t(y) * w + x] = true;
                bx0 = std::min(bx0, x), bx1 = std::max(bx1, x), by0 = std::min(by0, y), by1 = std::max(by1, y);
            }
        }
    if (bx1 < 0)
        return Canvas(0, 0);
    Canvas out(bx1 - bx0 + 1, by1 - by0 + 1);
    for (int y = by0; y <= by1; ++y)
        for (int x = bx0; x <= bx1; ++x)
            if (ink[size_t(y) * w + x])
                out.set(x - bx0, y - by0);
    return out;
}

// The descriptor of a canvas's whole box, as the stage takes a component; empty when the grid
// holds too little ink.
std::vector<uint8_t> DescribeBox(const Canvas& c)
{
    GridContext grid;
    uint8_t cells[64];
    if (c.width <= 0 || !ExtractByteGrid(grid, c.image(), 0, 0, c.width, c.height, 8, 8, cells))
        return {};
    std::vector<uint8_t> d(size_t(RunDescriptorCapacity(8, 8)));
    if (!EncodeRunDescriptor(cells, 8, 8, -1, d.data()))
        return {};
    d.resize(size_t(d[0] | d[1] << 8));
    return d;
}

// Where a glyph's ink lies in its box: its ink centre's height from the box's bottom, 0-1.
double InkCentreHeight(const Canvas& c)
{
    int64_t sum = 0, count = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (c.ink(x, y))
                sum += c.height - 1 - y, ++count;
    return count && c.height > 1 ? double(sum) / double(count) / (c.height - 1) : 0.5;
}

// One kept-out mark render for the test share.
struct KeptMark {
    int code, width, height, space, thickness;
    std::vector<uint8_t> descriptor;
};

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The best figure of a descriptor against a list of references.
int32_t BestFigure(const std::vector<uint8_t>& d, const std::vector<std::vector<uint8_t>>& references)
{
    int32_t best = kNoMatchFigure;
    for (const auto& r : references) {
        int32_t cls = 0;
        best = std::min(best, CompareStrokeTemplates(r.data(), d.data(), 0, 0, &cls, nullptr));
    }
    return best;
}

struct NotationAreas {
    std::vector<uint8_t> blocks, descriptors;
    int32_t count = 0;
};

// Appends one block of the given kind, class and tag-3 parameter byte. Thresholds: a kept-out
// render's best figure against the references should lie well inside the low one, far enough for
// its confidence to reach what its stage accepts (need: the confidence it must reach, 90 or more
// within the low threshold).
bool AddBlock(NotationAreas& areas, uint8_t kind, uint8_t cls, uint8_t parameter, const char* name,
              const std::vector<std::vector<uint8_t>>& references, const std::vector<std::vector<uint8_t>>& kept,
              int need = 92)
{
    std::vector<int32_t> figures;
    for (const auto& d : kept)
        figures.push_back(BestFigure(d, references));
    std::sort(figures.begin(), figures.end());
    // Within low a confidence falls from 100 to 90: a figure f reaches `need` when low >= f * 10 / (100 - need).
    const int32_t margin = 100 - std::clamp(need, 90, 98);
    const int32_t low =
        std::max<int32_t>(4, figures.empty() ? 40 : figures[figures.size() * 98 / 100] * 10 / margin + 2);
    const int32_t high = 2 * low;
    std::fprintf(stderr, "notationdata: %s, %zu references, low %d high %d\n", name, references.size(), int(low),
                 int(high));
    std::vector<uint8_t> b = {0, 0, kind, cls};
    b.insert(b.end(), {3, 4, 0, parameter});
    b.insert(b.end(), {10, 6, uint8_t(low), uint8_t(low >> 8), uint8_t(high), uint8_t(high >> 8)});
    b.insert(b.end(), {0, 2, 0, 0});
    Put32(b, uint32_t(references.size()));
    for (const auto& r : references) {
        Put32(b, uint32_t(areas.descriptors.size()));
        areas.descriptors.insert(areas.descriptors.end(), r.begin(), r.end());
    }
    if (b.size() > 0xFFFF)
        return false;
    b[0] = uint8_t(b.size());
    b[1] = uint8_t(b.size() >> 8);
    areas.blocks.insert(areas.blocks.end(), b.begin(), b.end());
    ++areas.count;
    return true;
}

// The black-head blocks: position class 1 on a line, 0 in a space (tag 3's second byte, high half).
bool AddHeadBlocks(NotationAreas& areas)
{
    for (int onLine = 0; onLine < 2; ++onLine) {
        Random rnd(onLine ? 7411u : 2903u);
        std::vector<std::vector<uint8_t>> references, kept;
        int n = 0;
        for (double space = 7; space <= 40; space += 0.75)
            for (int k = 0; k < 6; ++k, ++n) {
                const Head h{space, rnd.Range(15, 35) * kPi / 180, rnd.Range(0.95, 1.1), rnd.Range(1.2, 1.45),
                             rnd.Range(0.07, 0.14), rnd.Range(0, 0.08), onLine == 1, k % 3};
                std::vector<uint8_t> d = Describe(h, rnd);
                if (d.empty())
                    continue;
                (n % 4 == 3 ? kept : references).push_back(std::move(d));
            }
        if (!AddBlock(areas, 0xFF, 1, uint8_t(onLine ? 0x10 : 0x00), onLine ? "line heads" : "space heads",
                      references, kept))
            return false;
    }
    return true;
}

// The mark blocks, one per class in the stage's walk order; the kept-out renders are handed back.
bool AddMarkBlocks(NotationAreas& areas, const MarkFonts& fonts, std::vector<KeptMark>& share)
{
    for (const MarkClass& mark : kMarks) {
        Random rnd(uint32_t(9001 + mark.code));
        // FreeSerif's form: scaled to Emmentaler's ink height, turned when its ink sits the other way.
        const FT_UInt own = FT_Get_Name_Index(fonts.emmentaler[3], mark.glyph);
        const FT_UInt serif = FT_Get_Char_Index(fonts.serif, mark.serif);
        if (!own) {
            std::fprintf(stderr, "notationdata: no glyph %s\n", mark.glyph);
            return false;
        }
        const MarkStyle plain{40, 0, 0, 0, 127, false};
        const Canvas ownPlain = DrawMark(fonts.library, fonts.emmentaler[3], own, 1, plain, rnd);
        double serifScale = 0;
        bool serifFlip = false;
        if (serif) {
            const Canvas serifPlain = DrawMark(fonts.library, fonts.serif, serif, 1, plain, rnd);
            if (serifPlain.height > 0) {
                serifScale = double(ownPlain.height) / serifPlain.height;
                serifFlip = (InkCentreHeight(ownPlain) - 0.5) * (InkCentreHeight(serifPlain) - 0.5) < -0.0025;
            }
        }
        std::vector<std::vector<uint8_t>> references, kept;
        int n = 0;
        for (double space = 7; space <= 40; space += 0.75)
            for (int k = 0; k < 6; ++k, ++n) {
                const bool useSerif = k >= 4 && serifScale > 0;
                const FT_Face face = useSerif ? fonts.serif : fonts.emmentaler[size_t(rnd.Range(0, 4.999))];
                const MarkStyle style{space, rnd.Range(-2, 2) * kPi / 180, rnd.Range(-0.04, 0.08) * space,
                                      rnd.Range(0, 40), rnd.Range(100, 150), useSerif && serifFlip};
                const Canvas c = DrawMark(fonts.library, face, useSerif ? serif : FT_Get_Name_Index(face, mark.glyph),
                                          useSerif ? serifScale : 1, style, rnd);
                // A render the stage's shape rule keeps from its class is no reference of it.
                const int thickness = std::max(1, int(std::lround(space * 0.11)));
                if (!MarkShapeFits(c.width, c.height, mark.code, thickness, int(space)))
                    continue;
                std::vector<uint8_t> d = DescribeBox(c);
                if (d.empty())
                    continue;
                if (n % 4 == 3) {
                    share.push_back({mark.code, c.width, c.height, int(space), thickness, d});
                    kept.push_back(std::move(d));
                } else {
                    references.push_back(std::move(d));
                }
            }
        const std::string name = std::string("mark ") + std::to_string(mark.code);
        if (!AddBlock(areas, 0xFD, uint8_t(mark.code), 0, name.c_str(), references, kept, 92 - mark.bonus))
            return false;
    }
    return true;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path, "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0)
        return false;
    if (!ok)
        std::fprintf(stderr, "notationdata: cannot write %s\n", path);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 5) {
        std::fprintf(stderr, "usage: notationdata <Notation> [<font folder> <FreeSerif> <mark share>]\n");
        return 2;
    }
    NotationAreas areas;
    if (!AddHeadBlocks(areas))
        return 1;
    if (argc == 5) {
        MarkFonts fonts;
        if (FT_Init_FreeType(&fonts.library))
            return 1;
        for (int size : kOpticalSizes) {
            const std::string path = std::string(argv[2]) + "/emmentaler-" + std::to_string(size) + ".otf";
            FT_Face face = nullptr;
            if (FT_New_Face(fonts.library, path.c_str(), 0, &face)) {
                std::fprintf(stderr, "notationdata: cannot read %s\n", path.c_str());
                return 1;
            }
            fonts.emmentaler.push_back(face);
        }
        if (FT_New_Face(fonts.library, argv[3], 0, &fonts.serif)) {
            std::fprintf(stderr, "notationdata: cannot read %s\n", argv[3]);
            return 1;
        }
        // Share: per kept-out render its code, box width and height, staff space, line thickness
        // (16 bits each) and its descriptor's length (16 bits) and bytes.
        std::vector<KeptMark> kept;
        if (!AddMarkBlocks(areas, fonts, kept))
            return 1;
        std::vector<uint8_t> share;
        for (const KeptMark& k : kept) {
            for (int v : {k.code, k.width, k.height, k.space, k.thickness, int(k.descriptor.size())})
                share.push_back(uint8_t(v)), share.push_back(uint8_t(v >> 8));
            share.insert(share.end(), k.descriptor.begin(), k.descriptor.end());
        }
        if (!WriteFile(argv[4], share))
            return 1;
        for (FT_Face f : fonts.emmentaler)
            FT_Done_Face(f);
        FT_Done_Face(fonts.serif);
        FT_Done_FreeType(fonts.library);
    }
    std::vector<uint8_t> file;
    Put32(file, uint32_t(areas.count));
    Put32(file, uint32_t(areas.blocks.size()));
    file.insert(file.end(), areas.blocks.begin(), areas.blocks.end());
    Put32(file, 0);
    Put32(file, uint32_t(areas.descriptors.size()));
    file.insert(file.end(), areas.descriptors.begin(), areas.descriptors.end());
    for (int i = 0; i < 256; ++i)
        Put32(file, i == 1 ? 0xFFFFFFFFu : 0u);   // entry 1: the density descriptors keep (measured)
    return WriteFile(argv[1], file) ? 0 : 1;
}
