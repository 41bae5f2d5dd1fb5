// The document windows (scanned page, output with its companions, handwriting) are made the first
// time the core shows them; later calls bring the existing window to the front.
#pragma once

void OpenScannedWindow();
void OpenOutputWindow();
void OpenQuiverelWindow();
