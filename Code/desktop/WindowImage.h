// The window saved as a picture once the program has settled: after a number of passes of the
// idle table (so that deferred redraws have run) the window is grabbed and written as a PNG.
#pragma once

#include <QString>

#include <functional>

class QWidget;

// Counts `idlePasses` ticks of a timer at the idle table's interval (the program's idle timer runs
// the table meanwhile), then saves the window's picture to `path` and calls done with whether the file was written.
void SaveWindowImageWhenSettled(QWidget* window, const QString& path, int idlePasses, std::function<void(bool)> done);
