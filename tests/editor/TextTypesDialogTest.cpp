/*
 * Checks the list of OCR languages built from an array of installed flags, and the search of a
 * data folder that fills those flags. A language number indexes the flag array, while a list
 * position follows the sorted names, so ChooseLanguageItem and LanguageItemOf convert between the
 * two. The folder test makes its own data files under the system's temporary folder and removes
 * them at the end.
 */
#include "editor/TextTypesDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

TEST(TextTypesDialog, InstalledLanguagesAreSortedByName)
{
    std::uint8_t installed[OcrLanguageCount] = {};
    installed[0] = installed[1] = installed[2] = 1;   // English, German, French
    const std::vector<LanguageEntry> list = BuildLanguageList(installed);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, u"English");
    EXPECT_EQ(list[1].name, u"French");
    EXPECT_EQ(list[2].name, u"German");
    std::int32_t language = 0;
    // Position 1 is French after sorting, and French is language 2; the position itself must not
    // be stored.
    ChooseLanguageItem(list, 1, language);
    EXPECT_EQ(language, 2);
    EXPECT_EQ(LanguageItemOf(list, 1), 2);
    EXPECT_EQ(LanguageItemOf(list, 3), -1);   // Spanish is not installed: nothing selected
    // Positions 3 and -1 lie outside the three entries, so the earlier choice stays.
    ChooseLanguageItem(list, 3, language);
    ChooseLanguageItem(list, -1, language);
    EXPECT_EQ(language, 2);
}

TEST(TextTypesDialog, EveryInstalledLanguageIsListedOnceInOrder)
{
    std::uint8_t installed[OcrLanguageCount];
    std::memset(installed, 1, sizeof installed);
    const std::vector<LanguageEntry> list = BuildLanguageList(installed);
    ASSERT_EQ(list.size(), static_cast<std::size_t>(OcrLanguageCount));
    // The list has as many entries as there are languages, so finding each number marked also
    // rules out duplicates.
    std::vector<bool> seen(OcrLanguageCount);
    for (std::size_t i = 0; i < list.size(); ++i) {
        seen[list[i].language] = true;
        // Equal lengths mean one UTF-16 unit for each byte of the name.
        EXPECT_EQ(list[i].name.size(), std::strlen(OcrLanguageName(list[i].language)));
        if (i > 0) {
            EXPECT_LE(CompareText(list[i - 1].name.c_str(), list[i].name.c_str()), 0) << i;
        }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), OcrLanguageCount);
    EXPECT_STREQ(OcrLanguageName(137), "Vietnamese");
    EXPECT_EQ(OcrLanguageName(138), nullptr);
    std::memset(installed, 0, sizeof installed);
    std::int32_t language = 5;
    const std::vector<LanguageEntry> none = BuildLanguageList(installed);
    EXPECT_TRUE(none.empty());
    // Even position 0 is out of range in an empty list, so 5 stays.
    ChooseLanguageItem(none, 0, language);
    EXPECT_EQ(language, 5);
}

TEST(TextTypesDialog, ALanguageIsInstalledWhenItsDataFileIsThere)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vt-tessdata-test";
    // Clears what an interrupted earlier run may have left, which would add languages to the
    // result.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "ita.traineddata");   // a folder of that name is no data file
    // "xyz" belongs to no known language and must be ignored. The temporary stream closes at the
    // end of the statement, so each file exists before the search.
    for (const char* code : {"eng", "fra", "chi_sim", "xyz"})
        std::ofstream(folder / (std::string(code) + ".traineddata")) << "x";
    std::uint8_t installed[OcrLanguageCount];
    // Starting from ones shows that the search also clears the flags of languages it does not
    // find.
    std::memset(installed, 1, sizeof installed);
    FindInstalledOcrLanguages(folder.string(), installed);
    std::vector<int> found;
    for (int language = 0; language < OcrLanguageCount; ++language)
        if (installed[language])
            found.push_back(language);
    EXPECT_EQ(found, (std::vector<int>{0, 2, 49}));   // English, French, Simplified Chinese
    // A missing folder clears the three flags just found instead of keeping them.
    FindInstalledOcrLanguages((folder / "missing").string(), installed);
    EXPECT_EQ(std::count(installed, installed + OcrLanguageCount, 1), 0);
    std::filesystem::remove_all(folder);
}
