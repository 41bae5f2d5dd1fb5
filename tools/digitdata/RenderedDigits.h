// Digits, "x" and "I" drawn from a font file into 1-bit images the way a page shows them: the glyph
// scaled so that the font's 0 is a given number of pixels tall, thresholded at half grey, with a
// margin of background round it. A music font's cross notehead stands in for its missing "x".
#pragma once

#include "text/BitImage.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

struct RenderedDigit {
    std::vector<uint8_t> bytes;
    BitImage image;
    int32_t left = 0, top = 0, right = 0, bottom = 0;   // the ink's box
};

// The characters the reports and the search score, in their order.
inline constexpr char kRenderedCharacters[] = "0123456789xI";

// False when the font has no such glyph or it holds no ink.
inline bool DrawDigit(FT_Face face, char c, int32_t height, RenderedDigit& r)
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
    const int32_t margin = 4, w = int32_t(b.width) + 2 * margin, h = int32_t(b.rows) + 2 * margin;
    r.image.rowInfo = (w + 31) / 32 - 1;
    r.image.width = w;
    r.image.height = h;
    r.bytes.assign(size_t(r.image.rowBytes() * h), 0);
    r.left = w, r.right = 0, r.top = h, r.bottom = 0;
    for (int32_t y = 0; y < int32_t(b.rows); ++y)
        for (int32_t x = 0; x < int32_t(b.width); ++x)
            if (b.buffer[y * b.pitch + x] >= 128) {
                const int32_t px = x + margin, py = y + margin;
                r.bytes[size_t(r.image.rowBytes() * py + px / 8)] |= uint8_t(1 << (px & 7));
                r.left = std::min(r.left, px), r.right = std::max(r.right, px + 1);
                r.top = std::min(r.top, py), r.bottom = std::max(r.bottom, py + 1);
            }
    r.image.bits = r.bytes.data();
    return r.right > r.left;
}
