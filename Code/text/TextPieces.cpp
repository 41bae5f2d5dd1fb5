/*
 * Collects boxes of character-sized ink from the parts of a page outside its staves. Findchars
 * works out the usable page bounds, then traces the areas in turn: above the first stave, between
 * neighbours, below the last, and left of each system. All areas share one tracer state whose box
 * array is the Findchars block. The count is published only after the last area, so a cancelled
 * run leaves it at 0 and TextPiecesFromBlock then yields nothing.
 */
#include "text/TextPieces.h"

#include "text/TextNotices.h"

#include "pages/SmallHelpers.h"
#include "platform/MemoryBlocks.h"

#include <algorithm>
#include <array>
#include <bit>

TraceBox* FindcharsBlock = nullptr;
int32_t FindcharsCount = 0;
bool ReadTextSetting = true;

namespace {

TraceContext Tracer;
TraceDirectionTable Directions;

const std::array<uint8_t, 256> BitCounts = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = uint8_t(std::popcount(unsigned(i)));
    return t;
}();

bool DenseByte(uint8_t b) { return BitCounts[b] >= 7; }

const uint8_t* Row(const TextPageInput& page, int32_t y)
{
    // rowWords is one less than the words in a row, hence the extra 4: a value of 77 gives 312
    // bytes. The 64-bit product keeps large offsets from overflowing.
    return page.bits + (int64_t(page.rowWords) * 4 + 4) * y;
}

// Share, in percent of rows 1 to H - 3, of the rows whose byte at column x holds ink (any, or
// dense only).
int32_t ColumnShare(const TextPageInput& page, int32_t x, bool denseOnly)
{
    int32_t count = 0;
    for (int32_t y = 1; y <= page.height - 3; ++y) {
        const uint8_t b = Row(page, y)[x >> 3];
        if (denseOnly ? DenseByte(b) : b != 0)
            ++count;
    }
    // The loop visits exactly height - 3 rows, so a fully inked column gives 100. The height must
    // be above 3, which Findchars checks first.
    return int32_t(int64_t(count) * 100 / (page.height - 3));
}

void Progress(const TextPageInput& page)
{
    if (page.progress)
        page.progress();
}

}  // namespace

bool AllocTextBlock(void*& anchor, int32_t size)
{
    // The reading task shows no box itself: the notice goes to the main thread, once per run.
    if (AllocOrReport(anchor, size, nullptr, 0))
        return true;
    ShowTextNoticeOnce(TextNotice::Memory);
    return false;
}

void FreeFindcharsBlock() { Block_Free(reinterpret_cast<void*&>(FindcharsBlock)); }

int32_t StaveUpperEdge(const StaffEntry* staves, int32_t i)
{
    const StaffEntry& s = staves[i];
    // StaveLowerEdge adds the stave height to controlY and controlThird, so both are heights of
    // the upper edge; the least of the three is its highest point.
    return std::min({int32_t(s.top), int32_t(s.controlY), int32_t(s.controlThird)});
}

int32_t StaveLowerEdge(const StaffEntry* staves, int32_t i)
{
    const StaffEntry& s = staves[i];
    const int32_t h = s.bottom - s.top;
    return std::max({int32_t(s.bottom), s.controlY + h, s.controlThird + h});
}

int32_t StaveTextMargin(const StaffEntry* staves, int32_t i)
{
    const StaffEntry& s = staves[i];
    if (s.lineCount == 4 || s.lineCount == 6)
        return 0;
    return int32_t(float(s.bottom - s.top) * 0.25f + 0.5f);
}

bool IsDenseRow(const TextPageInput& page, int32_t y)
{
    const uint8_t* row = Row(page, y);
    const int64_t rowBytes = int64_t(page.rowWords) * 4 + 4;
    int32_t coverage = 0;
    // Takes 16 pixels per step and stays inside the row's bytes. With a width of 1603, 40 dense
    // pairs make 640 pixels, exactly 40 percent, and fail; 41 pairs pass.
    for (int32_t k = 0; 16 * k < page.width - 2 && 2 * k + 1 < rowBytes; ++k)
        if (DenseByte(row[2 * k]) && DenseByte(row[2 * k + 1]))
            coverage += 16;
    return int64_t(coverage) * 100 / (page.width - 3) > 40;
}

bool TraceTextArea(const TextPageInput& page, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // A full table counts as success: the boxes found so far are kept and further areas are
    // skipped.
    if (Tracer.boxCount > kTextPieceCapacity - 1)
        return true;
    const int32_t q = page.dpi / 50;
    Tracer.left = std::max(left, q);
    Tracer.top = std::max(top, q);
    Tracer.right = std::min(right, page.width - q);
    Tracer.bottom = std::min(bottom, page.height - q);
    // Worked out on each call because Findchars lowers the size limits after the first area: at
    // 300 dpi 3 * (400 + 100) = 1500, then 3 * (300 + 75) = 1125.
    Tracer.maxSteps = 3 * (Tracer.maxWidth + Tracer.maxHeight);
    Tracer.maxBoxes = kTextPieceCapacity;
    Tracer.dpi = page.dpi;
    if (Tracer.left > Tracer.right || Tracer.top > Tracer.bottom)
        return true;
    BitImage image{page.bits, page.rowWords, page.width, page.height};
    TracePixelOutline(Tracer, Directions, image);
    return Tracer.cancelled == 0;
}

