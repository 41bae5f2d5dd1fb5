// Score pages: page data files of every format, folder names, and the page operations keeping
// the streams and tables in step.
#include "ScoreFileSupport.h"

#include "platform/FileLayer.h"
#include "score/PageDataFile.h"
#include "score/ScorePages.h"
#include "score/StreamChecker.h"

#include <cstring>
#include <memory>

namespace {

// Checks the page data decoder against files built byte by byte, and the page operations against a
// small score of three pages. PageFile lays out the bytes of a format, and two plain tests decode,
// damage and re-encode them. The tests of page operations start from BuildScore, set shared
// globals such as CurrentScorePage, ScoreModified and OutputPageData directly, call an operation
// and then look at the page tables, the staff streams and the alerts. Those globals outlive a
// call, so the values a test depends on are set after BuildScore.
class ScorePagesTest : public ScoreLibraryTest {};

// A one-staff page data file of the given format laid out field by field.
std::vector<uint8_t> PageFile(int version)
{
    std::vector<uint8_t> out;
    // Writes the low bytes of v, least significant first: put(4242, 4) gives 92 10 00 00 in hex.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    // The format number is the second byte, so a format 7 file starts 01 07 00 00.
    put(1u | uint32_t(version) << 8, 4);
    // Left, right, top and bottom come first. The seventh value, 2, is the line count, at byte 4 +
    // 6 * 4 = 28, and the sample loop below must write that many lines.
    for (int32_t f : {100, 1900, 200, 280, 1, 0, 2, 40, 0, 0, 0})
        put(uint32_t(f), 4);
    if (version >= 1)
        put(1, 4);   // TAB
    if (version >= 3) {
        // The double is stored as its raw bits, low half first; memcpy gets at them without
        // breaking the aliasing rules.
        const double spacing = 20.5;
        uint64_t bits;
        std::memcpy(&bits, &spacing, 8);
        put(uint32_t(bits), 4);
        put(uint32_t(bits >> 32), 4);
    }
    if (version >= 4) {
        // The two shape flags take one byte each in formats 4 and 5 and four bytes from format 6
        // on.
        const int width = version >= 6 ? 4 : 1;
        put(1, width);
        put(0, width);
        const int samples = version == 4 ? 256 : 1024;
        for (int l = 0; l < 2; ++l)
            for (int c = 0; c < samples; ++c) {
                out.push_back(0);   // big-endian sample
                out.push_back(uint8_t(l * 40 + (c & 1)));
            }
    }
    if (version >= 6) {
        // The 7 comes back as extraA; older formats store nothing here and the reader gives -1.
        put(7, 4);
        put(8, 4);
    }
    put(1, 4);
    for (int32_t f : {10, 20, 30, 40})
        put(uint32_t(f), 4);
    put(4242, 4);   // stamp
    if (version >= 2) {
        // Format 7 stores the rectangle's value as float bits, formats 2 to 6 as whole
        // thousandths: -1500 and -1.5f must decode alike.
        if (version >= 7) {
            const float value = -1.5f;
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            put(bits, 4);
        } else {
            put(uint32_t(-1500), 4);
        }
        for (int32_t f : {2480, 3508, 5, 6})
            put(uint32_t(f), 4);
    }
    return out;
}

// Fields a format lacks must come back as defaults: kind 0, spacing 0, shapes not valid, extraA
// -1, rectangle value 0.
TEST(PageDataFileTest, ReadsEveryFormat)
{
    for (int v = 0; v <= 7; ++v) {
        SCOPED_TRACE(v);
        const auto bytes = PageFile(v);
        std::unique_ptr<PageData> page(new PageData);
        PageDataFileFacts facts;
        ASSERT_TRUE(DecodePageDataFile(bytes.data(), bytes.size(), *page, facts));
        EXPECT_EQ(facts.version, v);
        EXPECT_EQ(facts.stamp, 4242);
        ASSERT_EQ(page->staffTableCount, 1);
        const StaffEntry& e = page->staves[0];
        EXPECT_EQ(e.left, 100);
        EXPECT_EQ(e.right, 1900);
        EXPECT_EQ(e.top, 200);
        EXPECT_EQ(e.lineCount, 2);
        EXPECT_EQ(e.kind, v >= 1 ? 1 : 0);
        EXPECT_EQ(e.lineSpacing, v >= 3 ? 20.5 : 0.0);
        EXPECT_EQ(page->shapesValid[0], v >= 4 ? 1 : 0);
        if (v >= 4) {
            EXPECT_EQ(page->lineShapes[0][1][255], 41);
            EXPECT_EQ(page->lineShapes[0][1][257], v == 4 ? 0 : 41);   // format 4 fills 256 columns
        }
        EXPECT_EQ(e.extraA, v >= 6 ? 7 : -1);
        ASSERT_EQ(page->rectangleCount, 1);
        EXPECT_EQ(page->rectangles[0][3], 40);
        EXPECT_FLOAT_EQ(page->rectangleValues[0], v >= 2 ? -1.5f : 0.0f);
        EXPECT_EQ(facts.hasPageFields, v >= 2);
    }
}

TEST(PageDataFileTest, VersionSevenRoundTripsAndDamageIsRefused)
{
    auto bytes = PageFile(7);
    // The refused files are decoded into a second page, so the good one stays as it was read.
    std::unique_ptr<PageData> page(new PageData), again(new PageData);
    PageDataFileFacts facts;
    ASSERT_TRUE(DecodePageDataFile(bytes.data(), bytes.size(), *page, facts));
    // The stamp is handed over separately because the decoder returns it in the facts, not in the
    // page. The encoder is given no format number and writes 7, hence the byte for byte comparison
    // with a format 7 file.
    const auto written = EncodePageDataFile(*page, page->staves, page->staffTableCount, facts.stamp,
                                            page->pageOffsetX, page->pageOffsetY);
    EXPECT_EQ(written, bytes);
    // Cut short anywhere, an unknown format, a rectangle count past the end, too many lines.
    for (std::size_t cut : {std::size_t(3), std::size_t(50), bytes.size() - 1})
        EXPECT_FALSE(DecodePageDataFile(bytes.data(), cut, *again, facts)) << cut;
    auto patched = bytes;
    patched[1] = 8;
    EXPECT_FALSE(DecodePageDataFile(patched.data(), patched.size(), *again, facts));
    patched = bytes;
    patched[4 + 6 * 4] = 9;   // line count 9 with shapes
    EXPECT_FALSE(DecodePageDataFile(patched.data(), patched.size(), *again, facts));
}

// Ids become four lower-case hex digits, and a page's folder number is its id divided by 32.
TEST_F(ScorePagesTest, FolderAndFileNamesComeFromUnsignedIds)
{
    TCHAR text[5];
    FormatPageFolderId(text, 0x23);
    EXPECT_EQ(std::u16string(text), u"0023");
    FormatPageFolderId(text, -3);
    // As an unsigned number -3 is 0xFFFFFFFD, which is capped at ffff; keeping just the low 16
    // bits would give fffd.
    EXPECT_EQ(std::u16string(text), u"ffff");
    TCHAR path[kFilePathUnits];
    ASSERT_TRUE(PageDataFilePath(path, 0x23, true));
    // 0x23 is 35, and 35 / 32 gives folder 1. Likewise 0x1234 / 32 is 0x91 below.
    EXPECT_EQ(std::u16string(path), Path("TDir0001/Data0023"));
    ASSERT_TRUE(PageDataFilePath(path, 0x1234, false));
    EXPECT_EQ(std::u16string(path), Path("Dir0091/Data1234"));
    // An id with bit 15 set would turn negative in a signed 16-bit type; read as unsigned, 0x9000
    // / 32 is 0x480.
    ASSERT_TRUE(PageDataFilePath(path, 0x9000, true));
    EXPECT_EQ(std::u16string(path), Path("TDir0480/Data9000"));
    EXPECT_FALSE(PageDataFilePath(path, NoPageId, true));
}

TEST_F(ScorePagesTest, ShowPageLoadsItsDataAndKeepsTheStreams)
{
    BuildScore();
    // Starting from page 2 makes the next call a real turn: asking for the page already current
    // returns false, as the second call shows.
    CurrentScorePage = 2;
    EXPECT_TRUE(ShowPage(1, false, false, false));
    EXPECT_EQ(CheckScoreStreams(), "");
    EXPECT_EQ(OutputPageData.rectangleCount, 2);   // the stamp matches
    EXPECT_FALSE(PageHasNoBoxes);
    EXPECT_EQ(CurrentPageStaffCount, 2);
    EXPECT_FALSE(ShowPage(1, false, false, false));
    EXPECT_TRUE(ShowPage(9, false, false, false));   // clamped to the last page, which has no file
    EXPECT_EQ(CurrentScorePage, 3);
    EXPECT_TRUE(PageHasNoBoxes);
    EXPECT_EQ(OutputPageData.staffTableCount, 0);
    // LayoutStamp counts from 0, so this is page 1's stamp. Page 3 is current here, so going back
    // to page 1 reads its file again and finds the mismatch.
    LayoutStamp[0] = 5;   // a stale stamp drops the boxes
    EXPECT_TRUE(ShowPage(1, false, false, false));
    EXPECT_EQ(OutputPageData.rectangleCount, 0);
    EXPECT_TRUE(PageHasNoBoxes);
    EXPECT_EQ(CheckScoreStreams(), "");
}

// Deletes the last page and then the first, since the first also makes the later table entries
// move down.
TEST_F(ScorePagesTest, DeletingPagesKeepsStreamsAndTablesInStep)
{
    BuildScore();
    CurrentScorePage = 3;
    OutputPageData.rectangleCount = 0;
    DeletePage(true);
    ASSERT_EQ(ScorePageCount, 2);
    EXPECT_EQ(CheckScoreStreams(), "");
    for (int s = 0; s < 3; ++s) {
        const auto stream = Stream(s);
        ASSERT_GE(stream.size(), 2u);
        // Each staff must still end in the last page's break, 0x88, and the end mark, 0x90; a
        // break left over or lost would put the staves out of step.
        EXPECT_EQ(stream[stream.size() - 2], 0x88);
        EXPECT_EQ(stream.back(), 0x90);
    }
    CurrentScorePage = 1;
    OutputPageData.rectangleCount = 2;
    DeletePage(true);
    ASSERT_EQ(ScorePageCount, 1);
    EXPECT_EQ(CheckScoreStreams(), "");
    // The former page 2 has moved into the first slot with its id and its stamp, and the slot it
    // left is marked unused.
    EXPECT_EQ(ScorePageTable[0].id, 0x23);
    EXPECT_EQ(LayoutStamp[0], 78);
    EXPECT_EQ(ScorePageTable[1].id, NoPageId);
    TCHAR path[kFilePathUnits];
    ASSERT_TRUE(PageDataFilePath(path, 3, true));
    EXPECT_FALSE(File_Exists(path));   // the deleted page's data went with it
    EXPECT_EQ(Stream(1), (std::vector<uint8_t>{0x05, 0x00, 0x00, 0x80, 0x00, 0x88, 0x90}));
}

// Cancel must return false before anything is touched, while No goes on and empties the score
// without keeping the changes.
TEST_F(ScorePagesTest, DiscardScoreAsksAndCancelKeepsEverything)
{
    BuildScore();
    ScoreModified = true;
    alerts.answer = AlertAnswerCancel;
    EXPECT_FALSE(DiscardScore(nullptr, true, true));
    EXPECT_EQ(ScorePageCount, 3);
    EXPECT_EQ(Stream(1), TestStaffStream());
    EXPECT_EQ(alerts.texts.size(), 1u);
    alerts.answer = AlertAnswerNo;
    EXPECT_TRUE(DiscardScore(nullptr, true, true));
    EXPECT_EQ(ScorePageCount, 0);
    EXPECT_EQ(CurrentScorePage, 0);
    EXPECT_FALSE(ScoreModified);
    EXPECT_TRUE(PageHasNoBoxes);
    EXPECT_EQ(ScoreStaffHeight, 1);
    // The emptied stream table must still be well formed, not just short.
    EXPECT_EQ(CheckStreams(StaveStreamTable.data, StaveStreamTable.lengths, 0, 64, false), "");
    EXPECT_TRUE(Stream(1).empty());
}

// A reset leaves a score of no pages, whatever it held: nothing to show, make current or delete,
// so that no page of the score before is reached through the emptied tables.
TEST_F(ScorePagesTest, AResetLeavesAScoreOfNoPages)
{
    const struct {
        const char* name;
        int32_t current;   // 0: the built score of three pages as it is
    } cases[] = {{"the first page current", 1}, {"the last page current", 3}, {"no page current", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildScore();
        CurrentScorePage = c.current;
        ResetScorePages();
        EXPECT_EQ(ScorePageCount, 0);
        EXPECT_EQ(CurrentScorePage, 0);
        // Page numbers are clamped to the page count, as the 9 above was to 3, so a count of 0
        // needs its own refusal.
        EXPECT_FALSE(ShowPage(1, false, false, false));
        EXPECT_EQ(SetCurrentPage(2, 1, 0, &OutputPageData), -1);
        // Deleting with no pages must leave the count at 0 and not take it to -1.
        DeletePage(true);
        EXPECT_EQ(ScorePageCount, 0);
        EXPECT_EQ(CurrentScorePage, 0);
    }
}

// The output page keeps its page's staves moved by the offset it draws the page at; a closed score
// takes the offset away, and the staves must be back on the scan then, where the page's data file
// stores them. (Left moved, the Read of the page that followed wrote them beside its lines.)
TEST_F(ScorePagesTest, DiscardScorePutsThePagesStavesBackOnTheScan)
{
    const struct {
        const char* name;
        int32_t dx, dy;
    } cases[] = {{"no offset", 0, 0}, {"the page's margins", 78, 152}, {"a page moved up and left", -12, -30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildScore();
        OutputPageData.staffTableCount = 2;
        for (int s = 0; s < 2; ++s) {
            StaffEntry& e = OutputPageData.staves[s];
            e = StaffEntry{};
            e.left = 116;
            e.right = 1653;
            e.top = int16_t(217 + 268 * s);
            e.bottom = int16_t(e.top + 82);
            // The staves are moved as a drawn page has them: with the offset 78, 152 the first
            // staff's left goes from 116 to 194 and its top from 217 to 369.
            ShiftStaffEntry(e, c.dx, c.dy);
        }
        OutputPageData.pageOffsetX = c.dx;
        OutputPageData.pageOffsetY = c.dy;
        // With nothing modified, no question about saving stands in the way of the discard.
        ScoreModified = false;
        ASSERT_TRUE(DiscardScore(nullptr, true, false));
        ASSERT_EQ(OutputPageData.staffTableCount, 2);
        for (int s = 0; s < 2; ++s) {
            const StaffEntry& e = OutputPageData.staves[s];
            // Taking off whatever offset is left must give the scan position. If the offset went
            // to 0 while the staff stayed moved, this would be 194 and not 116.
            EXPECT_EQ(e.left - OutputPageData.pageOffsetX, 116) << s;
            EXPECT_EQ(e.right - OutputPageData.pageOffsetX, 1653) << s;
            EXPECT_EQ(e.top - OutputPageData.pageOffsetY, 217 + 268 * s) << s;
            EXPECT_EQ(e.bottom - OutputPageData.pageOffsetY, 299 + 268 * s) << s;
        }
    }
    // OutputPageData is shared with other tests, so the made-up staves are taken out again.
    OutputPageData.staffTableCount = 0;
}

TEST_F(ScorePagesTest, ReadingRunRefusesDeletes)
{
    BuildScore();
    // The installed services are copied first, so that the one answer changes and the rest stay in
    // force.
    ScoreServices services = InstalledScoreServices;
    services.readingInProgress = [] { return true; };
    InstallScoreServices(services);
    EXPECT_FALSE(DiscardScore(nullptr, false, false));
    DeletePage(true);
    EXPECT_EQ(ScorePageCount, 3);
    EXPECT_EQ(alerts.texts.size(), 2u);
}

// A box smaller than the size asked for is widened about its centre, and among boxes holding the
// point the nearest centre wins.
TEST_F(ScorePagesTest, DrawnItemAtPointWidensSmallBoxes)
{
    DrawnItemEntry items[2] = {{8, 12, 8, 12, 1, 0, 0}, {10, 14, 10, 14, 1, 5, 0}};
    ScoreServices services = InstalledScoreServices;
    static DrawnItemEntry* table = items;
    services.drawnItems = [](int32_t* count) {
        *count = 2;
        return table;
    };
    InstallScoreServices(services);
    OutputPageData.rectangleCount = 1;
    // The first box, 8 to 12, is widened to 20 about its centre 10, giving 0 up to but not
    // including 20. The second would reach 2 to 22 and answer at 21, 21, but a rectangle count of
    // 1 leaves it out.
    for (int y = -5; y < 26; ++y)
        for (int x = -5; x < 26; ++x)
            EXPECT_EQ(FindDrawnItemAtPoint(x, y, 20, nullptr), (x >= 0 && x < 20 && y >= 0 && y < 20) ? 0 : -1);
    OutputPageData.rectangleCount = 2;
    EXPECT_EQ(FindDrawnItemAtPoint(13, 13, 4, nullptr), 1);
    // 11, 11 lies in both boxes, one away from the centre 10 and one away from the centre 12.
    EXPECT_EQ(FindDrawnItemAtPoint(11, 11, 4, nullptr), 0);   // a tie goes to the earlier
}

TEST_F(ScorePagesTest, UniqueIdsAvoidEveryKey)
{
    BuildScore();
    const int32_t a = newUniquePageId();
    // Takes the number after a, so a generator that just counts up would collide with a saved key.
    // The first id belongs to no page yet and still must not be given out again.
    SavedPageKeys[0] = a + 1;
    const int32_t b = newUniquePageId();
    EXPECT_NE(a, b);
    EXPECT_NE(b, SavedPageKeys[0]);
}

} // namespace
