// The parts of the handwriting score (tracks of the track model, at most 64, one staff row of one
// or two staves each): adding, duplicating, deleting, moving and renaming them by staff group
// (a track with flag 0x40 continues the part above it), making one current and clearing the score;
// every change records itself for undo. Main thread.
#pragma once

#include "handwriting/HandwritingUndo.h"

#include <cstdint>

constexpr uint8_t kTrackContinuesGroup = kTrackContinuesAbove;
constexpr int32_t kDefaultInstrumentCode = 0x12700;
constexpr int32_t kNoUndoStep = -1;
// A start-symbol template: clef, key and time signature fields.
struct StartSymbolTemplate {
    uint8_t bytes[16] = {};
};

// What the parts ask of the window layer; empty entries do nothing.
struct HandwritingPartsServices {
    void (*refreshParts)() = nullptr;        // rows, start symbols, palette, re-recognition
    void (*writeStartSymbols)(int32_t part, const StartSymbolTemplate* templ) = nullptr;
};
HandwritingPartsServices& PartsServices();

// The transposition choice of the score: asked once, and its answer.
extern bool TransposingQuestionAsked;
extern bool WriteTransposedPitch;

bool canAddHandwritingPart();
// undoStep: null for no undo, else the action's step slot.
bool addHandwritingPart(int32_t position, int32_t staffCount, UndoStep** undoStep, bool withBars, bool refresh,
                        const TCHAR* name, const StartSymbolTemplate* templ, int32_t instrument);
bool duplicateHandwritingPart(UndoStep** undoStep, int32_t part);
void deleteHandwritingPart(int32_t part);
void moveHandwritingPart(int32_t part, int32_t direction);
bool renameHandwritingInstrument(int32_t part);
bool isValidInstrumentName(const char* utf8);
void selectHandwritingPart(int32_t part, bool immediate, bool forceScroll, bool noScroll);
void clearHandwritingScoreParts(bool keepName);
int32_t totalHandwritingStaffCount();
int32_t firstTrackOfGroup(int32_t track);
int32_t lastTrackOfGroup(int32_t track);
