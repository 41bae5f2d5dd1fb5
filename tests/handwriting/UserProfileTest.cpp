// The user profile files in a library of the test's own: the side file's versions, the block read
// back whole or reset, saving through temporary files, and the adaptation percentage.
#include "LibraryTestSupport.h"

#include "engine/ParseStatistics.h"
#include "input/UserProfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Each test works on files in its own library directory, but the loaded block and the sample count
// live outside the fixture. Both are therefore cleared before and after a test, or one test's
// profile would show up in the next.
class UserProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lib.Make("vt-profile");
        freeUserProfile();
        setProfileSampleCount(0);
    }
    void TearDown() override
    {
        freeUserProfile();
        setProfileSampleCount(0);
        lib.Remove();
    }
    std::filesystem::path File(const char* name) const { return std::filesystem::path(lib.library) / name; }
    std::u16string Path(const char* name) const { return Utf8ToWide(File(name).string().c_str()); }
    void WriteBytes(const char* name, const std::string& bytes) const
    {
        // The unnamed stream closes at the end of the statement, so the bytes are on file before
        // the code under test opens it. Binary mode keeps line ends as they are, and opening
        // replaces earlier content, so a name can be written repeatedly.
        std::ofstream(File(name), std::ios::binary) << bytes;
    }
    static std::string Extra(int version, int counter)
    {
        // Ten bytes: a 1, a 0, then version and counter as four bytes each, lowest first. Version
        // 4 with counter 12 gives 1 0, 4 0 0 0, 12 0 0 0. The cast lets -1 be written as four 0xFF
        // bytes.
        std::string b(10, '\0');
        b[0] = 1;
        for (int i = 0; i < 4; ++i) b[2 + i] = char(uint32_t(version) >> (8 * i)), b[6 + i] = char(uint32_t(counter) >> (8 * i));
        return b;
    }
    // A profile block holding a statistics text with something learned.
    static std::string Block()
    {
        TParseStatistics s;
        for (double v : {3.0, 3.5, 4.0}) s.barlineThickness.AddSample(v);
        // Zero filling fixes the bytes behind the text, so whole blocks can be compared later.
        std::string block(kProfileBlockBytes, '\0');
        s.WriteText(block.data(), kStatisticsTextChars);
        return block;
    }
    void Load(const std::string& block, int version, int counter)
    {
        WriteBytes("MainProfile.hnpi", block);
        WriteBytes("MainProfile.hnpi.extra", Extra(version, counter));
        loadUserProfile(false);
    }
    bool Reset() const
    {
        // A reset counts only if memory and disk agree: no block, a count of 0, and both files
        // deleted, not merely ignored.
        return !userProfileBlock() && profileSampleCount() == 0 && !std::filesystem::exists(File("MainProfile.hnpi")) &&
               !std::filesystem::exists(File("MainProfile.hnpi.extra"));
    }

    TestLibrary lib;
};

}  // namespace

TEST_F(UserProfileTest, TheSideFileFitsTheEngineByItsVersionAndCounter)
{
    struct Case
    {
        // The expected value is the counter itself when the file fits, so 0 is a valid answer for
        // version 4 and differs from kProfileExtraUnfit. Version -1 is refused even with 5 bars
        // counted: it does not pass as an older version.
        int version, counter, expected;
    };
    // The engine writes version 4: its own version always fits, an older one only with bars counted,
    // a newer one never.
    const Case cases[] = {{4, 0, 0}, {4, 9, 9}, {3, 12, 12}, {3, 0, kProfileExtraUnfit},
                          {5, 0, kProfileExtraUnfit}, {5, 12, kProfileExtraUnfit}, {-1, 5, kProfileExtraUnfit}};
    for (const Case& c : cases)
    {
        WriteBytes("side", Extra(c.version, c.counter));
        EXPECT_EQ(readProfileExtra(Path("side").c_str()), c.expected) << c.version << "/" << c.counter;
    }
    // Seven bytes hold the whole version but just the first byte of the counter, so a fitting
    // version does not save a short file.
    WriteBytes("cut", Extra(4, 7).substr(0, 7));
    EXPECT_EQ(readProfileExtra(Path("cut").c_str()), kProfileExtraUnfit);
    EXPECT_EQ(readProfileExtra(Path("missing").c_str()), kProfileExtraUnfit);
}

