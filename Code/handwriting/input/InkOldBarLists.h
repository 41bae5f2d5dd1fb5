// The bar lists of files of versions 3 to 10 (preset files and old scores): raw records as the
// earlier program held them in memory, read field by field, the notation forms it no longer has
// skipped, every count bounded by the bytes left and by the records.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>
#include <cstdio>

// Reads the list after the bar `after` of the part (-1: bars of no part, linked to each other
// only). The first bar read (or `after` when given); null when the version is not 3 to 10 or the
// list is damaged or cut short; bars of no part are then freed, bars of a part stay.
CInkBar* readOldBarList(std::FILE* file, int32_t version, int32_t part, CInkBar* after);
// The same, telling an empty list (null, complete set) from a damaged one (complete clear).
CInkBar* readOldBarList(std::FILE* file, int32_t version, int32_t part, CInkBar* after, bool& complete);

// The strokes-only list of versions 0 to 2 into the bar, which is to be recognised anew; false when
// damaged.
bool readStrokesOnlyList(std::FILE* file, int32_t version, CInkBar* bar);

// The sizes of the raw records.
constexpr int32_t kOldNotationRecordBytes = 480;
constexpr int32_t kOldNotationEntryBytes = 40;
constexpr int32_t kOldNotationBlockBytes = 40;
constexpr int32_t kOldItemBytes = 32;
constexpr int32_t kOldStrokeExtraBytes = 24;
constexpr int32_t kOldClefBytes = 92, kOldTimeBytes = 100, kOldKeyBytes = 732, kOldBarlineBytes = 92;
