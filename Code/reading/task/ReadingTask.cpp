#include "reading/task/ReadingTask.h"

#include "reading/interpretation/BaseStaves.h"
#include "reading/task/EngineStages.h"
#include "reading/stages/NoteCandidate.h"
#include "reading/stages/NoteheadStage.h"
#include "reading/task/PagePreparation.h"
#include "reading/task/ReadingScanLoader.h"
#include "reading/task/StaveFinding.h"
#include "reading/task/StaveRefit.h"
#include "reading/interpretation/StaveStreamTable.h"

#include "Quenz/EngineAbort.h"
#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"
#include "pages/ScannedWindow.h"
#include "pages/SmallHelpers.h"
#include "platform/Clocks.h"
#include "platform/ReaderEvents.h"
#include "platform/Tasks.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "platform/WindowSystem.h"
#include "score/PageData.h"
#include "score/ScoreFile.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/stages/CurveLineCandidates.h"
#include "reading/stages/RecognisedSymbol.h"
#include "text/TextItems.h"
#include "platform/Messages.h"
#include "platform/Sprite.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

ReadingRunState ReadingRun;

namespace {

ReadingStageHooks gStages = StandInReadingStages();
ReadingTaskReports gReports;
std::unique_ptr<TaskObject> gTask;
ReadingPageRequest gRequest;  // written before the task starts, read only by it

constexpr int32_t kStripCopyFailed = 0x10000;
constexpr int32_t kScorePageLimit = 400;
constexpr int32_t kLargestScanSide = 32767;  // stave coordinates are 16-bit

// The stage timings of the page being read, kept only while a trace is installed.
struct StageTiming {
    const char* stage;
    double milliseconds = 0;
    std::vector<int32_t> progress;
};
ReadingStageTrace gTrace;
std::deque<StageTiming> gTimings;   // the task's own; an entry stays in place while later ones are added
thread_local StageTiming* gTimedStage = nullptr;

struct StageTimer {
    StageTiming* timing = nullptr;
    StageTiming* outer = nullptr;
    std::chrono::steady_clock::time_point start;
    explicit StageTimer(const char* stage)
    {
        if (!gTrace.stageEnded)
            return;
        auto found = std::find_if(gTimings.begin(), gTimings.end(),
                                  [stage](const StageTiming& t) { return std::strcmp(t.stage, stage) == 0; });
        if (found == gTimings.end())
            found = gTimings.insert(gTimings.end(), StageTiming{stage, 0, {}});
        timing = &*found;
        outer = gTimedStage;
        gTimedStage = timing;
        start = std::chrono::steady_clock::now();
    }
    ~StageTimer()
    {
        if (!timing)
            return;
        const auto spent = std::chrono::steady_clock::now() - start;
        timing->milliseconds += std::chrono::duration<double, std::milli>(spent).count();
        gTimedStage = outer;
    }
};

template <class F>
auto Timed(const char* stage, F&& call) -> decltype(call())
{
    StageTimer timer(stage);
    return call();
}

void ReportStageTimings()
{
    if (gTrace.stageEnded)
        for (const StageTiming& t : gTimings)
            gTrace.stageEnded(t.stage, t.milliseconds, t.progress.data(), int32_t(t.progress.size()));
    gTimings.clear();
}

void OnMainThread(std::function<void()> call) { Windows().RunOnMainThread(std::move(call)); }

// Posted through the main thread's queue, so that it arrives after every record change the task
// handed over before it.
void PostAfterHandOvers(uint32_t kind)
{
    OnMainThread([kind] { PostReaderEvent(kind); });
}

void UpdateRecord(uint16_t id, std::function<void(CPageRecord&)> change)
{
    OnMainThread([id, change = std::move(change)] {
        if (CPageRecord* r = PageRecordById(id))
            change(*r);
    });
}

void ShowOnMainThread(std::string key, bool isText = false)
{
    OnMainThread([key = std::move(key), isText] {
        if (isText && gReports.showText)
            gReports.showText(key.c_str());
        else if (!isText && gReports.showMessage)
            gReports.showMessage(key.c_str());
    });
}

constexpr const char* kEngineStartFailed =
    "Quenz Engine initialisation failed.\n\nPlease try reinstalling Vantorelle";

// A page that ends with nothing inserted through its own fault leaves the selection, so that the
// run does not start it again and again. Without a message it is marked for the "no staves" report.
void FailPage(uint16_t id, const char* key, bool markNoStaves = true)
{
    UpdateRecord(id, [mark = key == nullptr && markNoStaves](CPageRecord& r) {
        r.flags &= ~kPageSelectedForReading;
        if (mark)
            r.flags = (r.flags & ~0xF20u) | 0x20u;
    });
    if (key)
        ShowOnMainThread(key);
}

bool ScanSound(ReadingPageImage& image)
{
    if (image.wordsLess1 < 0 || image.heightLess1 < 0 || image.width <= 0 || image.height <= 0)
        return false;
    if (image.width > kLargestScanSide || image.height > kLargestScanSide)
        return false;
    const int64_t words = int64_t(image.wordsLess1) + 1;
    if (image.height != image.heightLess1 + 1 || image.width > words * 32 ||
        int64_t(image.words.size()) != words * image.height)
        return false;
    // A companion that does not match the page is left out: it is an aid, not the page.
    if (!image.grey.empty()) {
        const int64_t row = (int64_t(image.greyWordsLess1) + 1) * 4;
        if (image.greyWordsLess1 < 0 || row < image.width || int64_t(image.grey.size()) != row * image.height) {
            image.grey.clear();
            image.greyWordsLess1 = -1;
        }
    }
    return true;
}

template <class V>
bool TryAssign(V& target, std::size_t n)
{
    try {
        target.assign(n, 0);
        return true;
    } catch (const std::bad_alloc&) {
        target = V();
        return false;
    }
}

// On the handwriting road only the band of the staves is copied, clamped to the image.
void CopyStaveBand(const ReadingPageImage& image, const TStaveRecord* staves, int32_t count,
                   std::vector<uint32_t>& work)
{
    const int32_t rowBytes = (image.wordsLess1 + 1) * 4;
    const int32_t dpi = image.dpi;
    int32_t minLeft = staves[0].left, maxRight = staves[0].right;
    for (int32_t i = 1; i < count; ++i) {
        minLeft = std::min<int32_t>(minLeft, staves[i].left);
        maxRight = std::max<int32_t>(maxRight, staves[i].right);
    }
    const int32_t r0 = std::max(0, staves[0].top - dpi);
    const int32_t r1 = std::min(image.height - 1, staves[count - 1].bottom + dpi);
    const int32_t b0 = std::max(0, (minLeft - dpi / 8) / 8);
    const int32_t b1 = std::min(rowBytes - 1, (maxRight + dpi / 8) / 8);
    if (r0 > r1 || b0 > b1)
        return;
    const auto* src = reinterpret_cast<const uint8_t*>(image.words.data());
    auto* dst = reinterpret_cast<uint8_t*>(work.data());
    for (int32_t r = r0; r <= r1; ++r)
        std::copy(src + int64_t(r) * rowBytes + b0, src + int64_t(r) * rowBytes + b1 + 1,
                  dst + int64_t(r) * rowBytes + b0);
}

// What one page holds from the start of the engine to its end.
struct PageRun {
    ReadingPageRequest request;
    ReadingPageImage image;
    ReadingWorkArrays arrays;
    TStaveRecord staves[kStaveRecordSlots];
    int32_t count = 0;
    std::vector<uint32_t> work;
    std::vector<uint8_t> greyWork;
    ReadingPageContext ctx;
    bool engineStarted = false;
    bool handwritingStarted = false;
    const char* failure = nullptr;  // the message of a page that failed through its own fault

