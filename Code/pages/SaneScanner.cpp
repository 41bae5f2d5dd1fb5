/*
 * Drives scanners through SANE, from opening the library to one finished frame in memory.
 * SaneStart must succeed before devices are listed or a SaneScanner opened, since the later calls
 * use the call table without testing it. A scanner keeps one device handle; its setters and
 * queries find each option by name, check its type or constraint, and then read or write it. Scan
 * starts the device, reads until end of frame or cancellation, and works out the height from the
 * bytes received. The last two functions turn statuses and image formats into user messages.
 */
#include "pages/SaneScanner.h"

#include "platform/LateLibraries.h"

#include <sane/sane.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// This one list is given both to the table's declaration and to the opening of the library, so a
// further SANE call has to be added here before it can be made through Sane().
#define VT_SANE_CALLS(X)                                                                             \
    X(sane_init) X(sane_exit) X(sane_get_devices) X(sane_open) X(sane_close)                          \
    X(sane_get_option_descriptor) X(sane_control_option) X(sane_start) X(sane_get_parameters)         \
    X(sane_read) X(sane_cancel) X(sane_strstatus)

VT_LATE_CALLS_TABLE(SaneCalls, VT_SANE_CALLS)

// SANE opened when scanning first starts; null when it is not installed (scanning then fails to
// start, as when SANE finds no backends). Every other call follows a start that succeeded.
const SaneCalls* Sane()
{
    // Opened once for the whole process: a null result is kept too, so a library that was not
    // found is not looked for again.
    static const SaneCalls* const calls = VT_LATE_CALLS_OPEN(SaneCalls, VT_SANE_CALLS, VT_SANE_LIBRARY);
    return calls;
}

// True only between a successful sane_init and SaneStop; the device list and Open test it before
// they use the table.
bool Started = false;

SANE_Handle Handle(void* handle)
{
    return static_cast<SANE_Handle>(handle);
}

// A number option's word, whether the device keeps it as integer or fixed point.
int WordAsInt(const SANE_Option_Descriptor* d, SANE_Word w)
{
    // Fixed point keeps 16 fraction bits, so 300 is stored as 19660800 and comes back as 300;
    // rounding rather than cutting keeps 299.99 from becoming 299.
    return d->type == SANE_TYPE_FIXED ? int(std::lround(SANE_UNFIX(w))) : int(w);
}

// The task ids of this process's threads, sorted.
std::vector<long> ProcessThreads()
{
    std::vector<long> ids;
    // Linux lists each thread of the process here as a directory named by its id; if the directory
    // cannot be opened the list stays empty, and Scan then waits for no thread.
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ids.push_back(std::strtol(entry->d_name, nullptr, 10));
        closedir(dir);
    }
    // StartedThreads and WaitForThreadsToEnd use set_difference and binary_search, which both need
    // sorted input.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The threads that started between two lists of ProcessThreads.
std::vector<long> StartedThreads(const std::vector<long>& before, const std::vector<long>& after)
{
    std::vector<long> started;
    // Keeps the ids found only in the second list: {100, 101} before and {100, 101, 107} after
    // gives {107}.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(started));
    return started;
}

