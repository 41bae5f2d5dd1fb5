// Traced staff lines and stave strips on the typeset test pages (clean, turned, noisy and bent):
// samples on the ink, the turned page's slope, only line pixels erased and nearly all of them where
// nothing else stands, and the staff height the page gives the score.
#include "reading/interpretation/PageStaffMetrics.h"
#include "reading/task/PagePixels.h"
#include "reading/task/PagePreparation.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffLineShapes.h"
#include "reading/task/StaveFinding.h"

#include "EngineForTests.h"
#include "PageTruth.h"
#include "TestPages.h"
#include "TruthPageReading.h"

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findstav.h"
#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "platform/MemoryBlocks.h"
#include "score/ScorePages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Runs the line tracer and the strip maker over whole typeset pages and measures the results
// against the page's own pixels. Each test first calls Load, which fills the page, a bit view of
// it and the stave records, and leaves the traced shapes in the global page data. The tests then
// compare those shapes, the cut strips or the staff table with the ink or with expected values. A
// page that cannot be loaded, or that has no staves, skips the test.
const std::string kTruths = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

class StaffLinePages : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        StartTracedTruthPageReading();
        ReadStopFlag = false;
    }
    void TearDown() override
    {
        // CopyStaveStrip makes this block and is handed it again for each further stave, so it is
        // freed once, here, even when an ASSERT ended the test early.
        if (strip)
            Block_Free(strip);
        ReadingActive = false;
        StopTracedTruthPageReading();
    }
    // The page loaded, its staves found by the engine and traced as the page being read.
    bool Load()
    {
        if (!LoadTracedTruthPage(kTruths, kMade, GetParam(), truth, page, view, records, count))
            return false;
        return count > 0;
    }
    int32_t LineRow(int32_t i, int32_t j, int32_t x) const
    {
        // Traced values are offsets from the stave's top, so the top is added to get a page row.
        return records[i].top + GetStaffLineYRounded(records, i, j, x);
    }
    PageTruth truth;
    PagePixels page;
    BitImageView view;
    TStaveRecord records[kStaveRecordSlots];
    int32_t count = 0;
    uint32_t* strip = nullptr;
};

TEST_P(StaffLinePages, TracedSamplesLieOnTheInk)
{
    if (!Load())
        GTEST_SKIP() << GetParam() << " was not made (lilypond or ImageMagick missing)";
    int64_t samples = 0, onInk = 0, errorSum = 0;
    int32_t largest = 0;
    double slopeSum = 0;
    int32_t lines = 0;
    for (int32_t i = 0; i < count; ++i) {
        const TStaveRecord& r = records[i];
        const double step = double(r.right - r.left) / StaffShapeSamples;
        // The search for ink ends within half a gap, so that it does not reach the next line: a
        // gap of 20 looks 0 to 9 rows away and counts 10 when nothing is found.
        const int32_t reach = std::max(2, int32_t(GetStaffSpaceHeight(records, count, i) / 2));
        for (int32_t j = 0; j < r.lineCount; ++j) {
            double sx = 0, sy = 0, sxx = 0, sxy = 0;
            for (int32_t k = 0; k < StaffShapeSamples; ++k) {
                const int32_t x = r.left + int32_t(float(k) * step);
                const int32_t y = r.top + ReadingPageData.lineShapes[i][j][k];
                ++samples;
                // One row of tolerance either way; the sample counts once however many of the
                // three pixels are set.
                onInk += view.ink(x, y - 1) || view.ink(x, y) || view.ink(x, y + 1);
                int32_t error = reach;
                // Working outwards in both directions at once makes the first hit the nearest ink.
                for (int32_t d = 0; d < reach; ++d)
                    if (view.ink(x, y - d) || view.ink(x, y + d)) {
                        error = d;
                        break;
                    }
                errorSum += error;
                largest = std::max(largest, error);
                sx += x, sy += y, sxx += double(x) * x, sxy += double(x) * y;
            }
            const double n = StaffShapeSamples;
            // Least-squares slope of row against column for one line; averaging the slopes over
            // the lines evens out the rounding to whole rows.
            slopeSum += (n * sxy - sx * sy) / (n * sxx - sx * sx);
            ++lines;
        }
    }
    const double share = double(onInk) / double(samples);
    std::printf("[ traced ] %-26s %5.2f %% of %lld samples on ink; error mean %.3f, largest %d pixels\n", GetParam(),
                100 * share, static_cast<long long>(samples), double(errorSum) / double(samples), largest);
    EXPECT_GE(share, 0.99);
    if (truth.angle != 0) {
        const double degrees = std::atan(slopeSum / lines) * 180 / 3.14159265358979;
        std::printf("[ traced ] %-26s lines slope %.3f degrees (turned %.2f)\n", GetParam(), degrees, truth.angle);
        EXPECT_NEAR(degrees, truth.angle, 0.05);
    }
}

