// Meanings the user sets by hand from the symbol palette, the item queries around them, and the
// engine's agreement callback, which weighs the engine's candidates against what was set by hand.
#pragma once

#include "handwriting/input/InkRecords.h"
#include "platform/Colours.h"

#include <cstdint>

// ---- Queries (callers hold HandScoreLock) --------------------------------------------------------
// The item of largest coverage (the first of equals); null without items.
CInterpItem* bestCoverageItem(const CInkStroke* stroke);
// Among the note and accidental items, the one of largest coverage; null when none.
CInterpItem* firstNoteInterpItem(const CInkStroke* stroke);
// The item's payload, else that of the first item of its id that has one.
void* payloadOfItem(CInkBar* bar, const CInterpItem* item);
bool areKindsInterchangeable(int32_t a, int32_t b);
// 99999 for a code that names no symbol record.
int32_t paletteCodeToSymbolCode(int32_t code);
// One past every id and parent id on the bar's strokes; 1 for no bar.
int32_t nextFreeItemId(CInkBar* bar);
// The kind of the most covering item whose rectangle holds the stroke's point; 0 when none.
uint8_t itemKindAtPoint(const CInkStroke* stroke, uint32_t pointIndex);
// 4 when the best item is a key-signature accidental, else 0.
uint32_t interpItemRecognitionMark(const CInkStroke* stroke);
// The stroke whose best item is the note head the item hangs on; null when none.
CInkStroke* parentNoteStroke(CInkBar* bar, const CInterpItem* item);
int32_t interpItemPaletteCode(const CInterpItem* item);
ColourTriple interpItemColour(uint8_t kind);
bool itemListsEqual(const CInkStroke* a, const CInkStroke* b);

// ---- Copying and moving --------------------------------------------------------------------------
// dst is a copy of src's record; its items become deep copies (staff replaced when staff >= 0).
bool copyStrokeItems(CInkStroke* dst, const CInkStroke* src, int32_t staff, bool markCopied);
// The items of copied strokes (0x1000) take new ids, their children following.
void renumberCopiedItems(CInkBar* bar, bool onlyCopied);
void offsetStrokeItems(CInkStroke* stroke, int32_t dx, int32_t dy);
void keepBarStrokesInsideRow(CInkBar* bar, int32_t row);

// The payload's geometry set from the item's rectangle.
void fitItemToStroke(CInterpItem* item, const CInkStroke* stroke);
// A stroke with items moved back inside its staff row (row as staffRowHeight takes it).
void keepStrokeInsideRow(CInkStroke* stroke, int32_t row);

// ---- Hand-set interpretations --------------------------------------------------------------------
// itemIndex >= 0 rewrites that slot when its kind and the code are interchangeable; below 0 the
// stroke's items give way to one new item of the code.
void applyPaletteCodeToStroke(CInkBar* bar, CInkStroke* stroke, int32_t code, int32_t id, bool recognise,
                              int32_t itemIndex);
void applyPaletteCodeToSelection(int32_t code, bool keepOthers);
// The selected strokes of the current bar lose their hand-set and recognised state.
void recogniseSelectedAgain();

// The ink document's best item of a stroke answered by coverage.
void installInterpretationHooks();

// ---- The engine's agreement callback -------------------------------------------------------------
// query 0-10 and the candidate's record as the facade's getters lay it out; 0-100.
int32_t engineAgreementCallback(int32_t query, const void* record);
bool accidentalAgrees(const void* headRecord);
// The same for the accidental's own entry (THNPAccidentalEntry), as the engine's query 10 hands it.
bool accidentalEntryAgrees(const void* accidentalRecord);
