// The scanner plug-in: its 20 entry points, bound by name to our layer over SANE, the scanner's
// capabilities, a scan of the whole page or of the preview's frame through it, the document
// feeder's pending count, and the own scan dialog's handlers built on it. The image arrives as a
// file and goes on like any received scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ImageCaptureBundleApi {
    bool loaded = false;
    int32_t (*Initialise)() = nullptr;
    void (*Finalise)() = nullptr;
    int32_t (*GetScannerList)(char* names, int32_t slots) = nullptr;
    int32_t (*GetScannerList1)(char* names, int32_t slots) = nullptr;
    int32_t (*GetScannerList2)(char* names, int32_t slots) = nullptr;
    int32_t (*OpenScanner)(const char* name) = nullptr;
    int32_t (*GetColourDepthsSupported)(int32_t* depths, int32_t size) = nullptr;
    int32_t (*GetColourDepthsSupported1)(int32_t* depths, int32_t size) = nullptr;
    int32_t (*GetResolutionsSupported)(int32_t* dpis, int32_t size) = nullptr;
    int32_t (*GetResolutionsSupported1)(int32_t* dpis, int32_t size) = nullptr;
    int32_t (*GetPageWidth)() = nullptr;    // thousandths of an inch
    int32_t (*GetPageHeight)() = nullptr;
    int32_t (*HasAutoDocumentFeeder)() = nullptr;
    int32_t (*GetImageBitDepth)() = nullptr;
    int32_t (*GetImageResolution)() = nullptr;
    int32_t (*PrepareForScan)(int32_t dpi, int32_t bits, int32_t zero, int32_t* value) = nullptr;
    int32_t (*PrepareForScanOfRegion)(int32_t dpi, int32_t bits, int32_t top, int32_t bottom, int32_t left,
                                      int32_t right, int32_t zero, int32_t* value) = nullptr;
    // Images still in the feeder after this one, negative on failure.
    int32_t (*PerformScan)(int32_t value) = nullptr;
    const char* (*GetImageLocation)() = nullptr;
    const char* (*GetImageName)() = nullptr;
};
extern ImageCaptureBundleApi ImageCaptureBundle;

// The entry points' names in the order they are bound.
extern const char* const ImageCaptureEntryNames[20];

// True when SANE started (or the plug-in was bound already) and every entry point was found.
bool LoadImageCaptureBundle();
// Ends SANE (closing any scanner the plug-in opened) and forgets the entry points.
void UnloadImageCaptureBundle();
void ShutdownScannerPlugin();

// What the program's settings give the plug-in (installed by the program; none: the defaults).
struct ScannerPluginServices {
    std::u16string (*selectedScanner)() = nullptr;              // "Selected scanner"
    void (*setSelectedScanner)(const std::u16string& name) = nullptr;
    int32_t (*scannerResolution)() = nullptr;                    // "Scanner resolution", 300
    int32_t (*scannerPixelType)() = nullptr;                     // "Scanner pixel type", 1
};
extern ScannerPluginServices ScannerPluginHooks;

struct ScannerCapabilities {
    bool found = false, canGrey = false, canBlackAndWhite = false;
    int32_t resolutions[11] = {};   // those of 100, 150 ... 600 dpi the scanner takes
    int32_t resolutionCount = 0;
    int32_t previewResolution = 75;
    double pageWidth = 0, pageHeight = 0;   // inches; height 0 with a document feeder
    int32_t units = 0;                      // inches
    bool documentFeeder = false;
    int32_t resolution = 300, pixelType = 1;
};
void GetSystemScannerInfo(ScannerCapabilities* info);

// The scan frame of the own dialog, thousandths of an inch; right 0 means the whole page.
struct PluginScanFrame {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// Images still waiting in the document feeder after a plug-in scan.
extern int16_t ScanFeederPending;

// One scan through the plug-in; a loaded image goes on to AcceptScannedImage. False when nothing was
// scanned.
bool ScanWithPlugin(bool grey, int32_t dpi, const PluginScanFrame& frame);
// The scanner names for a pop-up: the selection is the "Selected scanner" (or the first, which then
// becomes the setting); with none, the one entry is the text of "MGS_noscanners" and the selection -1.
bool ListPluginScanners(std::vector<std::u16string>& names, int32_t& selection);
// The share in percent of the loaded image's 8-byte groups whose first byte is not zero.
int32_t ScanInkPercentage();
// Loads an image file into a new SourceImage as a scan; ok false when it is not a usable image.
void LoadScannedImageFile(const std::u16string& path, bool& ok);

// The own scan dialog: Scan at the largest resolution the scanner takes not above the chosen one,
// within the preview's frame; Preview of the whole page into the scanned-page window; Cancel.
bool ScanPressedInOwnDialog(bool grey, int32_t chosenDpi);
bool PreviewPressedInOwnDialog(bool grey);
void CancelPressedInOwnDialog();
// The own dialog's set-up by the "Scanning interface" setting: 2 acquires through the standard TWAIN
// interface, 0 scans at once at the largest resolution not above 300 dpi (400 for narrow staves;
// "ER_notmyUI3" when there is none), anything else leaves the dialog to the user (false).
bool OwnScanDialogSetUp(int32_t scanningInterface, bool grey, bool narrowStaves);
// The largest of the scanner's resolutions not above dpi (the smallest when all are above).
int32_t LargestResolutionNotAbove(const ScannerCapabilities& info, int32_t dpi);
