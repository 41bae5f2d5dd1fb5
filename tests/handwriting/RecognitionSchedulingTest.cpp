// Which marked bar the recognition takes next: the current bar, the same bar in the nearest part
// that shows, else the nearest marked bar, the lower part and bar winning a tie. The scheduler:
// bars handed to the worker in turn through the hand-over event, a batch on the calling thread
// with its progress texts, the refusals, and the waits on the worker.
#include "InkBarWriter.h"
#include "engine/EngineState.h"
#include "engine/ParsePasses.h"
#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingGestures.h"
#include "handwriting/HandwritingMenus.h"
#include "handwriting/HandwritingPartRows.h"
#include "handwriting/RecognitionWorker.h"
#include "handwriting/engine/EngineFacade.h"
#include "handwriting/input/BarRecognition.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkSelection.h"
#include "handwriting/input/InkTally.h"
#include "handwriting/input/UserProfile.h"
#include "input/InkTestSupport.h"
#include "platform/ReaderEvents.h"
#include "platform/Tasks.h"
#include "platform/WindowSystem.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

void ResetHandwritingTallies();

namespace {

class RecognitionSchedulingTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        ViewServices().currentZoom = [] { return 1.0; };
        // Tall enough for the three rows of 600.
        ViewServices().viewFrame = [](int32_t* w, int32_t* h) { *w = 1000, *h = 2000; };
    }
    // Parts of four bars; the current bar is (part, bar); the given bars are marked.
    void Marks(int32_t part, int32_t bar, std::initializer_list<std::pair<int32_t, int32_t>> marked)
    {
        for (int32_t p = 0; p < inkPartCount(); ++p)
            for (CInkBar* b = partAt(p)->firstBar; b; b = b->next) b->barFlags &= uint8_t(~BarNeedsRecognition);
        TrackModel.currentTrack = part;
        partAt(part)->currentBar = barAtIndex(part, bar);
        for (auto [p, i] : marked) barAtIndex(p, i)->barFlags |= BarNeedsRecognition;
    }
};

}  // namespace

TEST_F(RecognitionSchedulingTest, TheNextBarByNearness)
{
    MakeParts(3, 4);
    ASSERT_TRUE(isPartRowVisible(0, false) && isPartRowVisible(1, false) && isPartRowVisible(2, false));
    struct Case
    {
        const char* what;
        int32_t part, bar;
        std::initializer_list<std::pair<int32_t, int32_t>> marked;
        int32_t chosenPart, chosenBar;
    };
    const Case cases[] = {
        {"the current bar first", 1, 2, {{0, 2}, {1, 2}}, 1, 2},
        {"the same bar in the nearer part", 0, 2, {{2, 2}, {1, 2}, {0, 0}}, 1, 2},
        {"the same bar: of two as near, the lower part", 1, 2, {{2, 2}, {0, 2}}, 0, 2},
        {"else the nearest marked bar", 0, 3, {{2, 1}, {1, 2}}, 1, 2},
        {"of two as near, the lower bar", 1, 1, {{1, 2}, {1, 0}}, 1, 0},
        {"of two as near, the lower part", 1, 1, {{2, 2}, {0, 2}}, 0, 2},
    };
    for (const Case& c : cases)
    {
        Marks(c.part, c.bar, c.marked);
        EXPECT_EQ(chooseNextMarkedBar(), barAtIndex(c.chosenPart, c.chosenBar)) << c.what;
    }
    Marks(0, 0, {});
    EXPECT_EQ(chooseNextMarkedBar(), nullptr);
}

