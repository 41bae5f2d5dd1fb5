/*
 * Clears staff lines from a one-bit page image while sparing the columns where other ink seems to
 * cross them, and measures the page's staves for the reading and the score. Each staff line is
 * walked column by column; its ink runs wait in a batch that is cleared once enough joined columns
 * look like bare line. The page metrics go into the record Interpretation() returns, and the
 * score's staff heights are copied from there. ReadingStrip does the page-wide work at stave 0, so
 * that stave has to be processed first.
 */
#include "reading/interpretation/PageStaffMetrics.h"

#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffLineShapes.h"
#include "reading/task/StaveStrips.h"
#include "reading/interpretation/StreamPasses.h"

#include "pages/SmallHelpers.h"
#include "platform/MemoryBlocks.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/VoiceColumns.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// The rows the lines are erased in: the strip, or the page itself.
struct StripRows {
    uint8_t* bytes = nullptr;
    int64_t rowBytes = 0;
    int32_t width = 0, height = 0;
    // Null without a grey companion; then only the one-bit rows change.
    uint8_t* grey = nullptr;
    int64_t greyRowBytes = 0;

    // The lowest bit of a byte is its leftmost pixel: x = 10 is bit 2 of byte 1 in its row.
    bool ink(int32_t x, int32_t r) const
    {
        return x >= 0 && r >= 0 && x < width && r < height && ((bytes[rowBytes * r + (x >> 3)] >> (x & 7)) & 1);
    }
    // Unlike ink, this has no bounds test: the pixel must come from a run LineRun found inside the
    // rows.
    void clear(int32_t x, int32_t r) const { bytes[rowBytes * r + (x >> 3)] &= uint8_t(~(1u << (x & 7))); }
    uint8_t& greyAt(int32_t x, int32_t r) const { return grey[greyRowBytes * r + x]; }
};

// One ink run waiting to be cleared; top and bottom are strip rows, both inclusive.
struct Column {
    int32_t top, bottom, x;
};

// The vertical ink run through the line pixel at strip row r (or the row above or below it when
// that one is white), at most reach rows either side. False when none of the three is ink.
bool LineRun(const StripRows& s, int32_t x, int32_t r, int32_t reach, int32_t* G, int32_t* H)
{
    if (x < 0 || x >= s.width)
        return false;   // no pixel of the column is ink
    // The column's byte and bit found once for the walk along it.
    const uint8_t* const column = s.bytes + (x >> 3);
    const uint8_t bit = uint8_t(1u << (x & 7));
    const auto ink = [&](int32_t row) { return row >= 0 && row < s.height && (column[s.rowBytes * row] & bit) != 0; };
    int32_t p = r;
    if (!ink(p)) {
        if (ink(p - 1))
            p = p - 1;
        else if (ink(p + 1))
            p = p + 1;
        else
            return false;
    }
    // The limit counts from p, the ink pixel found, not from r: with p = 40 and reach = 9 the run
    // covers at most rows 31 to 49.
    int32_t g = p, h = p;
    while (p - (g - 1) <= reach && ink(g - 1))
        --g;
    while ((h + 1) - p <= reach && ink(h + 1))
        ++h;
    *G = g;
    *H = h;
    return true;
}

void EraseBatch(const StripRows& s, const std::vector<Column>& batch)
{
    for (const Column& c : batch) {
        for (int32_t r = c.top; r <= c.bottom; ++r)
            s.clear(c.x, r);
        if (!s.grey)
            continue;
        // The line's grey fringe goes too, at most two rows on each side and only while the value
        // falls strictly. With 200 at the run's edge and 90, 40, 10 beyond it, the 90 and 40 are
        // cleared and the 10 stays; a rise stops the widening, so a neighbouring mark is not eaten
        // into.
        int32_t top = c.top, bottom = c.bottom;
        for (int32_t n = 0; n < 2 && top - 1 >= 1 && s.greyAt(c.x, top - 1) < s.greyAt(c.x, top); ++n)
            --top;
        for (int32_t n = 0; n < 2 && bottom + 1 <= s.height - 2 && s.greyAt(c.x, bottom + 1) < s.greyAt(c.x, bottom); ++n)
            ++bottom;
        for (int32_t r = std::max(0, top); r <= bottom && r < s.height; ++r)
            s.greyAt(c.x, r) = 0;
    }
}

