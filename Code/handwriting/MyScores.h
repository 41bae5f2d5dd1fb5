// The overlay panels of the handwriting window: the My Scores list of saved scores (scrolled,
// flung, tapped to open, a selected row's actions) and the progress panels; and the host bridges
// through which the handwriting code asks questions, prompts for texts and shows progress.
#pragma once

#include "handwriting/input/InkRecords.h"
#include "platform/TChar.h"

#include <cstdint>

// The list's metrics in view units: the panel's side margin, the list's top margin, a row.
constexpr int32_t kPanelMargin = 20, kListTopMargin = 60, kListRowHeight = 64;
constexpr int32_t kFlingMaxAgeMs = 100;
constexpr int32_t kPanelCount = 5;

struct OverlayPanel {
    uint8_t id = 0;
    InkRect rect;
    bool open = false;
    int32_t value = 0;
};
extern OverlayPanel OverlayPanels[kPanelCount];
extern int32_t ScoreListScroll;
extern int32_t SelectedScoreRow;

// What the panels ask of the window; an entry left empty does nothing.
struct MyScoresServices {
    void (*showStartMenu)() = nullptr;
};
MyScoresServices& MyScoresHooks();

void layoutOverlayPanels();
void openOverlayPanel(int32_t id, int32_t value);
void closeOverlayPanel(int32_t id, bool reset);
void closeAllOverlayPanels(bool redraw);
bool openPanelRect(InkRect* rect);
int32_t scoreListExtent();
void scoreListScrollTo(int32_t position, bool now);
void scoreListMomentumStep();
float scoreListSpeed();

// Pen events, before the handwriting area's own handling; true when the panels took them.
bool overlayPanelPress(int32_t x, int32_t y);
bool overlayPanelDrag(int32_t y);
bool overlayPanelRelease();
bool overlayPanelDelayedPress();
bool scoreListTap(int32_t panel, int32_t x, int32_t y);
void selectScoreRow(int32_t y);

// Host bridges. askYesNo: 0 for yes, 1 for no.
int32_t askYesNo(const TCHAR* question);
const TCHAR* promptText(const TCHAR* title);
const TCHAR* promptTextWithDefault(const TCHAR* title, const TCHAR* defaultText);
void showProgressText(const TCHAR* text);
void endProgressText();

void resetMyScores();
// The pen layer's panel calls, the list's deferred calls, the bridges the other layers ask.
void installMyScores();
