// What the painting, the palette and the chrome ask of the window controller: the canvas tool and
// its switch time, the bands, the pen's drag state, canvas buttons and menus, the navigator, the
// playback line and the score strip's builders. The controller fills them; tests install stand-ins.
// An empty entry answers as its comment says (nothing drawn, false, 0).
#pragma once

#include <cstdint>

struct HandwritingPaintingServices {
    int32_t (*currentTool)() = nullptr;        // 25 when empty
    int32_t (*previousTool)() = nullptr;       // 25 when empty
    int32_t (*toolSwitchTime)() = nullptr;     // clock of the last switch; none when empty
    bool (*canvasAnimationRunning)() = nullptr;
    // Kinds: 1 upper band, 2 lower band, 6 scroll arrows, 7 always. True when empty.
    bool (*isBandVisible)(int32_t kind) = nullptr;
    int32_t (*penDragState)() = nullptr;       // 4: the palette strip is dragged
    bool (*isCanvasMenuOpen)() = nullptr;
    bool (*isScoreListOpen)() = nullptr;
    bool (*isCanvasMenuKindOpen)(int32_t kind) = nullptr;
    void (*drawCanvasButtons)(int32_t group, int32_t layer, int32_t yOffset) = nullptr;
    bool (*isCanvasButtonShown)(int32_t group, int32_t button) = nullptr;
    // The button's box: top, left, bottom, right.
    bool (*canvasButtonBox)(int32_t group, int32_t button, int32_t box[4]) = nullptr;
    bool (*overlapsToolButtons)(const int32_t box[4]) = nullptr;
    void (*drawCanvasMenu)(int32_t kind) = nullptr;
    void (*drawScoreListOverlay)() = nullptr;
    // Boxes of the chrome (top, left, bottom, right): the header, the typeset view's title and header.
    bool (*headerBox)(int32_t box[4]) = nullptr;
    bool (*typesetTitleBox)(int32_t box[4]) = nullptr;
    bool (*typesetHeaderBox)(int32_t box[4]) = nullptr;
    // The scroll arrows of the canvas (top, left, bottom, right each).
    bool (*scrollArrowBoxes)(int32_t left[4], int32_t right[4]) = nullptr;
    // The navigator: its box (top, left, bottom, right), scales, active and dragged flags, and the
    // box of the visible part of the view inside it.
    bool (*navigatorState)(int32_t box[4], float* hscale, float* vscale, bool* active, bool* dragged) = nullptr;
    bool (*navigatorViewportBox)(int32_t box[4]) = nullptr;
    bool (*isBarRangeSelected)() = nullptr;
    bool (*isBarInSelectedRange)(int32_t part, int32_t barIndex) = nullptr;
    // Playback: running, its time, and the highlight's box in view units (top, left, bottom, right).
    bool (*isPlaybackRunning)() = nullptr;
    bool (*playbackHighlight)(int32_t box[4]) = nullptr;
    // The main score to show in the typeset view, and whether it is being laid out.
    bool (*hasTypesetScore)() = nullptr;
    bool (*isTypesetLayoutRunning)() = nullptr;
    void (*typesetScroll)(int32_t* x, int32_t* y) = nullptr;
    // The renderer's strip of a part: a temporary stave stream filled bar by bar from the part's
    // bars in view, drawn by the score renderer; true when it drew.
    bool (*drawPartStrip)(int32_t part, int32_t top, int32_t left, int32_t bottom, int32_t right) = nullptr;
    void (*drawScrollIndicator)() = nullptr;
    // Texts of the current score.
    const char16_t* (*currentScoreName)() = nullptr;
    const char16_t* (*scoreTitle)() = nullptr;
    const char16_t* (*scoreComposer)() = nullptr;
    const char16_t* (*scoreCopyright)() = nullptr;
    bool (*transpositionShown)() = nullptr;
    int32_t (*mainScorePage)() = nullptr;
    int32_t (*mainScorePageCount)() = nullptr;
    int32_t (*adaptationPercent)() = nullptr;
    bool (*isHintEnabled)(int32_t type) = nullptr;   // true when empty
};
HandwritingPaintingServices& PaintingServices();
void resetPaintingServices();

// The clock of the window's animations (the view's clock).
int32_t paintingClock();
int32_t currentCanvasTool();
int32_t previousCanvasTool();
bool isBandShown(int32_t kind);
