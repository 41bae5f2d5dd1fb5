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
class TSpotLines;
class TParseDispatcher;
class TStemConstruct;
class TKeySignatureConstruct;
class TBarlineConstruct;
class TRestConstruct;
class TTailedRestConstruct;
class TBeamGroupConstruct;
struct TBeamRecord;
class TEpisodeRegion;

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
    // The head's dots form a chain, newest first.
    uint8_t dotFlag = 0;
    TDotConstruct* nextDot = nullptr;
    // Dots are no candidates of their own: the chord's rating decides.
    int16_t GetConfidence() const override;
    // The one of two constructs nearer in y.
    TConstruct* PickNearer(TConstruct* a, TConstruct* b) override;
    // Taken back from its head: the head's and the stem's dot counts drop; false off a head.
    bool Detach() override;
};

class TTailConstruct : public TConstruct
{
public:
    enum : int32_t { kTailSmallRegion = 0x40 };
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructTail; }
    // A tail the tail search found, counted by its holders (StemTails.cpp): from a line primitive
    // (its rectangle the line's bounds) or from a region (the region's rectangle).
    static TTailConstruct* Make(TLinePrimitive* line, TStemConstruct* stem);
    static TTailConstruct* Make(TBitmapRegion* region, TStemConstruct* stem);
    void Retain()
    {
        if (refCount) ++refCount;
    }
    // The last holder's release deletes it; a tail held elsewhere (count 0) stays.
    void Release();
    const TSRect& GetRect() const { return tailRect; }
    bool GetOutputRect(TSRect& out) override;
    uint8_t refCount = 0;
    int32_t tailFlags = 0;
    TSRect tailRect{kEmptyValue, kEmptyValue, kEmptyValue, kEmptyValue};
};

class TBeamConstruct : public TConstruct
{
public:
    enum : uint32_t { kMainLine = 0x1, kOverhang = 0x2 };
    using TConstruct::TConstruct;
    // A line of a candidate stack (BeamConstructs.cpp): its ends, its y at the main line's anchor x.
    TBeamConstruct(const TSPoint& start, const TSPoint& end, int32_t anchorY, bool main);
    uint32_t GetKind() const override { return kConstructBeam; }
    TLinePrimitive* GetLine() const;
    int32_t YAtX(int32_t x) const;
    double GetLineAngle() const;
    int32_t XLength() const { return endX - startX; }
    // The x range stems of this line are searched in: the line widened by 15 % of its length,
    // held to 90 %..150 % of S.
    void GetStemRange(int32_t& low, int32_t& high) const;
    // How far, in percent of the stem's length, the stem stops short of this line (0 when it
    // reaches it, unless `bothSides` counts running past too).
    int16_t StemGapPercent(const TStemConstruct& stem, bool bothSides) const;
    // The last live beam of a group takes the group with it.
    bool Remove() override;
    // The line's rectangle thickened by the learned beam thickness (S/4 while none is learned).
    const TSRect& GetBounds() override;
    TEpisodeRegion* GetEpisode() const override;
    int32_t anchorY = 0, startX = 0, endX = 0, topY = 0, bottomY = 0;
    uint32_t beamFlags = 0;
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
    enum : uint8_t { kLinked = 1, kLevelWithHead = 2 };
    uint8_t linkFlags = 0;                     // kLinked, kLevelWithHead
    int16_t stepCheck = 0x7fff;                // the staff position the key-signature stage read
    THeadConstruct* head = nullptr;            // the head it stands before
    // The candidate's record (AccidentalConstructs.cpp).
    enum : uint8_t { kCentreAtHole = 0x20, kCentreChecked = 0x40 };
    int16_t index = -1;                             // its place in the parse's vector when made
    TSPoint range{kEmptyValue, kEmptyValue};        // horizontal and vertical distance to its head
    TSRect rect{kEmptyValue, kEmptyValue, kEmptyValue, kEmptyValue};  // the bounds its stage gave
    int32_t episodeIndex = -1, partnerEpisode = -1;  // partner: the other flat of a double flat
    // What the key-signature stage averages: the confidence as rated, linked or not.
    int16_t StoredConfidence() const { return m_confidence; }
    // An accidental no head took counts half.
    int16_t GetConfidence() const override;
    // The given bounds (else its region's), no further left than S before the centre and, with a
    // head, ending before the head.
    const TSRect& GetBounds() override;
    // Its head takes it as the head's accidental; it owns its region, and `region` records it.
    bool Commit(TBitmapRegion* region) override;
    // Against a stem or beam group carrying its own head: -100; against another stem by its type,
    // its head and the lines round both; against a rest by its link.
    int16_t RateRelation(TConstruct* other) override;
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
    // In output form: its region, a head's square inside a shared region, or a head about its anchor.
    bool GetOutputRect(TSRect& out) override;
    // A head's width and height round its anchor, inside the bitmap.
    const TSRect& GetBounds() override;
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
    // What the head searches along a stem record (the search and rating code reads them).
    uint8_t kindByte = 0;                  // source class, compared between rivals
    int32_t closurePixels = 0;             // ink-enclosed pixels of an open head
    TSRect extent{kEmptyValue, kEmptyValue, kEmptyValue, kEmptyValue};
    int32_t width = 0;
    double size = 0;
    const TStemConstruct* ratedFor = nullptr;  // the stem the stored confidence was computed for
    int16_t dotCount = 0;
    TDotConstruct* newestDot = nullptr;
    TLinePrimitive* sourceLine = nullptr;  // the line the search was given
    TLinePrimitive* ownLine = nullptr;     // the short line made when the head was kept
    TEpisodeRegion* episode = nullptr;
    bool ratedOnStem = false;              // a searched head: its confidence is its rating on the stem
    // A searched head on a stem is rated for that stem when its rating is not cached.
    int16_t GetConfidence() const override;
};

