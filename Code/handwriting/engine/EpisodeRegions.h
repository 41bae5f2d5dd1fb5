// Episode regions: each pen stroke owns one bit of the label bitmap's words (its slot), so that its
// pixels are known even where strokes cross; the episode list links strokes to their drawn regions
// and erases, trims and moves them.
#pragma once
#include "engine/BitmapRegions.h"
#include "engine/LinePrimitives.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The 48-byte stroke record: the rectangle in input order (a, b, c, d) with a mask of c - a - 1
// rows of d - b bits, each row padded to 32 bits; maskWords says how many words the mask holds.
struct TStrokeRecord
{
    int32_t strokeIndex = 0;
    int32_t parentIndex = -1;
    int32_t penType = 8;  // only the low byte is read
    int32_t maskWords = 0;
    const uint32_t* mask = nullptr;
    int32_t rect[4] = {0, 0, 0, 0};
    int32_t flags = 0;
    int32_t reserved = 0;
};
static_assert(sizeof(TStrokeRecord) == 48);

inline constexpr int kLedgerSlot = 13;
inline constexpr uint32_t kEpisodeErased = 0x10000;
inline constexpr uint32_t kEpisodeUsedByHead = 0x8;

template <typename T> class TTxn
{
public:
    explicit TTxn(T v) : m_value(v) {}
    virtual ~TTxn() = default;
    void Begin() { m_saved = m_value; }
    T Add(T d) { return m_value = T(m_value + d); }
    void Set(T v) { m_value = v; }
    bool Exceeds(T limit) const { return m_value > limit; }
    void Rollback() { m_value = m_saved; }
    T Get() const { return m_value; }

private:
    T m_value;
    T m_saved{};
};

class TEpisodeRegion : public TBitmapRegion
{
public:
    TEpisodeRegion(TRegionMap* map, const TSRect& rect, const TStrokeRecord& stroke, int8_t slot, uint32_t bit,
                   uint32_t attributes);

    bool ContainsPixel(int32_t x, int32_t y) const override;
    bool ExcludesPixel(int32_t x, int32_t y) const override { return !ContainsPixel(x, y); }
    bool HasBitAt(int32_t x, int32_t y) const;
    int16_t ColumnInkPercent(int32_t x, int32_t y0, int32_t y1) const override;  // rows with the stroke's bit
    bool LacksBitAt(int32_t x, int32_t y) const { return !HasBitAt(x, y); }

    static uint32_t SlotBit(int slot) { return 0x10000u << slot; }
    bool EraseFromMap();
    bool EraseSideColumns(int flag);
    bool MoveToSlot(int slot);
    bool MoveToLedgerSlot() { return MoveToSlot(kLedgerSlot); }
    void MarkErased() { m_state |= kEpisodeErased; }
    // A stroke taken as an open head (the head rating and the block rests read the mark).
    void MarkUsedByHead() { m_state |= kEpisodeUsedByHead; }
    // A loop of the stroke that is no head, kept with it.
    void RecordHole(const TSRect& hole) { m_hole = hole; }
    const TSRect& GetRecordedHole() const { return m_hole; }
    bool IsErased() const { return (m_state & kEpisodeErased) != 0; }
    int32_t MidInkPosition(int32_t position, int mode) const;
    void AdoptEpisodeAcross(const TSRect& rect);
    int32_t GetStrokeIndex(int32_t* parentIndex) const;
    void GetOutputRect(TSRect& out) const;

    // Closure probes (EpisodeProbes.cpp), region coordinates: a hole point near p, the sixteen rays
    // cast from it, and the score of a closed loop (15, 14, 12, 8 or 0).
    bool FindHoleNear(int32_t reach, TSPoint& p) const;
    int32_t SurveyClosure(const TSPoint& p, TSRect* rect, TSPoint* chordStart, TSPoint* chordEnd);
    int32_t ClosureScore(int32_t reach, TSRect* rect, TSPoint* chordStart, TSPoint* chordEnd);
    int32_t SurveyFromCentre(int32_t reach);
    uint32_t FilterDirections(uint32_t mask);

