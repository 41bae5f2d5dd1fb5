// The by-value stems of one candidate beam group, as the beam stage decides which belong to it:
// erasing with the order kept, the stems the beams fit badly, the group's majority role, cutting
// the beams back when an end stem goes, and the chords of one head twice.
#pragma once
#include "engine/ConstructKinds.h"

#include <cstdint>
#include <vector>

class TLinePrimitive;
struct TStaffInfo;

// A beam as the pruning sees it: its x extent, level, y measure and, when known, its line.
struct TBeamRecord
{
    int32_t leftX = 0, rightX = 0;
    int16_t level = 0;
    int32_t yMeasure = 0;
    TLinePrimitive* line = nullptr;
    uint32_t beamFlags = 0;  // bit 0: the group's main beam
    int32_t YAtX(int32_t x) const;
};

struct TBeamRecordList
{
    std::vector<TBeamRecord> beams;
    int32_t leftLimit = 0, rightLimit = 0;
    enum : uint32_t { kMainBeam = 0x1 };
    // The group's main beam: the one marked so, else the widest (the first of equal widths), which
    // is then marked; null when none is left.
    const TBeamRecord* ElectMain();
};

class TStemConstructVector : public THNPObject
{
public:
    enum : uint32_t { kReplacedFirst = 0x1, kReplacedLast = 0x2 };
    TStemConstructVector(TConstruct* owner, size_t capacity) : m_owner(owner) { m_items.reserve(capacity); }
    ~TStemConstructVector() override { Clear(); }

    size_t size() const { return m_items.size(); }
    TStemConstruct& operator[](size_t i) { return m_items[i]; }
    // A copy of the stem at the end, its parent the vector's owner; null when full.
    TStemConstruct* Append(const TStemConstruct& stem);
    // The line given to the template (its primitive, on the line's region), then a copy of the
    // template appended; null, and the template untouched, when the vector is full.
    TStemConstruct* AppendStem(TLinePrimitive* line, TStemConstruct& stem);
    // Every later stem moves down one place; the last is destroyed.
    void EraseAt(size_t index);
    void Clear();
    int16_t MeanConfidence() const;
    TStemConstruct* FindByX(int32_t x);
    // With three stems or more, the one stem marked droppable whose beam fit exceeds 60 goes.
    bool DropSingleFlagged();
    // The mean beam fit; 100 at once when a stem meets no beam.
    int16_t RateBeamFit(const TBeamRecordList& beams);
    TStaffInfo* GroupStaff(const TBeamRecord* mainBeam) const;
    uint32_t MajorityRole(TBeamRecordList& beams, const TBeamRecord* mainBeam, bool* allSame, bool reassign);
    // Cuts the beams back when an end stem goes; erases it while beams remain.
    bool EraseStem(TBeamRecordList& beams, size_t index);
    // Neighbours closer than beamed stems stand lose one of them; two stems left, each with one
    // head at the same position within 19 pixels: one chord seen twice, and no group; a head two
    // stems share stays with one, stems reaching across to each other's heads lose the farther;
    // two stems of one role whose far heads lie on one region joined by ink are one chord's too.
    // Marks the end stems (and a replaced end) and answers whether the group stands.
    bool PruneGroupStems(TBeamRecordList& beams, const TBeamRecord** mainBeam);
    uint32_t GetFlags() const { return m_flags; }

private:
    // Two stems left, each with one head, at one position within 19 pixels.
    bool OneHeadSeenTwice() const;
    // Of two neighbours `c` apart, too close to be two beamed notes, the one that goes.
    size_t CloseStemToErase(size_t first, int32_t c, TBeamRecordList& beams);
    // EraseStem, the stem's heads let go; notes whether an end stem went.
    bool EraseWithHeads(TBeamRecordList& beams, size_t index, bool& replacedFirst, bool& replacedLast);
    // One change for heads two stems share or reach across each other for; false when none.
    bool PruneSharedHeads(TBeamRecordList& beams, bool& replacedFirst, bool& replacedLast);
    std::vector<TStemConstruct> m_items;
    TConstruct* m_owner;
    uint32_t m_flags = 0;
};

// The y where a stem's line meets the uppermost or lowest beam over it (kEmptyValue for none);
// the point is stored on the stem.
int32_t TopBeamY(TStemConstruct& stem, const TBeamRecordList& beams);
int32_t BottomBeamY(TStemConstruct& stem, const TBeamRecordList& beams);
