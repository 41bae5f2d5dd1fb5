// Typeset pages turned, skewed, inverted and greyed by the build, loaded through page input and
// prepared: each comes out straight and upright, and stave finding finds what its source typesets.
#include "reading/task/PageOrientation.h"
#include "reading/task/PagePreparation.h"

#include "pages/ImageFilePages.h"
#include "pages/OpenQueue.h"
#include "pages/PdfImport.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/TChar.h"
#include "Quenz/Edgefeat.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Muslref.h"
#include "Quenz/Onebpp.h"
#include "PageTruth.h"
#include "TestPages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string kTruths = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

// The skew the pipeline sees on a 1-bit page, measured on a copy of the loaded image put the right
// way round as the pipeline does before it measures; then the pipeline runs on the loaded image.
double LoadedSkew = NAN;
bool MeasureThenPrepare(int32_t levels, bool autoCrop)
{
    LoadedSkew = NAN;
    if (levels == 2) {
        SpriteArea* loaded = SourceImage;
        void* copy = nullptr;
        if (!Block_Alloc(copy, loaded->areaSize))
            return false;
        std::memcpy(copy, loaded, size_t(loaded->areaSize));
        SourceImage = static_cast<SpriteArea*>(copy);
        double histogram[2];
        BuildPageHistogram(histogram, 2);
        InvertPageImageIfNeeded(histogram, 2);
        LoadedSkew = MeasurePageImageSkew(2, 1);
        Block_Free(SourceImage);
        SourceImage = loaded;
    }
    return PreparePageImage(levels, autoCrop);
}

// The skew left on the working image.
double WorkingImageSkew()
{
    SpriteArea* kept = SourceImage;
    SourceImage = CurrentPageImage.load();
    const double skew = MeasurePageImageSkew(2, 1);
    SourceImage = kept;
    return skew;
}

class PreparedPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        quenz::EngineResetAll();
        ImageFilePageHooks().preparePage = MeasureThenPrepare;
        PagePreparationHooks() = PagePreparationServices();
        PagePreparationHooks().showBWWarning = [] { return false; };
    }
    void TearDown() override
    {
        quenz::FreeLearnedReferences();
        quenz::EngineResetAll();
        ImageFilePageHooks() = ImageFilePageServices();
        PagePreparationHooks() = PagePreparationServices();
        ResetPageImages();
        CurrentImagePath[0] = 0;
    }

    // The file loaded through page input at the resolution, prepared.
    void Load(const std::string& path, int32_t resolution)
    {
        LoadedSkew = NAN;
        OutputPageData.resolution = resolution;
        PagePrepared = false;
        ImageNumberInFile = 0;
        const std::u16string p = fs::path(path).u16string();
        ASSERT_TRUE(LoadPageImage(p.c_str())) << path;
        ASSERT_NE(CurrentPageImage.load(), nullptr);
    }

    // Stave finding on the working image, its staves checked against the truth; the count found.
    int32_t FindAndCheckStaves(const PageTruth& truth)
    {
        EXPECT_TRUE(quenz::HeapInit());
        EXPECT_EQ(quenz::BuildMathTables(), nullptr);
        EXPECT_EQ(quenz::BuildEdgeFeatureTables(), nullptr);
        const std::string learned = std::string(VT_RESOURCE_DIR) + "/Quenz/Learned";
        EXPECT_EQ(quenz::LoadLearnedReferencesFrom((learned + "/fssOLD").c_str(), (learned + "/nhOLD").c_str()),
                  nullptr);
        // The working image's rows are whole 32-bit words with the leftmost pixel in the lowest bit,
        // as the engine's bitmap is.
        const PagePixels page = PixelsOf(CurrentPageImage.load());
        EXPECT_EQ(quenz::SetPageBitmap(reinterpret_cast<const uint32_t*>(page.data), page.width, page.height, 0),
                  nullptr);
        if (quenz::FindStaves(nullptr, nullptr) != quenz::kStavesFound)
            return 0;
        const int32_t found = quenz::GetStaveCount();
        EXPECT_EQ(found, int32_t(truth.lines.size()));
        for (int32_t s = 0; s < found && s < int32_t(truth.lines.size()); ++s) {
            EXPECT_EQ(quenz::GetStaveLineCount(s), truth.lines[size_t(s)]) << "stave " << s;
            EXPECT_NEAR(quenz::GetStaveInterline(s) / 1024.0, truth.interline, 0.5) << "stave " << s;
            EXPECT_EQ(quenz::GetStaveJoinedToBelow(s), truth.braces[size_t(s)]) << "stave " << s;
        }
        EXPECT_EQ(quenz::GetSystemCount(), int32_t(truth.systemSizes.size()));
        for (int32_t k = 0; k < quenz::GetSystemCount() && k < int32_t(truth.systemSizes.size()); ++k)
            EXPECT_EQ(quenz::GetSystemStaveCount(k), truth.systemSizes[size_t(k)]) << "system " << k;
        return found;
    }
};

