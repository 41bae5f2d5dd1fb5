/*
 * Drives the page store against a scratch library folder and checks three things after each
 * operation: the records in memory, the files on disk and the alerts raised. Most tests put an
 * image or some bare records into the shared globals, call one store function, then compare. The
 * score and the engine are replaced by small functions hung on PageStoreHooks, which read their
 * answers from variables at file scope. Because the store lives in globals, each test relies on
 * the fixture's SetUp and TearDown to start from a known state.
 */
#include "PagesTestSupport.h"

#include "Quenz/EngineAbort.h"
#include "pages/PageIndex.h"
#include "pages/PendingReports.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"
#include "score/PageData.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace {

std::string Utf8(const TCHAR* text) { return WideToUtf8(text); }

// The copy brings no terminator, so the zeroing beforehand supplies it and also wipes the tail of
// a longer earlier path. The path must be shorter than the CurrentImagePath array, since nothing
// here checks its length.
void SetImagePath(const std::u16string& path)
{
    std::memset(CurrentImagePath, 0, sizeof CurrentImagePath);
    std::copy(path.begin(), path.end(), CurrentImagePath);
}

int32_t ScorePages = 0;
uint16_t ScoreIds[4];
int32_t ScoreKeys[4];

class PageStoreTest : public ScratchLibrary {
protected:
    void SetUp() override
    {
        ScratchLibrary::SetUp();
        ScorePages = 0;
        PageStoreHooks.scorePageCount = [] { return ScorePages; };
        PageStoreHooks.scorePageId = [](int32_t i) { return ScoreIds[i]; };
        PageStoreHooks.scorePageKey = [](int32_t i) { return ScoreKeys[i]; };
        SetImagePath(u"/music/quartet.tif");
    }
    // The exchange empties the global before the block is freed, so CurrentPageImage never points
    // at released memory. Tests can therefore leave their image there and need not free it
    // themselves.
    void TearDown() override
    {
        SpriteArea* image = CurrentPageImage.exchange(nullptr);
        Block_Free(image);
        ScratchLibrary::TearDown();
    }
    // Appends records in memory only, with no scan or data files behind them. Ids restart at 0 and
    // keys at 100 on each call, so a second call in the same test would repeat them.
    void AddRecords(int count)
    {
        for (int i = 0; i < count; ++i) {
            CPageRecord& r = PageStore.records[PageStore.PageCount++];
            r = CPageRecord{};
            r.pageId = static_cast<uint16_t>(i);
            r.pageKey = 100 + i;
        }
    }
};

} // namespace

// The folder number is the id divided by 32, and both numbers are written as four hex digits. Id
// 69 is 0x45 and 69 / 32 is 2, giving Dir0002 and 0045; id 0xFFFF gives 2047, which is 07ff. The
// final argument set to true puts a T before the folder name.
TEST_F(PageStoreTest, PagePathsAreNamedByIdAndFolder)
{
    TCHAR path[kFilePathUnits];
    PageFilePath(path, 0, "Scan", "");
    EXPECT_EQ(Utf8(path), InLibrary("Dir0000/Scan0000"));
    PageFilePath(path, 69, "Scan", "");
    EXPECT_EQ(Utf8(path), InLibrary("Dir0002/Scan0045"));
    PageFilePath(path, 69, "Data", ".tif", true);
    EXPECT_EQ(Utf8(path), InLibrary("TDir0002/Data0045.tif"));
    PageFilePath(path, 0xFFFF, "Data", "");
    EXPECT_EQ(Utf8(path), InLibrary("Dir07ff/Dataffff"));
}

