// The pages of the output score: the per-page tables, the current page and its staff table, and
// the operations that change pages — showing a page, making it current, loading and saving its
// page data file, deleting a page, emptying the score — with the smaller look-ups around them.
#pragma once

#include "score/PageData.h"
#include "score/PageDataFile.h"
#include "score/StaveStreams.h"

#include <cstdint>

struct ScorePageEntry {
    uint16_t id = NoPageId;   // names the page's data folder and file; NoPageId: none
    int16_t resolution = 0;   // dots per inch of the scan
    int32_t key = -1;         // key of the page-list entry the page was read from
};

extern ScorePageEntry ScorePageTable[MaxScorePages];
// Per page: the page key under which its data was last saved with a new stamp (-1: never).
extern int32_t SavedPageKeys[MaxScorePages];
extern int32_t LayoutStamp[MaxScorePages];
extern bool PageHasNoBoxes;
extern bool CurrentPageHasScan;
// The score has changes not yet saved.
extern bool ScoreModified;
extern int32_t ScorePageWidth, ScorePageHeight;
extern int32_t ScoreStaffHeight, ScoreStaffWidth;
// The current page's staff table as its file holds it (never shifted by the page offset).
extern StaffEntry CurrentPageStaves[PageStaffEntries];
extern int32_t CurrentPageStaffCount;

// Empties every table of this file and the page records, with the page count and the current
// page (tests and start-up).
void ResetScorePages();

// Free bytes at or below which saving page data warns ("ER_discspcr").
constexpr int64_t LowDiscSpaceBytes = 0x3FFFFF;

bool ShowPage(int32_t page, bool backupFlag, bool refreshWindow, bool defer);
int32_t SetCurrentPage(int32_t page, int32_t staff, int32_t offset, PageData* pageData);
// Loads the data file of the current score page (or of a page-list entry) into pageData (null:
// OutputPageData). A file that is missing or damaged leaves a page with no staves and no boxes.
void LoadPageData(bool fromPageList, bool noTableCopy, PageData* pageData, int32_t pageListIndex = -1);
// Writes the data file of the current score page (pageData null) or of the reading page's score
// page. True when nothing was to be written or the file was written; false after reporting a
// file that could not be written.
bool SavePageData(bool newStamp, bool temporary, PageData* pageData);
// A score page's data as a record of its own, for laying the page out away from view: what
// LoadPageData makes of it for the output page as it comes up (the page's resolution, its boxes
// only when they were saved with its present layout), with the score's part of the record (its
// streams, staff count and staff names) as the output page has it. The output page, the current
// page's staff table, its flags and the window's sizes stay as they are. `fileStaves` (room for
// PageStaffEntries) gets the staff table as the file holds it, unshifted. False for a page outside
// the score or without a data file's id; a page whose file is missing gets no staves and no boxes.
bool LoadScorePageRecord(int32_t page, PageData& record, StaffEntry* fileStaves, int32_t* fileStaffCount);
// The score page has a working copy of its data file ("TDir"), which reads take before its
// permanent file.
bool ScorePageHasWorkingCopy(int32_t page);
// Writes a record that LoadScorePageRecord made as that score page's data file (its stamp kept),
// with the staff table as the file held it; as SavePageData otherwise.
bool SaveScorePageRecord(int32_t page, const PageData& record, const StaffEntry* fileStaves, int32_t fileStaffCount,
                         bool temporary);
// The page-list entry's data is a handwriting score (the top bit of its flags); false for a
// negative index. IsCurrentPageHandwritten asks it of the current page-list index.
bool IsHandwrittenPage(int32_t pageListIndex);
bool IsCurrentPageHandwritten();
void DeletePage(bool silent, int32_t* pageListIndex = nullptr);
// Empties the whole score (false: the user cancelled, or a page is being read). With
// keepPageEntries the page-list entries of its pages stay read, as pages of no score: the score
// laid out again from them (the rescore) is made of those pages.
bool DiscardScore(const char* questionKey, bool clearUndo, bool ask, bool keepPageEntries = false);
int32_t newUniquePageId();
void MakeDisplayStaffTable(bool noShift);
int32_t FindDrawnItemAtPoint(int32_t x, int32_t y, int32_t minimumSize, const PageData* pageData);
int32_t StaffLineYAt(const StaffEntry& entry, int staffIndex, int line, int32_t x);
int32_t StaffTopYAt(const StaffEntry& entry, int staffIndex, int32_t x);
// Called by the handwriting conversion once it has filled a page; nothing is to be done.
void HandwritingPageFilled();