TEST_P(StaffLinePages, StripsLoseLinePixelsOnly)
{
    if (!Load())
        GTEST_SKIP() << GetParam() << " was not made (lilypond or ImageMagick missing)";
    ReadingActive = true;  // the lines are looked up along their traced shapes
    int64_t linePixels = 0, erased = 0, offLine = 0;
    for (int32_t i = 0; i < count; ++i) {
        const TStaveRecord& r = records[i];
        int32_t rows = 0;
        // `first` is the page row of the strip's top row, so page row y is strip row y - first;
        // columns are the same in both because the strip keeps the page's row length.
        const int32_t first = CopyStaveStrip(reinterpret_cast<const uint32_t*>(page.data), nullptr, nullptr,
                                             int32_t(page.rowBytes / 4) - 1, -1, &strip, records, count, i, &rows);
        ASSERT_NE(first, kStaveStripNotMade);
        ASSERT_GT(rows, 0);
        const BitImageView cut{reinterpret_cast<const uint8_t*>(strip), page.rowBytes, page.width, rows};
        const int32_t U = std::max<int32_t>(1, r.thickness);
        const int32_t gap = GetStaffSpaceHeightRounded(records, count, i);
        for (int32_t x = 0; x < page.width; ++x) {
            int32_t y[6];
            for (int32_t j = 0; j < r.lineCount; ++j)
                y[j] = LineRow(i, j, x);
            auto nearLine = [&](int32_t row, int32_t band) {
                for (int32_t j = 0; j < r.lineCount; ++j)
                    if (std::abs(row - y[j]) <= band)
                        return true;
                return false;
            };
            // A column is plain when, from a gap above the top line to a gap below the bottom one,
            // its ink lies only within U + 1 rows of a line. Columns within a gap of the stave's
            // ends are left out. Notes and stems thus stay out of the erased share.
            bool plain = x >= r.left + gap && x < r.right - gap;
            for (int32_t row = y[0] - gap; plain && row <= y[r.lineCount - 1] + gap; ++row)
                plain = !view.ink(x, row) || nearLine(row, U + 1);
            for (int32_t row = first; row < first + rows; ++row) {
                const bool before = view.ink(x, row), after = cut.ink(x, row - first);
                ASSERT_FALSE(after && !before) << "ink added at " << x << "," << row;
                // An erased pixel is allowed up to 3 * U + 2 rows from a line, 11 for a thickness
                // of 3, and only between the stave's ends.
                if (before && !after && (x < r.left || x >= r.right || !nearLine(row, 3 * U + 2)))
                    ++offLine;
                if (plain && before && nearLine(row, U + 1)) {
                    ++linePixels;
                    erased += !after;
                }
            }
        }
    }
    // No line pixels at all give 0, which fails the check below instead of dividing by zero.
    const double share = linePixels ? double(erased) / double(linePixels) : 0;
    std::printf("[ strips ] %-26s %5.2f %% of %lld line pixels in plain columns erased\n", GetParam(), 100 * share,
                static_cast<long long>(linePixels));
    EXPECT_EQ(offLine, 0);
    EXPECT_GE(share, 0.95);
}

INSTANTIATE_TEST_SUITE_P(Typeset, StaffLinePages,
                         ::testing::Values("single-300", "single-300-skew1.5", "piano-300-grey-inverted",
                                           "single-300-wave"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores:
                             // single-300-skew1.5 becomes single_300_skew1_5.
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '-' || c == '.')
                                     c = '_';
                             return n;
                         });

// A class of its own gives this test its own list of pages, so it does not run on the four above.
class StaffHeightOfAPage : public StaffLinePages {};

TEST_P(StaffHeightOfAPage, ReachesTheScore)
{
    if (!Load())
        GTEST_SKIP() << GetParam() << " was not made (lilypond or ImageMagick missing)";
    StaffEntry entries[kMaxPageStaves];
    for (int32_t i = 0; i < count; ++i)
        StaveRecordToEntry(records[i], &entries[i]);
    const int32_t savedHeight = ScoreStaffHeight, savedWidth = ScoreStaffWidth;
    ComputeStaffTableMetrics(truth.resolution, entries, count);
    StoreStaffHeightsInScore();
    // EXPECT rather than ASSERT lets the test go on to restore the global score values below.
    EXPECT_TRUE(ScoreStaffHeight == 70 || ScoreStaffHeight == 71) << ScoreStaffHeight;
    std::printf("[ height ] %-26s ScoreStaffHeight %d, tallest staff %d tenths of a millimetre\n", GetParam(),
                ScoreStaffHeight, ScoreStaffWidth);
    ScoreStaffHeight = savedHeight;
    ScoreStaffWidth = savedWidth;
}

// The fixed name fits one page; a second would need distinct names.
INSTANTIATE_TEST_SUITE_P(Typeset, StaffHeightOfAPage, ::testing::Values("single-300"),
                         [](const auto&) { return std::string("single_300"); });

}  // namespace
