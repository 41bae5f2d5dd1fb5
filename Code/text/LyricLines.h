// Lyric lines: syllables under a stave, which line finding cuts into short lines side by side,
// are recognised as a row of at least three lines of like height just below the stave.
#pragma once

#include "text/TextLines.h"

#include <cstdint>

// Clears every line's lyric flag and, when lyrics are to be read, flags the rows found.
void MarkOcrLyricLines(const OcrCharRecord* chars, TextLine* lines, int32_t lineCount, const StaffEntry* staves,
                       int32_t staveCount, int32_t dpi, bool readLyrics);
