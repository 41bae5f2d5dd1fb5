// Which stroke lies under a point, and the selection: tapped strokes and their companions, strokes
// inside a lasso, a range of whole bars drawn across their boundaries, and deleting the selection.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

// Set while a stroke that may not be edited is selected.
extern bool SelectionHasFixedStroke;
// The pen input's gesture (0 plain writing); the pen input sets it.
extern int32_t PenGestureState;

// ---- Rectangles and polygons ---------------------------------------------------------------------
// Right and bottom edges (grown by the margin) lie outside.
bool pointInRectWithMargin(int32_t x, int32_t y, const InkRect& rect, int32_t margin);
bool pointInInscribedCircle(int32_t x, int32_t y, const InkRect& rect);
void setRect(InkRect* rect, int32_t left, int32_t top, int32_t right, int32_t bottom);
void growRect(InkRect* rect, int32_t d);
void insetRect(InkRect* rect, int32_t d);
int64_t crossProduct(InkPoint a, InkPoint b, InkPoint p);
// Winding number over the closed polygon; vertices within 2 of the last kept one are skipped.
bool pointInPolygon(InkPoint p, const InkPoint* points, uint32_t count);

// ---- Hit tests (x, y in row coordinates; origin added to a stroke's bar coordinates) -------------
int32_t hitTolerance(const CInkStroke* stroke, bool inView);
bool hitTestStroke(const CInkStroke* stroke, InkPoint origin, int32_t x, int32_t y, bool byContainment, bool inView);
// The current part's stroke under the point; originOut receives the origin of its bar.
CInkStroke* findStrokeAt(int32_t x, int32_t y, InkPoint* originOut, int32_t slack, bool secondPass);

// ---- Selection -----------------------------------------------------------------------------------
void selectStroke(CInkStroke* stroke);
bool isStrokeEditable(int32_t part, const CInkBar* bar, CInkStroke* stroke);
bool strokeMatchesTool(const CInkStroke* stroke);
void clearStrokeSelection(bool keepCurrentPart);
// True when a stroke that was already selected was hit.
bool selectAt(int32_t x, int32_t y, InkPoint* originOut, bool anyTool);
void selectOverlappingStrokes(CInkStroke* stroke);
void selectAllInBar(CInkBar* bar);

bool isTrackLargeEnough(const InkPoint* points, uint32_t count);
bool isClosedLoopTrack(const CInkStroke* stroke, InkPoint origin);
bool selectStrokesInLasso(const CInkStroke* lasso, InkPoint origin, bool currentBarOnly);
bool selectWithPenTrack(bool allowRange);

bool hasBarRangeSelection();
bool getBarRangeSelection(CInkBar** firstOut, CInkBar** lastOut);
void setBarRangeSelection(CInkBar* first, CInkBar* last);
bool clearBarRangeSelection();
// A bar being freed leaves the range it ends: the range would name memory that is gone (the
// painting walks it, a copy takes its bars).
void forgetFreedBarInRange(const CInkBar* bar);

bool hasSelectedStroke(bool moreThanOne);
CInkStroke* firstSelectedStroke();
bool selectedStrokesBounds(InkRect* out);

// True when the point lies on a selected stroke of the current part (symbols offering choices reach
// three spacings above and below with extendSymbols).
bool hitSelectedStroke(int32_t x, int32_t y, bool extendSymbols);
// The strokes of one staff's band selected, every other stroke of the bar deselected.
void selectStrokesInStaff(CInkBar* bar, int32_t staff, bool fromStaffTop);
bool hasSelectedPlainStroke();
bool hasSharedSymbolStroke(const CInkBar* bar, bool selectedOnly);

// True when a deleted stroke lets the bar be typeset anew.
bool deleteSelectedStrokes(bool clearTrack);
// The selected strokes of from copied into to (null: the current bar), moved by (dx, dy) more;
// with move the sources go. itemOption is the staff the copied items take (-1 their own).
void copySelectedStrokes(CInkBar* from, CInkBar* to, int32_t dx, int32_t dy, bool deselectSource, bool move,
                         int32_t itemOption);
// The selected strokes of the current bar that may leave it moved into to, keeping their place in
// the row; the others are deselected. False, with nothing changed, when none may leave.
bool moveSelectionToBar(CInkBar* to);