// Erases line i of stave n in the rows s, which begin at page row first.
void EraseLine(const StripRows& s, const TStaveRecord* staves, int32_t n, int32_t i, int32_t first, double gap,
               int32_t g)
{
    const TStaveRecord& r = staves[n];
    // With gap = 20 and thickness 3: f = min(12, 6) = 6, thin = 4, hyst = 1, half = 10 and reach =
    // 9. A run of up to 4 rows is then plain line, 5 rows is doubtful, and 6 or more is taken for
    // a symbol.
    const int32_t U = std::max<int32_t>(1, r.thickness);
    const int32_t f = std::min(int32_t(3 * gap / 5 + 0.5), 2 * U);
    const int32_t fmax = std::max(f, 3);
    const int32_t thin = U + std::max(1, (U + 1) / 4);
    const int32_t hyst = int32_t(std::max(U / 2 + 0.5, 1.0));
    const int32_t half = int32_t(0.5 * gap);
    const double M = r.right - 0.5 * gap;
    const int32_t unit = Interpretation().StaffUnit;
    const int32_t reach = 3 * U;
    const int32_t x0 = std::max<int32_t>(0, r.left), x1 = std::min<int32_t>(r.right, s.width);
    std::vector<Column> batch;
    batch.reserve(size_t(std::max(g, 0)) + 2);
    int32_t k = 0, side = 0;
    bool v = true;
    // Turns the line's page row at x into a strip row. The strip's first and last rows are
    // refused, so the rows above and below the line both exist.
    auto rowAt = [&](int32_t x, int32_t* row) {
        const int32_t y = r.top + GetStaffLineYRounded(staves, n, i, x);
        *row = y - first;
        return !(y <= first || y - first >= s.height - 1);
    };
    for (int32_t x = x0; x < x1; ++x) {
        int32_t row, G, H;
        if (!rowAt(x, &row))
            continue;
        // A break in the line gives up the waiting columns: their ink stays, and the count of
        // joined columns starts again.
        if (!LineRun(s, x, row, reach, &G, &H)) {
            batch.clear();
            k = 0;
            continue;
        }
        // A run this tall is more than the line, so it stays together with the columns waiting
        // just before it. Clearing v makes the plain columns after it wait a little longer.
        if (H - G + 1 >= fmax) {
            batch.clear();
            k = 0;
            v = false;
            continue;
        }
        const bool plain = H - G < thin;
        // A doubtful column is judged by its surroundings: the mean thickness of the line within
        // eight staff units to the left and to the right, with tall runs left out. Close to the
        // stave's right end this test is skipped.
        if (!plain && x < r.right - 2 * gap) {
            int32_t counts[2] = {}, sums[2] = {};
            const int32_t from = std::max<int32_t>(r.left, x - 8 * unit), to = std::min<int32_t>(r.right, x + 8 * unit);
            for (int32_t xn = std::max(from, 0); xn < to && xn < s.width; ++xn) {
                int32_t rn, g2, h2;
                if (!rowAt(xn, &rn) || !LineRun(s, xn, rn, reach, &g2, &h2) || h2 - g2 + 1 >= f)
                    continue;
                const int which = xn < x ? 0 : 1;
                ++counts[which];
                sums[which] += h2 - g2 + 1;
            }
            const bool enough[2] = {counts[0] >= 2 * unit, counts[1] >= 2 * unit};
            int32_t mean[2] = {};
            // Rounds the mean to the nearest row: a sum of 7 over 2 columns gives (14 + 2) / 4 =
            // 4.
            for (int which = 0; which < 2; ++which)
                mean[which] = counts[which] ? (2 * sums[which] + counts[which]) / (2 * counts[which]) : 0;
            // side becomes 1 where the line thickens to the right by hyst, and 0 again where the
            // left is thicker by as much. It survives the columns kept below, so a thick stretch
            // is not given up over one wavering mean; a column accepted for clearing resets it.
            if (enough[0] && enough[1]) {
                if (side == 0 && mean[1] >= mean[0] + hyst)
                    side = 1;
                else if (side == 1 && mean[0] >= mean[1] + hyst)
                    side = 0;
            }
            // With thickness 3 and hyst = 1, means of 3 on the left and 4 on the right set side to
            // 1, and 4 >= 1 + 3 keeps this column's ink.
            if (side == 1 && ((enough[0] && mean[0] >= hyst + U) || (enough[1] && mean[1] >= hyst + U))) {
                batch.clear();
                k = 0;
                v = false;
                continue;
            }
        }
        // k counts the joined columns since the last break, including those already cleared, while
        // the batch holds only the waiting ones.
        const int32_t before = k;
        const size_t held = batch.size();
        batch.push_back({G, H, x});
        side = 0;
        ++k;
        // With half = 10 and g = 20 the first nine columns wait and a plain tenth clears all ten.
        // After a symbol plain columns wait until the eleventh, and a doubtful column waits unless
        // it is at least the twentieth joined one. From M onwards only the last condition can hold
        // a column back. Columns still waiting when the loop ends keep their ink.
        const bool hold = (!v && before < g && int32_t(held) < half && plain && x < M) ||
                          (before + 1 < g && !plain && x < M) || (before + 1 < half);
        // The batch never outgrows its g + 1 columns: a longer one is a line run in any case.
        if (!hold || int32_t(batch.size()) > std::max(g, 0)) {
            EraseBatch(s, batch);
            batch.clear();
            v = plain;
        }
    }
}

}  // namespace

