// Grey levels of palette images: a 256-byte table that maps each byte of packed palette indexes to
// the byte of packed grey levels at the same pixel positions (the BMP reader's and page
// preparation's palette conversion).
#pragma once

#include "platform/Colours.h"

#include <cstdint>

// colours: 2^bits entries, each channel an 8-bit value in the high byte. The grey level of an entry
// is the mean of its channels scaled to the depth (0 dark to 2^bits - 1 light); for 1 bit it is
// inverted (1 for a dark colour, ink). Answers the calling thread's table, valid until its next
// call; above 8 bits per pixel shows "ER_normcol" and answers null.
const uint8_t* BuildGreyLevelTable(const ColourTriple* colours, int bits);
