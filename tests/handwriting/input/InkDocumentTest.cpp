// The ink document: bar and stroke lists at their edges, ids, copies, bounds and the time signature
// in force, and a worker that holds a bar while it is being deleted.
#include "InkTestSupport.h"

#include "platform/Tasks.h"

#include <atomic>
#include <thread>

namespace {

using InkDocumentTest = InkTest;

TEST_F(InkDocumentTest, AnInsertIntoAnEmptyPartIsItsFirstAndLastBar)
{
    for (bool before : {true, false}) {
        SCOPED_TRACE(before ? "before" : "after");
        resetInkParts();
        XHAddTrack(TrackModel, 0, 1, false, false, -1, false);
        TrackModel.currentTrack = 0;
        CInkBar* bar = insertBar(nullptr, before, kCurrentPart, false, false);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(TrackModel.tracks[0].firstBar, bar);
        EXPECT_EQ(TrackModel.tracks[0].lastBar, bar);
        EXPECT_EQ(bar->width, 450);
        EXPECT_EQ(bar->staffCount, 1u);
        EXPECT_EQ(bar->prev, nullptr);
        EXPECT_EQ(bar->next, nullptr);
    }
    // No current part: nothing is made.
    TrackModel.currentTrack = -1;
    EXPECT_EQ(insertBar(nullptr, false, kCurrentPart, false, false), nullptr);
}

TEST_F(InkDocumentTest, DeletingTheOnlyOrTheLastSecondBarKeepsItWithItsBarlineMarked)
{
    struct Case {
        int32_t bars;
        int32_t target;     // index of the bar deleted, which is also the last
    } cases[] = {{1, 0}, {2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bars);
        resetInkParts();
        MakeParts(1, c.bars, true);
        CInkBar* bar = barAtIndex(0, c.target);
        AddStroke(bar, {{10, 200}, {100, 300}});
        ASSERT_EQ(StrokeCount(bar), 2);
        EXPECT_TRUE(deleteBar(0, bar, false, false, false));
        EXPECT_EQ(barAtIndex(0, c.target), bar);
        ASSERT_EQ(StrokeCount(bar), 1);
        EXPECT_TRUE(isBarlineStroke(bar->firstStroke));
        EXPECT_TRUE(bar->barFlags & BarNeedsRecognition);
    }
}

TEST_F(InkDocumentTest, DeletingTheCurrentBarMakesThePreviousOneCurrent)
{
    MakeParts(1, 3);
    CInkBar* middle = barAtIndex(0, 1);
    CInkBar* first = barAtIndex(0, 0);
    TrackModel.tracks[0].currentBar = middle;
    EXPECT_TRUE(deleteBar(kCurrentPart, nullptr, false, false, false));
    EXPECT_EQ(TrackModel.tracks[0].currentBar, first);
    EXPECT_EQ(first->next, TrackModel.tracks[0].lastBar);
    // The second bar's removal marks the bar that takes its place.
    EXPECT_TRUE(TrackModel.tracks[0].lastBar->barFlags & BarNeedsRecognition);
}

TEST_F(InkDocumentTest, AnAppendAfterAnUndoFreesTheUncommittedStrokes)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    CInkStroke* kept = AddStroke(bar, {{0, 0}, {50, 50}});
    AddStroke(bar, {{60, 0}, {90, 50}});
    AddStroke(bar, {{100, 0}, {150, 50}});
    bar->EndStroke = kept;   // two strokes undone
    ASSERT_EQ(StrokeCount(bar), 3);
    ASSERT_TRUE(appendStroke(4, bar, true));
    EXPECT_EQ(StrokeCount(bar), 2);
    EXPECT_EQ(bar->firstStroke, kept);
    EXPECT_EQ(bar->lastStroke->pointCount, 4u);
    EXPECT_EQ(bar->EndStroke, kept);   // the caller commits the new one
    // n = 0 discards as well, and adds nothing.
    EXPECT_FALSE(appendStroke(0, bar, true));
    EXPECT_EQ(StrokeCount(bar), 1);
}

