// Parts of the handwriting score by staff group, their undo round trips, the part rows' spans and
// flings, and the writer context's cursors, key accidentals and target parts.
#include "input/InkTestSupport.h"

#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingMenus.h"
#include "handwriting/HandwritingPartRows.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingUndo.h"
#include "handwriting/HandwritingWriterContext.h"
#include "../platform/RecordingAlertBox.h"
#include "platform/ShellBridges.h"
#include "score/InstrumentDictionary.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int32_t PartsNow = 1000;
bool PartsPlaying = false;

class PartsTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        clearUndoHistory();
        resetDeferredCalls();
        resetScrollAnimation();
        TransposingQuestionAsked = WriteTransposedPitch = false;
        PartsNow = 1000;
        PartsPlaying = false;
        ViewServices().nowMs = [] { return PartsNow; };
        UndoServices() = {};
        UndoServices().isPlaying = [] { return PartsPlaying; };
        installHandwritingPartRows();
    }
    void TearDown() override
    {
        clearUndoHistory();
        resetDeferredCalls();
        UndoServices() = {};
        PartsServices() = {};
        PartRowsServices() = {};
        InkTest::TearDown();
    }
    static std::u16string Name(int32_t p) { return std::u16string(TrackModel.tracks[p].name); }
    // Two parts of two bars, the second a piano's two staves, with the view's zoom at `zoom`.
    void MakeOneStaffAndTwoStaffParts(double& zoom)
    {
        static double* shown = nullptr;
        shown = &zoom;
        ViewServices().currentZoom = [] { return *shown; };
        MakeParts(2, 2);
        for (CInkBar* bar = TrackModel.tracks[1].firstBar; bar; bar = bar->next)
            bar->staffCount = 2;
    }
    static void SetName(int32_t p, const char16_t* n)
    {
        std::char_traits<char16_t>::copy(TrackModel.tracks[p].name, n, std::char_traits<char16_t>::length(n) + 1);
    }
    // The parts as "name/flags/bars" for comparing whole scores.
    static std::vector<std::string> Shape()
    {
        std::vector<std::string> out;
        for (int32_t p = 0; p < inkPartCount(); ++p) {
            int bars = 0;
            for (CInkBar* b = TrackModel.tracks[p].firstBar; b; b = b->next)
                ++bars;
            std::string s;
            for (const char16_t* c = TrackModel.tracks[p].name; *c; ++c)
                s += static_cast<char>(*c);
            out.push_back(s + "/" + std::to_string(TrackModel.tracks[p].flags & kTrackContinuesGroup) + "/" +
                          std::to_string(bars));
        }
        return out;
    }
    // Five named parts; 3 and 4 one staff group.
    void FiveParts()
    {
        MakeParts(5, 3);
        const char16_t* names[] = {u"A", u"B", u"C", u"D", u"E"};
        for (int32_t p = 0; p < 5; ++p)
            SetName(p, names[p]);
        TrackModel.tracks[4].flags |= kTrackContinuesGroup;
    }
};

TEST_F(PartsTest, AddingNeverSplitsAGroupAndDeletingTakesTheWholeGroup)
{
    FiveParts();
    struct Case {
        int32_t position, index;
    } cases[] = {{5, 5}, {4, 5}, {3, 3}, {0, 0}, {99, 5}};
    for (const Case& c : cases) {
        clearUndoHistory();
        UndoStep* step = nullptr;
        ASSERT_TRUE(addHandwritingPart(c.position, 1, &step, true, false, u"New", nullptr, -1));
        EXPECT_EQ(TrackModel.currentTrack, c.index) << c.position;
        EXPECT_EQ(Name(c.index), u"New") << c.position;
        EXPECT_EQ(TrackModel.tracks[c.index].instrumentCode, kDefaultInstrumentCode);
        EXPECT_TRUE(undoOrRedo(true));   // and it goes again
        EXPECT_EQ(inkPartCount(), 5);
    }
    // The lower track of the group deletes both, in one step that undo restores.
    const auto before = Shape();
    deleteHandwritingPart(4);
    EXPECT_EQ(Shape(), (std::vector<std::string>{"A/0/3", "B/0/3", "C/0/3"}));
    ASSERT_TRUE(undoOrRedo(true));
    EXPECT_EQ(Shape(), before);
    ASSERT_TRUE(undoOrRedo(false));
    EXPECT_EQ(inkPartCount(), 3);
    // Nothing is deleted while the worker stays busy.
    ViewServices().waitForRecognitionIdle = [](int32_t) { return false; };
    deleteHandwritingPart(0);
    EXPECT_EQ(inkPartCount(), 3);
}

