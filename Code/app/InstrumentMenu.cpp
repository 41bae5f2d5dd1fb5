/*
 * Builds the menu for a clicked staff name and carries out the item chosen from it. Building
 * remembers the clicked icon in ClickedNameBox, and ChooseInstrumentMenuItem reads it back, so the
 * menu has to be built before a choice is made. Both steps work out the name boxes afresh from the
 * output page. Item positions tie the two together: the item of staff s is at s - 1, so any change
 * to the item order must be made on both sides.
 */
#include "app/InstrumentMenu.h"

#include "app/DialogLaunchers.h"
#include "platform/Cursors.h"
#include "platform/Messages.h"
#include "platform/MouseClicks.h"
#include "render/BraceGroups.h"
#include "render/StaffNames.h"
#include "render/StaffWalk.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/StaffMoves.h"

#include <algorithm>
#include <string>

// At -1 the box index comes out as -5, which the range checks refuse.
int32_t ClickedNameBox = -1;

namespace {

std::u16string Message(const char* key, int capacity)
{
    TCHAR text[256] = {};
    // One more than the capacity leaves room for the terminator, capped at the buffer's 256.
    getMessage(key, text, std::min(capacity + 1, 256));
    return text;
}

std::u16string Decimal(int32_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string OutputStaffName(int32_t staff)
{
    if (staff < 0 || staff >= PageStaffEntries)
        return {};
    const TCHAR* name = OutputPageData.staffNames[staff];
    int length = 0;
    // The length limit matters for a name that fills its whole entry without a terminator.
    while (length < StaffNameLength && name[length])
        ++length;
    return std::u16string(name, name + length);
}

} // namespace

std::vector<InstrumentMenuItem> BuildInstrumentMenu(int32_t staffCount, const std::vector<NameBox>& boxes,
                                                    int32_t clickedIcon,
                                                    const std::function<std::u16string(int32_t)>& staffName)
{
    std::vector<InstrumentMenuItem> items;
    const std::u16string space = Message("MGS_space", 7);
    for (int32_t s = 1; s < staffCount; ++s) {
        InstrumentMenuItem item;
        item.title = staffName ? staffName(s) : std::u16string();
        if (item.title.empty())
            item.title = Message("INST_STAVE", 255) + space + Decimal(s);
        items.push_back(item);
    }
    // With a staffCount of 5, staves 1 to 4 take positions 0 to 3, the separator 4 and the
    // instruments item 5.
    InstrumentMenuItem separator;
    separator.separator = true;
    items.push_back(separator);
    InstrumentMenuItem instruments;
    instruments.title = Message("MGS_instruments", 31);
    items.push_back(instruments);

    const int32_t b = clickedIcon - 4;
    if (b < 0 || b >= static_cast<int32_t>(boxes.size()))
        return items;   // no box of this page: nothing to mark
    const int32_t k = boxes[b].staff;
    if (k >= 1 && k < staffCount)
        items[k - 1].checked = true;
    // Counts the clicked box's neighbours of the same group, below and above; each scan stops at
    // the first other group.
    int32_t after = 0, before = 0;
    for (std::size_t i = b + 1; i < boxes.size() && boxes[i].group == boxes[b].group; ++i)
        ++after;
    for (int32_t i = b - 1; i >= 0 && boxes[i].group == boxes[b].group; --i)
        ++before;
    // The group must fit around the clicked staff's new place. With staffCount 6 and staves 2 and
    // 3 grouped, clicking 3 gives before = 1 and disables place 1; clicking 2 gives after = 1 and
    // disables place 5.
    for (int32_t i = 1; i < staffCount; ++i)
        if (i != k && (i <= before || staffCount - i <= after))
            items[i - 1].enabled = false;
    return items;
}

std::vector<NameBox> OutputPageNameBoxes()
{
    std::vector<NameBox> boxes;
    const int32_t count = std::clamp<int32_t>(StaffNameBoxCount, 0, std::min(StaffNameBoxCapacity, StaffRowTableSize));
    int32_t group = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Row 0 opens group 1 without being compared with a row before it. If only the third of
        // three rows is braced with its predecessor, the groups are 1, 2, 2.
        if (i == 0 || !IsStaffBracedWithPrevious(i, &OutputPageData))
            ++group;
        boxes.push_back({StaffNameTable[i].staff, group});
    }
    return boxes;
}

std::vector<InstrumentMenuItem> BuildOutputInstrumentMenu(int32_t clickedIcon)
{
    ClickedNameBox = clickedIcon;
    std::vector<InstrumentMenuItem> items =
        BuildInstrumentMenu(OutputPageData.staffCount, OutputPageNameBoxes(), clickedIcon, OutputStaffName);
    if (InstalledOutputWindowCalls.redrawOutputWindow)
        InstalledOutputWindowCalls.redrawOutputWindow();
    return items;
}

InstrumentMenuServices& InstrumentMenuHooks()
{
    static InstrumentMenuServices services;
    return services;
}

void ChooseInstrumentMenuItem(int32_t position)
{
    CancelMouseTracking();
    SetArrowCursor();
    const int32_t staffCount = OutputPageData.staffCount;
    // Tested before the box checks, so the instruments item works even when no valid box was
    // clicked.
    if (position == staffCount) {
        ShowInstSetupDialog();
        return;
    }
    const std::vector<NameBox> boxes = OutputPageNameBoxes();
    const int32_t b = ClickedNameBox - 4;
    // Position staffCount - 1 is the separator, so it is refused here too.
    if (position < 0 || position >= staffCount - 1 || b < 0 || b >= static_cast<int32_t>(boxes.size()))
        return;
    const OutputWindowCalls& calls = InstalledOutputWindowCalls;
    // The undo step has to be saved before the move, or it would hold the staves already moved.
    if (calls.saveUndoStep)
        calls.saveUndoStep();
    MoveStaffToPosition(boxes[b].staff, position + 1);
    if (calls.redrawOutputWindow)
        calls.redrawOutputWindow();
    if (InstrumentMenuHooks().clearUndoStepSaved)
        InstrumentMenuHooks().clearUndoStepSaved();
}
