// The character-sized pieces of ink outside the staves of a page: above the first stave, between
// staves, below the last and left of each system. The outline tracer finds them area by area; the
// result is one box per piece in the Findchars block, which the page-text driver turns into
// TextPiece records for the piece filters and the line finder.
#pragma once

#include "text/BitImage.h"
#include "text/OutlineTracer.h"
#include "score/PageData.h"

#include <cstdint>

constexpr int32_t kTextPieceCapacity = 6000;
constexpr int32_t kFindcharsBlockBytes = kTextPieceCapacity * 8;

struct TextPiece {
    int64_t left = 0;
    int16_t right = 0;    // one past the right column; -1 once taken or removed
    int16_t top = 0;
    int16_t bottom = 0;   // one past the bottom row
    uint8_t ink = 0;      // percentage of ink, set by the sparse-piece filter
};

// The page being read, as the text finder sees it. rowWords is the row length in 32-bit words
// less one. progress (may be null) is the reading task's progress step.
struct TextPageInput {
    const uint8_t* bits = nullptr;
    int32_t rowWords = 0;
    int32_t dpi = 0, width = 0, height = 0;
    void (*progress)() = nullptr;
};

// The Findchars block: entries of left, right (inclusive), top, bottom (inclusive), 16 bits each,
// in the order found, and their count.
extern TraceBox* FindcharsBlock;
extern int32_t FindcharsCount;

// The "Read text" setting as the reading task hands it over.
extern bool ReadTextSetting;

// A new reading run: an allocation failure is shown again once.
void BeginTextReadingRun();
// Allocates a working block of text finding; a failure means no text on this page and shows
// "ER_memrdtx" once per reading run.
bool AllocTextBlock(void*& anchor, int32_t size);

// False only when the user cancelled during tracing. A page without staves, or 3 pixels high or
// wide or less, gives no pieces.
bool Findchars(const TextPageInput& page, const StaffEntry* staves, int32_t staveCount);
bool TraceTextArea(const TextPageInput& page, int32_t left, int32_t top, int32_t right, int32_t bottom);
void FreeFindcharsBlock();

int32_t StaveUpperEdge(const StaffEntry* staves, int32_t i);
int32_t StaveLowerEdge(const StaffEntry* staves, int32_t i);
int32_t StaveTextMargin(const StaffEntry* staves, int32_t i);

// Row y's dense coverage in percent of the page width is above 40 (bytes with 7 or more bits set,
// counted in pairs).
bool IsDenseRow(const TextPageInput& page, int32_t y);

// The TextPiece records of the Findchars block; returns the count.
int32_t TextPiecesFromBlock(TextPiece* pieces);
