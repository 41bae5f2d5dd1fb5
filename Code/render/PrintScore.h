// Printing the output score: the print job with its dialog, the page loop that draws every chosen
// page through the page drawing in print mode, the geometry that fits a score page onto the paper,
// and the zoom used while a page is drawn for the printer.
#pragma once

#include <cstdint>

class DrawContext;
struct PrintSession;

struct PrintSettingsHolder {
    std::uint32_t firstPage = 1;
    std::uint32_t lastPage = 0xFFFFFFFFu;
};

struct PrintJob {
    explicit PrintJob(int pageCount);   // runs the print dialog
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    PrintSession* session = nullptr;
    bool accepted = false;
    PrintSettingsHolder settings;
};

// What printing needs of the layers above; each entry may be left empty.
struct PrintClients {
    void (*scoreChanged)() = nullptr;
    void (*refreshStaffNameLayout)() = nullptr;
};
extern PrintClients PrintHooks;

// The page-size scale divisor of the output view, which the print geometry reads with the
// standard page margins of the score's pages.
extern double PageSizeScaleDivisor;

// The Print command; true when every chosen page was printed.
bool PrintScore();
bool RunPrintDialog(PrintJob& job, int pageCount);
bool PrintPages(PrintJob& job);
void DrawPrintPage(PrintJob& job, std::int32_t page);

void SetPrintPageRange(PrintSettingsHolder& settings, std::uint32_t first, std::uint32_t last);

struct PrintPageRects {
    std::int32_t paperWidth = 0, paperHeight = 0;
    std::int32_t printableWidth = 0, printableHeight = 0;
    std::int32_t left = 0, top = 0;       // printable area's margins on the paper
    std::int32_t right = 0, bottom = 0;
};
PrintPageRects GetPrintPageRects(const PrintJob& job);

struct PrintSize {
    std::int32_t width = 0, height = 0;
};
struct PrintPageLayout {
    std::int32_t originX = 0, originY = 0;   // page units
    PrintSize pixelSize;                     // content size in output pixels
    PrintSize printedSize;                   // printer units
};
PrintPageLayout ComputePrintPageLayout(const PrintJob& job);
PrintPageLayout ComputePrintPageLayoutFor(const PrintPageRects& rects);

// For a drawing rectangle in page units: its width and height, and times the output scale.
void GetImagePageSize(PrintSize* pixelSize, PrintSize* pageSize, const std::int32_t rect[4]);
void BeginScaledOutput(DrawContext* context, PrintSize pagePixelSize, PrintSize printedSize);
void RestoreScreenZoom();

void ResetPrinting();   // hooks, margins, divisor (tests)
