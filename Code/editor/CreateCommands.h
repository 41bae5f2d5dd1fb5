// The creation commands of bar lines, clefs, key and time signatures and tuplets: each writes its
// record into the class template, and the record then replaces the selected items it may replace,
// or waits for the click that places it. Also the clef dialog's row of the current clef and the
// switch of every tuplet's bracket.
#pragma once

#include <cstdint>

// The record the EditRecord points at: written over the selected items it may replace, else armed
// for placing by the next click.
void ApplyCreatedRecord();

// type 0-6: standard, double, final, coda gap, start repeat, end repeat, start and end repeat.
void CreateBarline(int32_t type);
// index 0-14: 7 .. 1 flats, none, 1 .. 7 sharps; anything else does nothing.
void CreateKeySignature(int32_t index);
void CreateKeySigMajor(int32_t index);
void CreateKeySigMinor(int32_t index);
// index 0-16 in the clef dialog's order.
void CreateClef(int32_t index);
// The clef dialog's row of the current item when it is a clef; *index untouched otherwise.
void GetSelectedClefIndex(int32_t* index);
// numerator 1-31; code = 7 - log2 of the denominator.
void CreateTimeSignature(int32_t numerator, int32_t code, bool symbol, bool invisible);
// n notes in the time of m (0: not given).
void CreateTuplet(int32_t n, int32_t m, bool bracket);
void SetAllTupletBrackets(bool on);
