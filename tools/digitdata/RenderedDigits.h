// Digits, "x" and "I" drawn from a font file into 1-bit images the way a page read sees them: each
// glyph scaled so that the font's 0 is a given number of pixels tall, drawn in grey (anti-aliased)
// on a grey A4 page at 300 dpi together with the font's other renders, and the page binarised by
// page preparation's threshold grid, as a grey page is when it is read. Each render is then cut out
// with the paper round it. A music font's cross notehead stands in for its missing "x".
#pragma once

#include "reading/task/GreyPagePreparation.h"
#include "text/BitImage.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

struct RenderedDigit {
    std::vector<uint8_t> bytes;
    BitImage image;
    int32_t left = 0, top = 0, right = 0, bottom = 0;   // the ink's box
    char character = 0;
    int32_t height = 0;
};

// The characters the reports and the search score, in their order, and the digit heights.
inline constexpr char kRenderedCharacters[] = "0123456789xI";
inline constexpr int32_t kSmallestRenderedHeight = 8, kLargestRenderedHeight = 40;

// A glyph's coverage, 0 (paper) to 255 (ink).
struct GreyGlyph {
    std::vector<uint8_t> coverage;
    int32_t width = 0, rows = 0;
};

// False when the font has no such glyph or it holds no ink.
inline bool DrawGreyGlyph(FT_Face face, char c, int32_t height, GreyGlyph& out)
{
    FT_UInt g = FT_Get_Char_Index(face, FT_ULong(uint8_t(c)));
    static const char* names[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    if (!g && c >= '0' && c <= '9')
        g = FT_Get_Name_Index(face, const_cast<char*>(names[c - '0']));
    // A music font has no letter x: its cross notehead is what a TAB stave prints for a dead note.
    if (!g && c == 'x')
        g = FT_Get_Name_Index(face, const_cast<char*>("noteheads.s2cross"));
    if (!g)
        return false;
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(height));
    FT_UInt zero = FT_Get_Char_Index(face, '0');
    if (!zero)
        zero = FT_Get_Name_Index(face, const_cast<char*>("zero"));
    if (zero && !FT_Load_Glyph(face, zero, FT_LOAD_NO_HINTING) && face->glyph->metrics.height > 0) {
        const double scale = height * 64.0 / double(face->glyph->metrics.height);
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(std::lround(height * scale)));
    }
    if (FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
        return false;
    const FT_Bitmap& b = face->glyph->bitmap;
    out.width = int32_t(b.width), out.rows = int32_t(b.rows);
    out.coverage.assign(size_t(out.width) * size_t(out.rows), 0);
    bool ink = false;
    for (int32_t y = 0; y < out.rows; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
            const uint8_t v = b.buffer[y * b.pitch + x];
            out.coverage[size_t(y * out.width + x)] = v;
            ink |= v > 0;
        }
    return ink;
}

// Every character of the font at every height, in order of height and then of kRenderedCharacters
// (missing glyphs left out). Empty when the page cannot be binarised. With halfGrey the page is
// thresholded at half grey instead, as the typeset 1-bit test pages are made.
inline std::vector<RenderedDigit> RenderFontDigits(FT_Face face, bool halfGrey = false)
{
    struct Placed {
        GreyGlyph glyph;
        char c;
        int32_t height, x, y, slotLeft, slotTop, slotRight, slotBottom;
    };
    std::vector<Placed> placed;
    // One row of the page per height; the slots hold a margin of paper round each glyph.
    const int32_t pageWidth = 2480, pageHeight = 3508, margin = 8;
    int32_t rowTop = 60;
    for (int32_t height = kSmallestRenderedHeight; height <= kLargestRenderedHeight; ++height) {
        int32_t x = 60, rowHeight = 0;
        const size_t first = placed.size();
        for (const char* c = kRenderedCharacters; *c; ++c) {
            Placed p;
            if (!DrawGreyGlyph(face, *c, height, p.glyph))
                continue;
            p.c = *c, p.height = height;
            p.slotLeft = x, p.slotTop = rowTop;
            p.x = x + margin, p.y = rowTop + margin;
            x += p.glyph.width + 2 * margin;
            p.slotRight = x, p.slotBottom = rowTop + p.glyph.rows + 2 * margin;
            rowHeight = std::max(rowHeight, p.glyph.rows + 2 * margin);
            placed.push_back(std::move(p));
        }
        // The row's slots reach its full height, so that every cut holds the same paper below.
        for (size_t i = first; i < placed.size(); ++i)
            placed[i].slotBottom = rowTop + rowHeight;
        rowTop += rowHeight;
    }
    std::vector<RenderedDigit> renders;
    if (rowTop > pageHeight)
        return renders;
    std::vector<uint8_t> paper(size_t(pageWidth) * size_t(pageHeight), 255);
    for (const Placed& p : placed) {
        if (p.slotRight > pageWidth)
            return renders;
        for (int32_t y = 0; y < p.glyph.rows; ++y)
            for (int32_t x = 0; x < p.glyph.width; ++x)
                paper[size_t(p.y + y) * pageWidth + size_t(p.x + x)] = uint8_t(255 - p.glyph.coverage[size_t(y * p.glyph.width + x)]);
    }
    GreyPageImage grey{pageWidth, pageHeight, pageWidth, 300, paper.data(), pageWidth * pageHeight};
    GreyPageImage bits;
    ThresholdGrid grid;
    if (halfGrey) {
        const int32_t rowBytes = (pageWidth + 31) / 32 * 4;
        bits = GreyPageImage{pageWidth, pageHeight, rowBytes, 0,
                             static_cast<uint8_t*>(std::calloc(size_t(rowBytes) * pageHeight, 1)), rowBytes * pageHeight};
        if (!bits.pixels)
            return renders;
        for (int32_t y = 0; y < pageHeight; ++y)
            for (int32_t x = 0; x < pageWidth; ++x)
                if (paper[size_t(y) * pageWidth + size_t(x)] < 128)
                    bits.pixels[int64_t(rowBytes) * y + x / 8] |= uint8_t(1 << (x & 7));
    } else if (!BinariseGreyPage(grey, bits, grid, false)) {
        return renders;
    }
    for (const Placed& p : placed) {
        RenderedDigit r;
        r.character = p.c, r.height = p.height;
        const int32_t w = p.slotRight - p.slotLeft, h = p.slotBottom - p.slotTop;
        r.image.rowInfo = (w + 31) / 32 - 1;
        r.image.width = w;
        r.image.height = h;
        r.bytes.assign(size_t(r.image.rowBytes() * h), 0);
        r.left = w, r.right = 0, r.top = h, r.bottom = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t px = p.slotLeft + x, py = p.slotTop + y;
                if (!((bits.pixels[int64_t(bits.rowBytes) * py + px / 8] >> (px & 7)) & 1))
                    continue;
                r.bytes[size_t(r.image.rowBytes() * y + x / 8)] |= uint8_t(1 << (x & 7));
                r.left = std::min(r.left, x), r.right = std::max(r.right, x + 1);
                r.top = std::min(r.top, y), r.bottom = std::max(r.bottom, y + 1);
            }
        // A glyph whose strokes all fell below the threshold is a render with nothing to read: a
        // pixel of paper at its slot's centre.
        if (r.right <= r.left)
            r.left = w / 2, r.right = r.left + 1, r.top = h / 2, r.bottom = r.top + 1;
        renders.push_back(std::move(r));
    }
    std::free(bits.pixels);
    for (RenderedDigit& r : renders)
        r.image.bits = r.bytes.data();
    return renders;
}
