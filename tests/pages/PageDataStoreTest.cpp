// The page list's page data files: format 6 as written, every format read, the stamp chosen from
// the score page, and the score's working copies.
#include "PagesTestSupport.h"

#include "pages/PageDataStore.h"
#include "pages/PageIndex.h"
#include "score/PageData.h"
#include "score/PageDataFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

using Bytes = std::vector<unsigned char>;

void Put(Bytes& out, uint32_t v, int bytes = 4)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

uint32_t Word(const Bytes& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

class PageDataStoreTest : public ScratchLibrary {
protected:
    void SetUp() override
    {
        ScratchLibrary::SetUp();
        ResetScorePages();
        ScorePageCount = 0;
        CurrentScorePage = 0;
        for (int i = 0; i < 3; ++i) {
            CPageRecord& r = PageStore.records[PageStore.PageCount++];
            r = CPageRecord{};
            r.pageId = static_cast<uint16_t>(0x21 + i);   // folder Dir0001
            r.pageKey = 500 + i;
        }
        PageStore.CurrentPageIndex = 0;
        std::filesystem::create_directories(InLibrary("Dir0001"));
    }
    void TearDown() override
    {
        OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
        ResetScorePages();
        ScorePageCount = 0;
        CurrentScorePage = 0;
        ScratchLibrary::TearDown();
    }
    // One five-line stave with traced shapes (sample -2 at line 0, column 0).
    void OneTracedStave()
    {
        OutputPageData.staffTableCount = 1;
        StaffEntry& e = OutputPageData.staves[0];
        e = StaffEntry{};
        e.left = 100, e.right = 1900, e.top = 200, e.bottom = 280, e.lineCount = 5;
        e.system = 1, e.positionInSystem = 2, e.kind = 0, e.lineSpacing = 20.25;
        e.extraA = 3, e.extraB = -1;
        OutputPageData.shapesValid[0] = 1;
        OutputPageData.shapesEdited[0] = 1;
        for (int l = 0; l < 6; ++l)
            for (int c = 0; c < StaffShapeSamples; ++c)
                OutputPageData.lineShapes[0][l][c] = static_cast<int16_t>(l * 20 + c % 3);
        OutputPageData.lineShapes[0][0][0] = -2;
    }
};

} // namespace

TEST_F(PageDataStoreTest, APageWithoutStavesIsTheShortFormWithTheScorePagesStamp)
{
    // The stamp is that of the score page read from this page, else of the current score page.
    ScorePageCount = 2;
    CurrentScorePage = 1;
    LayoutStamp[0] = 11;
    LayoutStamp[1] = 22;
    struct Case {
        int32_t keyOfPage2;
        uint32_t stamp;
    } cases[] = {{500, 22}, {999, 11}};
    for (const Case& c : cases) {
        ScorePageTable[1].key = c.keyOfPage2;
        OutputPageData.staffTableCount = 0;
        ASSERT_TRUE(WritePageData(false));
        Bytes file = FileBytes(InLibrary("Dir0001/Data0021"));
        ASSERT_EQ(file.size(), 28u);
        EXPECT_EQ(Word(file, 0), 0x600u);
        EXPECT_EQ(Word(file, 4), 0u);
        EXPECT_EQ(Word(file, 8), c.stamp);
        for (std::size_t at = 12; at < 28; at += 4)
            EXPECT_EQ(Word(file, at), 0u);
    }
    // No current score page: stamp 0.
    CurrentScorePage = 0;
    ASSERT_TRUE(WritePageData(false));
    EXPECT_EQ(Word(FileBytes(InLibrary("Dir0001/Data0021")), 8), 0u);
}

