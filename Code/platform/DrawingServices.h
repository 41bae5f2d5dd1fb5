// Services of the upper subsystems that the drawing layer and the fonts ask for: the editor's zoom
// and suspend flag, the renderer's output scale, glyph table, symbol sizes and view coordinates, the handwriting view's
// interface scale and zoom gesture. The upper libraries install them at start-up; until then the
// drawing layer answers with the plain defaults (not suspended, zoom 1, scale 1, sizes 72, 48, 32,
// score and view coordinates the same).
#pragma once

#include "platform/TChar.h"

#include <cstdint>

struct DrawingServices {
    bool (*isDrawingSuspended)() = nullptr;
    double (*getCurrentZoom)() = nullptr;
    double (*getOutputScale)() = nullptr;
    void (*buildGlyphTable)() = nullptr;
    const std::int32_t* symbolFontSizeTable = nullptr;   // three entries, one per symbol size index
    // Face file (into a buffer of faceCapacity units), a further value, point size and style bits of a
    // text kind 0-39.
    void (*getTextKindFont)(TCHAR* face, int faceCapacity, std::int32_t* value, double* size, int* style,
                            int kind) = nullptr;
    double (*scoreToViewX)(double x) = nullptr;
    double (*scoreToViewY)(double y) = nullptr;
    float (*getInterfaceScale)() = nullptr;
    bool (*isZoomGestureActive)() = nullptr;
};

extern DrawingServices TheDrawingServices;

bool DrawingIsSuspended();
double DrawingCurrentZoom();
double DrawingOutputScale();
std::int32_t DrawingSymbolFontSize(int index);
double DrawingScoreToViewX(double x);
double DrawingScoreToViewY(double y);
float DrawingInterfaceScale();
bool DrawingZoomGestureActive();
