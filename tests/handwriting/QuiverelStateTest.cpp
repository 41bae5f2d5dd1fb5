// The settings and view-state files and the crash markers: writes held back and made up later,
// versions read as far as they go, left-over markers dropping the step that crashed, and cut or
// foreign files leaving the defaults.
#include "input/InkTestSupport.h"
#include "LibraryTestSupport.h"

#include "handwriting/QuiverelState.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

int32_t StateNow = 0;
int32_t PenReleasedAt = 0;
int32_t ProfileSaves = 0;
int32_t ProfileLoads = 0;
bool ProfileReset = false;
int32_t Adaptation = 0;

class QuiverelStateTest : public InkTest
{
protected:
    TestLibrary library;
    void SetUp() override
    {
        InkTest::SetUp();
        library.Make("vt-state");
        resetQuiverelState();
        StateNow = 1000;
        PenReleasedAt = 0;
        ProfileSaves = ProfileLoads = 0;
        ProfileReset = false;
        Adaptation = 0;
        StateServices() = {};
        StateServices().saveUserProfile = [] { ++ProfileSaves; };
        StateServices().loadUserProfile = [](bool reset) {
            ++ProfileLoads;
            ProfileReset = reset;
        };
        StateServices().adaptationPercent = [] { return Adaptation; };
        StateServices().lastPenReleaseMs = [] { return PenReleasedAt; };
        ViewServices().nowMs = [] { return StateNow; };
        MakeParts(2, 3);
    }
    void TearDown() override
    {
        StateServices() = {};
        resetQuiverelState();
        library.Remove();
        InkTest::TearDown();
    }
    static std::filesystem::path File(const char16_t* extension)
    {
        return std::filesystem::path(WideToUtf8(statePath(extension).c_str()));
    }
    static bool Exists(const char16_t* extension) { return std::filesystem::exists(File(extension)); }
    static void Put(const char16_t* extension, const std::string& bytes)
    {
        std::ofstream(File(extension), std::ios::binary) << bytes;
    }
    static std::string Bytes(const char16_t* extension) { return TestLibrary::Text(File(extension)); }
};

TEST_F(QuiverelStateTest, EditsTenSecondsApartWriteOnceAndThePendingWriteFollowsThePen)
{
    writeViewState(true, false, false, false);
    EXPECT_EQ(ProfileSaves, 1);
    EXPECT_TRUE(Exists(u".ui"));
    EXPECT_TRUE(Exists(u".prefs"));
    StateNow += 10000;
    writeViewState(true, false, false, false);
    EXPECT_EQ(ProfileSaves, 1);
    EXPECT_TRUE(viewStateWritePending());
    // The pen lifted 1.9 s ago: not yet; at 2 s the write goes, unless the worker is busy.
    PenReleasedAt = StateNow - 1900;
    viewStateIdleTick();
    EXPECT_EQ(ProfileSaves, 1);
    StateServices().recognitionBusy = [] { return true; };
    PenReleasedAt = StateNow - 2000;
    viewStateIdleTick();
    EXPECT_EQ(ProfileSaves, 1);
    StateServices().recognitionBusy = nullptr;
    viewStateIdleTick();
    EXPECT_EQ(ProfileSaves, 2);
    EXPECT_FALSE(viewStateWritePending());
    EXPECT_FALSE(Exists(u".ui.tmp"));
}

TEST_F(QuiverelStateTest, SettingsAndViewStateRoundTrip)
{
    HandwritingSettings& s = HandSettings();
    s.untitledCounter = 7, s.launchCounter = 3, s.defaultTempo = 96;
    s.composerText = u"Clara", s.copyrightText = u"(c) 2026";
    s.adaptationMark = 412, s.reservedValue = 0x1234, s.reservedValueB = 9, s.reservedE = 3;
    s.hintFlags[2] = 0, s.buttonLayoutChoice = 2, s.playAllParts = false, s.playTipShown = true;
    s.penPressOption = true;
    ASSERT_TRUE(writeSettingsFile());
    HandwritingSettings read;
    EXPECT_EQ(readSettingsFile(read), 36);
    EXPECT_EQ(read.untitledCounter, 7);
    EXPECT_EQ(read.launchCounter, 3);
    EXPECT_EQ(read.defaultTempo, 96);
    EXPECT_EQ(read.composerText, u"Clara");
    EXPECT_EQ(read.copyrightText, u"(c) 2026");
    EXPECT_EQ(read.adaptationMark, 412);
    EXPECT_EQ(read.reservedValue, 0x1234);
    EXPECT_EQ(read.reservedValueB, 9);
    EXPECT_EQ(read.reservedE, 3);
    EXPECT_EQ(read.hintFlags[2], 0);
    EXPECT_EQ(read.hintFlags[3], 1);
    EXPECT_EQ(read.buttonLayoutChoice, 2);
    EXPECT_FALSE(read.playAllParts);
    EXPECT_TRUE(read.playTipShown);
    EXPECT_FALSE(read.penPressOption);   // never carried into a new run

    HandwritingViewState v;
    v.portraitHeight = 300, v.landscapeHeight = 200, v.scrollX = 40, v.scrollY = 0, v.currentPart = 1;
    v.currentStaff = 1, v.scoreName = u"Etude 8", v.zoom = 2.5, v.areaMode = 2;
    ASSERT_TRUE(writeViewStateFile(v));
    HandwritingViewState back;
    EXPECT_EQ(readViewStateFile(back), 5);
    EXPECT_EQ(back.portraitHeight, 300);
    EXPECT_EQ(back.scrollX, 40);
    EXPECT_EQ(back.currentPart, 1);
    EXPECT_EQ(back.currentStaff, 1);
    EXPECT_EQ(back.scoreName, u"Etude 8");
    EXPECT_EQ(back.zoom, 2.5);
    EXPECT_EQ(back.areaMode, 2);
}

