// The two halves of a file drop onto a view: accepting the drag, and handing the dropped files to
// the page store's open queue.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <string>
#include <vector>

// What a drag offers, as the view found it on the drag's data.
struct FileDragInfo {
    bool sourceAllowsCopy = false;
    bool offersUrls = false;                 // addresses of any kind, files among them
    std::vector<std::u16string> fileNames;   // the local files, in order
};

enum : int32_t { DragOperationNone = 0, DragOperationCopy = 4 };

// Copy when the source allows copying and the drag offers file names or addresses; else none.
int32_t AcceptFileDrag(const FileDragInfo& drag);
// Brings the program to the front and queues the dropped files; answers true.
bool OpenDroppedFiles(const FileDragInfo& drag);

// The page store's open queue, installed by it at start-up.
struct OpenQueueHooks {
    // Queues a file of a kind the page store opens; sets queued when it did, full once it holds
    // its 400 files.
    void (*queueFileToOpen)(const TCHAR* path, bool* queued, bool* full) = nullptr;
    int32_t (*queuedCount)() = nullptr;
    void (*setOpeningSeveral)(bool several) = nullptr;
    void (*openPendingFiles)() = nullptr;
};
void InstallOpenQueueHooks(const OpenQueueHooks& hooks);
void ResetOpenQueueHooks();
