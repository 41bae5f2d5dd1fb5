// Transposing the score staff by staff: the interval of the transpose dialog's choices, one
// staff's items through the transposer, the dialog's run over the whole score or one stave as one
// undo step, and on a read page the room of the key signatures that a rewrite made wider or
// narrower.
#pragma once

#include "export/NoteDef.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// The transpose dialog's remembered choices; they live for the whole run.
struct TransposeChoices {
    int32_t diatonicIndex = 7;
    int32_t chromaticIndex = 1; // 1: no alteration
    bool down = false;
    int32_t keySignatures = 1;
};
extern TransposeChoices TransposeChoice;

// The interval of the choices: diatonic steps up (negative down) and the chromatic alteration.
CInterval TransposeInterval(bool down, int32_t diatonicIndex, int32_t chromaticIndex);
// Transposes the items of staff number staffIndex + 1; a failure of the transposer shows
// "ER_transpose" and returns normally (items rewritten before it stay rewritten).
void TransposeStaffItems(bool down, bool keySignatures, int32_t staffIndex, int32_t diatonicIndex,
                         int32_t chromaticIndex, uint8_t flag);
// A key signature drawn on the shown page (its drawn item, staff and stream offset) with its first
// byte before an edit that rewrites key signatures in place.
struct DrawnKeySignature {
    int32_t index;
    int32_t staff, offset;
    uint8_t before;
};
// The key signatures of the staff slots first .. last drawn on the shown page, as they stand.
std::vector<DrawnKeySignature> DrawnKeySignatures(int32_t firstSlot, int32_t lastSlot);
// After the edit, on a page that keeps its read places: what follows each of them that changed its
// width moves with it on its line (the line's last item stays), and the page's data is saved. The
// boxes are those in memory, with whatever the edit did to them. One that the edit moved to another
// drawn item or stream offset is left alone.
void MakeRoomForChangedKeys(const std::vector<DrawnKeySignature>& keys);

// The key signatures drawn on the shown page before an edit that may store key signatures over
// other items or put them in, with the lengths of the staves' streams then.
struct DrawnKeysBeforeEdit {
    std::vector<DrawnKeySignature> keys;
    std::map<int32_t, int32_t> lengths;   // by staff slot
};
DrawnKeysBeforeEdit DrawnKeysBefore(int32_t firstSlot, int32_t lastSlot);
// The first byte "before" of a key signature where none stood: it took no room and left the key in
// force as it was (the mark of a signature passed over).
constexpr uint8_t NoKeySignatureBefore = 0x82;
// After the edit, the key signatures drawn now with their bytes before it, for
// MakeRoomForChangedKeys. On a staff with as many as before they pair in order; on one with one
// more, the new one is found as the one the items before it and after it (moved by the stream's
// change of length) leave over, and had NoKeySignatureBefore. Other staves are left out.
std::vector<DrawnKeySignature> DrawnKeysAfterEdit(const DrawnKeysBeforeEdit& before, int32_t firstSlot,
                                                  int32_t lastSlot);

// The key signatures of the staff slots first .. last before an edit that rewrites them in place
// on every page: those drawn on the shown page, and every one of the staves' streams (its offset
// and first byte, in stream order).
struct KeySignaturesBeforeEdit {
    using StaffKeys = std::map<int32_t, std::vector<std::pair<int32_t, uint8_t>>>;
    std::vector<DrawnKeySignature> shown;
    StaffKeys staves;
    int32_t firstSlot = 0, lastSlot = -1;
};
KeySignaturesBeforeEdit KeySignaturesOfEveryPage(int32_t firstSlot, int32_t lastSlot);
// After the edit: MakeRoomForChangedKeys on the shown page, then on every other page of the score,
// each laid out away from view over its own data for it and its data saved; the shown page, its
// record and the selection stay as they are, and its layout is made again after. A staff whose
// count of signatures the edit changed is left alone on the pages not shown.
void MakeRoomForChangedKeysOnEveryPage(const KeySignaturesBeforeEdit& before);

// The dialog's OK: item 0 transposes every stave, item n stave n; one undo step for the run.
// On a page that keeps its read places, what follows a key signature that changed its width on
// its line moves with it: on the shown page, and on every other page of the score, which is laid
// out away from view for it and has its data saved. False (after a beep) when a stave of the range
// is not in the score.
bool TransposeScore(int32_t instrumentItem, const TransposeChoices& choices);