    PageRun() = default;
    PageRun(const PageRun&) = delete;
    void Bind()
    {
        ctx.request = &request;
        ctx.image = &image;
        ctx.workImage = &work;
        ctx.greyWorkImage = &greyWork;
        ctx.staves = staves;
        ctx.staveCount = &count;
        ctx.arrays = &arrays;
        ctx.pageData = &ReadingPageData;
    }
    void FreeEngineSide()
    {
        if (handwritingStarted && gStages.freeHandwritingEngine)
            gStages.freeHandwritingEngine();
        handwritingStarted = false;
        if (engineStarted) {
            if (gStages.freePageBitmap)
                gStages.freePageBitmap();
            if (gStages.engineRelease)
                gStages.engineRelease();
        }
        engineStarted = false;
    }
};

// Whether the page's stave streams hold a note or a rest.
bool ReadingStreamsHoldMusic()
{
    for (int n = 1; n <= kMaxPageStaves; ++n) {
        const uint8_t* s = ReadingStreamTable.data[n];
        const int32_t length = ReadingStreamTable.lengths[n];
        for (int32_t off = 0, step; s && off < length && (step = StreamItemLengthWithin(s, length, off)) > 0;
             off += step) {
            const int kind = s[off] & 7;
            if (kind == ItemClassNote || kind == ItemClassRest)
                return true;
        }
    }
    return false;
}

// A read the user stopped leaves its page as it was before the read: left "reading", the page
// would stay so in the index, though nothing reads it any more. The state goes back before the
// end is posted, so the page list the end redraws shows it.
void EndStopped(const ReadingPageRequest& request)
{
    UpdateRecord(request.pageId, [state = request.readState](CPageRecord& r) { r.readState = state; });
    PostReadingEnded();
}

void EndWithoutPage(uint16_t id, const char* key, bool stop)
{
    if (stop)
        ReadStopFlag = true;
    FailPage(id, key);
    PostReadingEnded();
}

// The names the page's instrument names are matched against: the score's staff names, taken on
// the main thread before the task starts. The reading record does not keep them: the first page's
// hand-over empties it, and a score opened from its file never put them there. A new score has no
// names yet, and none of the score before may stand in for its first page's own.
void TakeScoreStaffNames(int32_t scorePages)
{
    const int32_t named = scorePages > 0 ? std::clamp(OutputPageData.staffCount, 0, PageStaffEntries) : 0;
    for (int32_t s = 0; s < PageStaffEntries; ++s) {
        TCHAR* name = ReadingPageData.staffNames[s];
        if (s < named)
            std::memcpy(name, OutputPageData.staffNames[s], sizeof ReadingPageData.staffNames[s]);
        else
            std::memset(name, 0, sizeof ReadingPageData.staffNames[s]);
    }
}

// The first page of a score names the score after the page; the score is the main thread's.
void NameNewScoreAfterPage(uint16_t id)
{
    OnMainThread([id] {
        const CPageRecord* page = PageRecordById(id);
        if (!page)
            return;
        const std::u16string name = ScoreNameFromPage(PathLeafName(page->pageName));
        TitleFromFileName(OutputDocumentName, name.c_str());
    });
}

// The stages from the engine's start to the stave loop; false when the page ends early.
bool RunStages(PageRun& p)
{
    ReadingPageContext& ctx = p.ctx;
    const bool handwriting = ReadingRun.UseHandwritingEngine != 0;
    const int32_t rowWords = p.image.wordsLess1 + 1;

    if (!TryAssign(p.work, std::size_t(rowWords) * p.image.height)) {
        p.failure = "ER_mempi";
        return false;
    }
    if (!handwriting && !p.image.grey.empty() && !TryAssign(p.greyWork, p.image.grey.size()))
        p.greyWork.clear();
    if (handwriting) {
        CopyStaveBand(p.image, p.staves, p.count, p.work);
    } else {
        std::copy(p.image.words.begin(), p.image.words.end(), p.work.begin());
        if (!p.greyWork.empty())
            std::copy(p.image.grey.begin(), p.image.grey.end(), p.greyWork.begin());
    }
    for (int32_t i = 0; i < p.count; ++i) {
        const auto strip = [&] { return gStages.copyStaveStrip(ctx, i); };
        if (gStages.copyStaveStrip && Timed("Stave strips", strip) == kStripCopyFailed) {
            p.failure = "ER_pagenotread";
            return false;
        }
        if (handwriting) {
            PostReadProgress(ReadingRun.StripProgressBase + ReadingRun.StripProgressSpan * (i + 1) / p.count);
            if (ReadStopFlag)
                return false;
        }
    }
    if (!handwriting) {
        const auto recognise = [&] { return gStages.recognisePage(ctx); };
        if (gStages.recognisePage && Timed("Engine recognition", recognise) != 0) {
            p.failure = "ER_pagenotread";
            return false;
        }
        if (gStages.setPercussionSpacing)
            gStages.setPercussionSpacing(ctx);
    } else {
        p.handwritingStarted = true;
        const int32_t problem = gStages.runHandwritingEngine ? gStages.runHandwritingEngine(ctx) : 0;
        if (problem >= 1 && problem <= 4) {
            char text[32];
            std::snprintf(text, sizeof text, "HNP Problem (%d)", int(problem));
            ShowOnMainThread(text, true);
        }
        if (ReadStopFlag)
            return false;
    }
    if (!handwriting && gStages.readPageText && !Timed("Text", [&] { return gStages.readPageText(ctx); })) {
        ReadStopFlag = true;
        p.failure = "ER_pagenotread";
        return false;
    }
    if (p.request.scorePages == 0)
        NameNewScoreAfterPage(p.request.pageId);
    if (gStages.setUpBaseStaves)
        gStages.setUpBaseStaves(ctx);
    // The page's staff slots are the score's base staves (slot 0 the page texts' stream), however
    // few of them a system of this page shows.
    ReadingPageData.staffCount = std::clamp(GetBaseStaveCount(), 0, int32_t(PageStaffEntries));

    const ReadingProgressFigures figures =
        ReadingProgressFor(p.staves[p.count - 1].system, p.count, p.request.readText, p.request.readSlurs,
                           p.request.readArticulation);
    ReadingRun.ProgressTotal = figures.total;
    ReadingRun.ProgressCount = figures.count;

    ReadingPageData.staffTableCount = p.count;
    for (int32_t i = 0; i < p.count; ++i)
        StoreStaveRecord(p.staves[i], &ReadingPageData.staves[i]);
    // The page's streams start empty: what the last page left was inserted before this page began.
    EmptyReadingStreams();

    int32_t first = 0;
    for (int32_t i = 0; i < p.count; ++i) {
        const int32_t staff = p.staves[i].systemIndex - 1;
        bool ok = true;
        if (p.staves[i].kind == 1)
            ok = !gStages.readTabNumbers ||
                 Timed("Guitar tab numbers", [&] { return gStages.readTabNumbers(ctx, i, staff); });
        else
            ok = !gStages.findNoteheads ||
                 Timed("Noteheads", [&] { return gStages.findNoteheads(ctx, i, staff, first); });
        ok = ok && (!gStages.findBigSymbols ||
                    Timed("Bigsymbols", [&] { return gStages.findBigSymbols(ctx, i, staff, first); }));
        if (ok && (i == p.count - 1 || p.staves[i + 1].system != p.staves[i].system)) {
            ok = !gStages.finishStaveGroup ||
                 Timed("Stave groups", [&] { return gStages.finishStaveGroup(ctx, first, i); });
            first = i + 1;
        }
        if (!ok) {
            p.failure = "ER_pagenotread";
            return false;
        }
    }
    if (gStages.finishPageStreams)
        Timed("Page streams", [] { gStages.finishPageStreams(); });
    return true;
}

// Staves of the page: the stored table when it is sound, else found again. False ends the page.
bool PageStaves(PageRun& p)
{
    PageData& data = ReadingPageData;
    const int32_t stored = std::clamp(data.staffTableCount, 0, int32_t(PageStaffLimit));
    bool reuse = stored > 0;
    for (int32_t i = 0; reuse && i < stored; ++i) {
        reuse = StaveInsidePage(data.staves[i], p.image.width, p.image.height) &&
                (!ReadingRun.UseHandwritingEngine || data.staves[i].lineCount == 5);
    }
    ReadingRun.StavesFoundThisRun = 0;
    if (reuse) {
        RenumberStoredSystems(data.staves, stored);
        p.count = stored;
        for (int32_t i = 0; i < stored; ++i) {
            TakeStoredStave(data.staves[i], &p.staves[i]);
            if (!data.shapesValid[i] && gStages.buildStaffLineShapes)
                gStages.buildStaffLineShapes(p.ctx, i);
        }
        return true;
    }
    data.staffTableCount = 0;
    p.count = 0;
    const auto find = [&] { return gStages.findPageStaves(p.ctx); };
    const bool found = gStages.findPageStaves && Timed("Staves", find);
    p.count = std::clamp(p.count, 0, kMaxPageStaves);
    if (!found) {
        p.count = 0;
        ReadingRun.ReadingTaskBusy = 0;
        // A stop asked for meanwhile is the coordinator's; otherwise the page has no staves to read.
        if (!ReadStopFlag)
            FailPage(p.request.pageId, nullptr);
        if (ReadStopFlag)
            EndStopped(p.request);
        else
            PostAfterHandOvers(kReaderInsertPage);
        return false;
    }
    ReadingRun.StavesFoundThisRun = 1;
    int32_t kept = 0;
    for (int32_t i = 0; i < p.count; ++i) {
        StaffEntry entry;
        StoreStaveRecord(p.staves[i], &entry);
        if (StaveInsidePage(entry, p.image.width, p.image.height) && kept < PageStaffLimit)
            data.staves[kept++] = entry;
    }
    data.staffTableCount = kept;
    return true;
}

// The staves the page is read with, shown in the scanned-page window when it shows this page: a
// copy taken here, put in place on the main thread.
struct ShownStaves {
    int32_t count = 0;
    StaffEntry entries[PageStaffLimit];
    uint8_t valid[PageStaffLimit] = {}, edited[PageStaffLimit] = {};
    std::vector<int16_t> shapes;  // per stave its lines' samples, in order
};

void ShowStavesInScannedWindow(uint16_t id, const PageData& data)
{
    auto shown = std::make_shared<ShownStaves>();
    shown->count = std::clamp(data.staffTableCount, 0, int32_t(PageStaffLimit));
    for (int32_t i = 0; i < shown->count; ++i) {
        shown->entries[i] = data.staves[i];
        shown->valid[i] = data.shapesValid[i];
        shown->edited[i] = data.shapesEdited[i];
        const int lines = std::clamp<int>(data.staves[i].lineCount, 0, StaffShapeLines);
        for (int l = 0; l < lines; ++l)
            shown->shapes.insert(shown->shapes.end(), data.lineShapes[i][l], data.lineShapes[i][l] + StaffShapeSamples);
    }
    OnMainThread([id, shown] {
        CPageRecord* page = PageRecordById(id);
        const int32_t current = PageStore.CurrentPageIndex;
        if (!page || current < 0 || current >= PageStore.PageCount || &PageStore.records[current] != page ||
            !IsRealWindowHandle(ScannedWindow) || !WindowIsShown(ScannedWindow))
            return;
        OutputPageData.staffTableCount = shown->count;
        size_t at = 0;
        for (int32_t i = 0; i < shown->count; ++i) {
            OutputPageData.staves[i] = shown->entries[i];
            OutputPageData.shapesValid[i] = shown->valid[i];
            OutputPageData.shapesEdited[i] = shown->edited[i];
            const int lines = std::clamp<int>(shown->entries[i].lineCount, 0, StaffShapeLines);
            for (int l = 0; l < lines; ++l, at += StaffShapeSamples)
                std::copy_n(shown->shapes.data() + at, StaffShapeSamples, OutputPageData.lineShapes[i][l]);
        }
        ScannedRedrawAll();
    });
}

void ReadOnePage(PageRun& p)
{
    const ReadingPageRequest& req = p.request;
    const uint16_t id = req.pageId;
    ReadStopFlag = false;
    ReadingRun.PageProduced = 0;
    ReadingRun.PagePartlyRead = 0;
    ReadingRun.InkMusicFound = 0;
    ReadingRun.ReadingTaskBusy = 1;
    ReadingRun.HandwrittenPage = (req.flags & kPageReadAsHandwriting) ? 1 : 0;
    ReadingRun.UseHandwritingEngine = (req.readHandwritten || ReadingRun.HandwrittenPage) ? 1 : 0;
    ReadingRun.StripProgressSpan = 33;

    if (req.scorePages >= kScorePageLimit) {
        ReadStopFlag = true;
        PostReadingEnded();
        return;
    }
    const bool loaded = gStages.loadPageScan &&
                        Timed("Scan", [&] { return gStages.loadPageScan(id, &p.image, &ReadingPageData); });
    if (!loaded || !ScanSound(p.image)) {
        EndWithoutPage(id, "ER_mempi", true);
        return;
    }
    if (p.image.dpi <= 0)
        p.image.dpi = req.dpi;
    ReadingPageData.resolution = p.image.dpi;
    ReadingRun.ScorePagePosition = ScorePositionOfPage(req.flags, req.scorePages);
    ReadingRun.ReadingStartTime = CentisecondClock();
    UpdateRecord(id, [](CPageRecord& r) {
        r.readState = 1;
        r.flags &= ~0x70u;
    });
    // The boxes are this page's, one per item of its streams from the first on. Only a score's
    // first page hands the record to the output page and empties it: a later page would find the
    // boxes of the page read before it, and every item would take the box of another.
    ReadingPageData.rectangleCount = 0;
    PollReadCancel(0);
    if (!p.image.hasSprite) {
        EndWithoutPage(id, "ER_spritenotfound", false);
        return;
    }
    if (!p.arrays.Allocate()) {
        EndWithoutPage(id, "ER_mempi", true);
        return;
    }
    if (!PageStaves(p))
        return;
    ShowStavesInScannedWindow(id, ReadingPageData);
    ReadingRun.ReadingTaskBusy = 0;
    if (p.count == 0) {
        EndWithoutPage(id, nullptr, false);
        return;
    }

    if (p.image.dpi <= 197) {
        const int32_t mean = gStages.meanStaveHeight ? gStages.meanStaveHeight(p.staves, p.count, 300) : 0;
        const int32_t dpi = ReadingResolution(p.image.dpi, mean);
        p.image.dpi = dpi;
        ReadingPageData.resolution = dpi;
        UpdateRecord(id, [dpi](CPageRecord& r) { r.dpi = int16_t(dpi); });
    }

    ReadingRun.ProgressTotal = 0x4000;
    PostReadProgress(0);
    if (gStages.setReadingLanguage)
        gStages.setReadingLanguage(ReadingLanguageName(req.languageCode),
                                   EngineLanguageCharacters(req.languageCode).c_str());
    if (gStages.engineInit && !Timed("Engine start", [] { return gStages.engineInit(); })) {
        FailPage(id, nullptr, false);
        ShowOnMainThread(kEngineStartFailed, true);
        ReadStopFlag = true;
        PostReadingEnded();
        return;
    }
    p.engineStarted = true;
    if (gStages.setPageBitmap && !Timed("Engine page", [&] { return gStages.setPageBitmap(p.ctx); })) {
        // Without its page the engine would read nothing as if it were the page.
        p.FreeEngineSide();
        EndWithoutPage(id, "ER_mempi", true);
        return;
    }
    PostReadProgress(4);
    if (gStages.findStavesInRegion)
        Timed("Engine staves", [&] { gStages.findStavesInRegion(p.ctx); });
    PostReadProgress(24);

    const bool read = RunStages(p);
    p.arrays = ReadingWorkArrays();
    p.work = {};
    p.greyWork = {};
    p.FreeEngineSide();

    // Staves read to the end without a note or a rest on them are no page of music: the page is
    // not put into the score as if it had been read, and the user is told. The rests that fill
    // the empty bars of such staves were read from no ink and do not make it one.
    if (read && !ReadStopFlag && ReadingRun.PageProduced &&
        (!ReadingRun.InkMusicFound || !ReadingStreamsHoldMusic())) {
        ReadingRun.PageProduced = 0;
        FailPage(id, "ER_nomusic");
    }
    if (!read && p.failure) {
        if (ReadingRun.PageProduced) {
            ReadingRun.PagePartlyRead = 1;
            ShowOnMainThread(p.failure);
        } else {
            FailPage(id, p.failure);
        }
    }
    if (ReadStopFlag)
        EndStopped(p.request);
    else
        PostAfterHandOvers(kReaderInsertPage);
}

// The task's own item format for as long as it runs (the thread may be the main one in a test).
struct OwnItemVersion {
    explicit OwnItemVersion(uint8_t version) { ItemFormatVersion::UseOwn(version); }
    ~OwnItemVersion() { ItemFormatVersion::UseOwn(0); }
};

int32_t ReadingTaskEntry(void*)
{
    auto page = std::make_unique<PageRun>();
    page->request = gRequest;
    const OwnItemVersion itemVersion(page->request.itemVersion);
    page->Bind();
    const uint8_t oldState = gRequest.readState;
    const uint16_t id = gRequest.pageId;
    quenz::GuardEngineEntry(
        [&]() -> int32_t {
            try {
                ReadOnePage(*page);
                ReportStageTimings();
            } catch (...) {
                // The page gets its state back before the engine's stop is posted.
                UpdateRecord(id, [oldState](CPageRecord& r) { r.readState = oldState; });
                ReadStopFlag = true;
                page->FreeEngineSide();
                page.reset();
                throw;
            }
            return 0;
        },
        -1);
    page.reset();
    GiveBackFreeMemory();
    return 0;
}

bool ClearReadingFlags()
{
    const bool wasOn = ReadingActive.exchange(false);
    ReadingRun.ReadingTaskBusy = 0;
    return wasOn;
}

}  // namespace

