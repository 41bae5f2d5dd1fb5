// The worker sleeps on a condition variable until a bar is requested or it is told to quit, so a
// request is taken at once and quitting never waits for a poll. Its task record is taken in one
// step by whoever ends it, and ending joins the task, so nothing the worker uses is freed under it.
#include "handwriting/RecognitionWorker.h"

#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingGestures.h"
#include "handwriting/HandwritingPlayback.h"
#include "handwriting/HandwritingPartRows.h"
#include "handwriting/HandwritingSession.h"
#include "handwriting/QuiverelState.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/TypesetBarsAsInk.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkStandardSymbols.h"
#include "handwriting/input/InkSymbols.h"
#include "platform/Clocks.h"
#include "platform/ReaderEvents.h"
#include "platform/Tasks.h"

#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct WorkerState
{
    std::atomic<TaskObject*> task{nullptr};
    std::atomic<bool> requested{false};
    std::atomic<bool> quit{false};
    std::atomic<bool> busy{false};
    // A bar handed to the worker whose results have not been posted back yet.
    std::atomic<bool> inFlight{false};
    std::atomic<BarRecogniser> recogniser{nullptr};
    std::atomic<BarTranscriber> transcriber{nullptr};
    CInkBar* currentBar = nullptr;  // under HandScoreLock
    uint32_t optionWord = 0;        // the current bar's part's, under HandScoreLock
    std::mutex wakeMutex;
    std::condition_variable wake;   // a request or quitting
    std::condition_variable idle;   // the busy flag cleared, or a bar's results posted back
};

thread_local bool OnWorkerThread = false;

// Never destroyed: a program that leaves without ending the layer (a headless tool) still has the
// worker waiting on these, and destroying a condition variable a thread waits on blocks the exit.
WorkerState& Worker()
{
    static WorkerState* state = new WorkerState;
    return *state;
}

int32_t RecognitionWorkerMain(void*)
{
    WorkerState& w = Worker();
    OnWorkerThread = true;
    for (;;)
    {
        {
            std::unique_lock lock(w.wakeMutex);
            w.wake.wait(lock, [&] { return w.requested.load() || w.quit.load(); });
            if (w.quit) break;
            w.requested = false;
        }
        if (BarRecogniser run = w.recogniser.load()) run();
        {
            // A bar handed over since this one was taken is still to be read: its flag stays.
            std::lock_guard wake(w.wakeMutex);
            if (!w.requested) w.inFlight = false;
        }
        w.idle.notify_all();
        if (w.quit) break;
    }
    w.quit = true;
    return 0;
}

}  // namespace

void setBarRecogniser(BarRecogniser run) { Worker().recogniser = run; }
void setBarTranscriber(BarTranscriber transcribe) { Worker().transcriber = transcribe; }

bool startRecognitionWorker()
{
    WorkerState& w = Worker();
    if (w.quit || w.task.load()) return false;
    auto task = std::make_unique<TaskObject>();
    if (!task->Start(RecognitionWorkerMain, nullptr, nullptr, false, 100)) return false;
    w.task = task.release();
    return true;
}

void endRecognitionWorker()
{
    WorkerState& w = Worker();
    {
        std::lock_guard lock(w.wakeMutex);
        w.quit = true;
    }
    w.wake.notify_all();
    w.idle.notify_all();
    if (TaskObject* task = w.task.exchange(nullptr))
    {
        task->Join();
        delete task;
    }
}

bool recognitionWorkerEnded() { return Worker().quit; }

bool isRecognitionBusy()
{
    MutexGuard lock(RecognitionRequestLock);
    return Worker().busy;
}

void setRecognitionBusy(bool busy)
{
    WorkerState& w = Worker();
    {
        // The score lock before the request lock, as everywhere.
        MutexGuard score(HandScoreLock);
        MutexGuard lock(RecognitionRequestLock);
        if (!busy) w.currentBar = nullptr;
        std::lock_guard wake(w.wakeMutex);
        w.busy = busy;
    }
    if (!busy) w.idle.notify_all();
}

