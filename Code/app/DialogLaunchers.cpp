/*
 * Sends dialogs through LaunchDialog, which gives the id to the installed runner or, without one,
 * to that dialog's hook, and passes back the code it gets. The runner and the hook slots are the
 * shared state, filled by the Install functions and emptied by ResetDialogLaunchers. The named
 * launchers are thin wrappers that either drop the code or turn it into a yes or no.
 * InstallDialogMenuActions ties menu commands to those launchers.
 */
#include "app/DialogLaunchers.h"

#include "app/MenuCommands.h"
#include "app/Settings.h"
#include "platform/WindowHandles.h"

#include <array>
#include <cstddef>

std::function<void()> ShowScanSettingsTipHook;

namespace {

using D = DialogId;
using K = DialogLaunchKind;

// Rows are looked up by position, so they must stand in the order of DialogId: D::Clef is 7 and
// has to be the eighth row.
const DialogLauncherRow kRows[] = {
    {D::TimeSig, "TimeSigDialog", K::Sheet, false},
    {D::Message, "MessageDialog", K::Sheet, false},
    {D::Transpose, "TransposeDialog", K::Sheet, false},
    {D::KeySig, "KeySigDialog", K::Sheet, false},
    {D::BarRest, "BarRestDialog", K::Sheet, false},
    {D::Tuplet, "TupletDialog", K::Sheet, false},
    {D::ChordDiagram, "ChordDiagramDialog", K::Sheet, false},
    {D::Clef, "ClefDialog", K::Sheet, false},
    {D::Symbol, "SymbolDialog", K::Sheet, false},
    {D::Fingering, "FingeringDialog", K::Sheet, false},
    {D::InstSetup, "InstSetupDialog", K::Sheet, false},
    {D::Inst, "InstDialog", K::Modal, true},
    {D::TextEdit, "TextEditDialog", K::Sheet, false},
    {D::Preferences, "PreferencesDialog", K::CreatedOnce, false},
    {D::About, "AboutDialog", K::Modal, false},
    {D::Progress, "ProgressDialog", K::DelegateOwned, false},
    {D::Reverb, "ReverbDialog", K::Sheet, false},
    {D::FindReplace, "FindReplaceDialog", K::DelegateOwned, false},
    {D::Rescore, "RescoreDialog", K::Sheet, false},
    {D::BTMessage, "BTMessageDialog", K::Modal, true},
    {D::AccuracyMessage, "AccuracyMessageDialog", K::Sheet, false},
    {D::BadStavesMessage, "BadStavesMessageDialog", K::Sheet, false},
    {D::Dpi, "DpiDialog", K::Modal, false},
    {D::PDFPassword, "PDFPasswordDialog", K::Modal, true},
    {D::PDFPageRange, "PDFPageRangeDialog", K::Modal, true},
    {D::Scan, "ScanDialog", K::CreatedOnce, false},
};
// Catches a missing or surplus row, but not two rows that have changed places.
static_assert(sizeof kRows / sizeof kRows[0] == static_cast<std::size_t>(D::Count));

DialogRunner Runner;
std::array<std::function<int()>, static_cast<std::size_t>(D::Count)> Hooks;

// An id outside the table falls back to slot 0, the TimeSig entry, so the arrays are never read
// past their end; D::Count itself, 26, is such an id.
std::size_t Index(DialogId id)
{
    return static_cast<std::size_t>(id) < Hooks.size() ? static_cast<std::size_t>(id) : 0;
}

// Any code other than 1 counts as no, and so does a dialog with neither runner nor hook.
bool Answered(DialogId id)
{
    return LaunchDialog(id) == DialogCodeOK;
}

} // namespace

const DialogLauncherRow& DialogLauncherInfo(DialogId id)
{
    return kRows[Index(id)];
}

void InstallDialogRunner(DialogRunner runner)
{
    Runner = std::move(runner);
}

void InstallDialogHook(DialogId id, std::function<int()> hook)
{
    Hooks[Index(id)] = std::move(hook);
}

// The pointer leads into the hook table itself, so a later InstallDialogHook or
// ResetDialogLaunchers changes or empties what it points to.
const std::function<int()>* DialogHook(DialogId id)
{
    const std::function<int()>& hook = Hooks[Index(id)];
    return hook ? &hook : nullptr;
}

void ResetDialogLaunchers()
{
    Runner = {};
    Hooks = {};
    ShowScanSettingsTipHook = {};
}

int LaunchDialog(DialogId id)
{
    // With a runner installed the hook is not consulted here; the runner has to look it up through
    // DialogHook.
    if (Runner)
        return Runner(id);
    const std::function<int()>* hook = DialogHook(id);
    return hook ? (*hook)() : DialogCodeCancel;
}

