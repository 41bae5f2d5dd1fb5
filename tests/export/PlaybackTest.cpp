// Score playback: the play, pause, resume, stop and end-of-file states against a stand-in player
// and clock, the bar walks that choose where playback begins, and one score rendered by
// FluidSynth into a WAV file.
#include "export/Playback.h"

#include "export/MidiFileWriter.h"
#include "export/MidiTimeMap.h"
#include "export/PlaybackFluidSynth.h"
#include "export/PlaybackPlayer.h"
#include "platform/Folders.h"
#include "platform/IdleCallbacks.h"
#include "platform/TChar.h"
#include "platform/WindowHandles.h"
#include "score/InstrumentDictionary.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The stand-in player: what was opened and whether it still plays.
struct FakePlayerState {
    std::string opened;
    bool playing = false, failOpen = false, failStart = false;
    int starts = 0, halts = 0;
};
FakePlayerState Fake;

class FakePlayer : public MidiFilePlayer {
public:
    bool Open(const std::string& path) override
    {
        Fake.opened = path;
        return !Fake.failOpen && std::filesystem::exists(path);
    }
    bool Start() override
    {
        ++Fake.starts;
        Fake.playing = !Fake.failStart;
        return !Fake.failStart;
    }
    void Halt() override
    {
        ++Fake.halts;
        Fake.playing = false;
    }
    bool Playing() const override { return Fake.playing; }
};
std::unique_ptr<MidiFilePlayer> MakeFake() { return std::make_unique<FakePlayer>(); }

int32_t FakeClock = 1000;
std::vector<int> Buttons;
std::vector<DrawnItemEntry> Chosen;
bool PlaybackSystemsOn = true;
std::vector<int32_t> PagesShown;

Bytes Note(int position) { return {0x0C, 0x14, 0, 0, 0, uint8_t(position)}; }
Bytes Bar(uint8_t b = 0x00) { return {b}; }
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
const Bytes Clef = {0x09, 0x00}, Time = {uint8_t((4 << 3) | 3), 5};
Bytes FourQuarters(int position) { return Join({Note(position), Note(position), Note(position), Note(position)}); }

