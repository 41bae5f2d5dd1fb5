// The bar lines of a stave read from the page image column by column, and the small factories that
// append symbol records for the recognition stages: from a recognition template, for a bar line,
// and the naming of a two-line bar line by the thickness of its lines.
#pragma once

#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"

#include <cstdint>

// Appends the record of a template match from the template's header; false (nothing written) at
// 1,024 records.
bool AddSymbolFromTemplate(TRecognisedSymbol* symbols, int32_t* count, const uint8_t* tmpl, int32_t x,
                           int32_t width, int32_t step, float halfSpace, int32_t staffIndex, int32_t score,
                           int32_t goodScore, int32_t badScore, int32_t topY);

// Appends one bar-line record spanning the stave; false (nothing written) at 1,024 records.
bool AddBarlineSymbol(TRecognisedSymbol* symbols, int32_t* count, int32_t code, int32_t left, int32_t right,
                      int32_t staffIndex, float halfSpace, int32_t score, int32_t doubt, const TStaveRecord* staves,
                      int32_t staveIndex, bool throughFlag);

// Start repeat (50), end repeat (51), double (54) or final (55) bar line from the widths of its
// two lines; unit is the stave's StaffUnitExact.
int32_t ClassifyBarlineByThickness(int32_t x, double firstWidth, double secondWidth, const TStaveRecord* staves,
                                   int32_t staveCount, int32_t staveIndex, double unit);

// Appends the bar lines found on stave staveIndex of the 1-bit image (the page being read: its
// width and height are GetReadImageWidth and GetReadImageHeight). With confirmByEngine only
// bar lines of two or three lines that the engine also found are kept. A repeat's lines are a
// repeat only with its dots beside them (on the image, or the engine's repeat there): without,
// thin-thick is written as a final bar and thick-thin or three lines as a double bar. False when
// the reading was stopped.
bool FindStaffBarlines(const uint8_t* image, int64_t stride, const TStaveRecord* staves, int32_t staveCount,
                       int32_t staveIndex, TRecognisedSymbol* symbols, int32_t* count, int32_t staffIndex,
                       bool confirmByEngine);