int32_t CopyStaveStrip(const uint32_t* image, uint32_t* target, uint8_t* grey, int32_t wordsLess1,
                       int32_t greyWordsLess1, uint32_t** strip, const TStaveRecord* staves, int32_t count,
                       int32_t n, int32_t* height)
{
    InterpretationScale& m = Interpretation();
    if (m.HandwrittenMusicActive)
        return FitStaveAndCopyStrip(image, target, wordsLess1, strip, staves, count, n, height);
    if (!staves || n < 0 || n >= count || wordsLess1 < 0)
        return 0;
    SetStaffScaleMetrics(staves, n);
    const TStaveRecord& r = staves[n];
    const int64_t rowBytes = (int64_t(wordsLess1) + 1) * 4;
    const int32_t pageHeight = GetReadImageHeight();
    StripRows s;
    s.rowBytes = rowBytes;
    // This is the width of the padded row, which may exceed the picture's own.
    s.width = int32_t(std::min<int64_t>(rowBytes * 8, INT32_MAX));
    int32_t first = 0;
    if (strip) {
        // One stave height is added above and below, and more where rightY differs from the top.
        // With top 500, bottom 580 and rightY 510 the strip runs from row 420 up to, but not
        // including, row 670.
        const int32_t T = r.top, B = r.bottom, ry = r.rightY;
        first = std::max(0, std::min(T, ry) - (B - T));
        // Rows below the page are not copied: the strip ends with the image.
        const int32_t last = std::min(B + (B - T) + std::max(ry - T, 0), pageHeight);
        const int32_t rows = std::max(0, last - first);
        const int64_t bytes = rows * rowBytes;
        if (*strip) {
            void* old = *strip;
            Block_Free(old);
            *strip = nullptr;
        }
        void* anchor = nullptr;
        // *strip is already null here, so a failure leaves the caller no stale pointer. An empty
        // strip still asks for one byte, and the size limit protects the cast to 32 bits.
        if (!image || bytes > INT32_MAX || !AllocOrReport(anchor, int32_t(std::max<int64_t>(bytes, 1)), "ER_mempi", 0))
            return kStaveStripNotMade;
        *strip = static_cast<uint32_t*>(anchor);
        const auto* from = reinterpret_cast<const uint8_t*>(image);
        auto* to = reinterpret_cast<uint8_t*>(*strip);
        std::copy_n(from + first * rowBytes, bytes, to);
        s.bytes = to;
        s.height = rows;
    } else {
        // first stays 0 on this road, so strip rows and page rows are the same.
        if (!target)
            return 0;
        s.bytes = reinterpret_cast<uint8_t*>(target);
        s.height = pageHeight;
    }
    if (height)
        *height = s.height;
    // Grey takes one byte per pixel, so a companion with rows shorter than the padded width is
    // ignored: x could run past its row.
    if (grey && greyWordsLess1 >= 0 && (int64_t(greyWordsLess1) + 1) * 4 >= s.width) {
        s.grey = grey;
        s.greyRowBytes = (int64_t(greyWordsLess1) + 1) * 4;
    }
    const double gap = GetStaffSpaceHeight(staves, count, n);
    const int32_t g = GetStaffSpaceHeightRounded(staves, count, n);
    const int32_t lines = std::clamp<int32_t>(r.lineCount, 0, StaffShapeLines);
    if (s.height > 0)
        for (int32_t i = 0; i < lines; ++i)
            EraseLine(s, staves, n, i, first, gap, g);
    return first;
}

