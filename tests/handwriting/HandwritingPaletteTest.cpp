// The symbol palette: its layout, what a tap on each kind of place does, the drum kit's disabled
// entries, arrow taps, flings and the time signature dropped into every part.
#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingPaintingServices.h"
#include "handwriting/HandwritingPalette.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingUndo.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkSelection.h"
#include "handwriting/input/InkSymbols.h"
#include "handwriting/input/InkSymbolTemplates.h"
#include "handwriting/input/InterpPayloads.h"
#include "input/InkTestSupport.h"
#include "input/PenTestSupport.h"
#include "input/PresetTestSupport.h"
#include "platform/Folders.h"
#include "platform/TChar.h"
#include "score/InstrumentDictionary.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace {

int32_t PaletteNow = 0;
int32_t UndoEdits = 0;
int32_t PaletteViewWidth = 1000;

class PaletteTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        resetSymbolPalette();
        resetDeferredCalls();
        resetPaintingServices();
        PaletteNow = 10000;
        UndoEdits = 0;
        PaletteViewWidth = 1000;
        ViewServices().nowMs = [] { return PaletteNow; };
        ViewServices().viewFrame = [](int32_t* w, int32_t* h) {
            *w = PaletteViewWidth;
            *h = 600;
        };
        InkServices().recordUndoEdit = [] { ++UndoEdits; };
        MakeParts(2, 3);
        layoutSymbolPalette();
        updatePaletteEnabled();
    }
    void TearDown() override
    {
        resetSymbolPalette();
        resetDeferredCalls();
        resetPaintingServices();
        SetInstrumentDictionaryFile(nullptr);
        InkTest::TearDown();
    }
    static const PaletteEntry& Entry(uint8_t code)
    {
        for (const PaletteEntry* e = SymbolPaletteTable; e->code; ++e)
            if (e->code == code)
                return *e;
        static PaletteEntry none;
        return none;
    }
    // Runs the strip's animation to its end.
    static void FinishAnimation(int strip)
    {
        PaletteNow += 500;
        paletteScrollStep(strip);
    }
};

TEST_F(PaletteTest, EntriesLieSixUnitsApartWithThinSeparators)
{
    int upper = 0, lower = 0;
    for (const PaletteEntry* e = SymbolPaletteTable; e->code; ++e)
        (e->strip == 1 ? upper : lower)++;
    EXPECT_EQ(upper, 24);
    EXPECT_EQ(lower, 21);
    struct Case {
        int index;
        uint8_t code;
        int32_t left, right;
    };
    const Case cases[] = {{0, 1, 6, 50}, {1, 2, 56, 100}, {4, 73, 206, 208}, {5, 31, 214, 258}, {24, 71, 6, 50}};
    for (const Case& c : cases) {
        const PaletteEntry& e = SymbolPaletteTable[c.index];
        EXPECT_EQ(e.code, c.code) << c.index;
        EXPECT_EQ(e.left, c.left) << c.index;
        EXPECT_EQ(e.right, c.right) << c.index;
        EXPECT_EQ(e.bottom - e.top, 44) << c.index;
    }
    // 20 entries and 4 separators: 1032 units, 32 beyond a 1000-unit view.
    EXPECT_EQ(PaletteStripState(0).extent, 1032);
    EXPECT_EQ(PaletteStripState(0).maxScroll, 32);
}

TEST_F(PaletteTest, WhatATapDoesDependsOnWhereItFalls)
{
    struct Case {
        const char* where;
        int strip;
        int32_t x;
        bool used;
        int32_t undoEdits;
    };
    const Case cases[] = {
        {"left arrow area of an unscrolled strip: the first entry", 0, 10, true, 1},
        {"a separator", 0, 207, false, 0},
        {"the gap between two entries", 0, 52, false, 0},
        {"past the last entry", 1, 990, false, 0},
        {"a clef", 1, Entry(14).left + 2, false, 0},
        {"a key signature", 1, Entry(16).left + 2, false, 0},
        {"a time signature", 1, Entry(15).left + 2, false, 0},
        {"an ornament", 1, Entry(67).left + 2, true, 1},
    };
    for (const Case& c : cases) {
        UndoEdits = 0;
        EXPECT_EQ(onPaletteTap(c.x, c.strip), c.used) << c.where;
        EXPECT_EQ(UndoEdits, c.undoEdits) << c.where;
        EXPECT_EQ(paletteScrollOf(c.strip), 0) << c.where;
    }
}

