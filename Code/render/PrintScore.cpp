#include "PrintScore.h"

#include "PageDrawer.h"
#include "PageDrawing.h"
#include "ScoreCoordinates.h"
#include "ScorePrimitives.h"
#include "ScoreView.h"
#include "ScoreZoom.h"
#include "platform/DrawContext.h"
#include "platform/DrawPrimitives.h"
#include "platform/Keys.h"
#include "platform/Messages.h"
#include "platform/PrintManager.h"
#include "platform/ShellBridges.h"
#include "platform/TChar.h"
#include "platform/WindowLayer.h"
#include "score/OutputPageLayout.h"
#include "score/PageData.h"
#include "score/PageMargins.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>
#include <vector>

PrintClients PrintHooks;
double PageSizeScaleDivisor = 24;

namespace {
double savedScreenZoom = 0;
bool zoomSaved = false;

// The measuring pass over a page's record as the screen lays it out, in the middle of the print
// pass, which drops every drawing but the printer's.
void MeasureAtScreenScale(PageData& record, std::int32_t page)
{
    const bool printing = PrintPass;
    PrintPass = false;
    MeasureScorePageRecord(record, page, false);
    PrintPass = printing;
}

// A page's part of every stream, put back as it was when this ends. Laying a page out for its
// printing rewrites the positions of its page texts in place; printing leaves the score as it is.
class PageStreamBytesKept {
public:
    explicit PageStreamBytesKept(std::int32_t page)
    {
        for (int s = 0; s < UsedStreamSlots; ++s) {
            const std::uint8_t* data = StaveStreamTable.data[s];
            const std::int32_t length = StaveStreamTable.lengths[s];
            if (!data || length <= 0) continue;
            const std::int32_t from = std::clamp(PageStartTable[page - 1][s], 0, length);
            const std::int32_t to = page < ScorePageCount ? std::clamp(PageStartTable[page][s], from, length) : length;
            kept_.push_back({s, length, from, std::vector<std::uint8_t>(data + from, data + to)});
        }
    }
    ~PageStreamBytesKept()
    {
        for (const Part& part : kept_)
            if (StaveStreamTable.data[part.slot] && StaveStreamTable.lengths[part.slot] == part.length)
                std::copy(part.bytes.begin(), part.bytes.end(), StaveStreamTable.data[part.slot] + part.from);
    }
    PageStreamBytesKept(const PageStreamBytesKept&) = delete;
    PageStreamBytesKept& operator=(const PageStreamBytesKept&) = delete;

private:
    struct Part {
        int slot;
        std::int32_t length, from;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Part> kept_;
};

// Printing into a file names the file that could not be written; a printer has no name to give.
void reportFailure(const PrintJob& job)
{
    const std::string file = PrintSession_OutputFile(job.session);
    if (file.empty())
        reportMessage(nullptr, "ER_printfailed");
    else
        reportMessage(nullptr, "ER_printfilefailed", Utf8ToWide(file.c_str()).c_str());
}
}

PrintJob::PrintJob(int pageCount) { accepted = RunPrintDialog(*this, pageCount); }
PrintJob::~PrintJob() { PrintSession_Destroy(session); }

void SetPrintPageRange(PrintSettingsHolder& settings, std::uint32_t first, std::uint32_t last)
{
    settings.firstPage = first;
    settings.lastPage = last;
}

bool RunPrintDialog(PrintJob& job, int pageCount)
{
    PrintSession_Destroy(job.session);
    job.session = PrintSession_Create();
    if (!job.session) {
        reportMessage(nullptr, "ER_noprinter");
        return false;
    }
    SetPrintPageRange(job.settings, 1, static_cast<std::uint32_t>(std::max(pageCount, 1)));
    PrintSession_SetPageRange(job.session, job.settings.firstPage, job.settings.lastPage);
    const bool ok = RunPrintPanel(job.session, pageCount);
    job.settings.firstPage = PrintSession_FirstPage(job.session);
    job.settings.lastPage = PrintSession_LastPage(job.session);
    return ok;
}

PrintPageRects GetPrintPageRects(const PrintJob& job)
{
    PrintRectangle page, paper;
    PrintSession_PageRects(job.session, &page, &paper);
    PrintPageRects r;
    r.paperWidth = static_cast<std::int32_t>(paper.right - paper.left);
    r.paperHeight = static_cast<std::int32_t>(paper.bottom - paper.top);
    r.printableWidth = static_cast<std::int32_t>(page.right - page.left);
    r.printableHeight = static_cast<std::int32_t>(page.bottom - page.top);
    r.left = static_cast<std::int32_t>(page.left - paper.left);
    r.top = static_cast<std::int32_t>(page.top - paper.top);
    r.right = static_cast<std::int32_t>(paper.right - page.right);
    r.bottom = static_cast<std::int32_t>(paper.bottom - page.bottom);
    return r;
}

PrintPageLayout ComputePrintPageLayoutFor(const PrintPageRects& rects)
{
    PrintPageLayout out;
    const double u = 24 / PageSizeScaleDivisor;
    OutputUnitScaleX = OutputUnitScaleY = u;
    const PageData& printed = LaidOutPageRecord();
    const std::int32_t W = static_cast<std::int32_t>(PageWidthInPageUnits(printed) * u + 0.5);
    const std::int32_t H = static_cast<std::int32_t>(PageHeightInPageUnits(printed) * u + 3 + 0.5);
    const auto margin = [u](std::int32_t m) { return static_cast<std::int32_t>(m * u / 2 + 0.5); };
    const std::int32_t mt = margin(StandardPageMargins.top), ml = margin(StandardPageMargins.left);
    const std::int32_t mb = margin(StandardPageMargins.bottom), mr = margin(StandardPageMargins.right);
    const double cw = W - (ml + mr), ch = H - (mt + mb);
    const double pw = rects.printableWidth, ph = rects.printableHeight;
    if (cw <= 0 || ch <= 0 || pw <= 0 || ph <= 0) return out;   // nothing to fit

    // The content box fitted into the printable area gives the largest scale the music may have.
    const double fitted = ph / pw > ch / cw ? pw / cw : ph / ch;
    // The page with its margins is laid onto the paper as the view shows it on screen, as large
    // as the paper takes, and smaller only where its content would leave the printable area.
    // (Keeping the page's margins inside the paper's narrow unprintable edge instead shrank a
    // whole page to a third of the sheet.)
    const double paperLeft = -rects.left, paperTop = -rects.top;
    const double paperWidth = pw + rects.left + rects.right, paperHeight = ph + rects.top + rects.bottom;
    const double k = std::min({fitted, paperWidth / W, paperHeight / H});
    if (!(k > 0)) return out;
    // Centred across the paper and from the paper's top, then moved (never by more than a margin)
    // so that the content box stays within the printable area.
    double x0 = paperLeft + (paperWidth - W * k) / 2, y0 = paperTop;
    x0 = std::max(-ml * k, std::min(x0, pw - (ml + cw) * k));
    y0 = std::max(-mt * k, std::min(y0, ph - (mt + ch) * k));
    const double s = GetOutputScale();
    out.originX = static_cast<std::int32_t>(x0 / k);
    out.originY = static_cast<std::int32_t>(y0 / k);
    out.pixelSize = {static_cast<std::int32_t>(cw * s), static_cast<std::int32_t>(ch * s)};
    out.printedSize = {static_cast<std::int32_t>(cw * k), static_cast<std::int32_t>(ch * k)};
    return out;
}

PrintPageLayout ComputePrintPageLayout(const PrintJob& job) { return ComputePrintPageLayoutFor(GetPrintPageRects(job)); }

void GetImagePageSize(PrintSize* pixelSize, PrintSize* pageSize, const std::int32_t rect[4])
{
    const std::int32_t w = std::abs(rect[3] - rect[1]), h = std::abs(rect[2] - rect[0]);
    if (pageSize) *pageSize = {w, h};
    const double s = GetOutputScale();
    if (pixelSize) *pixelSize = {static_cast<std::int32_t>(w * s), static_cast<std::int32_t>(h * s)};
}

void BeginScaledOutput(DrawContext* context, PrintSize pagePixelSize, PrintSize printedSize)
{
    if (!IsPrintPass()) return;
    const double s = GetOutputScale();
    if (context) DC_ScaleCTM(context, 1 / s, 1 / s);
    savedScreenZoom = GetCurrentZoom();
    zoomSaved = true;
    if (pagePixelSize.height > 0) SetScoreZoom(false, s * (static_cast<double>(printedSize.height) / pagePixelSize.height));
}

void RestoreScreenZoom()
{
    if (!IsPrintPass() || !zoomSaved) return;
    SetScoreZoom(false, savedScreenZoom);
    zoomSaved = false;
}

void DrawPrintPage(PrintJob& job, std::int32_t page)
{
    DrawContext* const previous = CurrentDrawContext;
    DrawContext* const context = PrintSession_Context(job.session);
    CurrentDrawContext = context;
    if (page == CurrentScorePage) {
        IntRect whole{1, 1, 1, 1};
        DrawCurrentScorePage(0, 0, context, whole, 1, &job);
    } else {
        // Another page is printed from its own record: loading it into the output page would take
        // the shown page's picked item, flags and staff heights with it.
        ScorePageAwayFromView away(page);
        // A page takes its automatic margins when it is shown, and a page read while another was
        // shown has not had them yet: it is laid out and moved into them as its showing would do,
        // for the time of its printing, and so prints where it prints shown. (A page shown before
        // has nothing to move; a page without boxes has no margins to take, and its printing
        // keeps the columns of the layout before it, as the printing of the shown page does.)
        const PageStreamBytesKept texts(page);
        if (away.record().rectangleCount > 0) {
            ClearDrawnItemTable();
            MeasureAtScreenScale(away.record(), page);
            ApplyAutomaticPageMargins();
        }
        PrintScorePageRecord(away.record(), page, context, &job);
    }
    CurrentDrawContext = previous;
}

bool PrintPages(PrintJob& job)
{
    const std::uint32_t count = static_cast<std::uint32_t>(std::max<std::int32_t>(ScorePageCount, 1));
    const std::uint32_t first = std::clamp<std::uint32_t>(job.settings.firstPage, 1, count);
    const std::uint32_t last = std::clamp<std::uint32_t>(std::max(job.settings.lastPage, first), first, count);
    job.settings.firstPage = first;
    job.settings.lastPage = last;
    PrintSession_SetPageRange(job.session, first, last);

    if (!PrintSession_BeginDocument(job.session)) {
        reportFailure(job);
        return false;
    }
    TCHAR text[256];
    getMessage("MGS_printpage", text, 256);
    setProgressText(text);

    bool ok = true;
    const std::uint32_t n = last - first + 1;
    for (std::uint32_t page = first, k = 1; page <= last; ++page, ++k) {
        if (!PrintSession_BeginPage(job.session)) {
            ok = false;
            break;
        }
        // The printer's painter already runs y downwards from the top of the page.
        DrawPrintPage(job, static_cast<std::int32_t>(page));
        if (!PrintSession_EndPage(job.session)) {
            ok = false;
            break;
        }
        setProgressPercent(static_cast<std::int32_t>(100 * k / n));
        if (EscapeRequested()) break;
    }
    if (!PrintSession_EndDocument(job.session)) ok = false;
    endProgress();
    // The printed pages were laid out in the layout tables at the printer's scale: the shown page is
    // laid out from its own record again, as its next drawing on screen would.
    MeasureAtScreenScale(OutputPageData, CurrentScorePage);
    OutputViewState.highlightCounters[0] = 0;
    if (PrintHooks.refreshStaffNameLayout) PrintHooks.refreshStaffNameLayout();
    QueueWindowRedraw(OutputWindow);
    if (!ok) reportFailure(job);
    return ok;
}

bool PrintScore()
{
    SavePageData(false, true, nullptr);
    bool printed = false;
    {
        PrintJob job(ScorePageCount);
        if (job.accepted) {
            PrintPass = true;
            printed = PrintPages(job);
            PrintPass = false;
        }
        if (PrintHooks.scoreChanged) PrintHooks.scoreChanged();
    }
    return printed;
}

void ResetPrinting()
{
    PrintHooks = PrintClients{};
    PageSizeScaleDivisor = 24;
    zoomSaved = false;
}
