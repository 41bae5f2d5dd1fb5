/*
 * Holds the keypad's buttons and command table and keeps the two in step. Buttons are laid out by
 * family first, in a fixed index order of five tabs, four voices, the switch and then the keys;
 * SelectKeypadLayout then gives each key its code and state from the chosen layout's table row and
 * the lit flags. All of this is global state, and the window is reached through optional hooks, so
 * the records are kept even with no window installed. The first selection of a tab lays nothing
 * out itself, so a relayout has to come before it.
 */
#include "KeypadLayouts.h"

#include "platform/Messages.h"
#include "platform/MouseClicks.h"

#include <cstdio>
#include <cstring>
#include <string_view>

// Key k of layout n is entry 18 * n + k, so the order and number of entries matter: the extended
// layout starts at entry 90. Category 9 marks a place without a command, whose button is disabled.
const KeypadCommandEntry KeypadCommandTable[KeypadCommandEntries] = {
    // Tab 1: articulations, accidentals and the common note values.
    {16, 8}, {6, 0}, {8, 0}, {7, 0}, {14, 4}, {13, 4}, {12, 4}, {81, 0}, {0, 1}, {3, 1}, {4, 1}, {80, 0},
    {74, 1}, {2, 1}, {1, 1}, {29, 0}, {128, 0}, {5, 3},
    // Tab 2: grace and cue notes, the rare note values, dots and the bar rest.
    {16, 8}, {87, 0}, {51, 0}, {52, 9}, {76, 9}, {54, 1}, {55, 9}, {81, 0}, {57, 1}, {56, 1}, {75, 9}, {80, 0},
    {5, 3}, {59, 3}, {58, 3}, {73, 0}, {134, 1}, {18, 9},
    // Tab 3: beaming and the stem.
    {16, 8}, {60, 9}, {63, 2}, {18, 9}, {61, 2}, {62, 2}, {18, 9}, {81, 0}, {64, 9}, {65, 9}, {18, 9}, {80, 0},
    {66, 9}, {67, 9}, {68, 9}, {18, 9}, {146, 9}, {69, 0},
    // Tab 4: the other articulations.
    {16, 8}, {6, 0}, {8, 0}, {7, 0}, {31, 9}, {32, 0}, {33, 0}, {81, 0}, {34, 0}, {35, 0}, {36, 0}, {80, 0},
    {9, 0}, {37, 9}, {38, 9}, {18, 9}, {131, 8}, {39, 0},
    // Tab 5: every accidental.
    {16, 8}, {40, 4}, {41, 4}, {18, 9}, {14, 4}, {13, 4}, {12, 4}, {81, 0}, {42, 4}, {43, 9}, {44, 9}, {80, 0},
    {45, 4}, {46, 9}, {47, 9}, {18, 9}, {132, 4}, {48, 9},
    // The extended layout, four rows.
    {16, 8}, {6, 0}, {8, 0}, {7, 0}, {9, 0}, {34, 0}, {35, 0}, {36, 0}, {32, 0}, {33, 0}, {39, 0}, {131, 8},
    {14, 4}, {13, 4}, {12, 4}, {40, 4}, {41, 4}, {42, 4}, {45, 4}, {18, 9}, {18, 9}, {18, 9}, {54, 1}, {134, 1},
    {4, 1}, {3, 1}, {0, 1}, {1, 1}, {2, 1}, {74, 1}, {57, 1}, {56, 1}, {5, 3}, {59, 3}, {58, 3}, {29, 0},
    {128, 0}, {63, 2}, {61, 2}, {62, 2}, {69, 0}, {87, 0}, {73, 0}, {51, 0},
};

// Records count only up to the array's count. LayOutKeypadButtons fills one array and leaves the
// other with a count of 0.
KeypadButton CompactKeypadButtons[CompactKeypadCapacity];
int32_t CompactKeypadCount = 0;
KeypadButton ExtendedKeypadButtons[ExtendedKeypadCapacity];
int32_t ExtendedKeypadCount = 0;

