// The ledger lines found around one stem: short horizontal lines above and below its staff near its
// x, taken outwards from the staff into staff-position slots and counted on each side, or inferred
// from how far the stem reaches beyond the staff when none is seen; and the list that owns them.
#pragma once
#include "engine/ConstructKinds.h"
#include "engine/ValueTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TLinePrimitive;
class TBitmapRegion;
class TStemConstruct;
struct TStaffInfo;

// One staff position: the ledger's ink centre x and its y, the head search's counter and flag
// byte, and the ledger line itself (null for a space or an inferred position).
struct TSpotSlot
{
    int32_t x = 0, y = 0;
    int16_t counter = 0;
    uint8_t flag = 0;
    TLinePrimitive* line = nullptr;
    void Init(int32_t px, int32_t py) { *this = TSpotSlot{px, py, 0, 0, nullptr}; }
};

// Line flag bits the spotting sets on the candidates (the primitive's state word).
enum : uint32_t
{
    kLedgerTracedFrom = 0x40,
    kLedgerKept = 0x4000,
    kLedgerWeak = 0x8000,
    kLedgerShort = 0x10000,
    kLedgerTaken = 0x80000,
    kLedgerScratchBits = 0x37c000,  // bits 14 to 18, 20 and 21
};

class TSpotLines : public THNPObject
{
public:
    static constexpr int kSlotCount = 64, kSlotOffset = 32;

    // Counts only, for callers that test the counts.
    TSpotLines() = default;
    // Spots the ledger lines of the stem's staff at x (mode 1: the stricter width of a stem being
    // built or re-checked).
    TSpotLines(TStaffInfo* staff, TLinePrimitive* stemLine, int32_t x, TStemConstruct* stem, uint8_t mode);

    // Raw slot counts: 2n + 3 for n ledger lines on that side, 0 for none.
    int16_t lowCount = 0, highCount = 0;

    int16_t GetLedgerCountLow() const { return LedgerLines(lowCount); }
    int16_t GetLedgerCountHigh() const { return LedgerLines(highCount); }
    int16_t GetFirstLedgerCount() const { return lowCount ? GetLedgerCountLow() : GetLedgerCountHigh(); }
    // Inferred ledgers count unless `checkInferred`.
    bool HasLedgerLines(bool checkInferred) const;
    bool HasLowLedgers() const { return lowCount > 4; }
    bool HasHighLedgers() const { return highCount > 4; }
    bool Respot(uint8_t mode);
    // One spotting run; true when finished.
    bool Spot();

    const TSpotSlot& GetSlot(int32_t position) const { return m_slots[size_t(SlotIndex(position))]; }
    TLinePrimitive* GetLedgerLine(int32_t position) const { return GetSlot(position).line; }
    bool ContainsPrimitive(const TLinePrimitive* line) const;
    // The staff position of a map y through the ledger slots beyond the staff, else the staff's own
    // position (-1 and 9 beyond it, 0x7fff when strict); `outY` gets the answered slot's y.
    int16_t PositionAtY(int32_t y, int32_t* outY, bool strict) const;
    // Gives the taken ledger lines back (their kept mark goes).
    void ReleaseLines();
    // The slot of a staff position as the head search reads it: inside the staff, or on a side
    // without ledgers, the staff's own y at x (the outer spaces offset by S/2 through `offset`);
    // the spaces next to the first ledgers halfway between them and the staff; else the slot.
    TSpotSlot GetPositionSlot(int32_t position, int32_t* offset, TStaffInfo** staff) const;
    int32_t GetPositionY(int32_t position) const { return GetPositionSlot(position, nullptr, nullptr).y; }
    // The position's y (0 when a neighbour it needs has none) with the band of rows it owns.
    int32_t GetPositionBand(int32_t position, int32_t* low, int32_t* high) const;
    int32_t GetPositionMidBand(int32_t position, int32_t* low, int32_t* high) const;
    // The ledger slot nearest a y; slot 36 at distance 0x40000000 without ledgers.
    const TSpotSlot& NearestSlotAtY(int32_t y, int32_t* distance) const;
    // How far a head may lie beyond the outermost ledger line.
    int32_t OuterLedgerReach(int32_t position) const;
    TStaffInfo* StaffIfLedgerLow() const { return HasLowLedgers() ? m_staff : nullptr; }
    TStaffInfo* StaffIfLedgerHigh() const { return HasHighLedgers() ? m_staff : nullptr; }
    int32_t GetHeadReach() const { return m_ledgerMaxX - m_ledgerMinX; }