TEST_F(PageStoreTest, FirstPageOfAnEmptyLibraryIsStoredUnderDir0000)
{
    auto* image = static_cast<SpriteArea*>(nullptr);
    ASSERT_TRUE(Block_Alloc(image, 4096));
    image->areaSize = 4096;
    image->firstOffset = 0x5A5A5A5A;   // Sprite_Create keeps whatever the block held here
    ASSERT_FALSE(Sprite_Create(image, "page", 64, 16, 18));
    CurrentPageImage = image;
    ASSERT_TRUE(AddScannedPage(true, false));
    EXPECT_EQ(PageStore.PageCount, 1);
    EXPECT_EQ(PageStore.CurrentPageIndex, 0);
    EXPECT_EQ(PageStore.records[0].pageId, 0);
    EXPECT_EQ(Utf8(PageStore.records[0].pageName), "quartet.tif");
    std::vector<unsigned char> scan = FileBytes(InLibrary("Dir0000/Scan0000"));
    // The checks below read as far as byte 14, so a shorter file has to stop the test here.
    ASSERT_GE(scan.size(), 15u);
    EXPECT_EQ(std::string(scan.begin(), scan.begin() + 10), "Compressed");
    // The four bytes from 11 on form a little-endian number, here 188. Its last term is the
    // pixels: 64 one-bit pixels take 8 bytes a row, over 16 rows.
    EXPECT_EQ(scan[11] | scan[12] << 8 | scan[13] << 16 | scan[14] << 24, 16 + 44 + 8 * 16);
    EXPECT_TRUE(std::filesystem::exists(InLibrary("!Index")));
}

namespace {

// A sprite of the given size and mode in a fresh block; noise fills it with bytes that defeat the
// run-length coding.
SpriteArea* MakeSprite(int32_t width, int32_t height, int32_t mode, bool noise)
{
    // The size is worked out in 64 bits and narrowed only for the allocation. The caller owns the
    // returned block; a null result means that the allocation or the sprite's creation failed.
    const int64_t size = SpriteAreaOverhead + SpriteRowBytes(SpriteModeBits(mode), width) * height + 64;
    SpriteArea* image = nullptr;
    if (!Block_Alloc(image, static_cast<int32_t>(size)))
        return nullptr;
    image->areaSize = static_cast<int32_t>(size);
    if (Sprite_Create(image, "page", width, height, mode)) {
        Block_Free(image);
        return nullptr;
    }
    uint8_t* pixels = SpriteImage(image);
    // A fixed seed gives the same noise on every run. The bytes come from bits 16 to 23 because
    // the low bits of such a generator repeat after very short cycles.
    uint32_t seed = 12345;
    for (int64_t i = 0; i < SpriteRowBytes(SpriteModeBits(mode), width) * height; ++i) {
        seed = seed * 1103515245u + 12345u;
        pixels[i] = noise ? static_cast<uint8_t>(seed >> 16) : 0;
    }
    return image;
}

} // namespace

