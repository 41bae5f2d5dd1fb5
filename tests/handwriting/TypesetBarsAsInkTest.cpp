// Recognised bars replaced by synthetic ink of their notation: which strokes go and which stay, the
// current bar left alone while the user is in it, and the selection passed to the strokes that take
// a selected stroke's place.
#include "input/InkTestSupport.h"
#include "../render/StreamBuilder.h"

#include "handwriting/HandwritingUndo.h"
#include "handwriting/TypesetBarsAsInk.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkItemQueries.h"
#include "handwriting/input/InterpPayloads.h"

#include <memory>
#include <vector>

namespace {

// A one-bar typeset page: a quarter on the middle line of staff 1.
struct OneBarPage {
    // The page points back into this object: streamData and streamLengths are the member arrays
    // below, and data[1] is the buffer of the stream vector. The object has to stay in place and
    // outlive each use of the page, and the stream must not grow once its address is stored. Slot
    // 0 stays null with length 0, as the music is on staff 1.
    std::unique_ptr<PageData> page = std::make_unique<PageData>();
    std::vector<uint8_t> stream;
    uint8_t* data[68] = {};
    int32_t lengths[68] = {};
    OneBarPage()
    {
        StreamBuilder b;
        b.StaffRecord(40, 100).Note({16}).SystemBreak();
        stream = b.bytes;
        data[1] = stream.data();
        lengths[1] = static_cast<int32_t>(stream.size());
        page->streamData = data;
        page->streamLengths = lengths;
        page->staffCount = 2;
        page->resolution = 127;
        page->pageWidth = 600;
        page->staves[1].top = 100, page->staves[1].bottom = 140;
    }
};
// The page hook is a lambda without captures, so it reaches the running test's page through this
// pointer. SetUp sets it and TearDown clears it together with the hook.
OneBarPage* Typeset = nullptr;
int Transcriptions = 0;

class TypesetBarsTest : public InkTest
{
protected:
    OneBarPage page;
    void SetUp() override
    {
        InkTest::SetUp();
        clearUndoHistory();
        Typeset = &page;
        Transcriptions = 0;
        // The services outlive a single test, so they are emptied first and a test sees just the
        // hooks set here or in its own body.
        TypesetServices() = {};
        TypesetServices().typesetBarPage = [](CInkBar*, int32_t, bool) { return Typeset->page.get(); };
        // The hook counts and recognises nothing, so flags that ask for recognition stay on the
        // bars and can be checked after the call.
        InkServices().transcribeAllBars = [](int32_t) { ++Transcriptions; };
        MakeParts(1, 3);
    }
    void TearDown() override
    {
        TypesetServices() = {};
        Typeset = nullptr;
        clearUndoHistory();
        InkTest::TearDown();
    }
    static CInkBar* Bar(int32_t i) { return barAtIndex(0, i); }
    static CInkStroke* Plain(CInkBar* bar, int32_t x)
    {
        return AddStroke(bar, {{x, 100}, {x + 20, 130}});
    }
    static CInkStroke* WithSymbol(CInkBar* bar, int32_t x, uint8_t type)
    {
        CInkStroke* s = Plain(bar, x);
        // The payload has to match the symbol type. Everything but a key signature gets a bar line
        // payload here, so a further symbol type needs a branch of its own.
        if (type == InkSymbolKeySignature)
            AddSymbol<InkKeySigPayload>(s, type, false);
        else
            AddSymbol<InkBarlinePayload>(s, type, false);
        return s;
    }
    static CInkStroke* WithItem(CInkBar* bar, int32_t x, uint8_t kind)
    {
        CInkStroke* s = Plain(bar, x);
        AddItem(s, kind, 1, 0, x, x + 20);
        return s;
    }
    static bool Has(const CInkBar* bar, const CInkStroke* s)
    {
        // The stroke is compared by address and never read, so the pointer may belong to a stroke
        // that the call has already deleted.
        for (const CInkStroke* t = bar->firstStroke; t; t = t->next)
            if (t == s)
                return true;
        return false;
    }
    static int Synthetic(const CInkBar* bar)
    {
        int n = 0;
        for (const CInkStroke* t = bar->firstStroke; t; t = t->next)
            n += (t->flags & StrokeSynthetic) != 0;
        return n;
    }
};

TEST_F(TypesetBarsTest, ReplacingAllKeepsHairpinsArcsAndBarlinesButNotKeySignatures)
{
    CInkBar* bar = Bar(1);
    CInkStroke* plain = Plain(bar, 10);
    CInkStroke* key = WithSymbol(bar, 40, InkSymbolKeySignature);
    CInkStroke* barline = WithSymbol(bar, 300, InkSymbolBarline);
    CInkStroke* hairpin = WithItem(bar, 100, ItemHairpin);
    CInkStroke* slur = WithItem(bar, 150, ItemArc23);
    // No flag is set on the bar beforehand: the third argument, true, is enough to have its ink
    // replaced. The other tests pass false and mark their bars instead.
    typesetBarsAsInk(nullptr, 0, true, false);
    EXPECT_FALSE(Has(bar, plain));
    EXPECT_FALSE(Has(bar, key));
    EXPECT_TRUE(Has(bar, barline));
    EXPECT_TRUE(Has(bar, hairpin));
    EXPECT_TRUE(Has(bar, slur));
    EXPECT_GT(Synthetic(bar), 0);   // the quarter's head and stem
    // This covers the strokes that were kept as well as the new ones: no mark from the replacement
    // may remain on either.
    for (const CInkStroke* s = bar->firstStroke; s; s = s->next)
        EXPECT_FALSE(s->flags & StrokeRetypeset);
    EXPECT_EQ(Transcriptions, 1);   // the marked bars are recognised at once
    EXPECT_TRUE(bar->barFlags & BarNeedsRecognition);
}

TEST_F(TypesetBarsTest, InBarByBarModesTheCurrentBarWaits)
{
    HandwritingAreaMode = 3;
    CInkStroke* left = Plain(Bar(1), 10);
    CInkStroke* inCurrent = Plain(Bar(2), 10);
    // Both bars get the same flag and the same kind of stroke, so being the current bar is the one
    // thing that sets bar 2 apart.
    Bar(1)->barFlags |= BarTypesetWhenLeft;
    Bar(2)->barFlags |= BarTypesetWhenLeft;
    TrackModel.tracks[0].currentBar = Bar(2);
    typesetBarsAsInk(nullptr, -1, false, false);
    EXPECT_FALSE(Has(Bar(1), left));
    EXPECT_GT(Synthetic(Bar(1)), 0);
    EXPECT_FALSE(Bar(1)->barFlags & BarTypesetWhenLeft);
    EXPECT_TRUE(Has(Bar(2), inCurrent));
    EXPECT_EQ(Synthetic(Bar(2)), 0);
    // The waiting bar keeps its request. Nothing sets the flag again before the second call below,
    // which then replaces this bar's stroke.
    EXPECT_TRUE(Bar(2)->barFlags & BarTypesetWhenLeft);
    EXPECT_EQ(Transcriptions, 0);
    // keepCurrent lets the current bar go too.
    typesetBarsAsInk(nullptr, -1, false, true);
    EXPECT_FALSE(Has(Bar(2), inCurrent));
    // SetUp emptied the undo history, so a step found here was recorded during this test.
    EXPECT_TRUE(canUndo());
}

TEST_F(TypesetBarsTest, OnlyASelectedStrokePassesItsSelection)
{
    struct Case {
        bool selected;
        int newlySelected;
    };
    for (Case c : {Case{true, 1}, Case{false, 0}}) {
        CInkBar* bar = Bar(1);
        // The first round leaves synthetic strokes behind, one of them selected. Without clearing,
        // they would be counted in the second round, which expects none.
        clearBarStrokes(bar);
        // A head on the middle line drawn across the whole bar: the new head lies inside it.
        CInkStroke* head = AddStroke(bar, {{0, 0}, {2000, 600}});
        CInterpItem* it = AddItem(head, ItemHeadFilled, 1, 0, 0, 2000);
        auto* p = static_cast<HeadPayload*>(ensureItemPayload(it));
        p->bytes[1] = 32;
        if (c.selected)
            head->flags |= StrokeSelected;
        // Set in each round, since the call takes the flag off again, as the last check of the
        // loop shows.
        bar->barFlags |= BarAllInkRetypeset;
        typesetBarsAsInk(nullptr, 0, false, false);
        EXPECT_FALSE(Has(bar, head));
        int selected = 0;
        // The old head is gone from the bar by now, so a selected stroke found here is a new one.
        // The quarter brings several strokes, yet just one may inherit the selection.
        for (const CInkStroke* s = bar->firstStroke; s; s = s->next)
            selected += (s->flags & StrokeSelected) != 0;
        EXPECT_EQ(selected, c.newlySelected) << c.selected;
        EXPECT_FALSE(bar->barFlags & BarAllInkRetypeset);
    }
}

TEST_F(TypesetBarsTest, WithoutATypesetPageTheStrokesStay)
{
    TypesetServices().typesetBarPage = nullptr;
    CInkStroke* plain = Plain(Bar(1), 10);
    Bar(1)->barFlags |= BarAllInkRetypeset;
    typesetBarsAsInk(nullptr, 0, false, false);
    EXPECT_TRUE(Has(Bar(1), plain));
    EXPECT_FALSE(plain->flags & StrokeRetypeset);
    // The request is dropped even though no page came and nothing was replaced, so the flag going
    // away does not prove that the bar was typeset.
    EXPECT_FALSE(Bar(1)->barFlags & BarAllInkRetypeset);
    // Nothing while an undo step re-transcribes the score.
    TypesetServices().undoStepRunning = [] { return true; };
    Bar(1)->barFlags |= BarAllInkRetypeset;
    typesetBarsAsInk(nullptr, 0, false, false);
    // The page hook is still null, and in that state the call above removed the flag. That it
    // survives here shows the running undo step stops the call before it deals with the bar, and
    // the request is left for later.
    EXPECT_TRUE(Bar(1)->barFlags & BarAllInkRetypeset);
}

} // namespace
