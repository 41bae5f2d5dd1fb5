// The steps of the layout between single events: the room accidentals take, all voices brought to
// one x, and the extra gap two staves need for what reaches out of them.
#pragma once

#include "tracks/LayoutState.h"

#include <cstdint>

// Millimetres by accidental 1-7 (natural, sharp, flat, double sharp, double flat, natural-sharp,
// natural-flat); 0 for any other value.
double AccidentalWidth(int32_t accidental);

// Every voice of the tracks in use takes the largest next free x, every entry of xTable (indexed
// by VoiceTableIndex) the largest entry; maxOut the largest next free x.
void AlignAllVoices(LayoutState& layout, double* xTable, double* maxOut);

// The extra gap in pixels: from the upper list of the lower staff and the lower list of the staff
// above, whose entries count together where their x ranges meet within slack pixels.
int16_t StaveGapFromClearances(const Clearance* upperList, int32_t upperCount, const Clearance* lowerList,
                               int32_t lowerCount, int32_t allowance, int32_t slack);

// The note count of the track's staves together.
uint32_t TrackNoteTotal(uint32_t track);
