// Handwriting-mode preparation of a stave before its stages run: its lines removed from the working
// page image so that the symbols on it stand alone, and on request a strip of rows around it copied
// into a buffer of its own.
#pragma once

#include "reading/task/StaveRecord.h"

#include <cstdint>

constexpr int32_t kStaveStripFailed = 0x10000;

// Images are 1-bit rows of wordsLess1 + 1 words (a set bit is ink); the page's size and resolution
// come from ReadingPageData. strip may be null; when given it receives a new buffer the caller frees
// with Block_Free. *rows receives the rows the stages are to use. The strip's first page row, 0
// without a strip, or kStaveStripFailed when the strip buffer could not be had.
int32_t FitStaveAndCopyStrip(const uint32_t* page, uint32_t* work, int32_t wordsLess1, uint32_t** strip,
                             const TStaveRecord* staves, int32_t count, int32_t index, int32_t* rows);
// The same for pages marked handwritten: thin stretches of each line traced and erased.
int32_t TraceAndEraseStaveLines(const uint32_t* page, uint32_t* work, int32_t wordsLess1, uint32_t** strip,
                                const TStaveRecord* staves, int32_t count, int32_t index, int32_t* rows);
// Removes the stave's line pixels from the working image except where strokes cross or stand on
// them; *rows is set to the page height. Answers 0.
int32_t RemoveStaveLines(uint32_t* work, int32_t wordsLess1, const TStaveRecord* staves, int32_t count,
                         int32_t index, int32_t* rows);

int16_t SmallerShort(int16_t a, int16_t b);
double LargerDouble(double a, double b);
double SmallerDouble(double a, double b);
