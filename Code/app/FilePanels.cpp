/*
 * Runs the save and open panels and carries their answers to the file writers and the open queue.
 * A save starts from a tag for the kind of document: it decides the default name and the types
 * offered, and FinishSaveRequest then picks the writer. An open passes its paths to
 * FinishOpenRequest, which fills the queue and starts the opening. Both share SavePanelRunning,
 * which bars a second panel while one is up. InstallFilePanels has to run first, since panel
 * requests are dropped while no panel functions are set.
 */
#include "app/FilePanels.h"

#include "app/MenuCommands.h"
#include "app/Settings.h"
#include "export/MidiFileWriter.h"
#include "export/NiffExport.h"
#include "pages/OpenQueue.h"
#include "pages/PageStore.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/MouseClicks.h"
#include "platform/ScrollZoom.h"
#include "platform/ShellBridges.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <algorithm>

bool SavePanelRunning = false;

namespace {

FilePanelInterface Panels;
int32_t RememberedTag = 0;

// The MusicXML export belongs here too, so it is refused like the other output saves when the
// score has no pages.
bool OutputTag(int32_t tag) { return tag == SaveTagOutput || tag == SaveAsTagOutput || tag == ExportTagMusicXml; }
bool ScannedTag(int32_t tag) { return tag == SaveTagScanned || tag == SaveAsTagScanned; }
bool HandwritingTag(int32_t tag) { return tag == SaveTagHandwriting || tag == SaveAsTagHandwriting; }

// The title joins the message text and the pattern: extension "mid" gives the text followed by "
// (*.mid)".
FileTypeChoice Choice(const char16_t* extension, const char* key)
{
    TCHAR text[256] = {};
    getMessage(key, text, 256);
    FileTypeChoice c;
    c.extension = extension;
    c.title = std::u16string(text) + u" (*." + extension + u")";
    return c;
}

// A path without a slash is its own leaf, and one ending in a slash gives an empty leaf.
std::u16string Leaf(const std::u16string& path)
{
    const std::size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string FolderOf(const std::u16string& path)
{
    TCHAR folder[1024] = {};
    StripLeafName(path.c_str(), folder);
    return folder;
}

// Text too long for the setting is cut to kSettingTextUnits - 1 units, which keeps room for the
// closing zero. The field must hold at least kSettingTextUnits.
void StoreText(TCHAR* field, const std::u16string& text)
{
    const std::size_t n = std::min<std::size_t>(text.size(), kSettingTextUnits - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), field);
    field[n] = 0;
}

// A writer that is not installed counts as a failed write, so callers need no test of their own.
bool Call(const std::function<bool(const TCHAR*)>& writer, const std::u16string& path)
{
    return writer && writer(path.c_str());
}

bool Visible(window_handle h) { return MainWindowIsVisible(h); }

// The document path a score can be saved to again: a whole path to a score file. A restored
// backup goes on under a plain name, which names no file.
bool IsScoreFilePath(const std::u16string& path)
{
    if (path.empty() || path[0] != u'/')
        return false;
    TCHAR extension[256];
    SplitPath(path.c_str(), nullptr, nullptr, nullptr, extension);
    return CompareTextNoCase(extension, u".opt") == 0;
}

// Runs the save panel for the tag and writes the chosen file: false when cancelled or not written.
bool RunSaveRequest(int32_t tag)
{
    // The flag also covers an open panel that has not answered yet.
    if (SavePanelRunning || !Panels.runSave)
        return false;
    RememberedTag = tag;
    if (OutputTag(tag) && ScorePageCount <= 0)
        return false;
    SavePanelRequest request;
    request.tag = tag;
    request.name = SaveFileDefaultName(tag);
    request.folder = Global.saveDirectory;
    request.types = SaveFileTypes(tag);
    if (request.types.empty())
        return false;   // nothing here can write this document
    // Only the output tags can offer more than one type, so this tells them from the single-type
    // saves. The writers set by default give opt, mid and nif, three types, and the options show.
    request.showMidiOptions = request.types.size() >= 2;
    request.optimiseForPlayback = Global.optimiseMidiForPlayback;
    request.oneVoicePerTrack = Global.oneVoicePerMidiTrack;
    SavePanelAnswer answer;
    // Held only while the panel is up; it is down again before the file is written.
    SavePanelRunning = true;
    const bool chosen = Panels.runSave(request, answer);
    SavePanelRunning = false;
    // A cancelled panel stops here, so neither the save folder nor the MIDI settings change.
    return chosen && FinishSaveRequest(tag, answer);
}

} // namespace

