// The one launcher function of every dialog. A launcher names its dialog and how it runs (a sheet
// on the main window, a modal run, created once and shown again, or kept by the application
// delegate); the desktop installs the runner that makes and shows the dialogs. A dialog that has
// no window yet is answered by the hook installed for it, or by nothing (code 0).
#pragma once

#include <cstdint>
#include <functional>

enum class DialogLaunchKind : unsigned char { Sheet, Modal, CreatedOnce, DelegateOwned };

enum class DialogId : unsigned char {
    TimeSig, Message, Transpose, KeySig, BarRest, Tuplet, ChordDiagram, Clef, Symbol, Fingering,
    InstSetup, Inst, TextEdit, Preferences, About, Progress, Reverb, FindReplace, Rescore,
    BTMessage, AccuracyMessage, BadStavesMessage, Dpi, PDFPassword, PDFPageRange, Scan,
    Count
};

struct DialogLauncherRow {
    DialogId id;
    const char* nib;   // the dialog's name; its controller class is the name + "WindowController"
    DialogLaunchKind kind;
    bool answers;      // the launcher answers whether the dialog ended with OK, Yes or Scan
};
const DialogLauncherRow& DialogLauncherInfo(DialogId id);

// The modal code a dialog ends with: 1 OK, Yes or Scan; 0 Cancel, No, Finish or the close box.
constexpr int DialogCodeOK = 1;
constexpr int DialogCodeCancel = 0;

// Makes and shows the dialog as its kind says; answers the modal run's code (0 for the kinds that
// return at once).
using DialogRunner = std::function<int(DialogId)>;
void InstallDialogRunner(DialogRunner runner);
// Stands in for a dialog while it has no window; the runner asks it first. Empty: removes it.
void InstallDialogHook(DialogId id, std::function<int()> hook);
// The hook of the dialog, null when none is installed.
const std::function<int()>* DialogHook(DialogId id);
void ResetDialogLaunchers();

// Runs the dialog through the runner (else its hook); the code it ended with.
int LaunchDialog(DialogId id);

void ShowTimeSigDialog();
void ShowMessageDialog();
void ShowTransposeDialog();
void ShowKeySigDialog();
void ShowBarRestDialog();
void ShowTupletDialog();
void ShowChordDiagramDialog();
void ShowClefDialog();
void ShowSymbolDialog();
void ShowFingeringDialog();
void ShowInstSetupDialog();
bool RunInstDialog();
void ShowTextEditDialog();
void ShowPreferencesDialog();
void ShowAboutDialog();
void ShowProgressDialog();
void ShowReverbDialog();
void ShowFindReplaceDialog();
void ShowRescoreDialog();
bool ShowBTMessageDialog();
void ShowAccuracyMessageDialog();
void ShowBadStavesMessageDialog();
void ShowDpiDialog();
bool ShowPDFPasswordDialog();
bool ShowPDFPageRangeDialog();
// The scan dialog, then, while the Global setting "Show ScanTips dialog" is on, the scan tip on it.
void ShowScanDialog();
// The scan tip shown as a sheet on the scan dialog; installed with the message dialogs.
extern std::function<void()> ShowScanSettingsTipHook;

// The menu commands that open a dialog: Find and Replace, Transpose and Rescore (not while a page
// is being read; Transpose not on an empty page), the Create menu's time signature (output window
// only), bar rest, clef, symbol and tuplet dialogs, Reverb, Preferences and About.
void InstallDialogMenuActions();