TEST_F(InkDocumentTest, IdZeroFindsNothingAndUncommittedStrokesAreNotFound)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    CInkStroke* committed = AddStroke(bar, {{0, 0}, {50, 50}});
    ASSERT_TRUE(appendStroke(2, bar, true));
    CInkStroke* loose = bar->lastStroke;
    EXPECT_EQ(findStrokeById(bar, 0), nullptr);
    EXPECT_EQ(findBarById(0, 0), nullptr);
    EXPECT_EQ(findStrokeById(bar, committed->id), committed);
    EXPECT_EQ(findStrokeById(bar, loose->id), nullptr);
    EXPECT_EQ(findBarById(0, bar->id), bar);
    EXPECT_EQ(findBarById(kCurrentPart, bar->id), nullptr);   // a part index only
    EXPECT_NE(committed->id, 0);
    EXPECT_NE(bar->id, 0);
}

TEST_F(InkDocumentTest, EmptyBoundsAreZerosUnlessHeadersAreAsked)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    InkRect r;
    getStrokesBounds(bar, &r, true, true, false, false, false, false, -1);
    EXPECT_EQ(r, InkRect{});
    getStrokesBounds(bar, &r, true, true, true, false, false, false, -1);
    EXPECT_EQ(r, EmptyUnionRect);
    // Pen lifts inside a stroke are no points of its bounds.
    CInkStroke* s = AddStroke(bar, {{10, 20}, {PenLiftMarker, 0}, {40, 80}});
    getStrokesBounds(bar, &r, false, false, false, false, false, false, -1);
    EXPECT_EQ(r, (InkRect{20, 10, 80, 40}));
    InkRect withPen;
    getStrokeBounds(s, InkPoint{}, &withPen, true, false);
    EXPECT_EQ(withPen, (InkRect{20 - 6, 10 - 6, 80 + 6, 40 + 6}));   // pen 7: 7 / 2 + 3
}

TEST_F(InkDocumentTest, TheTimeSignatureInForce)
{
    struct Case {
        const char* name;
        int kind;   // -1 no symbol
        uint16_t numerator, denominator;
        int32_t wantNumerator, wantDenominator;
    } cases[] = {
        {"none", -1, 0, 0, 4, 4},
        {"common time", 1, 3, 8, 4, 4},
        {"cut time", 2, 3, 8, 2, 2},
        {"numeric", 0, 6, 8, 6, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetInkParts();
        MakeParts(1, 4);
        if (c.kind >= 0) {
            CInkStroke* s = AddStroke(barAtIndex(0, 0), {{20, 225}, {40, 375}});
            auto* t = AddSymbol<InkTimeSigPayload>(s, InkSymbolTimeSignature, true);
            t->kind = static_cast<uint8_t>(c.kind);
            t->numerator = c.numerator;
            t->denominator = c.denominator;
        }
        CInkBar* bar = barAtIndex(0, 3);
        int32_t n = 0, d = 0;
        InkRect rect;
        getTimeSignatureAtBar(&bar, nullptr, &n, &d, &rect);
        EXPECT_EQ(n, c.wantNumerator);
        EXPECT_EQ(d, c.wantDenominator);
    }
}

TEST_F(InkDocumentTest, ACopyTakesNewIdsAndAFailedSymbolCopyLeavesNothing)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    CInkStroke* s = AddStroke(bar, {{10, 10}, {20, 20}});
    AddSymbol<InkKeySigPayload>(s, InkSymbolKeySignature, false);
    CInkBar* copy = copyBar(bar, true, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->id, bar->id);
    ASSERT_NE(copy->firstStroke, nullptr);
    EXPECT_NE(copy->firstStroke->id, s->id);
    EXPECT_NE(copy->firstStroke->points, s->points);
    ASSERT_NE(copy->firstStroke->symbol, nullptr);
    EXPECT_NE(copy->firstStroke->symbol->payload, s->symbol->payload);
    EXPECT_EQ(copy->EndStroke, copy->lastStroke);
    freeBar(copy, false);

    // A symbol whose payload cannot be copied: no copy, and nothing of it is left (ASan).
    CInkStroke* odd = AddStroke(bar, {{30, 30}, {40, 40}});
    odd->symbol = new CInkSymbol();
    odd->symbol->type = 12;
    static int unknownPayload = 0;
    odd->symbol->payload = &unknownPayload;
    EXPECT_EQ(copyBar(bar, true, false), nullptr);
    odd->symbol->payload = nullptr;
}

