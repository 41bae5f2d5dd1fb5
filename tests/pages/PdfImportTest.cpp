/*
 * Tests the PDF import at two levels: the rules for resolution, user units and page ranges as
 * plain calls, and LoadPDF as a whole against the open queue. The fixture answers the import's
 * questions from its own fields, so a test sets those, queues the document, calls LoadPDF, then
 * reads the queue, beeps and alerts. The document keeps its entry and its rendered pages follow it
 * as TIFF files. Queue, dialogs and working image are shared by the whole program, so they are
 * reset around the tests. Input comes from a fixture page, MakePdf or qpdf.
 */
#include "PagesTestSupport.h"
#include "pages/ImageFilePages.h"
#include "pages/OpenQueue.h"
#include "pages/PdfImport.h"
#include "pages/PdfUserUnits.h"
#include "platform/FileDrops.h"
#include "platform/MemoryBlocks.h"
#include "score/PageData.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <tiffio.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

const std::string kScale = std::string(VT_FIXTURES_DIR) + "/pages/scale.pdf";   // one A4 page from LilyPond

bool HaveQpdf() { return std::system("qpdf --version >/dev/null 2>&1") == 0; }

TEST(PdfImportRules, RenderResolutionFitsLargePagesIntoTheReadableSize)
{
    // Sizes are in page units, 72 to the inch at unit 1. The 5000 x 7000 page in units of 2 points
    // measures 138.9 x 194.4 inches: the width is 11.88 times 11.69 and the height 11.44 times 17,
    // so the width decides and about 25 dpi remain. A4 across is 842 / 72 = 11.694 inches wide, a
    // shade over 11.69, and must still keep its full 200 dpi.
    struct Case { double w, h, unit; int dpi; double expected; } cases[] = {
        {595, 842, 1, 300, 300},                      // A4
        {842, 595, 1, 200, 200},                      // A4 across
        {20 * 72, 30 * 72, 1, 300, 300 / (30 / 17.0)},  // 20 x 30 inches: fitted to 17 inches high
        // User unit 2: each unit is 2 points, so the page measures twice its boxes.
        {5000, 7000, 2, 300, 300 / std::max(5000 / 36.0 / 11.69, 7000 / 36.0 / 17)},
        {300, 421, 2, 300, 300},                      // A4 in units of 2 points
        {595 * 2, 842 * 2, 0.5, 300, 300},            // A4 in units of half a point
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PdfRenderResolution(c.w, c.h, c.unit, c.dpi), c.expected, 1e-6) << c.w << "x" << c.h;
    const double d = PdfRenderResolution(20 * 72, 30 * 72, 1, 300);
    // 300 / (30 / 17) is 170 dpi, and 30 inches at 170 dpi are 5,100 pixels, exactly 17 * 300; the
    // small margin allows for rounding.
    EXPECT_LE(30 * d, 17 * 300 + 1e-6);   // the page is no taller than 17 inches at the chosen resolution
}

// A PDF of pages given by their media box sizes and, where not 0, their user units; the objects
// are stored plainly, with a cross-reference table that gives their offsets.
std::string MakePdf(const std::vector<std::array<double, 3>>& pages, bool nested = false)
{
    // An object's number is its index here plus one, so the order of the pushes is fixed:
    // catalogue 1, page tree root 2, then the inner node if nested, then the pages.
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    // A nested tree takes number 3 for its inner node, which moves the first page to 4.
    const int first = nested ? 4 : 3;
    for (std::size_t i = 0; i < pages.size(); ++i)
        kids += std::to_string(first + i) + " 0 R ";
    if (nested) {
        objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count " + std::to_string(pages.size()) + " >>");
        objects.push_back("<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " +
                          std::to_string(pages.size()) + " >>");
    } else {
        objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    }
    for (const auto& [w, h, unit] : pages) {
        // The /UserUnit 9 inside the font resources is a decoy placed ahead of the page's own key:
        // a reader that merely searched the text would report 9.
        std::string page = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 << /UserUnit 9 >> >> >> "
                           "/MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) + "]";
        // A unit of 0 leaves the key out, and the page then counts as unit 1.
        if (unit > 0)
            page += " /UserUnit " + std::to_string(unit);
        objects.push_back(page + " >>");
    }
    std::string out = "%PDF-1.6\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset has to be taken before the object is appended, because the table points at
        // the first digit of "N 0 obj".
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The table counts one entry more than there are objects, since entry 0 is the head of the
    // free list.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char line[32];
        // A cross-reference entry must be exactly 20 bytes: 10 digits, a space, 5 digits, a space,
        // the letter, a space and the newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::vector<double> UnitsOf(const std::string& pdf, std::size_t limit = 400)
{
    return ReadPdfUserUnits(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size(), limit);
}

