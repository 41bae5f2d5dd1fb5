// The editing meaning of each key code of the output window: select all, Escape, intervals and
// frets typed as digits, the pitch keys, stepping the selection through the page's items, and the
// deletion of the current chord's selected heads or of the selected items.
#pragma once

#include <cstdint>

// The time of the last fret digit (the key clock's hundredths of a second) and the clock itself,
// which tests replace.
extern int32_t FretDigitTime;
extern int32_t (*FretDigitClock)();

// The "Bracket tuplets" setting, which the tuplet keys (Command-2 .. Command-9) follow; brackets
// are shown while it is not installed.
extern bool (*TupletBracketSetting)();

// True when the key was used.
bool OutputWindowKeyEdit(uint32_t code);
// Backspace (8), Delete (127) and cut (24): true when the page has staves and no drag runs.
bool DeleteSelectedChordNotes(uint32_t code);

// Whether the output score can be edited: a page with staves, no performance view, no reading run.
bool OutputScoreEditable();

void ResetKeyboardEditing();   // tests
