/*
 * Stores the progress window's inputs and tests bar values, both ends included.
 */
#include "editor/ProgressDialog.h"

TCHAR ProgressTitle[1024] = {};
std::int32_t ProgressCancelAllowed = 0;

bool IsProgressValueShown(std::int32_t value)
{
    return value >= 0 && value <= 100;
}
