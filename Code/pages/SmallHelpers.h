// Small helpers of page input used across the program: questions by message key, allocation with a
// message, 16-bit decimal formatting, character classes, byte swapping, the read-cancel poll and the
// two name cleaners.
#pragma once

#include "platform/TChar.h"

#include <atomic>
#include <cstdint>

int AskQuestionF(const char* key, ...);   // 1 yes, 2 no
int AskQuestion(const char* key);
bool AllocOrReport(void*& anchor, int32_t size, const char* key, int mode);
void FormatDecimalWide(TCHAR* buffer, int32_t value);   // buffer of at least 12 units

bool CharHasTypeLatin1(uint32_t code, uint32_t mask);
bool IsAsciiCode(uint32_t code);
bool IsSpaceChar(uint32_t code);
bool IsDigitChar(uint32_t code);
uint16_t SwapBytes16(uint16_t value);

// Reports a write into the score library that failed, naming the file and the cause: the text of
// the system error number, or the given cause when there is no number. The key's message takes
// the cause and then the path ("%s" each).
void ReportLibraryWriteFailure(const char* key, const TCHAR* path, int number, const TCHAR* cause);

// Reading-stop state shared by the reading run and the stages.
extern std::atomic<bool> ReadStopFlag;
extern std::atomic<bool> ReadingActive;
extern std::atomic<bool> InputSuspended;
extern int32_t NextPollTime;
// 1 to go on, 0 to stop; poll 0 starts a run.
int PollReadCancel(int poll);
// The user asked the reading task to stop and it has not ended yet.
bool ReadCancelPending();

constexpr int NameBufferUnits = 2048;
const TCHAR* MakeNameStem(const TCHAR* name);
const TCHAR* MakeScoreTitleFromPageName(const TCHAR* pageName);
void PageListHook();

// Gives the memory the allocator holds free back to the system. A page's read and a document's
// rendering leave their freed blocks scattered among what the score keeps; given back after each,
// a read of many pages stays at the size of one.
void GiveBackFreeMemory();
// Blocks of 4 MB and more (page images and the larger tables) are mapped each for itself
// and go back to the system when freed, rather than staying in the heap among what the score
// keeps, whatever sizes were freed before. Smaller blocks freed at the top of the heap stay with it
// up to 2 MB, for the next blocks of the read to take without mapping their pages again; a page's
// read still gives them back at its end (GiveBackFreeMemory). Set once at start-up.
void MapLargeBlocksApart();
