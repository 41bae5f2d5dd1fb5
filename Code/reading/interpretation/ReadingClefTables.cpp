/*
 * Gives both byte tables the same start values at static initialisation and at each reset; memset
 * suits them because entries are single bytes.
 */
#include "reading/interpretation/ReadingClefTables.h"

#include <cstring>

ReadingClefTable ReadingClefTables = [] {
    ReadingClefTable t;
    std::memset(t.code, 2, sizeof t.code);
    std::memset(t.value, 0, sizeof t.value);
    return t;
}();

void ResetReadingClefTables()
{
    std::memset(ReadingClefTables.code, 2, sizeof ReadingClefTables.code);
    std::memset(ReadingClefTables.value, 0, sizeof ReadingClefTables.value);
}
