// The bar lists of the handwriting score inside its project file (and of the preset file): every
// bar with its notation block and strokes, each stroke with its interpretation items and symbol
// record, written field by field and read back with the counts checked against the file.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>
#include <cstdio>

// What the bar lists need of the layers around them; an empty entry leaves its step out.
struct HandwritingScoreFileServices {
    // The part's header made from the opening symbols of the first stored bar (files of version 64
    // or lower), with the placeholder bar inserted before it.
    void (*convertHeaderSymbolsToPartHeader)(CInkBar* placeholder, CInkBar* firstStored, int32_t part) = nullptr;
};
HandwritingScoreFileServices& ScoreFileServices();

// Writes the bar list of a part, the notation records of recognised bars in the track model's
// record form; true.
bool writeBars(std::FILE* file, int32_t part);
// Reads a bar list of version 11 or later after the bar `after` of the part (-1: into no part, the
// bars linked to each other only). The placeholder bar when one was inserted, else `after` when
// given, else the first bar read; null when the list is damaged or cut short (the bars read so
// far stay).
CInkBar* readBarsV11(std::FILE* file, int32_t version, int32_t part, CInkBar* after);

// Reads a bar list of versions 0 to 2 (strokes only) into the bar `after` (or a new bar of the
// current part); versions 3 to 10 are whole bars, read after `after` as readOldBarList reads them
// (null for an empty list as well). Null when damaged.
CInkBar* readBarsOld(std::FILE* file, int32_t version, int32_t part, CInkBar* after);
// Reads a whole multi-part document into the track model, each part's first bar current; false
// when the file cannot be opened or a part's bar list is damaged.
bool readMultiPartDocument(const char16_t* path);

bool writeInterpItem(std::FILE* file, const CInterpItem& item);
// False when the item is damaged: a kind outside 1 to 58, or the file ends inside it.
bool readInterpItem(std::FILE* file, CInterpItem* item, int32_t formatVersion);

// The record format a bar list of a file version uses.
int32_t barListFormatVersion(int32_t version);

// Installs what the track model needs of the handwriting layer's bars (start-up; the other hooks
// stay as they are): freeing a bar list, a bar's staff count, and the bar lists as the project
// file's reading and writing of a track's bars.
void installHandwritingTrackHooks();
