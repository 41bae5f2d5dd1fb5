// The program started as main starts it (offscreen, its own settings and library), then every hook
// table of every header walked: each entry holds a call, but for the few below that stay empty on
// purpose, each with its reason. The tables and their entries come from the headers themselves
// (hook_tables.py), so a new entry left empty fails here.
// The score's output-window calls come before the editor's table of the same name.
#include "score/OutputWindowState.h"
#include "DesktopTestSupport.h"
#include "OutputViewPresses.h"
#include "ProgramStartTest.h"
#include "app/HandwritingInputView.h"
#include "app/MainWindowEvents.h"
#include "app/MenuCommands.h"
#include "desktop/AppDelegate.h"
#include "desktop/MainWindow.h"
#include "app/DialogLaunchers.h"
#include "desktop/DialogLauncher.h"
#include "editor/Clipboard.h"
#include "editor/KeyboardEditing.h"
#include "handwriting/HandwritingCanvasButtons.h"
#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingPaintingServices.h"
#include "handwriting/HandwritingTouchBridge.h"
#include "handwriting/HandwritingMenus.h"
#include "handwriting/MyScores.h"
#include "handwriting/HandwritingGestures.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingUndo.h"
#include "handwriting/MainScoreWriter.h"
#include "handwriting/TypesetBarsAsInk.h"
#include "handwriting/HandwritingSession.h"
#include "handwriting/QuiverelState.h"
#include "handwriting/engine/EditCommands.h"
#include "handwriting/input/InkInterpretation.h"
#include "pages/OutputHousekeeping.h"
#include "platform/FileLayer.h"
#include "platform/Keys.h"
#include "platform/Messages.h"
#include "platform/Folders.h"
#include "platform/MouseClicks.h"
#include "platform/WindowClients.h"
#include "pages/PageManagerLayout.h"
#include "pages/PageManagerModel.h"
#include "pages/PageStore.h"
#include "pages/ScannedKeys.h"
#include "pages/SmallHelpers.h"
#include "platform/ScrollZoom.h"
#include "platform/WindowHandles.h"
#include "reading/task/ReadingTask.h"
#include "render/ScoreView.h"
#include "score/EditRecords.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "tracks/TrackModel.h"

#include <QApplication>
#include <QDialog>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

// The includes of every header with a table, and the tables' entries, registered below.
#define HOOK_TABLE(T)
// Both macros are empty for this first pass, so it brings in just the headers. It has to be at
// file scope and come first: Tables() and Entries() include the same list again inside a function
// body, where a header's declarations could not stand, and by then the headers' own include guards
// leave just the table and entry lines.
#define HOOK_ENTRY(T, member)
#include "HookTables.inc"
#undef HOOK_TABLE
#undef HOOK_ENTRY

namespace fs = std::filesystem;