TEST_F(PageDataStoreTest, StaveBlocksCarryShapesOnlyWhenValid)
{
    OneTracedStave();
    ASSERT_TRUE(WritePageData(false));
    Bytes file = FileBytes(InLibrary("Dir0001/Data0021"));
    ASSERT_EQ(file.size(), 10340u);
    EXPECT_EQ(Word(file, 0), 0x601u);
    const uint32_t fields[] = {100, 1900, 200, 280, 1, 2, 5, 0, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Word(file, 4 + 4 * i), fields[i]) << i;
    EXPECT_EQ(Word(file, 60), 1u);   // shapes valid
    EXPECT_EQ(Word(file, 64), 1u);   // adjusted
    EXPECT_EQ(file[68], 0xFF);       // -2, high byte first
    EXPECT_EQ(file[69], 0xFE);
    EXPECT_EQ(Word(file, 68 + 5 * 2048), 3u);
    EXPECT_EQ(Word(file, 72 + 5 * 2048), 0xFFFFFFFFu);

    OutputPageData.shapesValid[0] = 0;   // neither the adjusted flag nor samples
    ASSERT_TRUE(WritePageData(false));
    file = FileBytes(InLibrary("Dir0001/Data0021"));
    ASSERT_EQ(file.size(), 4u + 48 + 8 + 4 + 8 + 24);
    EXPECT_EQ(Word(file, 64), 3u);
}

TEST_F(PageDataStoreTest, WrittenStavesReadBack)
{
    OneTracedStave();
    ASSERT_TRUE(WritePageData(false));
    std::unique_ptr<PageData> page(new PageData);
    ReadPageDataFile(page.get());
    ASSERT_EQ(page->staffTableCount, 1);
    EXPECT_EQ(page->staves[0].right, 1900);
    EXPECT_EQ(page->staves[0].positionInSystem, 2);
    EXPECT_DOUBLE_EQ(page->staves[0].lineSpacing, 20.25);
    EXPECT_EQ(page->staves[0].extraA, 3);
    EXPECT_TRUE(page->shapesValid[0]);
    EXPECT_TRUE(page->shapesEdited[0]);
    EXPECT_EQ(page->lineShapes[0][0][0], -2);
    EXPECT_EQ(page->lineShapes[0][4][1000], 4 * 20 + 1000 % 3);
}

TEST_F(PageDataStoreTest, TheScoresFormReadsWithItsOffsetAppliedAndItsBoxesSkipped)
{
    std::unique_ptr<PageData> source(new PageData);
    source->staves[0].left = 10;
    source->staves[0].top = 20;
    source->staves[0].right = 30;
    source->staves[0].controlY = 5;
    source->rectangleCount = 2;
    source->pageWidth = 2480;
    const auto bytes = EncodePageDataFile(*source, source->staves, 1, 7, 100, -8);
    WriteFileBytes(InLibrary("Dir0001/Data0022"), Bytes(bytes.begin(), bytes.end()));
    std::unique_ptr<PageData> page(new PageData);
    page->rectangleCount = 9;
    const int32_t index = 1;
    ReadPageDataFile(page.get(), &index);
    ASSERT_EQ(page->staffTableCount, 1);
    EXPECT_EQ(page->staves[0].left, 110);
    EXPECT_EQ(page->staves[0].right, 130);
    EXPECT_EQ(page->staves[0].top, 12);
    EXPECT_EQ(page->staves[0].controlY, -3);
    EXPECT_EQ(page->pageOffsetX, 100);
    EXPECT_EQ(page->pageOffsetY, -8);
    EXPECT_EQ(page->rectangleCount, 9);   // boxes are the score's business
}

