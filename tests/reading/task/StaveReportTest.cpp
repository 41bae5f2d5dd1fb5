// The stave report: the resolution it recommends, the list of small staves, when it is due.
#include "reading/task/StaveReport.h"

#include "pages/PageStore.h"
#include "platform/Messages.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fetches the wording from the same message table as the report, so the tests compare texts
// without spelling them out. The capacity must not be over 256, the size of the local buffer.
std::u16string Text(const char* key, int capacity = 256)
{
    TCHAR piece[256] = {};
    lookupMessage(MessageTableReference, key, piece, capacity);
    return piece;
}

// Staves 200 rows apart, all of the same height and line count. Tests make single staves small
// afterwards by moving the bottom.
std::vector<TStaveRecord> Staves(int32_t n, int32_t height, int32_t lines = 5)
{
    std::vector<TStaveRecord> staves{size_t(n)};
    for (int32_t i = 0; i < n; ++i) {
        staves[size_t(i)].top = int16_t(100 + 200 * i);
        staves[size_t(i)].bottom = int16_t(100 + 200 * i + height);
        staves[size_t(i)].lineCount = int16_t(lines);
    }
    return staves;
}

// The report reads the image path, the scan origin and the page resolution from globals, so they
// are put back after each test.
class StaveReporting : public ::testing::Test {
protected:
    void SetUp() override { CurrentImagePath[0] = 0; }
    void TearDown() override
    {
        CurrentImagePath[0] = 0;
        ScanOrigin = false;
        OutputPageData.resolution = 300;
    }
    // StaveReport answers true when there is nothing to report, and the text is used only when it
    // answers false. An empty result therefore goes with done being true.
    std::u16string Report(const std::vector<TStaveRecord>& staves, int32_t dpi)
    {
        OutputPageData.resolution = dpi;
        TCHAR text[kStaveReportUnits];
        text[0] = u'?';
        done = StaveReport(text, staves.data(), int32_t(staves.size()));
        return done ? u"" : std::u16string(text);
    }
    bool done = true;
};

TEST_F(StaveReporting, RecommendedResolutionFromTheSmallestStave)
{
    const std::u16string darker2 = Text("MGS_space", 8) + Text("MGS_stdarke2");
    struct Case {
        int32_t dpi, height;
        std::u16string ending;
    };
    // Height and resolution both count: staves of 19 rows get four different endings at 150, 220,
    // 250 and 330 dpi.
    const Case cases[] = {
        {300, 15, Text("MGS_stres4") + darker2},
        {150, 19, Text("MGS_stres2") + darker2},
        {250, 19, Text("MGS_stres3") + darker2},
        {100, 8, Text("MGS_stres3") + darker2},
        {220, 19, Text("MGS_sttrsc") + u"320" + Text("MGS_space", 8) + Text("MGS_stdarker")},
        {330, 19, Text("MGS_stres4") + darker2},
        {300, 0, Text("MGS_stres4") + darker2},   // a stave of no height counts as one pixel high
    };
    for (const Case& c : cases) {
        // Packs both values into one number for the trace: 300 dpi and height 15 show as 30015.
        SCOPED_TRACE(c.dpi * 100 + c.height);
        const std::u16string text = Report(Staves(1, c.height), c.dpi);
        ASSERT_FALSE(done);
        // Stops the test before the subtraction below can wrap round when the text is shorter than
        // the ending.
        ASSERT_GE(text.size(), c.ending.size());
        EXPECT_EQ(text.substr(text.size() - c.ending.size()), c.ending);
        // A match searched for only at position 0 means that the text starts with this message.
        EXPECT_EQ(text.rfind(Text("MGS_stalln"), 0), 0u);   // the page's only stave
    }
}

