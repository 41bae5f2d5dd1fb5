// The typeset view of the handwriting score and its playback: the switch converts the parts into
// the main score and back again, the page is fitted and centred, its scroll animates and flings
// and stops as it should, pages turn, and the final score and the preview are written into the
// library and handed to the program's player (a stand-in here).
#include "LibraryTestSupport.h"
#include "input/InkTestSupport.h"

#include "export/Playback.h"
#include "export/PlaybackPlayer.h"
#include "handwriting/HandwritingConversion.h"
#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingPlayback.h"
#include "handwriting/HandwritingTypesetView.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/QuiverelState.h"
#include "score/StaveStreams.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The clock the view reads through nowMs, in ms. Within a test it advances only in Tick, so the
// scroll and fling steps below come out the same on any machine.
int32_t TypesetNow = 1000;
bool TypesetPlayerPlaying = false;
// File names in the order they were opened, without their folder, since the library's path is no
// part of what is checked.
std::vector<std::string> TypesetFilesPlayed;

// Plays nothing and keeps its state in the globals above: the factory makes a new object at each
// call and the tests hold no pointer to it, so what it did must outlive it.
class TypesetStandInPlayer : public MidiFilePlayer
{
public:
    bool Open(const std::string& path) override
    {
        TypesetFilesPlayed.push_back(fs::path(path).filename().string());
        return true;
    }
    // The assignment is also the answer: it marks the player as playing and returns true.
    bool Start() override { return TypesetPlayerPlaying = true; }
    void Halt() override { TypesetPlayerPlaying = false; }
    bool Playing() const override { return TypesetPlayerPlaying; }
};

// Each test starts from an empty main score, a view and playback that are reset and then
// installed, and a clock at 1000. TearDown repeats the resets, so a test that ends with a scroll
// step pending or a file playing leaves neither to the next one.
class TypesetViewTest : public InkTest
{
protected:
    TestLibrary library;
    void SetUp() override
    {
        InkTest::SetUp();
        library.Make("vt-hwtypeset");
        ResetMainScoreOfTest();
        scoreMadeFromHandwriting = false;
        resetTypesetView();
        resetHandwritingPlayback();
        resetDeferredCalls();
        installHandwritingTypesetView();
        installHandwritingPlayback();
        TypesetNow = 1000;
        ViewServices().nowMs = [] { return TypesetNow; };
        TypesetPlayerPlaying = false;
        TypesetFilesPlayed.clear();
        SetMidiPlayerFactory([]() -> std::unique_ptr<MidiFilePlayer> { return std::make_unique<TypesetStandInPlayer>(); });
        HandSettings().playAllParts = true;
    }
    void TearDown() override
    {
        resetHandwritingPlayback();
        resetTypesetView();
        resetDeferredCalls();
        SetMidiPlayerFactory(nullptr);
        ResetMainScoreOfTest();
        scoreMadeFromHandwriting = false;
        library.Remove();
        InkTest::TearDown();
    }
    // The deferred calls due by now, run as the window's tick runs them.
    static void Tick(int32_t ms)
    {
        // The clock moves before the timer runs, so a call due in exactly ms from now already runs
        // in this tick.
        TypesetNow += ms;
        handwritingTimerTick();
    }
    fs::path LibraryFile(const char* name) const { return fs::path(library.library) / name; }
};

TEST_F(TypesetViewTest, TheViewShowsTheConvertedScoreFittedAndEditScoreEmptiesIt)
{
    showTypesetView(false);
    EXPECT_FALSE(isTypesetView()) << "no parts: nothing to show";

    MakeWholeNoteParts(2, 4);
    showTypesetView(false);
    ASSERT_TRUE(isTypesetView());
    EXPECT_FALSE(isTypesetPending());
    ASSERT_GE(ScorePageCount, 1);
    EXPECT_EQ(CurrentScorePage, 1);
    // Fitted to the view's width (1000 wide, 600 high): a portrait page is as wide as the view.
    int32_t w = 0, h = 0;
    typesetPageViewSize(&w, &h);
    // A few pixels of leeway for rounding. A page about 1000 wide and taller than that cannot fit
    // a view 600 high, which is why maxY must be above 0.
    EXPECT_NEAR(w, 1000, 3);
    EXPECT_GT(h, w);
    EXPECT_GT(TypesetView().maxY, 0);

    hideTypesetView(false, -1, -1, -1);
    EXPECT_FALSE(isTypesetView());
    EXPECT_EQ(ScorePageCount, 0) << "the main score held only the conversion";
    EXPECT_FALSE(hideTypesetView(false, -1, -1, -1)) << "not shown: nothing to leave";
}

