/*
 * Presents scanners reached through SANE as a table of plug-in style entry points, and drives
 * whole scans through that table. LoadImageCaptureBundle binds the table by name to the local
 * functions; callers then go through Initialise, opening a scanner, preparing, PerformScan and
 * Finalise. A scan travels as a TIFF file: PerformScan writes it to the temporary folder,
 * ScanWithPlugin loads it into SourceImage, deletes it and hands the page on. The open device, its
 * name and the last depth and resolution are shared state that outlives each use. The dialog
 * functions at the end check what the scanner offers before they start a scan or preview.
 */
#include "pages/ScannerPlugin.h"

#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"
#include "pages/SaneScanner.h"
#include "pages/ScanBusy.h"
#include "pages/ScanFrame.h"
#include "pages/ScanLog.h"
#include "pages/ScanRun.h"
#include "pages/ScannedPage.h"
#include "pages/TwainSequence.h"
#include "platform/Folders.h"
#include "platform/ImageReaders.h"
#include "platform/MemoryBlocks.h"
#include "platform/Messages.h"
#include "platform/Sprite.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>

ImageCaptureBundleApi ImageCaptureBundle;
ScannerPluginServices ScannerPluginHooks;
// Holds the last PerformScan result: 1 when a feeder may have another sheet, 0 when none is
// expected or the scan failed.
int16_t ScanFeederPending = 0;

// Each name here has a matching entry in the table inside EntryPoint, so a name added or changed
// in one place needs the same change in the other.
const char* const ImageCaptureEntryNames[20] = {
    "Initialise", "Finalise", "GetScannerList", "GetScannerList1", "GetScannerList2", "OpenScanner",
    "GetColourDepthsSupported", "GetColourDepthsSupported1", "GetResolutionsSupported",
    "GetResolutionsSupported1", "GetPageWidth", "GetPageHeight", "HasAutoDocumentFeeder", "GetImageBitDepth",
    "GetImageResolution", "PrepareForScan", "PrepareForScanOfRegion", "PerformScan", "GetImageLocation",
    "GetImageName"};