bool waitForRecognitionIdle(int32_t timeoutMs)
{
    WorkerState& w = Worker();
    if (w.quit || !w.busy) return true;
    if (timeoutMs <= 0) return false;
    {
        std::unique_lock lock(w.wakeMutex);
        w.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return w.quit.load() || !w.busy.load() || !w.inFlight.load(); });
    }
    // The worker is done with its bar and the hand-over waits in the event queue, which this thread
    // (the one that handles it) cannot reach while it waits here: it is done now instead.
    if (w.busy && !w.inFlight && !OnWorkerThread) handOverRecognisedBar(false);
    return w.quit || !w.busy;
}

void requestBarRecognition()
{
    WorkerState& w = Worker();
    {
        MutexGuard lock(RecognitionRequestLock);
        std::lock_guard wake(w.wakeMutex);
        w.requested = true;
        w.inFlight = true;
    }
    w.wake.notify_all();
}

CInkBar* recognitionCurrentBar()
{
    MutexGuard score(HandScoreLock);
    return Worker().currentBar;
}

void setRecognitionCurrentBar(CInkBar* bar)
{
    MutexGuard score(HandScoreLock);
    WorkerState& w = Worker();
    w.currentBar = bar;
    // Taken with the bar, so that the reading works with the word of the part the bar was chosen
    // in, whatever the part is renamed to meanwhile.
    const int32_t part = bar ? partOfBar(bar) : -1;
    const CTrack* owner = part >= 0 ? partAt(part) : nullptr;
    w.optionWord = owner ? uint32_t(owner->instrumentCode) : 0;
}

uint32_t recognitionOptionWord()
{
    MutexGuard score(HandScoreLock);
    return Worker().optionWord;
}

void resetRecognitionWorker()
{
    endRecognitionWorker();
    WorkerState& w = Worker();
    w.requested = false, w.busy = false, w.quit = false, w.inFlight = false;
    w.recogniser = nullptr;
    w.transcriber = nullptr;
    setRecognitionCurrentBar(nullptr);
}

CInkBar* chooseNextMarkedBar()
{
    MutexGuard score(HandScoreLock);
    const auto marked = [](const CInkBar* b) { return b && (b->barFlags & BarNeedsRecognition); };
    const int32_t parts = inkPartCount();
    const int32_t currentPart = resolvePart(kCurrentPart);
    CTrack* part = currentPart >= 0 && currentPart < parts ? partAt(currentPart) : nullptr;
    if (part && marked(part->currentBar)) return part->currentBar;

    CInkBar* best = nullptr;
    int32_t index = 0;
    if (part)
    {
        index = std::max(0, barIndexInPart(currentPart, part->currentBar));
        int32_t bestPart = -1;
        for (int32_t p = 0; p < parts; ++p)
        {
            if (p == currentPart || !isPartRowVisible(p, false)) continue;
            CInkBar* b = barAtIndex(p, index);
            if (marked(b) && (!best || std::abs(p - currentPart) < std::abs(bestPart - currentPart)))
                best = b, bestPart = p;
        }
    }
    if (best) return best;
    int64_t bestDistance = 0;
    for (int32_t p = 0; p < parts; ++p)
    {
        int32_t i = 0;
        for (CInkBar* b = partAt(p) ? partAt(p)->firstBar : nullptr; b; b = b->next, ++i)
        {
            if (!marked(b)) continue;
            const int64_t dp = p - currentPart, di = i - index;
            if (!best || dp * dp + di * di < bestDistance) best = b, bestDistance = dp * dp + di * di;
        }
    }
    return best;
}