// What a stem's head searches keep beside its heads: the heads' flags ORed, how many heads the
// stem-side search added, the longest run of consecutive positions accepted, the position a removal
// recorded and the stroke bits a search has used.
struct THeadVectorFields
{
    int16_t counter = 0;
    uint32_t collectedFlags = 0;
    int16_t level = 0;
    int16_t keptPosition = 0x7fff;
    uint32_t searchMask = 0;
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

    // The stem's own geometry and rules (StemConstructs.cpp, StemRules.cpp, StemCutting.cpp).
    enum : uint32_t
    {
        kStemBeamed = 0x1,
        kStemStemlessFlag = 0x80,
        kStemHeadMeanOnly = 0x1000,
        kStemTailBoxCut = 0x400000,
    };
    // A stem's copy shares its spot lines, which the parse's spot-lines list owns.
    TSpotLines* spotLines = nullptr;
    double angle = 1000.0;            // from the vertical; 1000 not measured
    int32_t x = kEmptyValue;          // midpoint of the line's two end x values
    int32_t headEndY = kEmptyValue;   // the line's end at the heads
    TSRect tailBox{kEmptyValue, kEmptyValue, kEmptyValue, kEmptyValue};
    int16_t tailCount = 0;
    int32_t beamAttachY = kEmptyValue;
    int32_t expectedLength = kEmptyValue;
    int32_t beamLeftX = 0, beamRightX = 0;
    int16_t beamFit = 0x7fff;         // how well the stem fits its beams, percent
    // A beamed stem (BeamPass.cpp): how far its line stops short of the stack (negative: runs
    // into it) and the line's y length.
    int32_t beamGap = 0, beamedLength = 0;
    TSPoint topBeamPoint{kEmptyValue, kEmptyValue}, bottomBeamPoint{kEmptyValue, kEmptyValue};

