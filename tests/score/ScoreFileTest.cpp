// The score file: round trips, the older versions and their upgrade rules, refusal of damaged
// files with the score kept, and saving that never loses the old file.
#include "ScoreFileSupport.h"
#include "ScoreFuzzEntries.h"
#include "StreamBuilder.h"
#include "../platform/SaveTestSupport.h"

#include "platform/FileLayer.h"
#include "score/PageDataFile.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/StreamChecker.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

namespace {

class ScoreFileTest : public ScoreLibraryTest {};

TEST_F(ScoreFileTest, CurrentVersionRoundTripsByteForByte)
{
    BuildScore();
    const auto path = Path("score.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, false));
    const auto first = ReadBytes(path);
    ASSERT_FALSE(ScoreModified);

    ScoreModified = true;   // the question is answered No
    alerts.answer = AlertAnswerNo;
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_EQ(CheckScoreStreams(), "");
    EXPECT_EQ(ScorePageCount, 3);
    EXPECT_EQ(CurrentScorePage, 1);
    EXPECT_EQ(Stream(1), TestStaffStream());
    EXPECT_EQ(Stream(0), TestTextStream());
    EXPECT_EQ(std::u16string(OutputPageData.staffNames[1]), u"Violin");
    EXPECT_EQ(StaffSpareB[1], 17);
    EXPECT_EQ(StaffLineCount[2], 6);
    EXPECT_EQ(ScorePageTable[2].id, 0x1234);
    EXPECT_EQ(ScorePageTable[1].resolution, 301);
    EXPECT_EQ(LayoutStamp[2], 79);
    EXPECT_EQ(CurrentPageStaffCount, 2);   // page 1's data file came back through the file
    EXPECT_EQ(OutputPageData.staves[1].top, 400);

    const auto again = Path("again.opt");
    ASSERT_TRUE(WriteScoreFile(again.c_str(), false, 0, false, false, false));
    EXPECT_EQ(ReadBytes(again), first);
}

TEST_F(ScoreFileTest, TextOffsetsSettleAfterOneSaveAndKeepTheirFarthestReach)
{
    // The file keeps a text's offsets at half their step: an odd offset comes back one step
    // farther out, and from then on every save and reopen gives it back unchanged. The farthest
    // offset (127 steps) halves to 64, whose doubling does not fit the seven bits of the offset.
    struct Case {
        uint8_t x, y;               // offset bytes: bit 7 the sign, bits 0-6 the steps
        uint8_t readX, readY;       // after each save and reopen
    };
    const Case cases[] = {
        {0x07, 0x87, 0x08, 0x88},   // odd steps: one step farther, either sign
        {0x04, 0x86, 0x04, 0x86},   // even steps stay
        {0x7F, 0xFF, 0x7F, 0xFF},   // the farthest reach keeps its steps and its sign
        {0x7E, 0xFE, 0x7E, 0xFE},
        {0x00, 0x80, 0x00, 0x80},
    };
    for (const Case& c : cases) {
        BuildScore();
        std::vector<uint8_t> text = TestTextStream();
        text[3] = c.x;
        text[4] = c.y;
        SetScoreStream(0, text);
        for (int round = 1; round <= 3; ++round) {
            const auto path = Path("offsets.opt");
            ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, false));
            ScoreModified = false;
            ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
            const std::vector<uint8_t> read = Stream(0);
            ASSERT_GT(read.size(), 4u);
            EXPECT_EQ(int(read[3]), int(c.readX)) << "x " << int(c.x) << " round " << round;
            EXPECT_EQ(int(read[4]), int(c.readY)) << "y " << int(c.y) << " round " << round;
        }
    }
}

TEST_F(ScoreFileTest, NamesAreCutTo31CharactersAndBackupsNeedTheirMagic)
{
    BuildScore();
    std::u16string(40, u'x').copy(OutputPageData.staffNames[1], 40);
    const auto score = Path("a.opt"), backup = Path("b.opt");
    ASSERT_TRUE(WriteScoreFile(score.c_str(), false, 0, false, false, false));
    ASSERT_TRUE(WriteScoreFile(backup.c_str(), true, 0, true, true, false));
    EXPECT_FALSE(ReadScoreFile(backup.c_str(), false, false));
    EXPECT_FALSE(ReadScoreFile(score.c_str(), true, true));
    ASSERT_TRUE(ReadScoreFile(backup.c_str(), true, true));
    EXPECT_EQ(std::u16string(OutputPageData.staffNames[1]), std::u16string(31, u'x'));
    EXPECT_EQ(CheckScoreStreams(), "");
}

