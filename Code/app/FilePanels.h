// Saving, exporting and opening through a file panel: the file types each request offers, the
// default names, the format choice, and handing the chosen path to the writer of its format or to
// the open queue. The panels themselves are the desktop's (FilePanelInterface); the writers are
// installed by their subsystems (ExportWriters), and a format without a writer is not offered.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Request tags of the core's windows.
enum : int32_t {
    SaveTagOutput = 23806, SaveAsTagOutput = 23807, ExportTagMusicXml = 23808,
    SaveTagScanned = 23906, SaveAsTagScanned = 23907,
    SaveTagHandwriting = 26206, SaveAsTagHandwriting = 26207,
    OpenKindDocuments = 23701, OpenKindPdf = 23702,
};

// The writers of the formats; an empty entry is a format this program cannot write yet. Each
// reports its own failures and answers whether the file was written.
struct ExportWriterTable {
    std::function<bool(const TCHAR* path)> writeScoreFile;   // default: the score file writer
    std::function<bool(const TCHAR* path)> writeMidiFile, exportMusicXml, exportNiff;
    std::function<bool(const TCHAR* path)> saveImageAs, saveProjectAs;
    // The handwriting score's file (its name and extension), which names what the save panel
    // proposes; empty when no score is open.
    std::function<std::u16string()> handwritingScorePath;
};
ExportWriterTable& ExportWriters();

struct FileTypeChoice {
    std::u16string extension;   // without the dot
    std::u16string title;       // the message text with " (*.ext)"
};

struct SavePanelRequest {
    int32_t tag = 0;
    std::u16string name;        // the default name
    std::u16string folder;      // "Save Directory"
    std::vector<FileTypeChoice> types;
    int32_t selectedType = 0;
    bool showMidiOptions = false;        // the output score: the two MIDI check boxes
    bool optimiseForPlayback = false, oneVoicePerTrack = false;
};
struct SavePanelAnswer {
    std::u16string path;
    int32_t typeIndex = 0;
    bool optimiseForPlayback = false, oneVoicePerTrack = false;
};
struct OpenPanelRequest {
    int32_t kind = 0;
    std::u16string folder;
    std::vector<FileTypeChoice> types;
};

// The desktop's panels. runSave is modal and answers false on Cancel; beginOpen shows the panel
// and returns at once, calling done with the chosen paths (none: cancelled).
struct FilePanelInterface {
    std::function<bool(const SavePanelRequest&, SavePanelAnswer&)> runSave;
    std::function<void(const OpenPanelRequest&, std::function<void(const std::vector<std::u16string>&)> done)> beginOpen;
};
// Installs the panels behind the core's RunSavePanel and RunOpenPanel (with the shell bridges'
// other hooks: the documents' paths and writers, the system beep) and the menu's open, save and
// export actions.
void InstallFilePanels(const FilePanelInterface& panels, void (*beep)() = nullptr);
const FilePanelInterface& InstalledFilePanels();
void ResetFilePanels();

extern bool SavePanelRunning;

// The save request of the tag (track and export are accepted and not used) and the open request.
void FileSaveAs(int32_t tag, int32_t track, bool exporting);
void FileOpen(int32_t kind, const TCHAR* folder);
// Saves the output score for the unsaved-score question: to its score file, or through the save
// panel when it has none. True only when the score itself was saved.
bool SaveOutputDocument();

// The pieces of a request, for the panels and for tests.
std::vector<FileTypeChoice> SaveFileTypes(int32_t tag);
std::u16string SaveFileDefaultName(int32_t tag);
// The name with its extension replaced by the type's.
std::u16string NameForFileType(const std::u16string& name, const std::u16string& extension);
// The name the panel hands on for the type at `chosen`: a name whose ending is none of the offered
// types gets the chosen type's ending added. A name without a dot gets it anyway, but one like
// "Op. 48" has an ending no writer takes, and its save would write nothing. An offered ending, in
// any case and in its other spelling ("tif" for "tiff"), is kept.
std::u16string NameWithOfferedType(const std::u16string& name, const std::vector<FileTypeChoice>& types,
                                   int chosen);
// The chosen path to the writer of the tag's document and the path's extension; false when
// nothing was written.
bool FinishSaveRequest(int32_t tag, const SavePanelAnswer& answer);
void FinishOpenRequest(int32_t kind, const std::vector<std::u16string>& paths);
