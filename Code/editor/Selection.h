// The selection of the output view beside the score editor's own (the picked and the edited item,
// the multiple selection, the note flags): the current item's redraw box, the staff of the
// current item, the press's pending undo step; stave positions under a pointer height, the chord
// note under the pointer, the note flags' operations, the sign-magnitude offsets of records, and
// the redraws of the selection and of one item.
#pragma once

#include <cstdint>

// The edited item is the score editor's EditItemIndex, the multiple selection its
// SelectedItemList, the laid-out staff under the pointer its CurrentStaffRow.
extern int32_t CurrentItemBox[4];    // left, right, top, bottom (page units)
extern int32_t CurrentItemStaff;     // laid-out staff of the current item, -2 outside the staves
extern uint8_t EditUndoDue;          // the press has not saved its undo step yet
extern int32_t SelectedStaffName;    // 4 + the staff-name box a press selected, 0 none
extern int32_t LastNotePosition;     // stave position (TAB: string) of the chord note last picked
extern int32_t NotePosition;         // where a note drag has got to

// The stream record of a drawn item; null outside the table or its stream.
uint8_t* DrawnItemRecord(int32_t index);

// The note record's heads: count from byte 0, one byte each from byte 5.
int ChordNoteCount(const uint8_t* record);
// Writes the head count into byte 0, keeping the record kind in its low three bits.
void SetNoteCount(uint8_t* record, int count);
bool IsChordRecord(const uint8_t* record);
// The head's stave position (1-31), or on a TAB staff its string (the top 3 bits).
int HeadPosition(uint8_t head, bool tab);

// Whether the laid-out staff, or the staff of the drawn item, is a TAB staff (false outside).
bool IsTabStaff(int32_t staff);
bool DrawnItemOnTabStaff(int32_t index);

int32_t GetStaffBaseY(int32_t staff);
int32_t StavePositionAt(double y, int32_t staff, int32_t chordStaffOffset);
int32_t NoteUnderPointer(double y, int32_t staff, int32_t chordStaffOffset, const uint8_t* record);
int32_t NoteAtPointerPosition(double y, int32_t staff, int32_t chordStaffOffset, const uint8_t* record);
int32_t ChordStaffOffset(const uint8_t* record, int32_t staff);

void ToggleNoteSelection(int32_t note, const uint8_t* record);
// Whether the chord's note i is selected (never past the flags).
bool NoteSelected(int i);
// The first and last selected heads of the chord record, all of them when all are selected;
// -1 for both when none is.
void SelectedHeadRange(const uint8_t* record, int* low, int* high);
int32_t FirstSelectedNote(const uint8_t* record);
void SelectAllChordNotes();
void AddChordNoteSelection(int32_t note);
void SelectOnlyChordNote(int32_t note);
void ClearChordNoteSelection();
int32_t FirstSelectedItem();
int32_t LastSelectedItem();

int SignedByteValue(uint8_t b);
int SignedWordValue(uint16_t w);

// The keypad palette shows what the selection holds (installed by the keypad; empty: nothing).
extern void (*FollowSelectionHook)();
void FollowSelectionOnKeypad();

// Centres a drawn item in the output window when it lies outside the visible area (always when
// forced); screenBox, when given, receives the item's box on the screen (left, right, top, bottom).
void ScrollToItem(int32_t item, bool force, int32_t* screenBox);

// CurrentItemBox takes the drawn item's box; the item is prepared as the edited item with the
// picked item left as it was (and takes the box).
void TakeCurrentItemBox(int32_t index);
void PrepareDrawnItem(int32_t index);

void RedrawSelection();
void RedrawItemArea(int32_t left, int32_t top, int32_t right, int32_t bottom);

void ResetSelection();   // the view's part of the selection and the score editor's (tests)