// The page list's form keeps no page offset: staves that the output page shifted for its drawing
// are written where they lie on the scan, and the score's form of the file, read for the scan,
// gives them back there. Either way a page read again finds its staves on its lines.
TEST_F(PageDataStoreTest, StavesShiftedForTheOutputPageAreStoredOnTheScan)
{
    const struct {
        int32_t dx, dy;
    } offsets[] = {{0, 0}, {-76, -219}, {40, 12}};
    const auto onScan = [](const PageData& page) {
        EXPECT_EQ(page.staves[0].left, 100);
        EXPECT_EQ(page.staves[0].right, 1900);
        EXPECT_EQ(page.staves[0].top, 200);
        EXPECT_EQ(page.staves[0].bottom, 280);
        EXPECT_EQ(page.staves[0].controlX, 1000);
        EXPECT_EQ(page.staves[0].controlY, 204);
        EXPECT_EQ(page.pageOffsetX, 0);
        EXPECT_EQ(page.pageOffsetY, 0);
    };
    for (const auto& o : offsets) {
        SCOPED_TRACE(std::to_string(o.dx) + "," + std::to_string(o.dy));
        OneTracedStave();
        OutputPageData.staves[0].controlX = 1000;
        OutputPageData.staves[0].controlY = 204;
        std::unique_ptr<PageData> source(new PageData);
        source->staves[0] = OutputPageData.staves[0];
        ShiftStaffEntry(OutputPageData.staves[0], o.dx, o.dy);
        OutputPageData.pageOffsetX = o.dx;
        OutputPageData.pageOffsetY = o.dy;
        ASSERT_TRUE(WritePageData(false));
        std::unique_ptr<PageData> page(new PageData);
        ReadPageDataFile(page.get());
        ASSERT_EQ(page->staffTableCount, 1);
        onScan(*page);

        const auto bytes = EncodePageDataFile(*source, source->staves, 1, 7, o.dx, o.dy);
        WriteFileBytes(InLibrary("Dir0001/Data0021"), Bytes(bytes.begin(), bytes.end()));
        page.reset(new PageData);
        ReadPageDataFile(page.get());
        ASSERT_EQ(page->staffTableCount, 1);
        PutStavesOnScan(*page);
        onScan(*page);
    }
}

TEST_F(PageDataStoreTest, OlderFormsAndOverfullFilesRead)
{
    // Version 4: single-byte flags, 256 samples per line, no dotted fields.
    Bytes v4;
    Put(v4, 1 | 4 << 8);
    for (int32_t f : {1, 2, 3, 4, 0, 0, 2, 0, 0, 0, 0, 0})
        Put(v4, static_cast<uint32_t>(f));
    Put(v4, 0), Put(v4, 0);   // spacing
    v4.push_back(1), v4.push_back(0);
    for (int l = 0; l < 2; ++l)
        for (int c = 0; c < 256; ++c)
            v4.push_back(0), v4.push_back(static_cast<unsigned char>(l + 1));
    Put(v4, 0), Put(v4, 0);   // no rectangles, stamp
    for (int i = 0; i < 4; ++i)
        Put(v4, 0);
    WriteFileBytes(InLibrary("Dir0001/Data0021"), v4);
    std::unique_ptr<PageData> page(new PageData);
    ReadPageDataFile(page.get());
    ASSERT_EQ(page->staffTableCount, 1);
    EXPECT_EQ(page->lineShapes[0][1][255], 2);
    EXPECT_EQ(page->lineShapes[0][1][256], 0);
    EXPECT_EQ(page->staves[0].extraA, -1);
    EXPECT_EQ(page->staves[0].extraB, -1);

    // Version 1 claiming 70 staves of 12 fields: the first 64 are kept.
    Bytes v1;
    Put(v1, 70 | 1 << 8);
    for (int s = 0; s < 70; ++s)
        for (int f = 0; f < 12; ++f)
            Put(v1, static_cast<uint32_t>(f == 0 ? s : 0));
    Put(v1, 0), Put(v1, 0);
    WriteFileBytes(InLibrary("Dir0001/Data0021"), v1);
    ReadPageDataFile(page.get());
    EXPECT_EQ(page->staffTableCount, 64);
    EXPECT_EQ(page->staves[63].left, 63);

    // Cut short: no staves.
    v1.resize(v1.size() - 3);
    WriteFileBytes(InLibrary("Dir0001/Data0021"), v1);
    ReadPageDataFile(page.get());
    EXPECT_EQ(page->staffTableCount, 0);
}