TEST(PdfImportRules, PagesUserUnitsComeFromTheirDictionaries)
{
    // Units are read per page in page order, through nested page tree nodes; a key of a nested
    // dictionary is not the page's.
    EXPECT_EQ(UnitsOf(MakePdf({{72, 36, 2}, {72, 36, 0}, {72, 36, 0.5}})), (std::vector<double>{2, 1, 0.5}));
    EXPECT_EQ(UnitsOf(MakePdf({{72, 36, 3}, {72, 36, 0}}, true)), (std::vector<double>{3, 1}));
    // The limit ends the reading after that many pages, so the second page's 4 is not reported.
    EXPECT_EQ(UnitsOf(MakePdf({{72, 36, 3}, {72, 36, 4}}), 1), (std::vector<double>{3}));
    // Unusable units are 1; without a page tree there is nothing to tell.
    EXPECT_EQ(UnitsOf(MakePdf({{72, 36, 1e9}})), (std::vector<double>{1}));
    // std::to_string writes the unit as 2.000000, so replacing the 11 matched characters gives
    // -2.000000, and the decoy's 9 does not match. If MakePdf's spacing changed, find would fail
    // and replace would throw.
    std::string negative = MakePdf({{72, 36, 2}});
    negative.replace(negative.find("/UserUnit 2"), 11, "/UserUnit -2");
    EXPECT_EQ(UnitsOf(negative), (std::vector<double>{1}));
    EXPECT_TRUE(UnitsOf("%PDF-1.6\n").empty());
    // The root now lists itself as its child, so the reader has to notice the loop to come to an
    // end. The blank before the bracket comes from how MakePdf joins the kids, and the equal
    // length keeps the offsets right.
    std::string looped = MakePdf({{72, 36, 2}});
    looped.replace(looped.find("/Kids [3 0 R ]"), 14, "/Kids [2 0 R ]");
    EXPECT_TRUE(UnitsOf(looped).empty());
    const std::string whole = MakePdf({{72, 36, 2}, {72, 36, 0}});
    // Results are dropped on purpose, as a cut file has no fixed answer; the call only has to
    // return.
    for (std::size_t cut = 0; cut < whole.size(); cut += 7)
        UnitsOf(whole.substr(0, cut));   // any truncation is read without harm
}

TEST(PdfImportRules, PageRangesMarkTheirPages)
{
    const std::vector<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // An open start means page 1 and an open end the last page, while an end beyond the document
    // is cut to it (11-30 gives 11 and 12). A part that starts at 0 or runs backwards marks
    // nothing but does not spoil its neighbours: "0, 11, 40" still gives 11. Letters around a
    // number are passed over, yet a blank before a leading hyphen makes " -5" mark nothing, unlike
    // "-4".
    struct Case { const char16_t* text; std::vector<int> pages; } cases[] = {
        {u"1-12", all},
        {u"3", {3}},
        {u"-4", {1, 2, 3, 4}},
        {u"10-", {10, 11, 12}},
        {u"-", all},
        {u"2-5,8;11-30", {2, 3, 4, 5, 8, 11, 12}},
        {u"5-2", {}},
        {u"0", {}},
        {u"-0", {}},
        {u"0-3", {}},
        {u"abc", {}},
        {u" -5", {}},
        {u"1-3,,7", {1, 2, 3, 7}},
        {u"2-3,5", {2, 3, 5}},
        {u"0, 11, 40", {11}},
        {u" 4x-6y", {4, 5, 6}},
        {u"", {}},
        {u";,", {}},
        {u"99999999999999-", {}},
    };
    for (const Case& c : cases) {
        uint8_t selection[MaxPdfPages];
        std::fill(std::begin(selection), std::end(selection), 7);   // stale marks must go
        EXPECT_EQ(ParsePageRange(c.text, 12, selection), !c.pages.empty()) << std::u16string(c.text).size();
        std::vector<int> got;
        // The whole array is read, not just the first 12 places, so a mark beyond the document's
        // end fails the case too.
        for (int p = 1; p <= MaxPdfPages; ++p)
            if (selection[p - 1])
                got.push_back(p);
        EXPECT_EQ(got, c.pages) << "case of " << std::u16string(c.text).size() << " characters";
    }
    EXPECT_EQ(FormatFullPageRange(400), u"1-400");
}