struct LegacyCase {
    int version;
    uint8_t restVoiceByte;   // byte 1 of the rest as stored
    uint8_t restAfterRead;
    int versionAfterRead;
};

class LegacyVersionTest : public ScoreLibraryTest, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyVersionTest, ReadsWithTheUpgradeRules)
{
    const LegacyCase c = GetParam();
    // A text item of kind 5 (two positions, stored halved) in the length layout of its version.
    std::vector<uint8_t> text = c.version >= 3 ? std::vector<uint8_t>{0x2F, 4, 0, 0x10, 0x00, 0x80, 0x01}
                                               : std::vector<uint8_t>{0x2F, 4, 0x10, 0x00, 0x80, 0x01};
    std::vector<uint8_t> stream = text;
    for (uint8_t b : {uint8_t(0x05), c.restVoiceByte, uint8_t(0x00), uint8_t(0x88), uint8_t(0x00), uint8_t(0x90)})
        stream.push_back(b);
    const uint32_t attributes = (5u << 18) + 3;
    const auto bytes = LegacyScoreFile(c.version, {{attributes, "Flute", stream}}, {0x88, 0x90}, 2, {7, 7});
    const auto path = Path("old.opt");
    WriteBytes(path, bytes);
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_EQ(CheckScoreStreams(), "");
    EXPECT_EQ(FileFormatVersion, c.versionAfterRead);
    EXPECT_EQ(std::u16string(OutputPageData.staffNames[0]), u"Flute");
    EXPECT_EQ(StaffSpareA[0], 3);
    const auto s = Stream(0);
    const std::size_t p = c.version >= 3 ? 3 : 2;
    EXPECT_EQ(s[p], 0x20);      // 0x0010 doubled
    EXPECT_EQ(s[p + 2], 0x00);  // 0x0180 doubled: 0x0300
    EXPECT_EQ(s[p + 3], 0x03);
    EXPECT_EQ(s[text.size() + 1], c.restAfterRead);
    EXPECT_EQ(ScorePageCount, 2);
    // Two pages stored with one id: the second is given an id of its own.
    EXPECT_NE(ScorePageTable[0].id, ScorePageTable[1].id);
    EXPECT_EQ(ScorePageTable[1].id, 8);
}

INSTANTIATE_TEST_SUITE_P(Versions, LegacyVersionTest,
                         ::testing::Values(LegacyCase{1, 0xC0, 0x00, 1}, LegacyCase{2, 0xC0, 0x00, 2},
                                           LegacyCase{3, 0xC0, 0x00, 5}, LegacyCase{4, 0xC0, 0xC0, 5}));

TEST_F(ScoreFileTest, VersionTwoScoreIsSavedAgainAsVersionTwo)
{
    std::vector<uint8_t> stream = {0x07, 2, 0x02, 0x83, 0x0C, 0x16, 0x00, 0x00, 0x48, 0x4C, 0x90};
    WriteBytes(Path("v2.opt"), LegacyScoreFile(2, {{(4u << 18), "Oboe", stream}}, {0x90}, 1, {5}));
    ASSERT_TRUE(ReadScoreFile(Path("v2.opt").c_str(), false, false));
    ASSERT_EQ(FileFormatVersion, 2);
    const auto out = Path("v2-again.opt");
    ASSERT_TRUE(WriteScoreFile(out.c_str(), false, 0, false, false, false));
    const auto bytes = ReadBytes(out);
    ParsedScoreFile file;
    ASSERT_TRUE(ParseScoreFile(bytes.data(), bytes.size(), false, file, nullptr));
    EXPECT_EQ(file.version, 2);
    ASSERT_EQ(file.staves.size(), 1u);
    EXPECT_EQ(file.staves[0].stream, stream);             // one-byte text length, halved again
    EXPECT_EQ((file.staves[0].attributes >> 18) & 7, 5u); // every line count as 5
    EXPECT_EQ(file.staves[0].name, u"Oboe");
}

