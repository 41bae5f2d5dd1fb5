#include "PagesTestSupport.h"
#include "pages/ImageFilePages.h"
#include "pages/OpenQueue.h"
#include "pages/PageDataStore.h"
#include "pages/ScanImageStore.h"
#include "platform/FileDrops.h"
#include "platform/MemoryBlocks.h"
#include "score/PageData.h"

#include <tiffio.h>
#include <jpeglib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

namespace {

// Writes a TIFF of `pages` pages of width x height with the given samples and bits per sample;
// byte order "l" or "b". Each page is white with a black bar on its left.
void WriteTiff(const std::string& path, int pages, int samples, int bits, const char* order, int width = 64,
               int height = 48, float dpi = 300.0f)
{
    const std::string mode = std::string("w") + order;
    TIFF* tif = TIFFOpen(path.c_str(), mode.c_str());
    ASSERT_NE(tif, nullptr);
    for (int p = 0; p < pages; ++p) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
        if (dpi > 0) {   // 0: the file gives no resolution
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, dpi);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, dpi);
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        if (pages > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, p, pages);
        }
        const int rowBytes = (width * samples * bits + 7) / 8;
        std::vector<uint8_t> row(static_cast<std::size_t>(rowBytes));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const bool ink = x < 4;
                if (bits == 8)
                    for (int s = 0; s < samples; ++s)
                        row[static_cast<std::size_t>(x * samples + s)] = ink ? 0 : 255;
                else if (bits == 1) {
                    uint8_t& b = row[static_cast<std::size_t>(x / 8)];
                    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
                    b = ink ? static_cast<uint8_t>(b & ~bit) : static_cast<uint8_t>(b | bit);
                }
            }
            TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

void WriteStaves(const std::string& path, const std::vector<std::vector<int32_t>>& staves, int32_t count = -1)
{
    std::ofstream out(path, std::ios::binary);
    auto put = [&out](int32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(uint32_t(v) >> 24)};
        out.write(reinterpret_cast<const char*>(b), 4);
    };
    put(count < 0 ? static_cast<int32_t>(staves.size()) : count);
    for (const auto& s : staves)
        for (int32_t v : s)
            put(v);
}

class ImageFilePagesTest : public ScratchLibrary {
protected:
    void SetUp() override
    {
        ScratchLibrary::SetUp();
        ResetOpenQueue();
        ResetOpenQueueServices();
        InstallOpenQueue();
        OutputPageData = PageData{};
    }
    void TearDown() override
    {
        ResetOpenQueue();
        ResetOpenQueueHooks();
        if (SourceImage)
            Block_Free(SourceImage);
        ScratchLibrary::TearDown();
    }
    void Open(const std::string& path)
    {
        bool queued = false;
        QueueFileToOpen(Utf8ToWide(path.c_str()).c_str(), &queued, nullptr);
        ASSERT_TRUE(queued) << path;
        OpenPendingFiles();
    }
    bool Alerted(const std::u16string& part) const
    {
        for (const RecordedAlert& a : alerts.alerts)
            if (a.message.find(part) != std::u16string::npos)
                return true;
        return false;
    }
};

TEST_F(ImageFilePagesTest, TiffsWithoutExtensionOpenInEitherByteOrder)
{
    for (const char* order : {"l", "b"}) {
        const std::string path = scratch / (std::string("page-") + order);
        WriteTiff(path, 1, 1, 8, order);
        const int32_t before = PageStore.PageCount;
        Open(path);
        EXPECT_EQ(PageStore.PageCount, before + 1) << order;
        EXPECT_EQ(OutputPageData.resolution, 300) << order;
    }
}

// The stave file's staves are the page's: they go into its stave table and its data file, while
// the score's staff slots (the parts the output window edits) stay as they were.
TEST_F(ImageFilePagesTest, AThreePageTiffGivesThreePagesWithTheirStaves)
{
    const std::string path = scratch / "three.tif";
    WriteTiff(path, 3, 1, 1, "l");
    WriteStaves(path + ".stv", {{5, 0, 8, 10, 40, 8}});
    OutputPageData.staffCount = 3;   // an open score of two staves
    Open(path);
    ASSERT_EQ(PageStore.PageCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(PageStore.records[i].flags & kPageStavesFixed) << i;
        auto stored = std::make_unique<PageData>();
        ReadPageDataFileOfPage(*stored, PageStore.records[i].pageId);
        ASSERT_EQ(stored->staffTableCount, 1) << i;
        EXPECT_EQ(stored->staves[0].top, 10) << i;
    }
    EXPECT_EQ(OutputPageData.staffTableCount, 1);
    EXPECT_EQ(OutputPageData.staffCount, 3);
}

