// What the page store asks of the score model, the reading task, the page manager and the windows:
// hooks the upper layers install. A hook left null does nothing (or answers "none").
#pragma once

#include <cstdint>

struct StaveSearchJob;

struct PageStoreServices {
    int32_t (*scorePageCount)() = nullptr;                 // pages of the output score
    uint16_t (*scorePageId)(int32_t index) = nullptr;
    int32_t (*scorePageKey)(int32_t index) = nullptr;
    int32_t (*newUniquePageId)() = nullptr;                 // a page key no page uses yet
    bool (*autoReadAlways)() = nullptr;                     // the setting "Auto Read Always"
    void (*sortPageEntries)() = nullptr;                    // the page manager's sort
    int32_t (*scorePageOfPage)(int32_t index) = nullptr;    // index from 0 of its score page, -1 none
    void (*readPageIntoScoreAt)(int32_t index, int32_t positionFrom1, bool noQuestion) = nullptr;
    void (*showScannedImage)(bool fit) = nullptr;
    void (*closeScannedWindow)() = nullptr;
    void (*retitleScannedWindow)() = nullptr;
    void (*relayoutOutputView)() = nullptr;
    bool (*loadFirstQueuedImage)() = nullptr;               // the image of the file being opened
    bool (*scannerPreviewShown)() = nullptr;
    bool (*markedAsHandwriting)() = nullptr;                // set by page preparation
    void (*fillPageList)() = nullptr;                       // when the page-list box is open
    int32_t (*readingPageIndex)() = nullptr;                // the page the reading task reads, -1 none
    void (*revealPageEntry)(int32_t index) = nullptr;       // the page manager scrolls to the entry
    void (*clearDeferredImageCount)() = nullptr;            // the scanned-page window's deferred image
    void (*clearPageImageEdges)() = nullptr;                // two top and bottom rows of the image
    int32_t (*findPageStaves)(StaveSearchJob& job) = nullptr;  // stave search of the job; staves found
    void (*pruneExpiredPages)() = nullptr;                  // after the index was read
    void (*layoutPageManager)() = nullptr;
};
extern PageStoreServices PageStoreHooks;
