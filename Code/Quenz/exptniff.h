// The engine's own NIFF writer: the prepared result score as a big-endian RIFF form of a setup
// section (chunk lengths, parts, strings, fonts) and a data section of pages, systems and staves
// down to time-slices and their notation objects.
#pragma once

#include "Mscript.h"

namespace quenz {

// Null, or "Xopenniff", "Xwritniff", "Xmemniff". The file is written beside the path and put in
// its place only when whole, so a failed write keeps the old file.
const char* WriteEngineNiffFile(MscriptScore& score, const char* path);
// Frees the writer's slur and hairpin id tables (every write ends with it; so does the engine's
// release of all its memory).
void FreeEngineNiffTables();

}  // namespace quenz
