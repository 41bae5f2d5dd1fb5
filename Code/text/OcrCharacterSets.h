// The characters the OCR may read in texts of a language: digits, basic Latin letters and common
// signs, then the letters of that language, as one NUL-terminated UTF-16 block.
#pragma once

#include <cstdint>
#include <memory>

constexpr int32_t kOcrCharacterSetUnits = 1024;   // 2,048 bytes
constexpr int32_t kOcrCommonCharacters = 96;

// Null for English (index 0): no set is imposed. Every other index gets a new block; the
// languages without letters of their own get the common characters only.
std::unique_ptr<char16_t[]> MakeOcrCharacterSet(int32_t languageIndex);