// Version 30 and below reset the profile; below 30 the adaptation mark is raised.
TEST_F(QuiverelStateTest, OldSettingsResetTheProfileAndRaiseTheAdaptationMark)
{
    struct Case {
        int32_t version;
        bool reset;
        int32_t mark;
    } cases[] = {{29, true, 500 + 100}, {31, false, 412}, {36, false, 412}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        resetQuiverelState();
        HandSettings().adaptationMark = 412;
        HandSettings().launchCounter = 5;
        ASSERT_TRUE(writeSettingsFile());
        std::string bytes = Bytes(u".prefs");
        bytes[0] = static_cast<char>(c.version);
        Put(u".prefs", bytes);
        Adaptation = 500;
        ASSERT_TRUE(restoreSessionState(true));
        removeStartupMarker();
        EXPECT_EQ(ProfileReset, c.reset);
        EXPECT_EQ(HandSettings().adaptationMark, c.mark);
        EXPECT_EQ(HandSettings().launchCounter, 6);
        EXPECT_EQ(HandSettings().adaptationNoticeShown, false);
    }
}

TEST_F(QuiverelStateTest, ALeftOverStartupMarkerKeepsTheSettingsButNotTheView)
{
    HandSettings().untitledCounter = 4;
    HandwritingViewState v;
    v.scrollX = 120;
    v.currentPart = 1;
    v.zoom = 2;
    ASSERT_TRUE(writeSettingsFile());
    ASSERT_TRUE(writeViewStateFile(v));
    struct Case {
        bool initCrash;
        int32_t currentPart;
    } cases[] = {{true, 0}, {false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initCrash);
        TrackModel.currentTrack = 0;
        if (c.initCrash)
            Put(u".initcrash", "");
        ASSERT_TRUE(restoreSessionState(true));
        EXPECT_EQ(HandSettings().untitledCounter, 4);
        EXPECT_EQ(TrackModel.currentTrack, c.currentPart);
        EXPECT_TRUE(Exists(u".crash"));
        EXPECT_TRUE(Exists(u".initcrash"));
        removeStartupMarker();   // the start completed
    }
    // A clean end leaves no marker.
    removeStartupMarker();
    removeRunMarker();
    EXPECT_FALSE(Exists(u".crash"));
    EXPECT_FALSE(Exists(u".initcrash"));
}

// The window takes its zooms in hundredths (the zoom button's whole steps, a pinch's 0.01 steps)
// and the overlay modes keep them so. A build that wrote the output window's zoom in its place
// left a page's fitted zoom, 0.5762, in the file, which drew the staff a few pixels high behind
// the canvas bar at every later start: such a zoom was never the window's and counts as unwritten.
// A zoom of the window's own, from a pinch as much as from the button, comes back as it was.
TEST_F(QuiverelStateTest, AZoomTheWindowNeverTakesComesBackAsTheDefault)
{
    static double Restored = -1;
    ViewServices().setZoom = [](bool, double zoom) { Restored = zoom; };
    struct Case {
        double written, restored;
    } cases[] = {
        {0.5762, 3.0}, {2.6633, 3.0}, {0, 3.0},   // not the window's, or not written
        {2, 2}, {5, 5}, {1.37, 1.37}, {0.5, 0.5}, // the button's and a pinch's
        {12, 8}, {0.3, 0.5},                      // the window's steps, beyond its range
    };
    for (const Case& c : cases) {
        HandwritingViewState v;
        v.zoom = c.written;
        v.areaMode = 2;
        ASSERT_TRUE(writeViewStateFile(v));
        Restored = -1;
        ASSERT_TRUE(restoreSessionState(true));
        removeStartupMarker();
        EXPECT_DOUBLE_EQ(Restored, c.restored) << c.written;
    }
}

TEST_F(QuiverelStateTest, CutOrForeignStateFilesLeaveTheDefaults)
{
    HandwritingViewState v;
    v.currentPart = 1;
    v.scrollX = 50;
    ASSERT_TRUE(writeViewStateFile(v));
    const std::string view = Bytes(u".ui");
    HandSettings().untitledCounter = 9;
    ASSERT_TRUE(writeSettingsFile());
    const std::string prefs = Bytes(u".prefs");
    struct Case {
        const char* name;
        std::string ui, settings;
        bool profileReset;   // the profile goes only with a file that is not one of ours
    } cases[] = {
        {"cut heads", view.substr(0, 12), prefs.substr(0, 4), false},
        {"foreign", "<html>not a state file</html>", "#!/bin/sh\necho\n", true},
        {"empty", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetQuiverelState();
        TrackModel.currentTrack = 0;
        Put(u".ui", c.ui);
        Put(u".prefs", c.settings);
        ASSERT_TRUE(restoreSessionState(true));
        removeStartupMarker();
        EXPECT_EQ(TrackModel.currentTrack, 0);
        EXPECT_EQ(HandSettings().untitledCounter, 1);
        EXPECT_EQ(HandSettings().composerText, u"Tap here to edit composer");
        EXPECT_EQ(ProfileReset, c.profileReset);
    }
    // A view state of a part no longer there makes the last part current.
    v.currentPart = 40;
    v.currentStaff = 1;
    ASSERT_TRUE(writeViewStateFile(v));
    ASSERT_TRUE(restoreSessionState(true));
    EXPECT_EQ(TrackModel.currentTrack, 1);
    EXPECT_EQ(CurrentPenStaff, 0);
}

}   // namespace
