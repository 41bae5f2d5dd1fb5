// The base of every symbol hypothesis the parser builds (stem, head, beam, rest, clef, ...): its
// rectangle, confidence, staff, parent link and life flags; what a region keeps of the constructs
// committed on it; and the fixed-capacity vectors the dispatcher stores constructs in.
#pragma once
#include "engine/ValueTypes.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class TBitmapRegion;
class TEpisodeRegion;
struct TComponentContiguousRegion;
class TPrimitive;
class TLinePrimitive;
struct TStaffInfo;

class TConstruct : public THNPObject
{
public:
    enum : uint8_t { kDeleted = 0x01, kAccumulated = 0x02, kMarked = 0x04, kLearned = 0x10, kPairOn = 0x20, kPairOff = 0x40 };
    static constexpr int16_t kConfidenceUnset = 0x7fff;

    TConstruct(TBitmapRegion* region, TConstruct* parent);
    // A copy keeps the serial id; the full bounds start empty.
    TConstruct(const TConstruct& other);
    TConstruct& operator=(const TConstruct&) = delete;

    // Copies everything but the confidence, the serial id and the full bounds.
    virtual void Assign(const TConstruct& other);
    virtual void SetPrimitive(TPrimitive* line);
    virtual TLinePrimitive* GetLinePrimitive() const;
    virtual TLinePrimitive* GetMainLinePrimitive() const { return GetLinePrimitive(); }
    // Which of two candidates lies nearer; the base has no opinion.
    virtual TConstruct* PickNearer(TConstruct* a, TConstruct* b) { return (void)a, (void)b, nullptr; }
    virtual int16_t GetConfidence() const { return m_confidence; }
    virtual uint32_t GetKind() const { return 0; }
    virtual bool Remove();
    virtual bool Detach();
    virtual const TSRect& GetBounds();
    virtual bool IsAccumulated(bool root) const;
    virtual void SetAccumulated(bool value, bool root);
    virtual bool IsStandalone() const { return m_parent == nullptr; }
    virtual void SetStaff(const TStaffInfo& staff);

    // What the construct map, the accumulator and the pass loop ask of every construct.
    // The rectangle in output form (H - bottom, left, H - top, right) of the first line primitive;
    // false when there is none.
    virtual bool GetOutputRect(TSRect& out);
    virtual TEpisodeRegion* GetEpisode() const;
    // The pen stroke's index (its parent's through `parent`); -1 with scanned input.
    virtual int32_t GetEpisodeIndex(int32_t* parent) const;
    // The ink of a region inside the construct's bounds.
    virtual int32_t CountCoveredPixels(TBitmapRegion* region);
    // The share of the region's pixels inside the construct's bounds.
    virtual int16_t CoveragePercent(TBitmapRegion* region);
    virtual int16_t RateRelation(TConstruct* other) { return (void)other, 0; }
    // Erases the rectangle of its region from the map, the pixels taking `label`.
    virtual bool EraseFromMap(const TSRect& r, int32_t label);
    virtual bool IsValid() const { return true; }
    // Makes it the owner of its own region and, when one is given, records it on that region.
    virtual bool Commit(TBitmapRegion* region);
    virtual bool Refine(int32_t mode, int32_t round) { return (void)mode, (void)round, false; }
    virtual bool Withdraw() { return false; }
    // The regions it uses (its own region by default), with their component flags.
    virtual bool CollectComponents(std::vector<TComponentContiguousRegion>& out);
    virtual TSPoint GetAnchor() const;
    // Its bounds with the attached constructs; its kind as the construct map counts it for a
    // region's value.
    virtual const TSRect& GetFullBounds() { return GetBounds(); }
    virtual uint32_t GetKindFor(int32_t /*value*/) { return GetKind(); }
    bool HasFlagBit(int bit) const { return (m_flags >> bit) & 1; }

    bool IsDeleted() const { return m_flags & kDeleted; }
    void SetDeleted(bool v) { SetFlag(kDeleted, v); }
    bool IsMarked() const { return m_flags & kMarked; }
    void SetMarked(bool v) { SetFlag(kMarked, v); }
    // Read once into the user's statistics.
    bool IsLearned() const { return m_flags & kLearned; }
    void SetLearned(bool v) { SetFlag(kLearned, v); }
    // The pair of bits 5 and 6: bit 5 alone for true, bit 6 alone for false.
    void SetPair(bool v) { m_flags = uint8_t((m_flags & ~(kPairOn | kPairOff)) | (v ? kPairOn : kPairOff)); }
    uint8_t GetFlags() const { return m_flags; }