namespace {

// The plug-in's scanner stays open between uses, so that a document feeder keeps its place.
std::unique_ptr<SaneScanner> Session;
// The name Session was opened under. OpenScanner compares against it to decide on reuse, so it is
// cleared wherever Session is reset.
std::string SessionName;
// LastBits comes from the image actually delivered by PerformScan, while LastDpi is the resolution
// requested in Prepare. LastDpi also stands in when a scanned file carries no resolution.
int32_t LastBits = 0, LastDpi = 0;
std::string ImageFolder, ImageFile;

// An inch is 25.4 mm, so a thousandth of an inch is 0.0254 mm. The entry points speak in
// thousandths of an inch and the SANE session in millimetres.
constexpr double kMillimetresPerThousandth = 25.4 / 1000.0;

int32_t Initialise() { return SaneStart() ? 1 : 0; }

// Leaves Session open on purpose, so calling it after every use is harmless to a feeder run. The
// device is let go in UnloadImageCaptureBundle, or when the TWAIN interface takes over.
void Finalise() {}

// Fills fixed slots of 256 bytes, so the caller must supply 256 * slots bytes. Devices beyond the
// slot count are left out, and the result is the number of slots filled.
int32_t ScannerList(char* names, int32_t slots)
{
    const std::vector<SaneDeviceInfo> devices = SaneListDevices(false);
    const int32_t count = std::min<int32_t>(slots, int32_t(devices.size()));
    for (int32_t i = 0; i < count; ++i) {
        char* slot = names + 256 * size_t(i);
        std::memset(slot, 0, 256);
        // Copies at most 255 bytes into the zeroed slot, so the name is zero-terminated even when
        // it is cut.
        std::memcpy(slot, devices[size_t(i)].name.c_str(), std::min<size_t>(devices[size_t(i)].name.size(), 255));
    }
    return count;
}

int32_t OpenScanner(const char* name)
{
    if (!name)
        return 0;
    // The same device already open counts as success without being reopened, which keeps the
    // feeder's state from one page to the next.
    if (Session && Session->IsOpen() && SessionName == name)
        return 1;
    // The assignment destroys any earlier scanner object before Open is called on the new one, so
    // two sessions are never held at once during the opening.
    Session = std::make_unique<SaneScanner>();
    if (Session->Open(name) != kSaneGood) {
        Session.reset();
        SessionName.clear();
        return 0;
    }
    SessionName = name;
    return 1;
}

// Writes the depths offered, 8 for grey and 1 for black and white, never more than size entries.
// Without an open session the count is 0.
int32_t ColourDepths(int32_t* depths, int32_t size)
{
    int32_t n = 0;
    if (!Session)
        return 0;
    if (Session->OffersGrey() && n < size)
        depths[n++] = 8;
    if (Session->OffersBlackAndWhite() && n < size)
        depths[n++] = 1;
    return n;
}

// Merges the device's own list with the usual steps it accepts. GetSystemScannerInfo relies on the
// result being free of duplicates.
int32_t Resolutions(int32_t* dpis, int32_t size)
{
    if (!Session)
        return 0;
    // A device with a range reports the usual steps within it.
    std::vector<int> values = Session->Resolutions();
    for (int v : {50, 75, 100, 150, 200, 250, 300, 350, 400, 450, 500, 550, 600, 1200})
        if (Session->OffersResolution(v))
            values.push_back(v);
    // Sorting has to come first, because std::unique removes only neighbouring duplicates. If the
    // list is longer than size, it is the highest resolutions that drop out.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    const int32_t n = std::min<int32_t>(size, int32_t(values.size()));
    std::copy(values.begin(), values.begin() + n, dpis);
    return n;
}

int32_t Thousandths(const char* option)
{
    return Session ? int32_t(Session->MaxArea(option) / kMillimetresPerThousandth) : 0;
}

int32_t PageWidth() { return Thousandths("br-x"); }
int32_t PageHeight() { return Thousandths("br-y"); }
int32_t HasFeeder() { return Session && Session->HasFeeder() ? 1 : 0; }
int32_t ImageBitDepth() { return LastBits; }
int32_t ImageResolution() { return LastDpi; }

// Shared by both prepare entry points. The area is left, top, right, bottom in millimetres, and
// null asks for the whole page. Any setting the device refuses ends the preparation with 0.
int32_t Prepare(int32_t dpi, int32_t bits, const double* area, int32_t* value)
{
    if (!Session || (bits != 1 && bits != 8))
        return 0;
    const bool feeder = Session->HasFeeder();
    if (Session->UseFeeder(feeder) != kSaneGood || Session->SetMode(bits == 1) != kSaneGood ||
        Session->SetResolution(dpi) != kSaneGood)
        return 0;
    // The limits are read after the source, mode and resolution are set, since a SANE device may
    // change its other options when one is set.
    const double whole[4] = {0, 0, Session->MaxArea("br-x"), Session->MaxArea("br-y")};
    const double* a = area ? area : whole;
    // A right edge of 0 means the device gave no usable width, so its scan area is left as it is.
    if (a[2] > 0 && Session->SetArea(a[0], a[1], a[2], a[3]) != kSaneGood)
        return 0;
    // Recorded only once every setting has been accepted; WriteScanFile uses it as the resolution
    // of the saved image.
    LastDpi = dpi;
    // ScanWithPlugin passes this value on to PerformScan, which ignores it.
    if (value)
        *value = 1;
    return 1;
}

int32_t PrepareForScan(int32_t dpi, int32_t bits, int32_t, int32_t* value)
{
    return Prepare(dpi, bits, nullptr, value);
}

// The edges arrive as top, bottom, left, right but Prepare wants left, top, right, bottom, so the
// order changes here along with the unit. A right edge of 8500 becomes 215.9 mm.
int32_t PrepareForScanOfRegion(int32_t dpi, int32_t bits, int32_t top, int32_t bottom, int32_t left, int32_t right,
                               int32_t, int32_t* value)
{
    const double area[4] = {left * kMillimetresPerThousandth, top * kMillimetresPerThousandth,
                            right * kMillimetresPerThousandth, bottom * kMillimetresPerThousandth};
    return Prepare(dpi, bits, area, value);
}

// The scan as a TIFF file, as the plug-in hands its images over.
bool WriteScanFile(const SaneImage& image, const std::string& path)
{
    // Only grey or black-and-white images of 8 or 1 bits are written; other depths, colour and
    // empty images fail.
    const int32_t mode = image.depth == 1 ? SpriteMode1Bit : image.depth == 8 ? SpriteMode8Bit : 0;
    if (mode == 0 || image.colour || image.width <= 0 || image.height <= 0)
        return false;
    // The size is worked out in 64 bits so that the limit can be tested before narrowing. A grey
    // image of 60000 by 60000 needs about 3.6 billion bytes, more than an int32_t holds, and is
    // refused.
    const int64_t row = SpriteRowBytes(image.depth, image.width);
    const int64_t size = row * image.height + SpriteAreaOverhead + 1024;
    if (size > INT32_MAX)
        return false;
    SpriteArea* area = nullptr;
    if (!Block_Alloc(area, int32_t(size)))
        return false;
    InitialiseSpriteArea(area, int32_t(size));
    // The sprite calls return something non-zero on failure, hence the negation here and at the
    // save.
    bool ok = !Sprite_Create(area, "scanned", image.width, image.height, mode);
    if (ok) {
        uint8_t* rows = SpriteImage(area);
        // The two row lengths may differ through padding, so each row starts at its own stride and
        // only the shorter length is copied.
        const int32_t copy = int32_t(std::min<int64_t>(row, image.bytesPerLine));
        for (int32_t y = 0; y < image.height; ++y) {
            const uint8_t* in = image.data.data() + size_t(image.bytesPerLine) * y;
            uint8_t* out = rows + size_t(row) * y;
            // SANE packs the leftmost pixel into the highest bit of a byte, and the sprite keeps
            // it in the lowest, so 0x80 becomes 0x01. Grey bytes are copied unchanged.
            for (int32_t i = 0; i < copy; ++i)
                out[i] = image.depth == 1 ? reverseBits(in[i]) : in[i];
        }
        // The program-wide page resolution is borrowed for the save and put back straight after,
        // so the page being worked on keeps its own value.
        const int32_t before = CurrentPageResolution.load();
        CurrentPageResolution = LastDpi;
        ok = !Sprite_SaveTiff(area, Utf8ToWide(path.c_str()).c_str());
        CurrentPageResolution = before;
    }
    Block_Free(area);
    return ok;
}

// Returns -1 when nothing was scanned or the file could not be written, otherwise 1 for a scanner
// with a feeder and 0 for one without.
int32_t PerformScan(int32_t)
{
    if (!Session)
        return -1;
    SaneImage image;
    if (Session->Scan(image) != kSaneGood)
        return -1;
    TCHAR temp[1024];
    ImageFolder = GetTempFolder(temp) ? WideToUtf8(temp) : std::filesystem::temp_directory_path().string();
    // Trailing slashes are removed because one is added when folder and file are joined. A folder
    // of "/" becomes empty and still joins to a path at the root.
    while (!ImageFolder.empty() && ImageFolder.back() == '/')
        ImageFolder.pop_back();
    // The process number keeps two running copies of the program apart. Within one process each
    // scan reuses the name, so a file has to be loaded before the next scan.
    ImageFile = "PluginScan" + std::to_string(getpid()) + ".tif";
    LastBits = image.depth;
    if (!WriteScanFile(image, ImageFolder + "/" + ImageFile))
        return -1;
    // A feeder tells that it is empty only when the next scan starts: one more is taken to wait.
    return Session->HasFeeder() ? 1 : 0;
}

// The pointers returned here and by ImageName belong to the static strings and may become invalid
// at the next PerformScan, so callers copy them.
const char* ImageLocation() { return ImageFolder.c_str(); }
const char* ImageName() { return ImageFile.c_str(); }

// Our entry points by name, as the plug-in's executable would export them.
void* EntryPoint(const char* name)
{
    struct Entry {
        const char* name;
        void* address;
    };
    // The numbered variants of an entry share one function, so they behave alike whichever name is
    // bound.
    static const Entry entries[] = {
        {"Initialise", reinterpret_cast<void*>(&Initialise)},
        {"Finalise", reinterpret_cast<void*>(&Finalise)},
        {"GetScannerList", reinterpret_cast<void*>(&ScannerList)},
        {"GetScannerList1", reinterpret_cast<void*>(&ScannerList)},
        {"GetScannerList2", reinterpret_cast<void*>(&ScannerList)},
        {"OpenScanner", reinterpret_cast<void*>(&OpenScanner)},
        {"GetColourDepthsSupported", reinterpret_cast<void*>(&ColourDepths)},
        {"GetColourDepthsSupported1", reinterpret_cast<void*>(&ColourDepths)},
        {"GetResolutionsSupported", reinterpret_cast<void*>(&Resolutions)},
        {"GetResolutionsSupported1", reinterpret_cast<void*>(&Resolutions)},
        {"GetPageWidth", reinterpret_cast<void*>(&PageWidth)},
        {"GetPageHeight", reinterpret_cast<void*>(&PageHeight)},
        {"HasAutoDocumentFeeder", reinterpret_cast<void*>(&HasFeeder)},
        {"GetImageBitDepth", reinterpret_cast<void*>(&ImageBitDepth)},
        {"GetImageResolution", reinterpret_cast<void*>(&ImageResolution)},
        {"PrepareForScan", reinterpret_cast<void*>(&PrepareForScan)},
        {"PrepareForScanOfRegion", reinterpret_cast<void*>(&PrepareForScanOfRegion)},
        {"PerformScan", reinterpret_cast<void*>(&PerformScan)},
        {"GetImageLocation", reinterpret_cast<void*>(&ImageLocation)},
        {"GetImageName", reinterpret_cast<void*>(&ImageName)},
    };
    for (const Entry& e : entries)
        if (std::strcmp(e.name, name) == 0)
            return e.address;
    return nullptr;
}

// Casts the untyped address to the slot's type with nothing to check it. The signature declared in
// ImageCaptureBundleApi must therefore match the local function exactly, and both have to be
// changed together.
template <typename F>
bool Bind(F& slot, const char* name)
{
    slot = reinterpret_cast<F>(EntryPoint(name));
    return slot != nullptr;
}

std::u16string SelectedScanner()
{
    return ScannerPluginHooks.selectedScanner ? ScannerPluginHooks.selectedScanner() : std::u16string();
}

// The selected scanner, or the first one found.
std::string ScannerToOpen()
{
    const std::string selected = WideToUtf8(SelectedScanner().c_str());
    if (!selected.empty())
        return selected;
    // Room for 32 slots of 256 bytes. The first slot is zero-terminated, so building a string from
    // the buffer yields just the first scanner's name.
    char names[256 * 32];
    return ImageCaptureBundle.GetScannerList1(names, 32) > 0 ? std::string(names) : std::string();
}

bool OpenSelected()
{
    const std::string name = ScannerToOpen();
    return !name.empty() && ImageCaptureBundle.OpenScanner(name.c_str()) != 0;
}

} // namespace

