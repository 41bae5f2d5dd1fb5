// The page manager worked with the mouse: pointer tracking, the click handler, the drag of an
// unread entry, the folding of score groups, removal and restoration of entries and groups, and
// the command that opens and closes the page manager.
#pragma once

#include <cstdint>

struct MouseClickBlock;

void PageManagerPointerMove(int32_t x, int32_t y, int paneFlags);
void PageManagerClick(MouseClickBlock* block);
void PageEntryDragMove();
void PageEntryDragEnd();
void ToggleScoreGroup();
void TogglePageManager();
int PageManagerKeyPress(int32_t key);

// The selection after a plain, Command- or Shift-click on row k (-1 beside the rows).
void ClickSelectEntry(int32_t k, bool command, bool shift);
// The check box of entry k (all selected unread entries when k is one of several).
void ToggleEntryCheckBox(int32_t k);
// The delete or undelete button of entry k, and of the group whose header starts at g.
void RemoveOrRestoreEntry(int32_t k);
void RemoveOrRestoreGroup(int32_t g);

// Makes the page manager window's click handler this file's (the window layer's dispatch).
void InstallPageManagerClicks();
