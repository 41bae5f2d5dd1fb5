#include "PagesTestSupport.h"
#include "pages/ImageFilePages.h"
#include "pages/OpenQueue.h"
#include "pages/PdfImport.h"
#include "platform/FileDrops.h"
#include "platform/MemoryBlocks.h"
#include "score/PageData.h"

#include <tiffio.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const std::string kScale = std::string(VT_FIXTURES_DIR) + "/pages/scale.pdf";   // one A4 page from LilyPond

bool HaveQpdf() { return std::system("qpdf --version >/dev/null 2>&1") == 0; }

TEST(PdfImportRules, RenderResolutionFitsLargePagesIntoTheReadableSize)
{
    struct Case { double w, h, unit; int dpi; double expected; } cases[] = {
        {595, 842, 1, 300, 300},                      // A4
        {842, 595, 1, 200, 200},                      // A4 across
        {20 * 72, 30 * 72, 1, 300, 300 / (30 / 17.0)},  // 20 x 30 inches: fitted to 17 inches high
        {5000, 7000, 2, 300, 300 / std::max(5000 / 144.0 / 11.69, 7000 / 144.0 / 17)},   // user unit 2
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PdfRenderResolution(c.w, c.h, c.unit, c.dpi), c.expected, 1e-6) << c.w << "x" << c.h;
    const double d = PdfRenderResolution(20 * 72, 30 * 72, 1, 300);
    EXPECT_LE(30 * d, 17 * 300 + 1e-6);   // the page is no taller than 17 inches at the chosen resolution
}