TEST(PdfImportRules, LongDocumentsCountAsFourHundredPages)
{
    uint8_t selection[MaxPdfPages] = {};
    // The document claims 500 pages but the array has only MaxPdfPages places, so the open end
    // must stop at 400 and not write past it.
    EXPECT_TRUE(ParsePageRange(u"390-", 500, selection));
    std::vector<int> got;
    for (int p = 1; p <= MaxPdfPages; ++p)
        if (selection[p - 1])
            got.push_back(p);
    EXPECT_EQ(got, (std::vector<int>{390, 391, 392, 393, 394, 395, 396, 397, 398, 399, 400}));
    EXPECT_TRUE(ParsePageRange(u"1-100000", 500, selection));
    // Counting the value 1 also checks that a mark is exactly 1, not merely non-zero.
    EXPECT_EQ(std::count(std::begin(selection), std::end(selection), 1), MaxPdfPages);
}

// A scratch library with an empty open queue and scripted dialogs. The fields below are the
// answers given and the record of what was asked.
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
        // The lambdas hold this and read the fields when called, so a test may change chosenDpi or
        // answerRange up to the call of LoadPDF.
        PdfDialogs().askResolution = [this](int32_t& dpi) { dpi = chosenDpi; return true; };
        // The range goes both ways: it arrives as the text offered to the user, which is recorded
        // behind the title as in "ten.pdf 1-10", and leaves as the answer.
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
        // The dialogs go first because their lambdas refer to this fixture or to locals of a test
        // that has already returned.
        PdfDialogs() = {};
        ResetOpenQueue();
        ResetOpenQueueHooks();
        // A test that loads a page leaves it as the working image, which is freed here so that it
        // does not outlive the test.
        if (SourceImage)
            Block_Free(SourceImage);
        ScratchLibrary::TearDown();
    }
    // The page files are named after the document, so the name chosen here decides the names a
    // test expects in the queue.
    std::string Copy(const std::string& name)
    {
        fs::copy_file(kScale, scratch / name, fs::copy_options::overwrite_existing);
        return scratch / name;
    }
    void Queue(const std::string& path)
    {
        bool queued = false;
        QueueFileToOpen(Utf8ToWide(path.c_str()).c_str(), &queued, nullptr);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(queued) << path;
    }
    std::vector<std::string> QueuedNames() const
    {
        std::vector<std::string> names;
        for (const OpenQueueEntry& e : OpenQueue.entries)
            names.push_back(fs::path(e.path).filename().string());
        return names;
    }
    // Joins the one-page fixture to itself ten times; the quotes keep a path with blanks in one
    // piece for the shell.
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
    // Entry 0 is the document itself and entry 1 its page, which keeps the type ".pdf" although
    // the file is a TIFF.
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
    // 595 points at 200 dpi are 595 * 200 / 72 = 1,652.8 pixels, so whichever way the renderer
    // rounds is accepted.
    EXPECT_NEAR(width, 595 * 200 / 72.0, 2);   // an A4 page at 200 dpi
    EXPECT_EQ(bits, 8);
}