namespace {

// How the test reads each table. A table with no specialisation here does not compile: a new table
// must be given its reader (or its reason for being none).
template <class T> struct TableOf;

// get() evaluates expr anew at each call, so it sees the table as it stands when asked, not as it
// stood when the test program was loaded. It hands out an address, so expr must be a global or a
// function returning a reference. The word struct before T is needed because a variable may share
// a type's name: OutputWindowCalls is both a table type here and the variable that holds
// OutputWindowWidgets.
#define READ(T, expr)                                                                              \
    template <> struct TableOf<struct T> {                                                         \
        static const struct T* get() { return &(expr); }                                           \
        static constexpr const char* unread = nullptr;                                             \
    };
// Tables handed out as a copy.
#define READ_COPY(T, expr)                                                                         \
    template <> struct TableOf<struct T> {                                                         \
        static const struct T* get()                                                               \
        {                                                                                          \
            static struct T copy;                                                                  \
            copy = (expr);                                                                         \
            return &copy;                                                                          \
        }                                                                                          \
        static constexpr const char* unread = nullptr;                                             \
    };
// A null get() makes each entry of the table answer "not read" in Entries(), so the walk passes
// over it. The reason must be a string literal: its being non-null is what marks the table as
// unread in Tables().
#define UNREAD(T, why)                                                                             \
    template <> struct TableOf<struct T> {                                                         \
        static const struct T* get() { return nullptr; }                                           \
        static constexpr const char* unread = why;                                                 \
    };

// The pointer's table is reached here through its install call alone, which takes a new table and
// gives back the one in place. Reading it therefore means swapping it out and putting it back.
const PointerOutput& CurrentPointerOutput()
{
    // Static, because READ takes the address of what this function returns. The contents are
    // refreshed at each call, so a reference from an earlier call shows the later state too.
    static PointerOutput output;
    // From here to the next line an empty table is installed. Nothing that draws the pointer may
    // be put between the two calls.
    output = InstallPointerOutput(PointerOutput{});
    // Puts the real table back. Without it the first entry read would leave the pointer's table
    // empty, and the entries after it would be reported as left empty.
    InstallPointerOutput(output);
    return output;
}

// Each line pairs a table type with the expression that reaches the running program's copy of it.
// A table in HookTables.inc without a line here stops the build, but a line here whose table is no
// longer in HookTables.inc goes unnoticed, so take it out by hand when a table is removed.
READ(quenz::EngineHost, quenz::GetEngineHost())
READ(quenz::ResultScoreSources, quenz::GetResultScoreSources())
READ(quenz::EngineTextReader, quenz::GetEngineTextReader())
READ(ClipboardServices, ClipboardHooks)
READ(PenInputServices, PenInputHooks())
READ(GestureServices, GestureHooks())
READ(CanvasButtonServices, CanvasButtonHooks())
READ(HandMenuServices, HandMenuHooks())
READ(MyScoresServices, MyScoresHooks())
READ(HandwritingHooks, TrackHandwritingHooks())
READ(HandwritingScoreFileServices, ScoreFileServices())
READ(HandwritingViewServices, ViewServices())
READ(QuiverelStateServices, StateServices())
READ(HandwritingSessionServices, SessionServices())
READ(InkDocumentServices, InkServices())
READ(MainScoreWriterServices, WriterServices())
READ(TypesetInkServices, TypesetServices())
READ(InterpretationEngineCalls, InterpretationEngine())
READ(InkPresetServices, PresetServices())
READ(InkTextEntryServices, TextEntryServices())
READ(FindReplaceDialogCalls, FindReplaceDialog)
READ(KeypadWindowCalls, KeypadWindowHooks)
READ(KeypadServices, KeypadHooks)
READ(MouseEditingServices, MouseEditingHooks)
READ(OutputScrollers, OutputScrollerHooks)
READ(OutputViewServices, OutputViewHooks)
READ(OutputWindowWidgets, OutputWindowCalls)
READ(PageCommandServices, PageCommandHooks)
READ(PageImageServices, PageImageHooks)
READ(PerformanceViewWindow, PerformanceViewCalls)
READ(RescoreServices, RescoreHooks())
READ(HandwritingTallies, HandwritingResults())
READ(HandwrittenTextServices, HandwrittenTextHooks())
UNREAD(NoteheadRun, "the notehead stage's state of one run, not a table")
READ(NoteheadEngineCalls, NoteheadEngine())
READ(HandwritingTimeHook, HandwritingTimeHooks())
READ(PagePreparationServices, PagePreparationHooks())
READ(CoordinatorServices, CoordinatorHooks())
READ(ReadingMainThreadServices, ReadingMainThreadHooks())
READ(ReadingStageHooks, ReadingStages())
READ(ReadingTaskReports, ReadingReports())
READ(ReadingStageTrace, ReadingTrace())
READ(SlurAttachmentServices, SlurAttachmentHooks())
READ(ResultScoreHeadBoxes, ResultScoreHeads())
UNREAD(StaveGroupStep, "one row of the stave-group steps, walked by StaveGroupStepsAreAllInstalled")
READ(StaveGroupServices, StaveGroupHooks())
UNREAD(PageTextRun, "the arguments of one text recognition call, not a table")
UNREAD(TextPageInput, "the page handed to one text finder call, not a table")
UNREAD(MidiCaptureBundleApi, "the audio capture's calls, bound to FluidSynth when a capture starts; tests replace them")
UNREAD(CaptureClock, "the audio capture's clock, the real one unless a test installs its own")
READ(PointerOutput, CurrentPointerOutput())
READ(DrawingServices, TheDrawingServices)
UNREAD(OpenQueueHooks, "kept inside the file drops; the open-queue tests check it")
READ(ReaderEventHandlers, CoreReaderEventHandlers())
UNREAD(ShellHooks, "kept inside the shell bridges; the beep is checked by its effect below")
UNREAD(ProgressHooks, "kept inside the shell bridges; the progress dialog's tests check it")
READ(WindowClients, CoreWindowClients())
READ(ExportWriterTable, ExportWriters())
READ(FilePanelInterface, InstalledFilePanels())
READ(HandwritingLayerCalls, HandwritingLayer)
READ(InstrumentMenuServices, InstrumentMenuHooks())
READ(MainWindowWidgets, MainWindowCalls())
READ(MenuStateQueries, MenuState())
READ(StartCoreServices, CoreServices())
READ(ShutDownCoreSteps, ShutDownCoreHooks())
READ(TextDefinitionSteps, TextDefinitionLoaders())
READ(ToolbarServices, ToolbarHooks())
READ_COPY(MidiWriterServices, CurrentMidiWriterServices())
READ(MusicXMLExportHooks, InstalledMusicXMLExportHooks())
READ(PlaybackHooks, InstalledPlaybackHooks())
READ(PlaybackDrawClients, PlaybackDrawHooks)
READ(HandwritingViewClients, HandwritingViewHooks)
READ(OutputImageViewClients, OutputImageViewHooks)
READ(PageDrawingHooks, ThePageDrawingHooks)
READ(PrintClients, PrintHooks)
READ(RhythmCheckClients, RhythmClients)
READ(ScoreDrawingLayer, ScoreDrawing())
READ(ScoreZoomClients, ZoomClients)
READ(WindowDrawingClients, WindowDrawingHooks)
READ(ScoreLayoutServices, InstalledScoreLayoutServices())
READ(NoteCandidateMarkSources, InstalledNoteCandidateMarkSources())
READ(OutputPageLayout, InstalledOutputPageLayout)
READ(OutputWindowCalls, InstalledOutputWindowCalls)
READ(ScoreServices, InstalledScoreServices)
READ(ImageFilePageServices, ImageFilePageHooks())
READ(OpenQueueActions, OpenQueueServices())
READ(OutputHousekeepingServices, HousekeepingHooks)
READ(OutputPointerServices, OutputPointerHooks)
READ(PageManagerViewServices, PageManagerViewHooks())
READ(PageManagerServices, PageManagerHooks())
READ(PdfImportDialogs, PdfDialogs())
READ(ReadPositionServices, ReadPositionHooks())
READ(ScanRunHooks, ScanRunCalls)
READ(HandwritingGlueServices, HandwritingGlueHooks)
READ(HandwritingEditServices, HandwritingEditHooks)
READ(THNPStatisticsText, HNPStatisticsTextHooks())
READ(TParseStageHooks, ParseStageHooks())
READ(HandwritingPartRowsServices, PartRowsServices())
READ(HandwritingPartsServices, PartsServices())
READ(HandwritingUndoServices, UndoServices())
READ(HandwritingDocumentServices, DocumentServices())
READ(ScannedWindowServices, ScannedWindowHooks)
READ(ImageCaptureBundleApi, ImageCaptureBundle)
READ(ScannerPluginServices, ScannerPluginHooks)
READ(PageStoreServices, PageStoreHooks)
READ(HandwritingPaintingServices, PaintingServices())
READ(HandwritingPenHandlers, PenHandlers())

struct Entry {
    // Both names come from the spelling in HookTables.inc, namespace included, and are joined with
    // "::" to look the entry up in LeftEmpty(), as in quenz::EngineHost::programRoot.
    std::string table, member;
    // Three answers: no value when the table is not read, false when the entry is empty, true when
    // it holds something. It is a function rather than a stored result so that the table is looked
    // at when the walk asks, after the program has started.
    std::optional<bool> (*installed)();
};
// One row for each table, whether it is read or not. It serves the count of unread tables; the
// entries are walked through Entry.
struct Table {
    std::string name;
    // Null for a table that is read, otherwise the reason given to UNREAD.
    const char* unread;
};

// Builds the list by including HookTables.inc with HOOK_TABLE turned into a push_back. Just the
// compile-time reasons are used, so the result does not depend on what the program has installed.
std::vector<Table> Tables()
{
    std::vector<Table> tables;
// The type must have its TableOf line by here, since naming the unread member of an undefined
// TableOf is what stops the build for a new table.
#define HOOK_TABLE(T) tables.push_back({#T, TableOf<struct T>::unread});
#define HOOK_ENTRY(T, member)
#include "HookTables.inc"
#undef HOOK_TABLE
#undef HOOK_ENTRY
    return tables;
}

// The counterpart of Tables(): the same list included once more, this time with the table lines
// empty and each entry line turned into a row with its own small function.
std::vector<Entry> Entries()
{
    std::vector<Entry> entries;
#define HOOK_TABLE(T)
// The lambda captures nothing, so it converts to the plain function pointer in Entry; table and
// member are fixed in its code by the macro. The cast to bool works for a function pointer and for
// a std::function alike, and a member of a type that cannot be tested that way fails to compile.
#define HOOK_ENTRY(T, m)                                                                           \
    entries.push_back({#T, #m, []() -> std::optional<bool> {                                       \
                           const struct T* t = TableOf<struct T>::get();                           \
                           if (!t)                                                                 \
                               return std::nullopt;                                                \
                           return static_cast<bool>(t->m);                                         \
                       }});
#include "HookTables.inc"
#undef HOOK_TABLE
#undef HOOK_ENTRY
    return entries;
}

