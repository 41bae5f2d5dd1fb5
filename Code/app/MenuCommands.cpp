/*
 * Holds the main menu as one static table and decides for each row whether it is enabled, what
 * check mark it shows and what running it does. Other subsystems plug in through two shared
 * stores: a map of actions keyed by action name, and a set of state queries that may be left
 * empty. Validation asks first whether anything can carry the command out, then applies ordered
 * rules based on which main windows are visible. Running a command validates it again and then
 * branches on its kind, so actions and queries have to be installed before their items come alive.
 */
#include "app/MenuCommands.h"
#include "app/SubsystemHookup.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/MainScoreWriter.h"
#include "pages/OutputHousekeeping.h"

#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/ScrollZoom.h"
#include "platform/ShellBridges.h"
#include "platform/WindowLayer.h"
#include "score/StaveStreams.h"

#include <cstring>
#include <map>
#include <string>

// Stored one below the menu row's param, so the starting value 2 puts the check mark on the row
// with param 3, Espressivo.
int8_t EspressivoLevel = 2;
// Stored equal to the row's param, so 0 checks No Swing at the start.
uint8_t SwingStyle = 0;

namespace {

using K = MenuCommandKind;

// The action text is the key that joins a row to its installed function and to the rules below, so
// changing it here means changing it there too. Separators carry an empty action. The meaning of
// param depends on the kind: a key code for routed rows, a window or flip effect for others,
// thousandths for Zoom. Key signature rows count from 0 for seven flats, so param minus 7 gives
// the sharps: 9 is two sharps, 4 is three flats. Major and minor rows share these numbers and
// differ only by action name.
const MenuCommand kCommands[] = {
    {"File", "Open...", "menuFileOpen:", K::Direct, 23701, nullptr, "Ctrl+O"},
    {"File", "Open PDF...", "menuFileOpenPDF:", K::Direct, 23702},
    {"File", "Close", "menuFileClose:", K::Direct, 0, nullptr, "Ctrl+W"},
    {"File", "-", "", K::Unavailable},
    {"File", "Save", "menuFileSave:", K::Direct, 0, nullptr, "Ctrl+S"},
    {"File", "Save As...", "menuFileSaveAs:", K::Direct, 0, nullptr, "Ctrl+Shift+S"},
    {"File", "Save as MusicXML...", "menuFileSaveAsXML:", K::Direct},
    {"File", "Send to Sibelius", "menuFileSendToSibelius:", K::Direct},
    {"File", "-", "", K::Unavailable},
    {"File", "Print...", "menuFilePrint:", K::Direct, 0, nullptr, "Ctrl+P"},
    {"File", "New Handwriting Score", "menuFileNewQuiverelScore:", K::Direct},
    {"File", "Scan Pages...", "menuFileScanPages:", K::Direct},
    {"File", "Scan One Page...", "menuFileScanOnePage:", K::Direct},
    {"File", "-", "", K::Unavailable},
    {"File", "Preferences...", "menuAppPreferences:", K::Direct},
    {"File", "About Vantorelle", "menuAppAbout:", K::Direct},
    {"File", "Quit", "terminate:", K::Quit, 0, nullptr, "Ctrl+Q"},

    {"Edit", "Undo", "menuEditUndo:", K::RoutedAll, 26, nullptr, "Ctrl+Z"},
    {"Edit", "Redo", "menuEditRedo:", K::RoutedAll, 25, nullptr, "Ctrl+Shift+Z"},
    {"Edit", "-", "", K::Unavailable},
    {"Edit", "Cut", "cut:", K::Routed, 24, nullptr, "Ctrl+X"},
    {"Edit", "Copy", "copy:", K::Routed, 3, nullptr, "Ctrl+C"},
    {"Edit", "Paste", "paste:", K::Routed, 22, nullptr, "Ctrl+V"},
    {"Edit", "Delete", "clear:", K::Routed, 127},
    {"Edit", "Select All", "selectAll:", K::Routed, 1, nullptr, "Ctrl+A"},
    {"Edit", "Deselect All", "deselectAll:", K::Routed, 27},
    {"Edit", "-", "", K::Unavailable},
    {"Edit", "Delete Page", "menuEditDeletePage:", K::Direct},
    {"Edit", "Find and Replace...", "menuEditFindAndReplace:", K::Direct, 0, nullptr, "Ctrl+F"},
    {"Edit", "-", "", K::Unavailable},
    {"Edit", "Turn Page Upside Down", "menuEditUpsideDown:", K::Direct},
    {"Edit", "Turn Page on Its Side", "menuEditOnSide:", K::Direct, 0},
    {"Edit", "Turn Page on Its Side Clockwise", "menuEditOnSideCW:", K::Direct, 1},
    {"Edit", "Find Staves", "menuEditFindStaves:", K::Direct},
    {"Edit", "Rescan Page", "menuEditReScan:", K::Direct},

    {"View", "Sidebar", "menuViewShowSidebar:", K::Direct},
    {"View", "Enter Full Screen", "menuViewFullScreen:", K::Direct},
    {"View", "-", "", K::Unavailable},
    {"View", "Keypad", "menuViewKeypad:", K::FlipOption, FlipKeypad, &GlobalOptions::viewPalette},
    {"View", "Full Detail", "menuViewFullDetail:", K::FlipOption, FlipDetail, &GlobalOptions::viewFullDetail},
    {"View", "Rhythm Errors", "menuViewRhythmErrors:", K::FlipOption, FlipRhythmErrors, &GlobalOptions::viewRhythmErrors},
    {"View", "-", "", K::Unavailable},
    {"View", "Bad Timing", "menuViewBadTiming:", K::FlipOption, FlipRedrawOutput, &GlobalOptions::showBadTiming},
    {"View", "Voice Colours", "menuViewVoiceColors:", K::FlipOption, FlipRedrawOutput, &GlobalOptions::showVoiceNumbers},
    {"View", "Attachment", "menuViewAttachment:", K::FlipOption, FlipRedrawOutput, &GlobalOptions::showAttachment},
    {"View", "Shaded Music", "menuViewShadedMusic:", K::FlipOption, FlipRedrawOutput, &GlobalOptions::shadeUnhighlighted},
    {"View", "-", "", K::Unavailable},
    {"View", "Zoom to Fit", "menuViewZoomToFit:", K::Direct},
    {"View", "Zoom to 50%", "menuViewZoomTo50:", K::Direct, 50},
    {"View", "Zoom to 100%", "menuViewZoomTo100:", K::Direct, 100},
    {"View", "Zoom to 200%", "menuViewZoomTo200:", K::Direct, 200},
    {"View", "Zoom In", "menuViewZoomIn:", K::Zoom, 4000 / 3, nullptr, "Ctrl++"},
    {"View", "Zoom Out", "menuViewZoomOut:", K::Zoom, 750, nullptr, "Ctrl+-"},
    {"View", "Performance View", "menuViewPerformanceMode:", K::Direct},

    {"Read", "Place at End of Score", "menuReadPlaceAtEndOfScore:", K::Direct},
    {"Read", "Place Before Current Page", "menuReadPlaceBeforeCurrentPage:", K::Direct, -1},
    {"Read", "Place After Current Page", "menuReadPlaceAfterCurrentPage:", K::Direct, 1},
    {"Read", "Replace Current Page", "menuReadReplaceCurrentPage:", K::Direct, 0},

    {"Notes", "Transpose...", "menuNotesTranspose:", K::Direct},
    {"Notes", "Move Up a Staff", "menuNotesMoveUpAStaff:", K::Direct, -1},
    {"Notes", "Move Down a Staff", "menuNotesMoveDownAStaff:", K::Direct, 1},
    {"Notes", "Toggle Invisibility", "menuNotesToggleInvisibility:", K::Direct},
    {"Notes", "Rescore...", "menuNotesRescore:", K::Direct},
    {"Notes", "Create Handwriting Score", "menuNotesCreateQuiverelScore:", K::Direct},
    {"Notes", "Print Guitar Tab Rhythm", "menuNotesPrintGuitarTabRhythm:", K::FlipOption, FlipRedrawOutput,
     &GlobalOptions::printGuitarTabRhythm},

    {"Create", "7 Flats", "menuCreateKeySigMaj1:", K::Direct, 0},
    {"Create", "6 Flats", "menuCreateKeySigMaj2:", K::Direct, 1},
    {"Create", "5 Flats", "menuCreateKeySigMaj3:", K::Direct, 2},
    {"Create", "4 Flats", "menuCreateKeySigMaj4:", K::Direct, 3},
    {"Create", "3 Flats", "menuCreateKeySigMaj5:", K::Direct, 4},
    {"Create", "2 Flats", "menuCreateKeySigMaj6:", K::Direct, 5},
    {"Create", "1 Flat", "menuCreateKeySigMaj7:", K::Direct, 6},
    {"Create", "No Key Signature", "menuCreateKeySigMaj8:", K::Direct, 7},
    {"Create", "1 Sharp", "menuCreateKeySigMaj9:", K::Direct, 8},
    {"Create", "2 Sharps", "menuCreateKeySigMaj10:", K::Direct, 9},
    {"Create", "3 Sharps", "menuCreateKeySigMaj11:", K::Direct, 10},
    {"Create", "4 Sharps", "menuCreateKeySigMaj12:", K::Direct, 11},
    {"Create", "5 Sharps", "menuCreateKeySigMaj13:", K::Direct, 12},
    {"Create", "6 Sharps", "menuCreateKeySigMaj14:", K::Direct, 13},
    {"Create", "7 Sharps", "menuCreateKeySigMaj15:", K::Direct, 14},
    {"Create", "7 Flats (minor)", "menuCreateKeySigMin1:", K::Direct, 0},
    {"Create", "6 Flats (minor)", "menuCreateKeySigMin2:", K::Direct, 1},
    {"Create", "5 Flats (minor)", "menuCreateKeySigMin3:", K::Direct, 2},
    {"Create", "4 Flats (minor)", "menuCreateKeySigMin4:", K::Direct, 3},
    {"Create", "3 Flats (minor)", "menuCreateKeySigMin5:", K::Direct, 4},
    {"Create", "2 Flats (minor)", "menuCreateKeySigMin6:", K::Direct, 5},
    {"Create", "1 Flat (minor)", "menuCreateKeySigMin7:", K::Direct, 6},
    {"Create", "No Key Signature (minor)", "menuCreateKeySigMin8:", K::Direct, 7},
    {"Create", "1 Sharp (minor)", "menuCreateKeySigMin9:", K::Direct, 8},
    {"Create", "2 Sharps (minor)", "menuCreateKeySigMin10:", K::Direct, 9},
    {"Create", "3 Sharps (minor)", "menuCreateKeySigMin11:", K::Direct, 10},
    {"Create", "4 Sharps (minor)", "menuCreateKeySigMin12:", K::Direct, 11},
    {"Create", "5 Sharps (minor)", "menuCreateKeySigMin13:", K::Direct, 12},
    {"Create", "6 Sharps (minor)", "menuCreateKeySigMin14:", K::Direct, 13},
    {"Create", "7 Sharps (minor)", "menuCreateKeySigMin15:", K::Direct, 14},
    {"Create", "Key Signature...", "menuCreateKeySigByNumber:", K::Direct},
    {"Create", "Time Signature...", "menuCreateTimeSig:", K::Direct},
    {"Create", "-", "", K::Unavailable},
    {"Create", "Bar Rest", "menuCreateBarRestOne:", K::Direct, 1},
    {"Create", "Multiple Bar Rest...", "menuCreateBarRestMultiple:", K::Direct},
    {"Create", "Barline", "menuCreateBarlineStandard:", K::Direct, 0},
    {"Create", "Double Barline", "menuCreateBarlineDouble:", K::Direct, 1},
    {"Create", "Final Barline", "menuCreateBarlineFinal:", K::Direct, 2},
    {"Create", "Coda Gap", "menuCreateBarlineCodaGap:", K::Direct, 3},
    {"Create", "Start Repeat", "menuCreateBarlineStartRepeat:", K::Direct, 4},
    {"Create", "End Repeat", "menuCreateBarlineEndRepeat:", K::Direct, 5},
    {"Create", "Start and End Repeat", "menuCreateBarlineStartAndEndRepeat:", K::Direct, 6},
    {"Create", "Clef...", "menuCreateClef:", K::Direct},
    {"Create", "Symbol...", "menuCreateSymbol:", K::Direct},
    {"Create", "Tuplet...", "menuCreateTuplet:", K::Direct},
    {"Create", "-", "", K::Unavailable},
    {"Create", "Crescendo", "menuCreateLineCrescendo:", K::Direct, 0},
    {"Create", "Diminuendo", "menuCreateLineDiminuendo:", K::Direct, 1},
    {"Create", "Slur Above", "menuCreateLineSlurAbove:", K::Direct, 2},
    {"Create", "Slur Below", "menuCreateLineSlurBelow:", K::Direct, 3},
    {"Create", "Repeat Ending", "menuCreateLineRepeatEnding:", K::Direct, 4},
    {"Create", "-", "", K::Unavailable},
    {"Create", "Expression", "menuCreateTextExpression:", K::Direct, 0},
    {"Create", "Technique", "menuCreateTextTechnique:", K::Direct, 1},
    {"Create", "Tempo", "menuCreateTextTempo:", K::Direct, 2},
    {"Create", "Lyrics", "menuCreateTextLyrics:", K::Direct, 3},
    {"Create", "Other Text", "menuCreateTextMiscellaneous:", K::Direct, 4},
    {"Create", "Chord Symbol", "menuCreateTextChordSymbol:", K::Direct, 5},
    {"Create", "Fingering", "menuCreateTextFingering:", K::Direct, 6},
    {"Create", "Rehearsal Mark", "menuCreateRehearsalMark:", K::Direct, 256},
    {"Create", "Title", "menuCreateTextTitle:", K::Direct, 7},
    {"Create", "Subtitle", "menuCreateTextSubtitle:", K::Direct, 8},
    {"Create", "Composer", "menuCreateTextComposer:", K::Direct, 9},
    {"Create", "Lyricist", "menuCreateTextLyricist:", K::Direct, 10},
    {"Create", "Copyright", "menuCreateTextCopyright:", K::Direct, 11},
    {"Create", "Chord Diagram", "menuCreateChordDiagram:", K::Direct},

    {"Handwriting", "Make Score", "menuQuiverelMakeScore:", K::Direct},
    {"Handwriting", "Writing Area at Top", "menuQuiverelHandwritingAreaTop:", K::Direct, 0},
    {"Handwriting", "Writing Area at Bottom", "menuQuiverelHandwritingAreaBottom:", K::Direct, 1},
    {"Handwriting", "Writing Area Overlaid", "menuQuiverelHandwritingAreaOverlaid:", K::Direct, 2},
    {"Handwriting", "Writing Bar by Bar", "menuQuiverelHandwritingAreaBarByBar:", K::Direct, 3},

    {"Play", "Play or Pause", "menuPlayPlayPause:", K::Direct, 0, nullptr, "Space"},
    {"Play", "Stop", "menuPlayStop:", K::Direct},
    {"Play", "-", "", K::Unavailable},
    {"Play", "Meccanico", "menuPlayEspressivoMeccanico:", K::Espressivo, 0},
    {"Play", "Senza Espressivo", "menuPlayEspressivoSenzaEspress:", K::Espressivo, 1},
    {"Play", "Poco Espressivo", "menuPlayEspressivoPocoEspress:", K::Espressivo, 2},
    {"Play", "Espressivo", "menuPlayEspressivoEspressivo:", K::Espressivo, 3},
    {"Play", "Molto Espressivo", "menuPlayEspressivoMoltoEspress:", K::Espressivo, 4},
    {"Play", "-", "", K::Unavailable},
    {"Play", "No Swing", "menuPlaySwingNone:", K::Swing, 0},
    {"Play", "Light Swing", "menuPlaySwingLight:", K::Swing, 1},
    {"Play", "Standard Swing", "menuPlaySwingStandard:", K::Swing, 2},
    {"Play", "Heavy Swing", "menuPlaySwingHeavy:", K::Swing, 3},
    {"Play", "Notes Inégales", "menuPlaySwingNotesInegales:", K::Swing, 4},
    {"Play", "Dotted Eighths", "menuPlaySwingDottedEighths:", K::Swing, 5},
    {"Play", "-", "", K::Unavailable},
    {"Play", "Reverb...", "menuPlayReverb:", K::Direct},

    {"Window", "Minimise", "menuWindowMiniaturize:", K::Direct, 0, nullptr, "Ctrl+M"},
    {"Window", "Zoom", "menuWindowZoom:", K::Direct},
    {"Window", "-", "", K::Unavailable},
    {"Window", "Scanned Page", "menuWindowScannedPage:", K::WindowFront, MenuWindowScanned},
    {"Window", "Output", "menuWindowOutput:", K::WindowFront, MenuWindowOutput},
    {"Window", "Handwriting", "menuWindowQuiverel:", K::WindowFront, MenuWindowHandwriting},

    {"Help", "Vantorelle Help", "menuHelpVantorelleHelp:", K::Direct},
    {"Help", "Vantorelle Hilfe", "menuHelpVantorelleHelpDeutsch:", K::Direct},
    {"Help", "Aide de Vantorelle", "menuHelpVantorelleHelpFrancais:", K::Direct},
    {"Help", "Scanning Tips", "menuHelpScanningTips:", K::Direct},
    {"Help", "Tipps zum Scannen", "menuHelpScanningTipsDeutsch:", K::Direct},
    {"Help", "Conseils de numérisation", "menuHelpScanningTipsFrancais:", K::Direct},
    {"Help", "Handwriting Help", "menuHelpQuiverelHelp:", K::Direct},
    {"Help", "Tolvereth Website", "menuHelpTolverethWebsite:", K::Direct},
};

// An empty available means the action has no test of its own and counts as ready whenever it is
// installed.
struct InstalledAction {
    std::function<void(int32_t)> run;
    std::function<bool()> available;
};

// The map is built on the first call, so an action can be installed from another file's static
// initialiser without depending on the order in which files are initialised.
std::map<std::string, InstalledAction>& Actions()
{
    static std::map<std::string, InstalledAction> actions;
    return actions;
}

// Compares the text and not the pointers, since equal literals need not share an address. Neither
// side may be null.
bool Is(const MenuCommand& c, const char* action) { return std::strcmp(c.action, action) == 0; }

// Calling an empty std::function throws, so each optional query goes through here and the caller
// names the answer to use when nobody installed it. R is spelled out at the calls so that a plain
// literal converts to it.
template <class R> R Ask(const std::function<R()>& query, R absent)
{
    return query ? query() : absent;
}

// The handle is tested first, so neither the installed query nor the window layer is asked about a
// window that does not exist. An installed windowVisible replaces the window layer's answer
// completely.
bool Visible(window_handle handle)
{
    if (!IsRealWindowHandle(handle))
        return false;
    const MenuStateQueries& q = MenuState();
    return q.windowVisible ? q.windowVisible(handle) : WindowIsVisible(handle);
}

// Any value other than the first two gives the handwriting window. The handles are read at each
// call because they are globals that can change as windows come and go.
window_handle WindowOf(int32_t which)
{
    switch (which) {
    case MenuWindowScanned: return ScannedWindow;
    case MenuWindowOutput: return OutputWindow;
    default: return HandwritingWindow;
    }
}

// The first visible main window that takes key commands, in the order output, scanned page,
// handwriting (the last only for undo and redo).
const std::function<void(int32_t)>* RouteTarget(bool all, window_handle* which = nullptr)
{
    // The table holds pointers to the functions inside the shared state, not copies, so the
    // pointer returned stays good after this call but sees any later change to the entry.
    const MenuStateQueries& q = MenuState();
    struct Target { window_handle handle; const std::function<void(int32_t)>* command; } targets[] = {
        {OutputWindow, &q.outputKeyCommand}, {ScannedWindow, &q.scannedKeyCommand},
        {HandwritingWindow, &q.handwritingKeyCommand}};
    // The limit of 2 leaves out the handwriting window for cut, copy and the other plain edit
    // commands; undo and redo search all three.
    for (int i = 0; i < (all ? 3 : 2); ++i)
        if (Visible(targets[i].handle)) {
            if (which)
                *which = targets[i].handle;
            // The first visible window decides even if it has no key command: the search stops
            // with null and does not pass the command to a window behind it. With the output
            // window shown but without a command, a visible scanned page gets nothing.
            return *targets[i].command ? targets[i].command : nullptr;
        }
    return nullptr;
}

// Answers whether anything exists to carry the command out, before the state rules are asked.
// Kinds that are handled inside this file need no installation and fall to the default.
bool Installed(const MenuCommand& c)
{
    const MenuStateQueries& q = MenuState();
    switch (c.kind) {
    case K::Unavailable: return false;
    case K::Direct: {
        const auto found = Actions().find(c.action);
        // The action's own test runs on each validation, so it should be cheap and must not rely
        // on being called only once.
        return found != Actions().end() && (!found->second.available || found->second.available());
    }
    // One installed key command is enough here, whichever window it belongs to. Whether the
    // visible window has one is settled later by RouteTarget.
    case K::Routed: return q.outputKeyCommand || q.scannedKeyCommand;
    case K::RoutedAll: return q.outputKeyCommand || q.scannedKeyCommand || q.handwritingKeyCommand;
    default: return true;
    }
}

// Item numbers start at 0, so the absent answer is -1 and the test is for 0 or more. A count other
// than zero also makes a selection, even with no current item.
bool Selection()
{
    const MenuStateQueries& q = MenuState();
    return Ask<int32_t>(q.currentItem, -1) >= 0 || Ask<int32_t>(q.selectedCount, 0) != 0;
}

// The list is walked in order and compared by text; an empty list gives false.
bool OneOf(const MenuCommand& c, std::initializer_list<const char*> actions)
{
    for (const char* a : actions)
        if (Is(c, a))
            return true;
    return false;
}

// The edit commands that need the output or scanned-page window. Undo and redo are left out
// because the handwriting window takes them as well. The array behind a namespace-scope
// initializer_list lives as long as the list itself, so keeping it here is valid.
const std::initializer_list<const char*> kEditSix = {"cut:", "copy:", "clear:", "selectAll:", "deselectAll:", "paste:"};

// The rules in their order; the first that answers decides.
bool EnabledByRules(const MenuCommand& c, bool* checked, const char** title)
{
    const MenuStateQueries& q = MenuState();
    // These two depend only on the main window and return before any check mark is written;
    // ValidateMenuCommand has already cleared it.
    if (Is(c, "menuWindowZoom:") || Is(c, "menuWindowMiniaturize:"))
        return !Ask<bool>(q.mainWindowMiniaturised, false);

    // At most one branch applies to a row, and a row that matches none stays unchecked. A
    // FlipOption row must have its option pointer set, as it is dereferenced without a test.
    bool check = false;
    if (c.kind == K::FlipOption)
        check = Global.*c.option;
    else if (Is(c, "menuViewPerformanceMode:"))
        check = Ask<bool>(q.performanceViewActive, false);
    else if (c.kind == K::Espressivo)
        check = EspressivoLevel == c.param - 1;
    else if (c.kind == K::Swing)
        check = SwingStyle == c.param;
    else if (OneOf(c, {"menuQuiverelHandwritingAreaBottom:", "menuQuiverelHandwritingAreaOverlaid:",
                       "menuQuiverelHandwritingAreaBarByBar:"}))
        // The area at the top is the plain case: with it no item is checked.
        check = Ask<int32_t>(q.handwritingAreaMode, -1) == c.param;
    // Title is written for this row alone, so a caller has to start from the row's own title. The
    // pointer given is to a literal and needs no freeing.
    if (Is(c, "menuViewFullScreen:") && title)
        *title = Ask<bool>(q.mainWindowFullScreen, false) ? "Exit Full Screen" : "Enter Full Screen";

    // For these rows the check mark and the enabling differ: a window that exists but is hidden is
    // unchecked yet enabled, because choosing the item is how it gets shown. The return keeps the
    // general rules below from deciding them.
    if (c.kind == K::WindowFront) {
        const window_handle h = WindowOf(c.param);
        if (checked)
            *checked = Visible(h);
        return IsRealWindowHandle(h);
    }
    if (checked)
        *checked = check;

    // More than one of these can be true, and the blocks below are then tried in the order output,
    // scanned page, handwriting. That matches the order in RouteTarget, so an edit item is judged
    // by the state of the window that would receive it.
    const bool output = Visible(OutputWindow), scanned = Visible(ScannedWindow),
               handwriting = Visible(HandwritingWindow);
    // With no query installed the page counts as not empty, so the page count alone decides.
    const bool pages = ScorePageCount > 0, empty = Ask<bool>(q.outputPageEmpty, false);
    // Each block answers only the commands it names; the others drop through to the next visible
    // window's block. Turning a page upside down, for instance, is not named here and is judged by
    // the scanned-page block even while the output window is shown.
    if (output) {
        if (Is(c, "menuFilePrint:") || Is(c, "menuNotesCreateQuiverelScore:"))
            return pages;
        if (OneOf(c, {"cut:", "copy:", "clear:", "deselectAll:", "menuNotesMoveUpAStaff:",
                      "menuNotesMoveDownAStaff:", "menuNotesToggleInvisibility:"}))
            return pages && !empty && Selection();
        if (Is(c, "selectAll:"))
            return pages && !empty;
        // Paste depends on the clipboard and not on a selection, unlike cut and copy above.
        if (Is(c, "paste:"))
            return pages && !empty && Ask<int32_t>(q.clipboardItemCount, 0) != 0;
        if (Is(c, "menuEditUndo:"))
            return Ask<bool>(q.canUndo, false);
        if (Is(c, "menuEditRedo:"))
            return Ask<bool>(q.canRedo, false);
        if (Is(c, "menuNotesTranspose:") || Is(c, "menuNotesRescore:"))
            return !empty;
    }
    // A score page number of 0 or more means the scanned page has already been read into the
    // score. Without the query the answer is -1 and the page counts as unread.
    const bool notRead = Ask<int32_t>(q.scorePageOfCurrentPage, -1) < 0;
    if (scanned) {
        // Asked once so that the tests below see the same answer.
        const bool busy = Ask<bool>(q.scanBusy, false);
        // The scanned page has no clipboard or select-all, so these stop here and cannot fall
        // through to a more generous rule.
        if (OneOf(c, {"cut:", "copy:", "selectAll:", "paste:"}))
            return false;
        // Selection numbers start at 0 here too, with -1 for none.
        if (Is(c, "clear:") || Is(c, "deselectAll:"))
            return Ask<int32_t>(q.scannedSelection, -1) >= 0 && !busy;
        if (Is(c, "menuEditUndo:"))
            return Ask<bool>(q.scannedCanUndo, false) && !busy;
        if (Is(c, "menuEditRedo:"))
            return Ask<bool>(q.scannedCanRedo, false) && !busy;
        if (Is(c, "menuEditUpsideDown:"))
            return !busy;
        if (Is(c, "menuReadPlaceAtEndOfScore:"))
            return !busy && notRead;
        // Placing beside a page needs a current score page to stand next to, and CurrentScorePage
        // is 0 when there is none. It also needs a page not yet read, whereas the replace rule
        // below leaves that condition out.
        if (Is(c, "menuReadPlaceBeforeCurrentPage:") || Is(c, "menuReadPlaceAfterCurrentPage:"))
            return CurrentScorePage != 0 && notRead;
        if (Is(c, "menuReadReplaceCurrentPage:"))
            return CurrentScorePage != 0;
    }
    // Reached for an edit command only when neither of the other two windows has answered it, so a
    // handwriting window alone turns the six edit items off.
    if (handwriting) {
        if (OneOf(c, kEditSix))
            return false;
        if (Is(c, "menuEditUndo:"))
            return Ask<bool>(q.handwritingCanUndo, false);
        if (Is(c, "menuEditRedo:"))
            return Ask<bool>(q.handwritingCanRedo, false);
    }
    // A command that no rule has named is enabled as soon as any main window is visible, so a new
    // row is on by default and needs a rule above if it should be limited.
    if (output || scanned || handwriting)
        return true;
    // With no main window shown, commands such as opening a file must still work, so only the six
    // edit items are refused.
    return !OneOf(c, kEditSix);
}

// Carries out the visible side of an option after it was flipped. wasOn is the value before the
// flip, so true means the window now has to go away.
void FlipEffect(const MenuCommand& c, bool wasOn)
{
    window_handle h = 0;
    switch (c.param) {
    case FlipKeypad: h = KeypadWindow; break;
    case FlipDetail: h = DetailWindow; break;
    case FlipRhythmErrors: h = RhythmErrorWindow; break;
    // Options that only change how music is drawn own no window, so a redraw of the output is
    // queued if that window exists.
    default:
        if (IsRealWindowHandle(OutputWindow))
            QueueWindowRedraw(OutputWindow);
        return;
    }
    // The option is still flipped and published when its window does not exist; only the showing
    // or hiding is skipped.
    if (!IsRealWindowHandle(h))
        return;
    if (wasOn)
        OrderWindowOut(h);
    else
        Wimp_BringToFront(h);
}

} // namespace

