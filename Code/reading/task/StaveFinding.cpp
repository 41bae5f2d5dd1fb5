#include "reading/task/StaveFinding.h"

#include "reading/task/PagePixels.h"
#include "reading/task/PageReadingCoordinator.h"
#include "reading/task/ReadingTask.h"
#include "reading/task/StaveReport.h"
#include "reading/task/StaveStrips.h"

#include "Quenz/EngineDriver.h"
#include "Quenz/Findstav.h"
#include "Quenz/Onebpp.h"
#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "pages/StandIns.h"
#include "platform/DialogIcons.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "platform/WindowSystem.h"
#include "score/PageData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

ResultScoreHeadBoxes gHeads;

constexpr const char* kEngineStartFailed =
    "Quenz Engine initialisation failed.\n\nPlease try reinstalling Vantorelle";
constexpr uint32_t kReportPending = 0x20;
constexpr uint32_t kReportCodeBits = 0xF00;
constexpr uint32_t kStaveReportMark = 0x520;

uint16_t KindForLines(int32_t lines)
{
    return lines == 4 || lines == 6 ? 1 : lines > 3 ? 0 : 2;
}

bool ImageHasInk(const uint8_t* bytes, int64_t rowBytes, int32_t width, int32_t height)
{
    const int32_t used = width / 8;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = bytes + rowBytes * y;
        for (int32_t b = 0; b < used; ++b)
            if (row[b])
                return true;
    }
    return false;
}

}  // namespace

// A joined stave is read with the smaller line count of its pieces: the engine's range check
// stops the run on a line a piece does not have.
void StaveRecordsFromEngine(TStaveRecord* records, int32_t* count, PageData& data)
{
    *count = 0;
    const int32_t staves = quenz::GetStaveCount();
    int16_t previousSystem = -1, indexInSystem = 0;
    for (int32_t c = 0; c < staves && *count < kMaxPageStaves; ++c) {
        TStaveRecord& r = records[*count];
        r = TStaveRecord();
        const int32_t first = quenz::GetStaveLeft(c);
        int32_t lines = quenz::GetStaveLineCount(c);
        r.skew = 0;
        r.spacing = 0;
        r.system = int16_t(quenz::GetStaveSystem(c));
        if (r.system != previousSystem)
            indexInSystem = 0;
        previousSystem = r.system;
        r.systemIndex = indexInSystem++;

        const bool joined = c + 1 < staves &&
                            quenz::GetStaveTopLineY(c + 1, quenz::GetStaveLeft(c + 1)) <=
                                quenz::GetStaveLineY(c, lines / 2, first);
        const int32_t i = *count;
        if (!joined) {
            r.left = int16_t(first);
            r.right = int16_t(quenz::GetStaveRight(c));
            r.top = int16_t(quenz::GetStaveLineY(c, 0, first));
            r.bottom = int16_t(quenz::GetStaveLineY(c, lines - 1, first));
            r.thickness = int16_t((quenz::GetStaveLineThickness(c) + quenz::GetStaveLineSpread(c) + 512) >> 10);
            r.gapStart = r.gapEnd = -1;
        } else {
            const int32_t d = c + 1;
            lines = std::min(lines, quenz::GetStaveLineCount(d));
            const int32_t firstD = quenz::GetStaveLeft(d);
            r.left = int16_t(std::min(first, firstD));
            r.right = int16_t(std::max(quenz::GetStaveRight(c), quenz::GetStaveRight(d)));
            r.top = int16_t(std::min(quenz::GetStaveLineY(c, 0, first), quenz::GetStaveLineY(d, 0, firstD)));
            r.bottom = int16_t(
                std::max(quenz::GetStaveLineY(c, lines - 1, first), quenz::GetStaveLineY(d, lines - 1, firstD)));
            const int32_t parts = quenz::GetStaveLineThickness(c) + quenz::GetStaveLineSpread(c) +
                                  quenz::GetStaveLineThickness(d) + quenz::GetStaveLineSpread(d);
            r.thickness = int16_t((parts / 2 + 512) >> 10);
            r.gapStart = int16_t(std::min(quenz::GetStaveRight(c), quenz::GetStaveRight(d)));
            r.gapEnd = int16_t(std::max(first, firstD));
        }
        r.lineCount = int16_t(lines);
        r.kind = KindForLines(lines);
        const double span = double(r.right - r.left);
        for (int32_t j = 0; j < lines && j < StaffShapeLines; ++j)
            for (int32_t k = 0; k < StaffShapeSamples; ++k) {
                const int32_t x = r.left + int32_t(double(k) * span / StaffShapeSamples + 0.5);
                int32_t row;
                if (!joined || (x >= first && x < quenz::GetStaveRight(c)))
                    row = quenz::GetStaveLineY(c, j, std::min(x, quenz::GetStaveRight(c) - 1));
                else if (x >= quenz::GetStaveLeft(c + 1) && x < quenz::GetStaveRight(c + 1))
                    row = quenz::GetStaveLineY(c + 1, j, x);
                else
                    row = quenz::GetStaveLineY(c, j, quenz::GetStaveRight(c) - 1);
                data.lineShapes[i][j][k] = int16_t(row - r.top);
            }
        if (joined)
            ++c;
        r.midX = int16_t((r.left + r.right) / 2);
        r.midY = r.rightY = r.top;
        data.shapesValid[i] = 1;
        data.shapesEdited[i] = 0;
        ++*count;
    }
}