int32_t CurrentKeypadLayout = -1;
int32_t CurrentKeypadVoice = -1;
uint8_t KeypadLitFlags[256] = {};
int32_t KeypadTrackedButton = -1;
uint8_t UseVantorelleKeypad = 0;
uint8_t ViewPalette = 0;
KeypadWindowCalls KeypadWindowHooks;

namespace {

struct GlyphOfCode {
    uint8_t code;
    const char* glyph;
};
constexpr GlyphOfCode Glyphs[] = {
    {0, "crotchet"}, {1, "quaver"}, {2, "semiquaver"}, {3, "minim"}, {4, "semib"}, {74, "demisemiquaver"},
    {57, "hemidemisemiquaver"}, {56, "semihemidemisemiquaver"}, {54, "breve"}, {134, "barrest"}, {5, "dot"},
    {59, "doubledot"}, {58, "tripledot"}, {6, "accent"}, {7, "tenuto"}, {8, "staccato"}, {9, "pause"},
    {32, "marcato"}, {33, "staccatissimo"}, {34, "plus"}, {35, "upbow"}, {36, "downbow"}, {39, "harmoniccircle"},
    {131, "noarticulation"}, {14, "natural"}, {13, "sharp"}, {12, "flat"}, {40, "doublesharp"}, {41, "doubleflat"},
    {42, "naturalsharp"}, {45, "naturalflat"}, {132, "noaccidental"}, {61, "startbeam"}, {62, "midbeam"},
    {63, "nobeam"}, {29, "tie"}, {128, "rest"}, {69, "flipstem"}, {73, "togglecuesize"},
    {87, "appoggiatura_option2"}, {51, "crossnotehead"}, {16, "escape"}, {81, "palettechange1"},
    {80, "palettechange_next"},
};

// Null for a code without an image, such as 18, which fills the empty places of the table.
const char* GlyphOf(int code)
{
    for (const GlyphOfCode& g : Glyphs)
        if (g.code == code)
            return g.glyph;
    return nullptr;
}

// The image names of every button of every layout ("keypad_" + glyph), built once.
struct GlyphNameTable {
    // Every layout gets room for the larger family, and unused names stay empty. The 40 bytes hold
    // the 7 characters of the prefix, up to 31 of the glyph and the terminator.
    char names[6][ExtendedKeypadCapacity][40] = {};
    GlyphNameTable()
    {
        for (int layout = 0; layout < 6; ++layout) {
            const bool extended = layout == KeypadExtendedLayout;
            for (int i = 0; i < (extended ? ExtendedKeypadCapacity : CompactKeypadCapacity); ++i) {
                char glyph[32] = {};
                // The first five buttons of the extended layout get no name, nor does button 9 in
                // either family.
                if (i < 5 && !extended)
                    std::snprintf(glyph, sizeof glyph, "tab%d_grey", i + 1);
                else if (i >= 5 && i < 9)
                    std::snprintf(glyph, sizeof glyph, "voice%d_off", i - 4);
                else if (i >= KeypadFirstKey) {
                    const KeypadCommandEntry* e = KeypadEntry(layout, i - KeypadFirstKey);
                    if (e && e->category != KeypadNoCommand && GlyphOf(e->code))
                        std::snprintf(glyph, sizeof glyph, "%s", GlyphOf(e->code));
                }
                if (glyph[0])
                    std::snprintf(names[layout][i], sizeof names[layout][i], "keypad_%s", glyph);
            }
        }
    }
};

const GlyphNameTable& GlyphNames()
{
    // Built on the first call and kept until the program ends, so the pointers KeypadGlyphName
    // hands out stay valid.
    static const GlyphNameTable table;
    return table;
}

bool InCurrentFamily(int32_t layout)
{
    // Layout -1 counts as tabbed here. A first selection of a tab is therefore no change of
    // family, while a first selection of layout 5 is one.
    return (layout == KeypadExtendedLayout) == (CurrentKeypadLayout == KeypadExtendedLayout);
}

} // namespace

int32_t KeypadKeyCount(int32_t layout)
{
    return layout == KeypadExtendedLayout ? KeypadExtendedKeys : KeypadTabKeys;
}