TEST_F(PartsTest, SixtyFourPartsAndTheTransposingQuestion)
{
    MakeParts(1, 2);
    SetInstrumentDictionaryFile(Utf8ToWide((std::string(VT_RESOURCE_DIR) + "/GeneralMIDI.txt").c_str()).c_str());
    RecordingAlertBox alerts;
    alerts.answer = AlertAnswerYes;
    struct Case {
        const char16_t* name;
        int questionsAfter;
    } cases[] = {{u"Piano", 0}, {u"Piccolo", 0}, {u"Acoustic Bass", 0}, {u"Glockenspiel", 0}, {u"Clarinet in Bb", 1}, {u"Horn in F", 1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(addHandwritingPart(99, 1, nullptr, true, false, c.name, nullptr, -1));
        EXPECT_EQ(static_cast<int>(alerts.alerts.size()), c.questionsAfter) << std::string(c.name, c.name + 3);
    }
    EXPECT_TRUE(WriteTransposedPitch);
    // With bars: as many as the current part, at least 2.
    int bars = 0;
    for (CInkBar* b = TrackModel.tracks[TrackModel.currentTrack].firstBar; b; b = b->next)
        ++bars;
    EXPECT_EQ(bars, 2);
    while (canAddHandwritingPart())
        ASSERT_TRUE(addHandwritingPart(99, 1, nullptr, false, false, nullptr, nullptr, -1));
    EXPECT_EQ(inkPartCount(), 64);
    EXPECT_FALSE(addHandwritingPart(0, 1, nullptr, true, false, nullptr, nullptr, -1));
    EXPECT_EQ(inkPartCount(), 64);
    SetInstrumentDictionaryFile(nullptr);
}

TEST_F(PartsTest, InstrumentNames)
{
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {
        {std::string(127, 'a'), true},
        {std::string(128, 'a'), false},
        {"Violin 1 (solo), div.", true},
        {"Fl\xc3\xb6te", true},              // a letter beyond ASCII
        {std::string(63, 'a') + std::string(64, 'b') + "\xc3\xb6", false},   // 129 bytes
        {"", false},
        {"Tab\there", true},
        {"Bell\x07", false},
        {"bad \xc3", false},                 // cut UTF-8
        {"\xe2\x99\xaf sharp", false},       // a music sign is no letter, digit or punctuation
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidInstrumentName(c.name.c_str()), c.valid) << c.name;
    EXPECT_FALSE(isValidInstrumentName(nullptr));
}

namespace {

const char16_t* RenameAnswer = u"";

bool AnswerRename(const TCHAR*, TCHAR* answer, int32_t capacity, const TCHAR*, PromptCallback)
{
    std::char_traits<char16_t>::copy(answer, RenameAnswer,
                                     std::min<size_t>(std::char_traits<char16_t>::length(RenameAnswer) + 1, capacity));
    return true;
}

} // namespace

// A part renamed to another instrument reads with that instrument's recognition option word, the
// one the instrument menu gives it (a Cello renamed Flute read as strings); a name of the same
// program keeps the part's word, and a name the dictionary does not know gets the default word.
TEST_F(PartsTest, APartRenamedToAnotherInstrumentTakesItsOptionWord)
{
    SetInstrumentDictionaryFile(Utf8ToWide((std::string(VT_RESOURCE_DIR) + "/GeneralMIDI.txt").c_str()).c_str());
    InstallTextPromptHook(AnswerRename);
    const int32_t strings = findInstrumentEntry(13)->optionWord, winds = findInstrumentEntry(0)->optionWord;
    struct Case {
        const char16_t* from;
        int32_t word;
        const char16_t* to;
        int32_t after;
    } cases[] = {
        {u"Cello", strings, u"Flute", winds},
        {u"Flute", winds, u"Trombone", findInstrumentEntry(6)->optionWord},
        {u"Cello", strings, u"Piano", findInstrumentEntry(8)->optionWord},
        {u"Violin", strings, u"Timpani", findInstrumentEntry(7)->optionWord},
        {u"Cello", strings, u"Clarinet", winds},             // a transposing instrument
        {u"Flute", winds, u"Violoncello", strings},          // another of the dictionary's names
        {u"Flute", findInstrumentEntry(20)->optionWord, u"Flute 2", findInstrumentEntry(20)->optionWord},   // the same program
        {u"Flute", winds, u"Zorblaphone", kDefaultInstrumentCode},   // a name the dictionary does not know
    };
    MakeParts(1, 2);
    for (const Case& c : cases) {
        SetName(0, c.from);
        TrackModel.tracks[0].instrumentCode = c.word;
        RenameAnswer = c.to;
        ASSERT_TRUE(renameHandwritingInstrument(0));
        EXPECT_EQ(Name(0), c.to);
        EXPECT_EQ(TrackModel.tracks[0].instrumentCode, c.after) << std::string(c.to, c.to + 4);
    }
    InstallTextPromptHook(nullptr);
    SetInstrumentDictionaryFile(nullptr);
}

TEST_F(PartsTest, MovesAndRenamesRoundTripThroughUndo)
{
    FiveParts();
    const auto start = Shape();
    moveHandwritingPart(0, -1);   // first group up: nothing, no step
    moveHandwritingPart(3, 1);    // last group down: nothing
    EXPECT_EQ(undoStepCount(), 0);
    moveHandwritingPart(4, -1);   // the group 3-4 above C
    EXPECT_EQ(Shape(), (std::vector<std::string>{"A/0/3", "B/0/3", "D/0/3", "E/64/3", "C/0/3"}));
    moveHandwritingPart(0, 1);
    EXPECT_EQ(Shape(), (std::vector<std::string>{"B/0/3", "A/0/3", "D/0/3", "E/64/3", "C/0/3"}));
    UndoStep* step = nullptr;
    recordPartRenamed(&step, 4, TrackModel.tracks[4].name);
    SetName(4, u"Cello");
    const auto end = Shape();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(undoOrRedo(true)) << i;
    EXPECT_EQ(Shape(), start);
    EXPECT_FALSE(undoOrRedo(true));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(undoOrRedo(false)) << i;
    EXPECT_EQ(Shape(), end);
    EXPECT_FALSE(undoOrRedo(false));
}

TEST_F(PartsTest, UndoBarsActingAfterTwoUndosAndPlayback)
{
    MakeParts(2, 3);
    CTrack& t = TrackModel.tracks[1];
    const int32_t firstId = t.firstBar->id, midId = t.firstBar->next->id, lastId = t.lastBar->id;
    // Delete the middle bar (recorded), add one at the end (recorded).
    CInkBar* mid = t.firstBar->next;
    t.firstBar->next = mid->next;
    mid->next->prev = t.firstBar;
    mid->next = mid->prev = nullptr;
    UndoStep* s1 = nullptr;
    recordBarDeleted(&s1, 1, mid, firstId, lastId);
    CInkBar* added = insertBar(t.lastBar, false, 1, false, false);
    UndoStep* s2 = nullptr;
    recordBarAdded(&s2, 1, added->id);
    auto ids = [&] {
        std::vector<int32_t> v;
        for (CInkBar* b = t.firstBar; b; b = b->next)
            v.push_back(b->id);
        return v;
    };
    EXPECT_EQ(ids(), (std::vector<int32_t>{firstId, lastId, added->id}));
    EXPECT_TRUE(canUndo());
    EXPECT_FALSE(canRedo());
    PartsPlaying = true;
    EXPECT_FALSE(canUndo());
    EXPECT_FALSE(undoOrRedo(true));
    PartsPlaying = false;
    ASSERT_TRUE(undoOrRedo(true));
    ASSERT_TRUE(undoOrRedo(true));
    EXPECT_EQ(ids(), (std::vector<int32_t>{firstId, midId, lastId}));
    EXPECT_FALSE(canUndo());
    EXPECT_TRUE(canRedo());
    ASSERT_TRUE(undoOrRedo(false));
    EXPECT_EQ(ids(), (std::vector<int32_t>{firstId, lastId}));
    ASSERT_TRUE(undoOrRedo(true));
    // A new action after two undos leaves nothing to redo.
    UndoStep* s3 = nullptr;
    recordPartMoved(&s3, 0, 0);
    EXPECT_FALSE(canRedo());
    EXPECT_EQ(undoStepCount(), 1);
    // A record whose bar is gone refuses its step: the bar it names was freed meanwhile.
    clearUndoHistory();
    UndoStep* s4 = nullptr;
    recordBarAdded(&s4, 1, 987654);
    EXPECT_FALSE(undoOrRedo(true));
    EXPECT_EQ(ids(), (std::vector<int32_t>{firstId, midId, lastId}));
}

TEST_F(PartsTest, BarsWhoseNeighboursAreBothGoneGoAtTheEnd)
{
    MakeParts(1, 3);
    CTrack& t = TrackModel.tracks[0];
    CInkBar* lone = insertBar(t.lastBar, false, 0, false, false);
    t.lastBar = lone->prev;
    t.lastBar->next = nullptr;
    lone->prev = nullptr;
    UndoStep* s = nullptr;
    recordBarDeleted(&s, 0, lone, 424242, 434343);   // neither neighbour exists
    ASSERT_TRUE(undoOrRedo(true));                    // undo of a deletion: it comes back
    EXPECT_EQ(t.lastBar, lone);
    EXPECT_EQ(t.firstBar->next->next->next, lone);    // the rest of the list kept
}

TEST_F(PartsTest, StrokeEditsRoundTripAddedDeletedChangedAndMoved)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].lastBar;
    CInkStroke* a = AddStroke(bar, {{10, 10}, {20, 20}});
    CInkStroke* b = AddStroke(bar, {{30, 30}, {PenLiftMarker, 0}, {40, 40}});
    CInkStroke* c = AddStroke(bar, {{50, 50}, {60, 50}});
    AddStroke(bar, {{70, 70}, {80, 80}});
    ASSERT_TRUE(a && b && c);
    const int32_t width = bar->width;
    const std::string before = StrokeText(bar);
    pushUndoEntry(kCurrentPart, bar, true);
    offsetStroke(b, 5, -3);                      // moved as a whole
    c->points[1].x = 65;                         // changed
    CInkStroke* ref = a;
    removeStroke(bar, &ref, false, false, true); // deleted
    AddStroke(bar, {{90, 90}, {95, 99}});        // added
    bar->width = width + 40;
    const std::string after = StrokeText(bar);
    UndoStep* step = nullptr;
    recordUndoEdit(&step);
    ASSERT_TRUE(step);
    ASSERT_TRUE(undoOrRedo(true));
    EXPECT_EQ(StrokeText(bar), before);
    EXPECT_EQ(bar->width, width);
    ASSERT_TRUE(undoOrRedo(false));
    EXPECT_EQ(StrokeText(bar), after);
    EXPECT_EQ(bar->width, width + 40);
    ASSERT_TRUE(undoOrRedo(true));
    EXPECT_EQ(StrokeText(bar), before);
    // An edit that changed nothing records no step.
    clearUndoHistory();
    pushUndoEntry(kCurrentPart, bar, true);
    UndoStep* none = nullptr;
    recordUndoEdit(&none);
    EXPECT_FALSE(none);
    EXPECT_FALSE(canUndo());
}

