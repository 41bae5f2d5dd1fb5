// The buttons the handwriting window draws on its own canvas: the bar along the top of the area
// (play, undo, redo, zoom, the writing tools, the copy, paste and cut pop-ups), the part bar and the
// typeset view's bar; their layout, hit tests, presses, holds and releases, the current tool and
// the tool palette, and the pause after a drag in which a tap does nothing.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

constexpr int32_t kButtonSize = 44;
constexpr int32_t kSmallButtonSize = 32;
constexpr int32_t kButtonGap = 6;
constexpr int32_t kButtonTopMargin = 6;
constexpr int32_t kMaxCanvasButtons = 37;
constexpr int32_t kDisabledButtonId = 23;
constexpr int32_t kTapPauseMs = 200;
constexpr int32_t kToolPaletteAnimationMs = 150;

// The bars and the ids of their buttons.
enum CanvasBar : uint8_t { kTopBar = 0, kPartBar = 3, kTypesetBar = 4 };
enum CanvasButtonId : uint8_t {
    kButtonUndo = 0, kButtonRedo = 1, kButtonPlay = 3, kButtonTypesetPlay = 4, kButtonZoom = 6,
    kButtonCurrentTool = 8, kButtonAddPart = 11, kButtonPartMore = 12, kButtonTypesetMenu = 14,
    kButtonCopy = 16, kButtonPaste = 17, kButtonCut = 18, kButtonDeletePart = 19, kButtonPartUp = 20,
    kButtonPartDown = 21, kButtonPartPlus = 22,
    kToolPen = 25, kToolPalette = 26, kToolText = 27, kToolRedPen = 28, kToolGreenPen = 29, kToolThickPen = 30,
};
// 0 left to right, 1 right to left, 2 a zero-width placeholder, 3 a pop-up, 5 centred on a point.
enum CanvasLayout : uint8_t { kLayoutLeft = 0, kLayoutRight = 1, kLayoutPlaceholder = 2, kLayoutPopup = 3, kLayoutCentred = 5 };

struct CanvasButton {
    uint8_t bar = 0, id = 0, layout = 0;
    char16_t label[33] = {};
    InkRect rect;
    bool visible = false, enabled = false, pressed = false, selected = false;
};

// What the buttons run; an entry left empty does nothing (queries answer false or 0).
struct CanvasButtonServices {
    bool (*previewPlaying)() = nullptr;
    bool (*finalScorePlaying)() = nullptr;
    void (*playPreview)() = nullptr;                // from the first visible bar
    void (*stopPreview)() = nullptr;
    void (*playFinalScore)() = nullptr;
    void (*showTip)(const char16_t* text) = nullptr;
    void (*saveSettings)() = nullptr;
    void (*showMenu)(int32_t kind, int32_t itemSet, const InkRect& at) = nullptr;
    void (*deleteCurrentPart)() = nullptr;
    void (*moveCurrentPart)(int32_t direction) = nullptr;
    bool (*askYesNo)(const char16_t* question) = nullptr;
    void (*resetUserProfile)() = nullptr;
    bool (*isPenGestureActive)() = nullptr;
};
CanvasButtonServices& CanvasButtonHooks();

extern CanvasButton CanvasButtons[kMaxCanvasButtons];
extern int32_t CanvasButtonCount;
extern CanvasButton DisabledCanvasButton;
extern int32_t TapBlockTime, TapPauseTime;

// The table, the tool state and the tap blocking as at start; the services emptied (tests).
void resetCanvasButtons();

// ---- The table -----------------------------------------------------------------------------------
// Appends and places a record; none past the table's 37.
CanvasButton* addCanvasButton(uint8_t bar, uint8_t id, const char16_t* label, int32_t* runningX, uint8_t layout);
void initCanvasButton(CanvasButton* button, uint8_t bar, uint8_t id, const char16_t* label, int32_t x, int32_t y,
                      uint8_t layout);
CanvasButton* findCanvasButton(uint8_t bar, uint8_t id);
// filter: 4 every layout but pop-ups, 5 every layout, else that layout only.
CanvasButton* hitCanvasButton(uint8_t bar, int32_t x, int32_t y, int32_t filter);
void placeCanvasButton(uint8_t bar, uint8_t id, int32_t x, int32_t y, bool show, bool redraw);
void setCanvasButtonEnabled(uint8_t bar, uint8_t id, bool enabled, bool* changed);
void setCanvasButtonVisible(uint8_t bar, uint8_t id, bool visible);
bool isCanvasButtonVisible(uint8_t bar, uint8_t id);
bool isCanvasButtonActive(uint8_t bar, uint8_t id);
bool isToolButton(const CanvasButton* button);
bool isPartMenuButton(const CanvasButton* button);
// Lays the three bars out afresh for the view's width; the layout step rebuilds them when the width
// changed.
void buildCanvasButtons();
void layoutCanvasButtons();
// The part bar's plus and three dots: at the top left without parts, else by the current part's row.
void placePartButtons();
bool closeCanvasPopups(uint8_t bar);
void releasePressedCanvasButton();
bool showCopyButton(int32_t x, int32_t y);
bool showPasteButton(int32_t x, int32_t y);
bool showCutButton(int32_t x, int32_t y);

// ---- Tools ---------------------------------------------------------------------------------------
int32_t currentTool();
int32_t colouredPenTool();
void setColouredPenTool(int32_t tool);
void selectTool(int32_t tool, bool redraw, bool keepSelection);
bool toolPaletteFits();
bool isToolPaletteExpanded();
void updateToolPalette(bool expand, bool redraw);
bool wasToolButton26();
bool wasToolButton27();
// The tool before the last change (25 at start) and the painting clock's time of that change
// (long past when no change was made yet).
int32_t previousTool();
int32_t toolSwitchTime();
// The tool palette's opening runs for 150 ms, and once more on the next call after that.
bool isToolPaletteAnimating();
// Where the paste pop-up was opened, in row units: the paste goes there.
void pastePoint(int32_t* x, int32_t* y);

// ---- Pen events ----------------------------------------------------------------------------------
bool onCanvasPress(int32_t x, int32_t y, bool hold);
bool onCanvasDrag(int32_t x, int32_t y);
bool onCanvasRelease(int32_t kind);
// A release without a pressed button: the pause after a drag or the part pop-ups brought up to date.
void expirePartButtons();
bool tapAllowed();

// The view's layout of the buttons, the pen layer's canvas calls and the tool the ink asks for.
void installHandwritingCanvasButtons();
