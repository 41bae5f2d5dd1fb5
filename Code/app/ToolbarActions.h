// The toolbars' items and what they do: each action is a thin bridge from a click to one core
// command, and the validation that enables the items. The main window's toolbar (scanning,
// opening, preferences, help, the web page, a new handwriting score) and the output window's
// (zoom, saving and exporting, printing, a handwriting score, transposing and rescoring), and the
// scanned-page window's (page steps, zoom, turning the page, its staves).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct ToolbarItem {
    const char* identifier;   // "vl…" rows are separators
    const char* title;
    const char* action;
};
// The items in their toolbar order.
const ToolbarItem* MainToolbarItems(std::size_t* count);
const ToolbarItem* OutputToolbarItems(std::size_t* count);
const ToolbarItem* ScannedToolbarItems(std::size_t* count);
const ToolbarItem* FindToolbarItem(const char* identifier);

// The operations of other subsystems the actions call; an empty entry makes its action do nothing.
struct ToolbarServices {
    std::function<void()> startScanning;            // the scan loop, with the switches below set
    std::function<void()> sendScoreToSibelius;
    std::function<bool()> notationProgramFound;     // the send item is shown only when true
    std::function<bool(int32_t id)> runPageCommand; // the page steps by command id (10, 11 scanned)
};
ToolbarServices& ToolbarHooks();

// The scan loop's switches that the scan actions set.
struct ScanSwitches {
    bool rescanCurrentPage = false, askScannedPageName = false, scanSinglePage = false;
    int32_t rescanPageIndex = 0, scanNextPageCounter = 0;
};
extern ScanSwitches ScanLoopSwitches;

// Whether the item is enabled now. The page-step items of the page list follow the pages' reading
// states and the scan; the MusicXML and send items need pages in the output score; every other
// item is enabled.
bool ValidateToolbarItem(const char* identifier);
bool PrevPageToolbarItemEnabled();
bool NextPageToolbarItemEnabled();
// Whether the item belongs on the toolbar at all (the send item needs a notation program).
bool ToolbarItemShown(const char* identifier);

// Runs the action of that name (as in the item table, e.g. "outputZoomToFit:"); false when there
// is no such action.
bool RunToolbarAction(const char* action);
