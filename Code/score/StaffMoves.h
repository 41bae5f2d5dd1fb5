// Staff moves and instrument changes on the current output page: one system's part of a staff's
// stream, moving it to another staff, exchanging staves, a new staff for one system, renaming, and
// keeping the page starts and the staff-name labels in step.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

// The label (index into the staff-name labels) the user picked.
extern int32_t CurrentStaffLabel;
// The name a staff is to receive.
extern TCHAR NewInstrumentName[128];

void FindSystemSpan(int32_t page, int32_t system, int32_t staff, int32_t* start, int32_t* end);
// False (the column unchanged past 400 pages) when the stream starts more pages than the table holds.
bool RebuildPageStartColumn(int32_t staff);
bool MoveSystemBetweenStaves(int32_t fromStaff, int32_t toStaff, int32_t system);
void RefreshStaffNameLayout();
bool IsStaffEmpty(int32_t staff);
bool StaffShownLaterInSystem(int32_t staff);
bool StaffShownEarlierInSystem(int32_t staff);
void SelectStaffLabel(int32_t system, int32_t staff);
void ChangeStaffInSystem(int32_t staff, int32_t target, bool clearLabels);
void MoveStaffToPosition(int32_t fromStaff, int32_t toStaff);
// The score's slot count (one more than the highest staff number).
int32_t ScoreSlotCount();
