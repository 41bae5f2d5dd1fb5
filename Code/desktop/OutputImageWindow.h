// The output image window: a strip inside the output window that docks itself to the top of the
// output window's content, as wide as it, each time it is shown or brought forward, and stands
// over the view's header band.
#pragma once

class QWidget;

// Makes the window (a child of the output window) dock itself.
void DockOutputImageStrip(QWidget* window);
// The strip's height becomes the output view's header band (none: the strip is empty), then it
// docks again.
void FitOutputImageStripToHeader();