class Playback : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = "/tmp/vt-playback-" + std::to_string(getpid());
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
        SetUpFolders();
        TCHAR library[kFolderPathUnits];
        GetLibraryPath(library, u"");
        std::filesystem::create_directories(WideToUtf8(library));
        GetLibraryPath(library, u"Temp0001");
        tempFile_ = WideToUtf8(library);

        ResetStreamTable(StaveStreamTable);
        ResetScoreStreamState();
        AttachPageStreamTables();
        ResetMidiOptions();
        ResetPlaybackState();
        ResetIdleCallbackState();
        SetInstrumentDictionaryFile(Utf8ToWide((std::string(VT_RESOURCE_DIR) + "/GeneralMIDI.txt").c_str()).c_str());
        SetMidiPlayerFactory(MakeFake);
        MidiPlayer_Create(&ProgramMidiPlayer);
        Fake = FakePlayerState{};
        FakeClock = 1000;
        Buttons.clear();
        Chosen.clear();
        PagesShown.clear();
        PlaybackSystemsOn = true;
        OutputWindow = 20;

        PlaybackHooks hooks;
        hooks.clock = [] { return FakeClock; };
        hooks.updatePlayButton = [](int state) { Buttons.push_back(state); };
        hooks.chosenItems = [](DrawnItemEntry* out, int32_t capacity) {
            int32_t n = 0;
            for (const DrawnItemEntry& e : Chosen)
                if (n < capacity)
                    out[n++] = e;
            return n;
        };
        hooks.playbackSystems = [] { return PlaybackSystemsOn; };
        hooks.showPage = [](int32_t page) { PagesShown.push_back(page); };
        InstallPlaybackHooks(hooks);
    }
    void TearDown() override
    {
        ResetPlaybackState();
        MidiPlayer_Delete(ProgramMidiPlayer);
        ProgramMidiPlayer = nullptr;
        SetMidiPlayerFactory(nullptr);
        ResetIdleCallbackState();
        ResetStreamTable(StaveStreamTable);
        ResetScoreStreamState();
        for (auto& name : OutputPageData.staffNames)
            name[0] = 0;
        OutputPageData.staffCount = 0;
        OutputWindow = 0;
        SetInstrumentDictionaryFile(nullptr);
        std::filesystem::remove_all(root_);
    }
    // Streams 1..n of one page; stream 0 holds the end.
    void Score(const std::vector<Bytes>& staves)
    {
        const Bytes end = {0x90};
        ASSERT_TRUE(AppendToScoreStream(0, end.data(), 1));
        for (size_t i = 0; i < staves.size(); ++i) {
            Bytes b = staves[i];
            b.push_back(0x90);
            ASSERT_TRUE(AppendToScoreStream(int(i + 1), b.data(), int32_t(b.size())));
            const std::u16string piano = u"Piano";
            std::copy(piano.c_str(), piano.c_str() + piano.size() + 1, OutputPageData.staffNames[i + 1]);
        }
        OutputPageData.staffCount = int32_t(staves.size() + 1);
        ScorePageCount = 1;
        CurrentScorePage = 1;
    }
    // Two systems of two bars each.
    Bytes TwoSystems(int position)
    {
        return Join({Clef, Time, FourQuarters(position), Bar(), FourQuarters(position), Bar(), {0x80}, Clef,
                     FourQuarters(position), Bar(), FourQuarters(position), Bar()});
    }
    bool TempFileExists() const { return std::filesystem::exists(tempFile_); }
    bool Follow() { return PlaybackFollowCallback(nullptr, 0); }

    std::string root_, tempFile_;
};

TEST_F(Playback, PlayPauseResumeAndTheEndOfTheFile)
{
    Score({TwoSystems(12), TwoSystems(14)});
    PlayOrPause();
    ASSERT_EQ(PlayerOwner, 1);
    EXPECT_TRUE(TempFileExists());
    EXPECT_EQ(Fake.opened, tempFile_);
    EXPECT_TRUE(Fake.playing);
    EXPECT_EQ(Buttons, std::vector<int>{PlayButtonPlaying});
    EXPECT_EQ(IdleCallbacks.count, 1);
    EXPECT_TRUE(StaffPlayFlags[1] && StaffPlayFlags[2]);
    EXPECT_TRUE(IsPlaybackActive(false));
    EXPECT_FALSE(PlaybackBarTable.empty());   // the writer's bar map

    // A bar map of our own: bars of 2 s in system 0, then system 1, of the first page (the
    // writer counts pages from 0).
    PlaybackBarTable = {{2.0, 0, 0, 0}, {4.0, 1, 0, 0}, {6.0, 0, 1, 0}, {8.0, 1, 1, 0}};
    FakeClock = 1050;
    EXPECT_TRUE(Follow());
    EXPECT_EQ(PlayedSystem, 0);
    EXPECT_EQ(PlayedBar, 0);
    EXPECT_FALSE(Follow());   // the same bar: nothing to show
    FakeClock = 1000 + 250;
    EXPECT_TRUE(Follow());
    EXPECT_EQ(PlayedBar, 1);

    // Pause in the third bar (system 1, bar 0).
    FakeClock = 1000 + 450;
    PlayOrPause();
    float paused = 0;
    EXPECT_TRUE(IsPlaybackPaused(&paused));
    EXPECT_FLOAT_EQ(paused, 4.51f);
    EXPECT_FALSE(TempFileExists());
    EXPECT_FALSE(Fake.playing);
    EXPECT_EQ(PlayerOwner, 0);
    EXPECT_EQ(IdleCallbacks.count, 0);
    EXPECT_TRUE(IsPlaybackActive(true));
    EXPECT_FALSE(IsPlaybackActive(false));
    EXPECT_EQ(Buttons.back(), PlayButtonPaused);

    // Resume from the beginning of that bar.
    const std::vector<PlaybackBarRecord> map = PlaybackBarTable;
    PlayOrPause();
    EXPECT_EQ(PlaybackSystemOffset, 1);
    EXPECT_EQ(PlaybackBarOffset, 0);
    EXPECT_EQ(PlayerOwner, 1);
    EXPECT_TRUE(TempFileExists());
    EXPECT_FALSE(IsPlaybackPaused(nullptr));
    EXPECT_EQ(Buttons.back(), PlayButtonPlaying);

    // The file plays to its end: the next tick stops everything.
    Fake.playing = false;
    EXPECT_FALSE(Follow());
    EXPECT_EQ(PlayerOwner, 0);
    EXPECT_FALSE(TempFileExists());
    EXPECT_EQ(Buttons.back(), PlayButtonPlay);
    EXPECT_EQ(IdleCallbacks.count, 0);
    EXPECT_FALSE(IsPlaybackActive(true));
}