ReadingStageHooks& ReadingStages() { return gStages; }

std::u16string ScoreNameFromPage(const TCHAR* leaf)
{
    if (!leaf)
        return u"";
    TCHAR prefix[32] = {};
    getMessage("MGS_SCORE_", prefix, 32);
    const std::u16string name(leaf), start(prefix);
    std::u16string result;
    if (!start.empty() && name.compare(0, start.size(), start) == 0) {
        size_t end = start.size();
        while (end < name.size() && name[end] >= u'0' && name[end] <= u'9')
            ++end;
        result = name.substr(0, end);
    } else {
        result = MakeScoreTitleFromPageName(leaf);
    }
    return result.empty() ? name : result;
}

CPageRecord* PageRecordById(uint16_t id)
{
    for (int32_t i = 0; i < PageStore.PageCount; ++i)
        if (PageStore.records[i].pageId == id)
            return &PageStore.records[i];
    return nullptr;
}
ReadingTaskReports& ReadingReports() { return gReports; }
ReadingStageTrace& ReadingTrace() { return gTrace; }

bool ReadingWorkArrays::Allocate()
{
    *this = ReadingWorkArrays();
    // Capacities of the stages' records, each element as large as its record.
    return TryAssign(symbols, kSymbolRecordSlots * sizeof(TRecognisedSymbol)) &&
           TryAssign(notes, kNoteCandidateSlots * sizeof(TNoteCandidate)) &&
           TryAssign(curves, 528 * sizeof(TCurveCandidate)) && TryAssign(lines, 784 * sizeof(TLineCandidate)) &&
           TryAssign(texts, 1296 * sizeof(TTextItem)) && TryAssign(longTexts, 272 * sizeof(TLongTextItem)) &&
           TryAssign(frameTexts, 144 * sizeof(TTextItem));
}