TEST_F(PaletteTest, ADrumKitCannotTakeAClefOrAKeySignature)
{
    SetInstrumentDictionaryFile(Utf8ToWide((std::string(VT_RESOURCE_DIR) + "/GeneralMIDI.txt").c_str()).c_str());
    struct Case {
        const char* name;
        bool kit;
    };
    for (const Case& c : {Case{"Drum Kit", true}, Case{"Snare Drum", false}, Case{"Flute", false}}) {
        const std::u16string name = Utf8ToWide(c.name);
        std::copy(name.begin(), name.end() + 1, TrackModel.tracks[0].name);
        updatePaletteEnabled();
        EXPECT_EQ(isDrumKitPart(-1), c.kit) << c.name;
        EXPECT_EQ(paletteHitTest(Entry(14).left + 2, 1), c.kit ? 0 : 14) << c.name;
        EXPECT_EQ(paletteHitTest(Entry(16).left + 2, 1), c.kit ? 0 : 16) << c.name;
        EXPECT_EQ(paletteHitTest(Entry(15).left + 2, 1), 15) << c.name;
    }
}

TEST_F(PaletteTest, AnArrowTapScrolls176UnitsWithinTheStrip)
{
    PaletteViewWidth = 400;
    layoutSymbolPalette();
    const int32_t max = PaletteStripState(0).maxScroll;
    ASSERT_EQ(max, 1032 - 400);
    struct Step {
        int32_t x;
        int32_t scrollAfter;
    };
    const Step steps[] = {{395, 176}, {395, 352}, {10, 176}, {10, 0}, {10, 0}};
    for (const Step& s : steps) {
        const int32_t before = paletteScrollOf(0);
        onPaletteTap(s.x, 0);
        if (before != s.scrollAfter) {
            EXPECT_TRUE(isDeferredCallScheduled(kCallPaletteStep0));
            FinishAnimation(0);
        }
        EXPECT_EQ(paletteScrollOf(0), s.scrollAfter) << s.x;
    }
    // Near the end the step is cut at the strip's last position.
    setPaletteScroll(0, 600, true);
    EXPECT_TRUE(onPaletteTap(395, 0));
    FinishAnimation(0);
    EXPECT_EQ(paletteScrollOf(0), max);
    // At the end the right arrow area is an ordinary place again.
    EXPECT_FALSE(onPaletteTap(395, 0));
}

TEST_F(PaletteTest, AFlingNeedsARecentMoveAndEndsBelowFourUnitsAStep)
{
    PaletteViewWidth = 400;
    layoutSymbolPalette();
    setPaletteScroll(0, 300, true);
    startPaletteFling(0, 100, 300, 150);   // the last move 150 ms old
    EXPECT_FALSE(isDeferredCallScheduled(kCallPaletteFling0));
    EXPECT_EQ(PaletteStripState(0).flingSpeed, 0);

    struct Case {
        int32_t distance;       // over 1000 ms, stepped after 100 ms
        int32_t scrollAfter;
        bool goesOn;
    };
    for (const Case& c : {Case{30, 300, false}, Case{40, 296, true}, Case{-50, 305, true}}) {
        setPaletteScroll(0, 300, true);
        startPaletteFling(0, 1000, c.distance, 50);
        EXPECT_TRUE(isDeferredCallScheduled(kCallPaletteFling0)) << c.distance;
        cancelDeferredCall(kCallPaletteFling0);
        PaletteNow += 100;
        paletteFlingStep(0);
        EXPECT_EQ(paletteScrollOf(0), c.scrollAfter) << c.distance;
        EXPECT_EQ(isDeferredCallScheduled(kCallPaletteFling0), c.goesOn) << c.distance;
        EXPECT_EQ(PaletteStripState(0).flingSpeed != 0, c.goesOn) << c.distance;
        stopPaletteScroll(0);
    }
}