// Waits, for two seconds at most, until none of these threads is left or the scan is cancelled.
void WaitForThreadsToEnd(const std::vector<long>& threads, const std::atomic<bool>* cancel)
{
    // The steady clock keeps the two-second limit right even if the system time is changed
    // meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        const std::vector<long> now = ProcessThreads();
        const bool anyLeft = std::any_of(threads.begin(), threads.end(), [&now](long id) {
            return std::binary_search(now.begin(), now.end(), id);
        });
        if (!anyLeft || (cancel && cancel->load()) || std::chrono::steady_clock::now() >= until)
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace

bool SaneStart()
{
    if (Started)
        return true;
    SANE_Int version = 0;
    // Without the library sane_init is not reached. A failed start leaves the flag false, so a
    // later call tries sane_init again. No authorisation callback is given.
    Started = Sane() && Sane()->sane_init(&version, nullptr) == SANE_STATUS_GOOD;
    return Started;
}

void SaneStop()
{
    // Scanners must be closed before this, because sane_exit ends every handle still open while
    // handle_ would go on holding it.
    if (Started)
        Sane()->sane_exit();
    Started = false;
}

bool SaneStarted()
{
    return Started;
}

std::vector<SaneDeviceInfo> SaneListDevices(bool localOnly)
{
    std::vector<SaneDeviceInfo> devices;
    const SANE_Device** list = nullptr;
    // The list belongs to SANE and lasts only until the next sane_get_devices or sane_exit, so its
    // texts are copied into strings below. A failure and a search that finds nothing both give an
    // empty result.
    if (!Started || Sane()->sane_get_devices(&list, localOnly ? SANE_TRUE : SANE_FALSE) != SANE_STATUS_GOOD || !list)
        return devices;
    for (int i = 0; list[i]; ++i) {
        const SANE_Device* d = list[i];
        devices.push_back({d->name ? d->name : "", d->vendor ? d->vendor : "", d->model ? d->model : "",
                           d->type ? d->type : ""});
    }
    return devices;
}

SaneScanner::~SaneScanner()
{
    Close();
}

int SaneScanner::Open(const std::string& deviceName)
{
    // The earlier device is given up first, so a scanner holds one handle at most; if opening then
    // fails, IsOpen is false.
    Close();
    if (!Started)
        return SANE_STATUS_INVAL;
    SANE_Handle handle = nullptr;
    const SANE_Status status = Sane()->sane_open(deviceName.c_str(), &handle);
    if (status == SANE_STATUS_GOOD)
        handle_ = handle;
    return status;
}

void SaneScanner::Close()
{
    if (handle_)
        Sane()->sane_close(Handle(handle_));
    // Cleared so that a second Close, or the destructor after a Close, does not close the same
    // handle twice.
    handle_ = nullptr;
}

int SaneScanner::FindOption(const char* name) const
{
    if (!handle_)
        return -1;
    // Option 0 holds the number of options and is no setting, so the search starts at 1; a null
    // descriptor marks the end. Callers look the index up anew for each use, because setting one
    // option may change the others.
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = Sane()->sane_get_option_descriptor(Handle(handle_), i);
        if (!d)
            return -1;
        // Group headings and the like may have no name.
        if (d->name && std::strcmp(d->name, name) == 0)
            return i;
    }
}

int SaneScanner::SetString(const char* option, const std::string& value)
{
    const int index = FindOption(option);
    if (index < 0)
        return SANE_STATUS_UNSUPPORTED;
    const SANE_Option_Descriptor* d = Sane()->sane_get_option_descriptor(Handle(handle_), index);
    if (d->type != SANE_TYPE_STRING)
        return SANE_STATUS_INVAL;
    // SANE writes the value back into the buffer, so it must be as large as the option's size.
    std::vector<char> buffer(size_t(d->size > 0 ? d->size : 1) + value.size() + 1, 0);
    // The buffer is zeroed and longer than the text, so no terminator need be copied: "Gray" for
    // an option of size 16 gets 16 + 4 + 1 = 21 bytes.
    std::memcpy(buffer.data(), value.c_str(), value.size());
    return Sane()->sane_control_option(Handle(handle_), index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr);
}

int SaneScanner::SetNumber(const char* option, double value)
{
    const int index = FindOption(option);
    if (index < 0)
        return SANE_STATUS_UNSUPPORTED;
    const SANE_Option_Descriptor* d = Sane()->sane_get_option_descriptor(Handle(handle_), index);
    // The value is put in the form the device keeps: 300 becomes 300 for an integer option and
    // 19660800 for a fixed-point one.
    SANE_Word word = 0;
    if (d->type == SANE_TYPE_INT)
        word = SANE_Int(std::lround(value));
    else if (d->type == SANE_TYPE_FIXED)
        word = SANE_FIX(value);
    else
        return SANE_STATUS_INVAL;
    // A number option may be an array of words. Only a single word is passed here, and SANE would
    // read beyond it for a larger option.
    if (d->size != SANE_Int(sizeof(SANE_Word)))
        return SANE_STATUS_INVAL;
    return Sane()->sane_control_option(Handle(handle_), index, SANE_ACTION_SET_VALUE, &word, nullptr);
}

