/*
 * Switches the scanned-page window between stored pages and the scanner's preview, and turns the
 * preview's frame into a scan area. BeginScanBusy and EndScanBusy are a pair guarded by one flag,
 * so repeated calls change nothing.
 */
#include "pages/ScanBusy.h"

#include "pages/ImageFilePages.h"
#include "pages/ScanFrame.h"
#include "pages/ScannedWindow.h"

bool ScanBusy = false;
bool ScanMenuItemsEnabled = true;

void SetScanMenuItemsEnabled(bool on)
{
    ScanMenuItemsEnabled = on;
}

void CloseScannedWindowForScan()
{
    if (ScannedWindowHooks.closeWindow)
        ScannedWindowHooks.closeWindow();
    else if (ImageFilePageHooks().dismissScannedWindow)
        ImageFilePageHooks().dismissScannedWindow();
}

void BeginScanBusy(bool close)
{
    if (ScanBusy)
        return;
    // Closed before the flag is set, so that the EndScanBusy made by the window's close finds
    // nothing to end.
    if (close)
        CloseScannedWindowForScan();
    ScanBusy = true;
    ScannedViewState.ScannedPreviewMode = true;
    ScannedViewState.ScannedLinked = false;
    SetScanMenuItemsEnabled(false);
}

void EndScanBusy(bool close)
{
    if (!ScanBusy)
        return;
    // Cleared first: the window's own close ends the state as well and must find it ended.
    ScanBusy = false;
    if (close)
        CloseScannedWindowForScan();
    ScannedViewState.ScannedPreviewMode = false;
    SetScanMenuItemsEnabled(true);
}

int32_t ScanPreviewResolution(int32_t smallestFrom50)
{
    // 50 and 60 are kept; 0, 75 and 100 all give 75.
    return smallestFrom50 >= 50 && smallestFrom50 < 75 ? smallestFrom50 : 75;
}

bool ScanFrameArea(const ScanFrameRect& f, int32_t previewDpi, double area[4])
{
    if (previewDpi <= 0 || f.right <= 0 || f.right <= f.left || f.bottom <= f.top || f.left < 0 || f.top < 0)
        return false;
    // Millimetres per preview pixel: at 75 dpi a right edge of 750 becomes 254 mm.
    const double mm = 25.4 / previewDpi;
    area[0] = f.left * mm;
    area[1] = f.top * mm;
    area[2] = f.right * mm;
    area[3] = f.bottom * mm;
    return true;
}
