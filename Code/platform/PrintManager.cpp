// The printing manager over Qt Print Support: a QPrinter at 72 dots per inch, so that printer units
// are points, with a painter opened for the document and a drawing context per page.
#include "platform/PrintManager.h"

#include "platform/DrawContext.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QString>

#include <memory>

// The painter exists exactly while a document is open, and the calls below test it for that. The
// printer is declared before the painter because members are destroyed in reverse order, so the
// painter goes while its device still stands.
struct PrintSession {
    QPrinter printer{QPrinter::ScreenResolution};
    std::unique_ptr<QPainter> painter;
    DrawContext* context = nullptr;
    // Only kept here for the caller: BeginPage doesn't compare its page count with the range, so
    // whoever runs the page loop must skip pages itself.
    std::uint32_t first = 1, last = 0xFFFFFFFFu;
    std::string outputFile;
    int pagesBegun = 0;
    bool pageOpen = false;
};

namespace {
PrintPanelRunner panelRunner = nullptr;
}

PrintSession* PrintSession_Create()
{
    auto* s = new PrintSession;
    s->printer.setResolution(72);
    s->printer.setFullPage(false);
    return s;
}

void PrintSession_Destroy(PrintSession* session)
{
    if (!session) return;
    // Covers a session given up in the middle of a page: the context goes first because it was
    // made on the painter, then the painter ends before the printer is deleted.
    if (session->context) DrawContext_Destroy(session->context);
    if (session->painter && session->painter->isActive()) session->painter->end();
    delete session;
}

void PrintSession_SetPageRange(PrintSession* session, std::uint32_t first, std::uint32_t last)
{
    if (!session) return;
    session->first = first;
    session->last = last;
}
std::uint32_t PrintSession_FirstPage(const PrintSession* session) { return session ? session->first : 1; }
std::uint32_t PrintSession_LastPage(const PrintSession* session) { return session ? session->last : 1; }

void PrintSession_SetOutputFile(PrintSession* session, const std::string& path)
{
    if (!session) return;
    session->outputFile = path;
    // An empty path returns to the native printer. Set the file before BeginDocument, as Qt
    // refuses to change the output of an active printer.
    session->printer.setOutputFormat(path.empty() ? QPrinter::NativeFormat : QPrinter::PdfFormat);
    session->printer.setOutputFileName(QString::fromUtf8(path.c_str()));
}
std::string PrintSession_OutputFile(const PrintSession* session) { return session ? session->outputFile : std::string(); }

void PrintSession_PageRects(const PrintSession* session, PrintRectangle* page, PrintRectangle* paper)
{
    if (!session) return;
    const QPageLayout layout = session->printer.pageLayout();
    // Points come from the layout itself, whatever the resolution. The paper has its corner at 0,
    // 0, so upright A4 gives {0, 0, 842, 595}, height before width.
    const QRectF full = layout.fullRectPoints();
    const QRectF printable = layout.paintRectPoints();
    if (paper) *paper = {0, 0, full.height(), full.width()};
    if (page) *page = {printable.top(), printable.left(), printable.bottom(), printable.right()};
}

bool PrintSession_BeginDocument(PrintSession* session)
{
    if (!session || session->painter) return false;
    session->painter = std::make_unique<QPainter>();
    if (!session->painter->begin(&session->printer)) {
        // Dropping the painter marks the document as not open, so BeginPage refuses and
        // BeginDocument can be tried again.
        session->painter.reset();
        return false;
    }
    session->pagesBegun = 0;
    return true;
}

bool PrintSession_BeginPage(PrintSession* session)
{
    if (!session || !session->painter || session->pageOpen) return false;
    // The first page is open once the document has begun; every further one is a new page.
    if (session->pagesBegun > 0 && !session->printer.newPage()) return false;
    // Counted only once the page exists, so a refused newPage leaves the session as it was.
    ++session->pagesBegun;
    session->pageOpen = true;
    // Paired with the restore in EndPage, so that pen, clip or transform changes on one page don't
    // reach the next.
    session->painter->save();
    session->context = DrawContext_Create(session->painter.get());
    return true;
}

DrawContext* PrintSession_Context(PrintSession* session) { return session ? session->context : nullptr; }

bool PrintSession_EndPage(PrintSession* session)
{
    if (!session || !session->pageOpen) return false;
    if (session->context) DrawContext_Destroy(session->context);
    session->context = nullptr;
    session->painter->restore();
    session->pageOpen = false;
    return true;
}

bool PrintSession_EndDocument(PrintSession* session)
{
    if (!session || !session->painter) return false;
    // An open page is closed first, so its context is gone before the painter ends.
    if (session->pageOpen) PrintSession_EndPage(session);
    const bool ended = session->painter->end();
    session->painter.reset();
    // Both are checked, since the printer can report an error even when the painter ended
    // normally. With the painter reset, the session can begin another document.
    return ended && session->printer.printerState() != QPrinter::Error;
}

void* PrintSession_Printer(PrintSession* session) { return session ? &session->printer : nullptr; }

void InstallPrintPanel(PrintPanelRunner runner) { panelRunner = runner; }
bool RunPrintPanel(PrintSession* session, int pageCount) { return panelRunner ? panelRunner(session, pageCount) : false; }