// Binds the table once and returns true at once on later calls. It must succeed before anything is
// called through ImageCaptureBundle.
bool LoadImageCaptureBundle()
{
    ImageCaptureBundleApi& api = ImageCaptureBundle;
    if (api.loaded)
        return true;
    if (!SaneStart())
        return false;
    const bool bound = Bind(api.Initialise, "Initialise") && Bind(api.Finalise, "Finalise") &&
                       Bind(api.GetScannerList, "GetScannerList") && Bind(api.GetScannerList1, "GetScannerList1") &&
                       Bind(api.GetScannerList2, "GetScannerList2") && Bind(api.OpenScanner, "OpenScanner") &&
                       Bind(api.GetColourDepthsSupported, "GetColourDepthsSupported") &&
                       Bind(api.GetColourDepthsSupported1, "GetColourDepthsSupported1") &&
                       Bind(api.GetResolutionsSupported, "GetResolutionsSupported") &&
                       Bind(api.GetResolutionsSupported1, "GetResolutionsSupported1") &&
                       Bind(api.GetPageWidth, "GetPageWidth") && Bind(api.GetPageHeight, "GetPageHeight") &&
                       Bind(api.HasAutoDocumentFeeder, "HasAutoDocumentFeeder") &&
                       Bind(api.GetImageBitDepth, "GetImageBitDepth") &&
                       Bind(api.GetImageResolution, "GetImageResolution") &&
                       Bind(api.PrepareForScan, "PrepareForScan") &&
                       Bind(api.PrepareForScanOfRegion, "PrepareForScanOfRegion") &&
                       Bind(api.PerformScan, "PerformScan") && Bind(api.GetImageLocation, "GetImageLocation") &&
                       Bind(api.GetImageName, "GetImageName");
    // A partly bound table is wiped, so the slots are either all usable or all reset.
    if (!bound) {
        api = ImageCaptureBundleApi{};
        return false;
    }
    api.loaded = true;
    return true;
}

