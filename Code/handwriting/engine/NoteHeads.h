// Note heads on a stem: the vector of head pointers a stem's searches fill (with the flags and
// counters kept beside it), and the one way a head is made: a candidate at a staff position next to
// a stem, compared with the head holding that position or a neighbouring one, the winner kept in
// the dispatcher's head pool.
#pragma once
#include "engine/ConstructKinds.h"

#include <cstdint>
#include <vector>

class TParseDispatcher;

// Head flags (how a head was found) and shape flags (where it lies) the searches and the rating
// test.
enum : uint32_t
{
    kHeadAlongStem = 0x1,
    kHeadDiagonal = 0x2,
    kHeadSize = 0x4,
    kHeadNoMeasure = 0x8,
    kHeadMeasured = 0xe,
    kHeadRunSearch = 0x10,
    kHeadPassed = 0x20,
    kHeadRegion = 0x40,
    kHeadSharedRegion = 0x80,
    kHeadClosureOnly = 0x100,
    kHeadLedger = 0x200,
    kHeadLedgerShift = 0x800,
    kHeadSmallInk = 0x1000,
    kHeadWeak = 0x8000,
    kHeadNeverReplaces = 0x400000 | 0x800000,
};
enum : uint32_t
{
    kShapeSide = 0x10,
    kShapeLostOtherSide = 0x20,
    kShapeExamined = 0x40,
    kShapeIsolated = 0x80,
    kShapeSnapped = 0x400,
    kShapeInsideLedger = 0x800,
    kShapeProtected = 0x1000,
    kShapeHighPosition = 0x2000,
    kShapeRegionHead = 0x4000,
    kShapeHalved = 0x10000,
    kShapeHalveDiagonal = 0x20000,
    kShapePositionExclusive = 0x100000,
};
inline constexpr int16_t kNoPosition = 0x7fff;
inline constexpr uint32_t kAnyHeadFlags = 4095;

// A stem's heads (the stem's own list and fields) or a spare list of the searches. Removing a head
// detaches it from its stem and region; the head itself stays in the pool.
class TpHeadConstructVector
{
public:
    explicit TpHeadConstructVector(TStemConstruct& owner);
    explicit TpHeadConstructVector(uint32_t collectedFlags = 0);
    // Shares the heads, copies the owner and the fields.
    TpHeadConstructVector(const TpHeadConstructVector& other);
    TpHeadConstructVector& operator=(const TpHeadConstructVector&) = delete;

    TStemConstruct* GetOwner() const { return m_owner; }
    size_t size() const { return m_items->size(); }
    bool empty() const { return m_items->empty(); }
    THeadConstruct* operator[](size_t i) const { return (*m_items)[i]; }
    const std::vector<THeadConstruct*>& Items() const { return *m_items; }
    THeadVectorFields& Fields() { return *m_fields; }
    const THeadVectorFields& Fields() const { return *m_fields; }

    THeadConstruct* FindByPosition(int32_t position) const;
    THeadConstruct* FindByPositionAndSide(int32_t position, bool side) const;
    // Among heads whose flags meet the mask, the one with the largest (smallest) anchor y.
    THeadConstruct* HighestWithFlags(uint32_t mask) const;
    THeadConstruct* LowestWithFlags(uint32_t mask) const;
    bool AnyWithFlags(uint32_t mask, bool all) const;
    int32_t CountOnRegion(const TBitmapRegion* region) const;

    // At the front or the back; the head hangs on the vector's owner.
    void Insert(THeadConstruct* head, bool front);
    void Remove(THeadConstruct* head);
    // Removes the head, recording its position (the largest for side 1, else the smallest).
    void RemoveTracked(THeadConstruct* head, bool side);
    // Every head whose masked flags equal the mask (all false) or are 0 (all true).
    int32_t RemoveByFlags(uint32_t mask, bool all);
    // Removes heads that have (keep false) or lack (keep true) a bit of the mask: all, or the first.
    bool FilterByFlags(uint32_t mask, bool keep, bool all);
    void MoveByFlags(uint32_t mask, TpHeadConstructVector& target);

    void CollectFlags();
    // ORs bits into the collected flags; the heads' ratings are computed afresh.
    void SetFlags(uint32_t bits);
    uint32_t GetFlags() const { return m_fields->collectedFlags; }
    void ClearRatingCache();
    void Sort();
    void Swap(TpHeadConstructVector& other);
    // Only the head of the largest positive size stays; no positive size leaves the vector alone.
    void KeepLargest();
    void Clear();
    // False, emptied, when more than n consecutive positions were accepted.
    bool KeepLimit(int32_t n);
    // The mean of the heads' ratings on the stem, halved on request by the flags; 0 when empty.
    int16_t MeanRating(TStemConstruct& stem);

private:
    void Detach(size_t index);

    std::vector<THeadConstruct*> m_own;
    THeadVectorFields m_ownFields;
    std::vector<THeadConstruct*>* m_items;
    THeadVectorFields* m_fields;
    TStemConstruct* m_owner = nullptr;
};

// A head candidate's values, as a search measured them.
struct THeadCandidate
{
    TBitmapRegion* region = nullptr;
    const TSRect* extent = nullptr;
    int16_t position = kNoPosition;
    TSPoint anchor{kEmptyValue, kEmptyValue};
    double size = 0;
    bool side = false;
    int16_t staffId = -1;
    uint32_t headFlags = 0, shapeFlags = 0;
    uint8_t kindByte = 0;
    int32_t closurePixels = 0, width = 0;
    bool anySide = false;
    TLinePrimitive* sourceLine = nullptr;
    TEpisodeRegion* episode = nullptr;
};

namespace NoteHeads {

// The pool's capacity: heads never move while a parse runs.
inline constexpr size_t kHeadPoolSize = 13000;

// Builds, rates and compares the candidate; true when it was kept (and added to the vector).
bool TryCandidate(TStemConstruct& stem, TpHeadConstructVector& heads, const THeadCandidate& candidate);
// 1 when the candidate wins over the other head, -1 when it loses, 0 when they may not be compared.
int32_t CompareOnStem(THeadConstruct& candidate, TStemConstruct& stem, THeadConstruct& other, bool sameSide,
                      double sizeThreshold);
// The same head's values tried on another stem.
bool RetryOnStem(TStemConstruct& stem, TpHeadConstructVector& heads, const THeadConstruct& head);
// Side 0 is unusual for heads at the upper end, side 1 for heads at the lower end.
bool IsUnusualSide(const TStemConstruct& stem, bool side);
// The stem's outermost head when it has two or more; null otherwise.
THeadConstruct* GetEndHead(const TStemConstruct& stem);

}  // namespace NoteHeads
