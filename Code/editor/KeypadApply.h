// The keypad's state written into the current item's record: note value, dots, rest or note, bar
// rest, articulations, accidentals of the selected notes, grace and cue size, note head, beaming,
// stem direction and the tie in front of the chord.
#pragma once

#include <cstdint>

// How far the keypad command loop over the selected items moves its index after a call (0 or -1).
extern int32_t KeypadLoopShift;
// The entry of the selected items that the keypad command loop is working on (-1: no loop).
extern int32_t KeypadLoopEntry;

// replace overwrites the current item; replace 0 with insertFlag inserts the record as a new item
// (insertFlag also splits the chord's selected notes off before a replacing store and joins the
// chords sounding together after it). code: one keypad command code, or -1 for everything lit.
// toggle 0 sets the articulations from the lit flags; 1 changes only what the code names.
void ApplyKeypadToSelection(bool replace, bool insertFlag, int32_t code, bool toggle);
