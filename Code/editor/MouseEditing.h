// The output view's click handler: from the button code, the modifier keys and what lies under
// the pointer, a press selects, extends or reduces the selection, copies an item, adds a note to a
// chord, starts a drag, opens the item's dialog or pops up a context menu. Also the pointer
// tracking that keeps the item and the laid-out staff under the pointer.
#pragma once

#include <cstdint>

struct MouseClickBlock;

extern uint8_t PlacingSymbol;          // a record waits to be placed by the next click
extern uint8_t KeypadInsertPending;    // the next click inserts a note made from the keypad
extern uint8_t ReplaceSelectedItem;    // a dialog opened from an item replaces that item

// The dialogs and menus a press opens, and the parts of the editing that other files own; each
// entry may stay empty (the press then does nothing more).
enum class ItemDialog { Clef, KeySignature, TimeSignature, BarRest, Text, ChordDiagram, Fingering, InstrumentSetup };
enum class ViewMenu { Create, BarLine, StaffInstrument };
struct MouseEditingServices {
    int32_t (*outputDragMode)() = nullptr;   // the "Output Drag Mode" setting; 0 when empty
    void (*openDialog)(ItemDialog dialog) = nullptr;
    void (*popUpMenu)(ViewMenu menu, int32_t staffNameIcon) = nullptr;
    // Whether the copy may replace the target; when empty, a copy replaces an item of its own class.
    bool (*recordMayReplace)(const uint8_t* copy, const uint8_t* target) = nullptr;
    // An Option-click with a line or text current: copied to the clipboard and pasted at the item
    // under the pointer.
    void (*copyToPointer)() = nullptr;
};
extern MouseEditingServices MouseEditingHooks;

// The pointer at view pixels x, y (y downwards): the item under it (PickedItemIndex, -1 none) and
// the laid-out staff nearest to it within a staff's reach (CurrentStaffRow, -1 none, -2 for an
// item under the pointer that lies outside the staves).
void TrackOutputPointer(int32_t x, int32_t y);
// The laid-out staff alone, as the pointer moves over the view with no button held.
void TrackOutputPointerStaff(int32_t y);

bool OutputViewClick(MouseClickBlock* block);

// The insertion caret at a page point: the drawn caret is kept in view pixels from the page's
// left edge, the insertion point is looked for at the page x.
void PutCaretAtPagePoint(double pageX, double pageY);

void ResetMouseEditing();   // tests
