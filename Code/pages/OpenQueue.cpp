/*
 * Keeps a queue of files waiting to be opened and a short list of recently used score files.
 * QueueFileToOpen, also reached through the drop hooks, appends a path whose kind is admitted.
 * OpenPendingFiles then sorts the paths, works out the kind of entry 0, publishes it in
 * OpenFileType and OpenEntryPath, and has OpenQueuedFile call the matching loader. Entry 0 stays
 * queued until its loader returns, since the loader may read it there and insert further entries
 * behind it. The loaders sit in a replaceable table of function pointers, where a null entry is
 * skipped.
 */
#include "pages/OpenQueue.h"

#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"
#include "pages/PdfImport.h"
#include "pages/StandIns.h"
#include "platform/FileDrops.h"
#include "platform/Folders.h"
#include "platform/Keys.h"
#include "platform/Sprite.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"

#include <algorithm>

OpenQueueState OpenQueue;
int32_t OpenFileType = OpenFileHandled;
std::u16string OpenEntryPath;
RecentScoreState RecentScoreList;

namespace {

std::u16string ExtensionOfPath(const TCHAR* path)
{
    TCHAR extension[256];
    SplitPath(path, nullptr, nullptr, nullptr, extension);
    return extension;
}

bool SameNoCase(const std::u16string& a, const char16_t* b)
{
    return CompareTextNoCase(a.c_str(), b) == 0;
}

// The kinds admitted into the queue. Bitmaps are admitted too, since their pages are read: a file
// the program can open is never turned away without a word.
bool Admitted(const std::u16string& extension)
{
    // The dot is part of the extension and case is ignored, so ".TIF" is admitted; an empty
    // extension matches nothing.
    for (const char16_t* known : {u".tif", u".tiff", u".pdf", u".opt", u".jpg", u".jpeg", u".vlm", u".bmp"})
        if (SameNoCase(extension, known))
            return true;
    return false;
}

void DropHookQueue(const TCHAR* path, bool* queued, bool* full) { QueueFileToOpen(path, queued, full); }
int32_t DropHookCount() { return static_cast<int32_t>(OpenQueue.entries.size()); }
void DropHookSeveral(bool several) { OpenQueue.several = several; }

} // namespace

namespace {
OpenQueueActions DefaultOpenActions()
{
    // Only these two loaders are set; the other entries stay null until they are filled in through
    // OpenQueueServices.
    OpenQueueActions a;
    a.loadImageFilePages = LoadImageFilePages;
    a.loadPdf = LoadPDF;
    return a;
}
} // namespace

OpenQueueActions& OpenQueueServices()
{
    static OpenQueueActions actions = DefaultOpenActions();
    return actions;
}

void ResetOpenQueueServices()
{
    // Overwrites the whole table, so every action filled in since the start has to be set again
    // afterwards.
    OpenQueueServices() = DefaultOpenActions();
}

int32_t OpenFileKindOfExtension(const TCHAR* extension)
{
    // A null extension is read as an empty one, which matches no row and ends as OpenFileHandled.
    const std::u16string e = extension ? extension : u"";
    struct Row { const char16_t* extension; int32_t kind; };
    static const Row rows[] = {
        {u".bmp", OpenFileBitmap}, {u".tif", OpenFileTiff}, {u".tiff", OpenFileTiff},
        {u".jpg", OpenFileJpeg}, {u".jpeg", OpenFileJpeg}, {u".pdf", OpenFilePdf},
        {u".opt", OpenFileScore}, {u".zxh", OpenFileProject}, {u".vlm", OpenFileProject},
        {u".rip", OpenFileProject},
    };
    for (const Row& r : rows)
        if (SameNoCase(e, r.extension))
            return r.kind;
    return OpenFileHandled;
}

// Three sources are tried in turn: the path's own extension, the type stored with the entry, and
// last the file's contents. The file is therefore only looked into when both texts are empty.
std::u16string OpenExtensionOf(const TCHAR* path, const std::u16string& type)
{
    std::u16string extension = ExtensionOfPath(path);
    if (extension.empty())
        extension = type;
    if (extension.empty()) {
        TCHAR sniffed[8];
        SniffImageFileType(path, sniffed);
        extension = sniffed;
    }
    return extension;
}