// A page of a many-page TIFF is read by its number in the file; once the file is in, a stored
// page's grey companion (a TIFF of one image) is read from its first image again.
TEST_F(ImageFilePagesTest, AStoredPagesGreyImageLoadsAfterAThreePageTiff)
{
    const std::string path = scratch / "three.tif";
    WriteTiff(path, 3, 1, 1, "l");
    Open(path);
    ASSERT_EQ(PageStore.PageCount, 3);
    const uint16_t id = PageStore.records[0].pageId;
    TCHAR grey[kFilePathUnits];
    PageFilePath(grey, id, "Scan", ".tif");
    WriteTiff(WideToUtf8(grey), 1, 1, 8, "l", 40, 10);
    SpriteArea* loaded = LoadStoredGreyScan(id, 40, 10);
    ASSERT_NE(loaded, nullptr);
    SpriteInfo info{};
    EXPECT_EQ(Sprite_ReadInfo(loaded, "scanned", &info), nullptr);
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.height, 10);
    Block_Free(loaded);
}

// The reading task loads a stored page's images while the main thread may be taking in a many-page
// TIFF: the image number of that file must not choose the image the task's load reads. Here the
// load is made from inside the open, as each later image of the file is prepared.
struct LoadDuringOpen {
    static inline uint16_t storedId = 0;
    static inline std::vector<int32_t> widths;
    static bool Prepare(int32_t levels, bool autoCrop)
    {
        if (PageStore.PageCount > 0) {
            SpriteArea* grey = LoadStoredGreyScan(storedId, 40, 10);
            SpriteInfo info{};
            widths.push_back(grey && !Sprite_ReadInfo(grey, "scanned", &info) ? info.width : -1);
            Block_Free(grey);
        }
        // The page itself is made by the plain stand-in.
        ImageFilePageHooks().preparePage = nullptr;
        const bool prepared = PrepareLoadedImage(levels, autoCrop);
        ImageFilePageHooks().preparePage = Prepare;
        return prepared;
    }
};

TEST_F(ImageFilePagesTest, AStoredPagesGreyImageLoadsWhileAThreePageTiffIsOpened)
{
    const std::string first = scratch / "one.tif";
    WriteTiff(first, 1, 1, 1, "l");
    Open(first);
    ASSERT_EQ(PageStore.PageCount, 1);
    LoadDuringOpen::storedId = PageStore.records[0].pageId;
    TCHAR grey[kFilePathUnits];
    PageFilePath(grey, LoadDuringOpen::storedId, "Scan", ".tif");
    WriteTiff(WideToUtf8(grey), 1, 1, 8, "l", 40, 10);
    LoadDuringOpen::widths.clear();
    ImageFilePageHooks().preparePage = LoadDuringOpen::Prepare;
    const std::string path = scratch / "three.tif";
    WriteTiff(path, 3, 1, 1, "l");
    Open(path);
    ImageFilePageHooks().preparePage = nullptr;
    EXPECT_EQ(PageStore.PageCount, 4);
    EXPECT_EQ(LoadDuringOpen::widths, std::vector<int32_t>(3, 40));
}

// A rendered PDF page takes the resolution it was rendered at (CurrentPageResolution); it is known
// by lying in the library's "PDF" folder or by its queue type, never by a ".pdf.tif" name.
TEST_F(ImageFilePagesTest, OnlyTheLibrarysPdfFolderOrTheQueueTypeMakeARenderedPage)
{
    std::filesystem::create_directories(InLibrary("PDF"));
    struct Case { std::string folder; const char16_t* queueType; int32_t resolution; } cases[] = {
        {scratch.path(), nullptr, 150},            // the user's own "concert.pdf.tif": the file's 150 dpi
        {scratch / "sub/..", nullptr, 150},        // a way round that does not lead into the library
        {InLibrary("PDF"), nullptr, 200},          // a rendering of the import
        {InLibrary("PDF/../PDF"), nullptr, 200},
        {scratch.path(), u".pdf", 200},            // queued by the import as a rendered page
    };
    std::filesystem::create_directories(scratch / "sub");
    for (const Case& c : cases) {
        const std::string path = c.folder + "/concert.pdf.tif";
        WriteTiff(path, 1, 1, 1, "l", 64, 48, 150.0f);
        CurrentPageResolution = 200;
        if (c.queueType) {
            ASSERT_TRUE(InsertIntoOpenQueue(0, Utf8ToWide(path.c_str()), c.queueType));
            OpenPendingFiles();
        } else {
            Open(path);
        }
        EXPECT_EQ(OutputPageData.resolution, c.resolution) << path;
        EXPECT_TRUE(std::filesystem::exists(path)) << path;   // opening never deletes the file
        EXPECT_FALSE(OpeningRenderedPdfPage);
        std::filesystem::remove(path);
    }
    EXPECT_EQ(PageStore.PageCount, 5);
}

