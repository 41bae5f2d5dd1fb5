// Cached part abbreviations: made once per name, remade after a rename or a change of the
// instrument tables, safe out of range.
#include "render/PartAbbreviations.h"

#include "score/InstrumentTextTables.h"
#include "score/ItemTests.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class PartAbbreviations : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = std::make_unique<PageData>(OutputPageData);
        ResetPartAbbreviations();
    }
    void TearDown() override
    {
        OutputPageData = *saved;
        ResetPartAbbreviations();
        ResetInstrumentTextTables();
    }
    static void Name(int staff, const std::u16string& name)
    {
        std::fill(std::begin(OutputPageData.staffNames[staff]), std::end(OutputPageData.staffNames[staff]), 0);
        std::copy(name.begin(), name.end(), OutputPageData.staffNames[staff]);
    }
    std::unique_ptr<PageData> saved;
};

TEST_F(PartAbbreviations, MadeOncePerNameAndRemadeAfterARename)
{
    Name(3, u"Violin");
    const std::u16string first = GetPartAbbreviation(3);
    EXPECT_EQ(first, std::u16string(MakeShortInstrumentName(u"Violin")));
    EXPECT_EQ(std::u16string(GetPartAbbreviation(3)), first);
    EXPECT_EQ(PartAbbreviationsMade(), 1);
    Name(3, u"Flute");
    EXPECT_EQ(std::u16string(GetPartAbbreviation(3)), std::u16string(MakeShortInstrumentName(u"Flute")));
    EXPECT_EQ(PartAbbreviationsMade(), 2);
    Name(4, u"");
    GetPartAbbreviation(4);
    GetPartAbbreviation(4);
    EXPECT_EQ(PartAbbreviationsMade(), 3);   // an empty name is cached like any other
}

// A staff named before start-up handed over the instrument tables (or after the program let them
// go) keeps no short name made without them: the next score's staff of the same name gets the
// table's short form, and the bare cut again once the tables are gone.
TEST_F(PartAbbreviations, FollowTheInstrumentTablesAsWellAsTheName)
{
    static const uint8_t table[] = {'P', 'i', 'a', 'n', 'o', 0, 'P', 'n', 'o', '.', 0, 1, 0, 0};
    Name(2, u"Piano");
    struct Step {
        bool tables;
        const char16_t* shortName;
    };
    const Step steps[] = {{false, u"Pia."}, {true, u"Pno."}, {true, u"Pno."}, {false, u"Pia."}};
    for (const Step& step : steps) {
        if (step.tables)
            SetInstrumentTextTable(0, table, sizeof table);
        else
            ResetInstrumentTextTables();
        EXPECT_EQ(std::u16string(GetPartAbbreviation(2)), step.shortName) << (step.tables ? "with" : "without");
    }
}

TEST_F(PartAbbreviations, StaffOutOfRangeGetsAnEmptyName)
{
    for (int n : {-1, 67, 1000}) {
        const TCHAR* s = GetPartAbbreviation(n);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s[0], 0);
    }
}

} // namespace