// The entries the running program leaves empty, each with why: a default of its own, a table filled
// later than start-up, nothing in the program that fills or calls it, or a part not built yet
// (each of those is work still to do).
const std::map<std::string, std::string>& LeftEmpty()
{
    // Keys are written exactly as table::member. Give each key once: a map built from a list keeps
    // the first of two equal keys and drops the other without a word. The walk checks the list
    // both ways, so a line must go when its entry gets filled, and must be renamed when its member
    // is.
    static const std::map<std::string, std::string> list = {
        {"HandwritingViewServices::measureText", "default: Font_TextWidth in the current font"},
        {"HandwritingViewServices::updateMenuState", "nothing to do: the menus validate their items, the checked area item too, each time they open"},
        {"InkPresetServices::reportPresetProblem", "default: an error box naming the preset file that is missing or damaged"},
        {"MainScoreWriterServices::askYesNo", "default: the program's question box (askErrorQuestion)"},
        {"TypesetInkServices::pendingUndoRecord", "nothing fills it: no pending undo record is kept for recognition to join, so a bar retypeset after its recognition is an undo step of its own"},
        {"InkDocumentServices::transposeKey", "default: a key copied to another part unchanged"},
        {"quenz::EngineHost::programRoot", "default: the folder above the program's own, which holds Resources/"},
        {"ExportWriterTable::saveImageAs", "no writer of page images: the format is not offered"},
        {"MainWindowWidgets::layoutPageManager", "nothing more to do: the pane's new width (toggleViewPagesPane) lays the main window out"},
        {"MenuStateQueries::windowVisible", "default: the window layer's visibility"},
        {"FindReplaceDialogCalls::setReplaceEnabled", "filled while the Find and Replace dialog is shown"},
        {"FindReplaceDialogCalls::dialogFrame", "filled while the Find and Replace dialog is shown"},
        {"FindReplaceDialogCalls::moveDialog", "filled while the Find and Replace dialog is shown"},
        {"KeypadWindowCalls::placeButton", "filled when the keypad window is made"},
        {"KeypadWindowCalls::updateButton", "filled when the keypad window is made"},
        {"KeypadWindowCalls::resizeContent", "filled when the keypad window is made"},
        {"KeypadWindowCalls::redrawWindow", "filled when the keypad window is made"},
        {"KeypadServices::playbackActive", "default: the player's own state"},
        {"KeypadServices::flashPause", "default: five centiseconds of the clock"},
        {"OutputWindowWidgets::installDelegateMainMenu", "nothing to install: the program keeps one main menu, shown whichever window is in front"},
        {"MidiWriterServices::drawnItemAt", "default: no drawn item (-1)"},
        {"MusicXMLExportHooks::setOutputWindowTitle", "nothing calls it: an export leaves the score's document and the window's title as they were"},
        {"OutputHousekeepingServices::redrawSelectionArea", "nothing fills it: the output view's copy of the selection count is never set (the editor keeps SelectedItemCount), so nothing would call it"},
        {"OutputHousekeepingServices::redrawHighlightArea", "nothing fills it: the output view's highlighted item is never set, so nothing would call it"},
        {"OutputHousekeepingServices::clearBubbleHelp", "nothing fills it: the output view keeps no hover-help list"},
        {"OutputHousekeepingServices::exportName", "nothing fills it: an export keeps no name of its file for the title"},
        {"ScanRunHooks::promptPageName", "default: promptForText"},
        {"HandwritingGlueServices::buttonStripClick", "nothing fills it: the handwriting window keeps no button strip of the window system; its buttons are drawn on the canvas and take the click as a pen press"},
        {"TParseStageHooks::acceptPenEstimate", "default: the statistics pass accepts the pen estimate at once; no part of the program judges it"},
        {"HandwritingPartRowsServices::staffSizePercent", "default: 100 %, the staff size the handwriting layer keeps (no setting changes it)"},
        {"HandwritingPartRowsServices::groupViewOn", "nothing fills it: button 19 of the part bar is its delete pop-up, so no button toggles the group view and it stays off"},
        {"HandwritingPartRowsServices::scrollHeld", "default: not held; nothing in the window holds the rows' scroll while a fling runs"},
        {"HandwritingGlueServices::stripScroll", "nothing fills it: the handwriting window keeps no button strip of the window system, so none scrolls"},
        {"HandwritingPaintingServices::isBandVisible", "default: the bands are shown"},
        {"HandwritingPaintingServices::scrollArrowBoxes", "default: two arrows at the ink area's edges until the canvas layout places them"},
        {"ScannedWindowServices::clock", "default: the program's clock"},
        {"PlaybackHooks::currentPage", "default: the output score's current page"},
        {"PlaybackHooks::pageCount", "default: the output score's page count"},
        {"PlaybackHooks::clock", "default: the program's clock"},
        {"ScannedWindowServices::windowFrame", "default: the window layer's box of the scanned-page window"},
        {"ScannedWindowServices::windowVisible", "default: the window layer's visibility"},
        {"ScannedWindowServices::setTitle", "default: the window layer's title of the scanned-page window"},
        {"ScannedWindowServices::setWorkArea", "default: the window layer's work area of the scanned-page window"},
        {"ScannedWindowServices::redrawAll", "default: the window layer's refresh of the scanned-page window"},
        {"ScannedWindowServices::redrawArea", "default: the window layer's redraw of an area"},
        {"HandwritingSessionServices::startHook", "nothing to do: the window layer keeps no state of its own to reset at the start"},
        {"HandwritingSessionServices::endHook", "nothing to do: the window layer keeps no state of its own to free at the end"},
        {"QuiverelStateServices::idleHook", "nothing to do: the idle moment has no use"},
        {"QuiverelStateServices::resetHook", "nothing to do: the window layer keeps no settings of its own to reset at the start"},
        {"ScannedWindowServices::loadScanImage", "default: the page store's load of the stored scan"},
        {"ImageCaptureBundleApi::GetScannerList1", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::GetScannerList2", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::GetColourDepthsSupported1", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::GetResolutionsSupported1", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::Initialise", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::Finalise", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::GetScannerList", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::OpenScanner", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::GetColourDepthsSupported", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::GetResolutionsSupported", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::GetPageWidth", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::GetPageHeight", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::HasAutoDocumentFeeder", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::GetImageBitDepth", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::GetImageResolution", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::PrepareForScan", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::PrepareForScanOfRegion", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::PerformScan", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::GetImageLocation", "filled from the scanner plug-in when one is loaded for a scan"},
        {"ImageCaptureBundleApi::GetImageName", "filled from the scanner plug-in when one is loaded for a scan"},
        {"PageStoreServices::clearDeferredImageCount", "nothing to clear: the deferred image load keeps no counter, only its time"},
        {"DrawingServices::getInterfaceScale", "default: 1, the interface scale the handwriting view's set-up leaves"},
        {"WindowClients::SetControlState", "nothing to do: a control's value of the old platform; the scrollers keep their own"},
        {"HandwritingTimeHook::timeAtBar", "filled while a bar of handwriting is read (its reading sets the bar's time signature for the build); default 4/4"},
        {"CoordinatorServices::startReadingPage", "default: the coordinator's own start of a page"},
        {"ReadingMainThreadServices::scorePageCount", "default: the page store's hook"},
        {"ReadingMainThreadServices::copyAutomaticMargins", "nothing to copy: the score asks the setting itself (OutputWindowCalls::automaticPageMargins) whenever it lays a page out"},
        {"ReadingMainThreadServices::insertReadPageIntoScore", "for tests only: the kind-2 step inserts the read page itself"},
        {"ReadingStageTrace::stageEnded", "the stage timings of readpage --timings, installed by that tool"},
        {"ResultScoreHeadBoxes::sumHeadHeights", "nothing fills it: the result score's readers do not sum the heads' heights"},
        {"StaveGroupServices::readTempoText", "left empty on purpose: read as a tempo text, the \"= 100\" the stave-group pass adds to a new score's first page would become a metronome mark the page does not carry, and a read page writes no text its page does not carry"},
        {"StaveGroupServices::clearScannedPageMode", "nothing fills it: the interpretation keeps no mode bytes of the other stave-stream producers"},
        {"OutputImageViewClients::selection", "default: the picked item's placement box"},
        {"PageDrawingHooks::setViewOrigin", "default: the renderer sets the view origin itself; nothing else follows it"},
        {"PageDrawingHooks::computeStaffNameLayout", "default: the renderer's own staff name layout"},
        {"PageDrawingHooks::drawStaffNamesAndMarks", "default: the renderer's names and braces"},
        {"PageDrawingHooks::restoreScreenZoom", "default: the renderer restores the screen zoom itself; nothing else follows it"},
        {"PageDrawingHooks::isScoreLoaded", "default: the editor's empty-score flag chooses the notice"},
        {"WindowDrawingClients::drawScannedPage", "nothing fills it: the scanned-page window's view draws the page itself on its own canvas"},
        {"ScoreLayoutServices::staffOrderCount", "nothing fills it: the renderer keeps no staff order of its own (the rows are the staves in order)"},
        {"ScoreLayoutServices::staffOrderAt", "nothing fills it: the renderer keeps no staff order of its own (the rows are the staves in order)"},
        {"ScoreServices::freeDiskSpace", "default: GetFreeDiskSpace"},
    };
    return list;
}

