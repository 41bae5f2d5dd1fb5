// Lyric lines: syllables under a stave, which line finding cuts into short lines side by side,
// are recognised as a row of at least three lines of like height just below the stave.
#pragma once

#include "text/TextLines.h"

#include <cstdint>

// Clears every line's lyric flag and, when lyrics are to be read, flags the rows found.
void MarkOcrLyricLines(const OcrCharRecord* chars, TextLine* lines, int32_t lineCount, const StaffEntry* staves,
                       int32_t staveCount, int32_t dpi, bool readLyrics);

// The recogniser reads a line of small letters alone (no ascender, no capital beside them) as
// capitals: "snow" comes back "SNOW". A word of a lyric row read in capitals whose top stands with
// the tops of the row's small-letter words, clearly below the tops of its words with ascenders or
// capitals, is written in small letters.
void LowerCapitalsOfSmallLetterHeight(OcrCharRecord* chars, const TextLine* lines, int32_t lineCount);
