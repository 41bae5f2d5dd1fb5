// The digit templates' files: the binary "TextChrs" that start-up loads into the matcher's table,
// and its text source "DigitData.txt" with the reader and writer that turn one into the other.
#pragma once

#include "reading/stages/DigitTemplateMatcher.h"
#include "platform/TChar.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int32_t kTextChrsRecordBytes = 780;
constexpr int32_t kTextChrsProbeBytes = 76;

// Start-up: "TextChrs" from the resources folder into DigitTemplates(). A missing file is reported
// by the file layer and leaves the table empty, as does a damaged one (with its message).
void LoadTextChrs();
// The same from a path; false when nothing was loaded because the file is missing or damaged.
bool LoadTextChrsFrom(const TCHAR* path);
// Checks a whole "TextChrs" image and fills table; null, or the message key of the fault with
// table untouched. tooMany is set when the count was 220 or more (220 are then loaded).
const char* ParseTextChrs(const uint8_t* bytes, int64_t size, DigitTemplateTable& table, bool* tooMany);
// The table in the format ParseTextChrs reads.
std::vector<uint8_t> TextChrsBytes(const DigitTemplateTable& table);

// The next value of the text form: a digit run (modulo 256) or a quoted character; comments
// between slashes are skipped; 0 at the end of the file.
uint8_t ReadDigitDataValue(std::FILE* file);
// Reads the text form into table; false when 220 templates were read before the terminating 0.
bool ParseDigitData(const std::string& text, DigitTemplateTable& table);
// The development routines: the text form from path into DigitTemplates() (false when it could not
// be opened), and the table written to path through a temporary file (false when that failed).
bool ReadDigitData(const TCHAR* path);
bool WriteTextChrs(const TCHAR* path);
