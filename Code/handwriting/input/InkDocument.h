// The ink document: each part's list of bars, each bar's list of strokes, their ids, lookups,
// copies and bounds, the clef, key and time signature in force at a bar, stray marks and pen widths.
// Every list is guarded by HandScoreLock.
#pragma once

#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkRecords.h"
#include "handwriting/input/InkSymbols.h"

#include <cstdint>

// What the ink document asks of the layers that recognise, interpret, write symbols and undo. An
// entry left empty takes the plain behaviour its comment gives.
struct InkDocumentServices {
    // Recognition: marked bars are recognised again (nothing); whether the worker holds a bar (no);
    // the wait for the worker to be idle (true at once).
    void (*transcribeAllBars)(int32_t flag) = nullptr;
    bool (*workerHoldsBar)(const CInkBar* bar) = nullptr;
    bool (*waitForRecognitionIdle)(int32_t ms) = nullptr;
    // Symbols: the barline stroke of a new bar (a plain one-line barline at its right end); the
    // barline moved to the right end of its bar (its points and rectangle moved there).
    bool (*createBarlineSymbol)(CInkBar* bar, int32_t part, uint32_t staffCount, int32_t width) = nullptr;
    void (*placeBarlineSymbol)(CInkBar* bar, int32_t barlineWidth) = nullptr;
    // Interpretation: a stroke's best item (its first); the signature records an item stands for
    // (none); items copied (payloads copied byte for byte) and moved (positions moved).
    CInterpItem* (*bestInterpItem)(const CInkStroke* stroke) = nullptr;
    bool (*timeSignatureOfItem)(const CInkStroke* stroke, InkTimeSigPayload* out) = nullptr;
    bool (*keySignatureOfItem)(const CInkStroke* stroke, InkKeySigPayload* out) = nullptr;
    bool (*clefOfItem)(const CInkStroke* stroke, InkClefPayload* out) = nullptr;
    void (*transposeKey)(InkKeySigPayload* key, int32_t fromPart, int32_t toPart) = nullptr;
    // Undo and view state (nothing).
    void (*pushUndoEntry)(CInkBar* bar) = nullptr;
    void (*recordUndoEdit)() = nullptr;
    // undoRecord is the action's step slot (UndoStep**); a removed bar comes unlinked, its prev and
    // next still naming the neighbours it had for the call.
    void (*recordBarInUndo)(void* undoRecord, CInkBar* bar, int32_t part, bool removed) = nullptr;
    void (*writeViewState)(bool force) = nullptr;
    // The selected canvas tool (0 none).
    int32_t (*selectedCanvasTool)() = nullptr;
};
InkDocumentServices& InkServices();
void resetInkDocument();   // services emptied, pen widths and id counters as at start

extern int32_t nextBarId;
extern int32_t nextStrokeId;

// ---- Bars of a part ------------------------------------------------------------------------------
CInkBar* insertBar(CInkBar* ref, bool before, int32_t part, bool needsRecognition, bool withBarline);
bool deleteBar(int32_t part, CInkBar* bar, bool keepRecord, bool checkOnly, bool clearOnly);
void deleteBarColumn(CInkBar* bar, void* undoRecord, bool clearOnly);
void freeBar(CInkBar* bar, bool keepOwned);
// Frees a staff's notation records with their event buffers and boxes.
void freeInkStaffNotes(CInkStaffNotes& staff);
void freeBarList(CInkBar* bar);
void truncateBarsAfter(int32_t part, CInkBar* bar);
CInkBar* copyBar(const CInkBar* bar, bool newIds, bool skipHeader);

int32_t barIndexInPart(int32_t part, const CInkBar* bar);
CInkBar* barAtIndex(int32_t part, int32_t index);
CInkBar* barAfter(CInkBar* bar, int32_t n);
CInkBar* findBarById(int32_t part, int32_t id);
int32_t partOfBar(const CInkBar* bar);
bool isFirstBar(const CInkBar* bar);
bool isSecondBar(const CInkBar* bar);
bool isBarAfterCurrent(const CInkBar* bar);
bool isBarEmpty(const CInkBar* bar, bool guardHeader, bool symbolsOnly);
bool isBarColumnEmpty(const CInkBar* bar, bool guardHeader, bool symbolsOnlyInCurrentPart);
// The bar an operation means: null is the current part's current bar.
CInkBar* resolveBar(CInkBar* bar);