bool MainWindowIsVisible(window_handle handle)
{
    return Visible(handle);
}

// One object for the whole program, handed out for writing: subsystems assign their entries
// directly and the next validation reads them. Like the action map it is built on first use.
MenuStateQueries& MenuState()
{
    static MenuStateQueries state;
    return state;
}

// A null name is ignored. Installing under a name already present replaces both the function and
// its test, so the last caller wins, and removing a name that is absent does nothing.
void InstallMenuAction(const char* action, std::function<void(int32_t)> run, std::function<bool()> available)
{
    if (!action)
        return;
    // Both functions are taken by value and moved into the map, so whatever they captured lives
    // until the entry is replaced, erased or reset.
    if (run)
        Actions()[action] = {std::move(run), std::move(available)};
    else
        Actions().erase(action);
}

// Empties only the action map; the state queries keep their entries, so routed edit commands go on
// working.
void ResetMenuActions()
{
    Actions().clear();
}

bool MenuActionInstalled(const char* action)
{
    return action && Actions().count(action) != 0;
}

namespace {

// The text of "WWW_tolvereth": an address, or the name of a page among the resources (then its
// path); empty when there is none.
std::u16string MakerPageAddress()
{
    TCHAR site[512] = {};
    // A failed lookup and an empty text are treated alike, which leaves the menu item disabled.
    if (!getMessage("WWW_tolvereth", site, 512) || !site[0])
        return {};
    std::u16string address = site;
    // A colon or a slash marks the text as an address and it is returned unchecked by the file
    // system. A bare name such as page.htm has neither, so it is looked up among the resources and
    // dropped if the file is not there.
    if (address.find(u':') != std::u16string::npos || address.find(u'/') != std::u16string::npos)
        return address;
    TCHAR path[kFolderPathUnits];
    GetResourcePath(path, site);
    return File_Exists(path) ? std::u16string(path) : std::u16string();
}

} // namespace

