// The label bitmap: one 32-bit word per pixel (label, episode bits, pen bits), loaded from a 1-bit
// page or drawn stroke by stroke; its pixel access record and the scan-line seed fill.
#pragma once
#include "engine/ValueTypes.h"

#include <cstddef>
#include <cstdint>

inline constexpr uint16_t kNoLabel = 0xffff;
inline constexpr uint32_t kEpisodeField = 0x3fff0000;
inline constexpr uint32_t kLedgerSlotBit = 0x20000000;
inline constexpr uint32_t kPenBits = 0xc0000000;

inline uint16_t HNPNoLabel() { return kNoLabel; }
inline bool HNPPixelIsInk(uint32_t word) { return (word & 1) == 0; }

// Bytes in one 1-bit row of `bits` pixels, padded to 32 bits.
inline size_t OneBitRowBytes(int32_t bits) { return size_t((int64_t(bits) + 31) / 32) * 4; }

class TBitmap
{
public:
    // A bitmap over 65,535 pixels either way, one whose block would not fit, or whose allocation
    // fails has no pixels: IsValid is false and nothing may be loaded into it.
    TBitmap(int32_t width, int32_t height, int32_t depth, int32_t margin, int32_t resolution);
    virtual ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    bool IsValid() const { return m_pixels != nullptr; }

    // Rows of the image (and mask) are 1-bit, leftmost pixel in bit 0, padded to 32 bits, top row
    // first. False (nothing written) when a given buffer is shorter than the rows need.
    bool Load(const uint8_t* image, size_t imageBytes, const uint8_t* mask = nullptr, size_t maskBytes = 0,
              uint32_t fill = 0xffff);

    bool SetPixel(int32_t x, int32_t y, uint32_t word);
    uint32_t* GetPixelAddress(int32_t x, int32_t y) const
    {
        return m_pixels + ptrdiff_t(m_height - 1 - y) * m_width + x;
    }

    // Draws a stroke mask of c - a - 1 rows of d - b bits (rows padded to 32 bits) whose rectangle
    // (a, b, c, d) is in input order; only the bits inside the bitmap are drawn. Returns the words
    // written (0 for a mask shorter than the rectangle needs) and the drawn rectangle in input order.
    int32_t DrawStrokeMask(const int32_t rect[4], const uint32_t* mask, size_t maskWords, uint32_t pattern,
                           int32_t out[4]);

    uint16_t GetWidth() const { return uint16_t(m_width); }
    uint16_t GetHeight() const { return uint16_t(m_height); }
    uint16_t GetDepth() const { return uint16_t(m_depth); }
    int32_t GetPixelCount() const { return m_width * m_height; }
    uint32_t* GetPixels() const { return m_pixels; }
    int32_t GetMargin() const { return m_margin; }
    uint16_t GetResolution() const { return m_resolution; }

private:
    int32_t m_width = 0, m_height = 0, m_depth = 0, m_margin = 0, m_byteSize = 0;
    uint32_t* m_block = nullptr;
    uint32_t* m_pixels = nullptr;
    uint16_t m_resolution = 300;
};

// Pixel access over a bitmap it owns. Map coordinates count rows upwards from y = 0.
class TAccessMap
{
public:
    explicit TAccessMap(TBitmap* bitmap);
    virtual ~TAccessMap();
    TAccessMap(const TAccessMap&) = delete;
    TAccessMap& operator=(const TAccessMap&) = delete;

    TBitmap* GetBitmap() const { return m_bitmap; }
    uint32_t* GetPixels() const { return m_pixels; }
    uint16_t GetStride() const { return m_stride; }
    uint16_t GetHeight() const { return m_mapHeight; }
    uint16_t GetDepth() const { return m_depth; }
    int32_t GetPixelCount() const { return m_pixelCount; }
    const TSRect& GetFullRect() const { return m_fullRect; }
    const TSRect& GetInteriorRect() const { return m_interiorRect; }
    bool IsInside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < m_stride && y < m_mapHeight; }
    // No range check: callers keep inside the map.
    uint32_t* GetPixelAddress(int32_t x, int32_t y) const
    {
        return m_pixels + ptrdiff_t(m_mapHeight - 1 - y) * m_stride + x;
    }
    // The checked accessor: outside the map it reads background (0xffff, no high bits) and drops writes.
    uint32_t ReadPixel(int64_t x, int64_t y) const
    {
        return IsInside(x, y) ? *GetPixelAddress(int32_t(x), int32_t(y)) : kNoLabel;
    }
    void WritePixel(int64_t x, int64_t y, uint32_t word) const
    {
        if (IsInside(x, y)) *GetPixelAddress(int32_t(x), int32_t(y)) = word;
    }
    bool IsInkAt(int32_t x, int32_t y) const { return HNPPixelIsInk(*GetPixelAddress(x, y)); }
    bool IsBackgroundAt(int32_t x, int32_t y) const { return !IsInkAt(x, y); }
    uint32_t GetEpisodeBitsAt(int32_t x, int32_t y) const { return *GetPixelAddress(x, y) & kEpisodeField; }

protected:
    TBitmap* m_bitmap = nullptr;
    uint16_t m_stride = 0, m_mapHeight = 0;
    TSRect m_fullRect{}, m_interiorRect{};
    uint16_t m_depth = 0;
    uint32_t* m_pixels = nullptr;
    int32_t m_pixelCount = 0;
};

struct TFillResult
{
    TSRect bounds;  // half-open
    TSRect extent;  // inclusive
    int32_t count;
};

// The 4-connected seed fill with which every relabelling is done.
class TBmpUtil
{
public:
    virtual ~TBmpUtil() = default;

    void SetFillMode(uint16_t specialLabel, uint32_t specialMask, uint32_t specialPattern);
    // Relabels the 4-connected area around (x, y) within columns 0..width - 1 and rows
    // 0..height - 1 of an image whose rows are `stride` words apart and stored top row first from
    // `pixels` (row y at pixels + (height - 1 - y) x stride). True when the fill ran to its end.
    bool Fill(uint32_t* pixels, int32_t stride, int32_t width, int32_t height, int32_t x, int32_t y,
              uint16_t newLabel);
    void GetFillResult(TFillResult& out);
    void ResetResult();
    bool OutOfMemory() const { return m_outOfMemory; }

private:
    bool Inside(uint32_t word, uint16_t seed) const;

    bool m_outOfMemory = false;
    uint16_t m_specialLabel = kNoLabel;
    uint32_t m_specialMask = 1, m_specialPattern = 0;
    TSRect m_result{kEmptyValue, kEmptyValue, kEmptyValue, kEmptyValue};
    TSRect m_extent{kNotComputed, kNotComputed, 0, 0};
    int32_t m_count = 0;
};
