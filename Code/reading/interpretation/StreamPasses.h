// Small passes over a stretch of a stave stream that the stream writers and the score editor share:
// slur spans turned into lengths, slurs between equal chords turned into ties, slurs deleted; and
// the length arithmetic and head ordering of chord items. A stretch is the stream's bytes from a
// start offset to an end offset (an item boundary); every pass stops at a damaged item.
#pragma once

#include <cstdint>

// The sum of dots + 1 terms starting at quarterLength scaled by 2^(code - 5), each term half the
// one before; 0 for a negative dot count.
int ScaledDottedLength(int code, int dots, int quarterLength);

// Bubble sort of the head bytes item[first..last]: by staff position (modes 0 and 2) or by string
// (mode 1); other modes leave them. selection, when given, holds one flag per head of the chord
// (head index = byte index - 5) and is swapped along with the heads.
void SortChordHeads(uint8_t* item, int first, int last, int mode, uint8_t* selection = nullptr);

// Each slur of the stretch: a span never found is deleted, otherwise its chord count becomes the
// length of its voice's notes and rests from the chord after the first to the chord that ends it.
void ResolveSlurSpans(uint8_t* stream, int32_t start, int32_t end);
// Slurs of span 0, and slurs between two chords of the same length and heads, become ties (or are
// deleted after a tie); kept slurs are made ordinary slurs again. staff gives the TAB attribute.
void SlursToTies(uint8_t* stream, int32_t start, int32_t end, int staff);
void EraseSlurs(uint8_t* stream, int32_t start, int32_t end);