// Starts the whole program afresh for each test, since the tables are filled by the start-up
// itself. Tests that also change the program's state use WiredAtStartUp, which adds the clearing
// up.
class HookTables : public ProgramStartTest
{
protected:
    void SetUp() override
    {
        // A fatal failure inside StartProgram returns from that function alone, not from SetUp, so
        // it has to be asked for before going on.
        StartProgram("hooks");
        if (HasFatalFailure())
            return;
        // Runs what the start-up has left waiting in the event queue, so that an entry filled from
        // a queued call is in place before a test looks.
        QCoreApplication::processEvents();
    }
};

// Compares what is installed with LeftEmpty() in both directions. An empty entry off the list
// fails, a filled entry still on the list fails, and a name on the list that matches no entry
// fails.
TEST_F(HookTables, EveryEntryIsInstalledButTheListedOnes)
{
    // Filled before the "not read" check below, so a name from an unread table still counts as
    // known when the list's own names are checked.
    std::set<std::string> seen;
    // Names are gathered and reported together after the loop, so one run shows the full set to
    // mend instead of stopping at the first.
    std::string empty, stale;
    int walked = 0;
    for (const Entry& e : Entries()) {
        const std::string name = e.table + "::" + e.member;
        seen.insert(name);
        const std::optional<bool> installed = e.installed();
        // No value means the table is marked UNREAD: its entry is neither counted as walked nor
        // judged.
        if (!installed)
            continue;
        // Counts entries of read tables, filled or empty, for the lower bound below.
        ++walked;
        const bool listed = LeftEmpty().count(name) != 0;
        if (!*installed && !listed)
            empty += "\n  " + name;
        // A filled entry on the list is an error too. Otherwise the list would go on excusing it,
        // and it could fall empty again later without failing here.
        if (*installed && listed)
            stale += "\n  " + name;
    }
    EXPECT_TRUE(empty.empty()) << "left empty by the running program:" << empty;
    EXPECT_TRUE(stale.empty()) << "installed now, to come off the list:" << stale;
    // Catches a name that was misspelt, or whose table or member has since been renamed or
    // removed. Such a line would otherwise excuse nothing and stay for good.
    for (const auto& [name, why] : LeftEmpty())
        EXPECT_TRUE(seen.count(name)) << name << " is no hook of any table";
    // Guards against a walk that passes because it had little to look at, for instance if the
    // generated list came out short. With no entries both strings above would be empty and their
    // checks would succeed.
    EXPECT_GT(walked, 500);
    int notBuilt = 0;
    // rfind with position 0 can match just at the start of the text, so it serves as a "begins
    // with" test. A reason opening with "not wired yet" gives 0 and fails; one opening with
    // "default:" gives npos and passes.
    for (const auto& [name, why] : LeftEmpty()) {
        // Each reason says why: a part not built yet, nothing that fills or calls it, or a default.
        EXPECT_NE(why.rfind("not wired yet", 0), 0u) << name << ": say why it stays empty";
        // Adds 1 for a reason that opens with "not built yet" and 0 for another. These are allowed
        // but counted, so the wording at the start of a reason matters.
        notBuilt += why.rfind("not built yet", 0) == 0;
    }
    // For the reader of the test's output; nothing is checked against these two numbers.
    std::printf("%d hooks walked, %d of them waiting for a part not built yet\n", walked, notBuilt);
}

