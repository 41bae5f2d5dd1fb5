// The chrome of the handwriting window: the navigator, the page header and its tap boxes, the
// product title, the adaptation progress text, the names of neighbouring parts, the buttons and
// menus, the hint bubbles, and the 200 ms fade of it all. Main thread.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kChromeAlpha = 232;
constexpr int32_t kDimmedChromeAlpha = 96;
constexpr int32_t kChromeMargin = 6;
constexpr int32_t kChromeFadeMs = 200;
constexpr int32_t kAdaptationShrinkMs = 1000;

struct ChromeState {
    float headerFade = kChromeAlpha / 255.0f;
    int32_t chromeFadeOutStart = -1;
    int32_t chromeFadeInStart = -1;
    int32_t adaptationShown = 0;
    int32_t adaptationShrinkStart = 0;
    // The score-name box and the part box of the last header (top, left, bottom, right).
    int32_t headerBoxes[2][4] = {};
    // Set while the ink reaches under the chrome (Bottom mode); the chrome then dims.
    bool chromeOverInk = false;
};
ChromeState& HandwritingChrome();
void resetHandwritingChrome();

struct HintRecord {
    uint8_t type;
    uint8_t group;
    const char16_t* text;
};
constexpr int kHintCount = 8;
extern const HintRecord HintTable[kHintCount];

// ---- What each element shows (headless) --------------------------------------------------------
// " (+2)" for t = -2, " (-3)" for 3; empty for octaves.
std::u16string transpositionSuffix(int32_t semitones);
// 0 typeset or roomy, 2 a strip below 170 units (the part name alone), 1 otherwise.
int32_t headerLayoutKind(bool typesetView, int32_t stripHeight, bool hasParts, bool menuOpen);
// The header's combined text and its two parts.
struct HeaderTexts {
    std::u16string combined, scoreName, pageText;
};
HeaderTexts headerTexts(const std::u16string& scoreName, bool typesetView, int32_t page, int32_t pages,
                        const char16_t* partName, int32_t transposition, bool showTransposition, bool hasParts,
                        int32_t layoutKind);
// The adaptation text for percentage p at a clock value; advances the shrinking.
struct AdaptationText {
    bool shown = false;
    std::u16string text;        // without the percentage
    std::u16string percentage;
    bool rightAligned = false;
    int32_t colourEntry = 0;    // 54 light red below 4 %, 2 grey from there
    bool redraw = false;        // the next frame is wanted
};
AdaptationText adaptationText(int32_t percent, int32_t now);
void resetAdaptationProgress();
// The fade factor 0-1 of the chrome at a clock value; ends a finished fade-in.
float chromeFadeFactor(int32_t now, bool* redraw);
bool isHintVisible(int32_t group, int32_t hint);
struct CInkStroke;
// Whether the navigator's miniature at a horizontal scale draws the stroke at all.
bool navigatorShowsStroke(const CInkStroke* stroke, float hscale);

// ---- Drawing ------------------------------------------------------------------------------------
void drawNavigator();
void drawNavigatorAndHeader();
void drawPageHeader(int32_t top, int32_t left, int32_t bottom, int32_t right);
void drawProductTitle(int32_t x, int32_t y);
void drawAdaptationProgress(int32_t yOffset);
void drawPartNameLabel(int32_t top, int32_t left, int32_t bottom, int32_t right, const char16_t* text,
                       bool alignRight, bool small);
void drawNeighbourPartLabels();
void drawChromeWithFade();
void drawTypesetChrome();
void drawButtonsAndMenus(int32_t yOffset);
void drawHintBubbles(int32_t group, int32_t yOffset);
