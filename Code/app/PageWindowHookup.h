// Start-up wiring of the page list's windows: the page manager, the scanned-page window, the page
// store, the open queue and the image loader reach the reading task and the output window here.
#pragma once

void InstallPageWindowCalls();
