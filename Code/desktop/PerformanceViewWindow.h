// The performance view on the desktop: the View menu's and the toolbar's command enters and
// leaves it, the window holding the output view goes full screen with a blank pointer, and Escape,
// a release in the view and the paging keys reach the core's view.
#pragma once

void InstallPerformanceViewWindow();