TEST_F(ScoreFileTest, AScoreMadeAfterAnOldScoreIsClosedIsSavedInTheCurrentVersion)
{
    // The old score closed whole, and one whose read stopped half-way (no pages, its version kept).
    std::vector<uint8_t> stream = {0x07, 2, 0x02, 0x83, 0x0C, 0x16, 0x00, 0x00, 0x48, 0x4C, 0x90};
    WriteBytes(Path("v2.opt"), LegacyScoreFile(2, {{(4u << 18), "Oboe", stream}}, {0x90}, 1, {5}));
    for (bool pagesLeft : {true, false}) {
        ASSERT_TRUE(ReadScoreFile(Path("v2.opt").c_str(), false, false));
        ASSERT_EQ(FileFormatVersion, 2);
        if (!pagesLeft) {
            // What a read that stopped half-way leaves: empty streams, no pages.
            for (int s = 0; s < UsedStreamSlots; ++s) {
                FreeScoreStream(s);
                StaveStreamTable.lengths[s] = 0;
            }
            ScorePageCount = 0;
        }
        ASSERT_TRUE(DiscardScore(nullptr, true, false));
        EXPECT_EQ(FileFormatVersion, CurrentFileFormatVersion) << pagesLeft;
        // The next score keeps what only the current version stores: a six-line TAB staff.
        BuildScore();
        const auto out = Path("new.opt");
        ASSERT_TRUE(WriteScoreFile(out.c_str(), false, 0, false, false, false));
        const auto bytes = ReadBytes(out);
        ParsedScoreFile file;
        ASSERT_TRUE(ParseScoreFile(bytes.data(), bytes.size(), false, file, nullptr));
        EXPECT_EQ(file.version, CurrentFileFormatVersion) << pagesLeft;
        ASSERT_EQ(file.staves.size(), 3u);
        EXPECT_EQ((file.staves[2].attributes >> 18) & 7, 6u) << pagesLeft;
        EXPECT_EQ(file.staves[1].name, u"Violin");
        ScoreModified = false;
        ASSERT_TRUE(DiscardScore(nullptr, true, false));
    }
}

// A save checks the file it made by the file's own version. The reading task writes a page's items
// by the program's version meanwhile, on its own thread: the check must leave that version alone,
// even for the moment of its measuring. Saves for an older release run here while another thread
// watches the version as the task would read it.
TEST_F(ScoreFileTest, ASavesCheckLeavesTheProgramsVersionAloneWhileItMeasures)
{
    BuildScore();
    ASSERT_EQ(FileFormatVersion, CurrentFileFormatVersion);
    std::atomic<bool> watching{false}, stop{false}, switched{false};
    std::thread task([&] {
        watching = true;
        while (!stop.load())
            if (uint8_t(FileFormatVersion) != CurrentFileFormatVersion)
                switched = true;
    });
    while (!watching.load())
        std::this_thread::yield();
    std::vector<uint8_t> bytes;
    bool encoded = true;
    for (int i = 0; i < 400 && encoded && !switched.load(); ++i)
        encoded = EncodeScoreFile(3, false, bytes, nullptr);
    stop = true;
    task.join();
    EXPECT_TRUE(encoded);
    EXPECT_FALSE(switched.load()) << "the check switched the version the reading task writes by";
    EXPECT_EQ(FileFormatVersion, CurrentFileFormatVersion);
}

TEST_F(ScoreFileTest, OlderTargetsReCodeTheNewerItems)
{
    struct Case {
        std::vector<uint8_t> item;
        int version;
        std::vector<uint8_t> stored;
    };
    const Case cases[] = {
        {{0x48}, 4, {0x00}},                       // coda gap → plain bar line
        {{0x48}, 5, {0x48}},
        {{0x51, 0x00}, 3, {0x09, 0x00}},           // percussion clef → clef code 1
        {{0x8A}, 4, {0x0A}},                       // key signature bit 7
        {{0x05, 0xFC}, 4, {0x05, 0xC0}},           // rest bits 2-5
        {{0x05, 0xC0}, 3, {0x05, 0x80}},           // voice 3 → voice 2
        {{0x0C, 0x16, 0x1C, 0x00, 0x18, 0x4C}, 3, {0x0C, 0x16, 0x00, 0x00, 0xF0, 0x4C}},
        {{0x56, 0x00, 0xC0, 0x00, 0x00}, 3, {0xFE, 0x00, 0x80, 0x00, 0x00}},
        {{0x4F, 2, 0, 0x04, 0x86}, 4, {0x07, 2, 0, 0x02, 0x83}},   // kind 9 → kind 0
        {{0x67, 5, 0, 0x04, 0x06, 0x11, 0x41, 0x42}, 4, {0x07, 5, 0, 0x02, 0x03, 0x41, 0x42, 0x00}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.item.size());
        EncodeItemForVersion(c.item.data(), int(c.item.size()), c.version, 5, out.data());
        EXPECT_EQ(out, c.stored) << "item " << int(c.item[0]) << " version " << c.version;
    }
    EXPECT_EQ(PickWriteVersion(2), 5);
    TargetVersionForNotationProgram = 2.5;
    EXPECT_EQ(PickWriteVersion(2), 3);
    TargetVersionForNotationProgram = 0;
}

