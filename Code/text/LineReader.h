// The engine's own line reader: one 1-bit text-line bitmap in, its words out, each with its box,
// baseline, style scores, reading score and text in the reader's 8-bit codes. Also the reader's
// start-up and clean-up for a reading run.
#pragma once
#include <cstdint>

#include "text/VerticalRuns.h"

namespace enginetext {

struct ReadLineWord {
  int32_t left, top, right, bottom;  // in the line bitmap, right and bottom exclusive
  int32_t baseline;
  int16_t style[12];
  int32_t score;
  char text[32];
};

struct ReadLineResult {
  int32_t top = 0, left = 0;  // the bitmap's place on the page, filled in by the caller
  int32_t letterHeight = 0;
  int32_t wordCount = 0;
  ReadLineWord* words = nullptr;  // valid until the next ReadTextLine or FreeTextReader
};

// Reading modes, handed on to the word scoring.
enum : uint8_t { kLineSyllables = 0, kLineTexts = 1, kLineChords = 2, kLinePlain = 3 };

// Null or the first failure key of the letter references, the spelling data and the dictionary.
const char* InitTextReader(const char* language);
ReadLineResult ReadTextLine(const LineBitmap& bitmap, uint8_t mode);
void FreeTextReader();
void FreeLineReaderData();

// The reader the text regions call; tests put a stand-in here (null restores ReadTextLine).
using TextLineReaderFn = ReadLineResult (*)(const LineBitmap& bitmap, uint8_t mode);
void SetTextLineReader(TextLineReaderFn reader);
TextLineReaderFn GetTextLineReader();

}  // namespace enginetext