namespace {

// The main thread's event queue: the worker's hand-over events kept until the test handles them.
class EventQueueWindows : public NoWindowSystem
{
public:
    void PostReaderEvent(std::uint32_t eventClass, std::uint32_t kind) override
    {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(ReaderEventRecord{eventClass, kind});
        }
        posted_.notify_all();
    }
    // Handles the next event as the main thread would; false when none came within 10 s.
    bool HandleNext()
    {
        ReaderEventRecord event;
        {
            std::unique_lock lock(mutex_);
            if (!posted_.wait_for(lock, std::chrono::seconds(10), [&] { return !events_.empty(); })) return false;
            event = events_.front();
            events_.pop_front();
        }
        return handleReaderEvent(nullptr, &event, nullptr) == 0 && event.kind == kReaderHandwritingReady;
    }
    size_t Pending()
    {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<ReaderEventRecord> events_;
};

// What the transcriptions saw: the bars in order, on which thread, and a gate that holds one.
std::mutex SeenMutex;
std::vector<CInkBar*> Seen;
std::vector<std::thread::id> SeenThreads;
std::atomic<bool> HoldTranscription{false};
std::atomic<bool> TranscriptionRefuses{false};
std::vector<std::u16string> ProgressTexts;
int32_t FakeNow = 0;

bool RecordingTranscriber()
{
    while (HoldTranscription) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The score lock (taken to read the bar) before the test's own, as a batch holds it.
    CInkBar* bar = recognitionCurrentBar();
    std::lock_guard lock(SeenMutex);
    Seen.push_back(bar);
    SeenThreads.push_back(std::this_thread::get_id());
    return !TranscriptionRefuses;
}

// The score lock held by another thread from construction until Release.
class ScoreLockHolder
{
public:
    ScoreLockHolder()
        : thread_([this] {
              Mutex_Lock(&HandScoreLock, kMutexWaitForever);
              held_ = true;
              while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              Mutex_Unlock(&HandScoreLock);
          })
    {
        while (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ScoreLockHolder() { Release(); }
    void Release()
    {
        release_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> held_{false}, release_{false};
    std::thread thread_;
};

class TranscribeAllBarsTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        resetRecognitionWorker();
        resetDeferredCalls();
        ResetReaderEventHandlers();
        GestureHooks() = GestureServices{};
        InstallWindowSystem(&windows_);
        Seen.clear(), SeenThreads.clear(), ProgressTexts.clear();
        HoldTranscription = false, TranscriptionRefuses = false;
        FakeNow = 0;
        ViewServices().currentZoom = [] { return 1.0; };
        ViewServices().viewFrame = [](int32_t* w, int32_t* h) { *w = 1000, *h = 2000; };
        // Each reading of the clock is 300 ms later, so the batch's text is refreshed every other bar.
        ViewServices().nowMs = [] { return FakeNow += 300; };
        GestureHooks().showProgressText = [](const char16_t* text) { ProgressTexts.push_back(text ? text : u"(end)"); };
        installRecognitionWorker();
        setBarTranscriber(RecordingTranscriber);
        MakeParts(2, 3);
    }
    void TearDown() override
    {
        HoldTranscription = false;
        resetRecognitionWorker();
        resetDeferredCalls();
        ResetReaderEventHandlers();
        GestureHooks() = GestureServices{};
        InstallWindowSystem(nullptr);
        InkTest::TearDown();
    }
    static void Mark(std::initializer_list<std::pair<int32_t, int32_t>> bars)
    {
        for (auto [p, i] : bars) barAtIndex(p, i)->barFlags |= BarNeedsRecognition;
    }
    static int32_t Marked()
    {
        int32_t n = 0;
        for (int32_t p = 0; p < inkPartCount(); ++p)
            for (CInkBar* b = partAt(p)->firstBar; b; b = b->next) n += b->barFlags & BarNeedsRecognition;
        return n;
    }
    // The engine's reading installed afresh, with no profile; bars 1 and 2 of part 0 hold the
    // generated whole-note bars of seeds 1 and 2 as ink.
    void WholeNoteBarsForTheEngine()
    {
        ParseStageHooks() = TParseStageHooks{};
        HandwritingEngine.Reset();
        freeUserProfile();
        installHandwritingTallyHooks();
        installBarTranscriber();
        for (int32_t k = 0; k < 2; ++k) inkbars::WriteBarAsInk(WholeNoteBar(k), barAtIndex(0, 1 + k));
    }
    static inkbars::Bar WholeNoteBar(int32_t k)
    {
        return inkbars::MakeBar(inkbars::Kind::Whole, uint64_t(k + 1), false);
    }
    static void ExpectWholeNoteBarsRead()
    {
        for (int32_t k = 0; k < 2; ++k)
        {
            SCOPED_TRACE(k);
            const CInkBar* bar = barAtIndex(0, 1 + k);
            EXPECT_TRUE(inkbars::NotesOfBar(bar) == inkbars::TruthNotes(WholeNoteBar(k)));
            EXPECT_EQ(bar->barFlags & BarNeedsRecognition, 0);
        }
        ResetHandwritingTallies();
        freeUserProfile();
    }
    EventQueueWindows windows_;
};

}  // namespace

TEST_F(TranscribeAllBarsTest, TwoMarkedBarsGoToTheWorkerInTurnThroughTheHandOverEvent)
{
    ASSERT_TRUE(startRecognitionWorker());
    partAt(0)->currentBar = barAtIndex(0, 1);
    Mark({{0, 1}, {1, 2}});
    ASSERT_TRUE(InkServices().transcribeAllBars);
    InkServices().transcribeAllBars(0);
    // Each bar's follow-up on the main thread hands the next one over.
    ASSERT_TRUE(windows_.HandleNext());
    ASSERT_TRUE(windows_.HandleNext());
    ASSERT_TRUE(waitForRecognitionIdle(10000));
    EXPECT_EQ(windows_.Pending(), 0u);
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[0], barAtIndex(0, 1));
    EXPECT_EQ(Seen[1], barAtIndex(1, 2));
    for (std::thread::id t : SeenThreads) EXPECT_NE(t, std::this_thread::get_id());
    EXPECT_EQ(Marked(), 0);
    EXPECT_TRUE(ProgressTexts.empty());
    EXPECT_EQ(recognitionCurrentBar(), nullptr);
}

