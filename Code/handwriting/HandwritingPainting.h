// The handwriting window's painting: the paper background of both views, the ink of the parts on
// their staff rows with the bands, chevrons and palette, the typeset strip and the typeset view in
// their layer order, the scroll indicators, and the view painted into a one-page PDF. Main thread.
#pragma once

#include "handwriting/HandwritingCanvasButtons.h"
#include "platform/Colours.h"

#include <cstdint>
#include <string>

constexpr int32_t kUpperBandHeight = 44;
constexpr int32_t kLowerBandHeight = 44;
constexpr int32_t kBackgroundSquare = 128;

// The squares the background is filled in: their side and the first column's and row's start.
struct BackgroundGrid {
    int32_t side = kBackgroundSquare;
    int32_t firstX = 0, firstY = 0;
};
BackgroundGrid backgroundGrid(int32_t scrollX, int32_t scrollY, float interfaceScale);

// What was drawn by the last ink pass, in row units; the first and last bar drawn.
struct InkExtents {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    int32_t firstBar = -1, lastBar = -1;
};
InkExtents& LastInkExtents();

// The band and palette fade after a tool switch: opacity 0-255 and the slide away from the rows.
struct BandFade {
    int32_t opacity = 255;
    int32_t slide = 0;
    bool running = false;
};
BandFade bandFade(int32_t currentTool, int32_t previousTool, int32_t sinceSwitchMs);

// Whether the bar-by-bar and overlaid views draw an unselected stroke, and how: 0 hidden, 1 as
// usual, 2 grey and thinner (a header divider).
int strokeVisibilityInOverlay(const struct CInkStroke* stroke, uint8_t mode);

void buildPaperShadeTable(ColourTriple table[256]);

void paintHandwritingBackground(int32_t width, int32_t height);
void paintHandwritingStaffView(int32_t width, int32_t height);
void paintHandwritingInkLayer(int32_t width, int32_t height);
void paintTypesetView(int32_t width, int32_t height);
void drawInkArea(int32_t xOrigin, int32_t yOrigin, bool currentOnly);
void drawStaffRowLines(int32_t xOrigin, int32_t yOrigin);
void drawTypesetPartStrip(int32_t top, int32_t left, int32_t bottom, int32_t right);
void drawVerticalScrollIndicator(int32_t x, int32_t y, int32_t length, double startFraction, double endFraction);
void drawHorizontalScrollIndicator(int32_t x, int32_t y, int32_t length, double startFraction, double endFraction);

bool startHandwritingPainting();
void stopHandwritingPainting();

class DrawContext;
// The whole view, window size, painted into a context as a redraw paints it.
void paintWholeHandwritingView(DrawContext* context);

// The view as it stands painted into a one-page PDF at `path` (UTF-8); false when the file could
// not be written (nothing is left behind then).
bool exportHandwritingPdf(const std::string& path);

// The renderer's view hooks filled with this painting.
void installHandwritingPainting();