void InstallShellMenuActions()
{
    InstallMenuAction("menuFileClose:", [](int32_t) {
        // Closes one window per command, in the same order as the edit routing, so repeated use
        // works through the visible windows.
        for (window_handle h : {OutputWindow, ScannedWindow, HandwritingWindow})
            if (Visible(h)) {
                Wimp_DismissWindow(h);
                return;
            }
    });
    struct Help { const char* action; const char16_t* file; bool pdf; } help[] = {
        {"menuHelpVantorelleHelp:", u"ZQX Help.pdf", true},
        {"menuHelpVantorelleHelpDeutsch:", u"ZQX Help_D.pdf", true},
        {"menuHelpVantorelleHelpFrancais:", u"ZQX Help_F.pdf", true},
        {"menuHelpScanningTips:", u"ScanTips.htm", false},
        {"menuHelpScanningTipsDeutsch:", u"ScanTips_D.htm", false},
        {"menuHelpScanningTipsFrancais:", u"ScanTips_F.htm", false},
        {"menuHelpQuiverelHelp:", u"VL Help.pdf", true},
    };
    // The files and the maker's page are looked up when the menu is validated and run: the
    // resources are found by the start-up, after the menus are made.
    for (const Help& h : help) {
        // The help array and h are gone once this function returns, while the installed functions
        // live on. The name is therefore copied into a string that the path lambda owns, and both
        // installed functions hold their own copy of that lambda.
        const std::u16string name = h.file;
        const auto path = [name] {
            TCHAR path[kFolderPathUnits];
            GetResourcePath(path, name.c_str());
            return std::u16string(path);
        };
        // Copied out of h for the same reason as the name.
        const bool pdf = h.pdf;
        InstallMenuAction(h.action, [path, pdf](int32_t) {
            const std::u16string file = path();
            if (pdf)
                OpenHelpPage(file.c_str());
            else
                OpenURLOrPath(file.c_str());
        }, [path] { return File_Exists(path().c_str()); });
    }
    InstallMenuAction("menuHelpTolverethWebsite:", [](int32_t) {
        const std::u16string address = MakerPageAddress();
        // The address is looked up again on the run, so a page that has vanished since validation
        // gives an empty text and nothing is opened.
        if (!address.empty())
            OpenURLOrPath(address.c_str());
    }, [] { return !MakerPageAddress().empty(); });
    // The output toolbar's Handwriting Score button runs this item too. The score made is shown in
    // the handwriting window, whose zoom the making leaves current: the output window left up would
    // be drawn, and zoomed by its buttons, at the other window's zoom.
    InstallMenuAction("menuNotesCreateQuiverelScore:", [](int32_t) {
        // The window is brought up only when a score was made; otherwise the windows stay as they
        // were.
        if (createHandwritingScoreFromMainScore())
            ShowHandwritingWindow();
    });
    // The main toolbar's Handwriting button runs this item: a new, empty handwriting score, after
    // asking whether the main score may go, shown in the handwriting window.
    InstallMenuAction("menuFileNewQuiverelScore:", [](int32_t) {
        if (beginHandwritingScore(false, nullptr, 0, false))
            ShowHandwritingWindow();
    });
}

