/*
 * Turns the open handwriting score into MusicXML, MIDI, PDF and score files in the library folder.
 * MusicXML, MIDI and score files go through one template that prepares the main score, builds the
 * path and runs the writer it is given; the PDF skips that template and goes straight to the PDF
 * writer. An empty path stands for failure, and the command runner relies on this to decide
 * whether to report an error.
 */
#include "handwriting/HandwritingExports.h"

#include "handwriting/HandwritingConversion.h"
#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingPainting.h"
#include "handwriting/HandwritingTypesetView.h"
#include "export/MidiFileWriter.h"
#include "export/MusicXMLExport.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "score/ScoreFile.h"

namespace {

constexpr int kExportMessageUnits = 512;

// The library file of the open score's name with that ending; the name never leads outside.
std::u16string exportPath(const char16_t* ending)
{
    const TrackDocumentHead* score = currentHandwritingScore();
    TCHAR path[kFolderPathUnits] = {};
    GetLibraryFilePath(path, (safeScoreFileLeaf(score ? score->name : nullptr) + ending).c_str());
    return path;
}

std::u16string messageText(const char* key)
{
    TCHAR text[kExportMessageUnits] = {};
    getMessage(key, text, kExportMessageUnits);
    return text;
}

// Converted (the bars repaired and read first, as for the typeset view), then written by `write`
// under the progress text of `progressKey` (none when null).
template <typename Writer>
std::u16string exportWith(const char16_t* ending, const char* progressKey, Writer write)
{
    // Preparation comes before the progress text, so a failed one returns with no text left
    // standing.
    if (!prepareMainScoreForExport())
        return {};
    const std::u16string path = exportPath(ending);
    if (progressKey)
        setProgressText(messageText(progressKey).c_str());
    const bool written = write(path.c_str());
    // Taken down whether or not the write succeeded.
    if (progressKey)
        endProgress();
    return written ? path : std::u16string();
}

void reportExportFailure(const char* key)
{
    const TrackDocumentHead* score = currentHandwritingScore();
    std::u16string text = messageText(key);
    // The name is put in as plain text, so a percent sign in it is not read as a format. With no
    // open score the placeholder becomes empty.
    if (const size_t at = text.find(u"%s"); at != std::u16string::npos)
        text.replace(at, 2, score ? score->name : u"");
    reportErrorText(nullptr, text.c_str());
}

} // namespace

std::u16string exportMusicXmlFile()
{
    return exportWith(u".xml", "HW_makingxml", [](const TCHAR* path) { return ExportMusicXML(path); });
}

std::u16string exportMidiFile()
{
    return exportWith(u".mid", "HW_makingmidi", [](const TCHAR* path) {
        // The file holds the score as written, whatever playback is set to; the user's settings
        // come back afterwards.
        const MidiWriterOptions kept = MidiOptions;
        MidiOptions.playbackIgnoresRepeats = false;
        MidiOptions.optimiseForPlayback = false;
        MidiOptions.oneVoicePerTrack = false;
        const bool written = writeMidiFile(path, nullptr, nullptr, nullptr, 0, nullptr);
        // The result is held until after this line, so a failed write restores the settings too.
        MidiOptions = kept;
        return written;
    });
}

std::u16string exportPdfFile()
{
    const std::u16string path = exportPath(u".pdf");
    return exportHandwritingPdf(WideToUtf8(path.c_str())) ? path : std::u16string();
}

std::u16string exportScoreFile()
{
    return exportWith(u".opt", nullptr,
                      [](const TCHAR* path) { return WriteScoreFile(path, true, 0, false, false, true); });
}

bool runHandwritingExportCommand(HandwritingExportCommand command)
{
    struct Command {
        std::u16string (*write)();
        const char* failureKey;
    };
    // Indexed by the enum's value, so the rows must keep its order: MusicXml 0, Midi 1, Pdf 2,
    // Print 3. Print writes the same PDF file and differs in its failure message.
    static constexpr Command kCommands[] = {
        {exportMusicXmlFile, "HW_noxml"},
        {exportMidiFile, "HW_nomidi"},
        {exportPdfFile, "HW_nopdf"},
        {exportPdfFile, "HW_noprint"},
    };
    const Command& c = kCommands[static_cast<int>(command)];
    if (!c.write().empty())
        return true;
    reportExportFailure(c.failureKey);
    return false;
}