TEST_F(ImageFilePagesTest, ATiffWithoutAResolutionIsTakenAt300DpiAndSaysSo)
{
    const std::string path = scratch / "nodpi.tif";
    WriteTiff(path, 2, 1, 1, "l", 64, 48, 0);
    Open(path);
    ASSERT_EQ(PageStore.PageCount, 2);
    EXPECT_EQ(PageStore.records[0].dpi, 300);
    EXPECT_EQ(PageStore.records[1].dpi, 300);
    ASSERT_EQ(alerts.alerts.size(), 1u);   // once for the file
    EXPECT_TRUE(Alerted(u"\"nodpi.tif\" does not give its resolution"));
    EXPECT_TRUE(Alerted(u"300 dpi"));
}

TEST_F(ImageFilePagesTest, APageThatCannotBeStoredIsNotAddedAndItsStavesTouchNoOtherPage)
{
    PageStore.PageCount = 1;
    PageStore.records[0] = CPageRecord{};
    PageStore.records[0].pageId = 3;
    PageStore.CurrentPageIndex = 0;
    const std::string path = scratch / "full.tif";
    WriteTiff(path, 1, 1, 1, "l");
    WriteStaves(path + ".stv", {{5, 0, 8, 10, 40, 8}});
    {
        FileSizeLimit full(10);
        Open(path);
    }
    EXPECT_EQ(PageStore.PageCount, 1);
    EXPECT_EQ(PageStore.records[0].flags & kPageStavesFixed, 0u);
    EXPECT_FALSE(std::filesystem::exists(InLibrary("Dir0000/Data0003")));
    EXPECT_TRUE(Alerted(Utf8ToWide(std::strerror(EFBIG))));
}

TEST_F(ImageFilePagesTest, AColourTiffIsRefusedAsNotBlackAndWhite)
{
    const std::string path = scratch / "colour.tif";
    WriteTiff(path, 1, 3, 8, "l");
    Open(path);
    EXPECT_EQ(PageStore.PageCount, 0);
    ASSERT_FALSE(alerts.alerts.empty());
}

TEST_F(ImageFilePagesTest, ASixteenBitGreyTiffIsRefusedForItsDepth)
{
    const std::string path = scratch / "deep.tif";
    WriteTiff(path, 1, 1, 16, "l", 1, 1);
    Open(path);
    EXPECT_EQ(PageStore.PageCount, 0);
    EXPECT_TRUE(Alerted(u"256 shades"));
    EXPECT_FALSE(Alerted(u"black-and-white and greyscale pages only"));
}

// A one-pixel little-endian TIFF made by hand, so that its depth fields can hold what no writer
// would put there.
void WriteTiffWithDepthFields(const std::string& path, uint16_t bits, uint16_t samples)
{
    std::string b = std::string("II*\0", 4) + std::string("\x08\0\0\0", 4);
    auto put16 = [&b](uint32_t v) { b += char(v & 255); b += char((v >> 8) & 255); };
    auto put32 = [&](uint32_t v) { put16(v & 0xffff); put16(v >> 16); };
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        put16(tag);
        put16(type);
        put32(1);
        if (type == 3) {
            put16(value);
            put16(0);
        } else {
            put32(value);
        }
    };
    put16(8);
    entry(256, 3, 1);        // width
    entry(257, 3, 1);        // length
    entry(258, 3, bits);     // bits per sample
    entry(262, 3, 1);        // black is zero
    entry(273, 4, 8 + 2 + 8 * 12 + 4);   // the strip follows the directory
    entry(277, 3, samples);  // samples per pixel
    entry(278, 3, 1);        // rows per strip
    entry(279, 4, 1);        // strip bytes
    put32(0);
    b += '\0';
    std::ofstream(path, std::ios::binary) << b;
}