// count must not be null. The rows are static, so the pointer stays valid for the whole run of the
// program.
const MenuCommand* MainMenuCommands(std::size_t* count)
{
    *count = sizeof kCommands / sizeof kCommands[0];
    return kCommands;
}

// An empty action never matches, otherwise asking for an empty text would return the first
// separator. A null or unknown action gives null, which callers have to expect.
const MenuCommand* FindMenuCommand(const char* action)
{
    for (const MenuCommand& c : kCommands)
        if (action && *c.action && std::strcmp(c.action, action) == 0)
            return &c;
    return nullptr;
}

bool ValidateMenuCommand(const MenuCommand& command, bool* checked, const char** title)
{
    // Cleared before the first return, so a row whose subsystem is absent comes back unchecked and
    // not with the caller's old value.
    if (checked)
        *checked = false;
    if (!Installed(command))
        return false;
    return EnabledByRules(command, checked, title);
}

bool RunMenuCommand(const MenuCommand& c)
{
    // Validated afresh because the state may have changed since the menu was last drawn, and
    // because a toolbar button or shortcut can arrive without any menu being opened.
    if (!ValidateMenuCommand(c, nullptr))
        return false;
    switch (c.kind) {
    case K::FlipOption: {
        // Read before the flip, as FlipEffect needs the old value to choose between hiding and
        // showing.
        const bool wasOn = Global.*c.option;
        Global.*c.option = !wasOn;
        // The new value is stored and published before the window effect, so a redraw or a window
        // brought up by it finds the settings up to date.
        PublishWindowSettings();
        PublishSettingGlobals();
        FlipEffect(c, wasOn);
        return true;
    }
    case K::Direct:
        // Validation has just found this entry, so the index operator does not create an empty
        // one. The function runs in place inside the map, so an action must not remove or replace
        // its own entry while it runs.
        Actions()[c.action].run(c.param);
        return true;
    case K::Routed:
    case K::RoutedAll: {
        window_handle which = 0;
        const std::function<void(int32_t)>* target = RouteTarget(c.kind == K::RoutedAll, &which);
        // Happens when no eligible window is visible or the first visible one has no key command.
        // Validation can pass in the second case, as it accepts a command installed for another
        // window.
        if (!target)
            return false;
        // Deselecting in the output window goes to the keypad first.
        if (c.param == 27 && which == OutputWindow && MenuState().keypadKey && MenuState().keypadKey(27))
            return true;
        (*target)(c.param);
        return true;
    }
    case K::Espressivo:
        // The setter changes only the global, so the publishing has to follow it here; the same
        // holds for the swing below.
        SetEspressivo(c.param);
        PublishSettingGlobals();
        return true;
    case K::Swing:
        SetSwing(c.param);
        PublishSettingGlobals();
        return true;
    case K::WindowFront:
        // Validation has already confirmed that the handle is real.
        Wimp_BringToFront(WindowOf(c.param));
        return true;
    case K::Zoom:
        // The param counts thousandths: Zoom In is 4000 / 3 in whole numbers, 1333, which gives a
        // factor of 1.333, and Zoom Out is 750, which gives 0.75. Only one window is zoomed, the
        // output before the scanned page.
        if (Visible(OutputWindow))
            ZoomWindowByFactor(OutputWindow, c.param / 1000.0);
        else if (Visible(ScannedWindow))
            ZoomWindowByFactor(ScannedWindow, c.param / 1000.0);
        return true;
    default:
        return false;
    }
}

void SetEspressivo(int32_t value)
{
    // Menu values 0 to 4 become -1 to 3; the check mark rule subtracts the same 1, so the two have
    // to change together.
    EspressivoLevel = static_cast<int8_t>(value - 1);
}

void SetSwing(int32_t value)
{
    SwingStyle = static_cast<uint8_t>(value);
}

// Uses the same window order as closing and routing, so Save acts on the window that the edit
// commands act on.
int32_t VisibleWindowSaveTag()
{
    if (Visible(OutputWindow))
        return 23806;
    if (Visible(ScannedWindow))
        return 23906;
    if (Visible(HandwritingWindow))
        return 26206;
    return 0;
}

int32_t VisibleWindowSaveAsTag()
{
    const int32_t tag = VisibleWindowSaveTag();
    // Each Save As tag is one above its Save tag, 23906 giving 23907. The zero is kept apart so
    // that having no window does not turn into tag 1.
    return tag ? tag + 1 : 0;
}