TEST_F(StaveReporting, NothingToReport)
{
    struct Case {
        const char* name;
        std::vector<TStaveRecord> staves;
        int32_t dpi;
    };
    // The heights mark the limits: 15 rows is reported at 300 dpi but not at 400, and 20 rows is
    // no longer small where 19 still is. Three-line staves are left out even at 10 rows.
    const Case cases[] = {
        {"at 400 dpi", Staves(3, 15), 400},
        {"at 600 dpi", Staves(3, 15), 600},
        {"percussion staves are never small", Staves(3, 10, 3), 300},
        {"staves of 20 pixels", Staves(3, 20), 300},
        {"no staves", {}, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentImagePath[0] = u'p';   // no box would show just this name
        CurrentImagePath[1] = 0;
        // Asks without a text buffer and with the resolution as an argument; Report then asks
        // again with a buffer and the resolution of the page. Both must agree.
        EXPECT_TRUE(StaveReport(nullptr, c.staves.data(), int32_t(c.staves.size()), c.dpi));
        Report(c.staves, c.dpi);
        EXPECT_TRUE(done);
    }
}

TEST_F(StaveReporting, ListsTheSmallStavesByRuns)
{
    const std::u16string sp = Text("MGS_space", 8), hy = Text("MGS_hyphen", 8), cs = Text("MGS_commaspace", 8);
    struct Case {
        std::vector<int32_t> small;
        std::u16string list;
    };
    // Numbers that follow one another are joined into a run, and two are enough: 5 and 6 become
    // one run, while 7 and 9 stay apart. A single small stave takes the singular wording.
    const Case cases[] = {
        {{2, 3, 4, 7, 9}, Text("MGS_staves") + sp + u"2" + hy + u"4" + cs + u"7" + cs + u"9" + sp + Text("MGS_staren")},
        {{5, 6}, Text("MGS_staves") + sp + u"5" + hy + u"6" + sp + Text("MGS_staren")},
        {{3}, Text("MGS_stave") + sp + u"3" + sp + Text("MGS_stisn")},
        {{1, 3, 4, 5, 6, 10}, Text("MGS_staves") + sp + u"1" + cs + u"3" + hy + u"6" + cs + u"10" + sp +
                                  Text("MGS_staren")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.size());
        std::vector<TStaveRecord> staves = Staves(10, 40);
        for (int32_t n : c.small)
            staves[size_t(n - 1)].bottom = int16_t(staves[size_t(n - 1)].top + 15);
        const std::u16string text = Report(staves, 300);
        ASSERT_FALSE(done);
        EXPECT_EQ(text.rfind(c.list + sp, 0), 0u);
    }
}

TEST_F(StaveReporting, FileNameFirstAndTheTextEndsWithinItsBuffer)
{
    const std::u16string name = u"page 3.tif";
    const std::u16string path = u"/home/scans/" + name;
    std::copy(path.begin(), path.end(), CurrentImagePath);
    // The copy brings no terminating zero, so it is set by hand.
    CurrentImagePath[path.size()] = 0;
    std::u16string text = Report(Staves(3, 15), 300);
    // Only the part of the path after the last slash is shown.
    EXPECT_EQ(text.rfind(name + Text("MGS_spacedhyphen", 16) + Text("MGS_stalln"), 0), 0u);
    // A page image from the scanner has no file: its name is not put first.
    ScanOrigin = true;
    EXPECT_EQ(Report(Staves(3, 15), 300).rfind(Text("MGS_stalln"), 0), 0u);
    ScanOrigin = false;

    // Sixty-four small staves of sixty-five listed one by one run past the buffer: cut, ended.
    std::vector<TStaveRecord> staves = Staves(65, 40);
    // Makes staves 1, 3 and so on up to 65 small. No two are neighbours, so no run shortens the
    // list.
    for (int32_t i = 0; i < 65; i += 2)
        staves[size_t(i)].bottom = int16_t(staves[size_t(i)].top + 15);
    std::u16string longName(600, u'n');
    std::copy(longName.begin(), longName.end(), CurrentImagePath);
    CurrentImagePath[longName.size()] = 0;
    text = Report(staves, 300);
    // The text fills the buffer except for the last unit, which holds the terminating zero.
    EXPECT_EQ(text.size(), size_t(kStaveReportUnits - 1));

    // Without records the page's stave table is examined.
    CurrentImagePath[0] = 0;
    // Of the two table entries only the second is small, 16 rows against 60, so the report must
    // name stave 2.
    OutputPageData.staffTableCount = 2;
    OutputPageData.staves[0].top = 100;
    OutputPageData.staves[0].bottom = 160;
    OutputPageData.staves[0].lineCount = 5;
    OutputPageData.staves[1].top = 300;
    OutputPageData.staves[1].bottom = 316;
    OutputPageData.staves[1].lineCount = 5;
    OutputPageData.resolution = 300;
    TCHAR buffer[kStaveReportUnits];
    EXPECT_FALSE(StaveReport(buffer, nullptr, 0));
    EXPECT_EQ(std::u16string(buffer).rfind(Text("MGS_stave") + Text("MGS_space", 8) + u"2", 0), 0u);
    // TearDown does not clear the stave table, so the test empties it itself.
    OutputPageData.staffTableCount = 0;
}

}  // namespace
