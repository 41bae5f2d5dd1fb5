// Page data files: the staves, line shapes, symbol boxes and page size of one page in the score
// library (formats 0 to 7; the score writes 7, the page list 6), their folder and file names, and
// the whole-file reads and safe writes that the score file and the page store share.
#pragma once

#include "platform/TChar.h"
#include "score/PageData.h"

#include <cstdint>
#include <vector>

constexpr int PageDataFileVersion = 7;
constexpr int PageStavesFileVersion = 6;   // the page list's form: staves only
constexpr uint16_t LargestPageId = 0xFFFE;

// Four lower-case hex digits of the value into text (5 units); 0xFFFF or more and negative values
// give "ffff".
void FormatPageFolderId(TCHAR* text, int32_t value);

// The data file of a page id: library + "TDir" (temporary) or "Dir" + id / 32 + "/Data" + id.
// False when no library path is installed. With makeFolder the folder is created when missing.
bool PageDataFilePath(TCHAR* out, uint16_t pageId, bool temporary, bool makeFolder = false);

// Moves a staff entry's ends, top, bottom and curve point by a page offset (16-bit additions).
void ShiftStaffEntry(StaffEntry& entry, int32_t dx, int32_t dy);
// Moves the staves back onto the scan by the page offset the score's form of the file applied (the
// output page's drawing shift) and clears the offset: the scanned-page window and the reading task
// work on the scan itself.
void PutStavesOnScan(PageData& data);
// The other way: staves that lie where the scan has them are moved by the record's page offset,
// which stays set, as the output page that shares the record draws them.
void MoveStavesByPageOffset(PageData& data);

// What a page data file holds beyond the PageData fields it fills.
struct PageDataFileFacts {
    int version = 0;
    int32_t stamp = 0;
    bool hasPageFields = false;   // page size, offset and rectangle values (format 2 and later)
};

// Decodes a page data file into `out`: staff table (at most 64 entries kept, the rest read and
// dropped) with shapes, rectangles (at most 4,096 kept) with their values, page size and offset.
// False for an unknown format or bytes that end before the fields they announce; `out` may then
// hold part of the file and must not be used.
bool DecodePageDataFile(const uint8_t* data, std::size_t size, PageData& out, PageDataFileFacts& facts);

// A format-7 file of the page's rectangles and the given staff table, stamp and page offset.
std::vector<uint8_t> EncodePageDataFile(const PageData& page, const StaffEntry* staves, int32_t staffCount,
                                        int32_t stamp, int32_t offsetX, int32_t offsetY);

// A format-6 file as the page list writes it: the staff table with its shapes, no rectangles, the
// stamp, and zeros for the page size and offset.
std::vector<uint8_t> EncodePageStavesFile(const PageData& page, const StaffEntry* staves, int32_t staffCount,
                                          int32_t stamp);

// The whole file into bytes (at most maxBytes); false when it cannot be opened or read completely,
// with the system error in failure (EISDIR: not a plain file, EFBIG: larger than maxBytes).
bool ReadWholeFile(const TCHAR* path, std::vector<uint8_t>& bytes, std::size_t maxBytes, int* failure = nullptr);
// The same, the file's bytes appended to those already there (kept as they were on failure).
bool AppendWholeFile(const TCHAR* path, std::vector<uint8_t>& bytes, std::size_t maxBytes, int* failure = nullptr);
// The size of the plain file at the path; 0 when there is none (or it is something else).
std::size_t PlainFileSize(const TCHAR* path);
// Writes the bytes through a temporary file beside the target and renames it over the target once
// every write, the flush and the close succeeded; false (target untouched) otherwise. The
// temporaries that saves of the file killed part way left are removed first.
bool WriteFileSafely(const TCHAR* path, const std::vector<uint8_t>& bytes, int32_t fileType);
// Writes a working copy that is made again from the score file whenever it is lost: like
// WriteFileSafely, but with no sync; a failed write keeps the old copy and answers false.
bool WriteWorkingFile(const TCHAR* path, const std::vector<uint8_t>& bytes, int32_t fileType);
// Writes a file that only this run of the program reads back (an undo step): like WriteWorkingFile,
// whole or not at all and with no sync, and never renamed over the old file (that is moved aside
// first and removed once the new one is in place).
bool WriteSessionFile(const TCHAR* path, const std::vector<uint8_t>& bytes, int32_t fileType);
