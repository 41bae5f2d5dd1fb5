// Automatic stem directions: the stems of a beam group (or of a lone note) follow the mean height
// of its heads, unless other voices share the bar.
#pragma once

#include <cstdint>

// Sets the stem directions of the beam group of the note item at `offset` in a stream of `length`
// bytes. Offsets that are not the start of a note item are left alone.
void SetBeamGroupStemDirection(uint8_t* stream, int32_t length, int32_t offset);

// Every note of a score staff (not a TAB staff) from `offset` to the end of its stream.
void SetStemDirectionsFrom(int staff, int32_t offset);