int32_t KeypadCommandEntryIndex(int32_t layout, int32_t key)
{
    // Without the key check, key 18 of tab 0 would read key 0 of tab 1.
    if (layout < 0 || layout > KeypadExtendedLayout || key < 0 || key >= KeypadKeyCount(layout))
        return -1;
    return KeypadTabKeys * layout + key;
}

const KeypadCommandEntry* KeypadEntry(int32_t layout, int32_t key)
{
    const int32_t e = KeypadCommandEntryIndex(layout, key);
    return e < 0 ? nullptr : &KeypadCommandTable[e];
}

const KeypadCommandEntry* KeypadEntryOfButton(int32_t layout, int32_t index)
{
    // Buttons 0 to 9 give a negative key, which KeypadEntry answers with null.
    return KeypadEntry(layout, index - KeypadFirstKey);
}

const char* KeypadGlyphName(int32_t layout, int32_t index)
{
    const int32_t size = layout == KeypadExtendedLayout ? ExtendedKeypadCapacity : CompactKeypadCapacity;
    if (layout < 0 || layout > KeypadExtendedLayout || index < 0 || index >= size)
        return "";
    return GlyphNames().names[layout][index];
}

KeypadButton* CurrentKeypadButtons(int32_t* count)
{
    if (CurrentKeypadLayout < KeypadExtendedLayout) {
        *count = CompactKeypadCount;
        return CompactKeypadButtons;
    }
    *count = ExtendedKeypadCount;
    return ExtendedKeypadButtons;
}

KeypadButton* GetWindowKeypadButtons(window_handle window, int32_t* count)
{
    if (IsRealWindowHandle(window) && window == KeypadWindow)
        return CurrentKeypadButtons(count);
    *count = 0;
    return nullptr;
}

void AddKeypadButton(KeypadButton* array, int32_t* count, int32_t left, int32_t top, int32_t width, int32_t height,
                     int32_t code)
{
    // The capacity is found from the array's address, and anything but the compact array is taken
    // as the extended one. Callers must pass one of these two.
    const int32_t capacity = array == CompactKeypadButtons ? CompactKeypadCapacity : ExtendedKeypadCapacity;
    if (*count >= capacity)
        return;
    KeypadButton& b = array[*count];
    b = KeypadButton{};
    b.left = left;
    b.top = top;
    // Stored as the offset of the last unit inside the button: a width of 28 is kept as 27.
    b.widthLess1 = width - 1;
    b.heightLess1 = height - 1;
    b.code = code;
    // The hook gets the index of the record just filled, so the count goes up only afterwards.
    if (KeypadWindowHooks.placeButton)
        KeypadWindowHooks.placeButton(*count, left, top, width, height);
    ++*count;
}

