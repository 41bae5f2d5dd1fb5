// The short name of each staff, made from its full name once per change of that name or of the
// instrument tables.
#pragma once

#include "platform/TChar.h"

constexpr int PartAbbreviationStaves = 67;
// The short name of staff n (0-66), owned by the cache and valid until its full name changes; an
// empty text for a staff number out of range.
const TCHAR* GetPartAbbreviation(int n);
// How many short names have been made (for tests).
int PartAbbreviationsMade();
void ResetPartAbbreviations();
