// The construct classes as far as the parse's bookkeeping reads them: kind bits and the values the
// accumulator turns into result records (a stem's heads, tails, dots and attachment; a beam group's
// stems and beams; a rest's duration and dots; a bar line's staffs; an arc's points ...). Each
// class's stage fills these values and adds its ratings.
#pragma once
#include "engine/Construct.h"

#include <cstdint>
#include <vector>

struct THNPHeadEntry;
struct THNPChord;
class TAccidentalConstruct;
class TDotConstruct;
class THeadConstruct;

enum : uint32_t
{
    kConstructBeamGroup = 1,
    kConstructBeam = 2,
    kConstructStem = 4,
    kConstructTail = 8,
    kConstructHead = 16,
    kConstructRest = 32,
    kConstructTailedRest = 64,
    kConstructAccidental = 128,
    kConstructKeySignature = 256,
    kConstructDot = 512,
    kConstructClef = 2048,
    kConstructBarlineOther = 4096,
    kConstructBarline = 8192,
    kConstructArc = 0x4000,
    kConstructEnvelope = 0x8000,
    kConstructHairpin = 0x10000,
    kConstructArticulation = 0x20000,
};

// Stem roles.
enum : uint32_t
{
    kStemHeadsAtUpperEnd = 4,
    kStemHeadsAtLowerEnd = 8,
    kStemless = 2048,
    kStemUndecided = 8192,
};

class TDotConstruct : public TConstruct
{
public:
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructDot; }
    uint32_t stateWord = 0;  // bit 0: the dot stands (its region settles at the pass's end)
    bool recorded = false;
};

class TTailConstruct : public TConstruct
{
public:
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructTail; }
};

class TBeamConstruct : public TConstruct
{
public:
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructBeam; }
};

class TArticulationConstruct : public TConstruct
{
public:
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructArticulation; }
    int32_t symbolCode = 0;
};

class TAccidentalConstruct : public TConstruct
{
public:
    enum : uint8_t { kFlat = 3, kDoubleFlat = 5 };
    // Marked (construct flag bit 2): another object took it.
    using TConstruct::TConstruct;
    // An accidental its stage placed: position and centre at the anchor.
    TAccidentalConstruct(TBitmapRegion* region, const TSPoint& anchor, int16_t staffStep, uint8_t type, int16_t staffId)
        : TConstruct(region, nullptr), type(type), staffStep(staffStep), position(anchor), centre(anchor)
    {
        m_staffId = staffId;
    }
    uint32_t GetKind() const override { return kConstructAccidental; }
    // Two flats before one head may make a double flat.
    static bool IsPairedWith(const TAccidentalConstruct& a, const TAccidentalConstruct& b)
    {
        return a.type == kFlat && b.type == kFlat;
    }
    uint8_t type = 0;         // 1 natural, 2 sharp, 3 flat, 4 double sharp, 5 double flat
    int16_t staffStep = 0;    // the staff position it stands on
    TSPoint position{0, 0};   // map coordinates
    TSPoint centre{0, 0};     // what the distance to a head is measured from
    TSPoint halfSize{0, 0};
};

class THeadConstruct : public TConstruct
{
public:
    enum : uint32_t { kHasAccidental = 0x80000 };  // shape flag: an accidental is bound to it
    using TConstruct::TConstruct;
    // A head its stage placed at an anchor, on a staff position.
    THeadConstruct(TBitmapRegion* region, const TSPoint& anchor, int16_t staffPosition)
        : TConstruct(region, nullptr), staffPosition(staffPosition), anchor(anchor)
    {
    }
    uint32_t GetKind() const override { return kConstructHead; }
    // The head's region in output form.
    bool GetOutputRect(TSRect& out) override;
    // The anchor it was placed at, else its region's centre.
    TSPoint GetAnchor() const override { return anchor.IsEmpty() ? TConstruct::GetAnchor() : anchor; }
    int16_t GetStaffPosition() const { return staffPosition; }
    // The label the result record shows: the region's.
    int32_t GetEpisodeLabel() const;
    int16_t staffPosition = 0;
    uint32_t headFlags = 0;
    uint32_t shapeFlags = 0;  // 0x10 the side bit, kHasAccidental
    int16_t accidentalIndex = -1;
    TAccidentalConstruct* accidental = nullptr;
    std::vector<TDotConstruct*> dots;
    THNPHeadEntry* entry = nullptr;
    TSPoint anchor{kEmptyValue, kEmptyValue};
};

