// What the engine made of a bar: its results read back after a parse and written as interpretation
// items on the strokes they were drawn with (a rectangle, the ink each result covers, links between
// items, a copy of the engine's record), and the lookups of items the other interpretation files share.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

struct THNPSymbolCounts;

// The bar the worker is recognising and where its label bitmap lies: content x and y of the bitmap's
// first column and row, the bitmap's row width in pixels and the bar's staff count.
struct RecognitionBarState {
    CInkBar* bar = nullptr;
    int32_t originX = 0, originY = 0;
    int32_t rowWidth = 0;
    int32_t rows = 0;             // rows of the bitmap; pixels beyond them carry no label
    int32_t staffCount = 1;
};
RecognitionBarState& CurrentRecognition();

// The engine's result getters the matching reads; the facade's own unless a test installs others.
struct InterpretationEngineCalls {
    bool (*symbolCounts)(int16_t staff, THNPSymbolCounts* out) = nullptr;
    bool (*result)(int32_t kind, int16_t staff, int16_t index, void* out) = nullptr;
};
InterpretationEngineCalls& InterpretationEngine();
// The facade's getters back and no bar being recognised.
void resetInterpretation();

// ---- Item kinds ----------------------------------------------------------------------------------
enum InterpItemKind : uint8_t {
    ItemHeadFilled = 1, ItemHeadOpen = 2, ItemStem = 3, ItemBeam = 4, ItemFlag = 5, ItemAccidental = 6,
    ItemArticulation = 7, ItemChordMark = 8, ItemDot = 9, ItemRest = 10, ItemTuplet = 11, ItemHairpin = 12,
    ItemArc = 13, ItemClef = 14, ItemTimeSignature = 15, ItemKeyAccidental = 16, ItemBarline = 17,
    ItemMark18 = 18, ItemArc22 = 22, ItemArc23 = 23, ItemHead27 = 27, ItemHead28 = 28,
};
bool isRestItemKind(uint8_t kind);
bool isArcItemKind(uint8_t kind);
// Neither a note head nor a rest of one class as the other: equal, both notes or both rests.
bool sameItemClass(uint8_t a, uint8_t b);

// ---- Items on strokes ----------------------------------------------------------------------------
bool isToolStroke(const CInkStroke* stroke);
CInterpItem* newInterpItem();
void freeInterpItem(CInterpItem* item);
// Frees every item of the stroke with its payload.
void deleteStrokeItems(CInkStroke* stroke);
// Frees slot i and moves the later slots down.
void removeStrokeItem(CInkStroke* stroke, int32_t slot);
// Appends an item, replacing the item of least coverage (the first of equals) on a full stroke; the
// slot used.
int32_t appendStrokeItem(CInkStroke* stroke, CInterpItem* item);
// The item's payload record of its kind, zeroed when new.
void* ensureItemPayload(CInterpItem* item);
void freeStrokeInkMask(CInkStroke* stroke);

// A stroke's bounds without pen margin, in bar coordinates.
InkRect strokeBoundsOf(const CInkStroke* stroke);
// The points of smallest and largest x (pen lifts skipped; ties keep the earlier point).
void strokeExtremePoints(const CInkStroke* stroke, InkPoint* leftmost, InkPoint* rightmost);

// The bar's strokes from the last committed back to the first; f returns false to stop.
template <class F> void forEachCommittedStroke(CInkBar* bar, F f)
{
    if (!bar || !bar->EndStroke)
        return;
    for (CInkStroke* s = bar->EndStroke; s; s = s->prev)
        if (!f(s))
            return;
}
// The bar's whole list (uncommitted strokes included), last to first.
template <class F> void forEachBarStroke(CInkBar* bar, F f)
{
    if (!bar)
        return;
    for (CInkStroke* s = bar->lastStroke; s; s = s->prev)
        if (!f(s))
            return;
}

// The first item (committed strokes, last to first) whose id is the key: with needPayload only items
// with a payload, with onlyMasked only recognised strokes that hold an ink mask.
CInterpItem* findItemById(CInkBar* bar, int32_t id, bool needPayload, bool onlyMasked, CInkStroke** outStroke);
// The largest id or parent id on the recognised strokes without symbol of the recognition bar.
int32_t maxItemIdInBar();

bool retypesetAllowed(const CInkStroke* stroke);
bool isAreaModeOverlaid();
void markStrokeForRetypeset(CInkBar* bar, CInkStroke* stroke);

int32_t packKeySigValue(int32_t index, int32_t type);

// ---- Matching ------------------------------------------------------------------------------------
// Engine rectangles are in label-bitmap coordinates, as the engine's output form writes them: top,
// left, bottom, right (each point y before x).
InkRect engineRect(const int32_t rect[4]);
void offsetRectByOrigin(InkRect* rect);
void offsetPointByOrigin(InkPoint* point);
uint32_t countCoveredInk(const uint32_t* labelBitmap, const InkRect& rect, int32_t label, const CInkStroke* stroke,
                         bool exact);
void trimRectToLabel(const uint32_t* labelBitmap, InkRect* rect, int32_t label);

// The engine's sub-records as the payload of an item of that kind takes them.
struct ResultPayloadSource {
    uint8_t bytes[4] = {};
    int32_t value = 0;
    InkRect rect;                 // engine coordinates
    InkRect lines[2];             // hairpins: two lines, y then x
    InkPoint points[3];           // arcs
    const void* record = nullptr; // clefs and key signatures: the engine's whole record
};
bool copyResultPayload(uint8_t kind, const ResultPayloadSource& source, CInterpItem* item);
int32_t addResultItem(const uint32_t* labelBitmap, const InkRect& rawRect, const InkRect& trimmedRect, int32_t label,
                      int32_t strokeId, uint8_t kind, uint8_t staff, const ResultPayloadSource* source, int32_t extra,
                      int32_t* nextId, int32_t parentId);
// Reads every result of the recognition bar and turns it into items; under HandScoreLock.
void matchResultsToStrokes(const uint32_t* labelBitmap);
