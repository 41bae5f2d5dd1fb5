// The classifier data files: a small valid pair loads; every truncation, a longer file, an unknown
// set size, a variant count above 3, an 8 x 16 set that ends in part of a group and a damaged
// reference block are refused with nothing kept.
#include "reading/stages/ClassifierData.h"

#include "reading/stages/FeatureGrids.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Low byte first: 300 goes out as 0x2C, 0x01.
void Put16(std::vector<uint8_t>& out, int v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); }
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Two sets (8 x 16 with one group of 8 entries, 8 x 8 with none), variant counts, one left and one
// right rule set.
std::vector<uint8_t> SmallTemplateFile(int variant = 2, int width = 8, int entries = 8)
{
    // The file opens with the number of sets, then each set has a byte for columns, a byte for
    // rows and a 16-bit entry count ahead of its entries.
    std::vector<uint8_t> f{2, uint8_t(width), 16};
    Put16(f, entries);
    // An entry is 72 bytes, an 8-byte header and 64 bytes of grid. Byte 0 runs from 2 to 9 over
    // the default eight entries, so a test can tell which entry it reads back.
    for (int e = 0; e < entries; ++e)
        for (int i = 0; i < 72; ++i)
            f.push_back(uint8_t(i == 0 ? 2 + e : i));
    f.insert(f.end(), {8, 8});
    Put16(f, 0);
    for (int c = 0; c < 256; ++c)
        f.push_back(uint8_t(c == 2 ? variant : 0));
    // The flag is written as 5 on purpose: the loader keeps it as 1, which SmallFilesLoadWhole
    // checks.
    for (int c = 0; c < 256; ++c)
        f.push_back(uint8_t(c == 64 ? 5 : 0));
    for (int side = 0; side < 2; ++side) {
        f.push_back(1);
        // The rule sets have a fixed length, so the unused rules are written too, with code 0. A
        // rule is three bytes, the code first and the bonus last.
        for (int r = 0; r < kRulesPerSet; ++r)
            f.insert(f.end(), {uint8_t(r == 0 ? 17 : 0), 4, 6});
    }
    return f;
}

// One block with a tag-3 item and one reference, whose descriptor fills area 2.
std::vector<uint8_t> SmallNotationFile(uint8_t tag = 3, uint32_t offset = 0)
{
    std::vector<uint8_t> block;
    // Room for the block's size, filled in below once the block is complete.
    Put16(block, 0);
    block.insert(block.end(), {0xFF, 1});
    block.insert(block.end(), {tag, 4, 7, 9});      // an item of 4 bytes
    block.insert(block.end(), {10, 6, 1, 0, 2, 0}); // tag 10: two 16-bit values
    block.insert(block.end(), {0, 0, 0, 0});        // the end tag
    // The number of references, then the one reference as an offset into area 2.
    Put32(block, 1);
    Put32(block, offset);
    // Setting the low byte alone is enough while the block stays under 256 bytes; here it is 4 + 4
    // + 6 + 4 + 8 = 26.
    block[0] = uint8_t(block.size());
    std::vector<uint8_t> descriptor(16, 0);
    descriptor[0] = 16;
    std::vector<uint8_t> f;
    Put32(f, 1);
    Put32(f, uint32_t(block.size()));
    f.insert(f.end(), block.begin(), block.end());
    Put32(f, 42);
    Put32(f, uint32_t(descriptor.size()));
    f.insert(f.end(), descriptor.begin(), descriptor.end());
    // Entry 1 breaks the otherwise plain run 0, 1, 2 and so on, so that a table filled with its
    // own indices would not pass for one read from the file.
    for (uint32_t v = 0; v < 256; ++v)
        Put32(f, v == 1 ? 37 : v);
    return f;
}