TEST_F(PageDataStoreTest, WorkingCopiesComeFirstAndStaleOnesGo)
{
    // The score shows page 1, read from record 1 (key 501); record 0's working copy is stale once
    // its own file is written again, record 1's stays.
    ScorePageCount = 1;
    CurrentScorePage = 1;
    ScorePageTable[0].key = 501;
    for (const char* name : {"TDir0001/Data0021", "TDir0001/Data0022"}) {
        std::filesystem::create_directories(InLibrary("TDir0001"));
        Bytes empty;
        Put(empty, 3 | 6 << 8);
        WriteFileBytes(InLibrary(name), empty);   // damaged: three staves announced, none there
    }
    const int32_t second = 1;
    std::unique_ptr<PageData> page(new PageData);
    page->staffTableCount = 5;
    ReadPageDataFile(page.get(), &second);   // the working copy is read, and it is damaged
    EXPECT_EQ(page->staffTableCount, 0);

    OutputPageData.staffTableCount = 0;
    ASSERT_TRUE(WritePageData(false));
    EXPECT_FALSE(std::filesystem::exists(InLibrary("TDir0001/Data0021")));
    PageStore.CurrentPageIndex = 1;
    ASSERT_TRUE(WritePageData(false));
    EXPECT_TRUE(std::filesystem::exists(InLibrary("TDir0001/Data0022")));

    // A temporary write makes its folder.
    std::filesystem::remove_all(InLibrary("TDir0001"));
    ASSERT_TRUE(WritePageData(true));
    EXPECT_EQ(FileBytes(InLibrary("TDir0001/Data0022")).size(), 28u);
}

TEST_F(PageDataStoreTest, AFileThatCannotBeWrittenIsReported)
{
    std::filesystem::remove_all(InLibrary("Dir0001"));
    EXPECT_FALSE(WritePageData(false));
    ASSERT_EQ(alerts.alerts.size(), 1u);
    const int32_t none = 7;
    std::unique_ptr<PageData> page(new PageData);
    page->staffTableCount = 2;
    ReadPageDataFile(page.get(), &none);   // no such page: no staves
    EXPECT_EQ(page->staffTableCount, 0);
}

TEST_F(PageDataStoreTest, TemporariesOfKilledPageDataSavesGoWithTheNextSaveAndTheLibrarysOpening)
{
    OneTracedStave();
    ASSERT_TRUE(WritePageData(false));
    ASSERT_TRUE(WritePageData(true));
    const Bytes saved = FileBytes(InLibrary("Dir0001/Data0021"));
    KillSavesPartWay(U16(InLibrary("Dir0001/Data0021")), 2);
    KillSavesPartWay(U16(InLibrary("Dir0001/Data0022")), 1);
    KillSavesPartWay(U16(InLibrary("TDir0001/Data0021")), 2);
    KillSavesPartWay(U16(InLibrary("!Index")), 1);
    // A save of this process may be under way: it stays.
    const std::string live = InLibrary("Dir0001/Data0022.save-" + std::to_string(::getpid()) + "-99");
    WriteFileBytes(live, {'x'});
    ASSERT_EQ(SaveTemporariesIn(InLibrary("Dir0001")), 4);
    ASSERT_EQ(SaveTemporariesIn(InLibrary("TDir0001")), 2);

    // The page's next save takes its own file's.
    ASSERT_TRUE(WritePageData(false));
    EXPECT_EQ(SaveTemporariesIn(InLibrary("Dir0001")), 2);
    ASSERT_TRUE(WritePageData(true));
    EXPECT_EQ(SaveTemporariesIn(InLibrary("TDir0001")), 0);
    EXPECT_EQ(FileBytes(InLibrary("Dir0001/Data0021")), saved);

    // The library's opening takes those of pages not saved again, and the index's.
    KillSavesPartWay(U16(InLibrary("TDir0001/Data0023")), 1);
    ASSERT_TRUE(ReadPageIndex());
    EXPECT_EQ(SaveTemporariesIn(InLibrary("Dir0001")), 1);
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_EQ(SaveTemporariesIn(InLibrary("TDir0001")), 0);
    EXPECT_EQ(SaveTemporariesIn(libraryPath), 0);
    EXPECT_EQ(FileBytes(InLibrary("Dir0001/Data0021")), saved);

    // The temporary folders' reset leaves no page folder behind a killed save's temporary.
    KillSavesPartWay(U16(InLibrary("TDir0001/Data0021")), 1);
    ResetTempFolders();
    EXPECT_FALSE(std::filesystem::exists(InLibrary("TDir0001")));
    EXPECT_TRUE(std::filesystem::exists(InLibrary("Dir0001/Data0021")));
}