// The page file the import leaves is packed by the program itself: loaded as a page image it must
// give Poppler's own rendering of the page, every sample.
TEST_F(PdfImportTest, TheQueuedPageLoadsAsPopplerRendersIt)
{
    chosenDpi = 200;
    const std::string pdf = Copy("scale.pdf");
    Queue(pdf);
    ASSERT_TRUE(LoadPDF(Utf8ToWide(pdf.c_str()).c_str(), false));
    ASSERT_EQ(OpenQueue.entries.size(), 2u);
    // The stub stands in for the page preparation, so that the samples compared below are the ones
    // read from the file.
    ImageFilePageHooks().preparePage = [](int32_t, bool) { return true; };   // the image as loaded
    PagePrepared = false;
    ImageNumberInFile = 0;
    const bool loaded = LoadPageImage(OpenQueue.entries[1].path.c_str());
    // The hooks are put back before the result is asserted, because a failing ASSERT would leave
    // the stub in place for later tests.
    ImageFilePageHooks() = {};
    ASSERT_TRUE(loaded);

    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(kScale));
    ASSERT_NE(document, nullptr);
    std::unique_ptr<poppler::page> page(document->create_page(0));
    poppler::page_renderer renderer;
    // Grey format and both smoothing hints have to match those of the import, or the edges of the
    // notes would differ in their samples.
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    const poppler::image image = renderer.render_page(page.get(), 200, 200);
    ASSERT_TRUE(image.is_valid());

    char name[12] = {};
    Sprite_GetName(SourceImage, name, 1);
    SpriteInfo info{};
    ASSERT_EQ(Sprite_ReadInfo(SourceImage, name, &info), nullptr);
    ASSERT_EQ(info.width, image.width());
    ASSERT_EQ(info.height, image.height());
    // The two images may pad their rows differently, so each row is found by its own image's
    // stride.
    const int64_t rowBytes = SpriteRowBytes(8, info.width);
    int64_t differing = 0, ink = 0;
    for (int y = 0; y < info.height; ++y) {
        const uint8_t* loadedRow = SpriteImage(SourceImage) + y * rowBytes;
        const uint8_t* renderedRow = reinterpret_cast<const uint8_t*>(image.const_data()) + y * image.bytes_per_row();
        for (int x = 0; x < info.width; ++x) {
            // Differences are summed and checked once, as a page of some 1,653 x 2,339 samples
            // could otherwise give millions of messages.
            differing += loadedRow[x] != renderedRow[x];
            ink += renderedRow[x] < 128;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(ink, 10000);   // a page of music, not paper alone
}

TEST_F(PdfImportTest, APageInLargerUnitsRendersAtTheSizeTheUnitGives)
{
    chosenDpi = 200;
    const std::string pdf = scratch / "units.pdf";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is queued.
    std::ofstream(pdf, std::ios::binary) << MakePdf({{72, 36, 2}});   // 2 x 1 inches
    Queue(pdf);
    ASSERT_TRUE(LoadPDF(Utf8ToWide(pdf.c_str()).c_str(), false));
    ASSERT_EQ(OpenQueue.entries.size(), 2u);
    const std::u16string page = OpenQueue.entries[1].path;
    EXPECT_EQ(RenderedPdfPageResolution(page.c_str()), 200);
    TIFF* tif = TIFFOpen(WideToUtf8(page.c_str()).c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFClose(tif);
    // 72 units of 2 points are 144 points or 2 inches, hence 400 pixels at 200 dpi; with the unit
    // ignored the width would be 200.
    EXPECT_NEAR(width, 400, 1);
    EXPECT_NEAR(height, 200, 1);
}

TEST_F(PdfImportTest, OpeningThePdfGivesAPageWithTheChosenResolution)
{
    // Differs from the fixture's default of 300, so the value checked below can only pass if this
    // answer was carried through.
    chosenDpi = 400;
    Queue(Copy("scale.pdf"));
    // Takes the whole road through the queue instead of calling LoadPDF: the document, then the
    // page it leaves, until that is stored.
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
    // With this flag set the range is not asked for, so it is cleared after both files are queued.
    OpenQueue.several = false;
    answerRange = u"5,2-3";
    ASSERT_TRUE(LoadPDF(Utf8ToWide(ten.c_str()).c_str(), true));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "ten.pdf 1-10");
    // The pages come in document order although 5 was named first, and they go in ahead of zz.pdf,
    // not at the end of the queue.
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
    // The document and its ten pages. Had the scripted answer "1" been used, there would be 2
    // entries.
    EXPECT_EQ(OpenQueue.entries.size(), 11u);
}

TEST_F(PdfImportTest, AFourHundredPageDocumentOpensEveryPage)
{
    // The document's own entry is being opened: it takes none of the 400 places of the pages.
    const std::string pdf = scratch / "long.pdf";
    // Pages of half an inch keep 400 renderings quick: 150 x 150 pixels each at 300 dpi.
    std::ofstream(pdf, std::ios::binary) << MakePdf(std::vector<std::array<double, 3>>(400, {36, 36, 0}));
    Queue(pdf);
    OpenQueue.several = true;
    ASSERT_TRUE(LoadPDF(Utf8ToWide(pdf.c_str()).c_str(), true));
    ASSERT_EQ(OpenQueue.entries.size(), 401u);
    EXPECT_EQ(QueuedNames().back(), "long_page400.pdf.tif");
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST_F(PdfImportTest, AnEncryptedDocumentAsksForItsPasswordThreeTimes)
{
    if (!HaveQpdf())
        GTEST_SKIP() << "qpdf is not installed";
    const std::string plain = Copy("plain.pdf"), locked = scratch / "locked.pdf";
    // The arguments are the user password, the owner password and the key length. The accented
    // letter checks that the dialog's UTF-16 text is converted to the bytes the document expects.
    ASSERT_EQ(std::system(("qpdf --encrypt sésame owner 256 -- '" + plain + "' '" + locked + "'").c_str()), 0);
    int asks = 0;
    std::u16string answer = u"wrong";
    // The answer is captured by reference, so changing the variable later changes what the dialog
    // replies.
    PdfDialogs().askPassword = [&](const std::u16string&, std::u16string& password) {
        ++asks;
        password = answer;
        return true;
    };
    Queue(locked);
    EXPECT_FALSE(LoadPDF(Utf8ToWide(locked.c_str()).c_str(), true));
    EXPECT_EQ(asks, 3);
    EXPECT_EQ(beeps, 3);
    // Only the document's own entry is left: a refused password adds no page.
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

// A range that names no page of the document beeps and is asked for again, with the text the user
// gave, until it names one or the question is cancelled.
TEST_F(PdfImportTest, ARangeNamingNoPageBeepsAndIsAskedAgain)
{
    if (!HaveQpdf())
        GTEST_SKIP() << "qpdf is not installed";
    const std::string one = Copy("one.pdf"), two = scratch / "two.pdf";
    ASSERT_EQ(std::system(("qpdf --empty --pages '" + one + "' '" + one + "' -- '" + two + "'").c_str()), 0);
    // The texts in offered are what each question showed: first the full range, then the answer
    // just turned down. For "7" and "2" that is "1-2", then "7" after one beep, and page 2 is
    // rendered.
    struct Case {
        const char* what;
        std::vector<std::u16string> answers;   // empty text: cancelled
        std::vector<std::string> offered;
        int beeps;
        bool opened;
        std::vector<std::string> queued;
    } const cases[] = {
        {"a page beyond the last, then page 2", {u"7", u"2"}, {"1-2", "7"}, 1, true, {"two.pdf", "two_page2.pdf.tif"}},
        {"a backward range, then nothing, then every page", {u"5-2", u"x", u"-"}, {"1-2", "5-2", "x"}, 2, true,
         {"two.pdf", "two_page1.pdf.tif", "two_page2.pdf.tif"}},
        {"page 0, then cancelled", {u"0", u""}, {"1-2", "0"}, 1, false, {"two.pdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty queue, otherwise the pages of the one before would be
        // among the names compared.
        ResetOpenQueue();
        beeps = 0;
        std::vector<std::string> offered;
        std::size_t next = 0;
        PdfDialogs().askPageRange = [&](const std::u16string&, int32_t, std::u16string& range) {
            offered.push_back(WideToUtf8(range.c_str()));
            // Also cancels when the answers run out, so an import that asks once too often fails
            // the comparison instead of asking for ever.
            if (next >= c.answers.size() || c.answers[next].empty())
                return false;
            range = c.answers[next++];
            return true;
        };
        Queue(two);
        OpenQueue.several = false;
        EXPECT_EQ(LoadPDF(Utf8ToWide(two.c_str()).c_str(), true), c.opened);
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(beeps, c.beeps);
        EXPECT_EQ(QueuedNames(), c.queued);
    }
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
    // Cancelling must also leave no page count behind in the import's shared state.
    EXPECT_EQ(PdfImport.pageCount, 0);
}

} // namespace
