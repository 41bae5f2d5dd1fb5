// Questions asked of a bar's interpretation items: which item kinds are notes, and where the note
// column nearest a point stands (text entry lines lyrics up under the notes by it).
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

// Note heads of every shape: 1, 2, 27, 28, 29 and 30.
bool isNoteItemKind(uint8_t kind);

// The x of the note column nearest x (x and the answer in the caller's row coordinates; null is
// the current bar): a note's centre, or the left edge of its stem's whole group when it hangs on a
// stem. With snapRight only columns at or right of x count. -1 when the bar has no such note.
int32_t nearestNoteColumnX(const CInkBar* bar, int32_t x, bool snapRight);