TEST_F(PaletteTest, ADroppedTimeSignatureGoesIntoEveryPartAtTheBarsIndex)
{
    UseBuiltInTemplateList(kPresetTemplateCount);
    ASSERT_EQ(inkPartCount(), 2);
    CInkBar* current = TrackModel.tracks[0].currentBar;
    const int32_t index = barIndexInPart(0, current);
    EXPECT_TRUE(dropPaletteSymbol(15, 200, 300));
    for (int32_t p = 0; p < inkPartCount(); ++p) {
        CInkBar* bar = barAtIndex(p, index);
        ASSERT_NE(bar, nullptr) << p;
        CInkStroke* s = findSymbolStroke(bar, InkSymbolTimeSignature, 0, -1);
        ASSERT_NE(s, nullptr) << p;
        const auto* time = static_cast<const InkTimeSigPayload*>(s->symbol->payload);
        EXPECT_EQ(time->numerator, 4) << p;
        EXPECT_EQ(time->denominator, 4) << p;
        EXPECT_TRUE(s->flags & StrokeSelected) << p;
        // The other bars of the part are left alone.
        EXPECT_EQ(findSymbolStroke(barAtIndex(p, index == 0 ? 1 : 0), InkSymbolTimeSignature, 0, -1), nullptr) << p;
    }
    freePredefinedSymbols();
}

// A clef, key or time signature dropped into a bar leaves the bars it went into to be read again,
// and, for a clef or a time signature, which hold on, the bars after them; a key signature marks
// its own bar, as deleting one does. Before, no bar was marked and none reached the bars' notation
// until something else made them be read.
TEST_F(PaletteTest, ADroppedClefOrSignatureLeavesItsBarsAndTheFollowingOnesToBeReadAgain)
{
    UseBuiltInTemplateList(kPresetTemplateCount);
    struct Case {
        int32_t code;
        bool everyPart, following;
    };
    for (const Case& c : {Case{14, false, true}, Case{15, true, true}, Case{16, true, false}}) {
        for (int32_t p = 0; p < inkPartCount(); ++p)
            for (CInkBar* b = TrackModel.tracks[p].firstBar; b; b = b->next) {
                clearBarStrokes(b);
                b->barFlags &= ~BarNeedsRecognition;
            }
        CInkBar* current = barAtIndex(0, 1);
        TrackModel.tracks[0].currentBar = current;
        ASSERT_TRUE(dropPaletteSymbol(c.code, 200, 300)) << c.code;
        for (int32_t p = 0; p < inkPartCount(); ++p) {
            const bool written = p == 0 || c.everyPart;
            EXPECT_FALSE(barAtIndex(p, 0)->barFlags & BarNeedsRecognition) << c.code << " part " << p;
            EXPECT_EQ(bool(barAtIndex(p, 1)->barFlags & BarNeedsRecognition), written) << c.code << " part " << p;
            EXPECT_EQ(bool(barAtIndex(p, 2)->barFlags & BarNeedsRecognition), written && c.following) << c.code << " part " << p;
        }
    }
    freePredefinedSymbols();
}

