// Each template's ink on a five-line staff at the standard spacing, and to its right the Emmentaler
// glyph (the letters of FreeSerif for the pedal and trill) at the same staff size, numbered.
#include "sheet.h"

#include "shapes.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>

namespace {

// One staff spacing in pixels, 37.5. presets.cpp uses the same figure for ink units, so one pixel
// here stands for one unit in the file.
constexpr double kSpacing = 300.0 * 0.5 / 4;
// Two more than the 49 templates presets.cpp writes. fileOnlyShape has no case for 49 and 50, so
// their ink can only come from builtInTemplatePoints.
constexpr int kTemplates = 51;
constexpr int kColumns = 6;
constexpr int kCellWidth = 560, kCellHeight = 900;
// A shape 15 spacings deep ends at 320 + 15 * 37.5 = 882.5, just inside the cell height of 900.
constexpr int kStaffTop = 320;   // in the cell; the two-staff templates reach 15 spacings down

// The glyph each template was drawn after (empty: none, as for barlines).
const char* glyphOf(int n)
{
    // The position is the template number: entry 24 is "timesig.C44", entry 35 "zero". A list
    // shorter than kTemplates would end in null pointers, from which the caller would build a
    // std::string, so a template without a glyph needs its own "".
    static const char* const Names[kTemplates] = {
        "brace", "clefs.G", "clefs.G", "clefs.F", "clefs.C", "clefs.percussion",
        "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
        "timesig.C44", "timesig.C22", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "zero",
        "accidentals.flat", "accidentals.sharp", "accidentals.natural",
        "scripts.coda", "scripts.segno", "pedal.Ped", "pedal.*", "", "scripts.trill", "scripts.prall",
        "scripts.mordent", "scripts.turn", "scripts.reverseturn", "", ""};
    return n >= 0 && n < kTemplates ? Names[n] : "";
}

const TemplatePoint* shapeOf(int n)
{
    // The same precedence as in presets.cpp; if the two differed, the sheet would show other ink
    // than the file holds.
    const TemplatePoint* p = fileOnlyShape(n);
    return p ? p : builtInTemplatePoints(n);
}

void drawStaff(QPainter& painter, int x0, int x1, int top)
{
    painter.setPen(QPen(QColor(160, 160, 160), 1));
    for (int l = 0; l < 5; ++l) {
        // The product is cut to whole pixels, giving offsets 0, 37, 75, 112 and 150, while the ink
        // keeps its fractions and can lie half a pixel lower.
        const int y = top + static_cast<int>(l * kSpacing);
        painter.drawLine(x0, y, x1, y);
    }
}

// Walks the points up to the end mark, so p must not be null and its array must hold that mark.
// The shape's origin lands at (x, top).
void drawInk(QPainter& painter, const TemplatePoint* p, int x, int top)
{
    painter.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPointF last;
    bool inRun = false;
    for (; p->x != TemplateEndMark; ++p) {
        if (p->x == TemplateLiftMark) {
            inRun = false;
            continue;
        }
        const QPointF here(x + p->x * kSpacing, top + p->y * kSpacing);
        // The first point of a run is drawn by itself, so a run of a single point still shows as a
        // round dot; later points are joined to the one before.
        if (inRun)
            painter.drawLine(last, here);
        else
            painter.drawPoint(here);
        last = here;
        inRun = true;
    }
}

// The glyph's bitmap at the staff size, its origin at (x, baseline).
void drawGlyph(QImage& image, FT_Face face, FT_UInt index, int x, int baseline)
{
    // Index 0 is FreeType's missing glyph, so a name or character the font lacks draws nothing.
    if (!index || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
        return;
    const FT_Bitmap& b = face->glyph->bitmap;
    // bitmap_top counts upwards from the baseline to the first row, while image rows count
    // downwards, hence the subtraction.
    const int left = x + face->glyph->bitmap_left, top = baseline - face->glyph->bitmap_top;
    for (unsigned row = 0; row < b.rows; ++row)
        for (unsigned col = 0; col < b.width; ++col) {
            const int px = left + static_cast<int>(col), py = top + static_cast<int>(row);
            if (px < 0 || py < 0 || px >= image.width() || py >= image.height())
                continue;
            // Rows are pitch bytes apart, which may be more than the width. Each byte is the
            // coverage of one pixel, from 0 to 255.
            const int v = b.buffer[row * b.pitch + col];
            // Full coverage gives (0, 170, 170), a teal that stands apart from the black ink.
            // Pixels without coverage are left alone, so the staff lines show around the glyph.
            if (v)
                image.setPixelColor(px, py, QColor(255 - v, 255 - v / 3, 255 - v / 3));
        }
}

void drawNumber(QImage& image, FT_Face serif, int number, int x, int baseline)
{
    for (char c : std::to_string(number)) {
        const FT_UInt index = FT_Get_Char_Index(serif, static_cast<FT_ULong>(c));
        drawGlyph(image, serif, index, x, baseline);
        // The face has one glyph slot, which drawGlyph has just filled, so the advance must be
        // read before the next load. It is in 64ths of a pixel.
        x += static_cast<int>(serif->glyph->advance.x >> 6);
    }
}

} // namespace

bool writeTemplateSheet(const char* pngPath, const char* emmentalerPath, const char* serifPath)
{
    FT_Library library;
    if (FT_Init_FreeType(&library))
        return false;
    FT_Face music = nullptr, serif = nullptr;
    if (FT_New_Face(library, emmentalerPath, 0, &music) || FT_New_Face(library, serifPath, 0, &serif)) {
        std::fprintf(stderr, "presets: the fonts could not be read\n");
        // This also closes a face already opened from the library, so music needs no release of
        // its own when only the second font fails.
        FT_Done_FreeType(library);
        return false;
    }
    // Emmentaler's em is four staff spaces.
    FT_Set_Pixel_Sizes(music, 0, static_cast<FT_UInt>(4 * kSpacing));
    FT_Set_Pixel_Sizes(serif, 0, 40);
    // Rounded up so that a part-filled last row gets its space: (51 + 5) / 6 = 9 rows, the last
    // holding three templates.
    const int rows = (kTemplates + kColumns - 1) / kColumns;
    QImage image(kColumns * kCellWidth, rows * kCellHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int n = 0; n < kTemplates; ++n) {
        const int cx = (n % kColumns) * kCellWidth, cy = (n / kColumns) * kCellHeight;
        {
            // The inner block ends the painter before drawGlyph sets pixels in the same image
            // directly.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            drawStaff(painter, cx + 60, cx + kCellWidth - 20, cy + kStaffTop);
            const bool twoStaves = n == 0 || (n >= 15 && n <= 23) || n == 50;
            if (twoStaves)
                drawStaff(painter, cx + 60, cx + kCellWidth - 20, cy + kStaffTop + static_cast<int>(11 * kSpacing));
            // The figures and accidentals stand where the header draws them: back to the cell.
            const TemplatePoint* p = shapeOf(n);
            // Moves the shape's origin left by whole pixels: 5 spacings are 187 pixels, 7.5 are
            // 281.
            const double shift = n >= 24 && n <= 35 ? 5.0 : n >= 36 && n <= 38 ? 7.5 : 0.0;
            if (p)
                drawInk(painter, p, cx + 120 - static_cast<int>(shift * kSpacing), cy + kStaffTop);
        }
        const std::string name = glyphOf(n);
        if (!name.empty()) {
            const FT_UInt index = FT_Get_Name_Index(music, const_cast<char*>(name.c_str()));
            // Clefs stand on their line, the rest on the middle line.
            const double line = name == "clefs.G" ? 3 : name == "clefs.F" ? 1 : 2;
            drawGlyph(image, music, index, cx + 340, cy + kStaffTop + static_cast<int>(line * kSpacing));
        }
        drawNumber(image, serif, n, cx + 10, cy + 60);
    }
    // The faces belong to the library and must go first; after FT_Done_FreeType their handles are
    // dead.
    FT_Done_Face(music);
    FT_Done_Face(serif);
    FT_Done_FreeType(library);
    if (!image.save(QString::fromUtf8(pngPath))) {
        std::fprintf(stderr, "presets: %s not written\n", pngPath);
        return false;
    }
    return true;
}