// Every menu item that runs an action installed under its name has one once the program runs: an
// item without one stays greyed out for good.
TEST_F(HookTables, EveryDirectMenuCommandHasItsAction)
{
    // MainMenuCommands hands back the array and writes its length here. The loop relies on that
    // length, as the array is not searched for an end mark.
    std::size_t count = 0;
    const MenuCommand* commands = MainMenuCommands(&count);
    std::string missing;
    int direct = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const MenuCommand& c = commands[i];
        // Items of another kind do not run an action by name, and a title of "-" is a separator
        // line, so neither is expected to have one.
        if (c.kind != MenuCommandKind::Direct || std::string(c.title) == "-")
            continue;
        ++direct;
        // The lookup goes by the action's name, so a name spelt differently in the menu table and
        // where the action is installed shows up here, with the menu and title that lead to it.
        if (!MenuActionInstalled(c.action))
            missing += std::string("\n  ") + c.menu + " > " + c.title + " (" + c.action + ")";
    }
    EXPECT_TRUE(missing.empty()) << "no action installed:" << missing;
    // A lower bound for the same reason as in the walk of the hooks: with no direct items at all,
    // nothing would be missing and the test would pass on nothing.
    EXPECT_GT(direct, 80);
}

// The stave-group pass's own table: every one of its steps has a run in the running program.
TEST_F(HookTables, StaveGroupStepsAreAllInstalled)
{
    // The steps are rows of an array, not members of one table, so they are walked by index here
    // and StaveGroupStep is marked UNREAD above. The step's name is printed with a failure to tell
    // which row is empty.
    for (int32_t i = 0; i < kStaveGroupStepCount; ++i)
        EXPECT_NE(StaveGroupSteps()[i].run, nullptr) << StaveGroupSteps()[i].name;
    // The pass's own search for an empty step must agree with the loop: null means it found none.
    EXPECT_EQ(StaveGroupStepLeftEmpty(), nullptr);
}

// That each table has a reader or a reason is already settled when this file compiles. What is
// left to check at run time is that the list is not short and that the reasons do not become the
// easy way out.
TEST_F(HookTables, EveryTableIsReadOrSaysWhyNot)
{
    const std::vector<Table> tables = Tables();
    // A short or empty list would satisfy the limit on unread tables below, so its size is checked
    // first.
    EXPECT_GT(tables.size(), 70u);
    // Each table with a reason adds 1. The nine UNREAD lines above can bring this to nine at most,
    // against a limit of ten; beyond that a new table needs a real reader or the limit has to be
    // raised deliberately.
    int unread = 0;
    for (const Table& t : tables)
        unread += t.unread != nullptr;
    // Kept small: a table that cannot be read is not walked. The audio capture's two tables (calls
    // and clock) are bound only when a capture starts.
    EXPECT_LE(unread, 10);
}