TEST_F(ScoreFileTest, DamagedFilesAreRefusedAndTheScoreIsKept)
{
    BuildScore();
    const auto good = Path("good.opt");
    ASSERT_TRUE(WriteScoreFile(good.c_str(), false, 0, false, false, false));
    const auto bytes = ReadBytes(good);
    const auto before = Stream(1);
    const std::size_t staffCountAt = 9 + 21 + 1 + 7;
    const std::size_t firstLengthAt = staffCountAt + 1 + 3 + 2 + 2;   // empty name and short name
    auto patched = [&](std::size_t at, std::vector<uint8_t> with) {
        auto b = bytes;
        std::copy(with.begin(), with.end(), b.begin() + long(at));
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* key;
    };
    const Case cases[] = {
        {"bad magic", patched(0, {'Y'}), "ER_badopt"},
        {"64 staves", patched(staffCountAt, {64}), "ER_toomanystaves"},
        {"negative length", patched(firstLengthAt, {0xFF, 0xFF, 0xFF, 0xFF}), "ER_badoptdata"},
        {"oversize length", patched(firstLengthAt, {0x00, 0x00, 0x10, 0x00}), "ER_badoptdata"},
        {"truncated", std::vector<uint8_t>(bytes.begin(), bytes.end() - 5), "ER_badoptdata"},
        {"version 6", patched(9 + 21, {6}), "ER_badoptdata"},
    };
    for (const Case& c : cases) {
        ParsedScoreFile file;
        const char* key = nullptr;
        EXPECT_FALSE(ParseScoreFile(c.file.data(), c.file.size(), false, file, &key)) << c.what;
        EXPECT_STREQ(key, c.key) << c.what;
        WriteBytes(Path("bad.opt"), c.file);
        EXPECT_FALSE(ReadScoreFile(Path("bad.opt").c_str(), false, false)) << c.what;
        EXPECT_EQ(Stream(1), before) << c.what;
        EXPECT_EQ(ScorePageCount, 3) << c.what;
    }
}

TEST_F(ScoreFileTest, StreamsTheCheckerRefusesAreRefusedAndTheScoreIsKept)
{
    BuildScore();
    const auto before = Stream(1);
    const std::vector<uint8_t> skeleton = {0x88, 0x80, 0x88, 0x90};
    std::vector<uint8_t> unended = TestStaffStream();
    unended.pop_back();
    const std::vector<uint8_t> twoPages = {0x05, 0x00, 0x00, 0x88, 0x05, 0x00, 0x00, 0x90};
    auto file = [&](const std::vector<uint8_t>& last, const std::vector<uint8_t>& skel) {
        return LegacyScoreFile(5, {{0, "", TestTextStream()}, {0, "Flute", TestStaffStream()}, {0, "Oboe", last}}, skel,
                               3, {1, 2, 3});
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"staves with different page counts", file(twoPages, skeleton)},
        {"a stream without its end mark", file(unended, skeleton)},
        {"a skeleton that disagrees with the staves", file(TestStaffStream(), {0x88, 0x90})},
    };
    ParsedScoreFile parsed;
    const auto sound = file(TestStaffStream(), skeleton);
    ASSERT_TRUE(ParseScoreFile(sound.data(), sound.size(), false, parsed, nullptr));
    for (const Case& c : cases) {
        const char* key = nullptr;
        EXPECT_FALSE(ParseScoreFile(c.file.data(), c.file.size(), false, parsed, &key)) << c.what;
        EXPECT_STREQ(key, "ER_badoptdata") << c.what;
        WriteBytes(Path("bad.opt"), c.file);
        alerts.texts.clear();
        EXPECT_FALSE(ReadScoreFile(Path("bad.opt").c_str(), false, false)) << c.what;
        EXPECT_EQ(alerts.texts.size(), 1u) << c.what;
        EXPECT_EQ(Stream(1), before) << c.what;
        EXPECT_EQ(ScorePageCount, 3) << c.what;
        EXPECT_EQ(CheckScoreStreams(), "") << c.what;
    }
}