TEST_F(Playback, StopAndTheEndOfTheMap)
{
    Score({TwoSystems(12)});
    PlayOrPause();
    ASSERT_EQ(PlayerOwner, 1);
    PlaybackBarTable = {{1.0, 0, 0, 0}};
    FakeClock = 1000 + 150;   // past the last bar
    EXPECT_FALSE(Follow());
    EXPECT_EQ(PlayerOwner, 0);
    EXPECT_FALSE(Fake.playing);
    EXPECT_FALSE(TempFileExists());

    PlayOrPause();
    ASSERT_EQ(PlayerOwner, 1);
    StopPlayback();
    EXPECT_EQ(PlayerOwner, 0);
    EXPECT_FALSE(TempFileExists());
    EXPECT_EQ(Buttons.back(), PlayButtonPlay);
    StopPlayback();   // stopped stays stopped
    EXPECT_EQ(PlayerOwner, 0);
}

TEST_F(Playback, FollowingTurnsToThePageBeingPlayed)
{
    Score({TwoSystems(12)});
    PlayOrPause();
    PlaybackBarTable = {{1.0, 0, 0, 0}, {2.0, 0, 0, 1}};   // the second page from 1.0 s
    FakeClock = 1000 + 120;
    EXPECT_TRUE(Follow());
    EXPECT_EQ(PagesShown, std::vector<int32_t>{2});
    EXPECT_EQ(PlayedSystem, -1);   // drawn once that page is current
    OutputWindow = 0;
    EXPECT_FALSE(Follow());        // without an output window playback runs on unfollowed
    EXPECT_EQ(PlayerOwner, 1);
}

// The bar map as the MIDI writer fills it, followed: the bars of the page being shown are
// followed there, system by system, and the view is not sent to another page.
TEST_F(Playback, TheWritersOwnBarMapIsFollowedOnTheCurrentPage)
{
    Score({TwoSystems(12), TwoSystems(14)});
    PlayOrPause();
    ASSERT_EQ(PlayerOwner, 1);
    ASSERT_EQ(PlaybackBarTable.size(), 4u);
    // Four quarters at 100 a minute: bars of 2.4 s.
    const struct {
        int32_t clock, system, bar;
    } ticks[] = {{1010, 0, 0}, {1250, 0, 1}, {1490, 1, 0}, {1730, 1, 1}};
    for (const auto& t : ticks) {
        FakeClock = t.clock;
        EXPECT_TRUE(Follow()) << t.clock;
        EXPECT_EQ(PlayedSystem, t.system) << t.clock;
        EXPECT_EQ(PlayedBar, t.bar) << t.clock;
    }
    EXPECT_TRUE(PagesShown.empty()) << "turned to page " << PagesShown.front();
}