class TStemConstruct : public TConstruct
{
public:
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructStem; }
    bool Withdraw() override;
    uint32_t GetRole() const { return role; }
    const std::vector<THeadConstruct*>& GetHeads() const { return heads; }
    uint32_t role = kStemUndecided;
    uint32_t flags = 0;          // bit 0 beamed, bit 1, bit 8 (stemless breve), 0x1000
    uint32_t headVectorFlags = 0;  // bit 0: the head-vector bit of the chord record
    std::vector<THeadConstruct*> heads;
    std::vector<TTailConstruct*> tails;
    uint8_t dotCount = 0;
    TConstruct* attachment = nullptr;  // left by the articulation pass
    int32_t attachmentCode = 0;
    THNPChord* chord = nullptr;        // the record the accumulator made (the group-link field)
    // Pen input: the second stem of a chord drawn with a stem on each side (kStemLinked in flags).
    TStemConstruct* nextLinked = nullptr;
    static constexpr uint32_t kStemLinked = 0x2000000;
};

class TBeamGroupConstruct : public TConstruct
{
public:
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructBeamGroup; }
    bool Withdraw() override;
    std::vector<TStemConstruct*> stems;
    std::vector<TBeamConstruct*> beams;
};

class TRestConstruct : public TConstruct
{
public:
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructRest; }
    bool GetOutputRect(TSRect& out) override;
    bool Withdraw() override;
    uint32_t durationCode = 0;  // one bit from 1 to 128
    std::vector<TBitmapRegion*> dotRegions;
    bool hasOutputRect = true;  // the stage clears it when no rectangle can be made
    // What the shape rating measured: the least mean crossings over the slants, the most
    // crossings along one steep line; bit 0 of the flags: its centre lies off its staff.
    double leastMeanCrossings = 0;
    int16_t mostCrossings = 0;
    uint8_t restFlags = 0;
    void SetBoundsTo(const TSRect& r) { m_bounds = r; }
};

class TTailedRestConstruct : public TRestConstruct
{
public:
    using TRestConstruct::TRestConstruct;
    uint32_t GetKind() const override { return kConstructTailedRest; }
    // Owns its region and is recorded on every tail region (the argument is not used).
    bool Commit(TBitmapRegion* region) override;
    // Its own region, then each tail region once.
    bool CollectComponents(std::vector<TComponentContiguousRegion>& out) override;
    TSPoint hookPoint{0x7fffffff, 0x7fffffff};  // the stroke's start moved by an eighth stave
    std::vector<TBitmapRegion*> tailRegions;     // at most five; not owned
    int16_t hookCount = -1;                      // 0 for a rest drawn as a hooked stroke
};

class TClefConstruct : public TConstruct
{
public:
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructClef; }
    uint8_t clefCode = 128;
};

class TKeySignatureConstruct : public TConstruct
{
public:
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructKeySignature; }
    uint8_t accidentalType = 0;
    std::vector<TAccidentalConstruct*> members;
    TSRect centres{0, 0, 0, 0};
};

class TBarlineConstruct : public TConstruct
{
public:
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructBarline; }
    // Takes the bar line out of its region, keeping the ink that crosses it.
    bool Refine(int32_t mode, int32_t round) override;
    // The pair test: two bar lines that the stage joined into one double bar.
    bool IsPairedWith(const TBarlineConstruct* other) const { return other && other == pairedWith; }
    int16_t firstStaff = 0, lastStaff = 0;
    uint8_t lineMark = 0, resultByte = 0;
    uint16_t resultField = 0;
    int32_t anchorX = 0;
    int32_t joinDistance = 0;
    TSRect span{0, 0, 0, 0};
    const TBarlineConstruct* pairedWith = nullptr;
    int16_t system = 0, systemStaffCount = 0;
};

class TEnvelopeConstruct : public TConstruct
{
public:
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructEnvelope; }
};

class TArcConstruct : public TConstruct
{
public:
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructArc; }
    uint8_t arcKind = 0;
    TSPoint start{0, 0}, middle{0, 0}, end{0, 0};
    int32_t tupletCode = 0;  // 256 a triplet (3:2), 128 a duplet (2:3)
};

class THairpinConstruct : public TConstruct
{
public:
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructHairpin; }
    uint8_t opening = 0;
    TSPoint lines[2][2]{};  // start and end of each line
};