void QueueFileToOpen(const TCHAR* path, bool* queued, bool* full)
{
    // Both answers are cleared before any check, so a refused file leaves them false rather than
    // at the caller's old values.
    if (queued)
        *queued = false;
    if (full)
        *full = false;
    if (!path || !*path || OpenQueue.entries.size() >= MaxOpenQueueEntries)
        return;
    if (!Admitted(OpenExtensionOf(path, u"")))
        return;
    OpenQueue.entries.push_back({path, u""});
    if (queued)
        *queued = true;
    // Only the file that fills the last place reports this: the 400th sets full, while a 401st is
    // turned back above with both answers false.
    if (full && OpenQueue.entries.size() == MaxOpenQueueEntries)
        *full = true;
}

bool OpenQueueCanInsert()
{
    // Entry 0 is being opened and leaves the queue next: it takes none of the places of the files
    // still to open.
    const std::size_t beingOpened = OpenQueue.entries.empty() ? 0 : 1;
    // With entry 0 present the limit is 401 entries in all, that one included; an empty queue
    // takes 400.
    return OpenQueue.entries.size() < MaxOpenQueueEntries + beingOpened;
}

bool InsertIntoOpenQueue(std::size_t position, const std::u16string& path, const std::u16string& type)
{
    if (!OpenQueueCanInsert())
        return false;
    // A position past the end is drawn back to it, so the file is appended; an iterator beyond
    // end() would be undefined behaviour.
    position = std::min(position, OpenQueue.entries.size());
    OpenQueue.entries.insert(OpenQueue.entries.begin() + static_cast<std::ptrdiff_t>(position), {path, type});
    return true;
}

bool OpenScoreDocument(const TCHAR* path)
{
    return ReadScoreFile(path, false, false);
}

// Dispatches on the global OpenFileType and not on the entry, so the caller must have set it for
// this entry first.
void OpenQueuedFile(const OpenQueueEntry& entry)
{
    OpenQueueActions& a = OpenQueueServices();
    switch (OpenFileType) {
    case OpenFileBitmap:
    case OpenFileTiff:
    case OpenFileJpeg:
        // A page the PDF import rendered is known by the type it was queued with, not by its name.
        OpeningRenderedPdfPage = entry.type == u".pdf";
        if (a.loadImageFilePages)
            a.loadImageFilePages();
        // Cleared as soon as the loader returns, so that the mark covers this one entry only.
        OpeningRenderedPdfPage = false;
        break;
    case OpenFilePdf:
        if (a.loadPdf)
            a.loadPdf(entry.path.c_str(), false);
        break;
    case OpenFileScore:
        OpenScoreDocument(entry.path.c_str());
        break;
    case OpenFileProject:
        if (a.openProject)
            a.openProject(entry.path.c_str());
        break;
    default:
        break;
    }
}

