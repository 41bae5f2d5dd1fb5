// The three drags of the output view: the item drag (a chord's selected heads up and down by
// stave positions, a text's or a slur's offsets), run from the idle table at each timer tick; the
// area selection; and the scroll drag, with their begin, step and end routines.
#pragma once

#include <cstdint>

struct ItemDragStateRecord {
    uint8_t movesStart = 1, movesEnd = 1;
    uint8_t xStarted = 0, yStarted = 0;
    int32_t anchorX = 0, anchorY = 0;   // pointer (view pixels, y negative downwards) at the last move
    int32_t initX = 0, initY = 0;       // a text's own offsets at the start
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
