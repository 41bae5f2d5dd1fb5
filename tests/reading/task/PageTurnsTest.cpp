// Pages opened in every orientation, as 1-bit, grey and colour files, portrait and landscape, typeset
// and real: each comes out of page input and preparation in the orientation the table gives. A page
// upright stays upright; one on its side is given one quarter turn (the 1-bit road turns it
// anticlockwise, the grey road clockwise), so that one of the two sides comes out upside down; a
// page upside down stays so, for no step turns a page upside down by itself.
#include "reading/task/PagePixels.h"
#include "reading/task/PagePreparation.h"

#include "pages/ImageFilePages.h"
#include "pages/OpenQueue.h"
#include "pages/PdfImport.h"
#include "pages/PageStore.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/PngPages.h"
#include "platform/TChar.h"
#include "score/PageData.h"
#include "TestPages.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

std::string RealPagesFolder()
{
    if (const char* folder = std::getenv("VT_REAL_PAGES"); folder && *folder)
        return std::string(folder) + "/";
    return std::string(VT_FIXTURES_DIR) + "/../../../shared/realpages/";
}

// A grey picture, 0 black, 255 white.
struct Grey {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Any TIFF libtiff reads, as grey.
Grey ReadTiff(const std::string& path)
{
    Grey g;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return g;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> raster(size_t(w) * h);
    if (w && h && TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        g.width = int32_t(w);
        g.height = int32_t(h);
        g.pixels.resize(raster.size());
        for (size_t i = 0; i < raster.size(); ++i)
            g.pixels[i] = uint8_t((TIFFGetR(raster[i]) * 30 + TIFFGetG(raster[i]) * 59 + TIFFGetB(raster[i]) * 11) / 100);
    }
    TIFFClose(tif);
    return g;
}

// Half the size, each pixel the mean of four: a 300 dpi page at 150 dpi, so that a case takes a
// moment rather than seconds.
Grey Halved(const Grey& g)
{
    Grey h;
    h.width = g.width / 2;
    h.height = g.height / 2;
    h.pixels.resize(size_t(h.width) * size_t(h.height));
    for (int32_t y = 0; y < h.height; ++y)
        for (int32_t x = 0; x < h.width; ++x)
            h.pixels[size_t(y) * size_t(h.width) + size_t(x)] =
                uint8_t((g.at(2 * x, 2 * y) + g.at(2 * x + 1, 2 * y) + g.at(2 * x, 2 * y + 1) + g.at(2 * x + 1, 2 * y + 1)) / 4);
    return h;
}

// Turned clockwise by the degrees (0, 90, 180, 270).
Grey Turned(const Grey& g, int degrees)
{
    if (degrees == 0)
        return g;
    Grey t;
    const bool quarter = degrees == 90 || degrees == 270;
    t.width = quarter ? g.height : g.width;
    t.height = quarter ? g.width : g.height;
    t.pixels.resize(g.pixels.size());
    for (int32_t y = 0; y < t.height; ++y)
        for (int32_t x = 0; x < t.width; ++x) {
            int32_t sx = x, sy = y;
            if (degrees == 90) {
                sx = y;
                sy = g.height - 1 - x;
            } else if (degrees == 180) {
                sx = g.width - 1 - x;
                sy = g.height - 1 - y;
            } else {
                sx = g.width - 1 - y;
                sy = x;
            }
            t.pixels[size_t(y) * size_t(t.width) + size_t(x)] = g.at(sx, sy);
        }
    return t;
}

enum class Kind { OneBit, GreyLevels, Colour };

// The picture as a TIFF: 1-bit (ink where darker than mid-grey) or 8-bit grey.
bool WriteTiff(const std::string& path, const Grey& g, bool oneBit, int32_t dpi)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(g.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(g.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, oneBit ? 1 : 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, oneBit ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(dpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> row(size_t(g.width));
    bool written = true;
    for (int32_t y = 0; y < g.height && written; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int32_t x = 0; x < g.width; ++x) {
            const uint8_t v = g.at(x, y);
            if (!oneBit)
                row[size_t(x)] = v;
            else if (v < 128)
                row[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
        }
        written = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
    }
    TIFFClose(tif);
    return written;
}

// The picture as a colour JPEG, the ink dark blue on cream paper: colour pages come as photographs
// and the JPEG decoder makes them grey.
bool WriteColourJpeg(const std::string& path, const Grey& g, int32_t dpi)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = JDIMENSION(g.width);
    c.image_height = JDIMENSION(g.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    c.density_unit = 1;
    c.X_density = c.Y_density = UINT16(dpi);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(g.width) * 3);
    for (int32_t y = 0; y < g.height; ++y) {
        for (int32_t x = 0; x < g.width; ++x) {
            const int v = g.at(x, y);
            const auto mix = [v](int ink, int paper) { return uint8_t((ink * (255 - v) + paper * v) / 255); };
            row[size_t(x) * 3] = mix(30, 250);
            row[size_t(x) * 3 + 1] = mix(30, 240);
            row[size_t(x) * 3 + 2] = mix(90, 215);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(out) == 0;
}

// Ink per cell of a grid laid over the whole picture (its proportions aside), centred.
std::vector<double> InkGrid(int32_t width, int32_t height, const std::function<bool(int32_t, int32_t)>& ink)
{
    constexpr int kCells = 32;
    std::vector<double> grid(kCells * kCells, 0.0);
    for (int32_t y = 0; y < height; y += 2)
        for (int32_t x = 0; x < width; x += 2)
            if (ink(x, y))
                grid[size_t(int64_t(y) * kCells / height * kCells + int64_t(x) * kCells / width)] += 1;
    double mean = 0;
    for (double c : grid)
        mean += c / grid.size();
    for (double& c : grid)
        c -= mean;
    return grid;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// How the working image lies against the upright page: the clockwise turn (0, 90, 180, 270) of the
// upright page that it matches best, how well, and how well the other turn of its proportions
// matches; -1 when there is no working image.
struct Lie {
    int degrees = -1;
    double match = 0, otherMatch = 0;
};
Lie TurnOfWorkingImage(const Grey& upright)
{
    const PagePixels page = PixelsOf(CurrentPageImage.load());
    if (!page.data || page.width <= 0 || page.height <= 0)
        return {};
    const std::vector<double> working =
        InkGrid(page.width, page.height, [&](int32_t x, int32_t y) { return page.bit(x, y); });
    const bool workingPortrait = page.height > page.width, uprightPortrait = upright.height > upright.width;
    Lie lie;
    lie.match = lie.otherMatch = -2;
    for (int degrees : {0, 90, 180, 270}) {
        const bool quarter = degrees % 180 != 0;
        if ((workingPortrait != uprightPortrait) != quarter)
            continue;
        const Grey turned = Turned(upright, degrees);
        const double score = Correlation(
            working, InkGrid(turned.width, turned.height, [&](int32_t x, int32_t y) { return turned.at(x, y) < 128; }));
        if (score > lie.match) {
            lie.otherMatch = lie.match;
            lie.match = score;
            lie.degrees = degrees;
        } else {
            lie.otherMatch = std::max(lie.otherMatch, score);
        }
    }
    return lie;
}

struct TurnCase {
    const char* page;   // a source below
    Kind kind;
    int turned;         // clockwise, as the file is written
    int expected;       // how the working image lies afterwards (clockwise from upright)
};

// The upright pages at 150 dpi: the single-stave page (portrait), the piano page (landscape), and
// the real pages (an old engraving's scan, a song's PDF page) when they are beside the project.
Grey SourcePage(const std::string& name, std::string& missing)
{
    const fs::path work = fs::temp_directory_path() / ("vt-turns-" + std::to_string(::getpid()));
    fs::create_directories(work);
    if (name == "single" || name == "piano") {
        const std::string file = kMade + (name == "single" ? "single-300.tif" : "piano-300.tif");
        if (!fs::exists(file)) {
            missing = file + " was not made (lilypond or ImageMagick missing)";
            return {};
        }
        // Halved, the typeset 1-bit pages take grey levels along their edges as a scan has.
        return Halved(ReadTiff(file));
    }
    if (name == "IMSLP00747") {
        const std::string png = RealPagesFolder() + "IMSLP00747-000.png";
        if (!fs::exists(png)) {
            missing = "the real pages are not beside the project: " + png;
            return {};
        }
        std::string why;
        const std::string tiff = (work / "imslp.tif").string();
        if (!ConvertPngToGreyTiff(png, tiff, why)) {
            missing = why;
            return {};
        }
        return Halved(ReadTiff(tiff));
    }
    // The song's first page as the PDF import renders it.
    const std::string pdf = RealPagesFolder() + "Dichterliebe01.pdf";
    if (!fs::exists(pdf)) {
        missing = "the real pages are not beside the project: " + pdf;
        return {};
    }
    setenv("XDG_DATA_HOME", work.c_str(), 1);
    SetUpFolders();
    TCHAR library[kFilePathUnits];
    GetLibraryPath(library, u"");
    fs::create_directories(WideToUtf8(library));
    OpenQueue.entries.clear();
    OutputPageData.resolution = 150;
    const std::u16string document = fs::path(pdf).u16string();
    Grey g;
    if (LoadPDF(document.c_str(), true) && !OpenQueue.entries.empty())
        g = ReadTiff(WideToUtf8(OpenQueue.entries.front().path.c_str()));
    OpenQueue.entries.clear();
    unsetenv("XDG_DATA_HOME");
    if (g.pixels.empty())
        missing = "the PDF import rendered no page of " + pdf;
    return g;
}

class PageTurns : public ::testing::TestWithParam<TurnCase> {
protected:
    void SetUp() override
    {
        work = fs::temp_directory_path() / ("vt-turns-" + std::to_string(::getpid()));
        fs::create_directories(work);
        ImageFilePageHooks().preparePage = PreparePageImage;
        PagePreparationHooks() = PagePreparationServices();
        PagePreparationHooks().showBWWarning = [] { return false; };
    }
    void TearDown() override
    {
        ImageFilePageHooks() = ImageFilePageServices();
        PagePreparationHooks() = PagePreparationServices();
        ResetPageImages();
        CurrentImagePath[0] = 0;
        fs::remove_all(work);
    }
    fs::path work;
};

const char* KindName(Kind k) { return k == Kind::OneBit ? "1-bit" : k == Kind::GreyLevels ? "grey" : "colour"; }

TEST_P(PageTurns, ComeOutAsTheTableSays)
{
    const TurnCase& c = GetParam();
    std::string missing;
    const Grey upright = SourcePage(c.page, missing);
    if (upright.pixels.empty())
        GTEST_SKIP() << missing;
    const Grey turned = Turned(upright, c.turned);
    const std::string file = (work / (c.kind == Kind::Colour ? "page.jpg" : "page.tif")).string();
    ASSERT_TRUE(c.kind == Kind::Colour ? WriteColourJpeg(file, turned, 150)
                                       : WriteTiff(file, turned, c.kind == Kind::OneBit, 150));
    OutputPageData.resolution = 150;
    PagePrepared = false;
    ImageNumberInFile = 0;
    const std::u16string path = fs::path(file).u16string();
    ASSERT_TRUE(LoadPageImage(path.c_str())) << file;
    const Lie lie = TurnOfWorkingImage(upright);
    std::printf("[ turn ] %-12s %-6s turned %3d: lies %3d (match %.2f, the half turn from it %.2f)\n", c.page,
                KindName(c.kind), c.turned, lie.degrees, lie.match, lie.otherMatch);
    EXPECT_EQ(lie.degrees, c.expected) << c.page << " " << KindName(c.kind) << " turned " << c.turned;
    EXPECT_GT(lie.match, 0.5) << "the working image is not the page";
    EXPECT_GT(lie.match - lie.otherMatch, 0.2) << "the page and its half turn are told apart too narrowly";
}

// Upright and upside down stay as they are; on its side, the 1-bit road turns a quarter
// anticlockwise and the grey road (colour pages are made grey first) a quarter clockwise.
std::vector<TurnCase> TurnTable()
{
    std::vector<TurnCase> cases;
    for (const char* page : {"single", "piano", "IMSLP00747", "Dichterliebe"})
        for (Kind kind : {Kind::OneBit, Kind::GreyLevels, Kind::Colour})
            for (int turned : {0, 90, 180, 270}) {
                const int quarter = turned % 180 == 0 ? 0 : kind == Kind::OneBit ? 270 : 90;
                cases.push_back({page, kind, turned, (turned + quarter) % 360});
            }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pages, PageTurns, ::testing::ValuesIn(TurnTable()), [](const auto& info) {
    const TurnCase& c = info.param;
    return std::string(c.page) + "_" + (c.kind == Kind::OneBit ? "bilevel" : c.kind == Kind::GreyLevels ? "grey" : "colour") +
           "_" + std::to_string(c.turned);
});

} // namespace
