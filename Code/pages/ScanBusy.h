// The scan-busy state, in which the scanned-page window shows the scanner's preview and its scan
// frame instead of a stored page, and what the preview means for the scan that follows it: the
// preview's resolution and its frame as the next scan's area.
#pragma once

#include <cstdint>

// Set while the scanner's preview is shown.
extern bool ScanBusy;
// Whether the scan commands (Scan Pages, Scan One Page, Rescan) are offered; off while busy.
extern bool ScanMenuItemsEnabled;

void SetScanMenuItemsEnabled(bool on);
// Enters the state (closing the scanned-page window first when asked): preview mode on, the
// window no longer linked to the output page, the scan commands off. Nothing when already busy.
void BeginScanBusy(bool close);
// Leaves the state (closing the window when asked) and offers the scan commands again. Nothing when
// not busy.
void EndScanBusy(bool close);
// Closes the scanned-page window through whichever hook the window layer installed.
void CloseScannedWindowForScan();

// The preview's resolution: 75 dpi, or the smallest resolution of 50 dpi or more the device takes
// when that is lower (smallestFrom50 is 0 when the device takes none).
int32_t ScanPreviewResolution(int32_t smallestFrom50);
// The scan frame (preview pixels at the preview resolution) as a scan area in millimetres: left,
// top, right, bottom. False when no frame is set (its right edge is 0 or not right of its left).
struct ScanFrameRect;
bool ScanFrameArea(const ScanFrameRect& frame, int32_t previewDpi, double area[4]);
