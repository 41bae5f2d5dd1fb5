#include "StartUpFixture.h"
#include "platform/MemoryBlocks.h"
#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "app/StartCore.h"
#include "app/SubsystemHookup.h"
#include "reading/task/StaveGroupPass.h"
#include "platform/Folders.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class StartCoreTest : public StartUpFixture
{
protected:
    StartCoreTest() : StartUpFixture("startcore") {}
    void SetUp() override
    {
        StartUpFixture::SetUp();
        StartCoreServices& s = CoreServices();
        s.ask = [this](const char* key) { asked.push_back(key); return answer; };
        s.report = [this](const char* key) { reported.push_back(key); };
        s.endProcess = [this](int) { ended = true; };
        s.freeDiskSpace = [this] { return freeSpace; };
        StartCoreTrace = &trace;
    }
    void TearDown() override
    {
        StartCoreTrace = nullptr;
        StartUpFixture::TearDown();
    }
    fs::path library() { return root / "data" / "Tolvereth" / "ZozerEruro_v5"; }
    bool ran(const char* step) { return std::find(trace.begin(), trace.end(), step) != trace.end(); }

    std::vector<std::string> trace, asked, reported;
    int answer = 2;
    int64_t freeSpace = 0x40000000;
    bool ended = false;
};

TEST_F(StartCoreTest, RunsItsStepsInOrder)
{
    StartCore();
    std::vector<std::string> expected = {"InstallSubsystemHooks", "RegisterFunctionBarDefault", "FlushEvents", "SetUpFolders",
        "ReadGeneralSettings", "InitScoreFontSet", "ReadGlobalSettings", "ResetWindowHandles",
        "AllocateWorkBlocks", "LoadTextDefinitions", "CheckFreeSpace", "ResetTempFolders",
        "InstallLoopTimer", "StartHandwritingSession", "SortPageEntries"};
    EXPECT_EQ(trace, expected);
    EXPECT_FALSE(StartupFailed);
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(fs::is_directory(library()));
    RunShutDownSequence();
}

TEST_F(StartCoreTest, FreeSpaceLimits)
{
    struct Case { int64_t space; const char* message; bool ends; } cases[] = {
        {0x400000, nullptr, false},
        {0x3FFFFF, "ER_discspcr", false},
        {0x100000, "ER_discspcr", false},
        {0xFFFFF, "ER_discspqu", true},
        {-1, "ER_discspunknown", false},   // not measurable is reported, not taken as plenty
    };
    for (const Case& c : cases) {
        reported.clear();
        trace.clear();
        ended = false;
        freeSpace = c.space;
        StartCore();
        EXPECT_EQ(ended, c.ends) << c.space;
        if (c.message)
            EXPECT_EQ(reported, std::vector<std::string>{c.message}) << c.space;
        else
            EXPECT_TRUE(reported.empty()) << c.space;
        EXPECT_EQ(ran("SortPageEntries"), !c.ends) << c.space;
    }
}

TEST_F(StartCoreTest, DeclinedBackupDeletesOnlyTheBackupScore)
{
    SetUpFolders();
    SetUpZozerEruroFolder(false);
    std::ofstream(library() / "BackupScore.zxh") << "x";
    StartCore();
    EXPECT_EQ(asked, std::vector<std::string>{"MGS_shutdwn"});
    EXPECT_TRUE(fs::exists(library() / "BackupScore.zxh"));
    EXPECT_FALSE(ran("RestoreBackupScore"));

    std::ofstream(library() / "_BackupFile_") << "x";
    asked.clear();
    StartCore();
    EXPECT_FALSE(fs::exists(library() / "_BackupFile_"));

    std::ofstream(library() / "_BackupFile_") << "x";
    answer = 1;
    trace.clear();
    StartCore();
    EXPECT_TRUE(fs::exists(library() / "_BackupFile_"));
    EXPECT_TRUE(ran("RestoreBackupScore"));
}

