// The augmentation dots behind the noteheads of a stave group's five-line staves: the dot pass of
// the appendage stage (Accidentals.h), its window limits and dot test, and the evening-out of the
// dot counts of each chord's heads.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "text/BitImage.h"

#include <cstdint>

// Pass B: each examined candidate's dot count (0-3) and one dot mark (code 31 + count). False
// only when the reading was stopped.
bool FindDots(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* candidates,
              int32_t candidateCount, const TRecognisedSymbol* symbols, int32_t symbolCount, int32_t firstStave);

// A dot in the window [x0, x1] x [y0, y1]: true with the found blobs' columns in minX..maxX.
bool FindDotBlob(const BitImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t largestWidth,
                 int32_t largestHeight, int32_t unit, int32_t* minX, int32_t* maxX);
// Lowers right to the nearest head on candidate c's staff and steps that a dot must not pass.
void LimitDotWindow(int32_t* right, const TNoteCandidate* candidates, int32_t count, int32_t c, double halfGap);
// Lowers right to the nearest head level with the symbol behind it.
void LimitWindowAfterSymbol(int32_t* right, const TNoteCandidate* candidates, int32_t count,
                            const TRecognisedSymbol& symbol);
// The right edge of the other heads of c's chord that overlap it and reach its left edge; -1 without.
int32_t ChordRightEdge(const TNoteCandidate* candidates, int32_t count, int32_t c);
// Gives every head of a chord (same staff, head code and stem direction, related stems) the
// rounded mean of their dot counts.
void HarmoniseChordDots(TNoteCandidate* candidates, int32_t* candidateCount, const TStaveRecord* staves,
                        int32_t staveCount, int32_t firstStave);
// Of the two notes of one head that two voices share (one box, stems opposed) with the same dots and
// different values, the shorter loses its dots: the dot lengthens the longer note. Run at the end
// of HarmoniseChordDots.
void GiveSharedHeadDotsToLongerNote(TNoteCandidate* candidates, int32_t count);
// Each time hold (the invisible rest a stave keeps for a note of its beam group drawn on another
// stave) takes the dots its note has once they are read: the live record of the same head box on
// another staff, the one of the hold's value where two voices share the head. Run after the last
// evening-out of the dots.
void GiveTimeHoldsTheirNotesDots(const TNoteCandidate* candidates, int32_t count, TRecognisedSymbol* symbols,
                                 int32_t symbolCount);
