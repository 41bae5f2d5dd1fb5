// Recognised bars shown as typeset-looking synthetic ink that stays editable: the bars that ask for
// it (left in area modes 3 and 4, or marked by the result matching, or every bar of a part with
// replaceAll) have their notation written into a one-bar typeset page, drawn off screen for its
// glyph boxes and written back as strokes by the staff walker; the strokes they replace are removed
// and pass their selection on.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

struct PageData;
struct UndoStep;

// Bar flags this uses (bit 0 is the recognition mark).
constexpr uint8_t BarTypesetWhenLeft = 0x20;
constexpr uint8_t BarSomeInkRetypeset = 0x40;
constexpr uint8_t BarAllInkRetypeset = 0x80;

// What the typesetting needs of the typeset view and undo; empty entries do as noted.
struct TypesetInkServices {
    bool (*undoStepRunning)() = nullptr;                 // no
    void (*saveTypesetState)() = nullptr;
    void (*restoreTypesetState)() = nullptr;
    void (*alignNotationColumns)(bool keepCurrent) = nullptr;
    // The bar's notation written into a one-bar typeset page laid out as in area mode 3 (with
    // replaceAll, with the part's instrument and pitch context); null when it has none to show,
    // which leaves the bar's strokes as they are.
    PageData* (*typesetBarPage)(CInkBar* bar, int32_t part, bool replaceAll) = nullptr;
    // The undo record a recognition left pending (null: none).
    UndoStep** (*pendingUndoRecord)() = nullptr;
};
TypesetInkServices& TypesetServices();

// part -1: every part. undoRecordRef: the caller's undo record, or null.
void typesetBarsAsInk(UndoStep** undoRecordRef, int32_t part, bool replaceAll, bool keepCurrent);
// A stroke whose meaning is a hairpin, an arc, a tie or a slur.
bool isHairpinOrArcStroke(const CInkStroke* stroke);