TEST_F(InkDocumentTest, AWorkerHoldingABarKeepsItWhenTheWaitTimesOut)
{
    MakeParts(1, 4);
    CInkBar* held = barAtIndex(0, 2);
    AddStroke(held, {{10, 10}, {300, 300}});
    static std::atomic<CInkBar*> workerBar;
    static std::atomic<bool> stop;
    workerBar = held;
    stop = false;
    // The worker reads the bar's strokes under the lock while the main thread tries to delete it.
    std::thread worker([held] {
        while (!stop) {
            MutexGuard guard(HandScoreLock);
            int64_t sum = 0;
            for (CInkStroke* s = held->firstStroke; s; s = s->next)
                sum += s->points[0].x;
            (void)sum;
        }
    });
    InkServices().workerHoldsBar = [](const CInkBar* bar) { return bar == workerBar.load(); };
    InkServices().waitForRecognitionIdle = [](int32_t ms) {
        EXPECT_EQ(ms, 10000);
        return false;   // timed out
    };
    EXPECT_FALSE(deleteBar(0, held, false, false, false));
    EXPECT_EQ(barAtIndex(0, 2), held);
    EXPECT_EQ(StrokeCount(held), 1);
    stop = true;
    worker.join();

    // Once the worker lets go the bar goes.
    InkServices().waitForRecognitionIdle = [](int32_t) { return true; };
    EXPECT_TRUE(deleteBar(0, held, false, false, false));
    EXPECT_EQ(barAtIndex(0, 3), nullptr);
}

TEST_F(InkDocumentTest, ABarColumnGoesFromEveryPart)
{
    MakeParts(2, 4, true);
    CInkBar* bar = barAtIndex(0, 2);
    deleteBarColumn(bar, nullptr, false);
    for (int32_t p = 0; p < 2; ++p) {
        EXPECT_EQ(barIndexInPart(p, nullptr), 3);   // list length: three bars left
        EXPECT_EQ(barAtIndex(p, 3), nullptr);
    }
}

TEST_F(InkDocumentTest, StrokesOnTheLowerHalfOfATwoStaffRowBelongToStaffOne)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    bar->staffCount = 2;
    // Staves at 225-375 and 637-787: the middle of the gap is 506.
    CInkStroke* upper = AddStroke(bar, {{10, 300}, {20, 505}});
    CInkStroke* lower = AddStroke(bar, {{10, 506}, {20, 700}});
    EXPECT_EQ(staffOfStroke(bar, upper), 0);
    EXPECT_EQ(staffOfStroke(bar, lower), 1);
    bar->staffCount = 1;
    EXPECT_EQ(staffOfStroke(bar, lower), 0);
}

} // namespace

namespace {

// The track model frees a part's bars through the ink: clearing, removing and resetting a track
// leave no bar behind (the sanitizer build sees any leak) and no stale bar pointer.
TEST_F(InkDocumentTest, TheTrackModelFreesThePartsBarsThroughTheInk)
{
    MakeParts(3, 4, true);
    clearTrack(TrackModel.tracks[1]);
    EXPECT_EQ(TrackModel.tracks[1].firstBar, nullptr);
    EXPECT_EQ(TrackModel.tracks[1].lastBar, nullptr);
    EXPECT_EQ(TrackModel.tracks[1].currentBar, nullptr);
    XHRemoveTrack(0, true);
    ASSERT_EQ(inkPartCount(), 2);
    EXPECT_EQ(TrackModel.tracks[0].firstBar, nullptr);   // the cleared part moved down
    ASSERT_NE(TrackModel.tracks[1].firstBar, nullptr);
    EXPECT_EQ(barIndexInPart(1, TrackModel.tracks[1].lastBar), 3);
    resetInkParts();
    EXPECT_EQ(inkPartCount(), 0);
    EXPECT_EQ(partAt(kCurrentPart), nullptr);
}

} // namespace
