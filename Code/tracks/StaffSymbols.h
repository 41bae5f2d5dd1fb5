// The staff symbols of a laid-out line that belong to no voice: bar lines, clefs, key and time
// signatures, each reserving its width (millimetres of layout x) and, when emitted, appended as a
// recognised symbol the score assembly turns into the staff's items.
#pragma once

#include "tracks/ClefChoice.h"
#include "tracks/ColumnSets.h"
#include "tracks/LayoutRecords.h"
#include "tracks/LayoutState.h"

#include <cstdint>

// Bar-line codes: 48 plus the kind.
constexpr int32_t kBarNormal = 48, kBarStartRepeat = 50, kBarEndRepeat = 51, kBarBothRepeats = 52, kBarDouble = 54,
                  kBarFinal = 55, kBarCodaGap = 57;
constexpr int32_t kKeySharps = 17, kKeyFlats = 16, kCommonTime = 42, kCutTime = 43;

double BarLineWidth(int32_t code);
// 2.8 a sharp or flat of the new key, of the old one when the new key has none.
double KeySignatureWidth(int32_t newKey, int32_t oldKey);
// The digits of the longer of numerator and denominator, and 3 a digit plus 3 (less 2 compact).
double TimeSignatureWidth(int32_t numerator, int32_t denominator, bool compact, int32_t* digits = nullptr);
// The signature of a length in 1/1024 of a whole note over the given denominator: 768 over 4 is
// 3/4, 600 over 4 is 75/128.
void TimeSignatureForLength(int32_t length, int32_t denominator, int32_t& numeratorOut, int32_t& denominatorOut);

// Where a symbol goes: the record set (null or emit clear: measuring only), the staff and the mode
// (2: nothing on a suppressed staff; 0: a clef shows the staff again).
struct StaffSymbolCall {
    LayoutRecords* records = nullptr;
    bool emit = false;
    LayoutState* layout = nullptr;
    uint32_t track = 0, staff = 0;
    int32_t mode = 1;
};
// Each answers false only when the symbol table is full. x and right are in/out.
bool EmitBarLine(const StaffSymbolCall& call, double& x, double& right, int32_t code);
bool EmitClef(const StaffSymbolCall& call, double& x, double& right, ClefPair clef, bool atLineStart);
bool EmitKeySignature(const StaffSymbolCall& call, double& x, double& right, int32_t newKey, int32_t oldKey, bool keepX);
bool EmitTimeSignature(const StaffSymbolCall& call, double& x, double& right, int32_t numerator, int32_t denominator,
                       bool symbolAllowed, uint8_t display, bool squeeze);

// The signature of a bar of the length (over the denominator in force) on every staff with voices
// of the visible tracks, at the largest next free x of its voices, which all its voices then take
// (their x-table entries the first voice's). done is set.
void EmitTimeSignatureForLength(LayoutState& layout, LayoutRecords* records, bool& done, int32_t length, double* xTable,
                                bool emit, int32_t mode);
// A pending change of time signature is placed once every voice stands at a bar's start outside a
// tuplet and the line has a bar snapshot; the flag is then cleared.
void EmitPendingTimeSignatures(LayoutState& layout, LayoutRecords* records, bool& pending, double* xTable, bool emit,
                               int32_t mode);

// The clef, key and time-signature items the events of a time column carry, placed on their
// staves (item mode), or the clef the staff's next note asks for (pitch mode; clefChecked, per
// voice by VoiceTableIndex, marks voices already checked). When the symbols end within the line,
// the state is copied into snapshot, symbolCountOut takes the symbol count (emit) and keysDone
// is set. False when the symbol table was full.
bool PlaceColumnStaffSymbols(LayoutState& layout, LayoutRecords* records, double* xTable, const bool* clefChecked,
                             bool& keysDone, int32_t& symbolCountOut, double lineWidth, LayoutState* snapshot,
                             uint32_t memberCount, const ColumnMember* members, bool emit, int32_t mode);