void ShowTimeSigDialog() { LaunchDialog(D::TimeSig); }
void ShowMessageDialog() { LaunchDialog(D::Message); }
void ShowTransposeDialog() { LaunchDialog(D::Transpose); }
void ShowKeySigDialog() { LaunchDialog(D::KeySig); }
void ShowBarRestDialog() { LaunchDialog(D::BarRest); }
void ShowTupletDialog() { LaunchDialog(D::Tuplet); }
void ShowChordDiagramDialog() { LaunchDialog(D::ChordDiagram); }
void ShowClefDialog() { LaunchDialog(D::Clef); }
void ShowSymbolDialog() { LaunchDialog(D::Symbol); }
void ShowFingeringDialog() { LaunchDialog(D::Fingering); }
void ShowInstSetupDialog() { LaunchDialog(D::InstSetup); }
bool RunInstDialog() { return Answered(D::Inst); }
void ShowTextEditDialog() { LaunchDialog(D::TextEdit); }
void ShowPreferencesDialog() { LaunchDialog(D::Preferences); }
void ShowAboutDialog() { LaunchDialog(D::About); }
void ShowProgressDialog() { LaunchDialog(D::Progress); }
void ShowReverbDialog() { LaunchDialog(D::Reverb); }
void ShowFindReplaceDialog() { LaunchDialog(D::FindReplace); }
void ShowRescoreDialog() { LaunchDialog(D::Rescore); }
bool ShowBTMessageDialog() { return Answered(D::BTMessage); }
void ShowAccuracyMessageDialog() { LaunchDialog(D::AccuracyMessage); }
void ShowBadStavesMessageDialog() { LaunchDialog(D::BadStavesMessage); }
void ShowDpiDialog() { LaunchDialog(D::Dpi); }
bool ShowPDFPasswordDialog() { return Answered(D::PDFPassword); }
bool ShowPDFPageRangeDialog() { return Answered(D::PDFPageRange); }

void ShowScanDialog()
{
    LaunchDialog(D::Scan);
    // The tip comes after the launch because it is laid over the scan dialog, which must be up by
    // then.
    if (Global.showScanTips && ShowScanSettingsTipHook)
        ShowScanSettingsTipHook();
}

void InstallDialogMenuActions()
{
    // A probe that is not installed counts as no reading under way, so the command stays usable.
    const auto reading = [] { return MenuState().readingTaskRunning && MenuState().readingTaskRunning(); };
    // Wraps a launcher as a menu action. The refusal is asked each time the command is chosen, not
    // at installation, and an empty one refuses nothing. Everything is captured by value, since
    // the stored action outlives this call.
    const auto when = [](std::function<bool()> refuse, void (*show)()) {
        return [refuse, show](int32_t) {
            if (!refuse || !refuse()) show();
        };
    };
    InstallMenuAction("menuEditFindAndReplace:", when(reading, ShowFindReplaceDialog));
    InstallMenuAction("menuNotesTranspose:", when([reading] {
        return reading() || (MenuState().outputPageEmpty && MenuState().outputPageEmpty());
    }, ShowTransposeDialog));
    InstallMenuAction("menuNotesRescore:", when(reading, ShowRescoreDialog));
    // The Create menu's dialogs make their record for the score shown, as its other items do; with
    // none shown the items that the menu's rules leave enabled open nothing.
    const auto shown = [] { return MainWindowIsVisible(OutputWindow); };
    const auto noScore = [shown] { return !shown(); };
    // Key and time signature hand the visibility test over as a separate argument and open without
    // a test of their own; the four Create items below test it inside the action.
    InstallMenuAction("menuCreateKeySigByNumber:", when({}, ShowKeySigDialog), shown);
    InstallMenuAction("menuCreateTimeSig:", when({}, ShowTimeSigDialog), shown);
    InstallMenuAction("menuCreateBarRestMultiple:", when(noScore, ShowBarRestDialog));
    InstallMenuAction("menuCreateClef:", when(noScore, ShowClefDialog));
    InstallMenuAction("menuCreateSymbol:", when(noScore, ShowSymbolDialog));
    InstallMenuAction("menuCreateTuplet:", when([reading, noScore] { return reading() || noScore(); }, ShowTupletDialog));
    InstallMenuAction("menuPlayReverb:", when({}, ShowReverbDialog));
    InstallMenuAction("menuAppPreferences:", when({}, ShowPreferencesDialog));
    InstallMenuAction("menuAppAbout:", when({}, ShowAboutDialog));
}