TEST_F(PartsTest, RowsSpansAndFlings)
{
    EXPECT_EQ(partAtY(10, false), -1);   // no parts
    int32_t top = 7, bottom = 7;
    partRowSpan(0, &top, &bottom, false);
    EXPECT_EQ(top + bottom, 0);
    MakeParts(3, 2);
    const int32_t h = partRowHeight(0);
    ASSERT_GT(h, 10);
    struct Case {
        int32_t y;
        bool margins;
        int32_t part;
    } cases[] = {
        {0, false, 0}, {h - 1, false, 0}, {h, false, 1}, {3 * h, false, -1}, {-1, false, -1},
        {h + h / 5 - 1, true, -1}, {h + h / 5 - 1, false, 1}, {h + h / 5, true, 1},
        {2 * h - h / 5 - 1, true, 1}, {2 * h - h / 5, true, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(partAtY(c.y, c.margins), c.part) << c.y << (c.margins ? " with margins" : "");
    partRowSpan(2, &top, &bottom, false);
    EXPECT_EQ(top, 2 * h);
    EXPECT_EQ(bottom, 3 * h);

    // A fling 101 ms after the last drag step does not start; at 100 ms it does.
    int reselected = 0;
    static int* counter = nullptr;
    counter = &reselected;
    PartRowsServices().reselectCurrentPart = [] { ++*counter; };
    startFling(10, 50, 101);
    EXPECT_EQ(verticalFlingSpeed(), 0);
    EXPECT_FALSE(isScrollAnimating());
    EXPECT_EQ(reselected, 1);
    startFling(10, -50, 100);   // upward counts as scrolling too
    EXPECT_FLOAT_EQ(verticalFlingSpeed(), -5.0f);
    EXPECT_TRUE(isScrollAnimating());
    EXPECT_TRUE(isDeferredCallScheduled(kCallFlingStep));
    // Steps slow the fling down until a step falls below 4 pixels: then it stops and reselects.
    for (int i = 0; i < 50 && verticalFlingSpeed() != 0; ++i) {
        PartsNow += 10;
        flingStep();
    }
    EXPECT_EQ(verticalFlingSpeed(), 0);
    EXPECT_EQ(reselected, 2);
}

TEST_F(PartsTest, WriterContext)
{
    NotationWriterContext c;
    initWriterContext(&c, nullptr);
    struct Units {
        double distance;
        int32_t ink;
    } units[] = {{-3, -6}, {3, 6}, {0.25, 1}, {-0.25, -1}, {0.2, 0}, {64, 128}};
    for (const Units& u : units)
        EXPECT_EQ(toInkUnits(&c, u.distance), u.ink) << u.distance;
    EXPECT_EQ(advanceCursor(&c, 0, 1, 3), 6);
    EXPECT_EQ(advanceCursor(&c, 0, 1, -10), 0);   // never below 0
    EXPECT_EQ(advanceCursor(&c, 9, 1, 3), 0);     // no such staff
    EXPECT_DOUBLE_EQ(parseDouble(" 2.5x"), 2.5);
    EXPECT_DOUBLE_EQ(parseDouble("none"), -1073741824.0);

    // Clef 1 with two sharps: F and C marked, nothing else; seven flats mark every position.
    c.clefCode[0] = 1;
    c.keyKind = 1;
    c.keyCount = 2;
    computeKeyAccidentals(&c);
    for (int32_t j = 0; j < kStaffPositions; ++j) {
        const int32_t letter = ((4 + j - 16) % 7 + 7) % 7;
        EXPECT_EQ(c.keyAccidentals[0][j], letter == 3 || letter == 0 ? 1 : 0) << j;
    }
    c.keyKind = 2;
    c.keyCount = 7;
    c.clefCode[1] = 9;   // a staff without key accidentals
    computeKeyAccidentals(&c);
    for (int32_t j = 0; j < kStaffPositions; ++j) {
        EXPECT_EQ(c.keyAccidentals[0][j], kKeyFlat) << j;
        EXPECT_EQ(c.keyAccidentals[1][j], 0) << j;
    }

    // Five staves are written as four parts of one group, targets on their second bars; a target
    // without a next bar gets one appended.
    MakeParts(1, 2);
    NotationWriterContext g;
    initWriterContext(&g, nullptr);
    g.staffCount = 5;
    ASSERT_TRUE(setUpTargetParts(&g, false));
    EXPECT_EQ(g.staffCount, 4);
    EXPECT_EQ(inkPartCount(), 5);
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(g.targets[k].part, 1 + k);
        EXPECT_EQ(TrackModel.tracks[1 + k].flags & kTrackContinuesGroup, k > 0 ? kTrackContinuesGroup : 0) << k;
        ASSERT_TRUE(g.targets[k].bar);
        EXPECT_EQ(g.targets[k].bar, TrackModel.tracks[1 + k].firstBar->next);
    }
    CInkBar* before = g.targets[0].bar;
    ASSERT_TRUE(advanceTargetBars(&g));
    EXPECT_EQ(g.targets[0].bar, before->next);
    EXPECT_EQ(TrackModel.tracks[1].lastBar, g.targets[0].bar);
}

} // namespace