// What the start-up connects, seen where the user meets it: the page manager's row of the page
// being read, the "new" mark of a freshly read page after an edit, the output window's fit after
// a zoom step, the dialog of an item attached to a note, the backup held off during a drag.
class WiredAtStartUp : public HookTables
{
protected:
    // The tests below write straight into the program's globals, so the reading state and page
    // list are put back to "no read, no pages" here. This comes before the base class's TearDown,
    // so that it does not meet a read that seems to be running or page entries made up by a test.
    // It runs after a failed ASSERT as well.
    void TearDown() override
    {
        ReadingActive = false;
        // -1 stands for no page, as 0 is the first entry of the page list.
        ReadingRun.ReadingPageIndex = -1;
        ReadingRun.ReadingTaskBusy = 0;
        // A total of 1 with a count of 0 is a run with nothing done yet, and keeps the total from
        // being zero.
        ReadingRun.ProgressTotal = 1;
        ReadingRun.ProgressCount = 0;
        PageStore.PageCount = 0;
        PageStore.CurrentPageIndex = -1;
        HookTables::TearDown();
    }

    // The score of the fixtures opened as File > Open does.
    bool OpenMelody()
    {
        // The score is opened from a copy in the test's own home folder, so that edits, saves and
        // backups made by a test cannot touch the fixture shared by the others.
        const fs::path file = home / "melody.opt";
        fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / "melody.opt", file, fs::copy_options::overwrite_existing);
        delegate->openFiles({QString::fromStdString(file.string())});
        // Opening may finish in later turns of the event loop, so the loop is turned until the
        // score's one page is there. Each turn gets about 5 ms at most and there are no more than
        // 2000, so a file that never opens ends the wait after roughly ten seconds instead of
        // hanging the test.
        for (int i = 0; i < 2000 && ScorePageCount != 1; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // A few more turns for events queued by the opening itself, so that they do not arrive in
        // the middle of a test's own steps.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        // Reports failure as a value instead of asserting, because an ASSERT in here would leave
        // just this function. Callers wrap it in ASSERT_TRUE to end the test.
        return ScorePageCount == 1;
    }

    // One page-list entry, read into score page 1 under the given key.
    static void OneEntry(int32_t key, uint8_t state, uint32_t flags)
    {
        // Sets the list's length to one, so a test wanting a second row must raise PageCount after
        // this call, not before.
        PageStore.PageCount = 1;
        CPageRecord& r = PageStore.records[0];
        // Clears the record first: fields not set below get their defaults and carry nothing over
        // from an opened score or an earlier call.
        r = CPageRecord{};
        r.pageKey = key;
        r.readState = state;
        r.flags = flags;
        // Score pages are counted from 1 here, while the entries of the page list and of
        // ScorePageTable are counted from 0.
        r.scorePageNumber = 1;
    }
};

// The bar over the row of the page being read grows with the task's counters; other rows and a
// run that has ended show none.
TEST_F(WiredAtStartUp, TheRowOfThePageBeingReadShowsHowFarTheReadIs)
{
    // Two identical rows, so nothing but the index can tell the page being read from the other
    // one.
    OneEntry(5, 1, 0);
    PageStore.PageCount = 2;
    PageStore.records[1] = PageStore.records[0];
    // percent is the expected answer, with -1 for no bar. The first case gives 193 * 100 / 240 =
    // 80.4, cut to 80; a count of 150 out of 100 is held at 100; and a total of 0 must give 0
    // rather than a division by zero.
    struct Case {
        bool active;
        int32_t total, count, entry, percent;
    } cases[] = {
        {true, 240, 193, 0, 80},   // a page of nine staves just past its staves
        {true, 16384, 0, 0, 0},    // the run's start
        {true, 100, 150, 0, 100},  // never past the row's end
        {true, 0, 10, 0, 0},       // no total yet
        {true, 240, 193, 1, -1},   // the row of another page
        {false, 240, 193, 0, -1},  // the run has ended
    };
    for (const Case& c : cases) {
        // All the state the answer depends on is set again for each case, so the cases do not lean
        // on their order.
        ReadingActive = c.active;
        ReadingRun.ReadingPageIndex = 0;
        ReadingRun.ProgressTotal = c.total;
        ReadingRun.ProgressCount = c.count;
        EXPECT_EQ(GetReadingProgress(c.entry), c.percent) << c.total << " " << c.count << " entry " << c.entry;
    }
}

// An edit of a freshly read page takes the "new" mark off that page's row, and off that row only.
TEST_F(WiredAtStartUp, AnEditTakesTheNewMarkOffTheEditedPagesRow)
{
    ASSERT_TRUE(OpenMelody());
    // The key comes from the opened score, so the score must be open before the page list is made
    // up. The edit can then be traced from the score page to its row.
    const int32_t key = ScorePageTable[0].key;
    OneEntry(key, 3, kPageFreshRead);
    // The second row is a copy with the same flags and even the same score page number; its key
    // alone differs. If the mark were taken off by page number, the second row would lose it as
    // well.
    PageStore.PageCount = 2;
    PageStore.records[1] = PageStore.records[0];
    PageStore.records[1].pageKey = key + 1;
    // The edit counts for the current score page, which is page 1, the one whose key the first row
    // carries.
    CurrentScorePage = 1;
    // Called directly in place of a real edit: it is the call that sets ScoreModified and, through
    // what the start-up connected, reaches the page list.
    MarkOutputScoreModified();
    EXPECT_EQ(PageStore.records[0].flags & kPageFreshRead, 0u);
    EXPECT_NE(PageStore.records[1].flags & kPageFreshRead, 0u);
    EXPECT_TRUE(ScoreModified);
}