const char* ReadingLanguageName(int32_t code)
{
    switch (code) {
    case 1: return "German";
    case 2: return "French";
    case 3: return "Spanish";
    case 4: return "Italian";
    case 7: return "Danish";
    case 9: return "Dutch";
    case 103: return "Latin";
    default: return "English";
    }
}

void RenumberStoredSystems(StaffEntry* entries, int32_t count)
{
    int16_t previousOld = 0, current = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int16_t old = entries[i].system;
        if (i > 0 && old != previousOld)
            ++current;
        previousOld = old;
        entries[i].system = current;
    }
}

int32_t ReadingResolution(int32_t storedDpi, int32_t meanTenthsAt300)
{
    if (storedDpi > 197)
        return storedDpi;
    if (meanTenthsAt300 <= 0)
        return (storedDpi >= 100 && storedDpi <= 1200) ? storedDpi : 300;
    const int32_t mean = std::min(meanTenthsAt300, 255);
    const int32_t dpi = int32_t(double(mean) / (254.0 / 300.0) * 25.4 / 6.0 + 0.5);
    return std::clamp(dpi, 100, 1200);
}

ReadingProgressFigures ReadingProgressFor(int32_t lastSystem, int32_t staves, bool text, bool slurs,
                                          bool articulation)
{
    int32_t total = 3 * lastSystem + 3 + 2 * staves;
    if (text)
        total += 9;
    if (slurs)
        total += staves;
    if (articulation)
        total += lastSystem + 1;
    const int32_t progressTotal = int32_t(float(total) * 5.0000005f);
    return {progressTotal, int32_t(float(progressTotal) * 0.8f + 1.0f)};
}