// In the Bottom mode the part whose row lies nearest the view's middle becomes current where the
// view is; a part chosen otherwise is brought to the middle, a little above it, at once when asked
// and else through the scroll animation.
TEST_F(PartsTest, TheRowsFollowThePartMadeCurrent)
{
    MakeParts(3, 2);
    HandwritingAreaMode = 1;
    setAreaHeights(200, 200);
    updateScrollLimits();
    const int32_t h = partRowHeight(0);
    const int32_t view = rowsViewHeight();
    ASSERT_GT(h, 10);
    ASSERT_GT(view, 10);
    // The view's middle over part 2's row: part 2 becomes current and the view stays.
    setScrollY(2 * h + h / 2 - view / 2, false);
    const int32_t scrolled = getScrollY();
    selectPartNearestCentre();
    EXPECT_EQ(TrackModel.currentTrack, 2);
    EXPECT_EQ(getScrollY(), scrolled);

    selectHandwritingPart(1, true, false, false);
    EXPECT_EQ(TrackModel.currentTrack, 1);
    int32_t top = 0, bottom = 0;
    partRowSpan(1, &top, &bottom, true);
    EXPECT_EQ(getScrollY(), (top + bottom) / 2 + canvasButtonBarHeight() - (bottom - top) / 8 - view / 2);

    setScrollY(0, false);
    selectHandwritingPart(2, false, false, false);
    EXPECT_EQ(TrackModel.currentTrack, 2);
    EXPECT_EQ(getScrollY(), 0) << "the animation moves the view, step by step";
    EXPECT_TRUE(isDeferredCallScheduled(kCallScrollStep));
    for (int i = 0; i < 40 && isDeferredCallScheduled(kCallScrollStep); ++i) {
        PartsNow += 10;
        cancelDeferredCall(kCallScrollStep);
        scrollAnimationStep();
    }
    partRowSpan(2, &top, &bottom, true);
    EXPECT_EQ(getScrollY(), (top + bottom) / 2 + canvasButtonBarHeight() - (bottom - top) / 8 - view / 2);
}