    // Only the bounds change when the drawn pixels are known; size, area and centre stay.
    void SetDrawnBounds(const TSRect& r) { m_bounds = r; }
    const TStrokeRecord& GetStroke() const { return m_stroke; }
    int8_t GetSlot() const { return m_slot; }
    uint32_t GetBitMask() const { return m_bit; }
    uint16_t GetStrokeFlags() const { return m_slotMask; }
    uint32_t GetAttributes() const { return m_attributes; }
    bool HasSpecialPen() const { return m_attributes < 0xc0000000; }
    TBitmapRegion* GetDrawnRegion() const { return m_drawnRegion; }
    void SetDrawnRegion(TBitmapRegion* r) { m_drawnRegion = r; }
    TLinePrimitive& GetLine() { return m_line; }
    uint32_t GetStateFlags() const { return m_state; }
    void SetStateFlags(uint32_t f) { m_state = f; }
    int32_t GetEnclosureKind() const { return m_enclosureKind; }
    void SetEnclosureKind(int32_t k) { m_enclosureKind = k; }
    int32_t GetInkPixelCount() const { return m_inkPixels; }
    void SetInkPixelCount(int32_t n) { m_inkPixels = n; }
    TTxn<int16_t>& GetOverlapScore() { return m_overlapScore; }
    uint16_t GetOverlapKey() const { return m_overlapKey; }
    void SetOverlapKey(uint16_t k) { m_overlapKey = k; }
    TEpisodeRegion* GetParentEpisode() const { return m_parent; }

private:
    TStrokeRecord m_stroke;
    int8_t m_slot;
    uint32_t m_bit;
    uint16_t m_slotMask;
    uint32_t m_attributes;
    TBitmapRegion* m_drawnRegion = nullptr;
    TLinePrimitive m_line;
    uint32_t m_state = 0;
    int32_t m_enclosureKind = 0x8000;
    int32_t m_inkPixels = 0;
    TTxn<int16_t> m_overlapScore{0};
    uint16_t m_overlapKey = 0;
    TEpisodeRegion* m_parent = nullptr;
    TSRect m_hole{kEmptyValue, kEmptyValue, kEmptyValue, kEmptyValue};
};

class TpEpisodeRegionVector : public std::vector<TEpisodeRegion*>
{
public:
    TpEpisodeRegionVector(TRegionMap* map, bool owns) : m_map(map), m_owns(owns) {}
    virtual ~TpEpisodeRegionVector();
    TpEpisodeRegionVector(const TpEpisodeRegionVector&) = delete;
    TpEpisodeRegionVector& operator=(const TpEpisodeRegionVector&) = delete;

    static uint32_t SlotBit(int slot) { return TEpisodeRegion::SlotBit(slot); }
    TEpisodeRegion* AddEpisode(const TStrokeRecord& stroke);
    // Takes the latest episode off the list again (a stroke that drew nothing).
    void DropLast();
    bool AttachToRegions();
    bool ReassignToRegion(TBitmapRegion* oldRegion, TBitmapRegion* newRegion);
    void FitEpisodeLines();
    int32_t DropErasedEpisodes();
    bool EraseInRect(TBitmapRegion* region, uint32_t mask, const TSRect& rect, bool sidesOnly);
    bool TrimInRect(TBitmapRegion* region, uint32_t mask, const TSRect& rect, uint32_t stateBits);
    // The live episode drawn at a map point; where strokes cross, the one of fewer ink pixels.
    TEpisodeRegion* FindEpisodeAt(const TSPoint& p) const;
    TEpisodeRegion* FindEpisodeBySlot(int slot, const TSPoint& p) const;
    int8_t GetLastSlot() const { return m_lastSlot; }

private:
    int8_t m_lastSlot = -1;
    int8_t m_previousSlot = -1;
    TRegionMap* m_map;
    bool m_owns;
};
