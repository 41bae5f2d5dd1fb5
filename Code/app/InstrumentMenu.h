// The instrument menu of a clicked staff name: one item per staff of the page (the clicked staff's
// checked, the places its instrument's staves cannot move to disabled) and the instruments item,
// and carrying out the choice - the staff with the staves that belong with it moves to the chosen
// place, or the instrument set-up dialog opens.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One staff-name box of the output page: the staff it names and its group (boxes with equal
// groups belong to one instrument).
struct NameBox {
    int32_t staff = 0;
    int32_t group = 0;
};

struct InstrumentMenuItem {
    std::u16string title;
    bool separator = false;
    bool checked = false;
    bool enabled = true;
};

// The icon number of the clicked staff-name box (boxes are icons 4 upward).
extern int32_t ClickedNameBox;

// The items for a page of `staffCount` (its staff count value: staves 1 to staffCount - 1); the
// last item, at position staffCount, is the instruments item. staffName answers a staff's name
// (empty: it is shown as the staff text and its number).
std::vector<InstrumentMenuItem> BuildInstrumentMenu(int32_t staffCount, const std::vector<NameBox>& boxes,
                                                    int32_t clickedIcon,
                                                    const std::function<std::u16string(int32_t)>& staffName);

// The boxes of the current output page as the staff-name layout left them: braced staves of one
// system share a group.
std::vector<NameBox> OutputPageNameBoxes();
// The menu of the current output page for the clicked icon; remembers the icon.
std::vector<InstrumentMenuItem> BuildOutputInstrumentMenu(int32_t clickedIcon);

// What the choice needs of the editing: the undo step's flag is cleared once the move is done.
struct InstrumentMenuServices {
    std::function<void()> clearUndoStepSaved;
};
InstrumentMenuServices& InstrumentMenuHooks();

// Carries out the item at `position` of the menu built last.
void ChooseInstrumentMenuItem(int32_t position);