    int32_t tailLength = 0;
    bool countedTails = false;  // the tails are the tail search's own, counted by their holders
    TStemConstruct(const TStemConstruct& other);
    ~TStemConstruct() override { ReleaseTails(); }
    // Copies another stem into this one (stems move inside a stem vector this way); the heads
    // then have this stem as their parent, the tails one more holder.
    void AssignStem(const TStemConstruct& other);
    void ReleaseTails();
    // The tail search of one end: side 4 the end at the region's smallest y, 8 its largest.
    int16_t FindTails(TLinePrimitive* stemLine, const TSRect& search, uint32_t side, int32_t* outLimit);
    int16_t FindTailLines(TLinePrimitive* stemLine, const TSRect& search, uint32_t side, int32_t* outLimit);
    int16_t CountTailCrossings(uint32_t side, int32_t firstRow, int32_t x, int32_t lastRow, std::vector<uint16_t>& labels,
                               double slope, int32_t* stopRow) const;
    int16_t WalkTailColumns(uint32_t side, int32_t firstRow, int32_t startX, int32_t lastRow, int32_t xLimit, double slope,
                            std::vector<uint16_t>& labels, TSPoint* outPoint);
    bool IsSmallTailRegion(const TBitmapRegion* region) const;

    int32_t GetX() const { return x; }
    // The region of a stem whose line is given to it afresh (the stem vector's template).
    void SetRegionTo(TBitmapRegion* region) { m_region = region; }
    bool IsStem() const { return role == kStemHeadsAtUpperEnd; }
    bool IsBeamed() const { return flags & kStemBeamed; }
    int32_t GetHeadCount() const { return int32_t(heads.size()); }
    // The OR of the heads' flags with the bits set on the vector itself.
    uint32_t CollectedHeadFlags() const;
    // The bounds (null for a stem without heads), the part without its heads and the part at them.
    // A head that keeps its extent widens them by its region's rectangle; with `headExtents` by
    // that extent itself (a hole head on the stem's own region would otherwise take in all of it).
    const TSRect* ComputeGeometry(TSRect* lineBox, TSRect* headBox, bool headExtents = false);
    const TSRect& GetBounds() override;
    bool GetOutputRect(TSRect& out) override;
    int32_t CountCoveredPixels(TBitmapRegion* region) override;
    bool CollectComponents(std::vector<TComponentContiguousRegion>& out) override;
    // A copy without the heads on `region`, appended to `stems`; null on its own region, with one
    // head, when no head lies there, when no head remains, or when `stems` is full.
    TStemConstruct* SplitForRegion(TBitmapRegion* region, TConstructVector<TStemConstruct>& stems);
    // Rules and measures.
    int32_t LengthAllowance(int32_t length, bool beamed) const;
    int16_t PositionOfY(int32_t y, bool respot, int32_t* nominalY) const;
    int16_t PositionOfPoint(const TSPoint& p, bool respot, bool noAdjust, int32_t* nominalY) const;
    int16_t TopLedgerPosition() const;
    bool IsLengthExempt(bool beamed) const;
    int32_t LineLengthAllowance(const TLinePrimitive* line, bool beamed) const;
    bool IsBelowStaff(const TStaffInfo& staff) const;
    bool IsAboveStaff(const TStaffInfo& staff) const;
    static bool LineOutsideStaff(const TLinePrimitive& line, const TStaffInfo& staff, int32_t margin);
    void EmptyHeads();
    bool ReachesX(int32_t x) const;
    int32_t CountHeadsWithout(uint32_t mask) const;
    bool HasAccidental(const TAccidentalConstruct* accidental) const;
    int32_t HeadToEndLength() const;
    int32_t HeadSearchLow(const THeadConstruct& head, int32_t y) const;
    int32_t HeadSearchHigh(const THeadConstruct& head, int32_t y) const;
    bool PointAtQuarter(TSPoint& out) const;
    bool BeamAnchorPoint(TSPoint& out, int32_t y) const;
    int16_t PositionInStaff(int32_t y, bool clamped) const;
    int16_t BottomLedgerPosition() const;
    // The y where the stem meets its beams, from the lowest (heads up) or uppermost beam line.
    int32_t ComputeBeamAttachY(const std::vector<TLinePrimitive*>& beams);
    int32_t BeamWindowX() const;
    // How many beams cross the stem between its neighbours' windows (levels counted once, with
    // stubs beside it); -2 when none does or more levels than the engine allows.
    int16_t CountBeams(TStemConstruct* left, TStemConstruct* right, std::vector<TBeamRecord>& beams, int32_t* outY);
    int16_t FindBeamStub(int32_t x0, int32_t& y, double slope);
    // Confidence: the heads' mean rating alone with flag 0x1000, else the line rating combined.
    int16_t ComputeConfidenceFrom(int16_t lineRating);
    // The confidence from the line score (the beamed rating for a beamed stem) and the heads'
    // mean rating, stored; a chord rated by its heads alone takes their mean.
    int16_t ComputeConfidence(int32_t mode);
    // How well the line looks like the stem of an unbeamed chord, 3..100 (mode bit 0: a tail in
    // another region costs nothing), and what a long horizontal line near its head end takes off.
    int16_t LineScore(int32_t mode);
    int16_t CrossingPenalty() const;
    // A stem whose heads sit at its upper end stands clear of parallel ink of its region: beside
    // the upper half of its line on the left (and, with `checkRight`, on the right) and beside its
    // lower half on the left. Flag bit 6 marks a stem with such ink on its left.
    bool IsIsolated(bool checkRight);
    // A head left of the line (side 1) or right of it (side 2).
    bool HasHeadOnSide(int side) const;
    int16_t MeanHeadRating() const;
    int16_t RateRelation(TConstruct* other) override;
    int16_t RateAgainstKeySignature(const TKeySignatureConstruct& key);
    int16_t RateAgainstBarline(const TBarlineConstruct& barline) const;
    int16_t RateAgainstRest(const TRestConstruct& rest) const;
    int16_t RateAgainstBeamGroup(const TBeamGroupConstruct& group) const;
    int16_t RateAgainstTailedRest(const TTailedRestConstruct& rest) const;
    // The share of the heads drawn as halves of one head (shape flag 0x10000), in percent.
    int16_t PercentHalvedHeads() const;
    // Cutting the stem's ink out of its region.
    bool Refine(int32_t mode, int32_t round) override;
    bool EraseFromMap(const TSRect& r, int32_t label) override;
    bool EraseLedgerLines(int32_t label);
    THeadVectorFields headFields;      // of `heads`
    double thickness = 0;
    // Pen input: the second stem of a chord drawn with a stem on each side (kStemLinked in flags).
    TStemConstruct* nextLinked = nullptr;
    static constexpr uint32_t kStemLinked = 0x2000000;
    // A page's tail box, taken wider toward the expected tail when no other ink of the region
    // lies on its far row right of `fromX`.
    void EraseTailBox(int32_t fromX, int32_t label);
    // Heads on regions of their own that the head box covers too little of: cut out or split.
    bool CutHeadRegions(const TSRect& headBox, int32_t mode);
    // Life in the parse (StemConstructs.cpp): the stroke it was drawn with (cached), its bounds
    // with or without the heads that lie apart, committing, removing and reuse.
    mutable TEpisodeRegion* episode = nullptr;
    TEpisodeRegion* GetEpisode() const override;
    bool EpisodeBeyondHeads(const TEpisodeRegion& e) const;
    const TSRect& GetFullBounds() override { return GetFullBoundsFor(nullptr); }
    // With `r`, the heads covering at most 19 % of it are cut off; without, those found along the
    // stem (head flag 0x10).
    const TSRect& GetFullBoundsFor(const TSRect* r);
    bool Commit(TBitmapRegion* region) override;
    // A beam group left with one live stem is no group: it goes too.
    bool Remove() override;
    using TConstruct::Reinit;
    void Reinit(TBitmapRegion* region, uint32_t flagsValue);
    // Its primitives forget their owner, the spot lines give their lines back and the heads
    // their parent.
    void ReleasePrimitives();
    void ReleaseParts();
    // Takes the chord records back; a group of two goes whole. Answers whether a record went.
    bool WithdrawFrom(TParseDispatcher& d);
    // Measures between neighbouring stems and heads (StemRules.cpp).
    int32_t bend = kEmptyValue;  // the free end's bend; kEmptyValue until measured
    // Marks the ledger lines that carry or bracket a head beyond the staff.
    bool MarkLedgerHeads();
    // How far the line's free end leaves the straight line: 0 without an articulated line.
    int32_t MeasureOverhangBend();
    // Two head boxes above one another that are one head cut by a ledger line.
    bool AreHeadBoxesOne(const TSRect& lower, const TSRect& upper) const;
};