int SaneScanner::GetNumber(const char* option)
{
    const int index = FindOption(option);
    if (index < 0)
        return 0;
    const SANE_Option_Descriptor* d = Sane()->sane_get_option_descriptor(Handle(handle_), index);
    // The device writes as many bytes as the option's size into the single word below, so arrays
    // are turned away. Each failure gives 0, the same as a missing option.
    if ((d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || d->size != SANE_Int(sizeof(SANE_Word)))
        return 0;
    SANE_Word word = 0;
    if (Sane()->sane_control_option(Handle(handle_), index, SANE_ACTION_GET_VALUE, &word, nullptr) != SANE_STATUS_GOOD)
        return 0;
    return WordAsInt(d, word);
}

bool SaneScanner::OffersString(const char* option, const char* value) const
{
    const int index = FindOption(option);
    if (index < 0)
        return false;
    const SANE_Option_Descriptor* d = Sane()->sane_get_option_descriptor(Handle(handle_), index);
    // The constraint is a union, so string_list may be read only when the constraint type says it
    // is the one in use.
    if (d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST)
        return false;
    // The list ends with a null pointer. Upper and lower case must match exactly.
    for (const SANE_String_Const* item = d->constraint.string_list; *item; ++item)
        if (std::strcmp(*item, value) == 0)
            return true;
    return false;
}

int SaneScanner::SetMode(bool lineart)
{
    if (!lineart) {
        const int status = SetString("mode", "Gray");
        // A device that made black and white out of Gray at 1 bit is set back to 256 greys.
        if (status != SANE_STATUS_GOOD || FindOption("depth") < 0)
            return status;
        return SetNumber("depth", 8);
    }
    // Lineart comes first where it is listed; the way through Gray at 1 bit below is for devices
    // without it, and OffersBlackAndWhite tests the same two ways.
    if (OffersString("mode", "Lineart"))
        return SetString("mode", "Lineart");
    const int status = SetString("mode", "Gray");
    if (status != SANE_STATUS_GOOD)
        return status;
    // Without a depth option black and white cannot be had, and the mode stays at the Gray just
    // set.
    return FindOption("depth") < 0 ? int(SANE_STATUS_UNSUPPORTED) : SetNumber("depth", 1);
}

int SaneScanner::SetArea(double left, double top, double right, double bottom)
{
    // The bottom-right corner first: a device may refuse a top-left beyond its current corner.
    for (const auto& [name, value] : {std::pair{"br-x", right}, {"br-y", bottom}, {"tl-x", left}, {"tl-y", top}}) {
        // The first refusal ends the loop, and the corners set before it keep their new values.
        const int status = SetNumber(name, value);
        if (status != SANE_STATUS_GOOD)
            return status;
    }
    return SANE_STATUS_GOOD;
}

std::vector<int> SaneScanner::Resolutions()
{
    std::vector<int> values;
    const int index = FindOption("resolution");
    if (index < 0)
        return values;
    const SANE_Option_Descriptor* d = Sane()->sane_get_option_descriptor(Handle(handle_), index);
    auto asInt = [d](SANE_Word w) { return WordAsInt(d, w); };
    if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        const SANE_Word* list = d->constraint.word_list;
        // Word 0 of a SANE word list is the count, not a value: {3, 75, 150, 300} gives 75, 150
        // and 300.
        for (int i = 1; i <= list[0]; ++i)
            values.push_back(asInt(list[i]));
    } else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
        const SANE_Range* r = d->constraint.range;
        const int low = asInt(r->min), high = asInt(r->max);
        int step = asInt(r->quant);
        // A quantum of 0 means the range has no fixed steps; whole units are used then, which also
        // keeps the division and the loop below from failing on a step of 0.
        if (step <= 0)
            step = 1;
        // Long ranges are thinned: 50 to 1200 in steps of 1 has 1150 steps, so the step becomes
        // 1150 / 64 + 1 = 18 and the list runs 50, 68 and so on to 1184, 64 values.
        if ((high - low) / step > 64)
            step = (high - low) / 64 + 1;
        for (int v = low; v <= high; v += step)
            values.push_back(v);
    }
    return values;
}