TEST(ClassifierData, SmallFilesLoadWhole)
{
    ClassifierTables t;
    const std::vector<uint8_t> x = SmallTemplateFile(), n = SmallNotationFile();
    // The parsers return null on success and the name of the fault otherwise. Both fill the same
    // tables, so the second must leave what the first stored.
    ASSERT_EQ(ParseTemplateFile(x.data(), int32_t(x.size()), t), nullptr);
    ASSERT_EQ(ParseNotationFile(n.data(), int32_t(n.size()), t), nullptr);
    EXPECT_EQ(t.sets[Templates8x16].count, 8);
    // Entry 1 was written with 2 + 1 in its first byte.
    EXPECT_EQ(t.sets[Templates8x16].entry(1)[0], 3);
    EXPECT_EQ(t.sets[Templates8x8].count, 0);
    EXPECT_TRUE(t.sets[Templates8x8].entries.empty());
    // The file holds no 16 x 32 set, yet the set's dimensions are there.
    EXPECT_EQ(t.sets[Templates16x32].columns, 16);
    EXPECT_EQ(t.VariantCount[2], 2);
    EXPECT_EQ(t.MultiPartFlag[64], 1);
    EXPECT_EQ(t.leftRuleSetCount, 1);
    EXPECT_EQ(t.rightRules[0].code, 17);
    EXPECT_EQ(t.rightRules[0].bonus, 6);
    EXPECT_EQ(t.secondValue, 42);
    EXPECT_EQ(t.notationTable[1], 37u);
    // Writing the tables out again must give the same bytes, which also covers the fields not
    // checked one by one above.
    EXPECT_EQ(NotationFileBytes(t), n);
}

TEST(ClassifierData, EveryTruncationAndALongerFileAreRefused)
{
    for (const std::vector<uint8_t>& whole : {SmallTemplateFile(), SmallNotationFile()}) {
        // The two files are told apart by length alone, so they must not come to have the same
        // size.
        const bool templates = whole.size() == SmallTemplateFile().size();
        auto parse = [&](const std::vector<uint8_t>& bytes, ClassifierTables& t) {
            return templates ? ParseTemplateFile(bytes.data(), int32_t(bytes.size()), t)
                             : ParseNotationFile(bytes.data(), int32_t(bytes.size()), t);
        };
        // Starts at 0, so the empty file is tried as well, and stops one byte short of the whole.
        for (size_t length = 0; length < whole.size(); ++length) {
            ClassifierTables t;
            // A mark that the file would overwrite with 0. If the template parser stored anything
            // before it had checked the whole file, the mark would be lost; the block area serves
            // the same end for the notation file.
            t.VariantCount[9] = 1;
            EXPECT_STREQ(parse(std::vector<uint8_t>(whole.begin(), whole.begin() + long(length)), t), "ER_badclassdata")
                << (templates ? "Xxxdata" : "Notation") << " cut to " << length;
            EXPECT_EQ(t.VariantCount[9], 1);   // untouched
            EXPECT_TRUE(t.blockArea.empty());
        }
        // One byte too many is a fault too: the contents must end exactly where the file does.
        std::vector<uint8_t> longer = whole;
        longer.push_back(0);
        ClassifierTables t;
        EXPECT_STREQ(parse(longer, t), "ER_badclassdata");
    }
}

TEST(ClassifierData, FaultsTheFormatDoesNotForeseeAreRefused)
{
    struct Case { const char* name; std::vector<uint8_t> bytes; bool templates; };
    std::vector<uint8_t> twice = SmallTemplateFile();
    twice[0] = 3;   // a third set header follows in place of the variant counts: 8 x 8 given twice
    // Each file differs from a valid one in one respect. The entry counts 9 and 15 lie just past
    // one group of 8 and just short of two; the offset 12 fails because a 16-byte descriptor there
    // would end at 28 in an area of 16.
    const Case cases[] = {
        {"variant count 4", SmallTemplateFile(4), true},
        {"set of 12 columns", SmallTemplateFile(2, 12), true},
        // The big-symbol stage compares a group's variants past its first entry.
        {"8 x 16 set of 9 entries", SmallTemplateFile(2, 8, 9), true},
        {"8 x 16 set of 15 entries", SmallTemplateFile(2, 8, 15), true},
        {"set count past the sets", twice, true},
        {"block without tag 3", SmallNotationFile(4), false},
        {"descriptor offset outside area 2", SmallNotationFile(3, 12), false},
    };
    for (const Case& k : cases) {
        ClassifierTables t;
        const char* fault = k.templates ? ParseTemplateFile(k.bytes.data(), int32_t(k.bytes.size()), t)
                                        : ParseNotationFile(k.bytes.data(), int32_t(k.bytes.size()), t);
        EXPECT_STREQ(fault, "ER_badclassdata") << k.name;
    }
}

// The loader fills the global ClassifierData, so it is reset before and after each test, and the
// folder is made and removed with it.
class ClassifierFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(folder);
        ResetClassifierData();
    }
    void TearDown() override
    {
        fs::remove_all(folder);
        ResetClassifierData();
    }
    void Write(const char* name, const std::vector<uint8_t>& bytes)
    {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before a load reads it. An existing file of that name is replaced.
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    // The process number keeps test processes running at the same time out of each other's folder.
    fs::path folder = fs::temp_directory_path() / ("vt-classifier-" + std::to_string(::getpid()));
};

