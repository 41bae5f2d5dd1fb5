// Small creation commands: bar rests, the built-in staff texts, the chord symbol and the tuplet
// item of the current note; and the writer of text records in the layout of the score's format
// version that every text command uses.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <functional>

// Bar counts a bar rest takes: a larger count would reach the hidden mark of its record.
constexpr int32_t MaxBarRestCount = 511;

// count 1-511 bars (anything else does nothing), in the keypad's voice.
void CreateBarRest(int32_t count);
// code 0 expression, 1 technique, 2 tempo, 3 lyrics, 4 miscellaneous, 256 rehearsal mark.
void InsertBuiltInText(int32_t code);
void InsertChordDiagram();
// n notes (2-127) in the time of m (0-126; 0 not given) at the current note.
void CreateTupletItem(int32_t n, int32_t m, bool bracket);

// Writes a text record of `kind` into `record`: its length field for the current format version,
// then `header` (headerLength bytes; null keeps the bytes that stand there), then `text` (may be
// null), 8-bit below version 3 and 16-bit from version 3 on, with a terminating zero after the
// record. Answers the record's length.
int WriteTextRecord(uint8_t* record, int kind, const uint8_t* header, int headerLength, const TCHAR* text);

// The lowest selected item becomes the one the command works on (the picked item kept); false
// when nothing is selected.
bool PrepareFirstSelected();
// Runs an attach operation on the prepared item; with a list selection the command saves its one
// undo step before it and finishes the score change after it, which the store leaves to the
// caller then.
void AttachWithSelection(const std::function<void()>& attach);