// A symbol dropped from the palette and then moved takes its meaning with it: the rest's or
// accidental's payload, from which the bar's reading places it, stands where its ink now is.
// Before, the payload stayed where the symbol had first been dropped.
TEST_F(PaletteTest, ADroppedSymbolMovedTakesItsPlaceInTheReadingWithIt)
{
    UseBuiltInTemplateList(kPresetTemplateCount);
    struct Case {
        int32_t code;
        int32_t dx, dy;
    } cases[] = {{53, -100, 0}, {51, 40, -20}, {31, 60, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CInkBar* current = barAtIndex(0, 1);
        clearBarStrokes(current);
        TrackModel.tracks[0].currentBar = current;
        ASSERT_TRUE(dropPaletteSymbol(c.code, 200, 300));
        CInkStroke* s = current->lastStroke;
        ASSERT_TRUE(s && s->itemCount == 1 && s->items[0]->payload);
        moveStrokes(c.dx, c.dy, current, false, true, false, true);
        const CInterpItem* it = s->items[0];
        const InkRect payload = isRestItemKind(it->kind) ? static_cast<const RestPayload*>(it->payload)->rect
                                                         : static_cast<const MarkPayload*>(it->payload)->rect;
        EXPECT_EQ(payload.left, it->rect.left);
        EXPECT_EQ(payload.top, it->rect.top);
        EXPECT_EQ(payload.right, it->rect.right);
    }
    freePredefinedSymbols();
}

// The pen on the palette's bands while the object tool is current: a tap on a strip's arrow
// scrolls that strip, in the Top mode (the upper band inside the area) and overlaid (the lower
// band just below the area), and picks no part. Nothing led the pen there before: in the overlaid
// modes a press on a band picked the part under it, in the strip modes it wrote into the bar.
TEST_F(PaletteTest, APenTapOnABandsArrowScrollsItsStrip)
{
    PaletteViewWidth = 400;
    layoutSymbolPalette();
    const uint8_t keptMode = HandwritingAreaMode;
    struct Case {
        uint8_t mode;
        int strip;
    } cases[] = {{0, 0}, {2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        resetPenInput();
        PenInputHooks().currentTool = [] { return 26; };
        HandwritingAreaMode = c.mode;
        setPaletteScroll(c.strip, 0, true);
        TrackModel.currentTrack = 0;
        const int32_t max = PaletteStripState(c.strip).maxScroll;
        ASSERT_GT(max, 0);
        // Where the band is drawn: in the Top mode the upper one under the button bar.
        const int32_t areaY = c.strip == 0 ? canvasButtonBarHeight() + 10 : handwritingAreaHeight() - canvasButtonBarHeight() + 10;
        const int32_t y = areaY + (c.mode < 2 ? 0 : handwritingAreaTop());
        const int32_t x = getScrollX() + PaletteViewWidth - 5;
        EXPECT_TRUE(onPenPress(x, y, 1));
        EXPECT_TRUE(onPenRelease());
        FinishAnimation(c.strip);
        EXPECT_EQ(paletteScrollOf(c.strip), std::min(176, max));
        EXPECT_EQ(TrackModel.currentTrack, 0);
        EXPECT_EQ(UndoEdits, 0);   // an arrow changes no ink
    }
    HandwritingAreaMode = keptMode;
    resetPenInput();
}


// The object tool's pen in the Top mode: a strip scrolled by dragging along it and flung, and
// entries dragged out of their strip onto the rows.
class PalettePenTest : public PaletteTest
{
protected:
    void SetUp() override
    {
        PaletteTest::SetUp();
        keptMode = HandwritingAreaMode;
        setHandwritingAreaMode(0);
        setHandwritingAreaHeight(300);
        resetPenInput();
        PenInputHooks().currentTool = [] { return 26; };
        layoutSymbolPalette();
    }
    void TearDown() override
    {
        resetPenInput();
        clearUndoHistory();
        HandwritingAreaMode = keptMode;
        PaletteTest::TearDown();
    }
    static void Drag(std::initializer_list<InkPoint> points) { PressAndDrag(points, PaletteNow); }
    // The middle of a bar's row, in the view (the rows start under the button bar).
    static InkPoint MiddleOf(const CInkBar* bar)
    {
        InkPoint left{};
        barLeftX(&left, 0, bar);
        const double s = staffRowScale(99999);
        return InkPoint{static_cast<int32_t>(std::lround((left.x + bar->width / 2) * s)),
                        static_cast<int32_t>(std::lround(staffRowHeight(99999) / 2 * s)) + canvasButtonBarHeight()};
    }
    uint8_t keptMode = 0;
};

// Dragged along, a strip follows the pen once the pen has gone the palette's drag distance, and
// let go it goes on with the pen's last step. A press on a band that moved did nothing before.
TEST_F(PalettePenTest, AStripDraggedAlongFollowsThePenAndGoesOnWhenLetGo)
{
    PaletteViewWidth = 400;
    layoutSymbolPalette();
    ASSERT_GT(PaletteStripState(0).maxScroll, 120);
    const int32_t x0 = getScrollX() + 300, y = canvasButtonBarHeight() + 10;
    Drag({{x0, y}, {x0 - 20, y}, {x0 - 40, y}, {x0 - 60, y}, {x0 - 80, y}, {x0 - 100, y}, {x0 - 120, y}});
    EXPECT_EQ(paletteScrollOf(0), 60) << "the 60 units after the decision";
    EXPECT_TRUE(onPenRelease());
    EXPECT_TRUE(isDeferredCallScheduled(kCallPaletteFling0));
    cancelDeferredCall(kCallPaletteFling0);
    PaletteNow += 10;
    paletteFlingStep(0);
    EXPECT_GT(paletteScrollOf(0), 60) << "the strip goes on the way the pen went";
    EXPECT_FALSE(hasSelectedStroke(false));
    for (const CInkBar* b = TrackModel.tracks[0].firstBar; b; b = b->next)
        EXPECT_EQ(b->firstStroke, nullptr) << "a scrolled strip writes nothing";
    stopPaletteScroll(0);
}

// An entry dragged out of its strip onto the rows is placed as a selected symbol in the bar where
// the pen lets it go, as one undo step: a preset mark, a clef, and entries whose ink is their
// picture (an accidental, a note head). Before, the drag did nothing; a dropped clef was reported
// as not placed, and the entries without a preset symbol had no ink to place.
TEST_F(PalettePenTest, AnEntryDraggedOntoTheRowsIsPlacedInTheBarWhereThePenLetsGo)
{
    SetProgramFoldersForTests(nullptr, VT_RESOURCE_DIR);
    SetUpFolders();
    ASSERT_TRUE(loadPredefinedSymbols());
    const auto symbolOf = [](uint8_t type) {
        return [type](const CInkStroke* s) { return s->symbol && s->symbol->type == type; };
    };
    const auto itemOf = [](uint8_t kind) {
        return [kind](const CInkStroke* s) { return !s->symbol && s->itemCount == 1 && s->items[0]->kind == kind; };
    };
    struct Case {
        uint8_t code;
        std::function<bool(const CInkStroke*)> placed;
        bool onItsStaff;   // stands where the staff puts it, whatever the pen's height
    };
    const Case cases[] = {{66, symbolOf(InkSymbolOrnament), false},
                          {14, symbolOf(InkSymbolClef), true},
                          {32, itemOf(6), false},
                          {1, itemOf(1), false}};
    const int32_t staffTop = staffTopY(0, staffRowOfPart(0));
    const int32_t staffBottom = staffTop + static_cast<int32_t>(4 * currentStaffSpacing());
    // Bars wide enough that every entry of the strips lies over one.
    for (int32_t p = 0; p < inkPartCount(); ++p)
        for (CInkBar* b = TrackModel.tracks[p].firstBar->next; b; b = b->next)
            b->width = 1200;
    CInkBar* target = barAtIndex(0, 1);
    ASSERT_NE(target, nullptr);
    const InkPoint end = MiddleOf(target);
    ASSERT_LT(end.y, handwritingAreaHeight() - canvasButtonBarHeight() - kPaletteBandHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        const PaletteEntry& e = Entry(c.code);
        const int upper = e.strip == 1;
        const int32_t x = getScrollX() + (e.left + e.right) / 2;
        // The bands as drawn in the Top mode: the upper under the button bar, the lower at the
        // bottom of the area.
        const int32_t bandY = upper ? canvasButtonBarHeight() + 10 : handwritingAreaHeight() - 10;
        ASSERT_LT(x - getScrollX(), PaletteViewWidth);
        const int32_t steps = undoStepCount();
        std::vector<const CInkStroke*> before;
        for (const CInkStroke* s = target->firstStroke; s; s = s->next)
            before.push_back(s);
        // Out of the band, where the entry is dropped, then on to the bar and over the staff.
        const int32_t out = bandY + (upper ? 60 : -60);
        Drag({{x, bandY}, {x, bandY + (upper ? 30 : -30)}, {x, out}, {x, end.y}, {(x + end.x) / 2, end.y},
              {end.x, end.y - 50}});
        PaletteNow += 100;   // held still before it is let go: no flick
        EXPECT_TRUE(onPenRelease());
        EXPECT_EQ(TrackModel.tracks[0].currentBar, target);
        int placed = 0;
        for (const CInkStroke* s = target->firstStroke; s; s = s->next)
            if (std::find(before.begin(), before.end(), s) == before.end()) {
                placed += c.placed(s);
                EXPECT_TRUE(s->flags & StrokeSelected);
                InkRect box{};
                getStrokeBounds(s, InkPoint{}, &box, false, false);
                if (c.onItsStaff) {
                    EXPECT_LE(box.top, staffTop) << "over the whole staff";
                    EXPECT_GE(box.bottom, staffBottom) << "over the whole staff";
                }
            }
        EXPECT_EQ(placed, 1);
        EXPECT_EQ(undoStepCount(), steps + 1);
        for (const CInkBar* b = TrackModel.tracks[0].firstBar; b; b = b->next)
            if (b != target) {
                EXPECT_EQ(b->firstStroke, nullptr) << "bar " << barIndexInPart(0, b);
            }
        clearStrokeSelection(false);
        PaletteNow += 1000;
    }
    freePredefinedSymbols();
    SetProgramFoldersForTests(nullptr, nullptr);
    SetUpFolders();
}

// An entry dragged onto the rows stays where it is let go on them, however low on the staff, its
// bar left to be read with it, and goes again when let go on a band or on the button bar. Before,
// one let go in the rows' lowest strip, as high as the button bar, just above the lower band, was
// deleted: the ink area's test measured the rows from the area's top; and the bar of one that
// stayed was not read again, so the entry never reached the bar's notation.
TEST_F(PalettePenTest, AnEntryLetGoOnTheRowsStaysAndOnABandOrTheButtonBarGoes)
{
    SetProgramFoldersForTests(nullptr, VT_RESOURCE_DIR);
    SetUpFolders();
    ASSERT_TRUE(loadPredefinedSymbols());
    InkServices().selectedCanvasTool = [] { return 26; };
    for (CInkBar* b = TrackModel.tracks[0].firstBar->next; b; b = b->next)
        b->width = 1200;
    CInkBar* target = barAtIndex(0, 1);
    ASSERT_NE(target, nullptr);
    const int32_t endX = MiddleOf(target).x, bar = canvasButtonBarHeight(), height = handwritingAreaHeight();
    ASSERT_GT(bar, 0);
    const PaletteEntry& e = Entry(32);
    const bool upper = e.strip == 1;
    const int32_t x = getScrollX() + (e.left + e.right) / 2;
    ASSERT_LT(x - getScrollX(), PaletteViewWidth);
    const int32_t bandY = upper ? bar + 10 : height - 10;
    struct Case {
        const char* where;
        int32_t y;
        bool stays;
    } cases[] = {
        {"just under the upper band", bar + kPaletteBandHeight + 2, true},
        {"just above the lower band, in the rows' lowest strip", height - kPaletteBandHeight - 3, true},
        {"on the lower band", height - 10, false},
        {"on the upper band", bar + 10, false},
        {"on the button bar", bar / 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const auto strokes = [] {
            int32_t n = 0;
            for (const CInkBar* b = TrackModel.tracks[0].firstBar; b; b = b->next)
                for (const CInkStroke* s = b->firstStroke; s; s = s->next)
                    ++n;
            return n;
        };
        const int32_t before = strokes();
        for (CInkBar* b = TrackModel.tracks[0].firstBar; b; b = b->next)
            b->barFlags &= ~BarNeedsRecognition;
        const int32_t out = bandY + (upper ? 60 : -60);
        Drag({{x, bandY}, {x, bandY + (upper ? 30 : -30)}, {x, out}, {x, c.y}, {(x + endX) / 2, c.y}, {endX, c.y}});
        PaletteNow += 100;   // held still before it is let go: no flick
        EXPECT_TRUE(onPenRelease());
        EXPECT_EQ(strokes(), before + (c.stays ? 1 : 0));
        if (c.stays) {
            EXPECT_EQ(TrackModel.tracks[0].currentBar, target);
            EXPECT_TRUE(target->barFlags & BarNeedsRecognition) << "the bar is read with its new symbol";
        }
        clearStrokeSelection(false);
        PaletteNow += 1000;
    }
    freePredefinedSymbols();
    SetProgramFoldersForTests(nullptr, nullptr);
    SetUpFolders();
}

// An entry let go on the rows past the part's last bar goes into the last bar, which widens to
// hold it, as the bar it stands beside. Before, it went into the part's first bar far beyond that
// bar's end: it showed where it was let go, but was read as the first bar's, and the typeset strip
// drew it at the first bar's end under the final bar line (of two rests one was hidden there).
TEST_F(PalettePenTest, AnEntryLetGoPastTheLastBarGoesIntoTheLastBar)
{
    SetProgramFoldersForTests(nullptr, VT_RESOURCE_DIR);
    SetUpFolders();
    ASSERT_TRUE(loadPredefinedSymbols());
    CInkBar* first = TrackModel.tracks[0].firstBar;
    CInkBar* last = TrackModel.tracks[0].lastBar;
    ASSERT_NE(first, last);
    // Short bars: the entry leaves its strip, and is dropped, past the last bar's end already.
    for (CInkBar* b = first; b; b = b->next)
        b->width = 100;
    InkPoint left{};
    barLeftX(&left, 0, last);
    const double scale = staffRowScale(99999);
    const int32_t lastEnd = static_cast<int32_t>(std::lround((left.x + last->width) * scale));
    const PaletteEntry& e = Entry(55);
    ASSERT_EQ(e.strip, 1);
    const int32_t x = getScrollX() + (e.left + e.right) / 2, endX = x + 40;
    ASSERT_GT(x, lastEnd + 20);
    ASSERT_LT(endX - getScrollX(), PaletteViewWidth);
    const int32_t endY = MiddleOf(last).y;
    const int32_t bandY = canvasButtonBarHeight() + 10;
    Drag({{x, bandY}, {x, bandY + 30}, {x, bandY + 60}, {x, endY}, {(x + endX) / 2, endY}, {endX, endY}});
    PaletteNow += 100;   // held still before it is let go: no flick
    EXPECT_TRUE(onPenRelease());
    EXPECT_EQ(first->firstStroke, nullptr) << "the first bar took the entry";
    ASSERT_NE(last->firstStroke, nullptr);
    EXPECT_EQ(TrackModel.tracks[0].currentBar, last);
    InkRect box{};
    getStrokeBounds(last->lastStroke, InkPoint{}, &box, false, false);
    EXPECT_LE(box.right, last->width) << "the last bar holds its entry";
    EXPECT_TRUE(last->barFlags & BarNeedsRecognition);
    freePredefinedSymbols();
    SetProgramFoldersForTests(nullptr, nullptr);
    SetUpFolders();
}

} // namespace

namespace {

// A mark tapped while a note head is selected goes over that note as ink of its own (a pedal mark
// under the staff), and the head stays a note. Before, the head's own ink became the mark: the note
// was gone and nothing new was shown.
TEST_F(PaletteTest, AMarkTappedOnASelectedHeadGoesOverTheNoteWhichStaysANote)
{
    SetProgramFoldersForTests(nullptr, VT_RESOURCE_DIR);
    SetUpFolders();
    ASSERT_TRUE(loadPredefinedSymbols());
    struct Case {
        uint8_t code;
        uint8_t type;
        bool below;
    };
    for (const Case& c : {Case{66, InkSymbolOrnament, false}, Case{63, InkSymbolOrnament, true}}) {
        SCOPED_TRACE(int(c.code));
        CInkBar* bar = TrackModel.tracks[0].currentBar;
        const int32_t top = staffTopY(0, staffRowOfPart(0));
        const auto sp = static_cast<int32_t>(currentStaffSpacing());
        const int32_t hx = 300, hy = top + 5 * sp / 2;
        CInkStroke* head = AddStroke(bar, {{hx - sp / 2, hy}, {hx, hy - sp / 2}, {hx + sp / 2, hy}, {hx, hy + sp / 2}});
        ASSERT_NE(head, nullptr);
        AddItem(head, 1, 1, 0, hx - sp / 2, hx + sp / 2);
        head->flags |= StrokeSelected;
        UndoEdits = 0;
        EXPECT_TRUE(onPaletteTap(Entry(c.code).left + 2, 1));
        EXPECT_EQ(head->symbol, nullptr) << "the head's ink became the mark";
        ASSERT_EQ(head->itemCount, 1);
        EXPECT_EQ(head->items[0]->kind, 1);
        EXPECT_FALSE(head->flags & StrokeSelected);
        const CInkStroke* mark = head->next;
        ASSERT_NE(mark, nullptr) << "no mark was written";
        ASSERT_NE(mark->symbol, nullptr);
        EXPECT_EQ(mark->symbol->type, c.type);
        EXPECT_TRUE(mark->flags & StrokeSelected);
        InkRect box{};
        getStrokeBounds(mark, InkPoint{}, &box, false, false);
        EXPECT_LT(box.left, hx);
        EXPECT_GT(box.right, hx);
        if (c.below)
            EXPECT_GT(box.top, top + 4 * sp) << "under the staff";
        else
            EXPECT_LT(box.bottom, top) << "over the staff";
        EXPECT_EQ(UndoEdits, 1);
        clearStrokeSelection(false);
    }
    freePredefinedSymbols();
    SetProgramFoldersForTests(nullptr, nullptr);
    SetUpFolders();
}

} // namespace
