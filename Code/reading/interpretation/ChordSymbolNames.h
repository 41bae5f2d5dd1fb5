// The written names of chord codes: the root names, the quality suffixes and the chord text made of
// root, suffix and "/" bass, as chord symbols of the score show them.
#pragma once

#include "platform/TChar.h"

// The root name of a root code 0-16 (empty for any other).
const TCHAR* ChordRootName(int root);
// The suffix of a chord quality code 0-49 (empty for any other; 0 has none).
const TCHAR* ChordQualityName(int quality);
// Root, suffix and, when the bass differs from the root, "/" and the bass, in one buffer that the
// next call rewrites.
const TCHAR* chordCodeToText(int root, int quality, int bass);