TEST_F(ScoreFileTest, AShorterScoreLeavesNoRowsOfTheLongerOneInThePageIndex)
{
    BuildScore();
    ASSERT_NE(PageStartTable[2][1], 0);
    const std::vector<uint8_t> page = {0x05, 0x00, 0x00, 0x90};
    WriteBytes(Path("one.opt"), LegacyScoreFile(5, {{0, "", page}, {0, "Flute", page}}, {0x90}, 1, {1}));
    ASSERT_TRUE(ReadScoreFile(Path("one.opt").c_str(), false, false));
    EXPECT_EQ(ScorePageCount, 1);
    for (int p = 1; p < 3; ++p)
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(PageStartTable[p][s], 0) << "page " << p + 1 << " slot " << s;
}

TEST_F(ScoreFileTest, ScoresWithMoreStavesThanTheReaderTakesAreNotSaved)
{
    BuildScore();
    OutputPageData.staffCount = 63;
    EXPECT_TRUE(WriteScoreFile(Path("63.opt").c_str(), false, 0, false, false, false));
    OutputPageData.staffCount = 64;
    ScoreModified = true;
    EXPECT_FALSE(WriteScoreFile(Path("64.opt").c_str(), false, 0, false, false, false));
    EXPECT_TRUE(ScoreModified);
    EXPECT_FALSE(File_Exists(Path("64.opt").c_str()));
}

TEST_F(ScoreFileTest, FailedWriteKeepsTheOldFileAndNothingIsSaved)
{
    BuildScore();
    const auto path = Path("kept.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, false));
    const auto old = ReadBytes(path);
    ScoreModified = true;
    // Files may grow no larger than 64 bytes: every write past that fails.
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written = WriteScoreFile(path.c_str(), false, 0, false, true, false);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_TRUE(ScoreModified);
    EXPECT_EQ(ReadBytes(path), old);
}

TEST_F(ScoreFileTest, AScoreTheReaderWouldRefuseIsNotSavedAndTheOldFileIsKept)
{
    // Streams damaged in memory the way an edit can damage them: items that still lie inside
    // their streams, so that only the reader's own checks find the fault.
    std::vector<uint8_t> textLostItsEnd = TestTextStream();
    textLostItsEnd.back() = 0x00;   // the closing 0x90 overwritten by a text's byte
    std::vector<uint8_t> staffLostItsEnd = TestStaffStream();
    staffLostItsEnd.pop_back();
    const std::vector<uint8_t> staffLostAPage = {0x0C, 0x16, 0x00, 0x00, 0x48, 0x4C, 0x05, 0x80, 0x00, 0x88,
                                                 0x05, 0x00, 0x00, 0x80, 0x00, 0x90};
    struct Case {
        const char* what;
        int slot;
        std::vector<uint8_t> stream;
    } cases[] = {
        {"the page texts' stream lost its end item", 0, textLostItsEnd},
        {"a staff's stream lost its end item", 2, staffLostItsEnd},
        {"a staff with a page fewer than the others", 2, staffLostAPage},
    };
    struct Write {
        const char* what;
        const char* file;
        bool quiet, asBackup;
    } writes[] = {
        {"Save and Save As", "kept.opt", false, false},
        {"the automatic backup", "_BackupFile_", true, true},
    };
    for (const Case& c : cases)
        for (const Write& w : writes) {
            BuildScore();
            const auto path = Path(w.file);
            ASSERT_TRUE(WriteScoreFile(path.c_str(), w.quiet, 0, w.asBackup, false, false)) << c.what;
            const auto old = ReadBytes(path);
            SetScoreStream(c.slot, c.stream);
            ScoreModified = true;
            alerts.texts.clear();
            EXPECT_FALSE(WriteScoreFile(path.c_str(), w.quiet, 0, w.asBackup, false, false)) << c.what << ", " << w.what;
            EXPECT_EQ(ReadBytes(path), old) << c.what << ", " << w.what;
            EXPECT_TRUE(ScoreModified) << c.what << ", " << w.what;
            ASSERT_EQ(alerts.texts.size(), 1u) << c.what << ", " << w.what;
            EXPECT_EQ(alerts.texts[0], MessageText("ER_nosaveopt")) << c.what << ", " << w.what;
        }
}

TEST_F(ScoreFileTest, ASaveRefusedByAFileSizeLimitKeepsTheCurrentPagesWorkingCopy)
{
    BuildScore();
    const auto path = Path("kept.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, false));
    TCHAR data[kFilePathUnits];
    ASSERT_TRUE(PageDataFilePath(data, ScorePageTable[0].id, true));
    const auto working = ReadBytes(data);
    ASSERT_GT(working.size(), 64u);
    StaffSpareB[1] = 9;
    ScoreModified = true;
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written = WriteScoreFile(path.c_str(), false, 0, false, false, false);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    ASSERT_TRUE(File_Exists(data));
    EXPECT_EQ(ReadBytes(data), working);
    // Nothing the refused writes began is left beside the files.
    for (const auto& folder : {library, File_PosixPathString(data).substr(0, File_PosixPathString(data).rfind('/'))})
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".save-"), std::string::npos) << entry.path();
}

