// The three drags of the output view: the item drag (a chord's selected heads up and down by
// stave positions, a text's or a slur's offsets), run from the idle table at each timer tick; the
// area selection; and the scroll drag, with their begin, step and end routines.
#pragma once

#include <cstdint>

// The record's anchors are the score editor's edit box (its rectangle in the page's placement
// table): start x, end x, upper y, lower y, which StoreEditRecord writes back.
struct ItemDragStateRecord {
    uint8_t movesStart = 1, movesEnd = 1;
    uint8_t xStarted = 0, yStarted = 0;
    int32_t anchorX = 0, anchorY = 0;   // pointer (view pixels, y negative downwards) at the last move
    int32_t width = 0, height = 0;      // of the anchors at the start
    int32_t lowX = 0, highX = 0x4000;   // where the start anchor may go
    uint8_t yLimit = 1;                 // the upper anchor stays within 0 .. yLimit x 16384
    int32_t offsetX = 0, offsetY = 0;   // the press in page units less the start anchors
    int32_t initX = 0, initY = 0;       // a text's own offsets at the start
    int32_t box[4] = {};                // left, right, top, bottom of the item at the start; moved with it
};
extern ItemDragStateRecord ItemDragState;
extern int32_t DragLastPointer[2];   // x, y of the pointer at the last step of any drag
extern int32_t MarqueeStart[2], MarqueeEnd[2];
extern uint8_t ItemDragActive, PageDragActive, MarqueeActive;

// The pointer moves this many pixels before a record follows it sideways or up and down.
constexpr int32_t DragStartDistance = 17;

bool CanDragHorizontally(const uint8_t* record);
bool CanDragVertically(const uint8_t* record);
// The record units per page unit of a drag: 254, 127 and 50.8 over the page's resolution, taken
// as 300 dots per inch when it is not positive.
double DragUnitScale(double numerator);

// Which part of the picked item lies at page x: 0 its first quarter (the drag moves the start), 2
// its last quarter (the end), 1 between (both). The halves: 1 for the right half (the end moves),
// 0 for the left (both). With askOnly the drag's switches are left alone.
int32_t PartOfItemAt(int32_t x, bool askOnly);
int32_t HalfOfItemAt(int32_t x, bool askOnly);
// The sideways limits of the dragged item: the neighbours of its staff row and voice.
void SetItemDragLimits();

// x, y: the press in view pixels, y negative downwards.
void BeginItemDrag(int32_t x, int32_t y);
void BeginMarquee(int32_t x, int32_t y);
void BeginScrollDrag(int32_t x, int32_t y);
void ItemDragStep();
void ItemDragEnd();
void MarqueeDragStep();
void MarqueeDragEnd();
void ScrollDragStep();
void ScrollDragEnd();

void ResetItemDrags();   // tests

// Escape during an item drag: the drag's idle step stops and the next edit saves no step of its
// own, so that Undo can put the item back where the drag found it.
void CancelItemDrag();
