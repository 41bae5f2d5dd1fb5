// An accidental candidate in the parse: the head it stands before (found among the stems' heads,
// taken from a rival accidental or shared with one as a double flat), the confidence of that link,
// and its registration in the parse's accidental vector.
#pragma once
#include "engine/ValueTypes.h"

#include <cstdint>

class TParseDispatcher;
class TAccidentalConstruct;
class THeadConstruct;
class TStemConstruct;

// What the head search found for a candidate: the head, its stem, the horizontal and vertical
// distance to it and the horizontal limit the link must keep (0 without a head).
struct TAccidentalHeadMatch
{
    THeadConstruct* head = nullptr;
    TStemConstruct* stem = nullptr;
    int32_t distance = kEmptyValue, vertical = kEmptyValue;
    int32_t limit = 0;
    bool Within() const { return head && distance <= limit; }
};

// Link results.
inline constexpr int8_t kAccidentalLinked = 1, kAccidentalNotLinked = -1, kAccidentalDisplacedRival = -2;
// Registration modes: bit 0 keeps the candidate in the vector, bit 1 links for good.
inline constexpr uint32_t kAccidentalKeep = 1, kAccidentalCommitLink = 2;

// The nearest head right of the centre within the stems' reach, `factor` percent of it; the heads
// found at the chosen distance get the candidate's index.
TAccidentalHeadMatch FindAccidentalHead(TParseDispatcher& dispatcher, TAccidentalConstruct& candidate,
                                        const TStemConstruct* excluded, int32_t factor);
// Links the candidate to its head at the given confidence: kAccidentalLinked, kAccidentalNotLinked
// (no head, too far, or a rival keeps the head) or kAccidentalDisplacedRival, `displaced` then
// holding the rival's centre in output rows.
int8_t AttachAccidentalToHead(TParseDispatcher& dispatcher, TAccidentalConstruct& candidate, TSPoint& displaced,
                              int16_t confidence, const TStemConstruct* excluded, bool evaluateOnly);
// A flat before a head whose region already holds one linked flat: both become double flats.
bool PromoteDoubleFlat(TAccidentalConstruct& candidate);
// Links and, with kAccidentalKeep, appends the candidate to the parse's vector (`candidate` then
// points at the element, `linked` tells whether it took a head). False when the vector is full:
// the elements never move, so the heads' and keys' links into it stay valid.
bool RegisterAccidental(TParseDispatcher& dispatcher, const TSRect& bounds, int16_t confidence,
                        TAccidentalConstruct*& candidate, bool& linked, uint32_t mode);