// The steps build on each other in one folder: first empty, then a good template file beside a
// notation file one byte short, then both good.
TEST_F(ClassifierFiles, MissingDamagedAndGoodFolders)
{
    const std::u16string path = folder.u16string();
    EXPECT_TRUE(LoadClassifierDataFrom(path.c_str()));   // no "Xxxdata": reported, nothing loaded
    EXPECT_EQ(ClassifierData.sets[Templates8x16].count, 0);

    Write("Xxxdata", SmallTemplateFile());
    std::vector<uint8_t> bad = SmallNotationFile();
    bad.pop_back();
    Write("Notation", bad);
    EXPECT_FALSE(LoadClassifierDataFrom(path.c_str()));
    EXPECT_EQ(ClassifierData.sets[Templates8x16].count, 0);   // nothing of the pair kept
    EXPECT_FALSE(ClassifierData.notationLoaded);

    Write("Notation", SmallNotationFile());
    ASSERT_TRUE(LoadClassifierDataFrom(path.c_str()));
    EXPECT_EQ(ClassifierData.sets[Templates8x16].count, 8);
    const uint8_t* field = FindBlockField(0);
    // The field pointer lands past the item's tag and length bytes, on the first byte of its
    // contents.
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field[0], 7);

    const std::u16string saved = (folder / "Saved").u16string();
    ASSERT_TRUE(SaveNotationFile(saved.c_str()));
    std::ifstream in(folder / "Saved", std::ios::binary);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, SmallNotationFile());
    // Saving must leave no helper file behind in the folder.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_TRUE(entry.path().filename() == "Xxxdata" || entry.path().filename() == "Notation" ||
                    entry.path().filename() == "Saved") << entry.path();
}

TEST(ClassifierData, GroupComparisonStopsAsTheRulesSay)
{
    // Three variants of 72 bytes with zeroed headers; the second alone has the same cells as the
    // grid, the others are all 0xFF.
    std::vector<uint8_t> group(3 * 72, 0);
    uint8_t grid[2 + 64] = {};
    for (int i = 0; i < 64; ++i)
        grid[2 + i] = 0x77;
    for (int v = 0; v < 3; ++v)
        for (int i = 0; i < 64; ++i)
            group[size_t(72 * v + 8 + i)] = v == 1 ? 0x77 : 0xFF;
    EXPECT_EQ(CompareTemplateGroup(grid, group.data(), 96, 0), 100);    // the second variant matches
    EXPECT_LT(CompareTemplateGroup(grid, group.data(), 96, 101), 100);  // stopped after the first
    group[3] = 8;                                                        // single template
    // The grid carries two bytes ahead of its cells, so the template is passed from byte 6, two
    // before its cells at 8. As a single template, the group scores as its first entry and the
    // matching second one is not reached.
    EXPECT_EQ(CompareTemplateGroup(grid, group.data(), 96, 0), CompareGrid8x16(grid, group.data() + 6));
}

TEST(ClassifierData, TextHelpers)
{
    char out[32];
    // The result is the position just after the token: three blanks and four letters make 7. With
    // no token left it is -1.
    EXPECT_EQ(NextToken(out, "  \tclef G", 0), 7);
    EXPECT_STREQ(out, "clef");
    EXPECT_EQ(NextToken(out, "   ", 0), -1);
    char a[16], b[16], c[16];
    // The result counts the fields found after the first, and a blank ends the text. The buffers
    // are reused from case to case, so "a b" after "time:3/4 x" also shows that fields not found
    // are emptied.
    const struct { const char* text; int32_t result; const char* first; const char* second; const char* third; } cases[] = {
        {"clef", 0, "clef", "", ""}, {"key:3", 1, "key", "3", ""}, {"time:3/4 x", 2, "time", "3", "4"},
        {"a b", 0, "a", "", ""}, {"r:1-2", 2, "r", "1", "2"}};
    for (const auto& k : cases) {
        EXPECT_EQ(SplitFields(k.text, a, b, c), k.result) << k.text;
        EXPECT_STREQ(a, k.first);
        EXPECT_STREQ(b, k.second);
        EXPECT_STREQ(c, k.third);
    }
}

}  // namespace
