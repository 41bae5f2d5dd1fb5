// Giving every note and rest of a bar grid one of the voices 0-3 from what the page shows: items
// sounding together, stem sides, beams and height; and the beam and timeless-note repairs it uses.
#pragma once

#include "RhythmGrid.h"

// Assigns voices in place; columns read together but marked as breaks are split (columnCount may
// grow up to 256). numerator -1: no time signature. A TAB staff is read in one voice.
void AssignBarVoices(GridColumn* grid, int32_t* counts, int32_t& columnCount, int numerator, int denominatorCode,
                     int staff);

// A beam whose next note was read as a new beam start is joined up.
void LinkBeamStarts(GridColumn* grid, int32_t* counts, int32_t columnCount);
void MoveUnbeamedToInnerVoice(GridColumn* grid, int32_t* counts, int32_t firstColumn, int32_t lastColumn,
                              bool stemDown);
void GiveTimelessNotesVoices(GridColumn* grid, int32_t* counts, int32_t columnCount);
bool VoiceStemsConsistent(const GridColumn* grid, const int32_t* counts, int32_t columnCount);