// A note moved with the arrow key puts the unsaved score's star into the output window's title
// at once, not only at the next zoom or save.
TEST_F(WiredAtStartUp, AnEditShowsTheUnsavedStarInTheTitle)
{
    ASSERT_TRUE(OpenMelody());
    // The star is taken from the program's own messages, so the test follows the text in use. The
    // 8 is the buffer's size in characters and must match the array.
    TCHAR star[8] = {};
    ASSERT_TRUE(getMessage("MGS_spacestar", star, 8));
    const std::u16string mark(star);
    // Tells whether the title ends with the star's text, asking the window anew at each call. The
    // length is compared first because both sizes are unsigned: a title shorter than the mark
    // would make the subtraction wrap round to a huge position, and compare would throw.
    const auto starred = [&mark] {
        const std::u16string title = OutputWindowController::current()->window()->windowTitle().toStdU16String();
        return title.size() >= mark.size() && title.compare(title.size() - mark.size(), mark.size(), mark) == 0;
    };
    // The score must start unmodified and without the star, or the checks at the end would prove
    // nothing about the edit. The second line also rules out an empty mark, which would match the
    // end of any title.
    ASSERT_FALSE(ScoreModified);
    ASSERT_FALSE(starred());
    // A negative index means that no note has been drawn, so there is nothing to click.
    const int32_t note = FirstDrawnNote();
    ASSERT_GE(note, 0);
    // The key edit works on the picked item, so the note is picked first by a click, as a user
    // would, and the next line makes sure the click reached that note and not a neighbour.
    ClickNoteHead(note);
    ASSERT_EQ(EditItemIndex, note);
    constexpr uint32_t UpKey = 399;
    OutputWindowKeyEdit(UpKey);
    // Lets a title change that is queued rather than made at once reach the window before it is
    // read. No zoom or save takes place in between.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(ScoreModified);
    EXPECT_TRUE(starred());
}

// After a zoom step of the user's the window no longer fits the page when it is resized.
TEST_F(WiredAtStartUp, AZoomStepEndsFittingThePage)
{
    ASSERT_TRUE(OpenMelody());
    ASSERT_TRUE(IsWindowHandle(OutputWindow));
    // Switched on by hand, so that finding it off afterwards can be put down to the zoom step.
    OutputViewState.zoomToFit = true;
    // The zoom before the step, for a comparison that leaves room for rounding to the program's
    // own steps: from 1.0, a factor of 1.5 asks for 1.5, and anything above 1.4 is accepted.
    const double before = GetOutputZoom();
    ZoomWindowByFactor(OutputWindow, 1.5);
    EXPECT_FALSE(OutputViewState.zoomToFit);
    // The zoom itself keeps to its own steps.
    EXPECT_GT(GetOutputZoom(), before * 1.4);
}

// A text, chord diagram or fingering attached to a note opens its dialog for the words; pasted,
// it opens nothing.
TEST_F(WiredAtStartUp, AnItemAttachedToANoteOpensItsDialogUnlessPasted)
{
    // Pairs what is attached with the dialog it should open. The two are separate enumerations, so
    // the pairs are spelt out instead of converting one into the other.
    const struct Case {
        AttachDialog attached;
        DialogId dialog;
    } cases[] = {
        {AttachDialog::TextEdit, DialogId::TextEdit},
        {AttachDialog::ChordDiagram, DialogId::ChordDiagram},
        {AttachDialog::Fingering, DialogId::Fingering},
    };
    for (const Case& c : cases) {
        // A bare QDialog stands in for the real one, since the test is about whether and where a
        // dialog opens, not what it shows. Its parent widget owns it.
        InstallDialogFactory(c.dialog, [](QWidget* parent) { return new QDialog(parent); });
        // The pasting half comes first, with the factory already in place: a missing sheet then
        // means the opening was held back, not that there was nothing to make it with.
        PasteMode = true;
        OpenDialogUnlessPasting(c.attached);
        EXPECT_EQ(AttachedSheet(), nullptr) << int(c.dialog);
        PasteMode = false;
        OpenDialogUnlessPasting(c.attached);
        QDialog* sheet = AttachedSheet();
        // Has to be an ASSERT, because the sheet is used below to close it. The check after it
        // makes sure that the dialog opened is the one kept for this id.
        ASSERT_NE(sheet, nullptr) << int(c.dialog);
        EXPECT_EQ(sheet, DialogInSlot(c.dialog));
        // Closes the sheet before the next case, which starts by expecting that none is attached.
        sheet->done(0);
        QCoreApplication::processEvents();
    }
}

// No backup of the score is written while a button is held or a drag runs in the output view.
TEST_F(WiredAtStartUp, NoBackupWhileTheButtonIsHeldInTheOutputView)
{
    ASSERT_TRUE(OpenMelody());
    // Asked from the program rather than put together here, then turned into a path the file
    // system calls can use.
    TCHAR backup[kFilePathUnits];
    GetBackupFilePath(backup);
    const fs::path file = File_PosixPathString(backup);
    // The first two cases hold the backup off, by a held button and by a drag. The last two must
    // write it, which shows that a missing file in the first two comes from the button or the drag
    // and not from a backup that never works here.
    const struct Case {
        bool pressed, dragging;
        bool overOutput;
        bool written;
    } cases[] = {
        {true, false, true, false},
        {false, true, true, false},
        {true, false, false, true},   // held over another window
        {false, false, true, true},
    };
    for (const Case& c : cases) {
        // Removes the file of the case before, or exists() would report that one. Removing a file
        // that is not there is no error.
        fs::remove(file);
        MouseTracker.pressed = c.pressed;
        MouseTracker.dragging = c.dragging;
        // The button counts only for the window it went down in, so the third case holds it over
        // the scanned page's window and still expects a backup.
        MouseTracker.window = c.overOutput ? OutputWindow : ScannedWindow;
        // Puts the last backup far into the past, so the time between backups cannot be what holds
        // this one off. It is set for each case because a written backup may move it on.
        OutputView.lastAutoSave = -1000000;
        AutoSaveScore(false, true);
        EXPECT_EQ(fs::exists(file), c.written) << c.pressed << c.dragging << c.overOutput;
    }
    // Back to a tracker with nothing held, so the closing of the program does not run as if in the
    // middle of a drag.
    MouseTracker = MouseTrackerState{};
}