namespace {

// Main-thread state of the scheduler. The batch flag stays as the last call left it, so that the
// hand-over events of a batch's bars, handled after it, schedule nothing more.
struct SchedulerState
{
    bool batch = false;
    int32_t marked = 0;
    int32_t progress = 0;
};

SchedulerState& Scheduler()
{
    static SchedulerState state;
    return state;
}

int32_t SchedulerNowMs() { return ViewServices().nowMs ? ViewServices().nowMs() : MillisecondClock(); }

void ShowSchedulerProgress(const std::u16string& text)
{
    if (GestureHooks().showProgressText) GestureHooks().showProgressText(text.c_str());
}

std::u16string Digits(int32_t n)
{
    std::u16string text;
    for (char c : std::to_string(n)) text += char16_t(c);
    return text;
}

// The score lock taken once without waiting; released with the scope.
class ScoreLockAttempt
{
public:
    ScoreLockAttempt() : taken_(Mutex_Lock(&HandScoreLock, 0) == 0) {}
    ~ScoreLockAttempt()
    {
        if (taken_) Mutex_Unlock(&HandScoreLock);
    }
    ScoreLockAttempt(const ScoreLockAttempt&) = delete;
    ScoreLockAttempt& operator=(const ScoreLockAttempt&) = delete;
    bool taken() const { return taken_; }

private:
    bool taken_;
};

int32_t CountMarkedBars()
{
    int32_t n = 0;
    for (int32_t p = 0; p < inkPartCount(); ++p)
        for (CInkBar* b = partAt(p) ? partAt(p)->firstBar : nullptr; b; b = b->next)
            n += (b->barFlags & BarNeedsRecognition) ? 1 : 0;
    return n;
}

bool TypesetViewShown() { return ViewServices().isTypesetView && ViewServices().isTypesetView(); }

}  // namespace

bool transcriptionBatchRuns() { return Scheduler().batch; }

bool transcribeAllBars(bool markCurrent, bool synchronous, bool adapt)
{
    // Without a reading of bars the marks are kept for when there is one, rather than spent.
    if (!Worker().transcriber.load() || inkPartCount() <= 0 || TypesetViewShown()) return false;
    ScoreLockAttempt lock;
    if (!lock.taken()) return false;
    if (markCurrent)
    {
        const int32_t current = resolvePart(kCurrentPart);
        CTrack* part = current >= 0 && current < inkPartCount() ? partAt(current) : nullptr;
        if (part && part->currentBar)
        {
            CInkBar* bar = part->currentBar;
            bar->barFlags = uint8_t((bar->barFlags | BarNeedsRecognition) & ~BarMayAdapt);
            if (adapt) bar->barFlags |= BarMayAdapt;
        }
    }
    if (isRecognitionBusy()) return false;

    SchedulerState& s = Scheduler();
    s.marked = CountMarkedBars();
    s.batch = s.marked >= 3 || synchronous;
    int32_t t0 = SchedulerNowMs();
    const bool counted = s.marked >= 3;
    if (s.batch)
    {
        s.progress = 0;
        if (counted) ShowSchedulerProgress(u"Transcribing bar 1 / " + Digits(s.marked));
    }
    for (;;)
    {
        setRecognitionCurrentBar(nullptr);
        if (counted)
        {
            ++s.progress;
            // The text is refreshed at most twice a second, so a fast batch is not slowed by it.
            if (SchedulerNowMs() - t0 >= 500)
            {
                ShowSchedulerProgress(u"Writing bar " + Digits(std::min(s.progress, s.marked)) + u" / " + Digits(s.marked));
                t0 = SchedulerNowMs();
            }
        }
        CInkBar* chosen = chooseNextMarkedBar();
        if (!chosen) break;
        chosen->barFlags &= uint8_t(~BarNeedsRecognition);
        setRecognitionBusy(true);
        setRecognitionCurrentBar(chosen);
        if (s.batch || recognitionWorkerEnded() || !Worker().task.load())
        {
            recogniseAndBuildBar();
            if (s.batch) continue;
            return true;
        }
        requestBarRecognition();
        return true;
    }
    if (s.batch)
    {
        onBarRecognised(true);
        requestHandwritingRedraw(false);
        if (counted && GestureHooks().showProgressText) GestureHooks().showProgressText(nullptr);
    }
    return true;
}

void transcribeAllBarsWithFlags(int32_t flags)
{
    transcribeAllBars(flags & kTranscribeMarkCurrent, flags & kTranscribeSynchronous, flags & kTranscribeAdapt);
}