void OpenPendingFiles()
{
    std::vector<OpenQueueEntry>& q = OpenQueue.entries;
    if (q.empty())
        return;
    OpenQueue.opening = true;
    // Neighbours swap their paths until a pass makes no swap: the files open in the order of their
    // full paths. The type texts stay where they are.
    for (bool swapped = true; swapped && q.size() >= 2;) {
        swapped = false;
        for (std::size_t i = 0; i + 1 < q.size(); ++i)
            if (CompareTextNoCaseAlt(q[i].path.c_str(), q[i + 1].path.c_str()) > 0) {
                std::swap(q[i].path, q[i + 1].path);
                swapped = true;
            }
    }
    OpenQueueActions& a = OpenQueueServices();
    bool pageImageOpened = false;
    while (!q.empty()) {
        // A copy, not a reference: a loader that inserts entries can make the vector reallocate,
        // which would leave a reference dangling.
        const OpenQueueEntry entry = q.front();
        const std::u16string extension = OpenExtensionOf(entry.path.c_str(), entry.type);
        OpenEntryPath = entry.path;
        if (SameNoCase(extension, u".qxi")) {
            // This kind is dealt with right here by its own action; the handled number makes the
            // switch below pass it over.
            OpenFileType = OpenFileHandled;
            if (a.importPageDocument)
                a.importPageDocument(entry.path.c_str());
        } else {
            OpenFileType = OpenFileKindOfExtension(extension.c_str());
        }
        switch (OpenFileType) {
        case OpenFileBitmap:
        case OpenFileTiff:
        case OpenFileJpeg:
        case OpenFilePdf:
            OpenQueuedFile(entry);
            // Refreshing needs both actions and an open scanned window; the checks run left to
            // right, so no null pointer is called.
            if (a.scannedWindowOpen && a.scannedWindowOpen() && a.refreshPageWindows)
                a.refreshPageWindows();
            pageImageOpened = true;
            break;
        case OpenFileScore:
        case OpenFileProject:
            OpenQueuedFile(entry);
            // The score just read counts as unchanged, and this is set before the forced save so
            // that the save already sees it.
            ScoreModified = false;
            if (a.autoSaveScore)
                a.autoSaveScore(true, false);
            break;
        default:
            break;   // its kind changed on disc since it was queued
        }
        OpenFileType = OpenFileHandled;
        // Entry 0 goes only now that its loader is done. The test covers a loader that emptied the
        // queue itself, as erasing from an empty vector is undefined.
        if (!q.empty())
            q.erase(q.begin());
        if (EscapeRequested())
            q.clear();
    }
    // Runs once after the whole queue, not per file, and only if a bitmap, TIFF, JPEG or PDF entry
    // was handed to its loader.
    if (pageImageOpened) {
        ScanOrigin = false;
        if (a.continueReadingRun)
            a.continueReadingRun();
    }
    q.clear();
    OpenQueue.opening = false;
}

void InstallOpenQueue()
{
    OpenQueueHooks hooks;
    hooks.queueFileToOpen = DropHookQueue;
    hooks.queuedCount = DropHookCount;
    hooks.setOpeningSeveral = DropHookSeveral;
    hooks.openPendingFiles = OpenPendingFiles;
    InstallOpenQueueHooks(hooks);
    // Lets the page store load an image of entry 0 without knowing the queue; an empty queue
    // answers false.
    PageStoreHooks.loadFirstQueuedImage = [] {
        return !OpenQueue.entries.empty() && LoadPageImage(OpenQueue.entries.front().path.c_str());
    };
}

void ResetOpenQueue()
{
    // Empties the queue and the recent list but leaves the installed actions and hooks in place.
    OpenQueue = {};
    OpenFileType = OpenFileHandled;
    OpenEntryPath.clear();
    RecentScoreList = {};
}

void RememberRecentScore(const TCHAR* path)
{
    if (!path || !*path)
        return;
    RecentScoreState& r = RecentScoreList;
    // A path already in the list is taken out first, so it moves to the front instead of appearing
    // twice. With five paths and a match at index 2, entries 3 and 4 move up and the count falls
    // to 4.
    for (int32_t i = 0; i < r.count; ++i)
        if (CompareTextNoCase(r.paths[i].c_str(), path) == 0) {
            for (int32_t k = i; k + 1 < r.count; ++k)
                r.paths[k] = r.paths[k + 1];
            --r.count;
            break;
        }
    // The count grows to at most five. When a new path meets a full list, the shift below
    // overwrites index 4, and the oldest path drops out.
    r.count = std::min(r.count + 1, MaxRecentScores);
    for (int32_t k = r.count - 1; k > 0; --k)
        r.paths[k] = r.paths[k - 1];
    r.paths[0] = path;
}

void RecentScoreMenuText(int32_t index, TCHAR* out)
{
    constexpr std::size_t kUnits = 1027;
    std::u16string text;
    if (index >= 0 && index < RecentScoreList.count) {
        TCHAR name[256], extension[256];
        SplitPath(RecentScoreList.paths[index].c_str(), nullptr, nullptr, name, extension);
        // Menu numbers start at 1: index 0 with "/scores/Song.opt" gives "1 Song.opt".
        const std::string number = std::to_string(index + 1) + " ";
        text.assign(number.begin(), number.end());
        text += name;
        text += extension;
    }
    // Cut to 1,026 units, which leaves room for the terminator; an index outside the list writes
    // just the terminator.
    const std::size_t n = std::min(text.size(), kUnits - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
    out[n] = 0;
}
