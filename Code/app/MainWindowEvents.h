// What the main window does when it closes, is restored after being minimised and
// when the View menu opens or closes its pages pane, without its widgets. The desktop's main window
// calls these and installs the calls that need its widgets.
#pragma once

#include <cstdint>
#include <functional>

// What needs the main window's widgets; each entry may stay empty.
struct MainWindowWidgets {
    std::function<void()> toggleViewPagesPane;   // the pane takes the width of the setting
    std::function<void()> layoutPageManager;     // the page list fits itself to the new width
    std::function<void()> terminate;             // the application ends
};
MainWindowWidgets& MainWindowCalls();

// The pane closes to its thin strip (4) when it is wider, else opens to 260; the main window is
// laid out again and the windows beside the pane redrawn.
void ToggleSidebar();
// The page manager's new width (its toggle or its edge dragged) given to the main window's pane.
void ResizeViewPagesPane(std::int32_t width);
std::int32_t ToggledPaneWidth(std::int32_t width);

// The first of the scanned-page, output and handwriting windows that exists and is visible becomes
// the key window again.
void MainWindowDidDeminiaturize();

// The close sequence: the view-pages, output, output image, scanned-page and handwriting windows
// close in this order, the program's shut-down runs, then the application is asked to end.
void MainWindowWillClose();

void ResetMainWindowCalls();   // tests