void ComputeStaffTableMetrics(int32_t R, const StaffEntry* entries, int32_t count)
{
    InterpretationScale& m = Interpretation();
    // Factors from pixels to tenths, fifths and halves of a millimetre (254, 127 and 50.8 to the
    // inch). Without a resolution they are 0, which also leaves both page heights at 0.
    m.PixelScale254 = R > 0 ? 254.0 / R : 0;
    m.PixelScale127 = R > 0 ? 127.0 / R : 0;
    m.PixelScale508 = R > 0 ? 50.8 / R : 0;
    if (!entries)
        count = 0;
    const int32_t u = std::max(1, R / 100);
    auto height = [&](int32_t i) { return int32_t(entries[i].bottom - entries[i].top); };
    for (int32_t c = 0; c <= 6; ++c) {
        int32_t least = INT32_MAX;
        for (int32_t i = 0; i < count; ++i)
            if (entries[i].lineCount == c)
                least = std::min(least, height(i));
        if (least == INT32_MAX) {
            m.NormalStaffMinHeight[c] = 0;
            continue;
        }
        // Separates small staves from normal ones of the same line count. At 300 dpi u = 3; with a
        // least height of 90, lim = 120 - 6 = 114. A stave of 120 then sets the minimum to
        // min(117, 114) = 114, and the 90 counts as small. With only 90 and 92 nothing reaches
        // 114, and the minimum is 87.
        const int32_t lim = (4 * least) / 3 - 2 * u;
        int32_t value = least - u;
        // The search runs backwards, so the lowest entry in the table that is tall enough decides,
        // not the tallest.
        for (int32_t i = count - 1; i >= 0; --i)
            if (entries[i].lineCount == c && height(i) >= lim) {
                value = std::min(height(i) - u, lim);
                break;
            }
        m.NormalStaffMinHeight[c] = value;
    }
    m.pageStaffHeight = m.pageLargestStaffHeight = 0;
    int64_t sum = 0;
    int32_t used = 0;
    // Line counts are tried in this order and never mixed: 6-line staves matter only if no 5-line
    // stave qualifies, and 4-line staves only after both.
    for (int32_t lines : {5, 6, 4}) {
        for (int32_t i = 0; i < count; ++i)
            if (entries[i].lineCount == lines && height(i) >= m.NormalStaffMinHeight[lines]) {
                sum += height(i);
                ++used;
            }
        if (used)
            break;
    }
    int64_t mean = used ? sum / used : 0;
    // With no such stave, four staff spaces stand for each stave's height, averaged over the whole
    // table whatever the line counts.
    if (!used && count > 0) {
        int64_t total = 0;
        for (int32_t i = 0; i < count; ++i)
            total = int64_t(double(total) + 4 * GetPageStaffSpaceHeight(entries, count, i));
        mean = total / count;
    }
    // Stored in tenths of a millimetre and capped at 255: 90 pixels at 300 dpi give 76.2, cut to
    // 76. The largest height below has no cap.
    if (mean * m.PixelScale254 > 0)
        m.pageStaffHeight = int32_t(std::min(255.0, std::trunc(mean * m.PixelScale254)));
    int32_t largest = 0;
    for (int32_t i = 0; i < count; ++i)
        largest = std::max(largest, height(i));
    if (largest * m.PixelScale254 > 0)
        m.pageLargestStaffHeight = int32_t(std::trunc(largest * m.PixelScale254));
}

void ComputePageStaffMetrics(const PageData& page)
{
    // The count is held to PageStaffLimit because it drives every loop over the table.
    const int32_t count = std::clamp<int32_t>(page.staffTableCount, 0, PageStaffLimit);
    ComputeStaffTableMetrics(page.resolution, page.staves, count);
}

void StoreStaffHeightsInScore()
{
    const InterpretationScale& m = Interpretation();
    // Interpretation() keeps its record per thread, so the metrics must have been computed on the
    // thread that calls this.
    if (m.pageStaffHeight > 0)
        ScoreStaffHeight = m.pageStaffHeight;
    if (m.pageLargestStaffHeight > 0)
        ScoreStaffWidth = m.pageLargestStaffHeight;
}

