// The creation commands of lines (hairpins, slurs, the first repeat ending), page texts, an empty
// chord diagram and fingering, and the symbols of the symbol dialog: each writes its record into
// the template of its class and attaches it to the first selected note, or leaves it waiting for
// the click that places it. Also the instrument-transposition step of the transpose command.
#pragma once

#include <cstdint>

// 0 crescendo, 1 diminuendo, 2 slur above, 3 slur below, 4 repeat ending.
void CreateLine(int32_t kind);
// 5 title, 6 subtitle, 7 composer, 8 lyricist, 9 copyright; always waits for a click.
void CreatePageText(int32_t n);
void CreateChordDiagram();
void CreateFingering();
// 208-209 pedal down and up, 211-215 ornaments, 224 "To Coda", 225 "D.S. al coda".
void CreateSymbol(int32_t code);
// Rewrites the spelling (and with keySigs the key signatures) of staff (from 0) for the
// instrument's transposition less the interval; diatonic and chromatic as the transpose dialog
// gives them.
void ApplyInstrumentTransposition(bool down, bool keySigs, int32_t staff, int32_t diatonic, int32_t chromatic);
