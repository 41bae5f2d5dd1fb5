// The symbol palette of the object tool: two strips of symbols in the bands above and below the
// staff rows, their layout, drawing, hit test, taps, drops, highlights, enabling and scrolling by
// arrow taps, animation and fling. Main thread.
#pragma once

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkRecords.h"

#include <cstdint>

constexpr uint8_t kPaletteSeparator = 73;
constexpr uint8_t kPalettePressed = 0x01;
constexpr uint8_t kPaletteHighlighted = 0x02;
constexpr uint8_t kPaletteEnabled = 0x04;
constexpr int32_t kPaletteLeftMargin = 6;
constexpr int32_t kPaletteArrowArea = 33;
constexpr int32_t kPaletteArrowStep = 176;
constexpr int32_t kPaletteBandHeight = 44;
constexpr int32_t kPaletteButtonSize = 44;

struct PaletteEntry {
    uint8_t code = 0;
    uint8_t reserved[3] = {};
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    uint8_t strip = 0;     // 1 upper, 2 lower
    uint8_t flags = 0;
    uint8_t reserved2[2] = {};
};
constexpr int kPaletteEntryCount = 45;
// The entries, ended by one of code 0.
extern PaletteEntry SymbolPaletteTable[kPaletteEntryCount + 1];

struct PaletteStrip {
    int32_t extent = 0;
    int32_t scroll = 0;
    int32_t maxScroll = 0;
    float flingSpeed = 0;      // units a millisecond
    int32_t flingTime = 0;
    ScrollAnimation animator;
};
// strip 0 upper, 1 lower.
PaletteStrip& PaletteStripState(int strip);

void layoutSymbolPalette();
// opacity 0-255, slide: how far the bands are moved away from the rows, yOrigin: the ink rows' top.
void drawSymbolPalette(int32_t opacity, int32_t slide, int32_t yOrigin, void* graphics);
// The top of a strip's band: the upper band above the ink rows' top yOrigin, the lower below the
// ink area, both moved away from the rows by slide.
int32_t paletteBandTop(int strip, int32_t yOrigin, int32_t slide);
// The picture of a code that has no symbol ink: a framed box inside the entry.
void drawPaletteFrame(int32_t code, InkPoint topLeft, InkPoint bottomRight, bool highlighted, int32_t alpha,
                      void* graphics);
// x in the view; strip 0 upper, 1 lower.
int32_t paletteHitTest(int32_t x, int strip);
bool onPaletteTap(int32_t x, int strip);
// x, y in the current bar's row units; true when a symbol was placed and is selected.
bool dropPaletteSymbol(int32_t code, int32_t x, int32_t y);

bool canScrollPalette(int strip, int32_t direction);
void scrollPaletteBy(int strip, int32_t delta);
bool setPaletteScroll(int strip, int32_t value, bool immediate);
int32_t paletteScrollOf(int strip);
void stopPaletteScroll(int strip);
void startPaletteFling(int strip, int32_t durationMs, int32_t distance, int32_t msSinceLastMove);
void paletteScrollStep(int strip);   // deferred calls 10038, 10039
void paletteFlingStep(int strip);    // deferred calls 10040, 10041

void clearPaletteHighlights();
bool highlightPaletteForStroke(const CInkStroke* stroke, bool queryOnly);
void updatePaletteEnabled();
void onBarByBarStrokeTap(const CInkStroke* stroke);

// The part's instrument plays a drum kit (-1: the current part).
bool isDrumKitPart(int32_t part);

// The palette's deferred calls.
void installSymbolPalette();
// The table and the strips as at start.
void resetSymbolPalette();
