// The table of texts every MusicXML element, attribute and value is written from.
#pragma once

#include "platform/TChar.h"

constexpr int MXMLNameCount = 337;
extern const TCHAR* const MXMLElementNames[MXMLNameCount];

// Index into the name table.
inline const TCHAR* MXN(int entry) { return MXMLElementNames[entry]; }
