// Bringing a bar's items back to a consistent state after its ink changed: hand-set strokes placed by
// geometry (staff, head position over ledger lines, parent, beams counted into their stems), the
// other strokes near a change marked for another recognition, links and undersized items checked.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

// mode 0-9 as the callers name them; bar null is the current bar; stroke the one that changed or
// null. Under HandScoreLock.
void placeStrokesOnStaff(int32_t mode, CInkBar* bar, CInkStroke* stroke);

// The staff spacing of a bar's staff n.
double barStaffSpacing(const CInkBar* bar, int32_t staff);

void checkItemLinks(CInkBar* bar, CInterpItem* item);
void pruneUndersizedItems(CInkBar* bar);
bool isItemLargeEnough(CInkBar* bar, const CInkStroke* stroke, const CInterpItem* item);
bool strokeHasIdentifiedNote(const CInkStroke* stroke);
bool isIdShared(CInkBar* bar, int32_t id);
bool isStemItem(CInkBar* bar, const CInkStroke* stroke, const CInterpItem* item, bool anyStem);
bool strokeHasStem(CInkBar* bar, const CInkStroke* stroke);

bool markForRecognition(CInkStroke* stroke);
void releaseStroke(CInkBar* bar, CInkStroke* stroke);
void releaseChildren(CInkBar* bar, int32_t id);
bool markLinkedGroup(CInkBar* bar, int32_t id);

struct RectGaps {
    int32_t dx = 0, dy = 0;
};
RectGaps rectGaps(const InkRect& a, const InkRect& b);
RectGaps itemNearThresholds(CInkBar* bar, uint8_t kind);

void attachToParent(CInkBar* bar, CInterpItem* item);
void headPositionFromGeometry(CInkBar* bar, CInterpItem* item);
// The vertical centre of the ledger stroke in the band (top, bottom) under a head, -1 when none.
int32_t findLedgerStroke(CInkBar* bar, int32_t bandTop, int32_t bandBottom, int32_t headLeft, int32_t headRight,
                         bool wantLowest);
void countBeamsOnStem(CInkBar* bar, CInkStroke* stroke, CInterpItem* item, bool counting);
bool areSegmentsCollinear(InkPoint a1, InkPoint a2, InkPoint b1, InkPoint b2, int32_t tolerance);
