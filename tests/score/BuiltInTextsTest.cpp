/*
 * Checks that a numeric id finds its built-in text, mostly at the edges of each run of ids, and
 * that the OCR language names keep their length and order. Every table row runs as a test of its
 * own and compares the whole string.
 */
#include "score/BuiltInTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TextCase {
    int id;
    const char16_t* text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << "id" << c.id; }

class BuiltInText : public ::testing::TestWithParam<TextCase> {};

TEST_P(BuiltInText, AnswersEveryGroup)
{
    // Filled with "x" first, so an id without a text must write an empty string; a buffer left
    // untouched would fail the rows that expect u"".
    TCHAR buffer[64];
    buffer[0] = u'x';
    buffer[1] = 0;
    GetBuiltInText(buffer, GetParam().id);
    EXPECT_EQ(std::u16string(buffer), std::u16string(GetParam().text));
}

// Among the 800s, ids past the last name answer an underscore and the id less 800: 939 gives
// "_139" and 953 "_153", while 954 is empty.
INSTANTIATE_TEST_SUITE_P(
    Ids, BuiltInText,
    ::testing::Values(TextCase{396, u"Expression"}, TextCase{404, u"Repeat Ending"}, TextCase{405, u""},
                      TextCase{1155, u""}, TextCase{1156, u"-line percussion staff"},
                      TextCase{1158, u"-line percussion staff"}, TextCase{1159, u"-line bass TAB staff"},
                      TextCase{1160, u"-line staff"}, TextCase{1161, u"-line TAB staff"},
                      TextCase{1164, u"-line staff"}, TextCase{1165, u""}, TextCase{1229, u"Title"},
                      TextCase{1234, u"Miscellaneous (Page)"}, TextCase{1271, u"Letter"},
                      TextCase{1275, u"A4"}, TextCase{1288, u"Part (10 x 13)"}, TextCase{1293, u"Reserved"},
                      TextCase{1294, u"<32nd>"}, TextCase{1297, u"<Quarter>"}, TextCase{1300, u"<Dotted>"},
                      TextCase{1301, u"Reserved"}, TextCase{800, u"English"}, TextCase{836, u"Gaelic (Irish)"},
                      TextCase{938, u"Thai"}, TextCase{939, u"_139"}, TextCase{953, u"_153"},
                      TextCase{954, u""}, TextCase{0, u""}, TextCase{-5, u""}));

TEST(BuiltInTextTable, LanguageNamesFitTheirEntries)
{
    // Under 32 characters leaves room for the closing zero in 32.
    for (int i = 0; i < OcrLanguageCount; ++i)
        EXPECT_LT(std::char_traits<char>::length(OcrLanguageNames[i]), 32u) << i;
    EXPECT_STREQ(OcrLanguageNames[102], "Serbian Latin");
}

} // namespace