TEST(PdfImportRules, PageRangesMarkTheirPages)
{
    struct Case { const char16_t* text; std::vector<int> pages; } cases[] = {
        {u"2-3,5", {2, 3, 5}},
        {u"1-10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {u" 9 - ", {9, 10}},
        {u"4-2", {2, 3, 4}},
        {u"0, 11, 40", {}},
        {u"x", {}},
    };
    for (const Case& c : cases) {
        uint8_t selection[MaxPdfPages] = {};
        EXPECT_EQ(ParsePageRange(c.text, 10, selection), !c.pages.empty());
        std::vector<int> got;
        for (int p = 1; p <= MaxPdfPages; ++p)
            if (selection[p - 1])
                got.push_back(p);
        EXPECT_EQ(got, c.pages);
    }
    EXPECT_EQ(FormatFullPageRange(400), u"1-400");
}

class PdfImportTest : public ScratchLibrary {
protected:
    void SetUp() override
    {
        ScratchLibrary::SetUp();
        ResetOpenQueue();
        ResetOpenQueueServices();
        InstallOpenQueue();
        OutputPageData = PageData{};
        PdfDialogs() = {};
        PdfDialogs().askResolution = [this](int32_t& dpi) { dpi = chosenDpi; return true; };
        PdfDialogs().askPageRange = [this](const std::u16string& title, int32_t count, std::u16string& range) {
            asked.push_back(WideToUtf8(title.c_str()) + " " + WideToUtf8(range.c_str()));
            offered = count;
            range = answerRange;
            return true;
        };
        PdfDialogs().beep = [this] { ++beeps; };
    }
    void TearDown() override
    {
        PdfDialogs() = {};
        ResetOpenQueue();
        ResetOpenQueueHooks();
        if (SourceImage)
            Block_Free(SourceImage);
        ScratchLibrary::TearDown();
    }
    std::string Copy(const std::string& name)
    {
        fs::copy_file(kScale, scratch / name, fs::copy_options::overwrite_existing);
        return scratch / name;
    }
    void Queue(const std::string& path)
    {
        bool queued = false;
        QueueFileToOpen(Utf8ToWide(path.c_str()).c_str(), &queued, nullptr);
        ASSERT_TRUE(queued) << path;
    }
    std::vector<std::string> QueuedNames() const
    {
        std::vector<std::string> names;
        for (const OpenQueueEntry& e : OpenQueue.entries)
            names.push_back(fs::path(e.path).filename().string());
        return names;
    }
    std::string TenPages()
    {
        const std::string one = Copy("one.pdf"), ten = scratch / "ten.pdf";
        std::string command = "qpdf --empty --pages";
        for (int i = 0; i < 10; ++i)
            command += " '" + one + "'";
        command += " -- '" + ten + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return ten;
    }

    int32_t chosenDpi = 300;
    std::u16string answerRange = u"1";
    std::vector<std::string> asked;
    int32_t offered = 0;
    int beeps = 0;
};

TEST_F(PdfImportTest, AOnePageDocumentRendersAtTheChosenResolutionWithoutAskingForPages)
{
    chosenDpi = 200;
    const std::string pdf = Copy("scale.pdf");
    Queue(pdf);
    ASSERT_TRUE(LoadPDF(Utf8ToWide(pdf.c_str()).c_str(), false));
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(OpenQueue.entries.size(), 2u);
    const std::u16string page = OpenQueue.entries[1].path;
    EXPECT_EQ(OpenQueue.entries[1].type, u".pdf");
    EXPECT_EQ(fs::path(page).filename().string(), "scale_page1.pdf.tif");
    EXPECT_EQ(RenderedPdfPageResolution(page.c_str()), 200);
    TIFF* tif = TIFFOpen(WideToUtf8(page.c_str()).c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t width = 0;
    uint16_t bits = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFClose(tif);
    EXPECT_NEAR(width, 595 * 200 / 72.0, 2);   // an A4 page at 200 dpi
    EXPECT_EQ(bits, 8);
}

TEST_F(PdfImportTest, OpeningThePdfGivesAPageWithTheChosenResolution)
{
    chosenDpi = 400;
    Queue(Copy("scale.pdf"));
    OpenPendingFiles();
    ASSERT_EQ(PageStore.PageCount, 1);
    EXPECT_EQ(OutputPageData.resolution, 400);
}

TEST_F(PdfImportTest, ARangeGivesItsPagesInOrderRightBehindTheDocument)
{
    if (!HaveQpdf())
        GTEST_SKIP() << "qpdf is not installed";
    const std::string ten = TenPages();
    Queue(ten);
    Queue(Copy("zz.pdf"));
    OpenQueue.several = false;
    answerRange = u"5,2-3";
    ASSERT_TRUE(LoadPDF(Utf8ToWide(ten.c_str()).c_str(), true));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "ten.pdf 1-10");
    EXPECT_EQ(QueuedNames(), (std::vector<std::string>{"ten.pdf", "ten_page2.pdf.tif", "ten_page3.pdf.tif",
                                                        "ten_page5.pdf.tif", "zz.pdf"}));
}

TEST_F(PdfImportTest, DocumentsOpenedTogetherTakeEveryPage)
{
    if (!HaveQpdf())
        GTEST_SKIP() << "qpdf is not installed";
    const std::string ten = TenPages();
    Queue(ten);
    OpenQueue.several = true;
    ASSERT_TRUE(LoadPDF(Utf8ToWide(ten.c_str()).c_str(), true));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(OpenQueue.entries.size(), 11u);
}

TEST_F(PdfImportTest, AnEncryptedDocumentAsksForItsPasswordThreeTimes)
{
    if (!HaveQpdf())
        GTEST_SKIP() << "qpdf is not installed";
    const std::string plain = Copy("plain.pdf"), locked = scratch / "locked.pdf";
    ASSERT_EQ(std::system(("qpdf --encrypt sésame owner 256 -- '" + plain + "' '" + locked + "'").c_str()), 0);
    int asks = 0;
    std::u16string answer = u"wrong";
    PdfDialogs().askPassword = [&](const std::u16string&, std::u16string& password) {
        ++asks;
        password = answer;
        return true;
    };
    Queue(locked);
    EXPECT_FALSE(LoadPDF(Utf8ToWide(locked.c_str()).c_str(), true));
    EXPECT_EQ(asks, 3);
    EXPECT_EQ(beeps, 3);
    EXPECT_EQ(OpenQueue.entries.size(), 1u);
    ASSERT_FALSE(alerts.alerts.empty());

    asks = 0;
    answer = u"sésame";
    EXPECT_TRUE(LoadPDF(Utf8ToWide(locked.c_str()).c_str(), true));
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(OpenQueue.entries.size(), 2u);

    PdfDialogs().askPassword = [](const std::u16string&, std::u16string&) { return false; };
    EXPECT_FALSE(LoadPDF(Utf8ToWide(locked.c_str()).c_str(), true));   // cancelled: nothing rendered
}

TEST_F(PdfImportTest, ACancelledRangeRendersNothing)
{
    if (!HaveQpdf())
        GTEST_SKIP() << "qpdf is not installed";
    const std::string ten = TenPages();
    PdfDialogs().askPageRange = [](const std::u16string&, int32_t, std::u16string&) { return false; };
    Queue(ten);
    EXPECT_FALSE(LoadPDF(Utf8ToWide(ten.c_str()).c_str(), true));
    EXPECT_EQ(OpenQueue.entries.size(), 1u);
    EXPECT_EQ(PdfImport.pageCount, 0);
}

} // namespace
