#include "StaffNames.h"

#include "PageDrawing.h"
#include "PartAbbreviations.h"
#include "ScorePrimitives.h"
#include "ScoreTextDrawing.h"
#include "ScoreView.h"
#include "StaffWalk.h"
#include "platform/Fonts.h"
#include "platform/Messages.h"
#include "score/BarsAndSystems.h"
#include "score/OutputPageLayout.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cstdio>
#include <string>

StaffNameBox StaffNameBoxes[StaffNameBoxCapacity];
std::int32_t StaffNameBoxCount = 0;
std::int32_t HoveredStaffNameRow = -1;

namespace {
int rowCount() { return std::clamp<int>(OutputStaffNameCount, 0, std::min(StaffRowTableSize, StaffNameBoxCapacity)); }

// The staff shows its full name where it first appears: no earlier row of this first page shows
// it, or the score model finds no content of it before this page (the page laid out, which a
// printed page not shown is too).
bool firstAppearance(int row)
{
    const int staff = StaffNameTable[row].staff;
    bool earlierRow = false;
    for (int r = 0; r < row; ++r) earlierRow = earlierRow || StaffNameTable[r].staff == staff;
    if (earlierRow) return false;
    if (LaidOutScorePage() <= 1) return true;
    return StaffHasNoEarlierContent(row);
}

std::u16string fullName(const PageData* page, int staff)
{
    if (!page || staff < 0 || staff >= PageStaffEntries) return {};
    const TCHAR* n = page->staffNames[staff];
    // The scan stops at StaffNameLength, so a name that fills its entry needs no terminating zero.
    int length = 0;
    while (length < StaffNameLength && n[length]) ++length;
    return std::u16string(n, n + length);
}
}

bool ComputeStaffNameLayout()
{
    const int count = rowCount();
    for (int i = 0; i < count; ++i) {
        const StaffNameRow& r = StaffNameTable[i];
        const bool braced = IsStaffInBraceGroup(i, &OutputPageData);
        StaffNameBox box;
        box.left = 5;
        box.top = std::int16_t(PageToViewLength(r.middle) - 11);
        box.bottom = std::int16_t(PageToViewLength(r.middle) + 13);
        box.right = std::int16_t(std::max(PageToViewLength(braced ? r.left - 12 : r.left - 1), 32.0));
        // Keeps the box at least 32 wide: a right edge of 34 is less than 5 + 32, so the box
        // becomes 0 to 32.
        if (box.right < box.left + 32) box.left = 0, box.right = 32;
        StaffNameBoxes[i] = box;
    }
    StaffNameBoxCount = count;
    return true;
}

void DrawStaffName(int colour, int textPreset, int row, const PageData* page, bool performance, int groupY)
{
    if (row < 0 || row >= StaffRowTableSize) return;
    const StaffNameRow& r = StaffNameTable[row];
    bool first = firstAppearance(row);
    // A group name is full only if each row up to the top of its brace appears first: with 5
    // braced to 4 and 4 to 3, rows 5, 4 and 3 are tested.
    if (groupY != 0)
        for (int above = row; first && above > 0 && IsStaffBracedWithPrevious(above, page); --above)
            first = firstAppearance(above - 1);
    std::u16string text = first ? fullName(page, r.staff) : std::u16string(GetPartAbbreviation(r.staff));
    const bool onScreen = !IsPrintPass();
    // On screen, a nameless current or hovered row shows a message with its staff number; in print
    // it stays blank.
    if (onScreen && groupY == 0 && (row == CurrentStaffRow || row == HoveredStaffNameRow) && text.empty()) {
        TCHAR message[257] = {};
        getMessage(first ? "INST_STAVE" : "INST_STAVEABBR", message, 256);
        text = std::u16string(message) + u" ";
        char number[16];
        std::snprintf(number, sizeof number, "%d", r.staff);
        for (const char* c = number; *c; ++c) text.push_back(char16_t(*c));
        if (colour == 7) colour = 3;
    }
    if (text.empty()) return;
    if (performance && onScreen) colour = 7;
    // y runs upwards while middle runs down: a middle of 100 gives -104.
    const double y = groupY == 0 ? -(r.middle + 4.0) : groupY;
    if (groupY != 0 && onScreen && CurrentStaffRow >= 0 && CurrentStaffRow < StaffRowTableSize) {
        const double rowY = StaffRowTables.middle[CurrentStaffRow];
        // Turns groupY back to a downward position and drops the group name near the current row,
        // which shows its own name even inside a brace. With groupY -206 and a middle of 230 the
        // distance is 30, so nothing is drawn.
        if (std::abs(-6 - groupY - rowY) <= 40) return;
    }
    const bool braced = IsStaffInBraceGroup(row, page);
    // With left at 60 the name ends at 58, or at 48 beside a brace; it never ends left of 31.
    const double x = std::max(braced ? r.left - 19.0 : r.left - 9.0, 24.0) + 7;
    SetDrawColourIndex(colour);
    // Right-aligned: the name ends at x.
    DrawScoreText(text.c_str(), colour, textPreset, nullptr, true, true, x, y, true, -1);
}

bool DrawStaffNamesAndMarks(int textPreset, StaffGroupMarkQueue* queue, const PageData* page, bool performance)
{
    const int count = rowCount();
    for (int j = 0; j < count; ++j) {
        if (IsStaffInBraceGroup(j, page) && !(j == CurrentStaffRow && !IsPrintPass())) continue;
        int colour;
        if (HoveredStaffNameRow == j) colour = 56;
        else if (performance || j == CurrentStaffRow) colour = 7;
        else colour = ShadeColourIndex(0);
        DrawStaffName(colour, textPreset, j, page, performance, 0);
    }
    // Drawing empties the caller's queue, last mark first, so it must be refilled before another
    // call.
    while (queue && !queue->empty()) {
        DrawStaffGroupBrace(queue->back(), page, performance);
        queue->pop_back();
    }
    return true;
}

void ResetStaffNames()
{
    StaffNameBoxCount = 0;
    CurrentStaffRow = HoveredStaffNameRow = -1;
}
