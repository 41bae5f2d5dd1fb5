// Fixed English texts handed out by id: staff and page text styles, staff kinds by line count,
// paper sizes, the note-value words of tempo texts and the names of the text-recognition languages.
#pragma once

#include "platform/TChar.h"

constexpr int BuiltInTextLimit = 2048;
constexpr int OcrLanguageCount = 154;
constexpr int OcrLanguageTextBase = 800;

// The language names by language index, 8-bit, NUL-terminated, 32 bytes each.
extern const char OcrLanguageNames[OcrLanguageCount][32];

// Replaces the buffer's content with the text of the id; any id outside the groups gives the
// empty text.
void GetBuiltInText(TCHAR* destination, int id);