// The table is made on first use and handed out by reference, so other code can fill in the
// writers left empty here: MusicXML, image and project. Until then their types are not offered and
// saving to them fails.
ExportWriterTable& ExportWriters()
{
    static ExportWriterTable writers = [] {
        ExportWriterTable w;
        w.writeScoreFile = [](const TCHAR* path) { return WriteScoreFile(path, false, 0, false, false, false); };
        w.writeMidiFile = [](const TCHAR* path) { return writeMidiFile(path, nullptr, nullptr, nullptr, 0, nullptr); };
        w.exportNiff = [](const TCHAR* path) { return ExportNiff(path); };
        return w;
    }();
    return writers;
}

// A type is listed only when its writer is set, so positions shift: nif is entry 3 with a MusicXML
// writer and entry 2 without. An index is therefore good only for the list it was chosen from. An
// unknown tag gives an empty list.
std::vector<FileTypeChoice> SaveFileTypes(int32_t tag)
{
    const ExportWriterTable& w = ExportWriters();
    std::vector<FileTypeChoice> types;
    if (tag == SaveTagOutput || tag == SaveAsTagOutput) {
        if (w.writeScoreFile)
            types.push_back(Choice(u"opt", "FILE_TYPE_S"));
        if (w.writeMidiFile)
            types.push_back(Choice(u"mid", "FILE_TYPE_MIDI"));
        if (w.exportMusicXml)
            types.push_back(Choice(u"xml", "FILE_TYPE_MXML"));
        if (w.exportNiff)
            types.push_back(Choice(u"nif", "FILE_TYPE_NIFF"));
    } else if (tag == ExportTagMusicXml) {
        if (w.exportMusicXml)
            types.push_back(Choice(u"xml", "FILE_TYPE_MXML"));
    } else if (ScannedTag(tag)) {
        if (w.saveImageAs)
            types.push_back(Choice(u"tiff", "FILE_TYPE_B"));
    } else if (HandwritingTag(tag)) {
        if (w.saveProjectAs)
            types.push_back(Choice(u"vlm", "FILE_TYPE_VLM"));
    }
    return types;
}

std::u16string NameForFileType(const std::u16string& name, const std::u16string& extension)
{
    std::vector<TCHAR> buffer(2048, 0);
    // At most 2000 of the 2048 units are filled, which leaves 48 for the extension and the closing
    // zero.
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 2000), buffer.begin());
    SetNameExtension(buffer.data(), extension.c_str());
    return buffer.data();
}

namespace {

// Case is ignored, and the two spellings of a pair match in either direction: typed "TIF" fits
// offered "tiff", while "jpg" does not.
bool SameFileType(const std::u16string& typed, const std::u16string& offered)
{
    if (CompareTextNoCase(typed.c_str(), offered.c_str()) == 0)
        return true;
    // The open panel's filters list both spellings under one title.
    static const char16_t* const kSpellings[][2] = {{u"tif", u"tiff"}, {u"jpg", u"jpeg"}};
    for (const auto& pair : kSpellings)
        for (int i = 0; i < 2; ++i)
            if (CompareTextNoCase(typed.c_str(), pair[i]) == 0 && CompareTextNoCase(offered.c_str(), pair[1 - i]) == 0)
                return true;
    return false;
}

} // namespace

// Adds the chosen type's extension unless the name already ends in one of those offered. With opt
// chosen, "Waltz.mid" stays as it is when mid is offered too, but "Op.9" becomes "Op.9.opt", since
// "9" is no offered type.
std::u16string NameWithOfferedType(const std::u16string& name, const std::vector<FileTypeChoice>& types,
                                   int chosen)
{
    if (chosen < 0 || chosen >= static_cast<int>(types.size()))
        return name;
    // Only the leaf is searched, so a dot in a folder name is not taken for an extension:
    // "/a.opt/b" still gets one.
    const std::u16string leaf = Leaf(name);
    if (leaf.empty())
        return name;
    const std::size_t dot = leaf.rfind(u'.');
    if (dot != std::u16string::npos)
        for (const FileTypeChoice& t : types)
            if (SameFileType(leaf.substr(dot + 1), t.extension))
                return name;
    return name + u"." + types[static_cast<std::size_t>(chosen)].extension;
}