void recogniseAndBuildBar()
{
    WorkerState& w = Worker();
    const BarTranscriber transcribe = w.transcriber.load();
    if (!transcribe || !transcribe()) setRecognitionCurrentBar(nullptr);
    {
        MutexGuard score(HandScoreLock);
        if (!recognitionCurrentBar()) setRecognitionBusy(false);
    }
    if (OnWorkerThread)
    {
        {
            std::lock_guard wake(w.wakeMutex);
            if (!w.requested) w.inFlight = false;
        }
        w.idle.notify_all();
    }
    postReaderEvent();
}

bool handOverRecognisedBar(bool final)
{
    ScoreLockAttempt lock;
    if (!lock.taken()) return false;
    if (!final) playLiveNotesWhenReady();
    if (final || recognitionCurrentBar())
    {
        setRecognitionCurrentBar(nullptr);
        typesetBarsAsInk(nullptr, -1, false, false);
        if (ViewServices().writeViewState) ViewServices().writeViewState(false, true);
        requestHandwritingRedraw(true);
    }
    setRecognitionBusy(false);
    return true;
}

void onBarRecognised(bool final)
{
    // A hand-over already done while the main thread waited for the worker, arriving while the
    // worker reads its next bar: that bar's own hand-over follows, and the busy flag stays.
    if (!final && Worker().inFlight) return;
    if (!handOverRecognisedBar(final))
    {
        // Dropping the follow-up would leave the marked bars waiting for the next edit; it is
        // tried again once the holder has had time to let go.
        requestHandwritingRedraw(true);
        scheduleDeferredCall(kCallRecognitionFollowUp, 100);
        return;
    }
    if (!Scheduler().batch) transcribeAllBars(false, false, false);
}

void repairBars()
{
    MutexGuard score(HandScoreLock);
    for (int32_t p = 0; p < inkPartCount(); ++p)
    {
        const CTrack* part = partAt(p);
        for (CInkBar* bar = part ? part->firstBar : nullptr; bar; bar = bar->next)
        {
            for (uint32_t s = 0; s < std::min<uint32_t>(bar->staffCount, 2); ++s)
                if (bar->staffNotes[s].count == 0) bar->barFlags |= BarNeedsRecognition;
            if (!findBarlineSymbol(bar))
            {
                // The barline a new bar gets, written as insertBar writes it.
                if (InkServices().createBarlineSymbol)
                    InkServices().createBarlineSymbol(bar, p, bar->staffCount, bar->width);
                else
                    createBarlineSymbol(bar, InkBarlinePayload{}, p, bar->staffCount, bar->width);
                fitBarWidth(bar, -1, true, true, false);
                bar->barFlags |= BarNeedsRecognition;
            }
            bool barlineMet = false;
            for (CInkStroke* s = bar->EndStroke; s;)
            {
                CInkStroke* before = s->prev;
                if (symbolTypeOf(s->symbol) == InkSymbolBarline)
                {
                    if (barlineMet) removeStroke(bar, &s, false, false, false);
                    barlineMet = true;
                }
                s = before;
            }
        }
    }
}

bool workerHoldsBar(const CInkBar* bar) { return bar && isRecognitionBusy() && recognitionCurrentBar() == bar; }

void installRecognitionWorker()
{
    InkServices().transcribeAllBars = transcribeAllBarsWithFlags;
    InkServices().workerHoldsBar = workerHoldsBar;
    InkServices().waitForRecognitionIdle = waitForRecognitionIdle;
    ViewServices().waitForRecognitionIdle = waitForRecognitionIdle;
    CoreReaderEventHandlers().ApplyRecognitionResults = [](std::uint8_t) { onBarRecognised(false); };
    setDeferredCallHandler(kCallRecognitionFollowUp, [] { onBarRecognised(false); });
    setBarRecogniser(recogniseAndBuildBar);
    SessionServices().startRecognitionWorker = [] { startRecognitionWorker(); };
    SessionServices().endRecognitionWorker = endRecognitionWorker;
    StateServices().recognitionBusy = isRecognitionBusy;
}
