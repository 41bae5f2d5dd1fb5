// The handwriting score's exports beside its score file in the library ("<name>.xml", ".mid",
// ".pdf", ".opt"), each made from the main score the conversion gives, and the save, share, e-mail
// and print commands of the handwriting window's menus, which report a failure naming the file.
#pragma once

#include "platform/TChar.h"

#include <string>

// Each converts first and answers the path written, empty on any failure.
std::u16string exportMusicXmlFile();
std::u16string exportMidiFile();
// The view as it stands on one PDF page.
std::u16string exportPdfFile();
std::u16string exportScoreFile();

// The commands: the file written into the library, or the failure reported. Share and e-mail
// hand nothing further on.
enum class HandwritingExportCommand { MusicXml, Midi, Pdf, Print };
bool runHandwritingExportCommand(HandwritingExportCommand command);
