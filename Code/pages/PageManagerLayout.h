// The page manager's view state, the layout of its two panes (rows, group headers, previews,
// scroll extents), hit testing, drawing through the platform's drawing calls, and the text fitting
// of row names. Pane coordinates: origin at the pane's top-left, y downwards, before scrolling.
#pragma once

#include "platform/DrawPrimitives.h"
#include "platform/TChar.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct PageBox {
    int32_t left = 0, right = 0, top = 0, bottom = 0;   // x: (left, right]; y: [top, bottom)
    bool ContainsX(int32_t x) const { return x > left && x <= right; }
    bool Contains(int32_t x, int32_t y) const { return ContainsX(x) && y >= top && y < bottom; }
};

struct PageManagerState {
    int32_t width = 320;
    int32_t hoveredEntry = -1;
    // The page of the hovered entry: a change of the list made while the pointer is away takes
    // the hover along with its page, or drops it when the page has gone.
    uint16_t hoveredPageId = 0xFFFF;
    int32_t hoveredRadio = -1;
    int32_t hoveredGroupHeader = -1;
    // The score path of the hovered group header's group: the header follows its group through a
    // change of the list, or goes when the group has gone.
    std::u16string hoveredGroupPath;
    int32_t hoveredPart = 0;   // PageEntryPart
    int32_t previewHeight = 160;
    int32_t pagesPaneHeight = 0;
    // Heights and extents stay 32-bit so that long lists scroll to their end.
    int32_t scrollOffset[2] = {0, 0};   // pages, scores
    int32_t scrollExtent[2] = {0, 0};
    int32_t previewInset[2] = {0, 0};   // unread, read
    int32_t dragMode = 0;
    PageBox checkBox, deleteBox, printedBox, handwrittenBox, scanThumbBox, scoreThumbBox;
    // The hovered entry's preview: its scan as 8-bit red, green, blue pixels (rows top first, no
    // padding) and its staves' heights on the page, each flagged when it starts a system.
    std::vector<uint8_t> previewRgb;
    int32_t previewImageWidth = 0, previewImageHeight = 0;
    std::vector<int32_t> previewStaveY;
    std::vector<bool> previewStaveSystemStart;
    // The page the preview was made from and the state of its stored scan then: a page turned,
    // scanned again or another page at the hovered place makes it again.
    uint16_t previewPageId = 0xFFFF;
    int64_t previewScanStamp = -1;
    // The content box of the page manager window (its height; 0 without a window).
    int32_t contentBottom = 0;
};
extern PageManagerState PageManager;
void ResetPageManagerState();

enum PageEntryPart { PartNone = 0, PartScanThumb = 1, PartScoreThumb = 2, PartCheckBox = 3, PartDelete = 4 };

constexpr int32_t kPagesPaneTop = 57;   // 1 + section header 20 + read-as band 36
constexpr int32_t kRowHeight = 16;
constexpr int32_t kGroupHeaderHeight = 18;

// What the layout asks of the window: the scrollers (section 0 pages, 1 scores) and a redraw.
struct PageManagerViewServices {
    void (*setScrollFraction)(int section, double fraction) = nullptr;
    void (*setKnobProportion)(int section, double proportion) = nullptr;
    void (*redraw)() = nullptr;
};
PageManagerViewServices& PageManagerViewHooks();

void LayoutPageManager();
IntRect GetEntryRect(int32_t entry, bool expanded);
bool IsPreviewShown(int paneFlags);
int32_t HitTestEntry(int32_t x, int32_t y, bool includePreview, int paneFlags, bool* headerHit);
void RevealPageEntry(int32_t entry);
// Scrolls the pages pane by the step (pixels, down when positive) within its extent, moving its
// scroller; false when it was already at that end.
bool ScrollPagesPaneBy(int32_t step);
void RedrawPageManager();

// Text measured by the given measure (the current font when none), fitted to a width: cut at its
// last ".", then shortened before its trailing digits with an ellipsis.
using TextMeasure = std::function<int32_t(const std::u16string&)>;
std::u16string FitTextToWidth(const std::u16string& text, int32_t width, const TextMeasure& measure = {});

// Drawing (into the current drawing context).
void DrawPageManager(const IntRect& clip, int paneFlags);
int32_t GetReadingProgress(int32_t entry);