std::u16string SaveFileDefaultName(int32_t tag)
{
    std::u16string path, extension;
    if (tag == SaveTagOutput || tag == SaveAsTagOutput) {
        path = CurrentDocumentPath;
        // A score never saved (read from a page) goes under its title, as its export does: a bare
        // ".opt" offered would save a hidden file.
        if (path.empty() && OutputDocumentName != u"!*Use*Default*!")
            path = OutputDocumentName;
        // Replaces whatever the document path ended in, so the name offered first is a score file.
        extension = u"opt";
    } else if (tag == ExportTagMusicXml) {
        // The title of a score without a name is a marker, not a name to offer.
        if (OutputDocumentName != u"!*Use*Default*!")
            path = OutputDocumentName;
        extension = u"xml";
    } else if (ScannedTag(tag)) {
        path = CurrentImagePath;
        // The type list says "tiff" for this document; SameFileType takes both spellings as one,
        // so the name does not get a second extension.
        extension = u"tif";
    } else if (HandwritingTag(tag)) {
        if (ExportWriters().handwritingScorePath)
            path = ExportWriters().handwritingScorePath();
        extension = u"vlm";
    } else {
        return {};
    }
    // The panel gets its folder separately, so only the leaf of a path is offered as the name.
    return NameForFileType(Leaf(path), extension);
}

bool FinishSaveRequest(int32_t tag, const SavePanelAnswer& answer)
{
    const ExportWriterTable& w = ExportWriters();
    const std::u16string& path = answer.path;
    if (path.empty())
        return false;
    // Stored before any writing, so the folder is remembered even when the write then fails.
    StoreText(Global.saveDirectory, FolderOf(path));
    // Scanned pages and handwriting have a single writer each, so the extension of the path is not
    // looked at.
    if (ScannedTag(tag))
        return Call(w.saveImageAs, path);
    if (HandwritingTag(tag))
        return Call(w.saveProjectAs, path);
    if (tag == ExportTagMusicXml)
        return Call(w.exportMusicXml, path);
    if (tag != SaveTagOutput && tag != SaveAsTagOutput)
        return false;
    // These settings are reached only for the output tags; the other saves above leave the last
    // filter and MIDI choices alone.
    Global.saveFilter = answer.typeIndex;
    Global.optimiseMidiForPlayback = answer.optimiseForPlayback;
    Global.oneVoicePerMidiTrack = answer.oneVoicePerTrack;
    TCHAR extension[256];
    SplitPath(path.c_str(), nullptr, nullptr, nullptr, extension);
    // Steps over the leading dot, so ".opt" is compared as "opt".
    const TCHAR* e = extension[0] == u'.' ? extension + 1 : extension;
    // The extension of the path picks the writer, not the type index in the answer: a path ending
    // in ".mid" is written as MIDI whatever type was selected.
    if (CompareTextNoCase(e, u"opt") == 0)
        return Call(w.writeScoreFile, path);
    if (CompareTextNoCase(e, u"mid") == 0)
        return Call(w.writeMidiFile, path);
    if (CompareTextNoCase(e, u"xml") == 0)
        return Call(w.exportMusicXml, path);
    if (CompareTextNoCase(e, u"nif") == 0)
        return Call(w.exportNiff, path);
    // An extension that matches no writer writes nothing and counts as a failure.
    return false;
}

// Only the tag is used, and the outcome is dropped; the signature is the one the runSavePanel hook
// takes.
void FileSaveAs(int32_t tag, int32_t, bool)
{
    RunSaveRequest(tag);
}

bool SaveOutputDocument()
{
    if (ScorePageCount <= 0)
        return false;
    // A score that already has its own file is written over without a panel; any other goes
    // through Save As.
    const bool written = IsScoreFilePath(CurrentDocumentPath)
                             ? Call(ExportWriters().writeScoreFile, CurrentDocumentPath)
                             : RunSaveRequest(SaveAsTagOutput);
    // A MIDI file or an export chosen in the panel is a copy: the score itself is still unsaved.
    return written && !ScoreModified;
}

void FinishOpenRequest(int32_t kind, const std::vector<std::u16string>& paths)
{
    // No paths means the panel was cancelled, and whatever was already queued stays there.
    if (paths.empty())
        return;
    // A choice made in the panel replaces what was waiting, whereas OpenDocumentFiles adds to it.
    OpenQueue.entries.clear();
    // A PDF chosen through its own command leaves the remembered folder as it was.
    if (kind != OpenKindPdf)
        StoreText(Global.openDirectory, FolderOf(paths.front()));
    for (const std::u16string& path : paths) {
        bool queued = false, full = false;
        QueueFileToOpen(path.c_str(), &queued, &full);
        if (full)
            break;
    }
    OpenQueue.several = OpenQueue.entries.size() > 1;
    // The press that opened the panel never saw its release.
    MouseTracker.pressed = false;
    if (!OpenQueue.entries.empty())
        OpenPendingFiles();
}