// Session goes before SaneStop so that no device is released after SANE has ended. Resetting the
// table also clears its loaded flag, so the next LoadImageCaptureBundle starts SANE and binds
// afresh.
void UnloadImageCaptureBundle()
{
    Session.reset();
    SessionName.clear();
    ImageCaptureBundle = ImageCaptureBundleApi{};
    SaneStop();
}

void ShutdownScannerPlugin()
{
    UnloadImageCaptureBundle();
}

// Fills in what the selected scanner can do. The resolution and pixel type come from the hooks, or
// 300 and 1, and are set even when no scanner is found; callers test found before relying on the
// rest.
void GetSystemScannerInfo(ScannerCapabilities* info)
{
    *info = ScannerCapabilities{};
    info->resolution = ScannerPluginHooks.scannerResolution ? ScannerPluginHooks.scannerResolution() : 300;
    info->pixelType = ScannerPluginHooks.scannerPixelType ? ScannerPluginHooks.scannerPixelType() : 1;
    if (!LoadImageCaptureBundle())
        return;
    const ImageCaptureBundleApi& api = ImageCaptureBundle;
    try {
        if (!api.Initialise())
            return;
        if (!OpenSelected()) {
            api.Finalise();
            return;
        }
        info->found = true;
        int32_t depths[32];
        const int32_t depthCount = api.GetColourDepthsSupported1(depths, 32);
        for (int32_t i = 0; i < depthCount; ++i) {
            info->canGrey |= depths[i] == 8;
            info->canBlackAndWhite |= depths[i] == 1;
        }
        std::vector<int32_t> dpis(600);
        const int32_t dpiCount = api.GetResolutionsSupported1(dpis.data(), 600);
        int32_t smallestFrom50 = 0;
        for (int32_t i = 0; i < dpiCount; ++i) {
            const int32_t d = dpis[size_t(i)];
            // Multiples of 50 from 100 to 600 make exactly 11 values, which matches the limit, so
            // a sorted list without duplicates fits completely.
            if (d >= 100 && d <= 600 && d % 50 == 0 && info->resolutionCount < 11)
                info->resolutions[info->resolutionCount++] = d;
            // Tracked apart from the list above because a preview may use less than 100 dpi: a
            // device offering 75, 100 and 300 gives 75 here, though 75 is not listed. It stays 0
            // when nothing reaches 50.
            if (d >= 50 && (smallestFrom50 == 0 || d < smallestFrom50))
                smallestFrom50 = d;
        }
        info->previewResolution = ScanPreviewResolution(smallestFrom50);
        info->documentFeeder = api.HasAutoDocumentFeeder() != 0;
        // Thousandths become inches, 8267 giving 8.267. With a document feeder the height is
        // reported as 0 instead of the device's limit.
        info->pageWidth = api.GetPageWidth() / 1000.0;
        info->pageHeight = info->documentFeeder ? 0 : api.GetPageHeight() / 1000.0;
        api.Finalise();
    } catch (...) {
        // A failure inside the plug-in gives up silently.
    }
}