// An edit marks what it changes: a time signature deleted from bar 1 marks bars 1 and 2, up to
// the next time signature in bar 3, and those two go to the worker in turn.
TEST_F(TranscribeAllBarsTest, DeletingATimeSignatureSendsTheBarsUpToTheNextOneToTheWorker)
{
    ASSERT_TRUE(startRecognitionWorker());
    insertBar(nullptr, false, 0, false, false);
    insertBar(nullptr, false, 0, false, false);
    CInkStroke* strokes[2] = {};
    for (int32_t k = 0; k < 2; ++k)
    {
        CInkBar* bar = barAtIndex(0, 1 + 2 * k);
        strokes[k] = AddStroke(bar, {{20, 250}, {40, 350}});
        AddSymbol<InkTimeSigPayload>(strokes[k], InkSymbolTimeSignature, false);
    }
    partAt(0)->currentBar = barAtIndex(0, 1);
    strokes[0]->flags |= StrokeSelected;
    deleteSelectedStrokes(true);
    EXPECT_EQ(Marked(), 2);
    InkServices().transcribeAllBars(0);
    ASSERT_TRUE(windows_.HandleNext());
    ASSERT_TRUE(windows_.HandleNext());
    ASSERT_TRUE(waitForRecognitionIdle(10000));
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[0], barAtIndex(0, 1));
    EXPECT_EQ(Seen[1], barAtIndex(0, 2));
    for (std::thread::id t : SeenThreads) EXPECT_NE(t, std::this_thread::get_id());
    EXPECT_TRUE(ProgressTexts.empty());
    EXPECT_EQ(Marked(), 0);
}

TEST_F(TranscribeAllBarsTest, ThreeMarkedBarsOrASynchronousCallAreRecognisedHereWithProgress)
{
    ASSERT_TRUE(startRecognitionWorker());
    struct Case
    {
        const char* what;
        std::initializer_list<std::pair<int32_t, int32_t>> marked;
        int32_t flags;
        std::vector<std::u16string> texts;
    };
    const Case cases[] = {
        {"three marked", {{0, 0}, {0, 1}, {1, 1}}, 0,
         {u"Transcribing bar 1 / 3", u"Writing bar 2 / 3", u"Writing bar 3 / 3", u"(end)"}},
        {"two, synchronous: no text", {{1, 0}, {1, 2}}, kTranscribeSynchronous, {}},
    };
    for (const Case& c : cases)
    {
        Seen.clear(), SeenThreads.clear(), ProgressTexts.clear();
        FakeNow = 0;
        Mark(c.marked);
        EXPECT_TRUE(transcribeAllBars(false, c.flags & kTranscribeSynchronous, false)) << c.what;
        EXPECT_EQ(Seen.size(), c.marked.size()) << c.what;
        for (std::thread::id t : SeenThreads) EXPECT_EQ(t, std::this_thread::get_id()) << c.what;
        EXPECT_EQ(ProgressTexts, c.texts) << c.what;
        EXPECT_EQ(Marked(), 0) << c.what;
        EXPECT_FALSE(isRecognitionBusy()) << c.what;
        // The batch's own hand-over events schedule nothing more.
        Mark({{0, 2}});
        while (windows_.Pending()) ASSERT_TRUE(windows_.HandleNext());
        EXPECT_EQ(Seen.size(), c.marked.size()) << c.what;
        barAtIndex(0, 2)->barFlags = 0;
    }
}

