/*
 * Builds the page of 32-bit pixel words, gives access to it and relabels areas in it. A TBitmap
 * allocates its words once, Load or DrawStrokeMask writes them, and a TAccessMap takes over the
 * bitmap and works on the same words. Rows are stored top first while y counts upwards, so row y
 * starts at (height - 1 - y) x stride. A relabelling runs SetFillMode, Fill, then GetFillResult,
 * since Fill adds to the count and extent it finds.
 */
#include "engine/LabelBitmap.h"

#include "engine/EngineState.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

TBitmap::TBitmap(int32_t width, int32_t height, int32_t depth, int32_t margin, int32_t resolution)
{
    m_resolution = resolution >= 100 && resolution <= 1000 ? uint16_t(resolution) : 300;
    m_depth = depth;
    m_margin = margin;
    const int64_t w = int64_t(width) + 2 * int64_t(margin), h = int64_t(height) + 2 * int64_t(margin);
    // Stride and height of the access map are 16-bit.
    if (margin < 0 || w <= 0 || h <= 0 || w > 0xffff || h > 0xffff) return;
    // The extra w * 32 bytes are eight rows of w words, four before the pixels and four after
    // them. A refusal here leaves m_pixels null and the size 0.
    const int64_t bytes = w * h * 4, block = bytes + w * 32;
    if (bytes > INT32_MAX || block > HandwritingEngine.largestBitmapBlock) return;
    m_block = static_cast<uint32_t*>(std::calloc(size_t(block), 1));
    if (!m_block) return;
    m_width = int32_t(w);
    m_height = int32_t(h);
    m_byteSize = int32_t(bytes);
    m_pixels = m_block + 4 * w;  // four guard rows before the first pixel row
}

TBitmap::~TBitmap() { std::free(m_block); }

bool TBitmap::Load(const uint8_t* image, size_t imageBytes, const uint8_t* mask, size_t maskBytes, uint32_t fill)
{
    if (!m_pixels) return false;
    const int32_t m = m_margin, content = m_width - 2 * m;
    const uint32_t v = fill & 0xffff;
    if (!image)
    {
        // No image, no ink: every word is background.
        std::fill(m_pixels, m_pixels + ptrdiff_t(m_width) * m_height, uint32_t(0xffff));
        return true;
    }
    const size_t rowBytes = OneBitRowBytes(content);
    const int64_t rows = int64_t(m_height) - 1 - m;  // image rows 0 .. height - 2 - margin
    if (content <= 0 || rows < 0) return false;
    if (imageBytes < rowBytes * size_t(rows)) return false;
    if (mask && maskBytes < rowBytes * size_t(rows)) return false;
    auto fillRow = [&](int32_t y) {
        if (y < 0 || y >= m_height) return;
        std::fill(GetPixelAddress(0, y), GetPixelAddress(0, y) + m_width, v);
    };
    for (int32_t y = 0; y < m; ++y) fillRow(y);
    fillRow(0);
    // Map rows run upwards and image rows downwards, so the row index is turned over. With margin
    // 1 and 12 map rows, y = 10 takes image row 0 and y = 1 takes image row 9.
    for (int32_t y = 1; y <= m_height - m - 1; ++y)
    {
        uint32_t* row = GetPixelAddress(0, y);
        for (int32_t k = 0; k < m; ++k) row[k] = row[m_width - 1 - k] = v;
        const size_t r = size_t(m_height - 1 - m - y);
        const uint8_t* in = image + r * rowBytes;
        const uint8_t* inMask = mask ? mask + r * rowBytes : nullptr;
        for (int32_t k = 0; k < content; ++k)
        {
            const bool ink = (in[k >> 3] >> (k & 7)) & 1;
            uint32_t word;
            if (!inMask)
                word = ink ? 0 : 0xffff;
            else
            {
                const bool masked = (inMask[k >> 3] >> (k & 7)) & 1;
                // Ink sets bit 30 and the mask sets bit 31. Either one leaves label 0, so a pixel
                // found in the mask alone also counts as ink; a pixel in neither gets 0xffff.
                word = ink ? (masked ? 0xc0000000 : 0x40000000) : (masked ? 0x80000000 : 0xffff);
            }
            row[m + k] = word;
        }
    }
    for (int32_t y = m_height - m; y < m_height; ++y) fillRow(y);
    return true;
}

