// The undo ring of the output score: 102 slots, each a whole score file in its backup form in the
// library's "Undo" folder and a record of the view and the selection kept beside it in memory;
// saving a step before an edit, Undo and Redo, and clearing the ring.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

constexpr int32_t UndoSlotCount = 102;

struct UndoRecord {
    int32_t currentItem = -1;
    int16_t selectedItems[1024] = {};
    int16_t selectedCount = 0;
    uint8_t noteFlags[31] = {};
    int32_t scrollX = 0, scrollY = 0;
    int32_t pageGeometry[4] = {};   // width, height, horizontal and vertical offset
    int32_t pageNumber = 0;         // from 1
    int32_t pageId = 0;
};

extern int32_t UndoCurrent;
extern int32_t UndoFirst;
extern int32_t UndoCount;
// Set once a step has been saved for the edit in progress; each editing command clears it when its
// change is done, so that the next command saves a fresh step.
extern uint8_t UndoStepSaved;
extern UndoRecord UndoRecords[UndoSlotCount];

int32_t NextUndoSlot(int32_t s);
int32_t PreviousUndoSlot(int32_t s);
// "<library>/Undo/Undo" + the slot as four lower-case hexadecimal digits; empty when it does not fit.
void UndoFilePath(TCHAR* out, int32_t slot);

void ClearUndoHistory();
// False when there is no score (the ring is then cleared) and when the step's file could not be
// written: the ring is then left as it was, so that no later Undo reads a stale or damaged file.
bool SaveUndoStep();
bool CanUndo();
bool CanRedo();
void UndoLastEdit();
void RedoEdit();
void RestoreUndoStep(bool redo);

void ResetUndoRing();   // the state of the program's start, files untouched (tests)