// The handwriting window's Undo and Redo (its key command, which the Edit menu reaches) step the
// handwriting score's own history, and the menu asks that history whether there is a step to take.
TEST_F(WiredAtStartUp, TheHandwritingWindowsUndoStepsItsOwnHistory)
{
    // The track model is a global that this test overwrites, so the three values it changes or may
    // disturb are kept and put back at the end.
    const uint32_t keptCount = TrackModel.trackCount;
    const int32_t keptCurrent = TrackModel.currentTrack;
    const std::u16string keptName(TrackModel.tracks[0].name);
    auto name = [] { return std::u16string(TrackModel.tracks[0].name); };
    // Copies size() + 1 characters to take the closing zero along: 6 for "Flute". Without it a
    // shorter name would keep the tail of a longer one. The name given must fit the track's own
    // array, as nothing here cuts it.
    auto setName = [](const std::u16string& n) {
        std::char_traits<char16_t>::copy(TrackModel.tracks[0].name, n.c_str(), n.size() + 1);
    };
    // Starts from an empty history, so that the first check can expect no step to undo and a
    // single undo uses up the one step recorded below.
    clearUndoHistory();
    TrackModel.trackCount = 1;
    setName(u"Flute");
    EXPECT_FALSE(MenuState().handwritingCanUndo());
    UndoStep* step = nullptr;
    // Recorded before the name is changed, since the step has to hold the old name, "Flute", for
    // undo to bring back. Recorded after the change, it would hold "Oboe" and the undo would alter
    // nothing.
    recordPartRenamed(&step, 0, TrackModel.tracks[0].name);
    setName(u"Oboe");
    EXPECT_TRUE(MenuState().handwritingCanUndo());
    EXPECT_FALSE(MenuState().handwritingCanRedo());
    // Goes through the window's key command rather than the history itself, so the path from the
    // key to the history is tested along with the step.
    HandwritingWindowKeyCommand(kHandwritingUndoKey);
    EXPECT_EQ(name(), u"Flute");
    // With its one step undone, the history has moved from "can undo" to "can redo". The menu's
    // answers come from the table the start-up filled, so they must follow the same history.
    EXPECT_FALSE(MenuState().handwritingCanUndo());
    EXPECT_TRUE(MenuState().handwritingCanRedo());
    HandwritingWindowKeyCommand(kHandwritingRedoKey);
    EXPECT_EQ(name(), u"Oboe");
    // The history goes first, so no step about the test's names is left once the kept values are
    // back.
    clearUndoHistory();
    setName(keptName);
    TrackModel.trackCount = keptCount;
    TrackModel.currentTrack = keptCurrent;
}

// A key in the handwriting window goes to the window, but not while a stop of the read is pending.
TEST_F(WiredAtStartUp, HandwritingKeysWaitWhileAReadIsBeingStopped)
{
    // Static, so that the lambda below can count without capturing anything. It is set to 0
    // separately because a static keeps its value if the test runs again in the same process.
    static int keys;
    keys = 0;
    // Just this one entry is replaced, so the rest of the path from the key to the window stays as
    // the start-up left it.
    const auto kept = HandwritingGlueHooks.keyCommand;
    HandwritingGlueHooks.keyCommand = [](int32_t) {
        ++keys;
        return false;
    };
    // The key code sits above the low byte and the character in it, 27 being the escape character.
    // A key code k thus gives k * 256 + 27.
    const uint32_t escape = (kKeyEscape << 8) | 27;
    // First with no read under way: the count of 1 proves that the key reaches the window at all,
    // which the check during the stop depends on.
    HandwritingViewKey(escape);
    EXPECT_EQ(keys, 1);
    // A stop that is pending takes both: a read that runs and the flag that asks it to end.
    ReadingActive = true;
    ReadStopFlag = true;
    HandwritingViewKey(escape);
    EXPECT_EQ(keys, 1) << "a key reached the window while the read was being stopped";
    // Only the stop flag is cleared; the read still counts as running. The key getting through now
    // shows that the pending stop holds keys back, not the read itself. ReadingActive is cleared
    // in TearDown.
    ReadStopFlag = false;
    HandwritingViewKey(escape);
    EXPECT_EQ(keys, 2);
    HandwritingGlueHooks.keyCommand = kept;
}

// A click in the handwriting window reaches its pen: a press at the click, in the window's own
// coordinates below its visible area's corner.
TEST_F(WiredAtStartUp, AClickInTheHandwritingWindowIsAPenPress)
{
    // Static for the same reason as the key counter above, and emptied first so that a press from
    // an earlier run cannot pass for this one.
    static std::vector<int32_t> pressed;
    pressed.clear();
    // Two entries are replaced, so the whole table is copied and put back in one go at the end.
    const HandwritingGlueServices kept = HandwritingGlueHooks;
    // Places the visible area's corner away from zero and with two different numbers, so that a
    // forgotten offset or a swap of left and top gives a wrong result.
    HandwritingGlueHooks.visibleArea = [](int32_t* left, int32_t* top) { *left = 10, *top = 100; };
    HandwritingGlueHooks.penPress = [](int32_t x, int32_t y, int32_t flag) { pressed = {x, y, flag}; };
    // Checked before the call below, since the click arrives through the window layer's table and
    // an empty entry cannot be called.
    ASSERT_NE(CoreWindowClients().HandwritingWindowClick, nullptr);
    MouseClickBlock click;
    click.mouse.x = 30;
    click.mouse.y = -40;
    click.mouse.buttons = kClickSingle;
    CoreWindowClients().HandwritingWindowClick(&click);
    // The click's y runs upwards, with negative values below the top edge, while the press has y
    // running down. So x is 30 - 10 = 20 and y is 100 - (-40) = 140.
    EXPECT_EQ(pressed, (std::vector<int32_t>{20, 140, 1}));
    HandwritingGlueHooks = kept;
}

} // namespace
