// A scanned image becoming a page: the image area the scan is copied into, the checks of its
// depth, naming (or, for a rescan, the shown page's name), preparation and storing through the
// page store, then the next step of the scan run.
#pragma once

#include <cstdint>

struct SaneImage;

// Bytes of room after the pixel rows of a scan's image area.
constexpr int32_t kScanAreaRoom = 2048;

// A new SourceImage named "scanned" of the size and depth (1, 4 or 8 bits) with the resolution
// recorded for the page; the address of its pixel rows, their length in *rowBytes. Null after
// "TW_X1bpp" (other depths) or "TW_Xsprmem" (no memory).
uint8_t* PrepareScanImageArea(int32_t width, int32_t height, int32_t dpi, int32_t bits, int32_t* rowBytes);
// When an image is present: names it (or takes the shown page's name for a rescan) and stores it.
void AcceptScannedImage();
// Prepares the image in SourceImage and stores it as a new page or in place of the rescanned one,
// then continues the run. A 2-bit image is refused with "TW_X1bpp".
void SetupMainSprite();
// A scan from the SANE layer at the given resolution: refused (colour, unusable depth) with its
// message and no page changed, otherwise copied into the image area and accepted. True when a page
// was stored or replaced.
bool TakeScannedImage(const SaneImage& image, int32_t dpi);
// The scanner's preview (only while the scan-busy state is on): prepared like a page, then shown in
// the scanned-page window's preview mode with its frame, never stored. True when shown.
bool TakePreviewImage(const SaneImage& image, int32_t dpi);
// The raw scan file "Transfers/Scan.zqxs" of the score library as a received scan.
bool ScanReceived();

// The "Scanning interface" setting as the program holds it (0 crops a scanned page to its content).
extern int32_t ScanningInterfaceSetting;
// The setting that makes the scanned-page window's closing tell that scanned pages are saved
// (installed by the program): switched off around the close a scan makes.
extern bool* ScanClosingNoticeSetting;