TEST_F(ScoreFileTest, TemporariesOfKilledSavesGoWhenTheScoreIsNextSavedOrOpened)
{
    BuildScore();
    const auto path = Path("kept.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, false));
    const auto saved = ReadBytes(path);
    KillSavesPartWay(path, 3);
    ASSERT_EQ(SaveTemporariesIn(library), 3);
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, false));
    EXPECT_EQ(SaveTemporariesIn(library), 0);
    KillSavesPartWay(path, 2);
    ASSERT_EQ(SaveTemporariesIn(library), 2);
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_EQ(SaveTemporariesIn(library), 0);
    EXPECT_EQ(ReadBytes(path), saved);
}

TEST_F(ScoreFileTest, APageDataFileThatCannotBeReadOrWrittenFailsTheSave)
{
    // A folder where a page's data file belongs: it is there, but holds no data to copy, and no
    // data can be written to it. Page 1 is the current page, whose data is saved first; page 2's
    // file is only copied.
    for (uint16_t id : {uint16_t(3), uint16_t(0x23)}) {
        BuildScore();
        const auto path = Path("kept.opt");
        ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, false));
        const auto old = ReadBytes(path);
        TCHAR data[kFilePathUnits];
        ASSERT_TRUE(PageDataFilePath(data, id, true, true));
        std::filesystem::remove(File_PosixPathString(data));
        std::filesystem::create_directory(File_PosixPathString(data));
        ScoreModified = true;
        alerts.texts.clear();
        EXPECT_FALSE(WriteScoreFile(path.c_str(), false, 0, false, false, false)) << id;
        EXPECT_TRUE(ScoreModified) << id;
        EXPECT_EQ(ReadBytes(path), old) << id;
        EXPECT_FALSE(alerts.texts.empty()) << id;
        std::vector<uint8_t> bytes;
        const char* key = nullptr;
        EXPECT_FALSE(EncodeScoreFile(5, false, bytes, &key)) << id;
        EXPECT_STREQ(key, "ER_nopagedataread") << id;
        std::filesystem::remove(File_PosixPathString(data));
    }
}