class TBeamGroupConstruct : public TConstruct
{
public:
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructBeamGroup; }
    bool Withdraw() override;
    // Members emptied, misfits and confidence unset; with `newSerial` a fresh serial id
    // (BeamConstructs.cpp).
    void Reset(bool newSerial);
    // Computed once from the stems' confidences, the part beyond the staff, the stem spacing and
    // the misfits.
    int16_t GetConfidence() const override;
    // No ink of the group a full S beyond the stems its first beam spans.
    bool IsValid() const override;
    // The group and then its live stems.
    bool Remove() override;
    bool IsStandalone() const override;
    // The regions of its beams and stems, each once.
    bool CollectComponents(std::vector<TComponentContiguousRegion>& out) override;
    // Its beams' and stems' bounds and those of its along-stem heads (BeamConstructs.cpp).
    const TSRect& GetBounds() override;
    // Its beams' bounds and its stems' full bounds (for `r`, as a stem's are), heads left out.
    const TSRect& GetFullBounds() override { return GetFullBoundsFor(nullptr); }
    const TSRect& GetFullBoundsFor(const TSRect* r);
    // The stored group's region: its largest component that is no head's.
    void SetRegion(TBitmapRegion* region) { m_region = region; }
    std::vector<TStemConstruct*> stems;
    std::vector<TBeamConstruct*> beams;
    int32_t stemRangeLow = 0, stemRangeHigh = 0;
    int16_t beamMisfit = 0x7fff, stemMisfit = 0x7fff;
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
    int16_t RateRelation(TConstruct* other) override;  // ClefConstructs.cpp
    uint8_t clefCode = 128;
};