TEST_F(TranscribeAllBarsTest, RefusalsLeaveTheMarksAsTheyWere)
{
    partAt(0)->currentBar = barAtIndex(0, 2);
    struct Case
    {
        const char* what;
        bool typesetView, busy, transcriber;
    };
    const Case cases[] = {
        {"the typeset view shows", true, false, true},
        {"the worker is busy", false, true, true},
        {"nothing reads bars", false, false, false},
    };
    for (const Case& c : cases)
    {
        ViewServices().isTypesetView = c.typesetView ? +[] { return true; } : nullptr;
        setRecognitionBusy(c.busy);
        setBarTranscriber(c.transcriber ? RecordingTranscriber : nullptr);
        Mark({{1, 1}});
        EXPECT_FALSE(transcribeAllBars(true, true, true)) << c.what;
        EXPECT_TRUE(Seen.empty()) << c.what;
        EXPECT_EQ(barAtIndex(1, 1)->barFlags & BarNeedsRecognition, BarNeedsRecognition) << c.what;
        // Only a busy worker is past the marking of the current bar, as an adapting sample.
        const uint8_t current = barAtIndex(0, 2)->barFlags;
        EXPECT_EQ(current, c.busy ? BarNeedsRecognition | BarMayAdapt : 0) << c.what;
        barAtIndex(0, 2)->barFlags = 0;
        setRecognitionBusy(false);
    }
    ViewServices().isTypesetView = nullptr;
    setBarTranscriber(RecordingTranscriber);
    // The score lock held by another thread: no start, marks kept.
    ScoreLockHolder holder;
    EXPECT_FALSE(transcribeAllBars(false, true, false));
    holder.Release();
    EXPECT_EQ(Marked(), 1);
    EXPECT_TRUE(transcribeAllBars(false, true, false));
    EXPECT_EQ(Marked(), 0);
}

TEST_F(TranscribeAllBarsTest, TheWaitsSeeTheBarTheWorkerHoldsUntilItsFollowUp)
{
    ASSERT_TRUE(startRecognitionWorker());
    CInkBar* bar = barAtIndex(1, 0);
    Mark({{1, 0}});
    HoldTranscription = true;
    ASSERT_TRUE(transcribeAllBars(false, false, false));
    EXPECT_TRUE(InkServices().workerHoldsBar(bar));
    EXPECT_FALSE(InkServices().workerHoldsBar(barAtIndex(1, 1)));
    EXPECT_FALSE(InkServices().waitForRecognitionIdle(0));
    EXPECT_FALSE(ViewServices().waitForRecognitionIdle(0));
    // A second call while it is busy hands nothing over.
    Mark({{0, 0}});
    EXPECT_FALSE(transcribeAllBars(false, false, false));
    HoldTranscription = false;
    // Busy until the main thread has taken the result; its follow-up hands over the bar left marked.
    ASSERT_TRUE(windows_.HandleNext());
    ASSERT_TRUE(windows_.HandleNext());
    EXPECT_TRUE(waitForRecognitionIdle(10000));
    EXPECT_FALSE(InkServices().workerHoldsBar(bar));
    EXPECT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Marked(), 0);
}

TEST_F(TranscribeAllBarsTest, AFailedReadingForgetsTheBarAndAFollowUpPutOffByTheLockComesBack)
{
    ASSERT_TRUE(startRecognitionWorker());
    TranscriptionRefuses = true;
    Mark({{0, 0}, {0, 1}});
    ASSERT_TRUE(transcribeAllBars(false, false, false));
    // The refused bar is forgotten on the worker, so only the hand-over event keeps it busy no longer.
    ASSERT_TRUE(waitForRecognitionIdle(10000));
    EXPECT_EQ(recognitionCurrentBar(), nullptr);
    // Its follow-up finds the score lock held elsewhere: it comes back as a deferred call.
    ScoreLockHolder holder;
    ASSERT_TRUE(windows_.HandleNext());
    EXPECT_TRUE(isDeferredCallScheduled(kCallRecognitionFollowUp));
    EXPECT_EQ(Seen.size(), 1u);
    holder.Release();
    FakeNow += 1000;
    handwritingTimerTick(kCallRecognitionFollowUp);
    ASSERT_TRUE(windows_.HandleNext());
    EXPECT_TRUE(waitForRecognitionIdle(10000));
    EXPECT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Marked(), 0);
}

