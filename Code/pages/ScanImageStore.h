// The stored scan of a page: the run-length coding of the working image's sprite area, the
// "Compressed" file form and the loader that makes a stored page the current image again.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

struct SpriteArea;

constexpr int32_t kScanRunRoom = 1024;   // bytes of room the caller adds after the capacity

// Codes the source; the destination holds capacity + kScanRunRoom bytes. On success capacity
// becomes the stream's length.
bool CompressScanRuns(const uint8_t* source, int32_t length, uint8_t* destination, int32_t* capacity);
// Decodes the whole stream into exactly length bytes; false when the stream is damaged (it would
// write past length, fills less than length, or ends inside a code or a verbatim span).
bool ExpandScanRuns(const uint8_t* stream, int32_t streamLength, uint8_t* destination, int32_t length);

// The stored length of an area: up to the end of its sprite's pixel rows (0 when not sound).
int64_t ScanAreaLength(const SpriteArea* area);
// Writes the "Compressed" form of the area. NotCoded when memory or the coding failed (the caller
// stores the image another way); NotWritten when the file could not be written, with the system
// error number in *cause (0 when unknown). Nothing is reported and, failing, nothing is replaced.
enum class ScanStoreOutcome { Stored, NotCoded, NotWritten };
ScanStoreOutcome WriteCompressedScan(SpriteArea* area, const TCHAR* path, int* cause);

// Which page's scan the working image (CurrentPageImage) holds, by the page's id: set by every load
// of a stored scan and by the storing of a page's image, none (kNoWorkingImagePage) while there is
// no working image or it is no stored page's yet (a page being opened or scanned). The page
// store's current page is not this: a quick page turn moves it before the scan is loaded.
constexpr int32_t kNoWorkingImagePage = -1;
int32_t WorkingImagePage();
// Whether the working image holds the scan of the page at the index.
bool WorkingImageIsScanOf(int32_t index);
// The area becomes the working image, the scan of the page of the id (or of none); the old image
// is freed unless it is the area itself. Its grey companion is the caller's.
void SetWorkingImage(SpriteArea* area, int32_t pageId);
// The working image and its grey companion are freed: no page's scan is held.
void FreeWorkingImage();

// Makes the stored image of the page at the index the working image (with its companion image when
// one is stored) and the page the current page, then loads page data into OutputPageData: with
// pageData that page's data file, without it the output score's current page. False when the file
// cannot be read, memory runs short (reported) or the stored stream is damaged (the caller shows
// "ER_mempi").
bool LoadScanImage(int32_t index, bool pageData);

// The stored image of the page at the index in a new block of its own (the caller frees it with
// Block_Free), leaving the working image, the current page and its data as they are. Null when the
// file is missing, cannot be read, memory runs short or the stream is damaged; nothing is reported.
SpriteArea* ReadStoredScan(int32_t index);
// The stored scan of a page by its id, in a block of its own that the caller frees (Block_Free);
// null when the file is missing, unreadable or damaged. Touches no working image or page state,
// so the reading task may call it.
SpriteArea* LoadStoredScan(uint16_t pageId);
// The page's stored companion grey image for a page of the given size, or null when none is stored.
SpriteArea* LoadStoredGreyScan(uint16_t pageId, int32_t width, int32_t height);