TEST_F(ImageFilePagesTest, DepthFieldsPastAnyPageDepthAreRefused)
{
    const struct {
        uint16_t bits, samples;
    } cases[] = {{48904, 65535}, {65535, 65535}, {1, 65535}, {65535, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.samples << " samples");
        alerts.alerts.clear();
        const std::string path = scratch / "fields.tif";
        WriteTiffWithDepthFields(path, c.bits, c.samples);
        Open(path);
        EXPECT_EQ(PageStore.PageCount, 0);
    }
}

// A grey JPEG page, white with a black bar on its left, cut after half its bytes.
void WriteCutJpeg(const std::string& path, int width, int height)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<std::size_t>(width), 255);
    std::fill(row.begin(), row.begin() + 8, 0);
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out), std::streamsize(size / 2));
    std::free(out);
}

TEST_F(ImageFilePagesTest, AJpegCutShortIsOpenedWithTheUserTold)
{
    const std::string path = scratch / "cut.jpg";
    WriteCutJpeg(path, 320, 480);
    Open(path);
    EXPECT_EQ(PageStore.PageCount, 1);
    EXPECT_TRUE(Alerted(u"ends before its picture does"));
}

TEST_F(ImageFilePagesTest, AnUnreadableTiffSaysSo)
{
    const std::string path = scratch / "broken.tif";
    std::ofstream(path) << "II*";
    Open(path);
    EXPECT_TRUE(Alerted(u"The TIFF file could not be opened."));
    EXPECT_EQ(PageStore.PageCount, 0);
}

// A white 1-bit page, run-length packed so that even a huge one is a small file quickly written.
void WriteWhitePage(const std::string& path, uint32_t width, uint32_t height)
{
    TIFF* tif = TIFFOpen(path.c_str(), "wl");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 256);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> row((width + 7) / 8, 0xFF);
    for (uint32_t y = 0; y < height; ++y)
        TIFFWriteScanline(tif, row.data(), y, 0);
    TIFFClose(tif);
}

// The smallest and a far too large picture: the first becomes a page like any other, the second
// is refused with its reason before any of its pixels are held, and the page list stays as it was.
TEST_F(ImageFilePagesTest, PageSizesAtBothEnds)
{
    const struct {
        const char* name;
        uint32_t width, height;
        int32_t pagesAdded;
        const char16_t* message;   // null: nothing said
    } cases[] = {
        {"one pixel", 1, 1, 1, nullptr},
        {"20,000 pixels square", 20000, 20000, 0, u"The image is too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.alerts.clear();
        const std::string path = scratch / (std::string(c.name) + ".tif");
        WriteWhitePage(path, c.width, c.height);
        const int32_t before = PageStore.PageCount;
        Open(path);
        EXPECT_EQ(PageStore.PageCount, before + c.pagesAdded);
        if (c.message)
            EXPECT_TRUE(Alerted(c.message));
        else
            EXPECT_TRUE(alerts.alerts.empty());
        if (c.pagesAdded) {
            EXPECT_EQ(OutputPageData.imageWidth, int32_t(c.width));
        }
        std::filesystem::remove(path);
    }
}

class StaveFileTest : public ImageFilePagesTest {
protected:
    // A 1-bit page of 200 x 400 with ink in the given rows of columns 0-15.
    void PageWithInk(int fromRow, int toRow)
    {
        const std::string path = scratch / "staves.tif";
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 200);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 400);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 400);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 64.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 64.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        std::vector<uint8_t> row(25);
        for (int y = 0; y < 400; ++y) {
            std::fill(row.begin(), row.end(), 0);
            if (y >= fromRow && y <= toRow)
                row[0] = row[1] = 0xFF;
            TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
        }
        TIFFClose(tif);
        imagePath = path;
    }
    void Read(const std::vector<std::vector<int32_t>>& staves, int32_t count = -1)
    {
        WriteStaves(imagePath + ".stv", staves, count);
        Open(imagePath);
        ASSERT_EQ(PageStore.PageCount, 1);
    }
    std::string imagePath;
};

TEST_F(StaveFileTest, SystemsFollowTheJoinedFieldAndTheInkBetween)
{
    PageWithInk(60, 300);   // a bracket from the first stave down to the third (64 dpi)
    Read({{5, 0, 8, 50, 100, 40}, {5, 1, 8, 120, 100, 40}, {5, 0, 8, 200, 100, 40},
          {5, 0, 40, 280, 100, 40}, {5, 0, 8, 300, 100, 40}});
    ASSERT_EQ(OutputPageData.staffTableCount, 5);
    const int expected[] = {1, 1, 1, 2, 3};   // ink bridges 2-3; none near stave 4; 5 overlaps 4
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(OutputPageData.staves[i].system, expected[i]) << i;
}

