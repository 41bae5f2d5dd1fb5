// The handwriting window's own menus: panels of labelled rows under a canvas button or at the pen,
// their command ids and labels, the instrument table, layout into the view, hit tests and
// highlights, the dispatch of a chosen item, and the chord-name menu built level by level.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>
#include <string>

constexpr uint16_t kMenuSeparator = 10001, kMenuColumnBreak = 10002, kMenuNoItem = 10003, kMenuNoHighlight = 10004,
                   kMenuEnd = 10005;
constexpr int32_t kMenuRowHeight = 48, kMenuSeparatorHeight = 24, kMenuCellWidth = 100, kMenuMargin = 8,
                  kMenuColumnGap = 48, kMenuSideGap = 80, kMaxHandMenus = 10;
// The labels' face and size, and how far in from its item's left a label starts (the tick before it).
constexpr char16_t kMenuLabelFace[] = u"Times";
constexpr int32_t kMenuLabelSize = 20, kMenuLabelInset = kMenuMargin + 16;

enum HandMenuItemFlag : uint16_t {
    kMenuItemEnabled = 1, kMenuItemChecked = 2, kMenuItemHighlighted = 4, kMenuItemBold = 8, kMenuItemContinues = 16,
};

struct HandMenuItem {
    uint16_t id = 0;
    std::u16string label;   // menus built on demand only
    InkRect rect;           // relative to the menu's origin
    uint16_t flags = 0;
};

struct HandMenu {
    uint8_t kind = 0, key = 0;
    HandMenuItem* items = nullptr;   // owned
    int32_t itemCount = 0;
    InkRect rect;                    // view coordinates
    bool shown = false;
};

struct InstrumentChoice {
    uint16_t id;
    const char16_t* name;
    uint8_t staffCount;
    uint8_t clef1, clef2;
    uint8_t octave;
    int32_t optionWord;
};
// Ids 0 to 47 in order, ended by an entry of id 10005.
extern const InstrumentChoice InstrumentChoices[49];
const InstrumentChoice* findInstrumentEntry(int32_t id);
// After a part's name changed to another instrument: the option word of the first instrument
// entry whose name the dictionary gives the same program and category, its first clef (the
// default word when the entry holds -1). A name the dictionary does not know, or one no entry
// matches, gets the default word.
void setPartOptionWordFromInstrument(int32_t part);

// The label of an id; false (out untouched) for an id without one.
bool handMenuCommandLabel(std::u16string* out, int32_t id);

// What the menus ask of the window; an entry left empty does nothing.
struct HandMenuServices {
    void (*showTypesetView)() = nullptr;
    void (*hideTypesetView)() = nullptr;
    void (*newScore)() = nullptr;
    void (*releaseCanvasButton)(int32_t id) = nullptr;
};
HandMenuServices& HandMenuHooks();

// ---- The table -----------------------------------------------------------------------------------
bool defineMenu(uint8_t kind, uint8_t key, const uint16_t* items, int32_t anchorButton);
bool buildMenuAtPosition(uint8_t kind, uint8_t key, int32_t x, int32_t y, const std::u16string* labels,
                         const uint16_t* ids, int32_t count, bool bold);
HandMenu* findMenu(uint8_t kind, uint8_t key);
void freeMenu(uint8_t kind, uint8_t key);
void freeAllMenus();
void buildHandwritingMenus();
void showMenu(uint8_t kind, uint8_t key, int32_t x, int32_t y, bool leftAtX);
// An empty score (no parts, no overlay panel, not the typeset view) shows the instrument menu at the
// add-part button; otherwise the menu is hidden.
void refreshInstrumentPrompt();
void hideMenu(uint8_t kind, uint8_t key);
void hideMenus(uint8_t kind, bool* anyHidden, bool* kindHidden);
// Every shown menu and pop-up hidden, but the prompt of an empty score; true when one was.
bool closeShownMenus();
bool isMenuShown(InkRect* rect);
// The item under a point in the shown menus of a kind (8 any): its menu, and the id (10003 for none
// that can be chosen).
HandMenu* hitTestMenu(uint8_t kind, int32_t x, int32_t y, uint16_t* id);
uint16_t highlightedMenuItem();

// ---- Pen input -----------------------------------------------------------------------------------
bool menuPressAtPen(int32_t x, int32_t y);
bool menuDragAt(int32_t x, int32_t y);
bool onMenuRelease();

// ---- Commands ------------------------------------------------------------------------------------
bool dispatchHandMenuCommand(HandMenu* menu, uint16_t id, int32_t button);
// The parts of an instrument entry added after the current part; false when one could not be.
bool addInstrumentParts(int32_t id);
bool duplicatePartTransposed(int32_t part, int32_t semitones);
bool isTallArea();

// The chord-name menu at the pen for a bar (stroke null: a new chord symbol at row x).
void openChordNameMenu(CInkBar* bar, int32_t x, int32_t y, int32_t rowX, int32_t rowY, CInkStroke* stroke);
// The level the chord-name menu shows (1 roots, 2 qualities, 3 extensions, 4 bass; 0 closed) and the
// chord code of a quality and extension (0 for a root alone).
int32_t chordMenuLevel();
int32_t chordCodeOf(int32_t quality, int32_t extension);

// Menus emptied, services and state as at start (tests).
void resetHandwritingMenus();
// The pen layer's menu calls, the canvas buttons' menus.
void installHandwritingMenus();