bool TBitmap::SetPixel(int32_t x, int32_t y, uint32_t word)
{
    if (!m_pixels || x < 0 || y < 0 || x >= m_width || y >= m_height) return false;
    *GetPixelAddress(x, y) = word;
    return true;
}

int32_t TBitmap::DrawStrokeMask(const int32_t rect[4], const uint32_t* mask, size_t maskWords, uint32_t pattern,
                                int32_t out[4])
{
    const int64_t a = rect[0], b = rect[1], c = rect[2], d = rect[3];
    // Row a itself is not drawn: with a = 10 and c = 15 there are four mask rows, for input rows
    // 11 to 14. Index i counts from the lowest one up, so i = 0 is input row 14 and mask row 3.
    const int64_t rows = c - a - 1, bits = d - b;
    int64_t minI = 0x40000000, maxI = int64_t(int32_t(0xc0000000)), minJ = 0x40000000, maxJ = maxI;
    int32_t count = 0;
    const int64_t rowWords = (bits + 31) / 32;
    if (m_pixels && mask && rows > 0 && bits > 0 && rows <= 0xffff && bits <= 0xffff &&
        uint64_t(maskWords) >= uint64_t(rows * rowWords))
    {
        for (int64_t i = 0; i < rows; ++i)
        {
            const int64_t y = int64_t(m_height) - c + i;
            if (y < 0 || y >= m_height) continue;
            const uint32_t* maskRow = mask + (rows - 1 - i) * rowWords;
            // Only the d - b bits of the row: its padding is not part of the stroke.
            for (int64_t j = 0; j < bits; ++j)
            {
                const int64_t x = b + j;
                if (x < 0 || x >= m_width || !((maskRow[j >> 5] >> (j & 31)) & 1)) continue;
                // The pattern replaces the label, but its upper bits are ORed with those already
                // there. A pixel drawn before is counted again.
                uint32_t* word = GetPixelAddress(int32_t(x), int32_t(y));
                *word = (*word & 0xffff0000) | pattern;
                ++count;
                minI = std::min(minI, i), maxI = std::max(maxI, i);
                minJ = std::min(minJ, j), maxJ = std::max(maxJ, j);
            }
        }
    }
    // With nothing drawn the starting limits make an inverted rectangle, so a count of 0 has to be
    // tested before out is used.
    out[0] = int32_t(c - 1 - maxI);
    out[1] = int32_t(b + minJ);
    out[2] = int32_t(c - minI);
    out[3] = int32_t(b + maxJ + 1);
    return count;
}

// Takes ownership: the bitmap must come from new, as the destructor deletes it. With a null bitmap
// the size stays 0 and ReadPixel gives background everywhere.
TAccessMap::TAccessMap(TBitmap* bitmap) : m_bitmap(bitmap)
{
    if (!bitmap) return;
    m_stride = bitmap->GetWidth();
    m_mapHeight = bitmap->GetHeight();
    m_fullRect.Set(0, 0, m_stride, m_mapHeight);
    m_interiorRect.Set(1, 1, m_stride - 1, m_mapHeight - 1);
    m_depth = bitmap->GetDepth();
    m_pixels = bitmap->GetPixels();
    m_pixelCount = int32_t(m_stride) * int32_t(m_mapHeight);
}

TAccessMap::~TAccessMap()
{
    delete m_bitmap;
    m_bitmap = nullptr;
}

