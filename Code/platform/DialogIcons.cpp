/*
 * Looks up numbered icons in a fixed table and keeps the state of the two-state ones in
 * CurrentDialogRecord. Icon_GetSelect and Icon_SetSelect go through Icon_Lookup and act only when
 * the window given is the record's own; calls such as Icon_SetControlValue and Icon_SetText, to
 * which the setters lead, have empty bodies. The rest is small helpers: number conversion on top
 * of the text calls, arrow keys for a list, a table of standard fonts, and the splitting of menu
 * command numbers.
 */
#include "platform/DialogIcons.h"

#include "platform/Fonts.h"
#include "platform/Messages.h"
#include "platform/WindowLayer.h"

#include <cstring>
#include <string>

DialogRecord CurrentDialogRecord;

namespace {

struct IconMapping {
    int16_t icon, group, kind, index;
};

// Each row reads icon, group, kind, index: {37, 3, 3, 5} puts icon 37 in group 3 as a text field
// with index 5. Group and index of a two-state icon address the state table directly, so they must
// stay below 8 and 64.
const IconMapping kIconMap[] = {
    {1, 1, 0, 2},   {2, 1, 0, 5},   {5, 2, 0, 2},   {16, 0, 0, 2},  {18, 1, 0, 4},  {19, 1, 0, 8},
    {20, 0, 0, 8},  {22, 0, 0, 5},  {23, 0, 0, 6},  {24, 0, 0, 7},  {25, 1, 0, 3},  {27, 2, 0, 4},
    {28, 2, 0, 5},  {31, 3, 0, 2},  {35, 1, 0, 7},  {36, 2, 0, 6},  {37, 3, 3, 5},  {38, 0, 0, 4},
    {39, 0, 1, 11}, {40, 1, 4, 6},  {41, 1, 0, 12}, {44, 1, 0, 9},  {45, 2, 0, 7},  {46, 2, 0, 8},
    {47, 3, 0, 6},  {48, 3, 0, 7},
};

const struct {
    int32_t kind;
    StandardFont font;
} kStandardFonts[] = {
    {0, {u"Lucida Grande", 13, 0}}, {1, {u"Lucida Grande", 13, 1}}, {2, {u"Lucida Grande", 11, 0}},
    {3, {u"Lucida Grande", 10, 0}}, {4, {u"Geneva", 10, 2}},        {16, {u"Times", 15, 0}},
    {17, {u"Times", 15, 1}},
};

bool IsCurrentDialog(window_handle window)
{
    // A cleared record has window 0, so the lower bound keeps a 0 handle from matching it while no
    // dialog is open.
    return window >= 10 && window == CurrentDialogRecord.window;
}

void ReportTextFieldMisuse()
{
    reportMessage(nullptr, "ER_fieldnotnumber");
}

} // namespace

void ResetCurrentDialogRecord() { std::memset(&CurrentDialogRecord, 0, sizeof CurrentDialogRecord); }

int32_t Icon_Lookup(int32_t icon, int32_t* group, int32_t* kind)
{
    int32_t g = -1, k = -1, index = -1;
    // Numbers outside 1 to 48 skip the search, so a row added with a higher icon number needs this
    // bound raised too.
    if (icon - 1 >= 0 && icon - 1 <= 47)
        for (const IconMapping& m : kIconMap)
            if (m.icon == icon) {
                g = m.group;
                k = m.kind;
                index = m.index;
                break;
            }
    if (group)
        *group = g;
    if (kind)
        *kind = k;
    return index;
}

int32_t Icon_GetSelect(window_handle window, int32_t icon)
{
    if (!IsCurrentDialog(window))
        return 0;
    int32_t group, kind;
    int32_t index = Icon_Lookup(icon, &group, &kind);
    // An icon missing from the map has kind -1, so passing this test also means that group and
    // index came from a table row and can be used as subscripts.
    if (kind == IconKindTwoState)
        return CurrentDialogRecord.state[group][index];
    if (kind == IconKindTextField)
        ReportTextFieldMisuse();
    return 0;
}

void Icon_SetSelect(window_handle window, int32_t icon, int32_t value)
{
    if (!IsProgramWindow(window) || !IsCurrentDialog(window))
        return;
    int32_t group, kind;
    int32_t index = Icon_Lookup(icon, &group, &kind);
    if (kind == IconKindTextField) {
        ReportTextFieldMisuse();
    } else if (kind == IconKindTwoState) {
        CurrentDialogRecord.state[group][index] = int16_t(value);
        // The state is stored whatever the group, but a control is addressed only for the group
        // now current. With firstItem 10 and index 2 the item is 12.
        if (group == CurrentDialogRecord.currentGroup)
            Icon_SetControlValue(window, CurrentDialogRecord.firstItem + index, value ? 1 : 0);
    }
}

