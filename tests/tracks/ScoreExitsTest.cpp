// The score's exits besides the exporters: audio renders, the transfer to the notation program,
// the project's save-as.
#include "TrackTestSupport.h"

#include "export/PlaybackFluidSynth.h"
#include "platform/Keys.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "platform/TChar.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/PageData.h"
#include "score/ScoreFile.h"
#include "score/StaveStreams.h"
#include "tracks/AiffFile.h"
#include "tracks/HandwritingHooks.h"
#include "tracks/ScoreExits.h"
#include "tracks/TrackModel.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

// A file that can't be opened reads as an empty vector, the same as an empty file, so a test
// comparing two files must check that they exist first.
Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An existing file is replaced. The stream is a temporary that closes at the end of the statement,
// so the bytes are on disc before the caller goes on.
void WriteAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::u16string Wide(const std::string& s) { return Utf8ToWide(s.c_str()); }

// A format-0 file of 96 ticks a crotchet, at 120 crotchets a minute or the tempo given: one note
// held for `ticks`.
Bytes OneNoteMidi(uint32_t ticks, uint32_t microsecondsACrotchet = 0)
{
    Bytes track;
    // With no tempo given the event is left out, and a MIDI file without one plays at 120
    // crotchets a minute.
    if (microsecondsACrotchet)
        track = {0x00, 0xFF, 0x51, 0x03, uint8_t(microsecondsACrotchet >> 16), uint8_t(microsecondsACrotchet >> 8),
                 uint8_t(microsecondsACrotchet)};
    track.insert(track.end(), {0x00, 0x90, 60, 100});
    Bytes delta;
    // MIDI's variable-length number, built from its low seven bits up: each group goes in front,
    // and those before the last carry the top bit. 384 ticks give 00, then 3 | 80, so the bytes
    // are 83 00. `first` lets a length of 0 still write its one byte.
    for (uint32_t v = ticks, first = 1; first || v; first = 0, v >>= 7)
        delta.insert(delta.begin(), uint8_t((v & 0x7F) | (first ? 0 : 0x80)));
    track.insert(track.end(), delta.begin(), delta.end());
    track.insert(track.end(), {0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
    // The track's length fills the last of its four bytes alone, so a track must stay under 256
    // bytes; the longest built here has 23.
    Bytes midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, uint8_t(track.size())};
    midi.insert(midi.end(), track.begin(), track.end());
    return midi;
}

// What soxi tells of a file: its length in seconds; a negative number when soxi failed.
double SoxiSeconds(const std::string& path)
{
    std::FILE* p = popen(("soxi -D '" + path + "' 2>/dev/null").c_str(), "r");
    if (!p) return -1;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    // pclose stands first so that the pipe is closed and the exit status collected even when no
    // line was read. A tool that printed something but failed still gives -1, which the length
    // checks turn down.
    return pclose(p) == 0 && read ? std::atof(line) : -1;
}

// Tells whether the shell finds the tool. On a build machine (CI set to "true") a missing tool
// also counts as a test failure, so that a test can't drop out there unnoticed; elsewhere the
// caller just skips.
bool NeedTool(const char* tool)
{
    const bool there = std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
    if (!there && std::getenv("CI") && std::string(std::getenv("CI")) == "true")
        ADD_FAILURE() << tool << " is missing";
    return there;
}

// A capture of the test's own: a fixed length, running until the fake clock reaches `runsFor`.
struct FakeCapture {
    // In tenths of a second: 95 is nine and a half seconds, shown as 9.
    int32_t length = 95;
    // In hundredths of a second, like `now`: 950 is the running time that matches a length of 95.
    int64_t runsFor = 0;
    bool finalises = true;
    int cancels = 0, finalises_called = 0;
    int64_t now = 0;
    std::vector<int32_t> percents;
    std::u16string text;
};
// The hooks and the fake capture are lambdas without captures, so they reach the running test's
// state through this pointer. It must be set before one of them can be called.
FakeCapture* Fake;

// Runs the exits against hooks that record the progress text and percentages. Tests use the real
// renderer unless they call UseFake, which swaps in a capture and a clock driven by `fake`.
class ScoreExits : public TrackTestBase {
protected:
    void SetUp() override
    {
        TrackTestBase::SetUp();
        fake = FakeCapture{};
        Fake = &fake;
        // Empty tables take out whatever capture and clock were installed, so a test starts with
        // the program's own.
        InstallMidiCapture({});
        InstallCaptureClock({});
        ProgressHooks hooks;
        hooks.text = [](const TCHAR* t) { Fake->text = t; };
        hooks.percent = [](int32_t p) { Fake->percents.push_back(p); };
        InstallProgressHooks(hooks);
        folder = TestLibraryFolder();
        // The tests append "/name" to the folder, so a closing slash is dropped to keep the paths
        // they compare free of double slashes.
        if (!folder.empty() && folder.back() == '/') folder.pop_back();
    }
    void TearDown() override
    {
        // The hooks go before `Fake` is cleared, since they dereference it without a check.
        InstallMidiCapture({});
        InstallCaptureClock({});
        InstallProgressHooks({});
        // The key state outlives the test: left down, Escape would cancel the captures of the
        // tests that follow.
        SetKeyDown(kKeyEscape, false);
        Fake = nullptr;
        TrackTestBase::TearDown();
    }
    void UseFake()
    {
        MidiCaptureBundleApi api;
        // The paths are ignored and no audio is written, so tests with the fake can name MIDI
        // files that don't exist.
        api.Initialise = [](const std::string&, const std::string&, const std::string&) { return true; };
        api.Capture = [] { return Fake->length; };
        api.IsRunning = [] { return Fake->now < Fake->runsFor; };
        // Cancelling is counted but doesn't stop the fake: IsRunning goes on answering by the
        // clock.
        api.CancelSave = [] { ++Fake->cancels; };
        api.Finalise = [] {
            ++Fake->finalises_called;
            return Fake->finalises;
        };
        api.GetErrorMessage = [] { return std::string("the fake failed"); };
        InstallMidiCapture(api);
        // Waiting moves the fake time on instead of sleeping: 60 ticks, one second, add 100
        // hundredths. The division is whole, so a single tick adds 1.
        InstallCaptureClock({[](int32_t ticks) { Fake->now += ticks * 100 / 60; }, [] { return Fake->now; }});
    }
    FakeCapture fake;
    std::string folder;
};

TEST_F(ScoreExits, AiffHeaderCarriesTheRateAsAnExtendedNumberAndTheFrameCount)
{
    // Six samples in two channels are three frames, 12 bytes of sound after a 54-byte header (12
    // for FORM, 26 for COMM, 16 for SSND). FORM therefore counts 66 - 8 = 58 and SSND 8 + 12 = 20.
    // The last two samples are the extremes of 16 bits.
    const Bytes aiff = EncodeAiff({1, -2, 3, -4, 0x7FFF, -0x8000}, 2, 44100);
    ASSERT_EQ(aiff.size(), 54u + 12u);
    EXPECT_EQ(Bytes(aiff.begin(), aiff.begin() + 12), (Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 58, 'A', 'I', 'F', 'F'}));
    // COMM: 2 channels, 3 frames, 16 bits, 44,100 as 0x400E AC44 0000 0000 0000.
    EXPECT_EQ(Bytes(aiff.begin() + 12, aiff.begin() + 38),
              (Bytes{'C', 'O', 'M', 'M', 0, 0, 0, 18, 0, 2, 0, 0, 0, 3, 0, 16, 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(aiff.begin() + 38, aiff.begin() + 54), (Bytes{'S', 'S', 'N', 'D', 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Samples are stored high byte first, unlike in a WAVE file.
    EXPECT_EQ(Bytes(aiff.end() - 4, aiff.end()), (Bytes{0x7F, 0xFF, 0x80, 0x00}));
}

TEST_F(ScoreExits, AiffAndWaveLastAsLongAsTheMidi)
{
    // The SoundFont is looked for first, so without one a missing soxi is not reported.
    if (FindGeneralMidiSoundFont().empty() || !NeedTool("soxi")) GTEST_SKIP() << "no SoundFont or no soxi";
    const std::string midi = folder + "/two-seconds.mid";
    // Four crotchets at 120, two at 60: 2 s.
    for (const char* name : {"/out.aiff", "/out.wav", "/slow.aiff"}) {
        SCOPED_TRACE(name);
        // The slow file has half the ticks at half the speed: a renderer that ignored the tempo
        // event would make it one second long.
        WriteAll(midi, std::string(name) == "/slow.aiff" ? OneNoteMidi(2 * 96, 1000000) : OneNoteMidi(4 * 96));
        const std::string target = folder + name;
        ASSERT_TRUE(captureMidiToAudio(Wide(midi).c_str(), Wide(target).c_str()));
        // The last note's release sounds on a little.
        const double seconds = SoxiSeconds(target);
        EXPECT_GE(seconds, 2.0);
        EXPECT_LT(seconds, 2.3);
        // No message table is set here, so the text shows the message keys around the number of
        // seconds.
        EXPECT_EQ(fake.text, u"MGS_savingaiff2MGS_secs");
    }
    EXPECT_TRUE(LastMessageKey().empty());
}

TEST_F(ScoreExits, AFailedRenderKeepsTheTarget)
{
    const std::string target = folder + "/kept.aiff";
    const Bytes before = {'o', 'l', 'd'};
    // The renderer's own failure (no such MIDI file) and a capture whose last step fails.
    for (bool fakeOne : {false, true}) {
        SCOPED_TRACE(fakeOne);
        WriteAll(target, before);
        // Clears the first round's message, which would otherwise satisfy the second round's
        // check.
        ClearReports();
        if (fakeOne) {
            UseFake();
            fake.finalises = false;
        }
        EXPECT_FALSE(captureMidiToAudio(Wide(folder + "/missing.mid").c_str(), Wide(target).c_str()));
        EXPECT_EQ(LastMessageKey(), "ER_aifnotsaved");
        EXPECT_EQ(LastMessageFile(), Wide(target)) << "the box names the file it could not write";
        EXPECT_FALSE(LastCaptureError.empty());
        // The old bytes must survive, so a render may not touch the target until it has succeeded.
        EXPECT_EQ(ReadAll(target), before);
    }
    // The second round ran last, so the error kept is the one the fake's GetErrorMessage gives.
    EXPECT_EQ(LastCaptureError, "the fake failed");
    // A target in a folder deeper than 255 characters still goes to that folder.
    if (FindGeneralMidiSoundFont().empty()) return;
    // Back to the real renderer, as the fake would write no file to look for.
    InstallMidiCapture({});
    // The three folder names make 300 characters together, while each stays below the 255 that
    // file systems commonly allow for one name.
    const std::string deep = folder + "/" + std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(60, 'c');
    std::filesystem::create_directories(deep);
    const std::string midi = folder + "/one.mid";
    WriteAll(midi, OneNoteMidi(96));
    ASSERT_TRUE(captureMidiToAudio(Wide(midi).c_str(), Wide(deep + "/deep.wav").c_str()));
    EXPECT_TRUE(std::filesystem::exists(deep + "/deep.wav"));
    // Looks at the top folder without going down into the deep one: no temporary file may be left
    // here by a render meant for elsewhere.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(ScoreExits, NinetyFiveTenthsShowNineSecondsAndTheProgressEndsAtAHundred)
{
    UseFake();
    fake.runsFor = 950;
    ASSERT_TRUE(captureMidiToAudio(Wide(folder + "/a.mid").c_str(), Wide(folder + "/a.aiff").c_str()));
    EXPECT_EQ(fake.text, u"MGS_savingaiff9MGS_secs");
    ASSERT_FALSE(fake.percents.empty());
    // The percentage is reckoned from the 9 whole seconds shown, so it reaches 100 at 900
    // hundredths and has to stay there for the last 50.
    EXPECT_EQ(fake.percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(fake.percents.begin(), fake.percents.end()));
    EXPECT_EQ(fake.finalises_called, 1);
    EXPECT_EQ(fake.cancels, 0);
}

TEST_F(ScoreExits, TheProgressAndRefusalsReadAsTextsOfTheProgram)
{
    // The real message table lies two levels above the fixtures folder, under Resources/Messages.
    SetMessageTableFolder((std::filesystem::path(VT_FIXTURES_DIR).parent_path().parent_path() / "Resources" / "Messages").string());
    EXPECT_EQ(CaptureProgressText(95), u"Saving the audio\u2026 9 s");
    for (const char* key : {"ER_g7seen", "ER_g7lerr", "ER_aifnotsaved", "ER_qtm2", "ER_QXnofitsystem", "ER_QXnofitnotes",
                            "ER_QXnonotes"})
        EXPECT_TRUE(MessageTableHasKey("Common", key)) << key;
    // The other tests expect message keys in the progress text, so the table must not stay set.
    SetMessageTableFolder("");
}

TEST_F(ScoreExits, ProgressOfUnknownAndShortLengths)
{
    struct Row {
        int64_t elapsed;
        int32_t seconds, percent;
    };
    // Elapsed time is in hundredths against a length in whole seconds: 450 of 9 s is 450 / 900, or
    // 50. Past the end it stays at 100, and a length of 0 gives 0.
    for (Row r : {Row{50, 0, 0}, Row{450, 9, 50}, Row{900, 9, 100}, Row{5000, 9, 100}, Row{0, 9, 0}, Row{10, 1, 10}}) {
        SCOPED_TRACE(r.elapsed);
        EXPECT_EQ(CapturePercent(r.elapsed, r.seconds), r.percent);
    }
    // A capture of unknown length (0) runs without dividing by it.
    UseFake();
    fake.length = 0;
    fake.runsFor = 100;
    EXPECT_TRUE(captureMidiToAudio(Wide(folder + "/a.mid").c_str(), Wide(folder + "/a.wav").c_str()));
    EXPECT_EQ(fake.text, u"MGS_savingaiff0MGS_secs");
}

TEST_F(ScoreExits, EscapeCancelsOnceThenFinalises)
{
    UseFake();
    // Over a hundred days of fake time, so the call returns promptly only if it stops waiting once
    // it has cancelled.
    fake.runsFor = 1 << 30;
    SetApplicationFrontState(1);
    SetKeyDown(kKeyEscape, true);
    // A cancelled capture still counts as a success, because its last step went through.
    EXPECT_TRUE(captureMidiToAudio(Wide(folder + "/a.mid").c_str(), Wide(folder + "/a.aiff").c_str()));
    // The key stays down throughout, yet the cancel must be sent a single time.
    EXPECT_EQ(fake.cancels, 1);
    EXPECT_EQ(fake.finalises_called, 1);
}

TEST_F(ScoreExits, QuickTimeIsRefusedAndCreatesNothing)
{
    const std::string target = folder + "/movie.mov";
    EXPECT_FALSE(exportPlaybackAsQuickTime(Wide(target).c_str()));
    EXPECT_EQ(LastMessageKey(), "ER_qtm2");
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(ScoreExits, SplitAtTheLastSlash)
{
    struct Row {
        std::u16string path, folder, leaf;
    };
    // A slash at the very start doesn't split, so "/root" is a leaf with no folder, while a
    // closing slash leaves an empty leaf.
    for (const Row& r : {Row{u"/a/b/c.opt", u"/a/b", u"c.opt"}, Row{u"a/b", u"a", u"b"}, Row{u"plain", u"", u"plain"},
                         Row{u"/root", u"", u"/root"}, Row{u"", u"", u""}, Row{u"a/", u"a", u""}}) {
        // Filled beforehand to show that both results are overwritten, even when a part is empty.
        std::u16string folderPart = u"x", leaf = u"x";
        splitPathAtLastSlash(r.path, folderPart, leaf);
        EXPECT_EQ(folderPart, r.folder) << WideToUtf8(r.path.c_str());
        EXPECT_EQ(leaf, r.leaf) << WideToUtf8(r.path.c_str());
    }
}

// Adds the smallest score that can be sent, and a way to register a notation program through a
// desktop entry.
class SendToNotationProgram : public ScoreExits {
protected:
    void SetUp() override
    {
        ScoreExits::SetUp();
        ResetStreamTable(StaveStreamTable);
        AttachPageStreamTables();
        // A stream holding nothing but its end mark: a stave without music.
        const uint8_t end = 0x90;
        ASSERT_TRUE(AppendToScoreStream(0, &end, 1));
        ASSERT_TRUE(AppendToScoreStream(1, &end, 1));
        // The count includes slot 0, so 2 means one stave. It and the streams must be in place
        // before the index is built from them.
        OutputPageData.staffCount = 2;
        ASSERT_TRUE(BuildPageIndex());
        std::filesystem::create_directories(std::string(std::getenv("XDG_DATA_HOME")) + "/applications");
    }
    void TearDown() override
    {
        // The streams, page data and document path are globals that outlive the fixture, so they
        // are put back for the next test.
        ResetStreamTable(StaveStreamTable);
        ResetScoreStreamState();
        OutputPageData.staffCount = 0;
        CurrentDocumentPath.clear();
        ScoreExits::TearDown();
    }
    // A notation program that copies the file it is given to `received`.
    std::string Install(const std::string& exec)
    {
        // The name is fixed, so a second call replaces the first program.
        const std::string entry = std::string(std::getenv("XDG_DATA_HOME")) + "/applications/sib.desktop";
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Sibelius\nExec=" << exec << "\n";
        return entry;
    }
};

TEST_F(SendToNotationProgram, TheProgramGetsTheTransferFile)
{
    const std::string received = folder + "/received.opt";
    // In a desktop entry %f stands for the file to open, here the transfer file.
    Install("/bin/cp %f " + received);
    // The space in the name shows that the path reaches the program as one argument.
    CurrentDocumentPath = Wide(folder + "/My Song.opt");
    sendScoreToSibelius();
    const std::string transfer = folder + "/Transfers/My Song.opt";
    EXPECT_EQ(WideToUtf8(TransferFilePath().c_str()), transfer);
    // The program is a process of its own: its copy is whole once it has the transfer's length.
    const auto copied = [&] {
        // file_size returns the same huge value for each missing file, so two missing files would
        // compare equal; the error codes rule that out.
        std::error_code e1, e2;
        return std::filesystem::file_size(received, e1) == std::filesystem::file_size(transfer, e2) && !e1 && !e2;
    };
    // Waits up to 30 seconds (1200 times 25 ms) and ends as soon as the copy is whole.
    for (int i = 0; i < 1200 && !copied(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(std::filesystem::exists(transfer)) << LastMessageKey();
    ASSERT_TRUE(std::filesystem::exists(received));
    EXPECT_EQ(ReadAll(received), ReadAll(transfer));
    EXPECT_TRUE(LastMessageKey().empty()) << LastMessageKey();
}

TEST_F(SendToNotationProgram, UnsavedScoresGetADefaultNameAndAMissingProgramIsReported)
{
    // No program is registered and no document path is set, yet the transfer file is still
    // written, under the default name.
    sendScoreToSibelius();
    EXPECT_EQ(LastMessageKey(), "ER_g7seen");
    EXPECT_TRUE(std::filesystem::exists(folder + "/Transfers/Untitled.opt"));
    ClearReports();
    // This time the entry is found but its command can't be started, which has a message of its
    // own.
    Install("/nonexistent/vt/sibelius %f");
    sendScoreToSibelius();
    EXPECT_EQ(LastMessageKey(), "ER_g7lerr");
    // The message tells the user where the transfer file waits to be opened by hand.
    EXPECT_EQ(LastMessageFile(), Wide(folder + "/Transfers/Untitled.opt"));
}

TEST_F(ScoreExits, SaveProjectAsRemembersThePath)
{
    const std::string path = folder + "/saved.zxh";
    ASSERT_GE(XHAddTrack(TrackModel, 0, 1, false, false, -1, false), 0);
    EXPECT_TRUE(SaveProjectAs(Wide(path).c_str()));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(WideToUtf8(CurrentDocumentPath.c_str()), path);
    // The handwriting side must be told the new path as well as the document.
    EXPECT_EQ(WideToUtf8(HandwritingStandIns().projectPath.c_str()), path);
    CurrentDocumentPath.clear();
    EXPECT_FALSE(SaveProjectAs(Wide(folder + "/no/such/folder/x.zxh").c_str()));
}

// A project larger than the free space of its disc is refused before a byte is written, and the
// box says which file could not be saved.
TEST_F(ScoreExits, AProjectTooLargeForItsDiscIsRefusedUnderItsName)
{
    const std::string path = folder + "/large.zxh";
    ASSERT_GE(XHAddTrack(TrackModel, 0, 1, false, false, -1, false), 0);
    // Only the count is raised, with no pairs behind it: enough for the size estimate, but nothing
    // may walk the pairs meanwhile.
    TrackModel.tracks[0].valuePairCount = 1u << 30;   // an estimate of some 26 TB
    const std::u16string before = CurrentDocumentPath;
    ClearReports();
    const bool saved = SaveProjectAs(Wide(path).c_str());
    // Put back before the checks, so that neither they nor the teardown meet the false count.
    TrackModel.tracks[0].valuePairCount = 0;
    EXPECT_FALSE(saved);
    EXPECT_EQ(LastMessageKey(), "ER_XHdiscsplowondrive2");
    EXPECT_EQ(LastMessageFile(), Wide(path));
    EXPECT_FALSE(std::filesystem::exists(path));
    // A refused save must leave the document under its former path.
    EXPECT_EQ(CurrentDocumentPath, before);
}

} // namespace
