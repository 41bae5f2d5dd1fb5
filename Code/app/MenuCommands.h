// The main menu's commands: one row per item with its menu, title and action, what the item does,
// the routing of edit commands to the visible main window, and the validation that enables the
// items. A command whose subsystem is not installed is disabled and does nothing.
#pragma once

#include "app/Settings.h"
#include "platform/WindowHandles.h"

#include <cstddef>
#include <cstdint>
#include <functional>

enum class MenuCommandKind : unsigned char {
    Unavailable,   // no such subsystem in this program: always disabled
    Quit,          // ends the program (the desktop closes the main window)
    FlipOption,    // flips a Global option, shows it as the check mark; param: MenuFlipEffect
    Direct,        // calls the action installed under its name with param; disabled while none is
    Routed,        // edit code param to the first visible of the output and scanned-page windows
    RoutedAll,     // the same over the output, scanned-page and handwriting windows
    Espressivo,    // SetEspressivo(param)
    Swing,         // SetSwing(param)
    WindowFront,   // brings a main window to the front; param: MenuWindow
    Zoom,          // zooms the output window, else the scanned-page window, by param percent of 1
};

enum MenuFlipEffect : int32_t { FlipRedrawOutput, FlipKeypad, FlipDetail, FlipRhythmErrors };
enum MenuWindow : int32_t { MenuWindowScanned, MenuWindowOutput, MenuWindowHandwriting };

struct MenuCommand {
    const char* menu;
    const char* title;
    const char* action;
    MenuCommandKind kind;
    int32_t param = 0;
    bool GlobalOptions::*option = nullptr;   // FlipOption only
    const char* shortcut = nullptr;          // a key sequence in the toolkit's portable form
};

// The rows in menu order; a title of "-" is a separator.
const MenuCommand* MainMenuCommands(std::size_t* count);
const MenuCommand* FindMenuCommand(const char* action);
// Whether the item is enabled now; checked (may be null) receives its check mark and title (may
// be null) a new title when the item has one now.
bool ValidateMenuCommand(const MenuCommand& command, bool* checked, const char** title = nullptr);
// Runs the command; false when it did nothing (disabled, or not installed).
bool RunMenuCommand(const MenuCommand& command);

// Subsystems install their commands' actions by action name; an empty function removes one. An
// action may bring its own test of whether it can run now (its writer present, its window shown),
// asked before the rules below.
void InstallMenuAction(const char* action, std::function<void(int32_t param)> run,
                       std::function<bool()> available = {});
void ResetMenuActions();
// Whether an action is installed under the name, whatever its own test answers now.
bool MenuActionInstalled(const char* action);
// The actions the shell owns itself: closing the visible main window, the help files and the
// maker's web page (each only when its file or text exists).
void InstallShellMenuActions();

// What validation and routing read of the rest of the program; an empty entry answers "no".
struct MenuStateQueries {
    std::function<bool(window_handle)> windowVisible;   // default: the window layer's visibility
    std::function<bool()> outputPageEmpty, readingTaskRunning, performanceViewActive, scanBusy;
    std::function<int32_t()> currentItem, selectedCount, clipboardItemCount, scannedSelection;
    std::function<bool()> canUndo, canRedo, scannedCanUndo, scannedCanRedo, handwritingCanUndo,
        handwritingCanRedo;
    std::function<int32_t()> scorePageOfCurrentPage;    // GetScorePageOfPage(-1); -1: not read yet
    std::function<int32_t()> handwritingAreaMode;       // which Handwriting Area item is checked
    std::function<bool()> mainWindowMiniaturised, mainWindowFullScreen;
    // The windows' key commands, one per main window; a window without one takes no edit command.
    std::function<void(int32_t code)> outputKeyCommand, scannedKeyCommand, handwritingKeyCommand;
    std::function<bool(int32_t key)> keypadKey;         // true when the keypad used the key
};
MenuStateQueries& MenuState();

// Whether a main window is shown: false for a handle below 11 (no window).
bool MainWindowIsVisible(window_handle handle);

// Values of the Play menu, read by the MIDI writer.
extern int8_t EspressivoLevel;   // -1 to 3
extern uint8_t SwingStyle;       // 0 to 5
void SetEspressivo(int32_t value);
void SetSwing(int32_t value);

// The save commands' window tags: 23806/23807 output, 23906/23907 scanned page, 26206/26207
// handwriting, for the first visible main window; 0 when none is visible.
int32_t VisibleWindowSaveTag();
int32_t VisibleWindowSaveAsTag();
