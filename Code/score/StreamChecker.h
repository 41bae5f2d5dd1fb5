// Checks of the score's streams that tests and readers of stored scores rely on: each stream ends
// with 0x90, every slot has the same pages and systems, every item lies inside its stream, and the
// page index agrees with the page breaks. The answer lists the faults found, one per line; empty
// when the streams are sound.
#pragma once

#include <cstdint>
#include <string>

// Slots first..last of any pair of data and length tables; slots without a stream (length 0) are
// passed over. With checkIndex the PageStartTable and ScorePageCount are compared as well. The items
// are measured by `version` (a file's, say), by the current FileFormatVersion when it is -1.
std::string CheckStreams(uint8_t* const* data, const int32_t* lengths, int first, int last, bool checkIndex,
                         int version = -1);

// The score's streams: slots 0-64 of the StaveStreamTable, with the page index.
std::string CheckScoreStreams();
