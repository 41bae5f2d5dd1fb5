// What the window layer calls in the parts of the core above it (clicks, zoom, the output page,
// the scanned-page window): a table of functions that those parts install at start-up. An entry
// left empty does nothing and answers 0 or false.
#pragma once

#include <cstdint>

struct MouseClickBlock;

struct WindowClients
{
    // Click handlers of the windows; only the output window's result is used.
    void (*ScannedWindowClick)(MouseClickBlock* block) = nullptr;
    bool (*OutputWindowClick)(MouseClickBlock* block) = nullptr;
    void (*HandwritingWindowClick)(MouseClickBlock* block) = nullptr;
    void (*ViewPagesWindowClick)(MouseClickBlock* block) = nullptr;
    void (*RhythmErrorWindowClick)(MouseClickBlock* block) = nullptr;
    void (*OutputWindowRelease)() = nullptr;

    // The end of a press or drag: the drag-mode flags of the output and scanned-page editors are
    // cleared and their drag kind set to -1.
    void (*ClearEditorDragModes)() = nullptr;
    // The output score's staff count, leaving the scan-busy state, the output editor's current
    // item index.
    std::int32_t (*OutputStaffCount)() = nullptr;
    void (*EndScanBusy)(std::uint8_t redraw) = nullptr;
    void (*SetOutputCurrentItem)(std::int32_t index) = nullptr;

    // The scanned-page window and its page image.
    void (*UpdateScannedView)(std::uint8_t force, std::uint8_t redraw) = nullptr;
    bool (*PageImageShown)() = nullptr;
    void (*ShowScannedWindow)(std::uint8_t fit) = nullptr;
    std::int32_t (*GetScannedZoomPercent)() = nullptr;
    void (*SetScannedZoomPercent)(std::int32_t percent) = nullptr;  // also clears zoom-to-fit
    void (*RefreshScannedWindow)(std::int32_t a, std::int32_t b) = nullptr;

    // Score zoom and the output view.
    void (*UseOutputWindowZoom)() = nullptr;
    void (*UseHandwritingWindowZoom)() = nullptr;
    std::int32_t (*GetScoreViewHeaderOffset)() = nullptr;
    double (*GetOutputZoom)() = nullptr;
    void (*SetOutputWindowZoom)(std::uint8_t redraw, double zoom) = nullptr;
    void (*ClearFitPageFlag)() = nullptr;
    double (*ViewToPageLength)(std::int32_t length) = nullptr;
    double (*PageToViewLength)(double length) = nullptr;
    void (*GetViewOrigin)(double* x, double* y) = nullptr;
    void (*SetScoreZoom)(std::uint8_t redraw, double zoom) = nullptr;
    void (*SetViewOrigin)(std::int32_t x, std::int32_t y) = nullptr;
    void (*SetControlState)(std::uint64_t control, std::int32_t value) = nullptr;

    // Output pages: the current page number and count, and the turn to another page (selection
    // cancelled, time signature found again, view laid out again with redraw, current indexes
    // cleared, the page's reading report shown).
    std::int32_t (*OutputPageNumber)() = nullptr;
    std::int32_t (*OutputPageCount)() = nullptr;
    void (*TurnOutputPage)(std::int32_t newPage) = nullptr;

    // The keypad palette's layout number (0 to 4 the program's own pages, 5 the other layout).
    std::int32_t (*KeypadLayout)() = nullptr;

    // The handwriting view's own scroll offsets.
    void (*GetHandwritingScrollOffsets)(std::int32_t* horizontal, std::int32_t* vertical) = nullptr;

    // Quitting: whether a page is being read, whether the score must be saved, and the question
    // that lets it go.
    bool (*ReadingInProgress)() = nullptr;
    bool (*ScoreNeedsSaving)() = nullptr;
    bool (*DiscardScore)() = nullptr;
};

// The installed table; tests fill it with stand-ins and reset it.
WindowClients& CoreWindowClients();
void ResetWindowClients();
