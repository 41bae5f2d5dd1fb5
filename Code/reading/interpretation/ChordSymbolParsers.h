// Reading chord-symbol text: the root, quality suffix and bass of a written chord name, and the test
// that decides whether a text read from the page is a chord symbol, mending the text reader's usual
// misreadings on the way.
#pragma once

#include "platform/TChar.h"

// Root code 0-16 of the name at the start of text (length 2 or 1), -1 (length 0) when none matches.
// "C#", "F#", "C" and "F" match in either case, the other names exactly.
int ParseChordRoot(const TCHAR* text, int* length);
// Chord quality code of the suffix at the start of text, compared ignoring case, longest forms
// first; -1 (length 0) when none matches.
int parseChordSuffix(const TCHAR* text, int* length);
// Root code of a bass written as a slash (or a misread slash: 1 I l | t) and a root name; the slash is
// rewritten to "/" and the length includes it. -1 (length 0, text untouched) otherwise.
int ParseChordBass(TCHAR* text, int* length);
// The number of characters mended when text is a chord symbol (out, of at least 16 characters,
// then holds the mended text), -1 when it is not.
int ReadChordSymbolText(const TCHAR* text, TCHAR* out);
