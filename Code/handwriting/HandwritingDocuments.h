// The handwriting score as a page of the page list: where a page's score file lies (Dir%04x of
// id/32, VLMX%04x of the id, in the score library), and the page document (".qxi") that carries
// one scanned page between libraries: a version byte, the page record as the store holds it, then
// the Scan, Data and HNPI files, each a 32-bit little-endian length and its bytes.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

constexpr int kHandwritingPathUnits = 1024;

// The page's score file; with a name buffer, also "<page name>.vlm". The result is a shared
// buffer the next call overwrites; null for no such page.
const TCHAR* getHandwritingScorePath(int32_t page, TCHAR* nameOut);

// Appends the page a document carries with its files (the smallest free id, a new page key).
// Refused, leaving the page list and the library as they were: a full list ("ER_maxpges"), a
// handwritten page, a record whose texts run past their fields or whose score path lies outside
// the library, an unknown read state, or a length beyond the bytes the file still holds.
bool importPageDocument(const TCHAR* path);
// Writes a scanned page's document (a missing part as length 0) and a plain copy of its HNPI part
// beside it ("<path>.vlp"). Handwritten pages are refused.
bool exportPageDocument(const TCHAR* path, int32_t page);

// Fills the open queue's entry for ".qxi" files.
void installHandwritingDocuments();