TEST_F(UserProfileTest, AWholeProfileLoadsAndAnythingElseStartsAfresh)
{
    const std::string block = Block();
    Load(block, 4, 12);
    ASSERT_TRUE(userProfileBlock());
    EXPECT_EQ(std::string(userProfileBlock(), kProfileBlockBytes), block);
    EXPECT_EQ(profileSampleCount(), 12u);

    struct Case
    {
        const char* what;
        std::string profile;
        int version, counter;
    };
    std::string foreign(kProfileBlockBytes, 'x');
    // Each case spoils one thing and leaves the rest good. The one without a version line drops
    // the first line and adds as many zero bytes at the end, so its size stays right and only the
    // content can give it away.
    const Case cases[] = {
        {"cut", block.substr(0, 2000), 4, 12},
        {"foreign", foreign, 4, 12},
        {"no version line", block.substr(block.find('\n') + 1) + std::string(block.find('\n') + 1, '\0'), 4, 12},
        {"unfit side file", block, 3, 0},
    };
    for (const Case& c : cases)
    {
        // Both files are written anew each round because a refused load deletes them. The first
        // round also starts with the good profile still in memory, so the refusal has to free that
        // too.
        Load(c.profile, c.version, c.counter);
        EXPECT_TRUE(Reset()) << c.what;
    }

    WriteBytes("MainProfile.hnpi.extra", Extra(4, 3));
    loadUserProfile(false);
    EXPECT_TRUE(Reset()) << "a side file without its profile";
    Load(block, 4, 3);
    ASSERT_TRUE(userProfileBlock());
    resetUserProfile();
    EXPECT_TRUE(Reset());
    Load(block, 4, 3);
    WriteBytes("MainProfile.hnpi", block);
    WriteBytes("MainProfile.hnpi.extra", Extra(4, 3));
    // The same pair of files loads when the argument is false, so the reset comes from true alone.
    loadUserProfile(true);
    EXPECT_TRUE(Reset()) << "forced";
}

TEST_F(UserProfileTest, SavingWritesBothFilesAndAFailedWriteKeepsTheOld)
{
    EXPECT_FALSE(saveUserProfile());  // no profile: neither file
    EXPECT_FALSE(std::filesystem::exists(File("MainProfile.hnpi")));
    EXPECT_FALSE(std::filesystem::exists(File("MainProfile.hnpi.extra")));

    const std::string block = Block();
    std::memcpy(ensureUserProfileBlock(), block.data(), kProfileBlockBytes);
    setProfileSampleCount(8);
    ASSERT_TRUE(saveUserProfile());
    EXPECT_EQ(TestLibrary::Text(File("MainProfile.hnpi")), block);
    EXPECT_EQ(TestLibrary::Text(File("MainProfile.hnpi.extra")), Extra(4, 8));
    EXPECT_FALSE(std::filesystem::exists(File("MainProfile.hnpi.tmp")));

    // The profile's temporary file cannot be made: the old profile stays, the side file is written.
    std::filesystem::create_directory(File("MainProfile.hnpi.tmp"));
    // The block in memory must differ from the saved one, or the comparison below could not tell a
    // kept file from a rewritten one.
    ensureUserProfileBlock()[0] = 'Z';
    setProfileSampleCount(9);
    EXPECT_FALSE(saveUserProfile());
    EXPECT_EQ(TestLibrary::Text(File("MainProfile.hnpi")), block);
    EXPECT_EQ(TestLibrary::Text(File("MainProfile.hnpi.extra")), Extra(4, 9));

    std::filesystem::remove(File("MainProfile.hnpi.tmp"));
    // Drops the changed block from memory, so what is checked next comes from disk: the old block
    // with the new count of 9, which still load as a pair.
    freeUserProfile();
    loadUserProfile(false);
    ASSERT_TRUE(userProfileBlock());
    EXPECT_EQ(std::string(userProfileBlock(), kProfileBlockBytes), block);
    EXPECT_EQ(profileSampleCount(), 9u);
}

TEST_F(UserProfileTest, AdaptationPercentOfCountedBars)
{
    // The values match count * 100 / 256 rounded down: 255 gives 99.6 and so 99. There is no cap
    // at 100, as 512 gives 200.
    const uint32_t cases[][2] = {{0, 0}, {128, 50}, {255, 99}, {256, 100}, {512, 200}};
    for (const auto& c : cases)
    {
        setProfileSampleCount(c[0]);
        EXPECT_EQ(adaptationPercent(), c[1]) << c[0];
    }
}