bool SaneScanner::OffersResolution(int dpi)
{
    const int index = FindOption("resolution");
    if (index < 0)
        return false;
    const SANE_Option_Descriptor* d = Sane()->sane_get_option_descriptor(Handle(handle_), index);
    auto asInt = [d](SANE_Word w) { return WordAsInt(d, w); };
    if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        const SANE_Word* list = d->constraint.word_list;
        for (int i = 1; i <= list[0]; ++i)
            if (asInt(list[i]) == dpi)
                return true;
        return false;
    }
    if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
        const SANE_Range* r = d->constraint.range;
        const int low = asInt(r->min), high = asInt(r->max), step = asInt(r->quant);
        // Steps count from the lower limit, not from 0: in a range of 75 to 1200 by 25, 300 fits
        // because 225 is a multiple of 25, and 310 does not.
        return dpi >= low && dpi <= high && (step <= 0 || (dpi - low) % step == 0);
    }
    // A device that states no constraint is taken to accept the value; any other kind of
    // constraint is not.
    return d->constraint_type == SANE_CONSTRAINT_NONE;
}

int SaneScanner::SmallestResolutionFrom(int low)
{
    const int index = FindOption("resolution");
    if (index < 0)
        return 0;
    const SANE_Option_Descriptor* d = Sane()->sane_get_option_descriptor(Handle(handle_), index);
    auto asInt = [d](SANE_Word w) { return WordAsInt(d, w); };
    // A range is worked out directly, since Resolutions thins long ranges and could leave out the
    // value sought.
    if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
        const SANE_Range* r = d->constraint.range;
        const int min = asInt(r->min), high = asInt(r->max), step = asInt(r->quant);
        int v = std::max(min, low);
        // Moves up to the next step: with a minimum of 50, steps of 25 and low at 60, the
        // remainder is 10, so 15 is added to give 75. A result past the upper limit counts as
        // none.
        if (step > 0 && (v - min) % step != 0)
            v += step - (v - min) % step;
        return v <= high ? v : 0;
    }
    int best = 0;
    // The device's list need not be in order, so all of it is searched; best at 0 means nothing
    // has been found yet. Without a list or range there is nothing to search and 0 is returned.
    for (int v : Resolutions())
        if (v >= low && (best == 0 || v < best))
            best = v;
    return best;
}

double SaneScanner::MaxArea(const char* option)
{
    const int index = FindOption(option);
    if (index < 0)
        return 0;
    const SANE_Option_Descriptor* d = Sane()->sane_get_option_descriptor(Handle(handle_), index);
    if (d->constraint_type != SANE_CONSTRAINT_RANGE)
        return 0;
    const SANE_Word w = d->constraint.range->max;
    // Not rounded as WordAsInt does, so a width such as 215.9 mm keeps its fraction.
    return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w);
}