// Reads the file's details first, makes room for an image of that size, then loads it. ok is only
// ever set to false, so the caller has to start it as true.
void LoadScannedImageFile(const std::u16string& path, bool& ok)
{
    ImageNumberInFile = 0;
    ImagesInFile = 1;
    int32_t size = 0, width = 0, height = 0, bits = 0, dpi = 0;
    if (Sprite_ReadFileInfo(path.c_str(), &size, &width, &height, &bits, &dpi, true) || width <= 0 || height == 0 ||
        (bits != 1 && bits != 8)) {
        ok = false;
        return;
    }
    int32_t rowBytes = 0;
    // A file that states no resolution takes the one last requested from the scanner.
    if (!PrepareScanImageArea(width, height, dpi > 0 ? dpi : LastDpi, bits, &rowBytes)) {
        EndScanBusy(true);
        QueueWindowRedraw(OutputWindow);
        ok = false;
        return;
    }
    if (Sprite_LoadFile(SourceImage, path.c_str(), false))
        ok = false;
}

// Runs one complete scan from opening the device to accepting the page. Finalise is called on each
// ordinary way out once Initialise has succeeded, and true means that the page was accepted.
bool ScanWithPlugin(bool grey, int32_t dpi, const PluginScanFrame& frame)
{
    if (!LoadImageCaptureBundle())
        return false;
    const ImageCaptureBundleApi& api = ImageCaptureBundle;
    try {
        if (!api.Initialise())
            return false;
        WriteScanLog(1, "ScanWithPlugin", "Open scanner");
        if (!OpenSelected()) {
            api.Finalise();
            return false;
        }
        const int32_t bits = grey ? 8 : 1;
        int32_t value = 0;
        // A right edge above 0 marks a chosen region; otherwise the whole page is scanned.
        const bool ready = frame.right > 0
                               ? api.PrepareForScanOfRegion(dpi, bits, frame.top, frame.bottom, frame.left,
                                                            frame.right, 0, &value) != 0
                               : api.PrepareForScan(dpi, bits, 0, &value) != 0;
        if (!ready) {
            api.Finalise();
            return false;
        }
        const int32_t pending = api.PerformScan(value);
        WriteScanLog(1, nullptr, "PerformScan returned %d", int(pending));
        // This is also how a feeder run ends, since an empty feeder shows itself only as a failed
        // scan. The page counter goes back by one because no page arrived, and AfterScannedPage
        // runs after Finalise.
        if (pending < 0) {
            ScanFeederPending = 0;
            --ScanRun.nextPageCounter;
            api.Finalise();
            AfterScannedPage();
            return false;
        }
        // Clamped before narrowing to 16 bits, so a large count such as 40000 would be kept as
        // 32767 and not turn negative.
        ScanFeederPending = int16_t(std::min<int32_t>(pending, INT16_MAX));
        const std::string file = std::string(api.GetImageLocation()) + "/" + api.GetImageName();
        bool ok = true;
        LoadScannedImageFile(Utf8ToWide(file.c_str()), ok);
        // The temporary file goes whether or not it loaded, and a failure to delete it does not
        // spoil the scan.
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        api.Finalise();
        if (!ok)
            return false;
        AcceptScannedImage();
        return true;
    } catch (...) {
        return false;
    }
}