// Recognition marks: the bar; the bar and those after it as far as the mode reaches, each also
// taking the extra flags; the same from the bar's index in every part. The modes: 1, 4 and 5 mark
// the bar alone; bits 1, 2 and 3 go on up to the bar before the next one that writes a time
// signature, a key signature or a clef; any other mode (0, 16, 32) marks every following bar. The
// symbol masks (symbolRecognitionMask) are such modes.
constexpr uint32_t MarkThisBarOnly = 1;
constexpr uint32_t MarkEveryFollowingBar = 0;
constexpr uint32_t MarkUntilNextTimeSignature = 0x02;
constexpr uint32_t MarkUntilNextClef = 0x08;
// Marks the bar for recognition; null marks the current part's current bar (none without a part).
void markBarDirty(CInkBar* bar);
void markBarsDirtyFrom(CInkBar* bar, uint32_t mode, uint8_t extraFlags);
void markBarColumnDirty(CInkBar* bar, uint32_t mode, uint8_t extraFlags);
bool stopsMarkingAfter(const CInkBar* bar, uint32_t mode);
// The bar and the bar after it (null: the current bar).
void markBarAndNextDirty(CInkBar* bar);
// The bars that share a repeat or an ending with the bar, and the bar after it: walking back and
// then on from the bar after that, each barline before a bar tells whether the bar is inside the
// span and whether the span goes on.
void markRepeatRangeDirty(CInkBar* bar);

// ---- Strokes of a bar ----------------------------------------------------------------------------
bool appendStroke(uint32_t n, CInkBar* bar, bool plain);
// Links a stroke as the bar's last (not committed).
void linkStrokeAtEnd(CInkBar* bar, CInkStroke* stroke);
void removeStroke(CInkBar* bar, CInkStroke** strokeRef, bool symbolCleanup, bool keepRecord, bool noMarks);
void destroyStroke(CInkStroke** strokeRef);
void truncateStrokesAfter(CInkStroke* stop, CInkBar* bar, bool keepOwned);
bool stepEndStroke(bool back);
void clearBarStrokes(CInkBar* bar);
CInkStroke* findStrokeById(const CInkBar* bar, int32_t id);
int32_t countBarStrokes(bool committedOnly);
void offsetStroke(CInkStroke* stroke, int32_t dx, int32_t dy);
int32_t staffOfStroke(const CInkBar* bar, const CInkStroke* stroke);
CInterpItem* bestInterpItem(const CInkStroke* stroke);
uint32_t strokeRecognitionMarks(const CInkStroke* stroke);
// The bars a stroke's recognition marks reach, marked: its column for bit 0x10, the bar and those
// after it as far as the mode reaches for bits 0x0F.
void markBarsForStrokeMarks(CInkBar* bar, uint32_t marks);

// ---- Bounds --------------------------------------------------------------------------------------
void strokePointsBounds(const InkPoint* points, uint32_t count, InkPoint origin, InkRect* out, int32_t penWidth);
void getStrokeBounds(const CInkStroke* stroke, InkPoint origin, InkRect* out, bool withPen, bool widenBarline);
void getStrokesBounds(const CInkBar* bar, InkRect* out, bool excludeKinds, bool barlineMode, bool headerMode,
                      bool selectedOnly, bool plainOnly, bool noStrayDots, int32_t symbolStaff);

// ---- Musical context -----------------------------------------------------------------------------
void getTimeSignatureAtBar(CInkBar** barRef, const CInkStroke* stroke, int32_t* numerator, int32_t* denominator,
                           InkRect* rectOut);
void getKeySignatureAtBar(CInkBar** barRef, const CInkStroke* stroke, InkKeySigPayload* keyOut, bool thisBarOnly,
                          bool ownPartOnly, bool otherPartsOnly);
void getClefAtBar(CInkBar** barRef, int32_t staff, const CInkStroke* stroke, uint8_t* clefKind, uint8_t* clefFlag,
                  InkRect* rectOut, int32_t xLimit);
InkBarlinePayload* findBarlineSymbol(const CInkBar* bar);
CInkStroke* findBarlineStroke(const CInkBar* bar);

// ---- Maintenance ---------------------------------------------------------------------------------
void removeStrayStrokes(CInkBar* bar);
bool isStrayDot(const CInkBar* bar, const CInkStroke* stroke, bool requireSmall);
void removeStrayDotsInColumn();
bool isSmallStroke(const CInkStroke* stroke);
int32_t nearestPlainStrokeGap(const CInkBar* bar, const CInkStroke* stroke, int32_t limit);
bool isStandaloneClefStroke(const CInkBar* bar, const CInkStroke* stroke);
bool setPenWidth(int32_t width, bool applyToAll);
int32_t getPenWidth();
void setDefaultPenWidth();
void commitInkEdit(int32_t flag);
void setHeaderFlagOfClefs(int32_t part);

// The bar's barline moved to its right end, through the symbol layer's placement when installed.
void placeBarlineAtBarEnd(CInkBar* bar, int32_t barlineWidth);

// The staff spacing of staff 0 of the current part's row.
double currentStaffSpacing();