TEST_F(ScoreFileTest, EveryPagesDataFileIsStoredWholeAndTheSavesCheckIsAsStrictAsTheReader)
{
    // Pages 2 and 3 get data files of their own (page 1's is the one BuildScore saved): the
    // check of a save only measures them, where the reader copies them.
    BuildScore();
    const std::vector<uint8_t> files[] = {{}, std::vector<uint8_t>(5000, 0x5A), {1, 2, 3, 4, 5, 6, 7}};
    for (int p = 1; p < 3; ++p) {
        TCHAR path[kFilePathUnits];
        ASSERT_TRUE(PageDataFilePath(path, ScorePageTable[p].id, true, true));
        ASSERT_TRUE(WriteWorkingFile(path, files[p], kFileTypeData));
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeScoreFile(5, false, bytes, nullptr));
    ParsedScoreFile file;
    ASSERT_TRUE(ParseScoreFile(bytes.data(), bytes.size(), false, file, nullptr));
    ASSERT_EQ(file.pages.size(), 3u);
    EXPECT_EQ(file.pages[1].data, files[1]);
    EXPECT_EQ(file.pages[2].data, files[2]);
    EXPECT_TRUE(ScoreFileAcceptable(bytes.data(), bytes.size(), false));

    // The last page's data length stands 4 bytes before its data, at the end of the file.
    const std::size_t lengthAt = bytes.size() - files[2].size() - 4;
    auto longer = bytes;
    longer[lengthAt] = uint8_t(files[2].size() + 1);
    auto cut = bytes;
    cut.pop_back();
    auto asBackup = bytes;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool backup;
    } cases[] = {
        {"the last page's data runs past the end", longer, false},
        {"the file ends inside the last page's data", cut, false},
        {"a score's magic where a backup's belongs", asBackup, true},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ParseScoreFile(c.bytes.data(), c.bytes.size(), c.backup, file, nullptr)) << c.what;
        EXPECT_FALSE(ScoreFileAcceptable(c.bytes.data(), c.bytes.size(), c.backup)) << c.what;
    }
    // Damaged copies at random: the check and the reader agree on every one.
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        auto copy = bytes;
        for (int n = 0; n < 3; ++n)
            copy[random() % copy.size()] = uint8_t(random());
        if (round % 2)
            copy.resize(random() % (copy.size() + 1));
        EXPECT_EQ(ScoreFileAcceptable(copy.data(), copy.size(), false),
                  ParseScoreFile(copy.data(), copy.size(), false, file, nullptr))
            << round;
    }
}

TEST_F(ScoreFileTest, AnUndoStepReplacesItsFileAndLeavesNothingBesideIt)
{
    BuildScore();
    std::filesystem::create_directories(library + "/Undo");
    const auto path = Path("Undo/Undo0000");
    // As the undo ring writes its steps: quiet, as a backup, the page's data kept as it is.
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, true, true, true));
    const auto first = ReadBytes(path);
    StaffSpareB[1] = 9;
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, true, true, true));
    const auto second = ReadBytes(path);
    EXPECT_NE(second, first);
    alerts.texts.clear();
    {
        FileSizeLimit full(64);
        StaffSpareB[1] = 3;
        EXPECT_FALSE(WriteScoreFile(path.c_str(), true, 0, true, true, true));
    }
    // The old step is put back, and the message still says why the new one failed.
    EXPECT_EQ(ReadBytes(path), second);
    ASSERT_EQ(alerts.texts.size(), 1u);
    EXPECT_NE(alerts.texts[0].find(File_FailureCause(EFBIG)), std::u16string::npos);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(library + "/Undo"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Undo0000"});
    ASSERT_TRUE(ReadScoreFile(path.c_str(), true, true));
    EXPECT_EQ(StaffSpareB[1], 9);

    // A step written through a link replaces the file the link names; the link stays.
    std::filesystem::rename(library + "/Undo/Undo0000", library + "/Undo/kept");
    std::filesystem::create_symlink("kept", library + "/Undo/Undo0000");
    StaffSpareB[1] = 5;
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, true, true, true));
    EXPECT_TRUE(std::filesystem::is_symlink(library + "/Undo/Undo0000"));
    ASSERT_TRUE(ReadScoreFile(Path("Undo/kept").c_str(), true, true));
    EXPECT_EQ(StaffSpareB[1], 5);
}

TEST_F(ScoreFileTest, ASaveThroughALinkWritesTheFileItNamesAndKeepsTheWorkingCopy)
{
    // The current page-list entry's score is a working copy; the user saves through a link to it.
    static std::u16string workingCopy;
    workingCopy = Path("Working Documents/Song.opt");
    ScoreServices services = InstalledScoreServices;
    services.currentPageListIndex = [] { return 0; };
    services.pageListScorePath = [](int32_t, TCHAR* out, int32_t) {
        std::copy(workingCopy.begin(), workingCopy.end() + 1, out);
        return true;
    };
    InstallScoreServices(services);
    BuildScore();
    std::filesystem::create_directories(library + "/Working Documents");
    std::filesystem::create_directories(library + "/elsewhere");
    ASSERT_TRUE(WriteScoreFile(workingCopy.c_str(), true, 0, false, false, false));
    std::filesystem::create_symlink("../Working Documents/Song.opt", library + "/elsewhere/link.opt");
    StaffSpareB[1] = 9;   // a change, so that the saved file differs
    ASSERT_TRUE(WriteScoreFile(Path("elsewhere/link.opt").c_str(), false, 0, false, false, false));
    EXPECT_TRUE(std::filesystem::is_symlink(library + "/elsewhere/link.opt"));
    ASSERT_TRUE(File_Exists(workingCopy.c_str()));
    ASSERT_TRUE(ReadScoreFile(workingCopy.c_str(), false, false));
    EXPECT_EQ(StaffSpareB[1], 9);

    // Saved somewhere else for real, the working copy has served its turn.
    ASSERT_TRUE(WriteScoreFile(Path("elsewhere/real.opt").c_str(), false, 0, false, false, false));
    EXPECT_FALSE(File_Exists(workingCopy.c_str()));
}