class TKeySignatureConstruct : public TConstruct
{
public:
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructKeySignature; }
    uint8_t accidentalType = 0;
    std::vector<TAccidentalConstruct*> members;  // the first is the rightmost
    TSRect centres{0, 0, 0, 0};
    TSRect area{0, 0, 0, 0};  // the members' regions
    int16_t deviation = 0;     // of the members' positions from the key's order, 0..100
    int16_t startBonus = 0;    // scanned pages: +25 near the staff's start, -25 beyond
    bool ink = false;
    // The members' mean confidence raised by their number, capped by the deviation (and at 60 for
    // one ink member).
    int16_t GetConfidence() const override;
    // The members' regions, each of a key of one or two signs held to the learned size of its
    // kind round its centre, united into the bounds.
    const TSRect& GetBounds() override;
};

class TBarlineConstruct : public TConstruct
{
public:
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructBarline; }
    // Against a stem or a beam group that claims its region (BarLineConstructs.cpp).
    int16_t RateRelation(TConstruct* other) override;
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
    // Against a beam group only: an arc that is a beam's own line, or lies along a beam, rates low.
    int16_t RateRelation(TConstruct* other) override;
    uint8_t arcKind = 0;
    TSPoint start{0, 0}, middle{0, 0}, end{0, 0};
    int32_t tupletCode = 0;  // 256 a triplet (3:2), 128 a duplet (2:3)
    TBitmapRegion* tupletRegion = nullptr;  // the digit's region
    TStemConstruct* startStem = nullptr;    // the stems its ends belong to (one may stand for both)
    TStemConstruct* endStem = nullptr;
};

class THairpinConstruct : public TConstruct
{
public:
    using TConstruct::TConstruct;
    uint32_t GetKind() const override { return kConstructHairpin; }
    // The two lines' rectangles united.
    const TSRect& GetBounds() override;
    uint8_t opening = 0;
    TSPoint lines[2][2]{};  // start and end of each line
    TBitmapRegion* otherRegion = nullptr;  // the second stroke's region; may be its own
};

// The stage entries of the symbol constructs, which the pass loop's stage table names.
class TParseDispatcher;
struct TStageRun;
bool BuildKeySignatures(TParseDispatcher& dispatcher, const TStageRun& run);
// A stem's x as the symbol stages read it: the one its stage set, else the middle of its line.
int32_t StemAxisX(const TStemConstruct& stem);
bool BuildClefs(TParseDispatcher& dispatcher, const TStageRun& run);
