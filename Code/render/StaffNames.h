// Staff names left of the staff rows of a page: the clickable name boxes of the output view, the
// full name where a staff first appears and its abbreviation later, and the group names of braces.
#pragma once

#include "render/BraceGroups.h"
#include "score/OutputWindowState.h"   // CurrentStaffRow, the editor's current staff row

#include <cstdint>

struct PageData;

constexpr int StaffNameBoxCapacity = 128;
struct StaffNameBox {
    std::int16_t top = 0, left = 0, bottom = 0, right = 0;   // view units
};
extern StaffNameBox StaffNameBoxes[StaffNameBoxCapacity];
extern std::int32_t StaffNameBoxCount;
// The row whose name the pointer is over (-1: none).
extern std::int32_t HoveredStaffNameRow;

bool ComputeStaffNameLayout();
bool DrawStaffNamesAndMarks(int textPreset, StaffGroupMarkQueue* queue, const PageData* page, bool performance);
// groupY 0 draws the row's own name; otherwise the group name at that y (upwards).
void DrawStaffName(int colour, int textPreset, int row, const PageData* page, bool performance, int groupY);
void ResetStaffNames();