void TBmpUtil::SetFillMode(uint16_t specialLabel, uint32_t specialMask, uint32_t specialPattern)
{
    m_specialLabel = specialLabel;
    m_specialMask = specialMask;
    m_specialPattern = specialPattern;
    m_extent.Set(kNotComputed, kNotComputed, 0, 0);
    m_count = 0;
}

// An ordinary seed accepts its own label alone. The special label also accepts words that match
// the pattern or share a bit with the mask: by default a fill begun on 0xffff takes each word with
// bit 0 set, which is all background.
bool TBmpUtil::Inside(uint32_t word, uint16_t seed) const
{
    if (uint16_t(word) == seed) return true;
    if (seed != m_specialLabel) return false;
    if (m_specialPattern != 0 && (word & 0x3fff0002) == m_specialPattern) return true;
    return (word & m_specialMask) != 0;
}

bool TBmpUtil::Fill(uint32_t* pixels, int32_t stride, int32_t width, int32_t height, int32_t x, int32_t y,
                    uint16_t newLabel)
{
    m_outOfMemory = false;
    if (!pixels || width <= 0 || height <= 0 || width > stride) return false;
    if (x < 0 || x >= width || y < 0 || y >= height) return false;
    auto at = [&](int32_t px, int32_t py) { return pixels + ptrdiff_t(height - 1 - py) * stride + px; };
    const uint16_t seed = uint16_t(*at(x, y));
    if (seed == newLabel) return false;
    // A new label that still passed the inside test would be filled for ever.
    if (seed == m_specialLabel && ((newLabel & m_specialMask) != 0 || (m_specialPattern != 0 && !(newLabel & 2))))
        return false;

    struct Seed
    {
        int32_t x, y;
    };
    std::vector<Seed> pending;
    try
    {
        pending.reserve(64);
        pending.push_back({x, y});
        while (!pending.empty())
        {
            const Seed s = pending.back();
            pending.pop_back();
            // Two neighbouring runs can queue the same run, and the first visit relabels it.
            // Without this test pixels would be counted twice.
            if (!Inside(*at(s.x, s.y), seed)) continue;
            int32_t l = s.x, r = s.x;
            while (l > 0 && Inside(*at(l - 1, s.y), seed)) --l;
            while (r < width - 1 && Inside(*at(r + 1, s.y), seed)) ++r;
            uint32_t* row = at(0, s.y);
            for (int32_t k = l; k <= r; ++k) row[k] = (row[k] & 0xffff0000) | newLabel;
            m_count += r - l + 1;
            m_extent.left = std::min(m_extent.left, l);
            m_extent.right = std::max(m_extent.right, r);
            m_extent.top = std::min(m_extent.top, s.y);
            m_extent.bottom = std::max(m_extent.bottom, s.y);
            for (int32_t ny : {s.y - 1, s.y + 1})
            {
                if (ny < 0 || ny >= height) continue;
                const uint32_t* next = at(0, ny);
                // One seed per run is enough, as the run is widened when its seed is popped. For l
                // = 3 and r = 9 with the next row inside at 2..4 and 7..8, the seeds are 3 and 7.
                // Staying within l..r keeps the fill 4-connected.
                for (int32_t k = l; k <= r; ++k)
                {
                    if (!Inside(next[k], seed)) continue;
                    pending.push_back({k, ny});
                    while (k + 1 <= r && Inside(next[k + 1], seed)) ++k;
                }
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        // The pixels reached so far keep the new label, and the count and extent cover them.
        m_outOfMemory = true;
    }
    return !m_outOfMemory;
}

void TBmpUtil::GetFillResult(TFillResult& out)
{
    m_result.Set(m_extent.left, m_extent.top, m_extent.right + 1, m_extent.bottom + 1);
    out.bounds = m_result;
    out.extent = m_extent;
    out.count = m_count;
}

void TBmpUtil::ResetResult()
{
    m_result.SetEmpty();
    m_extent.SetEmpty();
}
