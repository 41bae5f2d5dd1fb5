/*
 * Holds the current window handles and answers which group a handle belongs to. The group tests
 * search a leading part of one dialog table, so an entry's position decides its groups. The page
 * list's presence is remembered apart from its handle, which lets a reset restore it.
 */
#include "platform/WindowHandles.h"

window_handle OutputWindow = kOutputPlaceholder;
window_handle ScannedWindow = kScannedPlaceholder;
window_handle HandwritingWindow = kHandwritingPlaceholder;
window_handle ViewPagesWindow = 0;
window_handle OutputImageWindow = 0;
window_handle DetailWindow = 0;
window_handle RhythmErrorWindow = 0;
window_handle KeypadWindow = 0;

window_handle DialogHandleTable[kDialogHandleCount] = {};

bool IsMainWindow(window_handle h)
{
    return h == OutputWindow || h == ScannedWindow || h == HandwritingWindow;
}

static bool InFirstDialogEntries(window_handle h, int count)
{
    // Free entries hold 0, so without this test a handle of 0 would match the first free one.
    if (!IsWindowHandle(h))
        return false;
    for (int i = 0; i < count; ++i)
        if (DialogHandleTable[i] == h)
            return true;
    return false;
}

bool IsDialogHandle(window_handle h) { return InFirstDialogEntries(h, kDialogHandleCount); }
// The ranges nest: whatever passes IsProgramDialog also passes this and IsDialogHandle.
bool IsProgramWindow(window_handle h) { return InFirstDialogEntries(h, 35); }
bool IsProgramDialog(window_handle h) { return InFirstDialogEntries(h, 22); }

namespace {
bool PageListPresent = false;
}

void SetPageListPresent(bool present)
{
    PageListPresent = present;
    ViewPagesWindow = present ? kPageListHandle : 0;
}

void ResetWindowHandles()
{
    OutputWindow = kOutputPlaceholder;
    ScannedWindow = kScannedPlaceholder;
    HandwritingWindow = kHandwritingPlaceholder;
    OutputImageWindow = DetailWindow = RhythmErrorWindow = KeypadWindow = 0;
    ViewPagesWindow = PageListPresent ? kPageListHandle : 0;
    for (window_handle& h : DialogHandleTable)
        h = 0;
}
