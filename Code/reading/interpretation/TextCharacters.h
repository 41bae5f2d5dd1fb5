// Small functions on texts shared by the text code of interpretation: control characters, case
// changes, and giving a recognised word the case pattern of the text it came from.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

bool IsControlChar(uint32_t c);
// Copies the characters of src that are not control characters to dst (which must hold as many as
// src, and the terminator); answers the number copied.
int32_t StripControlChars(const TCHAR* src, TCHAR* dst);
void LowerCaseText(TCHAR* text);
// Case mapping of a single 16-bit character by its Unicode properties (locale-independent); a
// character whose mapping leaves the 16-bit range is kept.
TCHAR ToLowerChar(TCHAR c);
TCHAR ToUpperChar(TCHAR c);
// text with the case pattern of reference, and a closing roman numeral in capitals. The result
// lies in a per-thread buffer that the thread's next call replaces.
const TCHAR* MatchCase(const TCHAR* reference, const TCHAR* text);