// Lists the scanners and the index of the selected one. When there are none it returns false with
// selection -1, and names holds a single message to display, which must not be taken for a device.
bool ListPluginScanners(std::vector<std::u16string>& names, int32_t& selection)
{
    names.clear();
    selection = -1;
    if (LoadImageCaptureBundle() && ImageCaptureBundle.Initialise()) {
        std::vector<char> buffer(256 * 32, 0);
        const int32_t count = ImageCaptureBundle.GetScannerList1(buffer.data(), 32);
        for (int32_t i = 0; i < count; ++i)
            names.push_back(Utf8ToWide(buffer.data() + 256 * size_t(i)));
        ImageCaptureBundle.Finalise();
    }
    if (names.empty()) {
        TCHAR text[256];
        getMessage("MGS_noscanners", text, 256);
        names.emplace_back(text);
        return false;
    }
    const std::u16string selected = SelectedScanner();
    const auto at = std::find(names.begin(), names.end(), selected);
    if (at != names.end()) {
        selection = int32_t(at - names.begin());
    } else {
        // If the stored choice is no longer among the scanners, the first one is selected and
        // stored through the hook, so later scans open the one shown.
        selection = 0;
        if (ScannerPluginHooks.setSelectedScanner)
            ScannerPluginHooks.setSelectedScanner(names[0]);
    }
    return true;
}

// Estimates how much of SourceImage is non-zero by sampling one byte in eight. With no readable
// image, or fewer than 8 bytes, the answer is 100.
int32_t ScanInkPercentage()
{
    if (!SourceImage)
        return 100;
    SpriteInfo info{};
    if (Sprite_ReadInfo(SourceImage, "scanned", &info))
        return 100;
    const int64_t bytes = SpriteRowBytes(SpriteModeBits(info.mode), info.width) * info.height;
    if (bytes < 8)
        return 100;
    const uint8_t* pixels = SpriteImage(SourceImage);
    int64_t groups = bytes / 8, inked = 0;
    // Takes the first byte of each group and counts it as inked if any bit is set. For 800 bytes
    // there are 100 samples, and 7 non-zero ones give 7 percent.
    for (int64_t g = 0; g < groups; ++g)
        inked += pixels[g * 8] != 0;
    return int32_t(inked * 100 / groups);
}