namespace {

bool RowHasInkBetween(const uint8_t* row, int32_t fromColumn, int32_t width, int32_t endColumn)
{
    for (int32_t x = std::max(0, fromColumn) & ~7; x < width && x < endColumn; x += 8)
        if (row[x / 8])
            return true;
    return false;
}

void GroupSystems(TStaveRecord* records, int32_t count, PageData& data, const uint8_t* bytes, int64_t rowBytes,
                  int32_t width, int32_t height)
{
    if (count <= 0)
        return;
    records[0].system = 0;
    if (count < 2)
        return;
    const int32_t margin = data.resolution / 16;
    int32_t first = 0, left = records[0].left, right = records[0].right;
    int16_t system = 0;
    for (int32_t j = 1; j < count; ++j) {
        TStaveRecord& r = records[j];
        const TStaveRecord& p = records[j - 1];
        const int32_t leftJ = std::min<int32_t>(left, r.left);
        const int32_t rightJ = std::max<int32_t>(right, r.right);
        bool joins = false;
        if (r.top > p.bottom) {
            int32_t inked = 0;
            for (int32_t y = p.bottom + 1; y <= r.top; ++y)
                if (y >= 0 && y < height && RowHasInkBetween(bytes + rowBytes * y, leftJ - margin, width, r.left + margin))
                    ++inked;
            joins = inked * 100 / (r.top - p.bottom) >= 90;
        }
        if (joins) {
            r.system = system;
            for (int32_t i = first; i <= j; ++i) {
                TStaveRecord& s = records[i];
                bool moved = false;
                if (s.left > leftJ + margin) {
                    s.left = int16_t(leftJ);
                    moved = true;
                }
                if (s.right < rightJ - margin) {
                    s.right = int16_t(rightJ);
                    moved = true;
                }
                if (moved)
                    data.shapesValid[i] = 0;
            }
            left = leftJ;
            right = rightJ;
        } else {
            r.system = ++system;
            first = j;
            left = r.left;
            right = r.right;
        }
    }
}

int32_t PageIndexOfId(uint16_t id)
{
    for (int32_t i = 0; i < PageStore.PageCount; ++i)
        if (PageStore.records[i].pageId == id)
            return i;
    return -1;
}

// The page's report flags and the pending list are the main thread's; the page is named by id so
// that a page list changed meanwhile marks the right page or none.
void MarkReport(uint16_t id, bool searched, bool due)
{
    Windows().RunOnMainThread([id, searched, due] {
        const int32_t index = PageIndexOfId(id);
        if (index < 0)
            return;
        uint32_t& flags = PageStore.records[index].flags;
        flags &= ~(kReportPending | kReportCodeBits);
        if (!searched || !due)
            return;
        flags |= kStaveReportMark;
        if (PendingReportPages.count < kPendingReportLimit)
            PendingReportPages.indices[PendingReportPages.count++] = index;
    });
}

void ShowEngineStartFailure()
{
    if (!Windows().IsMainThread())
        return;
    const std::u16string text = Utf8ToWide(kEngineStartFailed);
    reportErrorText(nullptr, text.c_str());
}

}  // namespace

ResultScoreHeadBoxes& ResultScoreHeads() { return gHeads; }