// Played from a note in the second bar of the second system, and resumed after a pause there:
// the writer's map gives each bar its own place on the page, so the first bar followed is the
// one that holds the note, not one as far again beyond it.
TEST_F(Playback, PlayingFromASelectionFollowsFromTheSelectedBar)
{
    Score({TwoSystems(12), TwoSystems(14)});
    const int32_t secondBarOfSystem1 = 2 + 2 + 2 * 25 + 1 + 2 + 25;
    Chosen = {DrawnItemEntry{0, 0, 0, 0, 1, secondBarOfSystem1, 1}};
    PlayOrPause();
    ASSERT_EQ(PlayerOwner, 1);
    ASSERT_EQ(PlaybackBarTable.size(), 1u);
    FakeClock = 1010;
    EXPECT_TRUE(Follow());
    EXPECT_EQ(PlayedSystem, 1);
    EXPECT_EQ(PlayedBar, 1);
    EXPECT_TRUE(PagesShown.empty());

    FakeClock = 1100;
    PlayOrPause();   // pause
    ASSERT_TRUE(IsPlaybackPaused(nullptr));
    Chosen.clear();
    PlayOrPause();   // resume from the bar that was playing
    ASSERT_EQ(PlayerOwner, 1);
    EXPECT_EQ(PlaybackBarTable.size(), 1u) << "the resumed file begins with that bar";
    FakeClock += 10;
    EXPECT_TRUE(Follow());
    EXPECT_EQ(PlayedSystem, 1);
    EXPECT_EQ(PlayedBar, 1);
    EXPECT_TRUE(PagesShown.empty());
}

// Paused in a bar of a system that opens with a start repeat, and resumed: the writer counts that
// bar line as a bar of the system, the bar walk does not, and the resumed file began a bar after
// the one that was playing.
TEST_F(Playback, AResumeOnASystemOpeningWithAStartRepeatBeginsWithThePausedBar)
{
    auto staff = [](int position) {
        return Join({Clef, Time, FourQuarters(position), Bar(), FourQuarters(position), Bar(), {0x80}, Clef, Bar(0x10),
                     FourQuarters(position), Bar(), FourQuarters(position), Bar(), FourQuarters(position), Bar()});
    };
    Score({staff(12), staff(14)});
    PlayOrPause();
    ASSERT_EQ(PlayerOwner, 1);
    const std::vector<PlaybackBarRecord> whole = PlaybackBarTable;
    ASSERT_EQ(whole.size(), 5u);
    const struct {
        size_t paused;   // the record of the bar playing at the pause
    } cases[] = {{2}, {3}, {4}};
    for (const auto& c : cases) {
        StopPlayback();
        PlayOrPause();
        ASSERT_EQ(PlayerOwner, 1);
        FakeClock = PlaybackStartClock + int32_t(whole[c.paused].endTime * 100) - 50;
        PlayOrPause();   // pause
        ASSERT_TRUE(IsPlaybackPaused(nullptr));
        PlayOrPause();   // resume
        ASSERT_EQ(PlayerOwner, 1);
        ASSERT_EQ(PlaybackBarTable.size(), whole.size() - c.paused) << "paused in record " << c.paused;
        EXPECT_EQ(PlaybackBarTable.front().system, whole[c.paused].system) << "paused in record " << c.paused;
        EXPECT_EQ(PlaybackBarTable.front().bar, whole[c.paused].bar) << "paused in record " << c.paused;
        FakeClock = PlaybackStartClock + 10;
        EXPECT_TRUE(Follow());
        EXPECT_EQ(PlayedSystem, whole[c.paused].system) << "paused in record " << c.paused;
        EXPECT_EQ(PlayedBar, whole[c.paused].bar) << "paused in record " << c.paused;
    }
}