TEST_F(TypesetViewTest, APageNarrowerThanTheViewIsCentredAndTheScrollIsHeldInside)
{
    TypesetViewState& v = TypesetView();
    setTypesetViewFlag(true);
    // A negative maxX is a page 40 narrower than the view: x is then held at half of it, -20,
    // whatever is asked for. maxY is positive, so y is only clamped to 0 to 300, and 301 becomes
    // 300.
    v.maxX = -40;
    v.maxY = 300;
    struct Case {
        int32_t x, y, wantX, wantY;
    } cases[] = {
        {100, 50, -20, 50},
        {-5, -5, -20, 0},
        {0, 301, -20, 300},
    };
    for (const Case& c : cases) {
        setTypesetScroll(c.x, c.y, true);
        EXPECT_EQ(v.x, c.wantX) << c.x;
        EXPECT_EQ(v.y, c.wantY) << c.y;
    }
}

TEST_F(TypesetViewTest, TheScrollAnimationHalvesTheDistanceEveryStepAndStopsWithinAPixel)
{
    TypesetViewState& v = TypesetView();
    setTypesetViewFlag(true);
    v.maxX = 0;
    v.maxY = 1000;
    EXPECT_FALSE(setTypesetScroll(0, 100, false)) << "an animated move answers false";
    std::vector<int32_t> ys;
    // The limit of 12 ends the loop should the step keep scheduling itself; the move to 100 needs
    // seven.
    for (int i = 0; i < 12 && isDeferredCallScheduled(kCallTypesetScrollStep); ++i) {
        Tick(10);
        ys.push_back(v.y);
    }
    // Half the remaining distance in whole pixels: from 75 the 25 left give 12, so 87, then 6, 3,
    // 2 and 1. At 99 half of the last pixel is 0, so the animation ends there and not at 100.
    EXPECT_EQ(ys, (std::vector<int32_t>{50, 75, 87, 93, 96, 98, 99}));
    EXPECT_FALSE(isDeferredCallScheduled(kCallTypesetScrollStep));
}

TEST_F(TypesetViewTest, AFlingSlowsStepByStepAndOnlyFollowsAFreshMove)
{
    TypesetViewState& v = TypesetView();
    setTypesetViewFlag(true);
    v.maxX = 2000;
    v.maxY = 0;
    // The middle of the range, so that neither edge cuts the first fling short.
    setTypesetScroll(1000, 0, true);
    // A release 101 ms after the last move: no fling.
    startTypesetFling(10, 20, 0, 101);
    EXPECT_EQ(v.vx, 0.0f);
    EXPECT_FALSE(isDeferredCallScheduled(kCallTypesetFlingStep));
    // 2 pixels a ms: the page moves 20, then 18, ... each 10 ms step, until a step is 3 or less.
    startTypesetFling(10, 20, 0, 100);
    // 20 pixels in 10 ms. A move to the right lowers x, as the page follows the finger: 1000 to
    // 980, then 962.
    EXPECT_FLOAT_EQ(v.vx, 2.0f);
    std::vector<int32_t> xs;
    for (int i = 0; i < 40 && isDeferredCallScheduled(kCallTypesetFlingStep); ++i) {
        Tick(10);
        xs.push_back(v.x);
    }
    ASSERT_GE(xs.size(), 3u);
    EXPECT_EQ(xs[0], 980);
    EXPECT_EQ(xs[1], 962);
    EXPECT_EQ(v.vx, 0.0f);
    // A loose bound: after the first step the page may travel at most 220 pixels more, so x stays
    // at 760 or above.
    EXPECT_GE(xs.back(), 980 - 20 * 11);
    // At the page's edge the fling stops at once.
    setTypesetScroll(5, 0, true);
    startTypesetFling(10, 20, 0, 0);
    Tick(10);
    EXPECT_EQ(v.x, 0);
    Tick(10);
    EXPECT_EQ(v.vx, 0.0f);
    EXPECT_FALSE(isDeferredCallScheduled(kCallTypesetFlingStep));
}

TEST_F(TypesetViewTest, TurningBackShowsThePreviousPageAtItsBottomRight)
{
    // 90 bars have to fill three pages, with page 3 the last one, for the turns below to come out
    // as expected.
    MakeWholeNoteParts(3, 90);
    showTypesetView(false);
    ASSERT_TRUE(isTypesetView());
    ASSERT_GE(ScorePageCount, 3) << "the test needs three pages";
    showTypesetPage(3, false);
    ASSERT_EQ(CurrentScorePage, 3);
    turnTypesetPage(-1);
    EXPECT_EQ(CurrentScorePage, 2);
    EXPECT_EQ(TypesetView().y, TypesetView().maxY);
    // A page narrower than the view has no right end to show, so x is its centred position, half
    // of the negative maxX.
    EXPECT_EQ(TypesetView().x, TypesetView().maxX < 0 ? TypesetView().maxX / 2 : TypesetView().maxX);
    turnTypesetPage(1);
    EXPECT_EQ(CurrentScorePage, 3);
    EXPECT_EQ(TypesetView().y, 0);
    turnTypesetPage(1);
    EXPECT_EQ(CurrentScorePage, 3) << "no page after the last";
    showTypesetPage(99, false);
    EXPECT_EQ(CurrentScorePage, ScorePageCount) << "clamped";
}