// The stave file gives the staves on the scan; the page's data file keeps them so whatever page
// offset the shared page record held when the image came in.
TEST_F(StaveFileTest, TheStavesReachThePagesFileOnTheScanWhateverOffsetTheSharedRecordHeld)
{
    for (const int32_t offset : {0, 37, -48}) {
        SCOPED_TRACE(offset);
        ResetPageStore();
        PageWithInk(0, -1);
        OutputPageData.pageOffsetX = offset;
        OutputPageData.pageOffsetY = -offset;
        Read({{5, 0, 10, 40, 50, 40}, {5, 0, 10, 160, 50, 40}});
        std::unique_ptr<PageData> file(new PageData);
        const int32_t page = 0;
        ReadPageDataFile(file.get(), &page);
        PutStavesOnScan(*file);
        ASSERT_EQ(file->staffTableCount, 2);
        EXPECT_EQ(file->staves[0].left, 10);
        EXPECT_EQ(file->staves[0].top, 40);
        EXPECT_EQ(file->staves[1].top, 160);
        EXPECT_EQ(OutputPageData.pageOffsetX, offset) << "the shared record keeps its offset";
    }
    OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
}

TEST_F(StaveFileTest, StavesAreCheckedAndShaped)
{
    PageWithInk(0, -1);
    Read({{1, 1, 10, 20, 50, 0}, {5, 0, 10, 40, 50, 40}, {9, 0, 10, 100, 0, 40}, {3, 0, 10, 160, 50, 20},
          {5, 0, 500, 20, 50, 40}});
    ASSERT_EQ(OutputPageData.staffTableCount, 4);   // the last lies wholly outside the image
    const StaffEntry* s = OutputPageData.staves;
    EXPECT_EQ(s[0].system, 0);       // a first stave marked joined opens no system
    EXPECT_EQ(s[0].kind, 2);
    EXPECT_EQ(OutputPageData.lineShapes[0][0][500], 0);
    EXPECT_EQ(s[1].kind, 0);
    for (int line = 0; line < 5; ++line)
        EXPECT_EQ(OutputPageData.lineShapes[1][line][0], line * 10);
    EXPECT_EQ(s[1].right, 60);
    EXPECT_EQ(s[1].controlX, 35);
    EXPECT_EQ(s[2].lineCount, 6);               // line counts kept to 1..6
    EXPECT_EQ(s[2].kind, 1);
    EXPECT_EQ(s[2].right, 11);                  // width at least 1
    EXPECT_EQ(s[3].kind, 2);
    EXPECT_EQ(s[1].extraA, -1);
    EXPECT_TRUE(PageStore.records[0].flags & kPageStavesFixed);
}

TEST_F(StaveFileTest, OnlyTheFirst64StavesAreUsed)
{
    PageWithInk(0, -1);
    std::vector<std::vector<int32_t>> staves(70, {5, 0, 10, 10, 50, 4});
    Read(staves);
    EXPECT_EQ(OutputPageData.staffTableCount, 64);
}

} // namespace

namespace {

TEST_F(StaveFileTest, HugeCornersAndSizesAreClippedWithoutOverflow)
{
    PageWithInk(0, -1);   // 200 x 400
    constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
    Read({{5, 0, 10, 20, kMax, 40},        // right edge past 2^31: clipped to the image
          {5, 0, 10, 100, 50, kMax},       // bottom edge past 2^31: clipped to the last row
          {5, 0, kMax, 20, kMax, 40},      // wholly right of the image
          {5, 0, kMin, 20, 50, 40},        // wholly left of it
          {5, 0, -30, 5, 50, kMax}});      // left of the image's edge and down past its bottom
    ASSERT_EQ(OutputPageData.staffTableCount, 3);
    const StaffEntry* s = OutputPageData.staves;
    EXPECT_EQ(s[0].left, 10);
    EXPECT_EQ(s[0].right, 200);
    EXPECT_EQ(s[1].top, 100);
    EXPECT_EQ(s[1].bottom, 399);
    EXPECT_EQ(s[2].left, 0);
    EXPECT_EQ(s[2].right, 20);
    EXPECT_EQ(s[2].top, 5);
    EXPECT_EQ(s[2].bottom, 399);
}

} // namespace