void FileOpen(int32_t kind, const TCHAR* folder)
{
    if (SavePanelRunning || !Panels.beginOpen)
        return;
    OpenPanelRequest request;
    request.kind = kind;
    // A null or empty folder falls back to the one remembered from the last open.
    request.folder = folder && *folder ? folder : Global.openDirectory;
    if (kind == OpenKindPdf) {
        request.types.push_back(Choice(u"pdf", "FILE_TYPE_P"));
    } else {
        // Both spellings of an image type share one message key, so their titles differ only in
        // the pattern.
        struct Row { const char16_t* extension; const char* key; } rows[] = {
            {u"opt", "FILE_TYPE_S"}, {u"tif", "FILE_TYPE_B"}, {u"tiff", "FILE_TYPE_B"}, {u"jpg", "FILE_TYPE_J"},
            {u"jpeg", "FILE_TYPE_J"}, {u"pdf", "FILE_TYPE_P"}, {u"vlm", "FILE_TYPE_VLM"}};
        for (const Row& r : rows)
            request.types.push_back(Choice(r.extension, r.key));
    }
    // Unlike the save panel, this one answers through a callback, and the flag stays set until
    // that runs. beginOpen must therefore call back on cancel as well, with no paths, or every
    // later panel would be refused.
    SavePanelRunning = true;
    Panels.beginOpen(request, [kind](const std::vector<std::u16string>& paths) {
        // Cleared before the files are opened, so that the opening does not run with panels
        // barred.
        SavePanelRunning = false;
        FinishOpenRequest(kind, paths);
    });
}

// The hooks read the score, the paths and the writers when they are called, so later changes to
// them are seen without installing again.
void InstallFilePanels(const FilePanelInterface& panels, void (*beep)())
{
    Panels = panels;
    ShellHooks hooks;
    hooks.scorePageCount = [] { return ScorePageCount; };
    hooks.currentScorePath = []() -> const TCHAR* {
        // The pointer belongs to CurrentDocumentPath and holds only until that string changes;
        // null stands for a score with no file of its own.
        return IsScoreFilePath(CurrentDocumentPath) ? CurrentDocumentPath.c_str() : nullptr;
    };
    hooks.writeScoreFile = [](const TCHAR* path) { Call(ExportWriters().writeScoreFile, path); };
    hooks.currentPageImagePath = []() -> const TCHAR* { return CurrentImagePath[0] ? CurrentImagePath : nullptr; };
    hooks.saveImageAs = [](const TCHAR* path) { Call(ExportWriters().saveImageAs, path); };
    hooks.saveProjectAs = [](const TCHAR* path) { Call(ExportWriters().saveProjectAs, path); };
    hooks.setSaveFilter = [](int32_t kind) { Global.saveFilter = kind; };
    hooks.runSavePanel = FileSaveAs;
    hooks.runOpenPanel = FileOpen;
    hooks.systemBeep = beep;
    InstallShellHooks(hooks);
    InstallMenuAction("menuFileOpen:", [](int32_t kind) { RunOpenPanel(kind, nullptr); });
    InstallMenuAction("menuFileOpenPDF:", [](int32_t kind) { RunOpenPanel(kind, nullptr); });
    // Save first tries the document's own file and turns to the Save As panel when that returns
    // false. Its availability follows the Save As types, so it is off when nothing can write the
    // visible window's document.
    InstallMenuAction("menuFileSave:", [](int32_t) {
        if (!SaveWindowDocument(VisibleWindowSaveTag()))
            RunSavePanel(VisibleWindowSaveAsTag(), -1, 0);
    }, [] { return !SaveFileTypes(VisibleWindowSaveAsTag()).empty(); });
    InstallMenuAction("menuFileSaveAs:", [](int32_t) { RunSavePanel(VisibleWindowSaveAsTag(), -1, 0); },
                      [] { return !SaveFileTypes(VisibleWindowSaveAsTag()).empty(); });
    // Visibility is tested again inside the action, so the command does nothing if it is run with
    // the output window hidden.
    InstallMenuAction("menuFileSaveAsXML:", [](int32_t) {
        if (Visible(OutputWindow))
            RunSavePanel(ExportTagMusicXml, -1, 0);
    }, [] { return Visible(OutputWindow) && static_cast<bool>(ExportWriters().exportMusicXml); });
}

const FilePanelInterface& InstalledFilePanels() { return Panels; }

void ResetFilePanels()
{
    Panels = {};
    ResetShellHooks();
    SavePanelRunning = false;
    RememberedTag = 0;
    // Each command gets an empty action in place of its old one. The ExportWriters table is not
    // touched and keeps the writers set in it.
    for (const char* a : {"menuFileOpen:", "menuFileOpenPDF:", "menuFileSave:", "menuFileSaveAs:", "menuFileSaveAsXML:"})
        InstallMenuAction(a, {});
}
