/*
 * Checks how a message key becomes text: the first table is searched, then the second, and a key
 * found in neither is returned as its own text. The fixture writes two small tables to a temporary
 * folder and points the lookup there, then resets the folder afterwards. The final test runs
 * against the program's own tables instead.
 */
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A small pair of tables in a temporary folder.
class MessageLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("vt-messages-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        Write("BriskenCommon.txt", "# test table\n"
                                   "MGS_both = From the first table\n"
                                   "MGS_self = MGS_self\n"
                                   "MGS_lines = One\\n\\nTwo\r\n"
                                   "   MGS_spaced   =   text  \n"
                                   "MGS_blank = \\u0020and more\\u00e9\n");
        Write("Common.txt", "MGS_both = From the second table\n"
                            "MGS_second = Only in the second – ü\n"
                            "MGS_self = Second for self\n");
        SetMessageTableFolder(folder_.string());
    }
    void TearDown() override
    {
        // The lookup lets go of the folder before the folder is deleted.
        SetMessageTableFolder("");
        std::filesystem::remove_all(folder_);
    }
    // The stream is a temporary, so the file is closed and complete when the statement ends,
    // before SetMessageTableFolder is called.
    void Write(const char* name, const char* text) { std::ofstream(folder_ / name) << text; }
    // The capacity includes the closing zero and must not exceed the 512 of the local buffer; with
    // 4, "ER_nowhere" is cut to "ER_".
    static std::u16string Look(const char* key, int capacity = 512)
    {
        TCHAR buffer[512];
        EXPECT_TRUE(getMessage(key, buffer, capacity));
        return buffer;
    }
    std::filesystem::path folder_;
};

} // namespace

TEST_F(MessageLookup, FallsBackFromTableToTableToKey)
{
    EXPECT_EQ(Look("MGS_both"), u"From the first table");
    EXPECT_EQ(Look("MGS_second"), u"Only in the second – ü");
    EXPECT_EQ(Look("MGS_self"), u"Second for self");
    EXPECT_EQ(Look("ER_nowhere"), u"ER_nowhere");
    EXPECT_EQ(Look("ER_nowhere", 4), u"ER_");
    EXPECT_EQ(Look("MGS_lines"), u"One\n\nTwo");
    EXPECT_EQ(Look("MGS_spaced"), u"text  ");
    EXPECT_EQ(Look("MGS_blank"), u" and more\u00e9");
    TCHAR one[1];
    lookupMessage(0, "MGS_both", one, 1);
    EXPECT_EQ(one[0], 0);
}

TEST(MessageTables, TheProgramsTablesAreFound)
{
    SetMessageTableFolder("");
    EXPECT_TRUE(MessageTableHasKey("Common", "MGS_message"));
    TCHAR buffer[64];
    getMessage("MGS_error", buffer, 64);
    // Unknown keys also give a text, namely the key itself, so only a result that differs from the
    // key proves that the table was found.
    EXPECT_NE(std::u16string(buffer), u"MGS_error");
    // Texts that are joined onto others keep their spaces at both ends (window titles, stave reports).
    const struct {
        const char* key;
        const char16_t* text;
    } joiners[] = {{"MGS_spacedhyphen", u" - "}, {"MGS_space", u" "}, {"MGS_andmore", u" and more"}};
    for (const auto& j : joiners) {
        getMessage(j.key, buffer, 64);
        EXPECT_EQ(std::u16string(buffer), j.text) << j.key;
    }
}