TEST_F(Playback, FailuresLeaveThePlayerStopped)
{
    Score({TwoSystems(12)});
    Fake.failOpen = true;
    PlayOrPause();
    EXPECT_EQ(PlayerOwner, 0);
    EXPECT_EQ(Buttons.back(), PlayButtonPlay);
    EXPECT_TRUE(MidiPlayer_IsStopped(ProgramMidiPlayer));
    EXPECT_EQ(ProgramMidiPlayer->player, nullptr);
    Fake.failOpen = false;
    Fake.failStart = true;
    PlayOrPause();
    EXPECT_EQ(PlayerOwner, 0);
    EXPECT_EQ(Buttons.back(), PlayButtonPlay);

    Buttons.clear();
    ScorePageCount = 0;
    PlayOrPause();   // no score: nothing happens
    EXPECT_TRUE(Buttons.empty());
}

TEST_F(Playback, BarWalks)
{
    // System 0: a start repeat (not a bar), two bars; system 1: one bar only.
    const Bytes staff1 = Join({Clef, Bar(0x10), FourQuarters(12), Bar(), FourQuarters(12), Bar(), {0x80}, Clef,
                               FourQuarters(12), Bar(), {0x80}});
    const Bytes staff2 = Join({Clef, FourQuarters(12), Bar(), FourQuarters(12), Bar(), {0x80}, Clef, FourQuarters(12),
                               Bar(), FourQuarters(12), Bar(), FourQuarters(12), Bar(), {0x80}});
    Score({staff1, staff2});
    const int32_t firstBarEnd1 = 2 + 1 + 24 + 1;   // clef, start repeat, four notes, bar line
    EXPECT_EQ(ExactBarPosition(1, 1, 0, 1), firstBarEnd1);
    EXPECT_EQ(ExactBarPosition(1, 1, 0, 0), 0);
    const int32_t system1 = firstBarEnd1 + 24 + 1 + 1;
    EXPECT_EQ(ExactBarPosition(1, 1, 1, 0), system1);
    // Bar count 2 of system 1: staff 1 has one bar there.
    EXPECT_EQ(ExactBarPosition(1, 1, 1, 2), 0);
    EXPECT_EQ(SelectionBarPosition(1, 1, 1, 2, nullptr), system1 + 2 + 24 + 1);
    const int32_t staff2System1 = 2 + 2 * 25 + 1;
    EXPECT_EQ(SelectionBarPosition(2, 1, 1, 2, nullptr), staff2System1 + 2 + 2 * 25);
    EXPECT_EQ(SelectionBarPosition(2, 1, 5, 1, nullptr), 0);   // never reaches that system
    int32_t system = -1, bar = -1;
    CountPlaybackBars(1, 1, system1 + 2 + 6, &system, &bar);
    EXPECT_EQ(system, 1);
    EXPECT_EQ(bar, 0);
    CountPlaybackBars(1, 1, firstBarEnd1 + 6, &system, &bar);
    EXPECT_EQ(system, 0);
    EXPECT_EQ(bar, 1);
}

TEST_F(Playback, ASelectionChoosesWhereAndWhatIsPlayed)
{
    // Staff 3 is absent from the second system (its system break is followed by the next one).
    const Bytes absent =
        Join({Clef, FourQuarters(12), Bar(), FourQuarters(12), Bar(), {0x80}, {0x80}, Clef, FourQuarters(12), Bar()});
    Score({TwoSystems(12), TwoSystems(14), absent});
    const int32_t secondBarOfSystem1 = 2 + 2 + 2 * 25 + 1 + 2 + 25;   // a note in system 1, bar 1
    Chosen = {DrawnItemEntry{0, 0, 0, 0, 2, secondBarOfSystem1, 1}};
    PlaybackSystemsOn = false;
    PlayOrPause();
    ASSERT_EQ(PlayerOwner, 1);
    EXPECT_EQ(PlaybackSystemOffset, 1);
    EXPECT_EQ(PlaybackBarOffset, 1);
    EXPECT_FALSE(StaffPlayFlags[1]);
    EXPECT_TRUE(StaffPlayFlags[2]);
    EXPECT_FALSE(StaffPlayFlags[3]);
    StopPlayback();

    // Chosen with the only other staff absent from that system: every staff is heard.
    ResetStreamTable(StaveStreamTable);
    Score({TwoSystems(14), absent});
    Chosen = {DrawnItemEntry{0, 0, 0, 0, 1, secondBarOfSystem1, 1}};
    PlayOrPause();
    ASSERT_EQ(PlayerOwner, 1);
    EXPECT_TRUE(StaffPlayFlags[1]);
    EXPECT_TRUE(StaffPlayFlags[2]);
    StopPlayback();

    // With "Playback systems" on the selection only chooses where playback begins.
    PlaybackSystemsOn = true;
    PlayOrPause();
    EXPECT_TRUE(StaffPlayFlags[1] && StaffPlayFlags[2]);
}

