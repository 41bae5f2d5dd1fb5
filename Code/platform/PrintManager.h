// The printing manager under score printing: a print session on a printer or a PDF file, its page
// range, the paper and printable rectangles, and one drawing context per printed page. The print
// panel is a hook that the desktop installs; without it nothing is printed.
#pragma once

#include <cstdint>
#include <string>

class DrawContext;
struct PrintSession;

// Rectangles in printer units (points, 72 per inch), top, left, bottom, right.
struct PrintRectangle {
    double top = 0, left = 0, bottom = 0, right = 0;
};

// Null when the printing manager cannot make a session.
PrintSession* PrintSession_Create();
void PrintSession_Destroy(PrintSession* session);

// The page range the user chose (from 1; the last may be 0xFFFFFFFF for all pages).
void PrintSession_SetPageRange(PrintSession* session, std::uint32_t first, std::uint32_t last);
std::uint32_t PrintSession_FirstPage(const PrintSession* session);
std::uint32_t PrintSession_LastPage(const PrintSession* session);
// Prints into a PDF file (UTF-8 path) instead of the default printer.
void PrintSession_SetOutputFile(PrintSession* session, const std::string& path);
std::string PrintSession_OutputFile(const PrintSession* session);

// The printable page and the paper, relative to the paper's top left corner.
void PrintSession_PageRects(const PrintSession* session, PrintRectangle* page, PrintRectangle* paper);

// Each answers false when the printing manager refuses (no printer, an unwritable file).
bool PrintSession_BeginDocument(PrintSession* session);
bool PrintSession_BeginPage(PrintSession* session);
DrawContext* PrintSession_Context(PrintSession* session);   // valid between BeginPage and EndPage
bool PrintSession_EndPage(PrintSession* session);
bool PrintSession_EndDocument(PrintSession* session);
// The printer object itself, for the desktop's print panel (a QPrinter*).
void* PrintSession_Printer(PrintSession* session);

// The print panel: true when the user confirmed. The default answers false.
using PrintPanelRunner = bool (*)(PrintSession* session, int pageCount);
void InstallPrintPanel(PrintPanelRunner runner);   // none restores the default
bool RunPrintPanel(PrintSession* session, int pageCount);
