// notationdata: writes "Notation" with the reference blocks of the notehead stage's black-head
// test. A black note head is a filled oval tilted up to the right; it is drawn with a fixed seed at
// staff spaces of 7-40 pixels, with varied tilt, roundness, line weight and edge noise, once on a
// line and once in a space between two lines, and boxed as the head matcher boxes it (in a space
// from line to line, on a line by its own ink). One render in four is kept out of the references
// and measured against them to set each block's thresholds.
// Usage: notationdata <Notation>
#include "reading/FeatureGrids.h"
#include "reading/StrokeTemplates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    double Range(double low, double high) { return low + (high - low) * (engine_() / 4294967296.0); }

private:
    std::mt19937 engine_;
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

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: notationdata <Notation>\n");
        return 2;
    }
    std::vector<uint8_t> blocks, descriptors;
    int32_t blockCount = 0;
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
        // Thresholds: a kept-out render's best figure against the references should be well inside.
        std::vector<int32_t> figures;
        for (const auto& d : kept) {
            int32_t best = kNoMatchFigure;
            for (const auto& r : references) {
                int32_t cls = 0;
                best = std::min(best, CompareStrokeTemplates(r.data(), d.data(), 0, 0, &cls, nullptr));
            }
            figures.push_back(best);
        }
        std::sort(figures.begin(), figures.end());
        const int32_t low = std::max<int32_t>(4, figures.empty() ? 40 : figures[figures.size() * 98 / 100] * 5 / 4 + 2);
        const int32_t high = 2 * low;
        std::fprintf(stderr, "notationdata: %s heads, %zu references, low %d high %d\n", onLine ? "line" : "space",
                     references.size(), int(low), int(high));
        std::vector<uint8_t> b = {0, 0, 0xFF, 1};
        // Tag 3: the block's parameters; the second byte's high half is the position class (1 on a
        // line only, 0 in a space only).
        b.insert(b.end(), {3, 4, 0, uint8_t(onLine ? 0x10 : 0x00)});
        b.insert(b.end(), {10, 6, uint8_t(low), uint8_t(low >> 8), uint8_t(high), uint8_t(high >> 8)});
        b.insert(b.end(), {0, 2, 0, 0});
        Put32(b, uint32_t(references.size()));
        for (const auto& r : references) {
            Put32(b, uint32_t(descriptors.size()));
            descriptors.insert(descriptors.end(), r.begin(), r.end());
        }
        b[0] = uint8_t(b.size());
        b[1] = uint8_t(b.size() >> 8);
        if (b.size() > 0xFFFF)
            return 1;
        blocks.insert(blocks.end(), b.begin(), b.end());
        ++blockCount;
    }
    std::vector<uint8_t> file;
    Put32(file, uint32_t(blockCount));
    Put32(file, uint32_t(blocks.size()));
    file.insert(file.end(), blocks.begin(), blocks.end());
    Put32(file, 0);
    Put32(file, uint32_t(descriptors.size()));
    file.insert(file.end(), descriptors.begin(), descriptors.end());
    for (int i = 0; i < 256; ++i)
        Put32(file, i == 1 ? 0xFFFFFFFFu : 0u);   // entry 1: the density descriptors keep (measured)
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "notationdata: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