// With the engine's reading installed, the worker reads each of two marked bars in turn into its
// notation, off the main thread, each followed up through the hand-over event.
TEST_F(TranscribeAllBarsTest, TheWorkerReadsMarkedBarsIntoTheirNotation)
{
    WholeNoteBarsForTheEngine();
    ASSERT_TRUE(startRecognitionWorker());
    for (int32_t k = 0; k < 2; ++k) barAtIndex(0, 1 + k)->barFlags |= BarNeedsRecognition;
    ASSERT_TRUE(transcribeAllBars(false, false, false));
    ASSERT_TRUE(windows_.HandleNext());
    ASSERT_TRUE(windows_.HandleNext());
    ASSERT_TRUE(waitForRecognitionIdle(10000));
    endRecognitionWorker();
    ExpectWholeNoteBarsRead();
}

namespace {

std::atomic<bool> ReadingStarted{false};

bool SignallingReader()
{
    ReadingStarted = true;
    return transcribeRecognitionBar();
}

}  // namespace

// Quitting while the worker reads a bar with the engine: the end waits for that reading, which
// lands in the bar; an edit made meanwhile only marks, and once the worker has ended the marked
// bar is read on the thread that asks.
TEST_F(TranscribeAllBarsTest, QuittingWhileTheWorkerReadsABarLetsTheReadingFinish)
{
    WholeNoteBarsForTheEngine();
    setBarTranscriber(SignallingReader);
    ReadingStarted = false;
    ASSERT_TRUE(startRecognitionWorker());
    partAt(0)->currentBar = barAtIndex(0, 1);
    barAtIndex(0, 1)->barFlags |= BarNeedsRecognition;
    ASSERT_TRUE(transcribeAllBars(false, false, false));
    const auto start = std::chrono::steady_clock::now();
    while (!ReadingStarted && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(ReadingStarted);
    markBarsDirtyFrom(barAtIndex(0, 2), MarkThisBarOnly, 0);
    endRecognitionWorker();
    EXPECT_TRUE(recognitionWorkerEnded());
    EXPECT_TRUE(waitForRecognitionIdle(0));
    // The hand-over of the bar read on the worker schedules the marked one, read here.
    ASSERT_TRUE(windows_.HandleNext());
    while (windows_.Pending()) ASSERT_TRUE(windows_.HandleNext());
    EXPECT_FALSE(isRecognitionBusy());
    ExpectWholeNoteBarsRead();
}

#include "handwriting/input/InkSymbols.h"

namespace {

std::vector<CInkStroke*> BarlineStrokes(const CInkBar* bar)
{
    std::vector<CInkStroke*> found;
    for (CInkStroke* s = bar->firstStroke; s; s = s->next)
        if (symbolTypeOf(s->symbol) == InkSymbolBarline) found.push_back(s);
    return found;
}

void GiveRecord(CInkBar* bar)
{
    bar->staffNotes[0].notes = static_cast<CTrackNote*>(std::calloc(1, sizeof(CTrackNote)));
    bar->staffNotes[0].count = 1;
}

}  // namespace

// Before a conversion every bar is made fit to be read: a bar whose staff holds no notation is
// marked, a bar without a barline gets one (its reading then has a bar line that closes the bar,
// without which a first bar of music was never fitted) and is marked, and of two barlines the one
// nearest the bar's last stroke stays. A bar with its notation and one barline is left alone.
namespace {

// The option flags the engine's parameter block gets for the bar the scheduler hands over.
std::vector<uint64_t> SeenOptions;

bool OptionsTranscriber()
{
    CInkBar* bar = recognitionCurrentBar();
    CurrentRecognition().bar = bar;
    const bool paged = bar && (prepareRecognitionPage(&CurrentRecognitionPage()) || CurrentRecognitionPage().staffCount > 0);
    THNPParameterBlock block;
    fillRecognitionParameters(&block);
    SeenOptions.push_back(paged ? block.options : 0);
    CurrentRecognition().bar = nullptr;
    return true;
}

}  // namespace

// The engine's options start from the option word of the part whose bar is read (the instrument
// menu's word for it), not from the part being written in: the strings' word asks for the mark
// patterns (bit 16) and, in a bar of one voice, leaves bit 13 clear; a percussion clef in force
// takes the clef and key stages away (bits 1, 5, 6, 7, 12) for bit 17.
TEST_F(TranscribeAllBarsTest, TheEngineOptionsStartFromTheWordOfTheBarsPart)
{
    setBarTranscriber(OptionsTranscriber);
    struct Case
    {
        const char* what;
        int32_t word;
        bool percussion, severalVoices;
        uint64_t options;
    };
    const Case cases[] = {
        {"flute", findInstrumentEntry(0)->optionWord, false, false, 0x83517},
        {"cello, one voice", findInstrumentEntry(13)->optionWord, false, false, 0x91717},
        {"cello, several voices", findInstrumentEntry(13)->optionWord, false, true, 0x93717},
        {"soprano", findInstrumentEntry(37)->optionWord, false, false, 0x83717},
        {"piano, one voice", findInstrumentEntry(8)->optionWord, false, false, 0x81517},
        {"piano, several voices", findInstrumentEntry(8)->optionWord, false, true, 0x83517},
        {"drum set, percussion clef", findInstrumentEntry(17)->optionWord, true, false, 0xA0515},
        {"a part without a word", 0, false, false, 0x83017},
    };
    // The header bar of part 1 holds a percussion clef that the cases without one take away.
    CInkStroke* clef = AddStroke(barAtIndex(1, 0), {{20, 150}, {120, 450}});
    AddSymbol<InkClefPayload>(clef, InkSymbolClef, true)->kind = 9;
    CInkBar* read = barAtIndex(1, 1);
    AddStroke(read, {{100, 250}, {104, 400}});
    partAt(0)->instrumentCode = findInstrumentEntry(5)->optionWord;   // the part written in: a trumpet
    partAt(0)->currentBar = barAtIndex(0, 2);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SeenOptions.clear();
        partAt(1)->instrumentCode = c.word;
        clef->symbol->type = c.percussion ? InkSymbolClef : 0;
        read->barFlags = uint8_t((read->barFlags & ~0x02) | (c.severalVoices ? 0x02 : 0));
        for (int32_t p = 0; p < inkPartCount(); ++p)
            for (CInkBar* b = partAt(p)->firstBar; b; b = b->next) b->barFlags &= uint8_t(~BarNeedsRecognition);
        read->barFlags |= BarNeedsRecognition;
        ASSERT_TRUE(transcribeAllBars(false, true, false));
        ASSERT_EQ(SeenOptions.size(), 1u);
        EXPECT_EQ(SeenOptions[0], c.options) << std::hex << SeenOptions[0];
    }
    EXPECT_EQ(recognitionOptionWord(), 0u);   // forgotten with the bar
    // A stroke frees its symbol's payload by the symbol's type.
    clef->symbol->type = InkSymbolClef;
}