bool Findchars(const TextPageInput& page, const StaffEntry* staves, int32_t n)
{
    if (!ReadTextSetting)
        return true;
    // Done before the early returns below, so a page without staves does not show the previous
    // page's pieces.
    FreeFindcharsBlock();
    FindcharsCount = 0;
    // Every bound below reads rows 1 to H - 3 and divides by H - 3 or W - 3; with no stave there is
    // nothing to place the areas by.
    if (n <= 0 || !staves || !page.bits || page.width <= 3 || page.height <= 3)
        return true;
    void* anchor = nullptr;
    // A failure means no text on this page only: the music is still read and "Read text" stays on
    // for the next page; the message is shown once per run.
    if (!AllocTextBlock(anchor, kFindcharsBlockBytes))
        return true;
    FindcharsBlock = static_cast<TraceBox*>(anchor);

    const int32_t dpi = page.dpi, W = page.width, H = page.height, q = dpi / 50;
    InitTraceDirectionTable(Directions);
    Tracer = TraceContext{};
    Tracer.boxes = FindcharsBlock;
    Tracer.boxCount = 0;
    Tracer.minWidth = Tracer.minHeight = 0;
    Tracer.maxWidth = dpi * 4 / 3;
    Tracer.maxHeight = dpi / 3;

    int32_t xmin = staves[0].left, xmax = staves[0].right;
    for (int32_t i = 1; i < n; ++i) {
        xmin = std::min(xmin, int32_t(staves[i].left));
        xmax = std::max(xmax, int32_t(staves[i].right));
    }
    int32_t leftBound = 1;
    // Walks left in 8-pixel steps from a quarter inch outside the leftmost stave. A byte column
    // with ink in more than 30 percent of the rows ends the search, and the area starts one byte
    // to its right.
    for (int32_t x = xmin - dpi / 4; x >= 2;) {
        if (ColumnShare(page, x, false) > 30) {
            leftBound = x + 8;
            break;
        }
        if (x <= 9)
            break;
        x -= 8;
    }
    int32_t rightBound = W - 2;
    for (int32_t x = xmax + dpi / 4; x < W - 2; x += 8)
        if (ColumnShare(page, x, true) > 30) {
            rightBound = x - 8;
            break;
        }

    const int32_t top0 = StaveUpperEdge(staves, 0), m0 = StaveTextMargin(staves, 0);
    // The search for a dense row (a black scan border) starts above the stave: from inside its
    // margin it would meet the stave's own top line and leave no room above the stave.
    int32_t topBound = 1;
    for (int32_t y = std::min(top0 - q, H - 3); y >= 2; --y)
        if (IsDenseRow(page, y)) {
            topBound = y;
            break;
        }
    if (!TraceTextArea(page, leftBound, topBound, rightBound, top0 + m0))
        return false;
    Tracer.maxWidth = dpi;
    Tracer.maxHeight = dpi / 4;

    // With two or more staves, n / 2 lies between 1 and n - 1, so the loop reports its halfway
    // step once; a single stave never enters the loop and reports here instead.
    if (n == 1)
        Progress(page);
    for (int32_t i = 1; i < n; ++i) {
        if (i == n / 2)
            Progress(page);
        // The area begins at the staves' own left edge; ink further left is traced per system in
        // the last loop.
        const StaffEntry &a = staves[i - 1], &b = staves[i];
        if (!TraceTextArea(page, std::min(a.left, b.left) + q, StaveLowerEdge(staves, i - 1),
                           std::max(a.right, b.right) - q, StaveUpperEdge(staves, i) + StaveTextMargin(staves, i)))
            return false;
    }

    const int32_t lowest = StaveLowerEdge(staves, n - 1);
    int32_t bottomBound = H - 1;
    for (int32_t y = std::max(lowest + q, 1); y < H - 1; ++y)
        if (IsDenseRow(page, y)) {
            bottomBound = y;
            break;
        }
    if (!TraceTextArea(page, leftBound, lowest, rightBound, bottomBound))
        return false;

    int32_t up = std::max(1, StaveUpperEdge(staves, 0) - dpi / 10);
    int32_t low = std::min(StaveLowerEdge(staves, 0) + dpi / 10, H - 2);
    int32_t xm = staves[0].left, system = staves[0].system;
    // Gathers neighbouring staves of one system and traces to their left when the system changes;
    // the extra pass at i == n closes the last one. For systems 1, 1, 2 the passes extend the
    // first, trace it, then trace the second. Where no room is left, TraceTextArea gets an empty
    // area and returns true.
    for (int32_t i = 1; i <= n; ++i) {
        if (i < n && staves[i].system == system) {
            xm = std::min(xm, int32_t(staves[i].left));
            low = StaveLowerEdge(staves, i);
            continue;
        }
        if (!TraceTextArea(page, leftBound + q, up - q, xm - q, low + q))
            return false;
        if (i < n) {
            up = StaveUpperEdge(staves, i);
            xm = staves[i].left;
            low = StaveLowerEdge(staves, i);
            system = staves[i].system;
        }
    }
    FindcharsCount = Tracer.boxCount;
    Progress(page);
    return true;
}

int32_t TextPiecesFromBlock(TextPiece* pieces)
{
    for (int32_t i = 0; i < FindcharsCount; ++i) {
        const TraceBox& b = FindcharsBlock[i];
        // The block's right and bottom are inclusive while a piece's are one past, so columns 5 to
        // 14 become 5 and 15. The caller's array must hold FindcharsCount records.
        pieces[i] = TextPiece{b.left(), int16_t(b.right() + 1), int16_t(b.top()), int16_t(b.bottom() + 1), 0};
    }
    return FindcharsCount;
}
