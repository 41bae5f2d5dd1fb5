/*
 * Hands a preferences request to the dialog through two globals: it is posted, the dialog is
 * shown, and a request found back at 0 when that call returns counts as taken.
 */
#include "app/OldDialogCalls.h"

#include "app/DialogLaunchers.h"
#include "app/Settings.h"

int32_t PendingPreferencesRequest = 0;
uint8_t PendingPreferencesValue = 0;

bool OpenPreferencesAt(int32_t code, uint8_t value)
{
    if (code <= 9 && !General.quickPrefs)
        return false;
    if (PendingPreferencesRequest != 0)
        return false;
    PendingPreferencesRequest = code;
    PendingPreferencesValue = value;
    ShowPreferencesDialog();
    const bool taken = PendingPreferencesRequest == 0;
    PendingPreferencesRequest = 0;
    return taken;
}