namespace {

// Where the writing area lies over the current part's row, the row (and so the area) is as high
// as the staff row drawn in it, at every zoom: one staff 600 row units, two staves 1,012, at the
// row scale.
TEST_F(PartsTest, AnOverlaidRowIsAsHighAsItsDrawnStaves)
{
    static double Zoom = 1;
    MakeOneStaffAndTwoStaffParts(Zoom);
    setHandwritingAreaMode(2);
    for (double z : {1.0, 3.0}) {
        Zoom = z;
        for (int32_t part : {0, 1}) {
            const int32_t row = staffRowOfPart(part);
            EXPECT_EQ(partRowHeight(part), static_cast<int32_t>(staffRowHeight(row) * staffRowScale(row) + 0.5))
                << "zoom " << z << " part " << part;
        }
        syncAreaToCurrentPart();
        EXPECT_EQ(handwritingAreaHeight(), static_cast<int32_t>(600 * staffRowScale(1) + 0.5)) << z;
    }
}

// With the writing strip at the top or the bottom, the score area stacks the parts' rows at the
// strip's scale, the scale their staves are drawn at: a one-staff row and a piano's two-staff row
// are each as high as the strip's ink, whatever the zoom, and a score area twice the strip's height
// shows both rows whole. At the bare zoom the rows stood 600 or 1,012 times the zoom high (a piano
// 2,024 pixels at the strip modes' zoom of 2) over staves drawn a few tens of pixels high, so the
// second part lay out of sight and a tap below the first staff still fell on its row.
TEST_F(PartsTest, AStripModeRowIsAsHighAsItsStavesAreDrawn)
{
    static double Zoom = 1;
    MakeOneStaffAndTwoStaffParts(Zoom);
    struct Case {
        uint8_t mode;
        double zoom;
    } cases[] = {{0, 2.0}, {0, 1.0}, {1, 2.0}, {1, 3.0}};
    for (const Case& c : cases) {
        HandwritingAreaMode = c.mode;
        setAreaHeights(180, 180);
        Zoom = c.zoom;
        ASSERT_GE(rowsViewHeight(), 2 * handwritingAreaHeight()) << int(c.mode);
        const int32_t ink = inkAreaHeight();
        for (int32_t part : {0, 1}) {
            const int32_t row = staffRowOfPart(part);
            int32_t top = 0, bottom = 0;
            partRowSpan(part, &top, &bottom, false);
            EXPECT_NEAR(bottom - top, ink, 1) << "mode " << int(c.mode) << " zoom " << c.zoom << " part " << part;
            // The lowest staff line drawn lies inside the row, not far above its end.
            const int32_t lastLine = static_cast<int32_t>(staffBottomY(1, row) * staffRowScale(row) + 0.5);
            EXPECT_LT(lastLine, bottom - top) << "mode " << int(c.mode) << " part " << part;
            EXPECT_GT(lastLine, (bottom - top) / 2) << "mode " << int(c.mode) << " part " << part;
        }
        setScrollY(0, false);
        EXPECT_TRUE(isPartRowVisible(1, true)) << "mode " << int(c.mode) << " zoom " << c.zoom;
        EXPECT_EQ(partAtY(inkAreaHeight() + 1, false), 1) << "mode " << int(c.mode);
    }
}

} // namespace

