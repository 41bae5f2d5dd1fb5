// The one exception of the export framework, CNiffWriterError, and CheckOrThrowExportError, the
// check every consistency test of the readers, writers, transposer and chord naming is written as.
#pragma once

#include <cstdint>

struct CNiffWriterError {
    uint8_t code = 0;
    uint8_t subCode = 0;
    int32_t location[4] = {0, 0, 0, 0};

    CNiffWriterError() = default;
    CNiffWriterError(uint8_t c, uint8_t s) : code(c), subCode(s) {}
};

// Every failed consistency check.
inline const CNiffWriterError ExportCheckFailed{0, 0};
// A tuplet whose notated length or span is 0: the reader passes the item over.
inline const CNiffWriterError ExportZeroTuplet{1, 4};
// A beam asked for fewer than two chords.
inline const CNiffWriterError ExportShortBeam{1, 1};

// Throws a copy of `error` when `condition` is false.
inline void CheckOrThrowExportError(bool condition, const CNiffWriterError& error = ExportCheckFailed)
{
    if (!condition)
        throw CNiffWriterError(error);
}
