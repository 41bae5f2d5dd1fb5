// Putting a read page into the score: every reading stream is spliced into the score stream of its
// slot at the start of the score page the page goes before, the page index and page table make room
// for it, and the page record is marked read. All or nothing: every stream gets its room first, so a
// failure leaves the score as it was and the page unread.
#pragma once

#include <cstdint>

// For each score stream slot 0-64: room for 128 more bytes, one final end item removed, and the
// stream's length stored as the start of the last page. False at the first slot without room.
bool DropTrailingStreamEnds();
// Frees the reading stream of a slot and sets its length to 0; ResetReadStreams does it for 0-64.
void FreeReadStream(int slot);
void ResetReadStreams();

// The splice itself: the reading streams go into the score before 1-based page insertPage (the
// page count + 1 appends). False, with the score's streams, page count and tables unchanged, when
// the score is full, a reading stream is damaged ("ER_pagenotread") or memory runs short
// ("MGS_memtask"); the reading streams are freed on success.
bool SpliceReadPageIntoScore(int32_t insertPage, uint16_t pageId, int16_t pageField, int32_t pageKey);

// What follows a splice on the main thread, before the page record is marked read: the score is
// marked changed, the staff names of slots the output page lacks (all of them on the first page)
// are copied to it, and on the first page the page's staff metrics become the score's.
void AdoptReadPageIntoOutput(bool firstPage);
// The steps after the page record is marked read: the prevailing time signature, the page size
// in tenths of a millimetre (the score's too on its first page), the output view's drawn items
// emptied, the page's data files written, the page list renumbered and sorted, the score backed up.
// Installed as the main thread's page-inserted step by InstallReadPageInsertion.
void FinishInsertedPage();
// The 1-based score page the last page spliced went to (0 before any): the page whose data the
// reading page's save writes.
int32_t InsertedReadPagePosition();
void InstallReadPageInsertion();

// The handler of the reader's insert-page event (main thread, once per page read): inserts the page
// when it has content and was not stopped, marks its record read or unread, and posts the end of
// the read.
void InsertReadPageIntoScore();