TEST_F(TypesetViewTest, AStaffOfTheScoreLeadsToItsPartAndStaff)
{
    MakeParts(2, 1);
    TrackModel.tracks[0].staffCount = 2;
    TrackModel.tracks[1].staffCount = 2;
    // Staves count from 1 through the parts in order: with two staves each, staff 3 is the first
    // of part 1. Staff 5 is past the last and falls back to part 0, staff 0.
    struct Case {
        int32_t staff, part, partStaff;
    } cases[] = {{1, 0, 0}, {2, 0, 1}, {3, 1, 0}, {4, 1, 1}, {5, 0, 0}};
    for (const Case& c : cases) {
        // Starting at -1 shows up an output that was never written, as 0 is a valid answer for
        // both.
        int32_t part = -1, staff = -1;
        partOfScoreStaff(c.staff, &part, &staff);
        EXPECT_EQ(part, c.part) << c.staff;
        EXPECT_EQ(staff, c.partStaff) << c.staff;
    }
}

TEST_F(TypesetViewTest, TheFinalScorePlaysFromTheTypesetViewUntilThePlayerStops)
{
    MakeWholeNoteParts(2, 3);
    playFinalScore();
    EXPECT_TRUE(TypesetFilesPlayed.empty()) << "only the typeset view plays the final score";
    showTypesetView(false);
    ASSERT_TRUE(isTypesetView());
    playFinalScore();
    ASSERT_TRUE(fs::exists(LibraryFile("FinalScore.mid")));
    EXPECT_EQ(TypesetFilesPlayed, (std::vector<std::string>{"FinalScore.mid"}));
    EXPECT_TRUE(isPlayingFinalScore());
    EXPECT_FALSE(isPlayingPreview());
    // The owner is 2 while the final score plays and must be back at 0 once it has stopped.
    EXPECT_EQ(PlayerOwner, 2);
    Tick(50);
    EXPECT_TRUE(isDeferredCallScheduled(kCallPlaybackUpdate)) << "followed while it plays";
    TypesetPlayerPlaying = false;   // the end of the file
    Tick(10);
    EXPECT_FALSE(isHandwritingPlaying());
    EXPECT_FALSE(isDeferredCallScheduled(kCallPlaybackUpdate));
    EXPECT_EQ(PlayerOwner, 0);
    // Leaving the view stops what plays.
    playFinalScore();
    EXPECT_TRUE(isPlayingFinalScore());
    hideTypesetView(false, -1, -1, -1);
    EXPECT_FALSE(isHandwritingPlaying());
    EXPECT_FALSE(TypesetPlayerPlaying);
}

TEST_F(TypesetViewTest, ThePreviewPlaysAllPartsOrTheCurrentGroupAndPlayAgainStopsIt)
{
    MakeWholeNoteParts(3, 3);
    // Part 1 is stream 2 in the lists below: stream 0 is on in both cases, and the parts follow
    // from stream 1.
    TrackModel.currentTrack = 1;
    struct Case {
        bool all;
        std::vector<uint8_t> staves;   // streams 0 to 3
    } cases[] = {
        {true, {1, 1, 1, 1}},
        {false, {1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        HandSettings().playAllParts = c.all;
        TypesetFilesPlayed.clear();
        playHandwritingPreview();
        ASSERT_TRUE(fs::exists(LibraryFile("ScorePreview.mid"))) << c.all;
        EXPECT_EQ(TypesetFilesPlayed, (std::vector<std::string>{"ScorePreview.mid"}));
        EXPECT_TRUE(isPlayingPreview());
        const HandwritingPlaybackRequest& r = keptPlaybackRequest();
        EXPECT_EQ(std::vector<uint8_t>(r.staves, r.staves + 4), c.staves) << c.all;
        // Play while the preview plays stops it.
        replayLastPlayback(1);
        EXPECT_FALSE(isHandwritingPlaying());
        EXPECT_FALSE(TypesetPlayerPlaying);
    }
}

// Play or Pause of the program's menu: the first press prepares the preview and plays it, the next
// one stops it, and a third plays the prepared preview again.
TEST_F(TypesetViewTest, PlayOrPauseStartsAndStopsThePreview)
{
    playPauseHandwriting();
    EXPECT_TRUE(TypesetFilesPlayed.empty()) << "no parts: nothing to play";
    MakeWholeNoteParts(1, 3);
    playPauseHandwriting();
    EXPECT_TRUE(isPlayingPreview());
    playPauseHandwriting();
    EXPECT_FALSE(isHandwritingPlaying());
    playPauseHandwriting();
    EXPECT_TRUE(isPlayingPreview());
    // Two entries for three presses: each start opens the file again, and the press that stops
    // opens nothing.
    EXPECT_EQ(TypesetFilesPlayed, (std::vector<std::string>{"ScorePreview.mid", "ScorePreview.mid"}));
}

} // namespace
