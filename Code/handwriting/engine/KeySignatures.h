// The key-signature stage: accidentals of one type that stand close together on a staff, that no
// head claims firmly and whose staff positions follow a key's order for the staff's clef, become
// a key signature.
#pragma once
#include <cstdint>

class TParseDispatcher;
class TAccidentalConstruct;
class TKeySignatureConstruct;
struct TStageRun;
struct TStaffInfo;

inline constexpr int kKeySignatureMembers = 8;

// The stage entry of the pass loop.
bool BuildKeySignatures(TParseDispatcher& dispatcher, const TStageRun& run);
// How far the members' staff positions lie from the key's order on the staff, 0 exact .. 100.
int16_t KeyStepDeviation(TParseDispatcher& dispatcher, const TKeySignatureConstruct& key, const TStaffInfo& staff);
// How weakly a head holds the accidental: 0 when it is not linked, 100 when its head stands on
// another position.
int16_t AccidentalHeadRelationScore(const TAccidentalConstruct& accidental);
