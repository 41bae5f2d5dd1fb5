// The rescore the rescore dialog asks for: the main score laid out anew on a chosen page, keeping
// only the chosen staves and, of each, the chosen voices. The handwriting score shares the track
// model and is closed first.
#pragma once

#include "tracks/RescoreStaves.h"

#include <cstdint>

// rows in the dialog's order (the new score's stave order); pageSize width and height in inches.
// False, with the score left as it was, when the handwriting score stays open or no row keeps a
// voice.
bool rescoreWithStaffSelection(const RescoreRow* rows, int32_t rowCount, const float* pageSize, bool portrait);

// The main score's undo step the rescore saves first: the editor's, installed with the rescore
// dialog at start-up (null: no step is saved).
void setRescoreUndoStep(bool (*saveUndoStep)());

// Takes the notes of voices not in chosenVoices out of a stave's stream from an offset on (bit 0
// voice 1 … bit 3 voice 4). The stave is 1-based. Answers how many note items were taken out. The
// page's item tables are not touched: a page filtered after its layout is laid out again.
int32_t filterStaffVoices(int32_t stave, int32_t position, uint8_t chosenVoices);
