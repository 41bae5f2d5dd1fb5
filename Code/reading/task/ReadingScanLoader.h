// The reading task's loader of the page it reads: the page's stored scan, its grey companion and
// its stored stave table, taken in by the page's id so that nothing of the page list is needed.
#pragma once

#include <cstdint>

struct PageData;
struct ReadingPageImage;

// Fills image and the page data's image fields and stave table from the page's stored files. False
// when the scan is missing, unreadable, damaged or not a 1-bit page; then neither is changed. The
// resolution is left to the caller (the page record's).
bool LoadReadingPageScan(uint16_t pageId, ReadingPageImage* image, PageData* pageData);

// Main thread: loads the stored scan of the page-list entry into the page data's scan area
// (imageBlocks[0], the old one freed), with its name, size, the record's resolution and the stored
// stave table. False, nothing changed, when the index or the scan is not to be had.
bool LoadScanOfPage(PageData* pageData, int32_t index);
