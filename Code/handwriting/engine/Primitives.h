// Primitives: the elementary pieces of ink found in a region (the base class and the trivial
// primitive that stands for a whole region), their kind codes and state bits, and the recorder that
// undoes replacements of primitives when a construct is given up.
#pragma once
#include "engine/ValueTypes.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

class TBitmapRegion;
class TEpisodeRegion;
class TLinePrimitive;
class TConstruct;

enum : uint16_t
{
    kKindTrivial = 1,
    kKindLine = 2,
    kKindArticulated = 4,
    kKindHorizontal = 8,
    kKindVertical = 16,
    kKindMerged = 32,
    kKindReverseTraced = 64,
    kKindPenShare = 128,
    kKindHorizontalLine = 10,
    kKindVerticalLine = 18,
    kKindEpisodeLine = 34,
};

enum : uint32_t
{
    kPrimitiveExcluded = 0x10,
    kPrimitiveJoined = 0x200,
    kPrimitiveInkCentreCached = 0x800000,
    kPrimitiveOverCrossed = 0x1000000,
};

class TPrimitive;

// The watched primitives whose shape changed, in order, numbered from the first since the thread
// began; an engine's primitives live in the thread that parses. The log is emptied when long:
// an index that has not read the entries dropped builds itself again.
class TShapeLog
{
public:
    static void Add(const TPrimitive* p)
    {
        Log& log = Get();
        if (log.size == kLimit) log.first += kLimit, log.size = 0;
        log.entries[log.size++] = p;
    }
    // The number of the first entry kept, and of the next entry to come.
    static uint64_t First() { return Get().first; }
    static uint64_t Next() { return Get().first + Get().size; }
    static const TPrimitive* At(uint64_t n) { return Get().entries[size_t(n - Get().first)]; }

private:
    static constexpr size_t kLimit = 4096;
    // Nothing to destroy: a primitive that ends after its thread's log (at the program's end)
    // may still write into it.
    struct Log
    {
        uint64_t first = 0;
        size_t size = 0;
        const TPrimitive* entries[kLimit];
    };
    static Log& Get()
    {
        static_assert(std::is_trivially_destructible_v<Log>);
        thread_local Log log;
        return log;
    }
};

class TPrimitive : public THNPObject
{
public:
    explicit TPrimitive(TBitmapRegion* region);
    TPrimitive(const TSRect& rect, uint16_t kind);
    TPrimitive(TBitmapRegion* region, uint16_t kind);
    TPrimitive(const TPrimitive&) = default;
    TPrimitive& operator=(const TPrimitive&) = delete;
    ~TPrimitive() override;

    // Copies everything but the role flags.
    virtual void Assign(const TPrimitive& other);
    // The line this primitive is, if it is one: the searches ask it of every primitive of the
    // page, where a run-time type check was half a page's parse.
    virtual TLinePrimitive* AsLine() { return nullptr; }
    virtual const TLinePrimitive* AsLine() const { return nullptr; }
    virtual int32_t GetWidth() const { return 0; }
    virtual int32_t GetHeight() const { return 0; }
    virtual int32_t GetExtent() const { return kEmptyValue; }
    virtual const TSPoint* GetAnchorPoint() const { return &m_anchor; }
    virtual int32_t GetStartX() const { return 0; }
    virtual int32_t GetMidX() const { return 0; }
    virtual int32_t GetMidY() const { return 0; }

    bool HasKindBits(uint16_t mask) const { return (m_kind & mask) != 0; }
    bool HasAllKindBits(uint16_t mask) const { return (m_kind & mask) == mask; }
    // The kind shares a bit with the mask and has none outside it.
    bool IsKindWithin(uint16_t mask) const { return (m_kind & mask) != 0 && (m_kind & ~mask) == 0; }
    bool UpdateFromRegion();
    bool GetOutputRect(TSRect& out, int32_t h) const;

    const TSRect* GetBounds() const { return &m_bounds; }
    TEpisodeRegion* GetEpisode() const { return m_episode; }
    void SetEpisode(TEpisodeRegion* e) { m_episode = e; }
    TEpisodeRegion* GetSecondEpisode() const { return m_secondEpisode; }
    void SetSecondEpisode(TEpisodeRegion* e) { m_secondEpisode = e; }
    void DetachEpisode() { m_episode = nullptr; }
    // Both horizontal, both vertical (kind bits 8 and 16); both traced the same way (bit 64).
    bool HasSameOrientation(const TPrimitive& o) const { return ((m_kind ^ o.m_kind) & 0x18) == 0; }
    bool HasSameTraceDirection(const TPrimitive& o) const { return ((m_kind ^ o.m_kind) & 0x40) == 0; }
    TBitmapRegion* GetRegion() const { return m_region; }
    void SetRegion(TBitmapRegion* r) { m_region = r; }
    uint16_t GetKind() const { return m_kind; }
    uint32_t GetStateFlags() const { return m_flags; }
    void SetStateFlags(uint32_t f) { m_flags = f; }
    uint32_t GetRole() const { return m_role; }
    void SetRole(uint32_t r) { m_role = r; }
    uint32_t GetRoleFlags() const { return m_roleFlags; }
    void SetRoleFlags(uint32_t f) { m_roleFlags = f; }

