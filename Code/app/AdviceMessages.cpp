/*
 * Each notice is put together from two paragraphs, left in the shared globals with the address of
 * its settings switch, and only then is the message dialog launched.
 */
#include "app/AdviceMessages.h"

#include "app/DialogLaunchers.h"
#include "app/Settings.h"

std::u16string MessageDialogText;
bool* MessageDialogRememberFlag = nullptr;

namespace {

void ShowAdvice(const char16_t* first, const char16_t* second, bool* remember)
{
    MessageDialogText = std::u16string(first) + u"\n\n" + second;
    // Only the address is kept, so the switch must outlive the dialog; both callers pass fields of
    // Global.
    MessageDialogRememberFlag = remember;
    ShowMessageDialog();
}

} // namespace

void ShowAutoSaveNotice()
{
    ShowAdvice(u"Your scanned pages are automatically saved to disk.",
               u"To re-open or delete any of them, they can be found in the Scores Pane.",
               &Global.showScannedPageWarning);
}

void ShowBlackWhiteScanAdvice()
{
    ShowAdvice(u"This page has been scanned in black & white (2 shades of gray).",
               u"To achieve the best results, it is recommended that you scan in 256 shades of gray (sometimes "
               u"called 'b/w photo' or 'grayscale').",
               &Global.showBWWarning);
}
