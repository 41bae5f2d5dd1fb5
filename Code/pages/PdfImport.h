// PDF documents into pages: each chosen page is rendered as an 8-bit grey TIFF in the library's
// "PDF" folder at the chosen resolution (less for pages too large to be read whole) and queued right
// behind the document, so that the open queue opens the pages as page images. The resolution,
// password and page-range questions are asked through PdfImportDialogs, which the desktop answers
// with its dialogs and tests answer themselves.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <functional>
#include <string>

constexpr int32_t MaxPdfPages = 400;

struct PdfImportDialogs {
    // The resolution question (200, 300 or 400 dpi); false when cancelled. Empty: 300 dpi.
    std::function<bool(int32_t& dpi)> askResolution;
    // The password of the document named; false when cancelled. Empty: cancelled.
    std::function<bool(const std::u16string& document, std::u16string& password)> askPassword;
    // The pages to take: range holds the text to offer ("1-<count>", or the user's text when it
    // named no page) and receives the user's text; false when cancelled. Empty: every page.
    std::function<bool(const std::u16string& title, int32_t pageCount, std::u16string& range)> askPageRange;
    std::function<void()> beep;
};
PdfImportDialogs& PdfDialogs();

struct PdfImportState {
    int32_t pageCount = 0;                 // pages offered: the document's, at most 400
    uint8_t selection[MaxPdfPages] = {};   // byte p - 1 set: page p is rendered
    std::u16string path;                   // the document being imported
    bool importFlag = false;               // the resolution question runs for a PDF
    bool kitUsed = false;
};
extern PdfImportState PdfImport;

// Imports the document; false when the library copy failed or a question was cancelled.
bool LoadPDF(const TCHAR* path, bool quiet);
// Empties the library's "PDF" folder and makes it again.
void EmptyPdfFolder();
void ShutdownPdfKit();

// Marks the pages the text names ("2-3,5": 2, 3 and 5) among 1..count; false when it names none.
bool ParsePageRange(const std::u16string& text, int32_t count, uint8_t* selection);
std::u16string FormatFullPageRange(int32_t count);   // "1-<count>"

// The resolution (pixels per inch of the page as it measures) to render a page of width x height
// units of userUnit points each at, for the chosen resolution: the chosen one when the page fits
// 1.4 times 11.69 x 17 inches, otherwise the one that fits it into 11.69 x 17 inches.
double PdfRenderResolution(double width, double height, double userUnit, int32_t dpi);
// The resolution a rendered page file was made at; 0 for any other file.
int32_t RenderedPdfPageResolution(const TCHAR* path);
