// Tidying the bars of the current output page after an edit: notes before rests within a time
// column, the same-column marks of items that share a column with another voice, and slurs and texts
// moved next to the notes they belong to, all from the positions of the drawn items.
#pragma once

#include <cstdint>

// Set by the score file reader while the score has just been read (items of 512 bytes or more are
// then taken as a sign of stale tables); cleared by the first re-attachment that finds a fault.
extern bool ScoreJustRead;

// Turns the note counts of the slurs and kind-14 lines between two offsets of a stream into time
// spans; installed by interpretation (without it slurs keep their note counts).
extern void (*ComputeSpannerDurationsHook)(uint8_t* stream, int32_t from, int32_t* end);

bool PutNotesBeforeRests(int32_t* callerIndex);
void MarkVoiceColumns();
void AttachSymbolsToNotes(int32_t staff, int32_t row, bool includeTexts);
bool RefitNoteGroupsOnPage(bool includeTexts);

// Moves the drawn item at entry `from` (its bytes, entry and rectangle) so that it stands directly
// in front of entry `to` (to < from) or directly behind it (to > from) in its stream, keeping the
// edit, picked and selected indexes and *callerIndex in step. False when it cannot move.
bool MoveDrawnItem(int32_t from, int32_t to, int32_t* callerIndex);
// The half-millimetre scale of the current output page (50.8 / dpi; 0 without a resolution).
double HalfMillimetreScale();
// The three tidy-ups for the bar of an entry (the last only when asked).
void TidyBarOfEntry(int32_t entry, bool reattachSymbols);