int32_t ScorePositionOfPage(uint32_t flags, int32_t scorePages)
{
    if (!(flags & 0x80u))
        return scorePages + 1;
    int32_t position = int32_t(flags >> 16);
    position = std::min(position, scorePages + 1);
    return position < 1 ? scorePages + 1 : position;
}

void PostReadProgress(int32_t percent)
{
    if (gTimedStage && percent >= 0)
        gTimedStage->progress.push_back(percent);
    if (percent == -1)
        ReadingRun.ProgressCount.fetch_add(1);
    else
        ReadingRun.ProgressCount = int32_t(int64_t(percent) * ReadingRun.ProgressTotal.load() / 100);
    if (!ReadingRun.ProgressSuppressed)
        PostReaderEvent(kReaderProgress);
}

void PostHandwritingProgress(int32_t percent)
{
    const int32_t base = ReadingRun.StripProgressBase, span = ReadingRun.StripProgressSpan;
    PostReadProgress(base + span + (100 - base - span) * percent / 100);
}

void PostReadingEnded()
{
    ReadingActive = false;
    ReadingRun.ReadingTaskBusy = 0;
    PostAfterHandOvers(kReaderPageRead);
}

bool BeginMultitasking(const ReadingPageRequest& request)
{
    JoinReadingTask();
    // The first page of a score sets the current format before the task starts: the task writes
    // the page's items in the format of the moment, so a change made from the main thread while
    // it ran (an older score closed before) would leave items of two formats in one stream.
    if (request.scorePages == 0)
        FileFormatVersion = CurrentFileFormatVersion;
    TakeScoreStaffNames(request.scorePages);
    ReadingActive = true;
    ReadingRun.ReadingTaskBusy = 0;
    ReadingRun.ReadingPageId = request.pageId;
    gRequest = request;
    // The task keeps this version to the end of the page, whatever the score's becomes meanwhile.
    gRequest.itemVersion = FileFormatVersion;
    gTask = std::make_unique<TaskObject>();
    if (!gTask->Start(ReadingTaskEntry, nullptr, nullptr, false, 80)) {
        gTask.reset();
        if (gReports.showText)
            gReports.showText("BeginMultitasking: Could not create task");
        ReadStopFlag = true;
        PostReadingEnded();
        return false;
    }
    return true;
}

void JoinReadingTask()
{
    if (gTask) {
        gTask->Join();
        gTask.reset();
    }
}

void InstallReadingTask()
{
    // Each page's read takes and frees images of several megabytes.
    MapLargeBlocksApart();
    gStages.loadPageScan = LoadReadingPageScan;
    InstallStaveFinding();
    InstallStaveRefit();
    InstallNoteheadStage();
    InstallEngineStages();
    // A page opened from a file is prepared for reading (grey levels, orientation, skew, clean-up)
    // rather than cut at a plain threshold.
    ImageFilePageHooks().preparePage = PreparePageImage;
    quenz::EngineHost host = quenz::GetEngineHost();
    host.clearReadingFlags = ClearReadingFlags;
    host.postReaderEvent = [](int kind) { PostAfterHandOvers(uint32_t(kind)); };
    quenz::InstallEngineHost(host);
}
