// Accidentals reach their notes at the end of a parse: each accumulated accidental no other object
// took goes to the nearest head to its right on its staff position unless a stem group stands
// between them, else to a head one staff step away; two flats before one head become one double
// flat. The object accumulator fills the linked-stem groups from its chord records, runs the
// attachment and writes what it found into the records.
#pragma once
#include "engine/ConstructKinds.h"

#include <cstdint>
#include <vector>

// The accidental part of a note's output record.
struct TNoteOutputEntry
{
    int32_t accidentalX = 0, accidentalY = 0;  // x, and y flipped into output rows
    uint8_t accidentalKind = 0;
    uint16_t accidentalLabel = 0;
    int16_t accidentalConfidence = 0;
    TSRect accidentalRect{0, 0, 0, 0};  // centre -/+ half size, map coordinates
    const TAccidentalConstruct* accidental = nullptr;
};

// One stem with its heads, as the accumulator links them.
struct TLinkedStemGroup
{
    int16_t staffId = 0;
    TConstruct* stem = nullptr;
    std::vector<THeadConstruct*> heads;
    uint8_t headCount = 0;
    std::vector<TNoteOutputEntry> notes;  // one per head, in head order
    TSRect outputRect{0, 0, 0, 0};        // left, right along flipped y; top, bottom along map x
};

class TAccidentalAttachment
{
public:
    virtual ~TAccidentalAttachment() = default;

    bool AttachAccidentals();
    TNoteOutputEntry* FindAccidentalNote(TAccidentalConstruct*& accidental, TAccidentalConstruct** other);
    TNoteOutputEntry* FindNeighbourNote(const TAccidentalConstruct& accidental);
    // A group of the staff whose rectangle lies between the accidental's centre and the head.
    bool IsBlockedBetween(const TSPoint& accidental, const TSPoint& head, int16_t staffId) const;
    void AttachAccidental(const TAccidentalConstruct& accidental, TNoteOutputEntry& entry) const;
    void StoreAccidental(const TAccidentalConstruct& accidental, TNoteOutputEntry& entry) const;

    std::vector<TLinkedStemGroup> groups;
    std::vector<TAccidentalConstruct*> accidentals;  // the parse's, in their order
    int32_t bitmapHeight = 0;
    // The reach to a head one step away: half the head width and the accidental reach (the
    // accumulator's metrics; the stave size each when unset).
    int32_t headWidth = 0, accidentalWidth = 0;
};