namespace {

// The page a search is for, as its caller was handed it: the reading task's from its request, a
// search of the shown page from that page as it was when the search started. The page store is
// not looked at: off the main thread its records move and change under the search.
struct SearchedPage {
    uint16_t id = NoPageId;
    bool handwritten = false;   // read as handwriting: its bitmap is widened for the engine
    bool reading = false;       // the reading task's page, handed to the engine next
    bool output = false;        // on the main thread, with the progress text and the busy mark
};

bool SearchPageStaves(const uint32_t* image, int32_t wordsLess1, TStaveRecord* records, int32_t* count,
                      PageData& data, const SearchedPage& page)
{
    const bool reading = page.reading, output = page.output;
    const uint16_t pageId = page.id;
    const int32_t width = std::min<int64_t>(data.imageWidth, int64_t(wordsLess1 + 1) * 32);
    const int32_t height = data.imageHeight;
    const int64_t rowBytes = int64_t(wordsLess1 + 1) * 4;
    const auto* bytes = reinterpret_cast<const uint8_t*>(image);
    if (height <= 0 || width < 8 || !ImageHasInk(bytes, rowBytes, width, height))
        return false;

    quenz::EngineProgress progress = nullptr;
    if (reading) {
        ReadingRun.ProgressTotal = 100;
        ReadingRun.ProgressCount = 0;
        PostReadProgress(0);
        progress = PostReadProgress;
    } else {
        progress = setProgressPercent;
        if (output) {
            TCHAR text[256] = {};
            getMessage("MGS_fndstv", text, 256);
            setProgressText(text);
            BeginBusy();
        }
    }
    const auto endProgressDisplay = [output] {
        if (output) {
            EndBusy();
            endProgress();
        }
    };

    if (quenz::EngineInit() != 0) {
        endProgressDisplay();
        ShowEngineStartFailure();
        return false;
    }
    const int32_t widening = page.handwritten ? data.resolution / 50 : 0;
    int32_t answer = quenz::kStavesFailed;
    const char* bitmapProblem = quenz::SetPageBitmap(image, width, height, widening);
    if (bitmapProblem) {
        reportMessageOnMainQueue(nullptr, bitmapProblem, Windows().IsMainThread());
    } else {
        // The page is freed or kept aside below, and either drops the runs' line marks: the
        // search need not make them. A kept page has them made anew with the staves handed back.
        struct Unmarked {
            Unmarked() { quenz::SetStaveSearchMarksRuns(false); }
            ~Unmarked() { quenz::SetStaveSearchMarksRuns(true); }
        } unmarked;
        answer = ReadingRun.UseHandwritingEngine ? quenz::FindStavesQuick(0, progress, PollReadCancel)
                                                 : quenz::FindStaves(progress, PollReadCancel);
    }
    if (answer == quenz::kStavesFound && quenz::GetStaveCount() > 0)
        StaveRecordsFromEngine(records, count, data);
    // A reading page with staves is handed to the engine next, as it is (no widening): its bitmap,
    // runs and line measure are kept for it rather than made again.
    if (reading && widening == 0 && !bitmapProblem && answer == quenz::kStavesFound && *count > 0) {
        quenz::EngineReleaseKeepingPage();
    } else {
        quenz::FreePageBitmap();
        quenz::EngineRelease(1);
    }

    GroupSystems(records, *count, data, bytes, rowBytes, width, height);
    endProgressDisplay();

    const bool searched = answer == quenz::kStavesFound;
    bool due = false;
    if (searched) {
        bool percussionOnly = true;
        for (int32_t i = 0; i < *count; ++i)
            percussionOnly = percussionOnly && records[i].lineCount <= 3;
        if (percussionOnly)
            for (int32_t i = 0; i < *count; ++i)
                if (records[i].lineCount == 1) {
                    records[i].spacing = data.resolution / 12.0;
                    break;
                }
        due = !StaveReport(nullptr, records, *count, data.resolution);
    } else {
        *count = 0;
    }
    MarkReport(pageId, searched, due);
    return searched && *count > 0;
}

}  // namespace

