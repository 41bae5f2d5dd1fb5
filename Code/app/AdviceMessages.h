// The advice notices shown in the message dialog: its text, the switch its "show next time" box
// writes, and the notice the scanned-page window gives when it closes.
#pragma once

#include <string>

// The message the next message dialog shows.
extern std::u16string MessageDialogText;
// The switch the dialog's check box writes when the user presses OK (null: nothing is written).
extern bool* MessageDialogRememberFlag;

// Tells that scanned pages are saved by themselves (as a sheet on the main window), its check box
// bound to "Show Scanned Page Warning dialog".
void ShowAutoSaveNotice();
// Advises scanning in 256 greys (as a sheet on the main window), its check box bound to
// "Show BWWarning dialog".
void ShowBlackWhiteScanAdvice();
