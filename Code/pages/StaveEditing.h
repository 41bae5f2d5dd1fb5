// Stave adjusting in the scanned-page window: clicks and drags on the staves, the size rules, the
// system joins found on the image, and the ring of 18 snapshots behind Undo and Redo.
#pragma once

#include "pages/StaveOverlay.h"
#include "score/PageData.h"

#include <cstdint>

struct MouseClickBlock;

constexpr int StaveUndoSlots = 18;

struct StaveUndoStep {
    StaffEntry entries[PageStaffEntries];
    uint8_t shapesValid[PageStaffEntries];
    uint8_t shapesEdited[PageStaffEntries];
    int16_t lineShapes[PageStaffEntries][StaffShapeLines][StaffShapeSamples];
    int32_t count;
    int32_t selected;
    int32_t horizontal;
    int32_t vertical;
};

struct StaveUndoRingState {
    int32_t count = 0, oldest = 0, position = 0;
    bool presentSaved = false;
    StaveUndoStep* steps = nullptr;   // StaveUndoSlots, made on first use
};
extern StaveUndoRingState StaveUndoRing;

struct StaveDragStart {
    int16_t left = 0, top = 0, right = 0, bottom = 0, curveX = 0, curveY = 0, rightTop = 0;
    double spacing = 0;
};
struct StaveDragState {
    int32_t pressX = 0, pressY = 0;        // image pixels
    int32_t lastX = 0, lastY = 0;          // view pixels
    StaveDragStart start;
};
extern StaveDragState StaveDrag;

// A click in view pixels (y downwards) with its button code.
void ScannedWindowClickAt(int32_t viewX, int32_t viewY, int32_t button);
void ScannedWindowClick(MouseClickBlock* block);
void TrackStaveDrag();
void EndStaveDrag();
void ApplyStaveDrag(int32_t viewX, int32_t viewY);
void ConstrainStave(int32_t index);
void DetectSystemJoins(int32_t index);
void SaveStaveUndoStep();
void RestoreStaveUndoStep(int32_t slot);
bool CanUndoStaveEdit();
bool CanRedoStaveEdit();
void UndoStaveEdit();
void RedoStaveEdit();
void ResetStaveUndo();
// Refits a stave through the hooks (fit flag set unless Command is held, or forced).
void RefitStaveAt(int32_t index, bool fit);
// Writes the shown page's data file and clears present-saved.
void StoreStaveEdit();
// View pixels to image pixels at the window's zoom and scroll.
int32_t ViewToImageX(int32_t viewX);
int32_t ViewToImageY(int32_t viewY);
// The stave search of Command-double-click: off the main thread with the window busy when a
// runner is installed, else in place.
void StartBackgroundStaveSearch();
// True while a background stave search holds the engine (a Read must not start meanwhile; the
// search itself is refused while a page is read).
bool StaveSearchRunning();
bool ScannedPageBeingRead();
bool StaveEditRefused();