bool FindPageStaves(const uint32_t* image, int32_t wordsLess1, int32_t /*rowsLess1*/, TStaveRecord* records,
                    int32_t* count, PageData* pageData)
{
    if (!count)
        return false;
    *count = 0;
    if (!image || !records || !pageData || wordsLess1 < 0)
        return false;
    SearchedPage page;
    page.reading = pageData == &ReadingPageData;
    if (page.reading) {
        page.id = ReadingRun.ReadingPageId;
        page.handwritten = ReadingRun.HandwrittenPage != 0;
    } else if (Windows().IsMainThread()) {
        // The progress text and busy mark are the main thread's; a background search goes without.
        page.output = pageData == &OutputPageData;
        const int32_t current = PageStore.CurrentPageIndex;
        if (current >= 0 && current < PageStore.PageCount) {
            page.id = PageStore.records[current].pageId;
            page.handwritten = (PageStore.records[current].flags & kPageReadAsHandwriting) != 0;
        }
    }
    return SearchPageStaves(image, wordsLess1, records, count, *pageData, page);
}

void SetPercussionSpacing(TStaveRecord* records, int32_t count)
{
    if (!records || count <= 0)
        return;
    TStaveRecord* single = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        if (records[i].lineCount > 3)
            return;
        if (!single && records[i].lineCount == 1)
            single = &records[i];
    }
    if (!single)
        return;
    single->spacing = ReadingPageData.resolution / 12.0;
    int64_t sum = 0;
    int32_t notes = 0;
    if (gHeads.sumHeadHeights)
        gHeads.sumHeadHeights(&sum, &notes);
    if (notes > 0)
        single->spacing = std::trunc(single->thickness * 0.5 + double(sum / notes) + 0.5);
}

namespace {

bool FindReadingPageStaves(ReadingPageContext& page)
{
    if (!page.image || !page.staves || !page.staveCount)
        return false;
    return FindPageStaves(page.image->words.data(), page.image->wordsLess1, page.image->heightLess1, page.staves,
                          page.staveCount, page.pageData);
}

// The scanned-page window's search, on any thread: the job's image into the job's stave table.
int32_t FindScannedPageStaves(StaveSearchJob& job)
{
    const PagePixels pixels = PixelsOf(job.image);
    if (!job.page || !pixels.data || pixels.bits != 1 || pixels.rowBytes % 4 != 0)
        return 0;
    PageData& data = *job.page;
    if (data.imageWidth <= 0 || data.imageHeight <= 0) {
        data.imageWidth = pixels.width;
        data.imageHeight = pixels.height;
    }
    data.imageHeight = std::min(data.imageHeight, pixels.height);
    SearchedPage page;
    page.id = job.pageId;
    page.handwritten = job.handwritten;
    page.output = Windows().IsMainThread();
    TStaveRecord records[kStaveRecordSlots];
    int32_t count = 0;
    SearchPageStaves(reinterpret_cast<const uint32_t*>(pixels.data), int32_t(pixels.rowBytes / 4) - 1, records,
                     &count, data, page);
    for (int32_t i = 0; i < count; ++i)
        StoreStaveRecord(records[i], &data.staves[i]);
    return count;
}

}  // namespace

void InstallStaveFinding()
{
    ReadingStages().findPageStaves = FindReadingPageStaves;
    ReadingStages().setPercussionSpacing = [](ReadingPageContext& page) {
        if (page.staves && page.staveCount)
            SetPercussionSpacing(page.staves, *page.staveCount);
    };
    // Until the interpretation's strip copy is installed, handwriting-mode pages have their lines
    // removed here; other pages are read from the working image as it is.
    ReadingStages().copyStaveStrip = [](ReadingPageContext& page, int32_t stave) {
        if (!ReadingRun.UseHandwritingEngine || !page.image || !page.workImage || !page.staves || !page.staveCount)
            return 0;
        int32_t rows = 0;
        return FitStaveAndCopyStrip(page.image->words.data(), page.workImage->data(), page.image->wordsLess1, nullptr,
                                    page.staves, *page.staveCount, stave, &rows);
    };
    PageStoreHooks.findPageStaves = FindScannedPageStaves;
    CoordinatorHooks().staveReport = [](char* text, int32_t room) {
        TCHAR report[kStaveReportUnits] = {};
        const bool nothing = StaveReport(report, nullptr, 0);
        if (!nothing && text && room > 0) {
            const std::string utf8 = WideToUtf8(report);
            const size_t n = std::min(utf8.size(), size_t(room - 1));
            std::memcpy(text, utf8.data(), n);
            text[n] = 0;
        }
        return nothing;
    };
    if (!CoordinatorHooks().reportErrorText)
        CoordinatorHooks().reportErrorText = [](const char* text) {
            const std::u16string wide = Utf8ToWide(text);
            reportErrorText(nullptr, wide.c_str());
        };
}