bool SaneScanner::OffersBlackAndWhite()
{
    if (OffersString("mode", "Lineart"))
        return true;
    const int index = FindOption("depth");
    // Stands for SetMode's second way, which needs both the Gray mode and a depth option that can
    // be set to 1.
    if (index < 0 || !OffersGrey())
        return false;
    const SANE_Option_Descriptor* d = Sane()->sane_get_option_descriptor(Handle(handle_), index);
    if (d->constraint_type != SANE_CONSTRAINT_WORD_LIST)
        return false;
    // The count in word 0 is skipped, so a list of one depth is not mistaken for a depth of 1.
    for (int i = 1; i <= d->constraint.word_list[0]; ++i)
        if (d->constraint.word_list[i] == 1)
            return true;
    return false;
}

std::string SaneScanner::FeederSource() const
{
    const int index = FindOption("source");
    if (index < 0)
        return {};
    const SANE_Option_Descriptor* d = Sane()->sane_get_option_descriptor(Handle(handle_), index);
    if (d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST)
        return {};
    for (const SANE_String_Const* item = d->constraint.string_list; *item; ++item) {
        const std::string text = *item;
        // Sources are named by the device, so the feeder is known by part of its name, in this
        // exact case; the first match is returned whole, ready to be passed back to SetString.
        if (text.find("ADF") != std::string::npos || text.find("Feeder") != std::string::npos)
            return text;
    }
    return {};
}

bool SaneScanner::HasFeeder()
{
    return !FeederSource().empty();
}

int SaneScanner::UseFeeder(bool on)
{
    const std::string feeder = FeederSource();
    // A device without a feeder is already as wanted when the feeder is to be off, so that counts
    // as success.
    if (feeder.empty())
        return on ? int(SANE_STATUS_UNSUPPORTED) : int(SANE_STATUS_GOOD);
    if (on)
        return SetString("source", feeder);
    // No checks are needed here: FeederSource gave a name, so the option exists and has a list of
    // strings.
    const int index = FindOption("source");
    const SANE_Option_Descriptor* d = Sane()->sane_get_option_descriptor(Handle(handle_), index);
    // Turning the feeder off means choosing the first source with another name: "Flatbed" out of
    // "Flatbed" and "ADF". If the feeder is the only source, the setting stays.
    for (const SANE_String_Const* item = d->constraint.string_list; *item; ++item)
        if (feeder != *item)
            return SetString("source", *item);
    return SANE_STATUS_GOOD;
}

