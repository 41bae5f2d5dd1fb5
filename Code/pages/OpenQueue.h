// The open queue every document from outside goes through (opened from the desktop, chosen in the
// open panel, dropped on a window): admitting known kinds, opening them in order of their paths by
// the reader of each kind; and the list of the five score files used last.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int MaxOpenQueueEntries = 400;

// The file-type numbers that decide how an entry is opened; 0: handled.
enum OpenFileKind : int32_t {
    OpenFileHandled = 0,
    OpenFileBitmap = 0x69C,
    OpenFileTiff = 0x69F,
    OpenFileJpeg = 0x6A7,
    OpenFilePdf = 0x6A2,
    OpenFileScore = 0x13B,
    OpenFileProject = 0x6A3,
};

struct OpenQueueEntry {
    std::u16string path;
    std::u16string type;   // stands in for the extension when the path has none (".pdf" for rendered pages)
};

struct OpenQueueState {
    std::vector<OpenQueueEntry> entries;   // entry 0 is the one being opened
    bool opening = false;                  // OpenPendingFiles is working through the queue
    bool several = false;                  // a whole selection of more than one file was queued
};
extern OpenQueueState OpenQueue;
extern int32_t OpenFileType;           // of the entry being opened
extern std::u16string OpenEntryPath;   // the path the open action receives

// Queues the file when its extension (or, without one, the kind its first bytes show) is one we
// open: ".tif", ".tiff", ".pdf", ".opt", ".jpg", ".jpeg", ".vlm", ".bmp". full (may be null) is set
// once this file made the 400th entry; a file offered to a full queue is not queued.
void QueueFileToOpen(const TCHAR* path, bool* queued, bool* full);
// Whether an entry can be inserted: the queue holds 400 files besides entry 0, the one being opened.
bool OpenQueueCanInsert();
// Inserts an entry at the position (later entries move back); false when the queue is full.
bool InsertIntoOpenQueue(std::size_t position, const std::u16string& path, const std::u16string& type);
// The extension's kind, compared without regard to case (".zxh", ".rip", ".qxi" included); 0 none.
int32_t OpenFileKindOfExtension(const TCHAR* extension);
// The extension of the path after its last '/', or the kind its first bytes show.
std::u16string OpenExtensionOf(const TCHAR* path, const std::u16string& type);
// Sorts the queue by path, opens every entry (entries an action inserts behind entry 0 too) and
// empties it. A stop request (Escape) drops the rest.
void OpenPendingFiles();
void OpenQueuedFile(const OpenQueueEntry& entry);
bool OpenScoreDocument(const TCHAR* path);

// What opening needs of the subsystems above; an empty entry does nothing (answers false).
struct OpenQueueActions {
    bool (*openProject)(const TCHAR* path) = nullptr;         // project / handwriting score, then transcription
    void (*importPageDocument)(const TCHAR* path) = nullptr;  // a scanned-page document into the page list
    bool (*scannedWindowOpen)() = nullptr;
    void (*refreshPageWindows)() = nullptr;
    void (*autoSaveScore)(bool forced, bool keepPageData) = nullptr;
    void (*continueReadingRun)() = nullptr;
    void (*loadImageFilePages)() = nullptr;                   // entry 0 as pages (set by default)
    bool (*loadPdf)(const TCHAR* path, bool quiet) = nullptr; // entry 0's PDF document (set by default)
};
OpenQueueActions& OpenQueueServices();
// Back to the defaults: only the image and PDF loaders installed.
void ResetOpenQueueServices();
// Installs the queue behind the window layer's drop handler.
void InstallOpenQueue();
void ResetOpenQueue();

// ---- The five score files used last, newest first, no duplicates (without regard to case) ------
constexpr int MaxRecentScores = 5;
struct RecentScoreState {
    std::u16string paths[MaxRecentScores];
    int32_t count = 0;
};
extern RecentScoreState RecentScoreList;
void RememberRecentScore(const TCHAR* path);
// "%d %s%s": index + 1, the file's name and its extension; empty beyond the list. out: 1,027 units.
void RecentScoreMenuText(int32_t index, TCHAR* out);
