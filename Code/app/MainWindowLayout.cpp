/*
 * Derives the child windows' frames from the main window's frame, the pane width, the content
 * height and the scroller width by plain arithmetic, without touching any window.
 */
#include "MainWindowLayout.h"

const char* const MainToolbarIdentifiers[9] = {"scanPages", "newQuiverelScore", "openPDFs", "openFiles",
                                               "NSToolbarFlexibleSpaceItem", "preferences", "help", "vl1",
                                               "web"};

MainChildLayout AdjustChildrenToFit(const LayoutFrame& main, std::int32_t paneWidth, std::int32_t contentHeight,
                                    std::int32_t scrollerWidth)
{
    const std::int32_t S = scrollerWidth, P = paneWidth, H = contentHeight;
    MainChildLayout l;
    l.viewPages = {main.x, main.y, P, H};
    l.splitWidth = P - 3;
    l.splitHeight = H;
    l.scrollerX = P;
    l.scrollerWidth = main.width - P - S;
    // With main.x 0, main.width 960, P 320 and S 15, this runs from x 320 to 945.
    l.output = {main.x + P, main.y + S, main.width - P - S, H - S};
    l.scanned = l.output;
    l.handwriting = {main.x + P, main.y + 5, main.width - P - 5, H - 5};
    return l;
}
