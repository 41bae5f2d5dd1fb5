// The pictures the program looks up by name in its resources (the keypad's backgrounds and
// glyphs, the clef and symbol dialogs' rows), and the start-up check that each one is there.
#pragma once

#include <QString>
#include <QStringList>

// The file of a named picture: "Images/<name>.png" of the resources.
QString NamedImagePath(const QString& name);
// Every name the keypad window and the dialogs ask for, each once.
QStringList NamedImages();
// The names whose picture file is missing.
QStringList MissingNamedImages();
// Reports each missing picture once at start-up; true when none is missing.
bool CheckNamedImages();
