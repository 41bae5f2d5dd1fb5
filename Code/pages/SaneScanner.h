// A small layer over SANE for the scan dialog: starting and ending the library, the device list,
// the options the dialog sets (mode, resolution, scan area) and one scan read into memory with a
// cancel flag, plus the mapping of SANE's results to what the user is shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SaneDeviceInfo {
    std::string name, vendor, model, type;
};

// One scanned frame as SANE delivers it: Lineart 1 bit (a set bit black, leftmost pixel in the
// high bit), Gray 8 bits (0 black); colour frames are kept only to be refused.
struct SaneImage {
    int32_t width = 0, height = 0, depth = 0, bytesPerLine = 0;
    bool colour = false;
    std::vector<uint8_t> data;
};

// True when sane_init succeeded (or had already); SaneStop calls sane_exit once started.
bool SaneStart();
void SaneStop();
bool SaneStarted();
// The devices SANE finds (local ones only when asked). Blocks: call it off the main thread.
std::vector<SaneDeviceInfo> SaneListDevices(bool localOnly);

// The SANE status as a number (SANE_STATUS_*) for the callers that keep no SANE header.
constexpr int kSaneGood = 0;
constexpr int kSaneCancelled = 2;
constexpr int kSaneNoDocs = 7;   // the document feeder is empty

class SaneScanner {
public:
    ~SaneScanner();
    // Opens the named device; the status of sane_open.
    int Open(const std::string& deviceName);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    // Sets a string option ("mode": "Lineart" or "Gray", ...); the SANE status.
    int SetString(const char* option, const std::string& value);
    // Sets a number option whether the device keeps it as integer or fixed point.
    int SetNumber(const char* option, double value);
    // Black and white or 256 greys: "Lineart" where the device offers it, otherwise "Gray" at a
    // depth of 1 bit.
    int SetMode(bool lineart);
    int SetResolution(int dpi) { return SetNumber("resolution", dpi); }
    // A number option's current value, rounded to whole units; 0 when the device has no such
    // option. A device may take a value it cannot keep and quietly keep the nearest one it can.
    int GetNumber(const char* option);
    int Resolution() { return GetNumber("resolution"); }
    // The scan area in millimetres: tl-x, tl-y, br-x, br-y.
    int SetArea(double left, double top, double right, double bottom);
    // The resolutions the device offers (a list, or the steps of a range capped at 64 values).
    std::vector<int> Resolutions();
    // Whether the device takes this resolution (in its list, or in its range on a step).
    bool OffersResolution(int dpi);
    // The smallest resolution of at least low dpi the device takes, 0 when none.
    int SmallestResolutionFrom(int low);
    // The largest scan area in millimetres (the upper limits of br-x and br-y), 0 when unknown.
    double MaxArea(const char* option);
    // Whether the device offers 256 greys and black and white.
    bool OffersGrey() { return OffersString("mode", "Gray"); }
    bool OffersBlackAndWhite();
    // The document feeder: offered as a "source", and choosing it.
    bool HasFeeder();
    int UseFeeder(bool on);
    // The whole frame: start, parameters, read to the end. Setting cancel stops the read with
    // SANE_STATUS_CANCELLED. The SANE status.
    int Scan(SaneImage& out, const std::atomic<bool>* cancel = nullptr);
    // Stops a running scan from another thread.
    void Cancel();

private:
    int FindOption(const char* name) const;
    bool OffersString(const char* option, const char* value) const;
    std::string FeederSource() const;
    void* handle_ = nullptr;
};

// Empty for success and for a cancelled scan (cancelling is no error); otherwise
// "Error scanning:\n\n<status text> <number>".
std::u16string ScanStatusMessage(int status);
// Why an image cannot become a page: nullptr when it can; "There was a problem scanning." for a
// colour image or a depth other than 1 and 8 bits, except 2 bits, which is the key "TW_X1bpp".
const char* ScanImageRefusal(bool colour, int depth);