// Another run of the program on the same library, as far as the crash marker goes: a child process
// that makes its marker and then either ends at once without its close (a crash) or keeps running
// until the test ends it.
class OtherRun
{
public:
    explicit OtherRun(bool keepRunning)
    {
        int ready[2], stop[2];
        if (::pipe(ready) != 0 || ::pipe(stop) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            CreateCrashMarker();
            char c = 1;
            if (::write(ready[1], &c, 1) != 1)
                ::_exit(1);
            if (keepRunning)
                while (::read(stop[0], &c, 1) > 0) {}   // until the test closes its end
            ::_exit(0);   // no close of the program: the marker stays
        }
        ::close(ready[1]);
        ::close(stop[0]);
        stop_ = stop[1];
        char c = 0;
        ready_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        if (!keepRunning)
            End();
    }
    ~OtherRun() { End(); }
    void End()
    {
        if (stop_ >= 0)
            ::close(stop_);
        stop_ = -1;
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    bool ready_ = false;
};

TEST_F(StartCoreTest, ABackupIsOfferedUnlessAProgramRunningNowHoldsTheMarker)
{
    enum class Other { None, Crashed, Running };
    struct Case { const char* name; Other other; bool asks; } cases[] = {
        {"no marker", Other::None, true},
        {"marker of a run that died", Other::Crashed, true},
        {"marker of a program running now", Other::Running, false},
    };
    for (const Case& c : cases) {
        SetUpFolders();
        SetUpZozerEruroFolder(false);
        fs::remove(library() / "crash_check.log");
        std::ofstream(library() / "_BackupFile_") << "x";
        std::unique_ptr<OtherRun> other;
        if (c.other != Other::None) {
            other = std::make_unique<OtherRun>(c.other == Other::Running);
            ASSERT_TRUE(other->ready()) << c.name;
        }
        asked.clear();
        trace.clear();
        answer = 2;
        StartCore();
        EXPECT_EQ(asked.size(), c.asks ? 1u : 0u) << c.name;
        // Declined, the backup goes; one that belongs to the running program is left alone.
        EXPECT_EQ(fs::exists(library() / "_BackupFile_"), !c.asks) << c.name;
        EXPECT_FALSE(ran("RestoreBackupScore")) << c.name;

        // Closing while the other program still runs leaves it its backup and its marker.
        std::ofstream(library() / "_BackupFile_") << "x";
        RunShutDownSequence();
        const bool otherRuns = c.other == Other::Running;
        EXPECT_EQ(fs::exists(library() / "_BackupFile_"), otherRuns) << c.name;
        EXPECT_EQ(fs::exists(library() / "crash_check.log"), otherRuns) << c.name;
        if (otherRuns) {
            // Once the other program is gone without its close, its marker and backup are a crash's.
            other->End();
            asked.clear();
            StartCore();
            EXPECT_EQ(asked, std::vector<std::string>{"MGS_shutdwn"}) << c.name;
            RunShutDownSequence();
            EXPECT_FALSE(fs::exists(library() / "crash_check.log")) << c.name;
        }
    }
}

TEST_F(StartCoreTest, FailedStepsSetTheFlagAndStartUpGoesOn)
{
    CoreServices().loadTextDefinitions = [] { return false; };
    CoreServices().allocateBlock = [](void*&, int32_t) { return false; };
    StartCore();
    EXPECT_TRUE(StartupFailed);
    EXPECT_EQ(std::count(reported.begin(), reported.end(), "ER_memload"), kWorkBlockCount);
    EXPECT_TRUE(ran("SortPageEntries"));
}

// Every stave-group step is installed by the start-up; one left empty (here taken out while the
// texts load, after the hooks are in) is said with its message and fails the start-up.
TEST_F(StartCoreTest, AStaveGroupStepLeftEmptyFailsTheStartUp)
{
    StartCore();
    EXPECT_EQ(ReadingStepLeftEmpty(), nullptr);
    EXPECT_FALSE(StartupFailed);
    reported.clear();
    CoreServices().loadTextDefinitions = [] { return InstallStaveGroupStep("FindSlursTiesHairpins", nullptr); };
    StartCore();
    EXPECT_TRUE(StartupFailed);
    EXPECT_EQ(reported, std::vector<std::string>{"ER_readingsteps"});
    EXPECT_STREQ(ReadingStepLeftEmpty(), "FindSlursTiesHairpins");
    EXPECT_TRUE(ran("SortPageEntries"));
}

TEST_F(StartCoreTest, WorkBlocksAreFreedAtShutDownAndNotTakenTwice)
{
    // Every block taken is given back: a second start frees the first start's blocks, and the
    // core's shut-down frees the last ones (the leak checker finds nothing left).
    int taken = 0, freed = 0;
    CoreServices().allocateBlock = [&taken](void*& block, int32_t size) {
        ++taken;
        return Block_Alloc(block, size);
    };
    StartCore();
    for (void* block : WorkBlocks)
        freed += block != nullptr;
    StartCore();
    ShutDownCore();
    for (void* block : WorkBlocks)
        EXPECT_EQ(block, nullptr);
    EXPECT_EQ(taken, 2 * kWorkBlockCount);
    EXPECT_EQ(freed, kWorkBlockCount);   // the first start's, which the second start gave back
}

TEST_F(StartCoreTest, TheRegionTexturesAreFreedInsideTheCoresShutDown)
{
    StartCore();
    trace.clear();
    int freed = 0;
    ShutDownCoreHooks().freeRegionTextures = [&freed] { ++freed; };
    RunShutDownSequence();
    ShutDownCoreHooks() = ShutDownCoreSteps{};
    EXPECT_EQ(freed, 1);
    const auto at = [this](const char* step) { return std::find(trace.begin(), trace.end(), step) - trace.begin(); };
    EXPECT_LT(at("ShutDownCore"), at("FreeRegionTextures"));
    EXPECT_LT(at("FreeRegionTextures"), at("WriteGlobalSettings"));
}

TEST_F(StartCoreTest, CleanShutDownRemovesTheCrashMarkerAndKeepsSettings)
{
    StartCore();
    EXPECT_TRUE(fs::exists(library() / "crash_check.log"));
    Global.showBadTiming = false;
    RunShutDownSequence();
    EXPECT_EQ(CurrentSettingsBackend().readText(u"Show bad timing.").value_or(u""), u"False");
    EXPECT_FALSE(fs::exists(library() / "crash_check.log"));
}

} // namespace