// Takes each value in turn as a centre and gathers all values within tolerance of it; the fullest
// group wins, and the first one on a tie. For 10, 11, 12, 30 and tolerance 1 the centre 11 gathers
// three values, so the answer is 33 / 3 = 11.
int32_t MeanOfLargestCluster(const int32_t* values, int32_t count, int32_t tolerance)
{
    if (!values || count <= 0)
        return 0;
    int32_t bestSize = 0;
    int64_t bestSum = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t size = 0;
        int64_t sum = 0;
        for (int32_t j = 0; j < count; ++j)
            if (std::llabs(int64_t(values[j]) - values[i]) <= tolerance) {
                ++size;
                sum += values[j];
            }
        if (size > bestSize) {
            bestSize = size;
            bestSum = sum;
        }
    }
    // tolerance must not be negative: each value then counts itself, so bestSize is at least 1.
    // The mean is cut towards zero.
    return int32_t(bestSum / bestSize);
}

namespace {

// The reading task's strip step: the page's metrics and image at its first stave, then the stave's
// lines erased in the working image.
int32_t ReadingStrip(ReadingPageContext& page, int32_t stave)
{
    if (!page.image || !page.workImage || !page.staves || !page.staveCount)
        return 0;
    InterpretationScale& m = Interpretation();
    // Set before anything else because both the tracing below and CopyStaveStrip choose their road
    // by it.
    m.HandwrittenMusicActive = ReadingRun.UseHandwritingEngine != 0;
    // The image view and the page metrics are made once here, and later staves rely on them.
    if (stave == 0) {
        m.readImage = BitImageView{reinterpret_cast<const uint8_t*>(page.image->words.data()),
                                   (int64_t(page.image->wordsLess1) + 1) * 4, page.image->width, page.image->height};
        StaffEntry entries[PageStaffLimit];
        const int32_t count = std::clamp(*page.staveCount, 0, int32_t(PageStaffLimit));
        for (int32_t i = 0; i < count; ++i)
            StaveRecordToEntry(page.staves[i], &entries[i]);
        ComputeStaffTableMetrics(ReadingPageData.resolution, entries, count);
        // The staves are found: their lines are traced from the estimate the finder stored. The
        // handwriting road keeps the finder's lines, which its own line removal was made for.
        if (page.pageData && !m.HandwrittenMusicActive)
            for (int32_t i = 0; i < count; ++i)
                if (page.pageData->shapesValid[i])
                    TraceStaffLineShapes(page.staves[i], i, page.pageData);
    }
    const bool grey = page.greyWorkImage && !page.greyWorkImage->empty() && page.image->greyWordsLess1 >= 0;
    int32_t rows = 0;
    // With no strip asked for, the printed road clears the lines directly in the work image, and
    // the page image keeps them.
    return CopyStaveStrip(page.image->words.data(), page.workImage->data(), grey ? page.greyWorkImage->data() : nullptr,
                          page.image->wordsLess1, page.image->greyWordsLess1, nullptr, page.staves, *page.staveCount,
                          stave, &rows);
}

}  // namespace

void InstallStaffGeometry()
{
    ReadingStageHooks& stages = ReadingStages();
    stages.copyStaveStrip = ReadingStrip;
    stages.buildStaffLineShapes = [](ReadingPageContext& page, int32_t stave) {
        if (!page.staves || !page.pageData || !page.image)
            return;
        // The view is set again here, so this stage does not depend on the strip step having run.
        Interpretation().readImage =
            BitImageView{reinterpret_cast<const uint8_t*>(page.image->words.data()),
                         (int64_t(page.image->wordsLess1) + 1) * 4, page.image->width, page.image->height};
        // The stored table is reused without the engine's staves: the cubic estimate is traced.
        BuildStaffLineShapes(page.staves[stave], stave, page.pageData, true);
    };
    // Starts from the services already installed and replaces three of them, so the others stay in
    // place.
    ScoreServices services = InstalledScoreServices;
    services.computePageStaffMetrics = [](PageData* page) {
        if (!page)
            return;
        ComputePageStaffMetrics(*page);
        StoreStaffHeightsInScore();
    };
    services.buildStaffLineShapes = [](const StaffEntry& entry, int staffIndex, PageData* page) {
        TStaveRecord record;
        StaveEntryToRecord(entry, &record);
        BuildStaffLineShapes(record, staffIndex, page, true);
    };
    services.staffLayoutFlagsSet = [] {
        const InterpretationScale& m = Interpretation();
        return m.TrackLayoutActive || m.HandwritingBarActive;
    };
    InstallScoreServices(services);
    ComputeSpannerDurationsHook = [](uint8_t* stream, int32_t from, int32_t* end) {
        if (end)
            ResolveSlurSpans(stream, from, *end);
    };
}