void LayOutKeypadButtons(bool extended)
{
    // Both counts are cleared, so the family not in use has no buttons. SetKeypadTabButton relies
    // on this to do nothing in the extended layout.
    CompactKeypadCount = 0;
    ExtendedKeypadCount = 0;
    KeypadButton* a = extended ? ExtendedKeypadButtons : CompactKeypadButtons;
    int32_t* n = extended ? &ExtendedKeypadCount : &CompactKeypadCount;
    for (int t = 0; t < 5; ++t) {
        // The extended family shows no tabs, but still adds them, above the visible content at y
        // -100. That keeps the voices at index 5 and the keys at index 10 in both families.
        if (extended)
            AddKeypadButton(a, n, 1 + 22 * t, -100, 22, 25, 256 + t);
        else
            AddKeypadButton(a, n, 6 + 20 * t, 2, 20, 18, 256 + t);
    }
    for (int v = 0; v < 4; ++v) {
        if (extended)
            AddKeypadButton(a, n, 236 + 20 * v, 93, 20, 18, 512 + v);
        else
            AddKeypadButton(a, n, 6 + 20 * v, 169, 20, 18, 512 + v);
    }
    // The switch ends exactly in the content's lower right corner: 327 + 9 = 336 and 103 + 9 =
    // 112, or 103 + 9 = 112 and 180 + 9 = 189.
    if (extended)
        AddKeypadButton(a, n, 327, 103, 9, 9, 517);
    else
        AddKeypadButton(a, n, 103, 180, 9, 9, 517);
    if (extended) {
        // Twelve keys to a row, so key 13 lands at x 28, y 28. Code 18 is a placeholder until
        // SelectKeypadLayout writes the real codes.
        for (int k = 0; k < KeypadExtendedKeys; ++k)
            AddKeypadButton(a, n, 28 * (k % 12), 28 * (k / 12), 28, 28, 18);
        return;
    }
    for (int k = 0; k < 12; ++k)
        AddKeypadButton(a, n, 28 * (k % 4), 25 + 28 * (k / 4), 28, 28, 18);
    for (int k = 12; k < 15; ++k)
        AddKeypadButton(a, n, 28 * (k - 12), 109, 28, 28, 18);
    // Key 15 is two rows high and key 16 two columns wide, so the last three are placed one by
    // one. They must stay in table order, because a key's number is its button index less 10.
    AddKeypadButton(a, n, 84, 109, 28, 56, 18);
    AddKeypadButton(a, n, 0, 137, 56, 28, 18);
    AddKeypadButton(a, n, 56, 137, 28, 28, 18);
}

void KeypadContentSize(bool extended, int32_t* width, int32_t* height)
{
    *width = extended ? 336 : 112;
    *height = extended ? 112 : 189;
}

void RelayoutKeypadWindowFor(bool extended)
{
    int32_t width = 0, height = 0;
    KeypadContentSize(extended, &width, &height);
    // Resizing takes every button off the window, so it has to come before the layout that places
    // them again.
    if (KeypadWindowHooks.resizeContent)
        KeypadWindowHooks.resizeContent(width, height);
    LayOutKeypadButtons(extended);
}

void RelayoutKeypadWindow()
{
    RelayoutKeypadWindowFor(UseVantorelleKeypad);
}

void RedrawKeypadButton(const KeypadButton* array, int32_t index)
{
    if ((array == CompactKeypadButtons || array == ExtendedKeypadButtons) && KeypadWindowHooks.updateButton)
        KeypadWindowHooks.updateButton(index);
}

void RedrawKeypadButtonLocked(window_handle, const KeypadButton* array, int32_t index)
{
    // For callers that do not hold the drag mutex; SelectKeypadLayout holds it already and calls
    // RedrawKeypadButton directly.
    LockDragMutex();
    RedrawKeypadButton(array, index);
    UnlockDragMutex();
}

void SetKeypadTabButton(int32_t tab, bool down)
{
    if (tab < 0 || tab >= 5 || tab >= CompactKeypadCount)
        return;
    LockDragMutex();
    CompactKeypadButtons[tab].state = down ? KeypadDown : KeypadUp;
    RedrawKeypadButton(CompactKeypadButtons, tab);
    UnlockDragMutex();
}

bool KeypadTabHasLitCodes(int32_t tab)
{
    if (tab < 0 || tab >= 5)
        return false;
    // Codes can stand in several tabs: a lit 5 makes both tab 0 and tab 1 answer true.
    for (int n = 0; n < KeypadTabKeys; ++n)
        if (KeypadLitFlags[KeypadCommandTable[KeypadTabKeys * tab + n].code])
            return true;
    return false;
}

