// Clocks over the monotonic and real-time clocks, machine figures from the system, and timers
// over Qt's timers on the main thread's event loop.
#include "platform/Clocks.h"

#include "platform/Messages.h"

#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

// The steady clock's count does not jump when the wall-clock time is changed, so differences
// between two readings stay meaningful.
int64_t Microseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Keeps results in 0 to 2147483647. Masking also turns a negative difference into the distance
// across the wrap: 4 - 2147483647 = -2147483643 becomes 5.
int32_t Low31(int64_t v)
{
    return static_cast<int32_t>(v & 0x7FFFFFFF);
}

std::atomic<int32_t (*)()> TestCentisecondClock{nullptr};

} // namespace

int32_t CentisecondClock()
{
    // One load serves both the check and the call, so the clock cannot turn null in between.
    if (int32_t (*clock)() = TestCentisecondClock.load())
        return Low31(clock());
    return Low31(Microseconds() / 10000);
}

int32_t CentisecondsSince(int32_t then)
{
    // Widening before the subtraction avoids 32-bit overflow; Low31 then folds a wrapped, negative
    // difference back to the elapsed count.
    return Low31(int64_t(CentisecondClock()) - then);
}

void SetCentisecondClockForTests(int32_t (*clock)())
{
    TestCentisecondClock = clock;
}

int32_t MillisecondClock()
{
    return Low31(Microseconds() / 1000);
}

namespace {

InputClockLag PointerClock;
// -1 stands for no event in progress. The value is kept unmasked in 64 bits and cut to 31 bits
// when read.
int64_t CurrentEventMoment = -1;

} // namespace

int64_t CarryInputEventTime(InputClockLag& clock, int64_t timestampMs, int64_t nowMs)
{
    const int64_t lag = nowMs - timestampMs;
    // A smaller lag must be adopted, or the result would lie after nowMs. Stamp 1000 handled at
    // 5000 sets lag 4000; stamp 1010 handled at 5050 has lag 4040, keeps 4000 and gives 5010;
    // stamp 1100 handled at 5090 lowers the lag to 3990 and gives 5090.
    if (!clock.known || lag < clock.lag || lag - clock.lag > 10000) {
        clock.known = true;
        clock.lag = lag;
    }
    return timestampMs + clock.lag;
}

InputEventMoment::InputEventMoment(uint64_t timestampMs)
{
    CurrentEventMoment = timestampMs == 0 ? -1
                                          : CarryInputEventTime(PointerClock, static_cast<int64_t>(timestampMs),
                                                                Microseconds() / 1000);
}

InputEventMoment::~InputEventMoment()
{
    // Goes back to no event rather than to an earlier moment, so an inner object also ends the
    // moment of one around it.
    CurrentEventMoment = -1;
}

int32_t InputEventOrMillisecondClock()
{
    return CurrentEventMoment >= 0 ? Low31(CurrentEventMoment) : MillisecondClock();
}

int64_t CurrentTimeSeconds()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

int32_t WaitForNextTick()
{
    // Ticks lie on a fixed grid of the steady clock, so the wait lasts from almost nothing to
    // about 17 ms. The loop spins without sleeping.
    const int64_t start = Microseconds() * 60 / 1000000;
    int64_t now = start;
    while (now == start)
        now = Microseconds() * 60 / 1000000;
    return static_cast<int32_t>(now);
}

int32_t GetCpuInfo(CpuInfo* figures)
{
    CpuInfo info;
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0)
        info.logical = static_cast<int32_t>(online);
    // Physical cores: distinct (package, core) pairs of the processor list.
    std::set<std::pair<std::string, std::string>> cores;
    std::string line, package, mhz;
    std::ifstream cpuinfo("/proc/cpuinfo");
    while (std::getline(cpuinfo, line)) {
        // The text after the colon keeps its leading blank: the core pairs are only compared with
        // each other, and std::stod skips it.
        auto value = [&line] {
            auto colon = line.find(':');
            return colon == std::string::npos ? std::string() : line.substr(colon + 1);
        };
        // A core id is paired with the package line read last before it, so the order of these
        // tests relies on "physical id" preceding "core id" in each processor's block.
        if (line.rfind("physical id", 0) == 0)
            package = value();
        else if (line.rfind("core id", 0) == 0)
            cores.insert({package, value()});
        else if (line.rfind("cpu MHz", 0) == 0 && mhz.empty())
            mhz = value();
    }
    // Where the list names no core ids, the logical count stands in for the physical one.
    info.physical = cores.empty() ? info.logical : static_cast<int32_t>(cores.size());
    // This figure is in kHz, so 3600000 gives 3600 MHz. Failing that, the first "cpu MHz" line is
    // used, and then the default in CpuInfo.
    std::ifstream maxFreq("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    long khz = 0;
    if (maxFreq >> khz && khz > 0)
        info.mhz = static_cast<int32_t>(khz / 1000);
    else if (!mhz.empty() && std::stod(mhz) > 0)
        info.mhz = static_cast<int32_t>(std::stod(mhz));
    if (figures)
        *figures = info;
    return info.physical;
}

int32_t GetMemorySizeMB()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0)
        return 0;
    // The product is formed in 64 bits: 4194304 pages of 4096 bytes are 2^34 bytes, which gives
    // 16384.
    return static_cast<int32_t>(static_cast<int64_t>(pages) * size / 0x100000);
}

// ---- Timers ---------------------------------------------------------------------------------------

namespace {

// The timers belong to the main thread, which alone sets and kills them.
std::map<uint32_t, std::unique_ptr<QTimer>>& Timers()
{
    // The map owns the timers, so erasing an entry destroys its QTimer and thereby stops it.
    static std::map<uint32_t, std::unique_ptr<QTimer>> timers;
    return timers;
}

// While this is 0, SetTimer refuses every window handle from 10 up.
uint64_t mainWindow = 0;

void Refuse(const char16_t* text)
{
    reportErrorText(nullptr, text);
}

} // namespace

namespace MacTimer {

uint32_t SetTimer(uint64_t window, uint32_t id, uint32_t milliseconds, MacTimerCallback callback)
{
    if (id == 0) {
        Refuse(u"MacTimer::SetTimer -- Calling SetTimer with null ID is not supported");
        return 0;
    }
    if (window >= 10 && window != mainWindow) {
        Refuse(u"MacTimer::SetTimer -- Window parameter not supported");
        return 0;
    }
    auto timer = std::make_unique<QTimer>();
    // The plain pointer stays valid after the unique_ptr moves into the map, and the connection
    // that captures it ends with the timer.
    QTimer* reference = timer.get();
    timer->setInterval(static_cast<int>(milliseconds));
    QObject::connect(reference, &QTimer::timeout, [callback, reference] {
        if (callback)
            callback(reference);
    });
    timer->start();
    // A running timer of the same id is replaced.
    Timers()[id] = std::move(timer);
    return id;
}

bool KillTimer(uint64_t, uint32_t id)
{
    // The id alone identifies a timer; the window is ignored. The answer is false when no timer
    // has that id.
    return Timers().erase(id) > 0;
}

void KillAll()
{
    Timers().clear();
}

void SetMainWindow(uint64_t window)
{
    mainWindow = window;
}

} // namespace MacTimer