// Rendered offline, block by block: the result is the same however busy the machine is.
TEST(PlaybackRender, AScoreSoundsThroughFluidSynth)
{
    const std::string soundFont = FindGeneralMidiSoundFont();
    if (soundFont.empty())
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    const std::string base = "/tmp/vt-render-" + std::to_string(getpid());
    ResetStreamTable(StaveStreamTable);
    AttachPageStreamTables();
    ResetMidiOptions();
    SetInstrumentDictionaryFile(Utf8ToWide((std::string(VT_RESOURCE_DIR) + "/GeneralMIDI.txt").c_str()).c_str());
    const Bytes end = {0x90};
    const Bytes staff = Join({Clef, Time, FourQuarters(12), Bar(), end});
    ASSERT_TRUE(AppendToScoreStream(0, end.data(), 1));
    ASSERT_TRUE(AppendToScoreStream(1, staff.data(), int32_t(staff.size())));
    OutputPageData.staffCount = 2;
    ASSERT_TRUE(writeMidiFile(Utf8ToWide((base + ".mid").c_str()).c_str(), nullptr, nullptr, nullptr, 0, nullptr));

    std::vector<int16_t> samples;
    ASSERT_TRUE(RenderMidiFileToSamples(base + ".mid", soundFont, samples));
    // Four quarters at 100 a minute last 2.4 s; each of them sounds in its own 0.6 s.
    constexpr size_t Quarter = 44100 * 6 / 10 * 2;
    ASSERT_GE(samples.size(), 4 * Quarter);
    int loudest = 0;
    for (size_t q = 0; q < 4; ++q) {
        int peak = 0;
        for (size_t i = q * Quarter; i < (q + 1) * Quarter; ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        EXPECT_GT(peak, 300) << "quarter " << q;
        loudest = std::max(loudest, peak);
    }
    EXPECT_GT(loudest, 1000);   // four quarter notes at a mezzo-forte are plainly audible
    std::vector<int16_t> again;
    ASSERT_TRUE(RenderMidiFileToSamples(base + ".mid", soundFont, again));
    EXPECT_EQ(again, samples);

    ASSERT_TRUE(RenderMidiFileToWave(base + ".mid", base + ".wav", soundFont));
    std::ifstream in(base + ".wav", std::ios::binary);
    const Bytes wav((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(wav.size(), 44 + 2 * samples.size());
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(int16_t(wav[44 + 2 * Quarter] | (wav[45 + 2 * Quarter] << 8)), samples[Quarter]);

    EXPECT_FALSE(RenderMidiFileToSamples(base + ".missing", soundFont, again));
    EXPECT_FALSE(RenderMidiFileToWave(base + ".missing", base + "2.wav", soundFont));
    std::remove((base + ".mid").c_str());
    std::remove((base + ".wav").c_str());
    ResetStreamTable(StaveStreamTable);
    OutputPageData.staffCount = 0;
    SetInstrumentDictionaryFile(nullptr);
}

} // namespace
