/*
 * Holds the item tables of three toolbars and turns an action name into a call. A click reaches
 * RunToolbarAction, which looks the name up in one map and runs its handler; the handlers pass the
 * work to menu commands, dialogs, page commands, zoom calls or installed hooks. The scan actions
 * fill ScanLoopSwitches before they call the scanning hook. Enabling and showing go by an item's
 * identifier instead and read the page store, the score's page count and the same hooks.
 */
#include "app/ToolbarActions.h"

#include "app/DialogLaunchers.h"
#include "app/MenuCommands.h"
#include "app/OldDialogCalls.h"
#include "app/ScannedPageCommands.h"
#include "pages/PageStore.h"
#include "platform/ShellBridges.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "score/StaveStreams.h"

#include <cstring>
#include <map>
#include <string>

ScanSwitches ScanLoopSwitches;

namespace {

// An item's action must match a key in Actions() exactly, colon included, or the click does
// nothing. Separators have an empty action, which is no key there.
const ToolbarItem kMain[] = {
    {"scanPages", "Scan", "scanPages:"},
    {"newQuiverelScore", "Handwriting", "fileQuiverel:"},
    {"openPDFs", "Open PDF", "fileOpenPDFs:"},
    {"openFiles", "Open", "fileOpen:"},
    {"vl0", "", ""},
    {"preferences", "Preferences", "filePreferences:"},
    {"help", "Help", "helpContents:"},
    {"vl1", "", ""},
    {"web", "Website", "helpTolverethWebsite:"},
};

const ToolbarItem kOutput[] = {
    {"vl1", "", ""},
    {"zoomToFit", "Fit", "outputZoomToFit:"},
    {"zoomTo100", "100%", "outputZoomTo100:"},
    {"zoomTo200", "200%", "outputZoomTo200:"},
    {"vl2", "", ""},
    {"saveScore", "Save", "outputFileSave:"},
    {"saveMusicXML", "MusicXML", "outputFileSaveMusicXML:"},
    {"sendToSibelius", "Send", "outputFileSendToSibelius:"},
    {"printScore", "Print", "filePrint:"},
    {"vl3", "", ""},
    {"createQuiverelScore", "Handwriting Score", "outputCreateQuiverelScore:"},
    {"vl4", "", ""},
    {"transpose", "Transpose", "outputTranspose:"},
    {"rescore", "Rescore", "outputRescore:"},
};

// The scanned-page window's toolbar: stepping through the page list, its zooms, turning the page
// and its staves.
const ToolbarItem kScanned[] = {
    {"prevPageToolbarItem", "Previous Page", "scannedPrevPage:"},
    {"nextPageToolbarItem", "Next Page", "scannedNextPage:"},
    {"vl1", "", ""},
    {"scannedZoomToFit", "Fit", "scannedZoomToFit:"},
    {"scannedZoom50", "50%", "scannedZoom50:"},
    {"scannedZoom100", "100%", "scannedZoom100:"},
    {"vl2", "", ""},
    {"scannedOnSide", "Turn Left", "scannedEditOnSide:"},
    {"scannedOnSideCW", "Turn Right", "scannedEditOnSideCW:"},
    {"scannedUpsideDown", "Upside Down", "scannedEditUpsideDown:"},
    {"vl3", "", ""},
    {"scannedFindStaves", "Find Staves", "scannedEditFindStaves:"},
    {"scannedRescan", "Rescan", "scannedEditRescan:"},
};

// Null matches nothing, not even another null, so callers can pass an identifier on unchecked.
bool Is(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// A query that is not installed counts as false: without scanBusy, for example, the program
// behaves as if no scan were running.
bool Ask(const std::function<bool()>& query) { return query && query(); }

// The menu command of the same role, run as the menu runs it (nothing when it cannot run now).
void RunMenu(const char* action)
{
    if (const MenuCommand* command = FindMenuCommand(action))
        RunMenuCommand(*command);
}

// The range tests come first so that records is not indexed with -1 (no current page) or at
// MaxPages and beyond. A readState above 1 makes the page unavailable for stepping.
bool Readable(int32_t index)
{
    return index >= 0 && index < PageStore.PageCount && index < MaxPages && PageStore.records[index].readState <= 1;
}

// Sets the scan loop's switches, then starts it. With rescan true the single argument is not
// looked at, since a rescan is one page in any case.
void StartScan(bool single, bool rescan)
{
    ScanSwitches& s = ScanLoopSwitches;
    if (rescan) {
        // While a scan is busy, these three switches keep the values that scan was started with.
        if (!Ask(MenuState().scanBusy)) {
            s.rescanCurrentPage = true;
            s.rescanPageIndex = PageStore.CurrentPageIndex;
            s.scanSinglePage = true;
        }
    } else {
        // Clears the flag an earlier rescan left set, so that this scan is not taken for another
        // rescan.
        s.rescanCurrentPage = false;
        s.scanSinglePage = single;
    }
    s.askScannedPageName = true;
    s.scanNextPageCounter = 0;
    // Must come after the switches, because the scan loop works from them.
    if (ToolbarHooks().startScanning)
        ToolbarHooks().startScanning();
}

// The hook's result is dropped, so the caller does not learn whether the page step was made.
void PageCommand(int32_t id)
{
    if (ToolbarHooks().runPageCommand)
        ToolbarHooks().runPageCommand(id);
}

// A fixed zoom ends fit mode, which the "outputZoomToFit:" action switches on. The factor is a
// fraction, so 2.0 stands for 200%.
void Zoom(double factor)
{
    OutputViewState.zoomToFit = false;
    SetScoreZoomPercent(true, factor);
}

// Built once, on the first call. The handlers capture nothing and fetch hooks and menu state when
// they run, so hooks installed or replaced later still take effect. Some names, such as
// "scanOnePage:" and "outputPrevPage:", belong to no item in the tables and are reached only by
// calling RunToolbarAction with the name.
const std::map<std::string, std::function<void()>>& Actions()
{
    static const std::map<std::string, std::function<void()>> actions = {
        {"scannerSetup:", [] { OpenPreferencesAt(20, 0); }},
        {"scanPages:", [] { StartScan(false, false); }},
        {"scanOnePage:", [] { StartScan(true, false); }},
        {"scannedEditRescan:", [] { StartScan(true, true); }},
        {"filePrint:", [] { RunMenu("menuFilePrint:"); }},
        {"fileOpen:", [] { RunOpenPanel(23701, nullptr); }},
        {"fileOpenPDFs:", [] { RunOpenPanel(23702, nullptr); }},
        {"fileQuiverel:", [] { RunMenu("menuFileNewQuiverelScore:"); }},
        {"filePreferences:", [] { ShowPreferencesDialog(); }},
        {"helpContents:", [] { RunMenu("menuHelpVantorelleHelp:"); }},
        {"helpTolverethWebsite:", [] { RunMenu("menuHelpTolverethWebsite:"); }},
        {"quiverelHelp:", [] { RunMenu("menuHelpQuiverelHelp:"); }},
        // A quick series of output page steps redraws once, after the last.
        {"outputPrevPage:", [] { PageCommand(19); }},
        {"outputNextPage:", [] { PageCommand(20); }},
        {"scannedPrevPage:", [] { PageCommand(10); }},
        {"scannedNextPage:", [] { PageCommand(11); }},
        {"scannedZoomToFit:", [] { SetScannedZoom(0); }},
        {"scannedZoom50:", [] { SetScannedZoom(50); }},
        {"scannedZoom100:", [] { SetScannedZoom(100); }},
        {"scannedEditUpsideDown:", [] { TurnScannedPage(ScannedTurn::UpsideDown); }},
        {"scannedEditOnSideCW:", [] { TurnScannedPage(ScannedTurn::OnSideClockwise); }},
        {"scannedEditOnSide:", [] { TurnScannedPage(ScannedTurn::OnSide); }},
        {"scannedEditFindStaves:", [] { FindScannedStaves(); }},
        {"outputZoomToFit:", [] {
             // The zoom is worked out and clamped first, then fit mode is switched on and the
             // value applied. This does not go through Zoom(), which would clear the flag.
             const double zoom = ClampFitZoom(ComputeFitPageZoom());
             OutputViewState.zoomToFit = true;
             SetScoreZoom(true, zoom);
         }},
        {"outputZoomTo100:", [] { Zoom(1.0); }},
        {"outputZoomTo200:", [] { Zoom(2.0); }},
        {"outputFileSave:", [] {
             // The save panel opens only when SaveWindowDocument returns false; both get the same
             // command id.
             if (!SaveWindowDocument(23806))
                 RunSavePanel(23806, -1, 0);
         }},
        // Both do nothing while the output score has no pages.
        {"outputFileSaveMusicXML:", [] {
             if (ScorePageCount > 0)
                 RunSavePanel(23808, -1, 0);
         }},
        {"outputFileSendToSibelius:", [] {
             if (ScorePageCount > 0 && ToolbarHooks().sendScoreToSibelius)
                 ToolbarHooks().sendScoreToSibelius();
         }},
        {"outputCreateQuiverelScore:", [] { RunMenu("menuNotesCreateQuiverelScore:"); }},
        {"outputTranspose:", [] {
             // Transposing needs a page that is not empty and no reading task in progress.
             // Rescoring below checks only the reading task.
             if (!Ask(MenuState().outputPageEmpty) && !Ask(MenuState().readingTaskRunning))
                 ShowTransposeDialog();
         }},
        {"outputRescore:", [] {
             if (!Ask(MenuState().readingTaskRunning))
                 ShowRescoreDialog();
         }},
        {"outputPerformanceMode:", [] { RunMenu("menuViewPerformanceMode:"); }},
        {"quiverelCreateScore:", [] { RunMenu("menuQuiverelMakeScore:"); }},
    };
    return actions;
}

} // namespace

// count is written without a test, so it must not be null. The table is static, so the returned
// pointer stays valid for the whole run.
const ToolbarItem* MainToolbarItems(std::size_t* count)
{
    *count = sizeof kMain / sizeof kMain[0];
    return kMain;
}

const ToolbarItem* OutputToolbarItems(std::size_t* count)
{
    *count = sizeof kOutput / sizeof kOutput[0];
    return kOutput;
}

const ToolbarItem* ScannedToolbarItems(std::size_t* count)
{
    *count = sizeof kScanned / sizeof kScanned[0];
    return kScanned;
}

// Searches the main, output and scanned tables in that order, and the first match wins. "vl1"
// stands in all three, so it finds the main toolbar's separator. A null or unknown identifier
// gives null.
const ToolbarItem* FindToolbarItem(const char* identifier)
{
    for (const ToolbarItem& i : kMain)
        if (Is(i.identifier, identifier))
            return &i;
    for (const ToolbarItem& i : kOutput)
        if (Is(i.identifier, identifier))
            return &i;
    for (const ToolbarItem& i : kScanned)
        if (Is(i.identifier, identifier))
            return &i;
    return nullptr;
}

ToolbarServices& ToolbarHooks()
{
    static ToolbarServices services;
    return services;
}

// Page 0 has nothing before it. At page 3 the state of record 3, the page being left, is what
// counts; record 2 is not looked at.
bool PrevPageToolbarItemEnabled()
{
    const int32_t index = PageStore.CurrentPageIndex;
    return index >= 1 && Readable(index) && !Ask(MenuState().scanBusy);
}

// Here both the page being left and the one after it must be readable. With no current page (-1)
// only record 0 is tested, so the first page can be reached. In a list of five, index 4 fails the
// first test; with no pages, -1 < -1 fails it too.
bool NextPageToolbarItemEnabled()
{
    const int32_t index = PageStore.CurrentPageIndex;
    return index < PageStore.PageCount - 1 && (index < 0 || Readable(index)) && Readable(index + 1) &&
           !Ask(MenuState().scanBusy);
}

// Compares identifiers, not action names. Anything not named here, null included, is reported as
// enabled.
bool ValidateToolbarItem(const char* identifier)
{
    if (Is(identifier, "prevPageToolbarItem"))
        return PrevPageToolbarItemEnabled();
    if (Is(identifier, "nextPageToolbarItem"))
        return NextPageToolbarItemEnabled();
    if (Is(identifier, "saveMusicXML") || Is(identifier, "sendToSibelius"))
        return ScorePageCount > 0;
    return true;
}

// The send item stays hidden while notationProgramFound is not installed, as Ask then gives false.
bool ToolbarItemShown(const char* identifier)
{
    return !Is(identifier, "sendToSibelius") || Ask(ToolbarHooks().notationProgramFound);
}

// A null action is looked up as the empty string, which is no key, so it returns false. True means
// that the name was found; the handler may still have done nothing, as when a hook is empty.
bool RunToolbarAction(const char* action)
{
    const auto found = Actions().find(action ? action : "");
    if (found == Actions().end())
        return false;
    found->second();
    return true;
}