void SelectKeypadLayout(int32_t layout)
{
    if (layout < 0 || layout > KeypadExtendedLayout)
        return;
    // Done before the mutex is taken below, since SetKeypadTabButton locks it for itself.
    for (int t = 0; t < 5; ++t)
        SetKeypadTabButton(t, false);
    if (!InCurrentFamily(layout)) {
        // Set ahead of the relayout and redraw, so that a hook asking for the current buttons gets
        // the new family's array.
        CurrentKeypadLayout = layout;
        RelayoutKeypadWindowFor(layout == KeypadExtendedLayout);
        if (KeypadWindowHooks.redrawWindow)
            KeypadWindowHooks.redrawWindow();
    } else {
        CurrentKeypadLayout = layout;
    }
    // Has to follow the relayout, which builds fresh records in the up state and would lose this
    // one.
    if (layout < KeypadExtendedLayout)
        SetKeypadTabButton(layout, true);

    LockDragMutex();
    int32_t count = 0;
    KeypadButton* buttons = CurrentKeypadButtons(&count);
    // The bound on count covers buttons that were not laid out yet: with a count of 0 no key is
    // touched.
    for (int n = 0; n < KeypadKeyCount(layout) && KeypadFirstKey + n < count; ++n) {
        const KeypadCommandEntry& e = *KeypadEntry(layout, n);
        KeypadButton& b = buttons[KeypadFirstKey + n];
        b.code = e.code;
        // Key 0, the clearing key, takes its code here but keeps the state it has.
        if (e.category == KeypadNoCommand)
            b.state = KeypadDisabled;
        else if (n > 0)
            b.state = KeypadLitFlags[e.code] ? KeypadDown : KeypadUp;
        RedrawKeypadButton(buttons, KeypadFirstKey + n);
    }
    // Runs on the first selection after start-up or ResetKeypad and makes voice 0, whose button
    // has index 5, the current one.
    if (CurrentKeypadVoice == -1) {
        CurrentKeypadVoice = 0;
        if (count > 5) {
            buttons[5].state = KeypadDown;
            RedrawKeypadButton(buttons, 5);
        }
    }
    UnlockDragMutex();
    CurrentKeypadLayout = layout;
}

void KeypadTooltipText(int32_t index, TCHAR* text, int capacity)
{
    if (!text || capacity <= 0)
        return;
    // Emptied first, so that each early return below leaves no text.
    text[0] = 0;
    char key[40] = {};
    if (index < 0)
        return;
    if (index == 0) {
        std::snprintf(key, sizeof key, "SIBPAL_TOOLTIPS_H");
    } else if (index < KeypadFirstKey) {
        // The number is one above the index: button 1 asks for H2 and button 9 for H10.
        std::snprintf(key, sizeof key, "SIBPAL_TOOLTIPS_H%d", index + 1);
    } else {
        int32_t count = 0;
        const KeypadButton* buttons = CurrentKeypadButtons(&count);
        if (index >= count)
            return;
        const KeypadButton& b = buttons[index];
        if (b.code == 18 || b.code == 146 || b.state == KeypadDisabled)
            return;
        int tab = CurrentKeypadLayout, position = index - KeypadFirstKey;
        // The message keys are numbered by tab, so an extended key borrows the text of the first
        // tab entry with its code. Code 9 is found at entry 66, which is tab 3, position 12, and
        // gives a key ending in 413.
        if (CurrentKeypadLayout == KeypadExtendedLayout) {
            tab = -1;
            for (int e = 0; e < 5 * KeypadTabKeys && tab < 0; ++e)
                if (KeypadCommandTable[e].code == b.code) {
                    tab = e / KeypadTabKeys;
                    position = e % KeypadTabKeys;
                }
            if (tab < 0)
                return;
        }
        std::snprintf(key, sizeof key, "SIBPAL_TOOLTIPS_%i%02i", tab + 1, position + 1);
    }
    lookupMessage(MessageTableReference, key, text, capacity);
    // A message reading Unused marks a place without a tooltip, so it is turned into empty text.
    if (std::u16string_view(text) == u"Unused")
        text[0] = 0;
}

// Counts of 0 put the old button records out of reach without wiping them. The hooks go too, so a
// window has to install its calls again before the next layout. UseVantorelleKeypad and
// ViewPalette keep their values.
void ResetKeypad()
{
    CompactKeypadCount = 0;
    ExtendedKeypadCount = 0;
    CurrentKeypadLayout = -1;
    CurrentKeypadVoice = -1;
    std::memset(KeypadLitFlags, 0, sizeof KeypadLitFlags);
    KeypadTrackedButton = -1;
    KeypadWindowHooks = KeypadWindowCalls{};
}
