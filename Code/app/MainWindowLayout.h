// Where the main window's children go: the view-pages pane down the left, the output and
// scanned-page windows beside it above a strip of scrollers, the handwriting window with a narrow
// margin. Screen points, origin at the bottom left, as the frames are given.
#pragma once

#include <cstdint>

struct LayoutFrame {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

struct MainChildLayout {
    LayoutFrame viewPages;
    std::int32_t splitWidth = 0, splitHeight = 0;   // the pane's split view
    std::int32_t scrollerX = 0, scrollerWidth = 0;  // the horizontal scrollers below the work windows
    LayoutFrame output, scanned, handwriting;
};

// main: the main window's frame; paneWidth: the view-pages window's width; contentHeight: the
// height of the main window's content view; scrollerWidth: the system's scroller width (whole).
MainChildLayout AdjustChildrenToFit(const LayoutFrame& main, std::int32_t paneWidth, std::int32_t contentHeight,
                                    std::int32_t scrollerWidth);

// The main window's smallest size and the pane's width at start.
constexpr std::int32_t MainWindowMinimumWidth = 960;
constexpr std::int32_t MainWindowMinimumHeight = 685;
constexpr std::int32_t ViewPagesPaneStartWidth = 320;

// The main toolbar's item identifiers in their order.
extern const char* const MainToolbarIdentifiers[9];
