// The handwriting window's view as the renderer paints it: the drawing state set up for the view
// and the painting handed to the handwriting window, which installs what it offers.
#pragma once

#include <cstdint>

class DrawContext;
struct IntRect;

// What the view painting needs of the handwriting window; each entry may be left empty.
struct HandwritingViewClients {
    bool (*isTypesetView)() = nullptr;
    void (*handwritingViewSize)(std::int32_t* width, std::int32_t* height) = nullptr;
    std::int32_t (*inkAreaHeight)() = nullptr;
    std::int32_t (*canvasButtonBarHeight)() = nullptr;
    // 0 above the score, 1 below it, 2 overlaid, 3 bar by bar.
    int (*handwritingAreaMode)() = nullptr;
    std::int32_t (*rowGap)() = nullptr;
    void (*prepareHandwritingPaint)(std::int32_t width, std::int32_t height) = nullptr;
    void (*paintTypesetView)(std::int32_t width, std::int32_t height) = nullptr;
    void (*paintRows)(std::int32_t width, std::int32_t height) = nullptr;
    void (*updateViewExtent)(std::int32_t width, std::int32_t height) = nullptr;
};
extern HandwritingViewClients HandwritingViewHooks;

// The handwriting area lies above or below the score (not overlaid, not bar by bar).
bool IsHandwritingAreaBelowScore();
// updateRect in view pixels (top, left, bottom, right).
void DrawHandwritingView(std::int32_t viewX, std::int32_t viewY, DrawContext* context, const IntRect& updateRect);