// Picks the highest listed resolution up to dpi, else the lowest listed, else dpi itself. With
// 100, 150, 300 and 600 listed, 400 gives 300 and 75 gives 100. The result can thus exceed the
// request, which OwnScanDialogSetUp checks for.
int32_t LargestResolutionNotAbove(const ScannerCapabilities& info, int32_t dpi)
{
    int32_t best = 0, smallest = 0;
    for (int32_t i = 0; i < info.resolutionCount; ++i) {
        const int32_t d = info.resolutions[i];
        if (d <= dpi && d > best)
            best = d;
        if (smallest == 0 || d < smallest)
            smallest = d;
    }
    return best > 0 ? best : smallest > 0 ? smallest : dpi;
}

bool ScanPressedInOwnDialog(bool grey, int32_t chosenDpi)
{
    ScannerCapabilities info;
    GetSystemScannerInfo(&info);
    if (!info.found) {
        reportMessage(nullptr, "ER_notmyUI");
        return false;
    }
    if ((grey && !info.canGrey) || (!grey && !info.canBlackAndWhite) || info.resolutionCount == 0) {
        reportMessage(nullptr, "ER_notmyUI2");
        return false;
    }
    PluginScanFrame frame;
    double area[4];
    // Without a usable frame the default PluginScanFrame is passed on. Otherwise millimetres turn
    // into thousandths of an inch, rounded down: 100 mm becomes 3937.
    if (ScanFrameArea(ScanFrame, info.previewResolution, area)) {
        frame.left = int32_t(area[0] / kMillimetresPerThousandth);
        frame.top = int32_t(area[1] / kMillimetresPerThousandth);
        frame.right = int32_t(area[2] / kMillimetresPerThousandth);
        frame.bottom = int32_t(area[3] / kMillimetresPerThousandth);
    }
    // Any busy state begun by a preview is ended before the scan proper starts.
    EndScanBusy(false);
    return ScanWithPlugin(grey, LargestResolutionNotAbove(info, chosenDpi), frame);
}

// Scans with a default frame at the preview resolution, in the colour mode the dialog has chosen.
bool PreviewPressedInOwnDialog(bool grey)
{
    ScannerCapabilities info;
    GetSystemScannerInfo(&info);
    if (!info.found) {
        reportMessage(nullptr, "ER_notmyUI");
        return false;
    }
    BeginScanBusy(true);
    return ScanWithPlugin(grey, info.previewResolution, PluginScanFrame{});
}

void CancelPressedInOwnDialog()
{
    EndScanBusy(false);
}

// Starts a scan without further choices by the user. Interface 2 goes through TWAIN, 0 through
// this plug-in, and any other value returns false.
bool OwnScanDialogSetUp(int32_t scanningInterface, bool grey, bool narrowStaves)
{
    if (scanningInterface == 2) {
        // The device can be open once only: the plug-in lets it go for the TWAIN source.
        Session.reset();
        SessionName.clear();
        // The identity is set only if none has been given yet, and acquiring starts only after a
        // source was successfully selected.
        if (!TwainState.identitySet)
            TwainSetIdentity(TwainIdentity{1, "Tolvereth", "Vantorelle", "Vantorelle"});
        return twainselect() && TWAcquire();
    }
    if (scanningInterface != 0)
        return false;
    ScannerCapabilities info;
    GetSystemScannerInfo(&info);
    const int32_t wanted = narrowStaves ? 400 : 300;
    const int32_t dpi = LargestResolutionNotAbove(info, wanted);
    // The dpi > wanted test catches a scanner whose lowest resolution is too high: one offering
    // just 600 yields 600 when 300 is wanted, and is refused with a message.
    if (!info.found || info.resolutionCount == 0 || dpi > wanted || (grey ? !info.canGrey : !info.canBlackAndWhite)) {
        reportMessage(nullptr, "ER_notmyUI3");
        return false;
    }
    // The capabilities are read again in there, but dpi is already a listed value, so the same
    // resolution is chosen once more.
    return ScanPressedInOwnDialog(grey, dpi);
}