int SaneScanner::Scan(SaneImage& out, const std::atomic<bool>* cancel)
{
    // Emptied first, so that no return below leaves the data of an earlier scan behind.
    out = SaneImage{};
    if (!handle_)
        return SANE_STATUS_INVAL;
    // A scan cancelled before it begins does not start the device: starting makes some back-ends
    // fork a reader only to be stopped at once.
    if (cancel && cancel->load())
        return SANE_STATUS_CANCELLED;
    SANE_Handle handle = Handle(handle_);
    // Listed directly before and after sane_start, so that the difference holds the reader threads
    // the back-end started.
    const std::vector<long> threadsBefore = ProcessThreads();
    SANE_Status status = Sane()->sane_start(handle);
    const std::vector<long> readers = StartedThreads(threadsBefore, ProcessThreads());
    if (status != SANE_STATUS_GOOD) {
        Sane()->sane_cancel(handle);
        return status;
    }
    SANE_Parameters p{};
    // Asked only after the start, because until then SANE gives no more than an estimate.
    status = Sane()->sane_get_parameters(handle, &p);
    if (status != SANE_STATUS_GOOD) {
        Sane()->sane_cancel(handle);
        return status;
    }
    out.width = p.pixels_per_line;
    out.depth = p.depth;
    out.bytesPerLine = p.bytes_per_line;
    out.colour = p.format != SANE_FRAME_GRAY;
    // SANE reports -1 lines when the length is not known beforehand. The size is then 0, which
    // turns off both the reserve and the wait for reader threads.
    const size_t frameBytes = p.lines > 0 && p.bytes_per_line > 0 ? size_t(p.lines) * size_t(p.bytes_per_line) : 0;
    out.data.reserve(frameBytes);
    std::vector<SANE_Byte> chunk(64 * 1024);
    bool readersEnded = readers.empty();
    for (;;) {
        // Back-ends that read the device on a thread of their own stop that thread, wherever it is,
        // in the read that hands over the frame's last bytes. Stopped while freeing its buffer or
        // ending itself, it leaves a lock of the C library taken, and the next scan of the process
        // waits on it for ever. So once the rest of the frame fits in the pipe between the two
        // (it holds 64 KiB), the reader, having nothing left to do but end, is let end first.
        if (!readersEnded && frameBytes > 0 && frameBytes - std::min(frameBytes, out.data.size()) <= 64 * 1024) {
            // A grey frame of 2480 by 3508 bytes has 8699840 bytes, so the wait comes once 8634304
            // of them are in.
            WaitForThreadsToEnd(readers, cancel);
            // Set even when the wait ran out of time, so a scan waits once at most.
            readersEnded = true;
        }
        // Looked at before each read, so a cancel takes effect once the read under way returns.
        // SANE needs sane_cancel to end the frame before the device can be started again.
        if (cancel && cancel->load()) {
            Sane()->sane_cancel(handle);
            out.data.clear();
            return SANE_STATUS_CANCELLED;
        }
        SANE_Int got = 0;
        status = Sane()->sane_read(handle, chunk.data(), SANE_Int(chunk.size()), &got);
        // A read may return less than the chunk, so only the bytes reported are added.
        if (got > 0)
            out.data.insert(out.data.end(), chunk.begin(), chunk.begin() + got);
        if (status == SANE_STATUS_EOF)
            break;
        if (status != SANE_STATUS_GOOD) {
            Sane()->sane_cancel(handle);
            out.data.clear();
            return status;
        }
    }
    Sane()->sane_cancel(handle);   // ends the frame; the device is ready for the next start
    // A device that did not know the line count beforehand tells it by the data it sent.
    out.height = out.bytesPerLine > 0 ? int32_t(out.data.size() / size_t(out.bytesPerLine)) : 0;
    // Drops an unfinished last line: 2500 bytes at 1000 a line give a height of 2 and 2000 bytes
    // kept.
    out.data.resize(size_t(out.height) * size_t(out.bytesPerLine));
    return SANE_STATUS_GOOD;
}

void SaneScanner::Cancel()
{
    // The sane_read under way then ends with a status other than good, and Scan leaves through its
    // own error path.
    if (handle_)
        Sane()->sane_cancel(Handle(handle_));
}

std::u16string ScanStatusMessage(int status)
{
    if (status == SANE_STATUS_GOOD || status == SANE_STATUS_CANCELLED)
        return {};
    // SANE's own status texts, kept here so the message is the same whatever the locale.
    static const char* const texts[] = {"Success", "Operation not supported", "Operation was cancelled",
                                        "Device busy", "Invalid argument", "End of file reached",
                                        "Document feeder jammed", "Document feeder out of documents",
                                        "Scanner cover is open", "Error during device I/O", "Out of memory",
                                        "Access to resource has been denied"};
    // The texts stand in the order of the status numbers, so the status is the index: 3 gives
    // "Device busy 3" after the heading. Numbers outside the table are left to the library's own
    // text, if it was opened.
    const bool known = status >= 0 && status < int(sizeof texts / sizeof texts[0]);
    const std::string text = std::string("Error scanning:\n\n") +
                             (known ? texts[status] : Sane() ? Sane()->sane_strstatus(SANE_Status(status)) : "") + " " +
                             std::to_string(status);
    // Widens byte by byte, which is right for the plain ASCII of the table.
    return std::u16string(text.begin(), text.end());
}

const char* ScanImageRefusal(bool colour, int depth)
{
    if (colour)
        return "There was a problem scanning.";
    // Tested before the general depth check, which would catch 2 bits as well and give the other
    // message.
    if (depth == 2)
        return "TW_X1bpp";
    if (depth != 1 && depth != 8)
        return "There was a problem scanning.";
    return nullptr;
}