class PreparedPageFiles : public PreparedPages, public ::testing::WithParamInterface<const char*> {};

TEST_P(PreparedPageFiles, ComeOutStraightUprightAndWithEveryStave)
{
    const PageTruth truth = ReadPageTruth(kTruths + GetParam() + ".txt");
    ASSERT_FALSE(truth.lines.empty());
    const std::string file = kMade + truth.image;
    if (!fs::exists(file))
        GTEST_SKIP() << file << " was not made (lilypond or ImageMagick missing)";
    Load(file, truth.resolution);
    const double after = WorkingImageSkew();
    const PagePixels page = PixelsOf(CurrentPageImage.load());
    const int32_t found = FindAndCheckStaves(truth);
    std::printf("[ page ] %-26s skew applied %5.2f measured %6.2f left %5.2f; %dx%d; staves %d of %zu\n", GetParam(),
                truth.angle, LoadedSkew, after, page.width, page.height, found, truth.lines.size());
    if (!std::isnan(LoadedSkew)) {   // 1-bit pages are deskewed
        EXPECT_NEAR(LoadedSkew, truth.angle, 0.05);
    }
    EXPECT_LT(std::fabs(after), 0.12);
    EXPECT_LT(page.width, page.height * 2);    // upright: the pages are landscape, not on their side
    EXPECT_GT(page.width, page.height);
    EXPECT_LT(InkCount(CurrentPageImage.load()), int64_t(page.width) * page.height / 4);   // no negative
}

INSTANTIATE_TEST_SUITE_P(Generated, PreparedPageFiles,
                         ::testing::Values("piano-300-grey8", "piano-300-grey4", "piano-300-inverted",
                                           "piano-300-grey-inverted", "single-300-side", "single-300-grey-side", "single-300-skew1.5",
                                           "single-300-skew-0.7", "single-300-palette"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

// LilyPond's PDF of the piano page, rendered by the PDF import and opened as the page image it
// queues: prepared as a rendered page (its file removed, its name the document's) with every stave.
TEST_F(PreparedPages, LilyPondPdfPageReadThroughThePdfImport)
{
    const std::string pdf = kMade + "piano.pdf";
    if (!fs::exists(pdf))
        GTEST_SKIP() << pdf << " was not made (lilypond missing)";
    const fs::path home = fs::temp_directory_path() / ("vt-prepared-pdf-" + std::to_string(::getpid()));
    fs::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    SetUpFolders();
    TCHAR library[kFilePathUnits];
    GetLibraryPath(library, u"");
    fs::create_directories(WideToUtf8(library));
    OpenQueue.entries.clear();
    OutputPageData.resolution = 300;
    const std::u16string document = fs::path(pdf).u16string();
    ASSERT_TRUE(LoadPDF(document.c_str(), true));
    ASSERT_FALSE(OpenQueue.entries.empty());
    const std::u16string rendered = OpenQueue.entries.back().path;
    const int32_t resolution = RenderedPdfPageResolution(rendered.c_str());
    EXPECT_EQ(resolution, 300);
    Load(WideToUtf8(rendered.c_str()), resolution);
    EXPECT_FALSE(File_Exists(rendered.c_str()));   // the import's own rendering is gone
    const std::u16string name(CurrentImagePath);
    EXPECT_EQ(name, rendered.substr(0, rendered.size() - 4));
    const PageTruth truth = ReadPageTruth(kTruths + "piano-300-grey8.txt");
    const int32_t found = FindAndCheckStaves(truth);
    std::printf("[ page ] %-26s skew left %5.2f; staves %d of %zu\n", "piano.pdf", WorkingImageSkew(), found,
                truth.lines.size());
    OpenQueue.entries.clear();
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(home);
}

} // namespace