    // A new construct for another region: confidence unset, a fresh serial id.
    void Reinit(TBitmapRegion* region);
    // Mask 0: its region forgets every construct and its owner. Otherwise the first committed
    // construct of each kind in the mask goes, and the owner when its kind is in the mask.
    void Uncommit(uint32_t mask);
    // The construct owns the region while the stage under way claims regions.
    static void ClaimRegion(TBitmapRegion* region, TConstruct* construct);
    // Two neighbouring background rows in column x between `row` and `farRow`, searched from the
    // far end; `row` moves a step towards the far row first and takes the pair's row when found.
    bool FindBackgroundPair(int32_t x, int32_t farRow, int32_t& row) const;
    // Line primitives inside the rectangle whose length lies strictly between L / 2 and 2L: the
    // horizontal ones, plus the larger of the two tallies of vertical ones (`count` gets it).
    int16_t CountLinesInRect(const TSRect& r, int32_t length, int16_t* count) const;
    void SetStaffAtY(const TSPoint& p);
    void SetNearerStaff(const TSPoint& a, const TSPoint& b, TStaffInfo** other);
    int32_t GetLineLength() const;
    TBitmapRegion* GetRegion() const { return m_region; }
    TConstruct* GetParent() const { return m_parent; }
    void SetParent(TConstruct* p) { m_parent = p; }
    int16_t GetStaffId() const { return m_staffId; }
    void SetStaffId(int16_t id) { m_staffId = id; }
    int16_t ClampedConfidence() const { return int16_t(MaxInt(MinInt(GetConfidence(), 100), 10)); }
    void SetConfidence(int16_t c) { m_confidence = c; }
    // Its candidate index in the construct map under way; -1 outside one.
    int16_t GetLinkNumber() const { return m_linkNumber; }
    void SetLinkNumber(int16_t n) { m_linkNumber = n; }
    int32_t GetSerial() const { return m_serial; }
    std::vector<TPrimitive*>& GetPrimitives() { return m_primitives; }
    int32_t GetReserved() const { return m_reserved; }

protected:
    void SetFlag(uint8_t bit, bool v) { m_flags = uint8_t(v ? m_flags | bit : m_flags & ~bit); }
    TConstruct* Root();
    const TConstruct* Root() const;

    int32_t m_reserved = 0;
    uint8_t m_flags = kPairOff;
    TSRect m_bounds{};
    TSRect m_fullBounds{};
    std::vector<TPrimitive*> m_primitives;
    int16_t m_staffId = -1;
    TBitmapRegion* m_region;
    TConstruct* m_parent;
    int16_t m_confidence = 50;
    int16_t m_linkNumber = -1;
    int32_t m_serial = 0;
};

class THeadConstruct;

// The constructs committed on one region, in commit order; it never owns them. The operations
// also work on a region's own list of them.
class TConstructInfoVector
{
public:
    using TEntries = std::vector<TConstruct*>;

    virtual ~TConstructInfoVector() = default;
    void Add(TConstruct* c) { m_entries.push_back(c); }
    TConstruct* FindKind(uint32_t kind) const { return FindKind(m_entries, kind); }
    bool Erase(const TConstruct* c) { return Erase(m_entries, c); }
    // For each bit of the mask from the lowest up, erases the first construct of that kind.
    int16_t RemoveKinds(uint32_t mask) { return RemoveKinds(m_entries, mask); }
    // The first head whose parent stem has the role.
    THeadConstruct* FindHeadOnStem(uint32_t role) const { return FindHeadOnStem(m_entries, role); }
    // Gives the one accidental of the code the new code; false when none or several have it.
    bool RecodeAccidental(uint8_t code, uint8_t newCode) { return RecodeAccidental(m_entries, code, newCode); }
    size_t size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }

    static TConstruct* FindKind(const TEntries& entries, uint32_t kind);
    static bool Erase(TEntries& entries, const TConstruct* c);
    static int16_t RemoveKinds(TEntries& entries, uint32_t mask);
    static THeadConstruct* FindHeadOnStem(const TEntries& entries, uint32_t role);
    static bool RecodeAccidental(TEntries& entries, uint8_t code, uint8_t newCode);

private:
    TEntries m_entries;
};

// Constructs of one kind by value. The capacity is set once: constructs never move while a parse
// runs, and a full vector refuses the next one.
template <typename T> class TConstructVector : public THNPObject
{
public:
    explicit TConstructVector(size_t capacity) { m_items.reserve(capacity); }
    ~TConstructVector() override
    {
        while (!m_items.empty()) m_items.pop_back();  // last to first
    }
    bool HasRoom() const { return m_items.size() < m_items.capacity(); }
    // Null when full.
    template <typename... A> T* Add(A&&... args)
    {
        if (!HasRoom()) return nullptr;
        return &m_items.emplace_back(std::forward<A>(args)...);
    }
    size_t size() const { return m_items.size(); }
    size_t capacity() const { return m_items.capacity(); }
    T& operator[](size_t i) { return m_items[i]; }
    void clear() { m_items.clear(); }
    // Drops the elements from `n` on, last first; the rest stay where they are.
    void truncate(size_t n)
    {
        while (m_items.size() > n) m_items.pop_back();
    }

private:
    std::vector<T> m_items;
};