TEST_F(RecognitionSchedulingTest, RepairBarsGivesEveryBarABarlineAndMarksTheBarsWithoutNotation)
{
    // A plain barline stroke at the bar's right end, as a new bar gets.
    const auto kept = InkServices().createBarlineSymbol;
    InkServices().createBarlineSymbol = [](CInkBar* bar, int32_t, uint32_t, int32_t width) {
        CInkStroke* s = AddStroke(bar, {{width, 10}, {width, 50}});
        return s && AddSymbol<InkBarlinePayload>(s, InkSymbolBarline, false);
    };
    MakeParts(1, 4, true);
    CInkBar* bars[4];
    for (int32_t i = 0; i < 4; ++i) {
        bars[i] = barAtIndex(0, i);
        bars[i]->width = 400;
        bars[i]->barFlags &= uint8_t(~BarNeedsRecognition);
        ASSERT_EQ(BarlineStrokes(bars[i]).size(), 1u);
    }
    GiveRecord(bars[0]);
    GiveRecord(bars[1]);
    GiveRecord(bars[3]);
    // Bar 1: a second barline after the first.
    ASSERT_TRUE(InkServices().createBarlineSymbol(bars[1], 0, bars[1]->staffCount, bars[1]->width));
    ASSERT_EQ(BarlineStrokes(bars[1]).size(), 2u);
    CInkStroke* nearest = BarlineStrokes(bars[1]).back();
    // Bar 3: its barline taken away.
    CInkStroke* barline = BarlineStrokes(bars[3]).front();
    removeStroke(bars[3], &barline, false, false, true);
    ASSERT_EQ(findBarlineSymbol(bars[3]), nullptr);
    bars[3]->barFlags &= uint8_t(~BarNeedsRecognition);

    repairBars();

    struct Expect {
        bool marked;
    } expected[4] = {{false}, {false}, {true}, {true}};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((bars[i]->barFlags & BarNeedsRecognition) != 0, expected[i].marked);
        EXPECT_EQ(BarlineStrokes(bars[i]).size(), 1u);
        EXPECT_NE(findBarlineSymbol(bars[i]), nullptr);
    }
    EXPECT_EQ(BarlineStrokes(bars[1]).front(), nearest);
    InkServices().createBarlineSymbol = kept;
}