void Icon_Select(window_handle window, int32_t icon) { Icon_SetSelect(window, icon, 1); }
void Icon_Deselect(window_handle window, int32_t icon) { Icon_SetSelect(window, icon, 0); }

void* Icon_GetControl(window_handle, int32_t) { return nullptr; }
void Icon_SetControlValue(window_handle, int32_t, int32_t) {}
void Icon_Toggle(window_handle, int32_t) {}
bool Icon_Exists(window_handle, int32_t) { return false; }
void Icon_SetRadio(window_handle window, int32_t first, int32_t last, int32_t selected)
{
    for (int32_t item = first; item <= last; ++item)
        Icon_SetControlValue(window, item, item == selected ? 1 : 0);
}
void Icon_SetEnabled(void*, bool) {}
int32_t Icon_SetFocus(window_handle, int32_t) { return 0; }
void Icon_SetText(window_handle, int32_t, const TCHAR*) {}
void Icon_WriteText(window_handle, int32_t, const TCHAR*) {}

void Icon_GetText(window_handle, int32_t, TCHAR* buffer, int32_t length)
{
    if (buffer && length > 0)
        buffer[0] = 0;
}

void Icon_SetNumber(window_handle window, int32_t item, int32_t number)
{
    std::u16string text;
    for (char c : std::to_string(number))
        text += char16_t(c);
    Icon_SetText(window, item, text.c_str());
}

int32_t Icon_GetNumber(window_handle window, int32_t item)
{
    TCHAR text[32];
    Icon_GetText(window, item, text, 32);
    int32_t value = 0;
    bool negative = text[0] == u'-';
    // Reads digits up to the first other character: "-12x" gives -12, and text without digits
    // gives 0. As Icon_GetText leaves the buffer empty, the result here is 0.
    for (const TCHAR* p = text + (negative ? 1 : 0); *p >= u'0' && *p <= u'9'; ++p)
        value = value * 10 + (*p - u'0');
    return negative ? -value : value;
}

double Icon_GetReal(window_handle window, int32_t item) { return Icon_GetNumber(window, item); }
void Icon_SelectText(window_handle, int32_t, int32_t, int32_t) {}

bool Icon_GetBox(window_handle, int32_t, int32_t box[4])
{
    if (box)
        box[0] = box[1] = box[2] = box[3] = 0;
    return false;
}

int32_t Icon_GetData(void*, int32_t, uint32_t) { return 0; }
void Icon_RefreshWindow(window_handle) {}
void Icon_AppendItems(window_handle, int32_t) {}
void Icon_TidyNumberFields(window_handle) {}
const char* Icon_TextForControl(const TCHAR* text) { return WideToNarrow(text, 0); }
int32_t Dialog_ItemCount(window_handle) { return 0; }

bool List_HandleArrowKey(ListSelection* list, int32_t keyCode, int32_t fontKind)
{
    if (!list || list->selected < 0 || list->selected >= list->rows)
        return false;
    int32_t target = list->selected;
    // With 3 rows and row 1 selected, key 125 moves to row 2; pressed again it fails the bound,
    // and the call returns false with font and selection untouched.
    if (keyCode == 125 && list->selected + 1 < list->rows)
        ++target;
    else if (keyCode == 126 && list->selected > 0)
        --target;
    else
        return false;
    // The list is redrawn in the caller's font with the new cell selected.
    Font_SetStandardFont(fontKind);
    list->selected = target;
    return true;
}

bool StandardFontForKind(int32_t kind, StandardFont* font)
{
    for (const auto& entry : kStandardFonts)
        if (entry.kind == kind) {
            // A null font turns the call into a plain test of whether the kind exists.
            if (font)
                *font = entry.font;
            return true;
        }
    return false;
}

void Font_SetStandardFont(int32_t kind)
{
    StandardFont font;
    // An unknown kind leaves the current font alone. Font_SetFont is given style before size, the
    // reverse of the member order in StandardFont.
    if (StandardFontForKind(kind, &font))
        Font_SetFont(font.face, font.style, font.size);
}

void GetWindowBox(window_handle window, WindowBox* box, int32_t form)
{
    if (form == 0 && box)
        Wimp_GetContentBox(window, box, 0);
}

void BeginBusy() {}
void EndBusy() {}

MenuCommandTarget DecodeMenuCommand(int32_t command)
{
    // 12805 gives menu 128 and item 5, 12800 gives menu 128 and item 0, and 12799 stays whole with
    // item -1.
    if (command >= 12800)
        return {command / 100, command % 100};
    return {command, -1};
}

void AppendMenuItem(void*, const TCHAR*, int32_t) {}
void InsertMenuItemAt(void*, const TCHAR*, int32_t, int32_t) {}
void SetMenuItemEnabled(int32_t command, bool) { (void)DecodeMenuCommand(command); }