TEST_F(PageStoreTest, AFailedWriteIsReportedWithItsCauseAndThePageIsNotAdded)
{
    struct Case {
        const char* label;
        bool noise;          // the coding fails, so the image goes to the BMP fallback
        bool companion;      // the page has an 8-bit companion image
        rlim_t room;         // bytes a file may reach
        const char* failing; // the file named in the message
    };
    // The limit decides which file breaks. Ten bytes stop the scan itself, while 1000 let the
    // small 64 by 16 scan through and stop what follows it: the companion, with 120 * 100 = 12000
    // bytes of noise, or the index.
    const Case cases[] = {
        {"compressed scan", false, false, 10, "Dir0000/Scan0000"},
        {"fallback BMP", true, false, 10, "Dir0000/Scan0000"},
        {"companion TIFF", false, true, 1000, "Dir0000/Scan0000.tif"},
        {"page index", false, false, 1000, "!Index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every round starts from an empty library with a freshly written index, made while no
        // limit applies. Its bytes are kept to show later that the failed add did not alter it.
        ResetPageStore();
        std::filesystem::remove_all(InLibrary("Dir0000"));
        std::filesystem::remove(InLibrary("!Index"));
        ASSERT_TRUE(WritePageIndex());
        const auto index = FileBytes(InLibrary("!Index"));
        // Swapping in the new image hands back the one from the previous round, which is freed
        // here.
        SpriteArea* old = CurrentPageImage.exchange(MakeSprite(64, 16, 18, c.noise));
        Block_Free(old);
        if (c.companion)
            GreyImage = MakeSprite(120, 100, 21, true);
        alerts.alerts.clear();
        bool added;
        {
            // The inner scope confines the limit to the add, so the checks and the next round's
            // index are not affected by it.
            FileSizeLimit full(c.room);
            added = AddScannedPage(true, false);
        }
        // The fixture's TearDown frees only CurrentPageImage, so the companion has to be released
        // here.
        Block_Free(GreyImage);
        EXPECT_FALSE(added);
        EXPECT_EQ(PageStore.PageCount, 0);
        EXPECT_EQ(FileBytes(InLibrary("!Index")), index);
        // In the last two cases the scan was already written when the later file failed, so its
        // absence shows that the add takes back its earlier files.
        EXPECT_FALSE(std::filesystem::exists(InLibrary("Dir0000/Scan0000")));
        EXPECT_FALSE(std::filesystem::exists(InLibrary("Dir0000/Scan0000.tif")));
        ASSERT_EQ(alerts.alerts.size(), 1u);
        const std::string message = Utf8(alerts.alerts[0].message.c_str());
        EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
        // The line break after the name makes the match exact: without it, a message about
        // Scan0000.tif would also satisfy the search for Scan0000.
        EXPECT_NE(message.find(InLibrary(c.failing) + "\n"), std::string::npos) << message;
    }
}

// The search starts above the score's largest id, 7. Ids 8 and 9 are taken by stored pages, so 10
// is the answer, and the gaps below 7 are not used.
TEST_F(PageStoreTest, NewIdFollowsTheScoreAndSkipsUsedIds)
{
    ScorePages = 2;
    ScoreIds[0] = 3;
    ScoreIds[1] = 7;
    AddRecords(0);
    PageStore.records[0].pageId = 8;
    PageStore.records[1].pageId = 9;
    PageStore.records[2].pageId = 11;
    PageStore.PageCount = 3;
    uint16_t id = 0;
    ASSERT_TRUE(NextFreePageId(&id));
    EXPECT_EQ(id, 10);
}

TEST_F(PageStoreTest, NoFreeIdRefusesTheNewPage)
{
    ScorePages = 1;
    ScoreIds[0] = 0xFFFF;   // nothing lies above the score's largest id
    EXPECT_FALSE(AddScannedPage(true, false));
    EXPECT_EQ(PageStore.PageCount, 0);
    ASSERT_EQ(alerts.alerts.size(), 1u);
}

TEST_F(PageStoreTest, A4097thPageIsRefused)
{
    for (int i = 0; i < MaxPages; ++i) {
        PageStore.records[i] = CPageRecord{};
        PageStore.records[i].pageId = static_cast<uint16_t>(i);
    }
    // The loop filled every slot, but the count leaves the last one outside the list, so the first
    // add has exactly one place to take.
    PageStore.PageCount = MaxPages - 1;
    EXPECT_TRUE(AddScannedPage(true, false));   // the 4,096th
    EXPECT_EQ(PageStore.PageCount, MaxPages);
    // Drops whatever the successful add may have reported, so that the single alert counted below
    // belongs to the refusal.
    alerts.alerts.clear();
    EXPECT_FALSE(AddScannedPage(true, false));
    EXPECT_EQ(PageStore.PageCount, MaxPages);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_NE(alerts.alerts[0].message.find(u"4096"), std::u16string::npos);
}

TEST_F(PageStoreTest, PageNames)
{
    TCHAR name[PageNameUnits];
    // ImageNumberInFile counts from zero, so 1 becomes page2 in the name. The suffix goes before
    // the extension, and the default save names leave the extension out.
    ImagesInFile = 2;
    ImageNumberInFile = 1;
    MakeNewPageName(name);
    EXPECT_EQ(Utf8(name), "quartet_page2.tif");
    EXPECT_EQ(Utf8(DefaultSaveNames[0]), "quartet_page2");
    EXPECT_EQ(Utf8(DefaultSaveNames[1]), "quartet_page2");

    ImagesInFile = 1;
    // A name of 300 units is cut to 255.
    SetImagePath(u"/x/" + std::u16string(300, u'n'));
    MakeNewPageName(name);
    EXPECT_EQ(TCharLength(name), 255u);

    // With ScanOrigin set the path text is used as the name unchanged, with no extension added.
    ScanOrigin = true;
    SetImagePath(u"Scan 12");
    MakeNewPageName(name);
    EXPECT_EQ(Utf8(name), "Scan 12");
}

TEST_F(PageStoreTest, DeletingMovesTheSelectionAndTheCurrentPage)
{
    AddRecords(6);
    PageListSelection.count = 4;
    int32_t selected[] = {1, 2, 4, 5};
    std::copy(std::begin(selected), std::end(selected), PageListSelection.indices);
    PageStore.CurrentPageIndex = 4;
    int retitled = 0;
    // A lambda without captures cannot reach the local count, so it goes through a static pointer.
    // The pointer is assigned separately because a static initializer would run only once, leaving
    // a repeated run with a stale address.
    static int* counter;
    counter = &retitled;
    PageStoreHooks.retitleScannedWindow = [] { ++*counter; };

    std::filesystem::create_directories(InLibrary("Dir0000"));
    WriteFileBytes(InLibrary("Dir0000/Scan0002"), {1});
    WriteFileBytes(InLibrary("Dir0000/Data0002.tif"), {1});

    // Deliberately unsorted: removing page 2 must drop its own entry, turn 5 into 4, leave 0 alone
    // and keep the order.
    const int32_t pending[] = {2, 5, 0};
    PendingReportPages.count = 3;
    std::copy(std::begin(pending), std::end(pending), PendingReportPages.indices);
    DeletePageRecord(2, 0);
    ASSERT_EQ(PendingReportPages.count, 2);   // the deleted page's report goes, later ones move up
    EXPECT_EQ(PendingReportPages.indices[0], 4);
    EXPECT_EQ(PendingReportPages.indices[1], 0);
    PendingReportPages.reset();
    EXPECT_EQ(PageStore.PageCount, 5);
    // Of the selection 1, 2, 4, 5 the deleted page drops out and the higher places move down by
    // one, leaving 1, 3, 4. The current page moves from 4 to 3 in the same way and still has id 4,
    // so it is the same page.
    ASSERT_EQ(PageListSelection.count, 3);
    EXPECT_EQ(PageListSelection.indices[0], 1);
    EXPECT_EQ(PageListSelection.indices[1], 3);
    EXPECT_EQ(PageListSelection.indices[2], 4);
    EXPECT_EQ(PageStore.CurrentPageIndex, 3);
    EXPECT_EQ(PageStore.records[3].pageId, 4);
    EXPECT_EQ(retitled, 1);
    EXPECT_FALSE(std::filesystem::exists(InLibrary("Dir0000/Scan0002")));
    EXPECT_FALSE(std::filesystem::exists(InLibrary("Dir0000/Data0002.tif")));

    // Deleting the current page itself leaves none current; a neighbour does not take its place.
    DeletePageRecord(3, 0);   // the current page
    EXPECT_EQ(PageStore.CurrentPageIndex, -1);
    EXPECT_EQ(PageStore.PageCount, 4);
}

TEST_F(PageStoreTest, DeletingAsksFirstWhenAsked)
{
    AddRecords(2);
    // With the second argument 1, the answer 2 leaves the page in the list. With 0 the page goes
    // although the answer is still 2.
    alerts.answer = 2;
    DeletePageRecord(0, 1);
    EXPECT_EQ(PageStore.PageCount, 2);
    DeletePageRecord(0, 0);
    EXPECT_EQ(PageStore.PageCount, 1);
}

TEST_F(PageStoreTest, FilesAreRemovedOnlyInsideTheLibrary)
{
    std::string outside = scratch / "outside";
    WriteFileBytes(outside, {1});
    std::filesystem::create_directories(InLibrary("Dir0000"));
    // A link inside the library to a folder outside it does not let a removal out.
    std::filesystem::create_directory_symlink(scratch.path(), InLibrary("Dir0000/escape"));
    std::u16string viaLink = U16(InLibrary("Dir0000/escape/outside"));
    EXPECT_FALSE(RemoveLibraryFile(viaLink.c_str()));
    // This path leaves the library through parent steps alone, without a link.
    std::u16string dotted = U16(InLibrary("Dir0000/../../../outside"));
    EXPECT_FALSE(RemoveLibraryFile(dotted.c_str()));
    EXPECT_TRUE(std::filesystem::exists(outside));

    // The counterpart to the refusals: an ordinary file inside the library does get removed.
    WriteFileBytes(InLibrary("Dir0000/Scan0001"), {1});
    std::u16string inside = U16(InLibrary("Dir0000/Scan0001"));
    EXPECT_TRUE(RemoveLibraryFile(inside.c_str()));
    EXPECT_FALSE(std::filesystem::exists(InLibrary("Dir0000/Scan0001")));
}

TEST_F(PageStoreTest, RescanUnderAutoReadReadsTheScorePageAtItsPlaceFromOne)
{
    AddRecords(1);
    PageStore.CurrentPageIndex = 0;
    RescanMode = true;
    static int32_t position;
    position = 0;
    PageStoreHooks.autoReadAlways = [] { return true; };
    // The hook returns the score page counted from zero, while the reading hook receives the place
    // counted from one, hence 3 for 2.
    PageStoreHooks.scorePageOfPage = [](int32_t) { return 2; };
    PageStoreHooks.readPageIntoScoreAt = [](int32_t, int32_t at, bool) { position = at; };
    OutputPageData.staffCount = 5;        // the output score's staves
    OutputPageData.staffTableCount = 4;   // the staves found on the page
    EXPECT_TRUE(AddScannedPage(false, true));
    EXPECT_EQ(position, 3);
    // The rescanned page has no staves, and its data file says so; the score keeps its staves.
    EXPECT_EQ(OutputPageData.staffTableCount, 0);
    EXPECT_EQ(OutputPageData.staffCount, 5);
    EXPECT_EQ(FileBytes(InLibrary("Dir0000/Data0000")).size(), 28u);
    EXPECT_EQ(PageStore.PageCount, 1);
}

TEST_F(PageStoreTest, ClearAutoReadMarksAndDeleteReadPages)
{
    AddRecords(3);
    for (int i = 0; i < 3; ++i)
        PageStore.records[i].flags = 0x2003;
    PageStoreHooks.autoReadAlways = [] { return true; };
    PageListSelection.count = 2;
    ClearAutoReadMarks();
    // From 0x2003 the bits 0x2000 and 0x0001 are cleared and 0x0002 stays. The list selection is
    // emptied by the same call.
    EXPECT_EQ(PageStore.records[1].flags, 0x0002u);
    EXPECT_EQ(PageListSelection.count, 0);

    ScorePages = 2;
    // The keys are listed in the opposite order to the records, so pages must be matched by key
    // and not by place. Keys 100 and 102 are in the score, which leaves only 101.
    ScoreKeys[0] = 102;
    ScoreKeys[1] = 100;
    DeleteReadPageRecords();
    ASSERT_EQ(PageStore.PageCount, 1);
    EXPECT_EQ(PageStore.records[0].pageKey, 101);
}

TEST_F(PageStoreTest, ResetTempFoldersKeepsThePages)
{
    std::filesystem::create_directories(InLibrary("TDir0001"));
    std::filesystem::create_directories(InLibrary("Dir0001"));
    std::filesystem::create_directories(InLibrary("Transfers"));
    WriteFileBytes(InLibrary("TDir0001/Data0020"), {1});
    WriteFileBytes(InLibrary("Dir0001/Data0020"), {1});
    WriteFileBytes(InLibrary("ScanData"), {1});
    WriteFileBytes(InLibrary("Transfers/t1"), {1});
    // TDir0001 goes as a whole, whereas Transfers is emptied but stays as a folder. The page file
    // in Dir0001 has the same name as the temporary one and must survive.
    ResetTempFolders();
    EXPECT_FALSE(std::filesystem::exists(InLibrary("TDir0001")));
    EXPECT_FALSE(std::filesystem::exists(InLibrary("ScanData")));
    EXPECT_FALSE(std::filesystem::exists(InLibrary("Transfers/t1")));
    EXPECT_TRUE(std::filesystem::exists(InLibrary("Transfers")));
    EXPECT_TRUE(std::filesystem::exists(InLibrary("Dir0001/Data0020")));
}

TEST_F(PageStoreTest, AnEngineStopWhileFindingTheShownPagesStavesLeavesItWithout)
{
    auto* image = static_cast<SpriteArea*>(nullptr);
    ASSERT_TRUE(Block_Alloc(image, 4096));
    image->areaSize = 4096;
    ASSERT_FALSE(Sprite_Create(image, "page", 64, 16, 18));
    CurrentPageImage = image;
    using Finder = int32_t (*)(StaveSearchJob&);
    const Finder finders[] = {
        [](StaveSearchJob&) -> int32_t { quenz::EngineAbort(__FILE__, __LINE__); },  // a failed check
        [](StaveSearchJob&) -> int32_t { throw std::bad_alloc(); },                  // a work list without memory
        [](StaveSearchJob&) -> int32_t { quenz::EngineMemoryAbort(__FILE__, __LINE__, "Xheapmem"); },  // an engine block
    };
    for (Finder finder : finders) {
        alerts.alerts.clear();
        // Set to a non-zero count in each round, so the zero below can only come from this call.
        // None of the three stops may escape FindStavesOnCurrentPage, and each raises exactly one
        // alert.
        OutputPageData.staffTableCount = 3;
        PageStoreHooks.findPageStaves = finder;
        FindStavesOnCurrentPage(true);
        EXPECT_EQ(OutputPageData.staffTableCount, 0);
        EXPECT_EQ(alerts.alerts.size(), 1u);
    }
}

TEST_F(PageStoreTest, APageAddedByAnotherProgramKeepsItsIdItsScanAndItsPlaceInTheIndex)
{
    ASSERT_TRUE(ReadPageIndex());   // both programs started on the empty library
    const std::string theirScan = InLibrary("Dir0000/Scan0000");
    ASSERT_TRUE(InOtherProgram([] {
        // Noise here and a blank image below make the two scans differ, so writing over the other
        // program's file would show in the byte comparison.
        CurrentPageImage = MakeSprite(64, 16, 18, true);
        return AddScannedPage(true, false);
    }));
    const std::vector<unsigned char> theirs = FileBytes(theirScan);
    ASSERT_FALSE(theirs.empty());

    CurrentPageImage = MakeSprite(64, 16, 18, false);
    ASSERT_TRUE(AddScannedPage(true, false));
    // This program read the index while it was empty, yet it must not hand out id 0 again, because
    // the other program has taken it since.
    EXPECT_EQ(PageStore.records[PageStore.CurrentPageIndex].pageId, 1);
    EXPECT_EQ(FileBytes(theirScan), theirs);
    EXPECT_TRUE(std::filesystem::exists(InLibrary("Dir0000/Scan0001")));

    // Clearing the memory and reading the index back shows that both pages reached the disk, and
    // that the second write did not drop the other program's record.
    ResetPageStore();
    ASSERT_TRUE(ReadPageIndex());
    ASSERT_EQ(PageStore.PageCount, 2);
    EXPECT_EQ(PageStore.records[0].pageId, 0);
    EXPECT_EQ(PageStore.records[1].pageId, 1);
}