    // A stored copy of the stem takes the place of the work stem spotted for.
    void FollowStem(TStemConstruct* stem) { m_stem = stem; }
    TStaffInfo* GetStaff() const { return m_staff; }
    uint8_t GetInferredFlags() const { return m_inferred; }
    uint8_t GetMode() const { return m_mode; }
    int32_t GetX() const { return m_x; }
    int32_t GetLedgerMinX() const { return m_ledgerMinX; }
    int32_t GetLedgerMaxX() const { return m_ledgerMaxX; }
    int32_t GetLowerBound() const { return m_lowerBound; }
    int32_t GetUpperBound() const { return m_upperBound; }
    const std::vector<TLinePrimitive*>& GetCandidates() const { return m_candidates; }
    // The best head the head search has met along the ledger rows so far, with its position code
    // (kNoRememberedPosition for none) and score (0 for none); the search writes them.
    enum : uint32_t { kNoRememberedPosition = 8192 };
    THeadConstruct& GetRememberedHead() { return *m_rememberedHead; }
    uint32_t rememberedPosition = kNoRememberedPosition;
    double rememberedScore = 0;
    void ClearRememberedHead();
    // The first and last stem of the stem's beam group with their x (null and 0 when none); a last
    // stem not right of this one is none.
    TStemConstruct* firstStem = nullptr;
    TStemConstruct* lastStem = nullptr;
    int32_t firstStemX = 0, lastStemX = 0;

private:
    static int16_t LedgerLines(int16_t count) { return count == 0 ? 0 : int16_t((count - 3) / 2); }
    static int32_t SlotIndex(int32_t position)
    {
        const int32_t s = position + kSlotOffset;
        return s < 0 ? 0 : s >= kSlotCount ? kSlotCount - 1 : s;
    }
    struct TThresholds;
    bool ComputeSearchRect(int32_t tolIn, TSRect& out) const;
    bool AcceptCandidate(TLinePrimitive* line, const TThresholds& t, int32_t y0, int32_t y8);
    int32_t MeasureLedger(TLinePrimitive* candidate, bool update);
    void AssignLow(const TThresholds& t, int32_t y0, bool& noLedgers);
    // Drops the weaker of candidates lying on one row and short ones at the staff; true when
    // it removed any.
    bool PruneCandidates(int32_t lengthLimit, bool final);
    void AssignHigh(const TThresholds& t, int32_t y8);
    int32_t InferLedgersFromStem();
    // The ledger lines of a beamed stem end before the group's last stem.
    void CutRangeAtLastStem();
    uint32_t Role() const;

    TLinePrimitive* m_stemLine = nullptr;
    TBitmapRegion* m_stemRegion = nullptr;
    TStaffInfo* m_staff = nullptr;
    int32_t m_x = 0;
    int32_t m_ledgerMinX = 0x40000000, m_ledgerMaxX = int32_t(0xc0000000);
    int32_t m_lowerBound = kEmptyValue, m_upperBound = kEmptyValue;
    std::vector<TLinePrimitive*> m_candidates;
    TSpotSlot m_slots[kSlotCount];
    TStemConstruct* m_stem = nullptr;
    uint8_t m_mode = 0;
    uint8_t m_inferred = 0;
    std::optional<THeadConstruct> m_rememberedHead{std::in_place, nullptr, nullptr};
};

// The one owner of the spot lines of a parse: stems and their copies only point at them, and the
// list frees them all at once.
class TSpotLinesList
{
public:
    template <typename... A> TSpotLines* Add(A&&... args)
    {
        m_items.push_back(std::make_unique<TSpotLines>(std::forward<A>(args)...));
        return m_items.back().get();
    }
    size_t size() const { return m_items.size(); }
    void clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TSpotLines>> m_items;
};
