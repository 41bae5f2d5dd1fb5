// Typed texts, chord symbols and palette marks as symbol strokes: what kind a typed text is, its
// measure in the font of its kind, the four-point stroke that outlines its box, and the palette's
// codes turning a written stroke into a coda, segno, pedal or ornament mark.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

// 5 plain, 7 expression, 8 technique, 9 tempo: "=" and "." ask for the tempo and technique
// words, which typed bare stay plain text.
uint8_t classifyTypedText(const char16_t* text);
bool isControlOrSpaceCode(char16_t code);
// The symbol type of a main-score text kind.
uint8_t textKindForScoreText(int32_t kind);
int32_t textFontPreset(uint8_t type);
// Width and height in ink units of the text in its type's font.
void measureSymbolText(const char16_t* text, uint8_t type, int32_t size[2]);
// A four-point stroke round the text's box with its symbol, at the end of the bar (its EndStroke);
// y < 0 lets the type place it, `line` stacking plain texts upwards from the row's bottom. The
// text's width, 0 when nothing was made.
int32_t createTextSymbol(CInkBar* bar, const char16_t* text, uint8_t type, int32_t x, int32_t y, int32_t line,
                         bool xInBarUnits);
bool replaceSymbolText(CInkStroke* stroke, const char16_t* text);
// Text typed at the pen's x (row coordinates; null is the current bar; a header bar hands it to
// the next bar, which becomes current): a tempo, expression or technique text or a tuplet number as
// one symbol, plain text as lyrics, a word under each note column from the one nearest x. False
// when nothing was added.
bool enterTextSymbol(CInkBar* bar, const char16_t* text, int32_t x);

// Set once the notice that tuplets come by themselves has been shown; the handwriting settings
// file keeps it, and installs the writer that saves it when it is set (nothing without one).
extern bool TupletNoticeShown;
struct InkTextEntryServices {
    void (*writeSettingsFile)() = nullptr;
};
InkTextEntryServices& TextEntryServices();
bool createChordSymbol(CInkBar* bar, uint8_t root, uint8_t quality, uint8_t bass, int32_t x, int32_t y,
                       bool xInBarUnits);
bool updateChordSymbol(CInkStroke* stroke, uint8_t root, uint8_t quality, uint8_t bass);
// A plain text of at most two characters reading 2 to 10.
bool isTupletNumberText(const CInkStroke* stroke);

// Palette codes: template numbers (clefs 1, 3, 4, 5; 24 time, 36 key, 6 barline), marks 39 to 48.
void applyPaletteCode(CInkBar* bar, CInkStroke* stroke, int32_t code, bool recognise);
int32_t paletteCodeOfSymbol(const CInkSymbol* symbol);   // 99999: none