namespace {

// A new part's header bar is marked for recognition: only its notation carries the clef, key and
// time signature to the typeset strip (the new part showed no clef until then) and to playback.
// Its other bars wait for ink.
TEST_F(PartsTest, ANewPartsHeaderBarIsRecognised)
{
    ASSERT_TRUE(addHandwritingPart(0, 1, nullptr, true, false, u"Violin", nullptr, -1));
    const CInkBar* header = TrackModel.tracks[TrackModel.currentTrack].firstBar;
    ASSERT_TRUE(header && header->next);
    EXPECT_TRUE(header->barFlags & BarNeedsRecognition);
    EXPECT_FALSE(header->next->barFlags & BarNeedsRecognition);
}

// Whether the thread sleeps waiting on a lock (a futex), read from /proc.
bool SleepsOnALock(long thread)
{
    const std::string task = "/proc/self/task/" + std::to_string(thread);
    std::string stat;
    std::getline(std::ifstream(task + "/stat"), stat);
    const std::size_t name = stat.rfind(')');
    long call = -1;
    return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'S' &&
           std::ifstream(task + "/syscall") >> call && call == SYS_futex;
}

// A part chosen while the worker builds a bar's notation. The worker appends its temporary parts
// under the score lock and then takes back every part from the first of them on; a part counted
// and inserted beside them went with them, and the user's choice was lost.
TEST_F(PartsTest, APartAddedWhileTheWorkerHoldsItsTemporaryPartsIsKept)
{
    MakeParts(1, 2);
    SetName(0, u"Flute");
    std::atomic<bool> held{false};
    bool waitedFor = false;
    const long mainThread = ::syscall(SYS_gettid);
    std::thread worker([&held, &waitedFor, mainThread] {
        MutexGuard guard(HandScoreLock);
        const uint32_t first = TrackModel.trackCount;
        XHAddTrack(first, 1, false, false, -1);
        held = true;
        // Kept until the main thread's choice has arrived and waits for the lock (its first wait on
        // one), so that it comes while the temporary part is there however slow that thread runs.
        for (int i = 0; i < 10000 && !waitedFor; ++i) {
            waitedFor = SleepsOnALock(mainThread);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (uint32_t t = TrackModel.trackCount; t-- > first;)
            XHRemoveTrack(t, true);
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool added = addHandwritingPart(1, 1, nullptr, true, false, u"Violin", nullptr, -1);
    worker.join();
    ASSERT_TRUE(waitedFor) << "the main thread's choice never came to wait for the worker's lock";
    ASSERT_TRUE(added);
    ASSERT_EQ(inkPartCount(), 2);
    EXPECT_EQ(Name(0), u"Flute");
    EXPECT_EQ(Name(1), u"Violin");
    EXPECT_EQ(TrackModel.currentTrack, 1);
    EXPECT_NE(TrackModel.tracks[1].firstBar, nullptr);
}

} // namespace
