// Small bridges from the core to the desktop: opening addresses and files, saving the document of
// a window by its tag, the save and open panels, a text prompt, progress hooks, the beep, and
// handing a score to the notation program when one is installed.
#pragma once

#include "platform/TChar.h"
#include "platform/WindowHandles.h"

#include <cstdint>
#include <string>
#include <vector>

// Window tags of the documents that can be saved.
enum : int32_t {
    OutputWindowTag = 23806,      // the score
    ScannedWindowTag = 23906,     // the current page image
    HandwritingWindowTag = 26206, // the handwriting score or project
};

// Opens a web or file address ("https:", "http:", "file:"; blanks become "%20") as a URL, and any
// other text as a file path, with the application the desktop assigns.
void OpenURLOrPath(const TCHAR* text);

// The opener of addresses: takes a fully encoded URL. By default the desktop's URL opener; tests
// install a stand-in. Answers the previous opener (none restores the default).
typedef bool (*UrlOpener)(const std::string& encodedUrl);
UrlOpener SetUrlOpener(UrlOpener opener);

typedef void (*PromptCallback)();

// What the bridges need of the layers above: the score, the page image and the project with their
// paths and writers, the settings, the panels and the prompt of the dialogs. The application
// installs them at start-up; a missing entry counts as "nothing there" (no path, no pages, not
// confirmed) and its action does nothing.
struct ShellHooks {
    int32_t (*scorePageCount)() = nullptr;
    const TCHAR* (*currentScorePath)() = nullptr;
    void (*writeScoreFile)(const TCHAR* path) = nullptr;
    const TCHAR* (*currentPageImagePath)() = nullptr;
    void (*saveImageAs)(const TCHAR* path) = nullptr;
    const TCHAR* (*currentProjectPath)() = nullptr;
    void (*saveProjectAs)(const TCHAR* path) = nullptr;
    void (*setSaveFilter)(int32_t kind) = nullptr;
    // The save panel: runs it for the tag's file kinds and saves or exports to the chosen file.
    void (*runSavePanel)(int32_t tag, int32_t track, bool exporting) = nullptr;
    void (*runOpenPanel)(int32_t kind, const TCHAR* defaultFolder) = nullptr;
    // The modal text prompt: true and the answer (at most capacity units) when confirmed. The
    // extra button is shown only when extraText and callback are both given.
    bool (*runTextPrompt)(const TCHAR* title, TCHAR* answer, int32_t capacity, const TCHAR* extraText,
                          PromptCallback callback) = nullptr;
    void (*systemBeep)() = nullptr;
    // The score-file version written by default and the target version for older releases.
    void (*setScoreFileVersion)(int32_t version, int32_t targetForOlderRelease) = nullptr;
};
void InstallShellHooks(const ShellHooks& hooks);
void ResetShellHooks();
// Sets the text prompt alone, keeping the other hooks.
void InstallTextPromptHook(decltype(ShellHooks::runTextPrompt) prompt);

// Saves the document of the window with the tag, or runs the save panel; false only when the
// output window's score has no pages.
bool SaveWindowDocument(int32_t tag);
void RunSavePanel(int32_t tag, int32_t track, bool exporting);
void RunOpenPanel(int32_t kind, const TCHAR* defaultFolder);

// Asks for a line of text: the answer (valid until the next prompt) or null when cancelled or
// while another prompt is showing.
TCHAR* promptForText(const TCHAR* title, const TCHAR* defaultText, const TCHAR* extraText,
                     PromptCallback callback);

// Progress of long operations; they show nothing until the progress dialog installs its hooks.
// Safe from any thread.
void setProgressText(const TCHAR* text);
void setProgressPercent(int32_t percent);
void endProgress();
struct ProgressHooks {
    void (*text)(const TCHAR* text) = nullptr;
    void (*percent)(int32_t percent) = nullptr;
    void (*end)() = nullptr;
};
void InstallProgressHooks(const ProgressHooks& hooks);   // empty hooks show nothing again

void SystemBeep();

// Moves a dialog (position only) to the middle of the screen's free area across and a third of the
// way down, its frame included.
void centreDialog(window_handle window);
// Where centreDialog puts a dialog of width x height in the free area (left, top, width, height).
void CentredDialogPlace(int areaLeft, int areaTop, int areaWidth, int areaHeight, int width, int height, int& left,
                        int& top);

// Registers the default NSFunctionBarAPIEnabled = false (registered, not stored).
void RegisterFunctionBarDefault();
// The registered value, and whether it was registered.
bool FunctionBarDefault(bool* registered);

// The notation program: looked up among the installed desktop applications (.desktop files in the
// XDG application folders) by the names "Sibelius", "Sibelius 7.5", "Sibelius 7", "Sibelius 6",
// "Sibelius 5", "Sibelius 4"; the first name found wins and its desktop file is remembered.
bool DetectSibelius();
// The remembered desktop file of the notation program; empty when none was found.
const std::string& SibeliusApplicationPath();
// Sets the default score-file version to 5 (target for older releases 0), then DetectSibelius.
bool SibeliusAvailable();
// Starts the notation program with the file (an argument list, never a shell); false when no
// notation program is known or it could not be started.
bool OpenInSibelius(const TCHAR* path);

// The program and arguments of a desktop entry's Exec value with the file put in place of its
// field codes (appended when it has none); empty when the value cannot be parsed.
std::vector<std::string> DesktopExecArguments(const std::string& exec, const std::string& file);