    // A primitive a line index holds: from now on a change of its bounds or its kind, and its
    // end, go into the shape log, for every index to answer it wherever its bounds now are.
    void Watch() { m_watch.on = true; }

protected:
    // Held over a change of the bounds or the kind of a primitive.
    class TShapeChange
    {
    public:
        explicit TShapeChange(TPrimitive& p) : m_p(p) {}
        ~TShapeChange()
        {
            if (m_p.m_watch.on) TShapeLog::Add(&m_p);
        }
        TShapeChange(const TShapeChange&) = delete;
        TShapeChange& operator=(const TShapeChange&) = delete;

    private:
        TPrimitive& m_p;
    };

    // A copy is a new primitive that no index holds yet.
    struct TWatch
    {
        bool on = false;
        TWatch() = default;
        TWatch(const TWatch&) {}
        TWatch& operator=(const TWatch&) { return *this; }
    };

    uint32_t m_flags = 0;
    TBitmapRegion* m_region = nullptr;
    TConstruct* m_owner = nullptr;
    TSRect m_bounds{kEmptyValue, kEmptyValue, kEmptyValue, kEmptyValue};
    TSPoint m_anchor{0, 0};
    uint16_t m_kind = 0;
    uint32_t m_role = 0;
    uint32_t m_roleFlags = 0;
    TEpisodeRegion* m_episode = nullptr;
    TEpisodeRegion* m_secondEpisode = nullptr;
    TWatch m_watch;
};

class TTrivialPrimitive : public TPrimitive
{
public:
    explicit TTrivialPrimitive(TBitmapRegion* region) : TPrimitive(region, kKindTrivial) {}
};

using TPrimitiveList = std::vector<TPrimitive*>;

// The lines of a primitive list by their bounds, for the searches that want the lines lying wholly
// inside a rectangle or overlapping it: it answers the list positions that may hold one, in list
// order, a superset of the positions a walk of the whole list would find (the caller tests each as
// that walk would). The lines that changed shape since the build (the shape log) and those
// appended since are answered wherever they are; the index is built again when the list's owner
// says the list changed (its generation), or when too many of those gathered.
class TLineBoundsIndex
{
public:
    // With horizontalOnly only horizontal lines are kept (for Inside searches only).
    explicit TLineBoundsIndex(bool horizontalOnly) : m_horizontalOnly(horizontalOnly) {}
    // Bounds wholly inside r.
    void Inside(const TPrimitiveList& list, uint64_t generation, const TSRect& r, std::vector<size_t>& out);
    // Bounds overlapping r (TSRect::Overlaps); not for a horizontal-only index.
    void Overlapping(const TPrimitiveList& list, uint64_t generation, const TSRect& r, std::vector<size_t>& out);

private:
    struct TEntry
    {
        TSRect bounds;
        size_t position;
    };
    static constexpr int32_t kBandRows = 64, kMaxBands = 1 << 14, kLarge = 512;
    static constexpr size_t kLooseLimit = 512;
    void CatchUp(const TPrimitiveList& list, uint64_t generation);
    void Build(const TPrimitiveList& list, uint64_t generation);
    template <typename Test>
    void Search(int32_t lowTop, int32_t highTop, int32_t lowLeft, int32_t highLeft, Test test,
                const TPrimitiveList& list, std::vector<size_t>& out) const;

    bool m_horizontalOnly;
    bool m_built = false;
    uint64_t m_generation = 0, m_seen = 0;
    size_t m_count = 0;
    int32_t m_tallest = 0, m_widest = 0;       // of the banded entries
    std::vector<std::vector<TEntry>> m_bands;  // by top row, each by left
    std::vector<TEntry> m_outside;             // tops beyond the bands, unordered or large bounds
    std::vector<std::pair<const TPrimitive*, size_t>> m_where;  // every listed primitive's positions
    std::vector<size_t> m_loose;               // positions of primitives changed since the build
};

// VT_CHECK_LINE_INDEX=1 compares every search of a line index with a walk of the whole list, and
// ends the program when they differ.
bool CheckingLineIndex();
void LineIndexMismatch(size_t found, size_t walked);
template <typename Listed>
void CheckLineCandidates(const TPrimitiveList& list, const std::vector<size_t>& positions, Listed listed)
{
    std::vector<size_t> walked, found;
    for (size_t i = 0; i < list.size(); ++i)
        if (listed(list[i])) walked.push_back(i);
    for (size_t i : positions)
        if (i < list.size() && listed(list[i])) found.push_back(i);
    if (walked != found) LineIndexMismatch(found.size(), walked.size());
}

class TReplacementRecorder
{
public:
    TReplacementRecorder() = default;
    virtual ~TReplacementRecorder() = default;  // the backups go by Commit or Rollback
    TReplacementRecorder(const TReplacementRecorder&) = delete;
    TReplacementRecorder& operator=(const TReplacementRecorder&) = delete;

    // Backs the primitive up and overwrites it with the line.
    bool Record(TLinePrimitive* primitive, const TLinePrimitive& line);
    bool Commit();
    bool Rollback();
    size_t Size() const { return m_pairs.size(); }

private:
    std::vector<std::pair<TLinePrimitive*, TLinePrimitive*>> m_pairs;
};