TEST_F(ScoreFileTest, FailuresToReadOrWriteSayWhereAndWhy)
{
    BuildScore();
    auto shown = [&](const std::u16string& part) {
        return alerts.texts.size() == 1 && alerts.texts[0].find(part) != std::u16string::npos;
    };
    // A save into a folder that is not there names the folder and the cause.
    const std::u16string folder = Path("missing");
    alerts.texts.clear();
    EXPECT_FALSE(WriteScoreFile((folder + u"/score.opt").c_str(), false, 0, false, false, false));
    EXPECT_TRUE(shown(folder)) << std::string(alerts.texts.at(0).begin(), alerts.texts.at(0).end());
    EXPECT_TRUE(shown(File_FailureCause(ENOENT)));
    EXPECT_NE(alerts.texts[0], MessageText("ER_nosaveopt"));
    // The automatic backup is not the user's save: its failure says so.
    alerts.texts.clear();
    EXPECT_FALSE(WriteScoreFile((folder + u"/_BackupFile_").c_str(), true, 0, true, false, false));
    EXPECT_TRUE(shown(MessageText("ER_nobackupin").substr(0, 20)));

    // A file that cannot be read says so rather than calling it damaged; a relative path names a
    // file in the working folder.
    const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b;
        EncodeScoreFile(5, false, b, nullptr);
        return b;
    }();
    WriteBytes(Path("song.opt"), bytes);
    std::filesystem::create_directory(library + "/folder.opt");
    for (const char* name : {"absent.opt", "folder.opt"}) {
        alerts.texts.clear();
        EXPECT_FALSE(ReadScoreFile(Path(name).c_str(), false, false)) << name;
        EXPECT_TRUE(shown(Path(name))) << name;
        EXPECT_FALSE(shown(MessageText("ER_badopt"))) << name;
    }
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(library);
    const bool read = ReadScoreFile(u"song.opt", false, false);
    std::filesystem::current_path(here);
    EXPECT_TRUE(read);
    EXPECT_EQ(CurrentDocumentPath, File_CanonicalPath(Path("song.opt").c_str()));
}

TEST_F(ScoreFileTest, FuzzEntriesSurviveDamagedCopies)
{
    BuildScore();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeScoreFile(5, false, bytes, nullptr));
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        auto copy = bytes;
        for (int n = 0; n < 4; ++n)
            copy[random() % copy.size()] = uint8_t(random());
        copy.resize(random() % (copy.size() + 1));
        copy.insert(copy.begin(), uint8_t(round));
        FuzzScoreFileReader(copy.data(), copy.size());
        FuzzPageDataReader(copy.data() + 1, copy.size() - 1);
    }
}

} // namespace

namespace {

TEST(ScoreFuzzSeeds, SeedsAreFilesTheReadersAccept)
{
    const std::string folder = std::string(VT_FIXTURES_DIR) + "/score/fuzz/";
    for (const char* name : {"score-file/three-pages.bin", "score-file/backup-v2.bin", "page-data/two-staves.bin"}) {
        const std::string path = folder + name;
        const auto bytes = ReadBytes(std::u16string(path.begin(), path.end()));
        ASSERT_FALSE(bytes.empty()) << name;
        if (std::string(name).rfind("score", 0) == 0) {
            ParsedScoreFile file;
            EXPECT_TRUE(ParseScoreFile(bytes.data() + 1, bytes.size() - 1, bytes[0] & 1, file, nullptr)) << name;
        } else {
            std::unique_ptr<PageData> page(new PageData);
            PageDataFileFacts facts;
            EXPECT_TRUE(DecodePageDataFile(bytes.data(), bytes.size(), *page, facts)) << name;
        }
    }
}

} // namespace
