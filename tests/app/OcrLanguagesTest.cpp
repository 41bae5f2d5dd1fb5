/*
 * Checks that the installed-language flags follow the files in a data folder, and that language
 * indices map to distinct codes. The flag tests choose a folder with SetOcrDataFolder, run
 * FindInstalledOcrLanguages and then read the shared OcrLanguageInstalled array, so the folder has
 * to be set before the look. Folder setting and flags are global, which is why the fixture puts
 * both back after each test.
 */
#include "app/OcrLanguages.h"
#include "editor/TextTypesDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class OcrLanguagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's folder.
        folder = fs::temp_directory_path() / ("vt_tessdata_" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        SetOcrDataFolder("");
        std::fill(std::begin(OcrLanguageInstalled), std::end(OcrLanguageInstalled), 0);
        fs::remove_all(folder);
    }
    void touch(const std::string& name) { std::ofstream(folder / name) << "x"; }
    std::vector<int> installed() const
    {
        std::vector<int> out;
        for (int i = 0; i < kOcrLanguages; ++i)
            if (OcrLanguageInstalled[i]) out.push_back(i);
        return out;
    }
    fs::path folder;
};

TEST_F(OcrLanguagesTest, FlagsFollowTheDataFilesOfTheFolder)
{
    // Only "<code>.traineddata" files count: other names, other suffixes and folders do not.
    for (const char* name : {"eng.traineddata", "deu.traineddata", "fra.traineddata", "osd.traineddata",
                             "ita.traineddata.bak", "spa.txt", "chi_sim.traineddata"})
        touch(name);
    fs::create_directories(folder / "nld.traineddata");
    // No file made here belongs to index 3, so the look must clear flags as well as set them.
    OcrLanguageInstalled[3] = 1;   // a stale flag from an earlier look
    SetOcrDataFolder(folder.string());
    FindInstalledOcrLanguages();
    // osd.traineddata has the right suffix but adds no index: the four flags come from eng, deu,
    // fra and chi_sim.
    EXPECT_EQ(installed(), (std::vector<int>{0, 1, 2, 49}));

    // The text types list of three installed languages, sorted by name.
    fs::remove(folder / "chi_sim.traineddata");
    FindInstalledOcrLanguages();
    const std::vector<LanguageEntry> list = BuildLanguageList(OcrLanguageInstalled);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, u"English");
    EXPECT_EQ(list[1].name, u"French");
    EXPECT_EQ(list[2].name, u"German");
    // Sorting by name puts French before German, yet the entry keeps its own language index, 2.
    EXPECT_EQ(list[1].language, 2);
}

TEST_F(OcrLanguagesTest, AMissingFolderClearsEveryFlag)
{
    std::fill(std::begin(OcrLanguageInstalled), std::end(OcrLanguageInstalled), 1);
    SetOcrDataFolder((folder / "absent").string());
    FindInstalledOcrLanguages();
    EXPECT_TRUE(installed().empty());
}

TEST_F(OcrLanguagesTest, CodesNameEachLanguageOnce)
{
    EXPECT_STREQ(OcrLanguageCode(0), "eng");
    EXPECT_STREQ(OcrLanguageCode(102), "srp_latn");
    EXPECT_EQ(OcrLanguageCode(101), nullptr);   // "No Language"
    EXPECT_EQ(OcrLanguageCode(-1), nullptr);
    EXPECT_EQ(OcrLanguageCode(kOcrLanguages), nullptr);
    std::vector<std::string> codes;
    for (int i = 0; i < kOcrLanguages; ++i)
        if (const char* code = OcrLanguageCode(i)) codes.emplace_back(code);
    std::sort(codes.begin(), codes.end());
    // Sorting brings equal codes together, so finding no equal neighbours proves there are no
    // duplicates.
    EXPECT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end());
}

// The system's own data, when the recogniser's language packages are installed.
TEST_F(OcrLanguagesTest, TheSystemDataFolderListsEnglish)
{
    SetOcrDataFolder("");
    const std::string system = OcrDataFolder();
    if (system.empty() || !fs::exists(fs::path(system) / "eng.traineddata"))
        GTEST_SKIP() << "no Tesseract data with English here (tesseract-ocr-eng not installed)";
    FindInstalledOcrLanguages();
    EXPECT_EQ(OcrLanguageInstalled[0], 1);
}

} // namespace
