// presets: writes Predefined.vlp, the symbol templates of the handwriting layer, as a bar list of
// the current score-file form: version 75, the marks 1 and 2, templates 0 to 48 one bar each, every
// pen-down run one plain stroke. The program puts its own shapes in place of the built-in ones when
// it loads the file; the file holds them too, so that it draws every symbol on its own.
//   presets <output file>
//   presets --sheet <png> <Emmentaler font> <FreeSerif font>: every template beside its glyph
#include "shapes.h"
#include "sheet.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kVersion = 75;
constexpr int kFileTemplates = 49;
// The ink is written at the standard staff of the handwriting view: a line spacing of 300 / 8
// units, the staff top 225 units down (the position of files from version 55 on).
constexpr double kSpacing = 300.0 * 0.5 / 4;
constexpr int32_t kStaffTop = 225;
constexpr uint8_t kPenWidth = 7;

struct Point {
    int32_t x, y;
};

class Writer
{
public:
    void byte(int v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void le16(int v)
    {
        byte(v & 0xFF);
        byte((v >> 8) & 0xFF);
    }
    void le32(int32_t v)
    {
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            byte(static_cast<int>((u >> (8 * i)) & 0xFF));
    }
    std::vector<uint8_t> bytes;
};

const TemplatePoint* shapeOf(int n)
{
    const TemplatePoint* p = fileOnlyShape(n);
    return p ? p : builtInTemplatePoints(n);
}

// The shape's pen-down runs in ink units.
std::vector<std::vector<Point>> runsOf(const TemplatePoint* p)
{
    std::vector<std::vector<Point>> runs(1);
    for (; p->x != TemplateEndMark; ++p) {
        if (p->x == TemplateLiftMark) {
            runs.emplace_back();
            continue;
        }
        runs.back().push_back({static_cast<int32_t>(std::lround(p->x * kSpacing)),
                               kStaffTop + static_cast<int32_t>(std::lround(p->y * kSpacing))});
    }
    return runs;
}

bool twoStaves(int n)
{
    return n == 0 || (n >= 15 && n <= 23);
}

void writeBar(Writer& w, int n)
{
    std::vector<std::vector<Point>> runs = runsOf(shapeOf(n));
    int32_t right = 0;
    for (const auto& run : runs)
        for (const Point& p : run)
            right = p.x > right ? p.x : right;
    w.le32(right + static_cast<int32_t>(2 * kSpacing));   // width
    w.byte(0);                                            // flags
    w.le32(n + 1);                                        // bar id
    const int staves = twoStaves(n) ? 2 : 1;
    w.le32(staves);
    for (int s = 0; s < staves; ++s)
        w.le32(0);                                        // no notation records
    w.le32(0);                                            // no notation block
    for (int i = 0; i < 6; ++i)
        w.le32(0);                                        // its point and rectangle
    for (const auto& run : runs) {
        w.le32(static_cast<int32_t>(run.size()));
        for (const Point& p : run) {
            w.le32(p.x);
            w.le32(p.y);
        }
        w.byte(kPenWidth);
        w.byte(0);                                        // stroke kind
        w.le16(0);                                        // flags
        w.byte(0);                                        // no interpretation items
        w.le32(static_cast<int32_t>(run.size()));         // ink total
        w.byte(0);                                        // no symbol record
    }
    w.le32(0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--sheet")
        return writeTemplateSheet(argv[2], argv[3], argv[4]) ? 0 : 1;
    if (argc != 2) {
        std::fprintf(stderr, "usage: presets <output file>\n");
        return 2;
    }
    Writer w;
    w.byte(kVersion);
    w.le32(1);
    w.le32(2);
    for (int n = 0; n < kFileTemplates; ++n) {
        if (!shapeOf(n)) {
            std::fprintf(stderr, "presets: template %d has no shape\n", n);
            return 1;
        }
        writeBar(w, n);
    }
    w.le32(0);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = std::fwrite(w.bytes.data(), 1, w.bytes.size(), f) == w.bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "presets: %s not written\n", argv[1]);
        return 1;
    }
    return 0;
}
