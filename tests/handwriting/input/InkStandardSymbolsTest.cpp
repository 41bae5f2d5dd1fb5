// The standard symbols: key signatures placed by the position tables, the natural that stands for
// no key, headers at one width across parts, the choice gesture's steps, the typed time signature
// and the drag rule.
#include "InkTestSupport.h"
#include "PresetTestSupport.h"

#include "handwriting/input/InkStandardSymbols.h"
#include "handwriting/input/InkSymbolPresets.h"
#include "handwriting/input/InkSymbolTemplates.h"
#include "handwriting/input/InkSymbols.h"

#include <vector>

namespace {

// These tests write standard symbols through the create functions, then read the result back from
// the bar: the last stroke, a search by type, or the points split at the pen lifts. Expected
// places are worked out from the staff's top and line spacing rather than fixed, so they follow
// the layout MakeParts gives. The fixture resets the choice state on both sides of a test and
// selects the built-in templates, because several tests compare point counts and shapes with them.
// MakeParts has to come before anything that asks for a bar or a staff position.
class InkStandardSymbolsTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        resetSymbolChoiceState();
        UseBuiltInTemplateList(kPresetTemplateCount);
    }
    void TearDown() override
    {
        // SetTemplateWidth alters the shared templates in place, so they are released here rather
        // than left for the next test.
        freePredefinedSymbols();
        resetSymbolChoiceState();
        InkTest::TearDown();
    }
    // Template n's ink as a single level line of the width given.
    static void SetTemplateWidth(int32_t n, int32_t width)
    {
        CInkBar* bar = presetTemplate(n);
        // Each pass reads firstStroke again, as the removal changes the list. removeStroke takes
        // the address of a stroke pointer, so it is given a local one and not the bar's own field.
        while (bar->firstStroke) {
            CInkStroke* s = bar->firstStroke;
            removeStroke(bar, &s, false, false, true);
        }
        AddStroke(bar, {{10, 230}, {10 + width, 300}});
    }
    static CInkStroke* FirstOfType(CInkBar* bar, uint8_t type, int32_t staff = 0)
    {
        return findSymbolStroke(bar, type, staff, -1);
    }
    // The runs of a stroke split at its pen lifts.
    static std::vector<std::vector<InkPoint>> Runs(const CInkStroke* s)
    {
        // Starting with one empty run keeps back() valid before the first marker. A stroke with n
        // lifts therefore gives n + 1 runs, and the marker points themselves are dropped.
        std::vector<std::vector<InkPoint>> runs(1);
        for (uint32_t i = 0; i < s->pointCount; ++i) {
            if (s->points[i].x == PenLiftMarker)
                runs.emplace_back();
            else
                runs.back().push_back(s->points[i]);
        }
        return runs;
    }
};

TEST_F(InkStandardSymbolsTest, KeyAccidentalsStandWhereTheTablesPutThem)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    const double sp = staffLineSpacing(0, 1);
    const int32_t top = staffTopY(0, 1);
    struct Case {
        const char* name;
        uint8_t kind, count, clefKind;
        // A step of 9 is the top line: 4.5 spacings down less 9 halves is 0. A step of 6 lies 1.5
        // spacings below the top line.
        std::vector<int32_t> steps;   // half spacings above the baseline
    } cases[] = {
        {"treble sharps", 1, 7, 1, {9, 6, 10, 7, 4, 8, 5}},
        {"bass flats", 2, 4, 7, {3, 6, 2, 5}},
        {"baritone flats", 2, 4, 6, {8, 4, 7, 3}},
        {"alto sharps", 1, 2, 4, {8, 5}},
        {"percussion takes the treble row", 2, 3, 9, {5, 8, 4}},
        {"no clef takes the treble row", 1, 2, 8, {9, 6}},
    };
    // The first point of an accidental's template, against its staff top 225.
    const int32_t sharpFirstY = presetTemplate(37)->firstStroke->points[0].y - 225;
    const int32_t flatFirstY = presetTemplate(36)->firstStroke->points[0].y - 225;
    // A sharp's template has three pen lifts and so four runs, while a flat is a single run. The
    // joined accidentals are parted by lifts too, so seven sharps make 28 runs.
    const int32_t sharpRuns = 4, flatRuns = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InkKeySigPayload key;
        key.kind = c.kind;
        key.count = c.count;
        // The clef kind goes in beside the payload because it selects the row of positions. The
        // value returned must lie beyond the x of 100 at which the key was started.
        EXPECT_GT(createKeySignatureSymbol(bar, key, c.clefKind, 0, 0, 100), 100);
        CInkStroke* s = bar->lastStroke;
        ASSERT_EQ(symbolTypeOf(s->symbol), InkSymbolKeySignature);
        const auto runs = Runs(s);
        const size_t perAccidental = c.kind == 1 ? sharpRuns : flatRuns;
        // This has to stop the test on failure, since the loop below indexes the runs by
        // accidental.
        ASSERT_EQ(runs.size(), c.steps.size() * perAccidental);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            // The truncation comes after the whole sum, so the expected value loses its fraction
            // just once. Only the first point of the accidental's first run is compared, offset by
            // the template's own first point.
            const int32_t y0 = static_cast<int32_t>(top + 4.5 * sp - 0.5 * sp * c.steps[i]);
            const InkPoint first = runs[i * perAccidental][0];
            EXPECT_EQ(first.y, (c.kind == 1 ? sharpFirstY : flatFirstY) + y0) << i;
        }
        // Each accidental 1.165 spacings right of the one before.
        const InkPoint a = runs[0][0], b = runs[perAccidental][0];
        // The distance is rounded to the nearest unit: at a spacing of 40, 46.6 becomes 47. Each
        // case has at least two accidentals, which reading the second one's run depends on.
        EXPECT_EQ(b.x - a.x, static_cast<int32_t>(1.165 * sp + 0.5));
    }
}

TEST_F(InkStandardSymbolsTest, NoKeyIsOneNaturalFlagged0x80)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    // A count of zero decides the outcome whatever the kind says, so sharps and flats with no
    // accidentals give the same natural as kind 0.
    for (uint8_t kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        InkKeySigPayload key;
        key.kind = kind;
        key.count = 0;
        createKeySignatureSymbol(bar, key, 1, 0, 0, 50);
        CInkStroke* s = bar->lastStroke;
        EXPECT_TRUE(s->flags & 0x80);
        // Equal length with template 38 shows that the stroke holds one natural and nothing more.
        EXPECT_EQ(s->pointCount, static_cast<uint32_t>(builtInTemplateLength(38)));
        EXPECT_EQ(static_cast<InkKeySigPayload*>(s->symbol->payload)->count, 0);
        EXPECT_EQ(static_cast<InkKeySigPayload*>(s->symbol->payload)->confidence, 100);
    }
    // The opposite case: a key that has accidentals must not carry the flag.
    InkKeySigPayload two;
    two.kind = 1;
    two.count = 2;
    createKeySignatureSymbol(bar, two, 1, 0, 0, 50);
    EXPECT_FALSE(bar->lastStroke->flags & 0x80);
}

TEST_F(InkStandardSymbolsTest, HeadersOfPartsWithClefsOfDifferentWidthsPutTheirKeysAtOneX)
{
    MakeParts(3, 3);
    // The three clefs get different widths so that a header laid out from its own clef alone would
    // put its key at a different x from the others.
    SetTemplateWidth(1, 40);
    SetTemplateWidth(3, 55);
    SetTemplateWidth(4, 50);
    const uint8_t clefs[3] = {1, 7, 4};
    for (int32_t p = 0; p < 3; ++p) {
        CInkBar* first = TrackModel.tracks[p].firstBar;
        InkClefPayload clef;
        clef.kind = clefs[p];
        createClefSymbol(first, clef, p, 0, 20);
        InkKeySigPayload key;
        key.kind = 1;
        key.count = 2;
        // The key is written at x 200, well away from its final place. The rebuild has to take
        // over the kind and count but work out the position itself.
        createKeySignatureSymbol(first, key, clefs[p], p, 0, 200);
    }
    rebuildPartHeaders();
    int32_t keyX = -1, timeX = -1, dividerX = -1;
    for (int32_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        CInkBar* first = TrackModel.tracks[p].firstBar;
        CInkStroke* clef = FirstOfType(first, InkSymbolClef);
        CInkStroke* key = FirstOfType(first, InkSymbolKeySignature);
        CInkStroke* time = FirstOfType(first, InkSymbolTimeSignature);
        CInkStroke* divider = FirstOfType(first, InkSymbolBarline);
        // Only a clef and a key were written by the loop above, so the time signature and the
        // divider have to come from the rebuild. All four are dereferenced below, hence the
        // assertion.
        ASSERT_TRUE(clef && key && time && divider);
        EXPECT_EQ(static_cast<InkClefPayload*>(clef->symbol->payload)->kind, clefs[p]);
        EXPECT_EQ(static_cast<InkKeySigPayload*>(key->symbol->payload)->count, 2);
        EXPECT_EQ(static_cast<InkBarlinePayload*>(divider->symbol->payload)->kind, 3);
        EXPECT_EQ(divider->symbol->headerFlag, 0);
        const int32_t k = getSymbolRect(key->symbol).left, t = getSymbolRect(time->symbol).left,
                      d = getSymbolRect(divider->symbol).left;
        // The first part supplies the reference positions, and the comparisons below test the
        // other parts against it.
        if (p == 0) {
            keyX = k;
            timeX = t;
            dividerX = d;
        }
        EXPECT_EQ(k, keyX);
        EXPECT_EQ(t, timeX);
        EXPECT_EQ(d, dividerX);
    }
    // The widest clef (55) sets the key's place: after the clef's x and a gap of 1.125 spacings.
    const double sp = staffLineSpacing(0, 1);
    // The clef's x is truncated before the width is added. At a spacing of 40 that gives 30 + 55 =
    // 85, and the key then stands at 85 + 45 = 130.
    const int32_t g = static_cast<int32_t>(0.75 * sp) + 55;
    InkRect sharp;
    getPresetBarBounds(37, &sharp);
    EXPECT_EQ(keyX, static_cast<int32_t>(g + 1.125 * sp));
}

TEST_F(InkStandardSymbolsTest, APercussionHeaderHasNoKeyYetItsTimeStandsClearOfTheClef)
{
    MakeParts(1, 3);
    PartHeader header;
    initPartHeader(&header, nullptr, false);
    header.clefKind[0] = 9;
    // Three sharps are asked for on purpose, so that the missing key comes from the percussion
    // clef and not from an empty key.
    header.keyKind = 1;
    header.keyCount = 3;
    buildPartHeader(0, &header, true, 0, 0, false);
    CInkBar* first = TrackModel.tracks[0].firstBar;
    EXPECT_EQ(FirstOfType(first, InkSymbolKeySignature), nullptr);
    CInkStroke* clef = FirstOfType(first, InkSymbolClef);
    CInkStroke* time = FirstOfType(first, InkSymbolTimeSignature);
    ASSERT_TRUE(clef && time);
    const double sp = staffLineSpacing(0, 1);
    // The time signature must leave at least four spacings after the clef's right edge, even
    // though no key fills that room.
    EXPECT_GE(getSymbolRect(time->symbol).left, getSymbolRect(clef->symbol).right + static_cast<int32_t>(4 * sp));
    // Built anew (not a rebuild), the following bars get their barlines.
    buildPartHeader(0, &header, false, 0, 0, false);
    EXPECT_NE(findBarlineStroke(TrackModel.tracks[0].lastBar), nullptr);
}

TEST_F(InkStandardSymbolsTest, SteppingWrapsRoundTheChoices)
{
    MakeParts(1, 3);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    SetTemplateWidth(13, 20);   // the coda gap's ink lives in the file only
    // The choices run from 0 to 6, so one step on from 6 gives 0 and one step back from 0 gives 6.
    // The coda gap steps as if it stood at 0, which is why one step leads to the double barline at
    // 1.
    struct Case {
        const char* name;
        uint8_t kind, repeat, ending;
        int32_t steps, want;
    } cases[] = {
        {"ending mark 2 on to single", 0, 0, 2, 1, 0},
        {"coda gap on to double", 5, 0, 0, 1, 1},
        {"single back to ending mark 2", 0, 0, 0, -1, 6},
        {"end repeat two on", 0, 1, 1, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InkBarlinePayload barline;
        barline.kind = c.kind;
        barline.repeat = c.repeat;
        barline.ending = c.ending;
        ASSERT_GT(createBarlineSymbol(bar, barline, 0, 1, 300), 0);
        CInkStroke* s = bar->lastStroke;
        // Clearing the selection on every stroke first leaves the new barline as the only selected
        // symbol for the step to act on.
        for (CInkStroke* o = bar->firstStroke; o; o = o->next)
            o->flags &= static_cast<uint16_t>(~StrokeSelected);
        s->flags |= StrokeSelected;
        stepSymbolChoice(c.steps, true);
        CInkStroke* now = bar->lastStroke;
        // A step replaces the stroke instead of changing it. From here the old pointer is compared
        // but no longer read, and the selection must have passed to the new stroke.
        ASSERT_NE(now, s);
        EXPECT_EQ(symbolChoiceIndex(now->symbol), c.want);
        EXPECT_TRUE(now->flags & StrokeSelected);
        EXPECT_EQ(now->symbol->staff, 0);
        // The result is taken out again so that the next case does not find this barline in the
        // bar.
        CInkStroke* ref = now;
        removeStroke(bar, &ref, false, false, true);
    }
}

TEST_F(InkStandardSymbolsTest, SteppingAFirstBarClefRebuildsEveryHeader)
{
    MakeParts(2, 2);
    for (int32_t p = 0; p < 2; ++p)
        buildPartHeader(p, nullptr, true, 0, 0, false);
    CInkBar* first0 = TrackModel.tracks[0].firstBar;
    CInkBar* first1 = TrackModel.tracks[1].firstBar;
    // The template is widened after both headers were built, so the key position read next still
    // belongs to the old layout.
    SetTemplateWidth(4, 160);   // the C clef far wider than the G clef
    const int32_t keyBefore = getSymbolRect(FirstOfType(first1, InkSymbolKeySignature)->symbol).left;
    // stepSymbolChoice is given no bar, so the first bar is made current before the step.
    TrackModel.tracks[0].currentBar = first0;
    CInkStroke* clef = FirstOfType(first0, InkSymbolClef);
    clef->flags |= StrokeSelected;
    stepSymbolChoice(4, true);   // treble (1) to the C clef on line 3 (5)
    // The clef is looked up again because the step may have replaced the stroke. The position in
    // the list of choices, 5, differs from the kind stored in the payload, 4.
    CInkStroke* now = FirstOfType(first0, InkSymbolClef);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(static_cast<InkClefPayload*>(now->symbol->payload)->kind, 4);
    EXPECT_TRUE(now->flags & StrokeSelected);
    const int32_t key0 = getSymbolRect(FirstOfType(first0, InkSymbolKeySignature)->symbol).left;
    const int32_t key1 = getSymbolRect(FirstOfType(first1, InkSymbolKeySignature)->symbol).left;
    // The second part's clef was not touched, yet its key has to move right, because the widest
    // clef sets the key's x for all parts.
    EXPECT_GT(key1, keyBefore);
    EXPECT_EQ(key0, key1);
}

TEST_F(InkStandardSymbolsTest, TypedTimeSignatures)
{
    // The pairs mark the limits: a numerator of 31 passes and 32 does not, a denominator of 128
    // passes and 256 does not, and 3 is refused as it is no power of two. 65540 would become 4 if
    // cut to 16 bits, so it must be refused before the value is narrowed.
    struct Case {
        const char16_t* text;
        bool ok;
        uint8_t kind;
        uint16_t numerator, denominator;
    } cases[] = {
        {u"15 16", true, 0, 15, 16}, {u"3/4", true, 0, 3, 4},   {u"CT", true, 2, 2, 2}, {u"ct", true, 2, 2, 2},
        {u"C", true, 1, 4, 4},       {u"c", true, 1, 4, 4},     {u"31 128", true, 0, 31, 128},
        {u"1 1", true, 0, 1, 1},     {u"4 3", false, 0, 0, 0},  {u"4 256", false, 0, 0, 0},
        {u"32 4", false, 0, 0, 0},   {u" 4 4", false, 0, 0, 0}, {u"65540 4", false, 0, 0, 0},
        {u"4 65540", false, 0, 0, 0}, {u"0 4", false, 0, 0, 0}, {u"4", false, 0, 0, 0},
        {u"", false, 0, 0, 0},       {u"cx", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        InkTimeSigPayload out;
        // The fields start at 99, a value none of the cases expects, so that a field the parser
        // left unset would show up.
        out.numerator = out.denominator = 99;
        const bool ok = parseTimeSignatureAnswer(c.text, &out);
        EXPECT_EQ(ok, c.ok) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        // The payload is compared only for accepted text; what a refused text leaves in it is not
        // tested.
        if (ok && c.ok) {
            EXPECT_EQ(out.kind, c.kind);
            EXPECT_EQ(out.numerator, c.numerator);
            EXPECT_EQ(out.denominator, c.denominator);
        }
    }
}

TEST_F(InkStandardSymbolsTest, TimeSignaturesAreWrittenAsFiguresOrTemplatesAndDragOnlySideways)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    const int32_t top = staffTopY(0, 1), bottom = staffBottomY(0, 1);
    const int32_t middle = (top + bottom) / 2;
    InkTimeSigPayload time;
    time.numerator = 12;
    time.denominator = 8;
    ASSERT_GT(createTimeSignatureSymbol(bar, time, 0, 0, 100), 100);
    CInkStroke* s = bar->lastStroke;
    // 1, 2 above the middle, 8 below it, the numerator's first digit left of the denominator's.
    const auto runs = Runs(s);
    // 12 over 8 needs a run for each of its three digits at least, written in the order numerator,
    // then denominator. The first and last runs therefore stand for the two halves of the staff.
    ASSERT_GE(runs.size(), 3u);
    InkRect box = getSymbolRect(s->symbol);
    EXPECT_GE(box.top, top);
    EXPECT_LE(box.bottom, bottom);
    EXPECT_LT(runs[0][0].y, middle);
    EXPECT_GT(runs.back()[0].y, middle);
    EXPECT_EQ(s->symbol->templateOffset, 0);
    InkTimeSigPayload common;
    common.kind = 1;
    createTimeSignatureSymbol(bar, common, 0, 0, 300);
    // Kind 1 is drawn from template 24 and not from figures, so the lengths must match.
    EXPECT_EQ(bar->lastStroke->pointCount, static_cast<uint32_t>(builtInTemplateLength(24)));
    int32_t dx = 30, dy = -40;
    // The sideways part of the drag is kept as it is and the vertical part is set to 0, so the
    // symbol cannot leave its staff.
    lockSymbolStrokeMove(0, bar, s, &dx, &dy);
    EXPECT_EQ(dx, 30);
    EXPECT_EQ(dy, 0);
    // A kind without a template writes nothing.
    InkClefPayload none;
    none.kind = 8;
    CInkStroke* last = bar->lastStroke;
    // The create functions return 0 when nothing was written, and the bar's last stroke must then
    // be the same as before.
    EXPECT_EQ(createClefSymbol(bar, none, 0, 0, 10), 0);
    EXPECT_EQ(bar->lastStroke, last);
}

TEST_F(InkStandardSymbolsTest, TheBarlineMovesToTheBarsEnd)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    bar->width = 900;
    InkBarlinePayload both;
    both.repeat = 3;
    createBarlineSymbol(bar, both, 0, 1, 100);
    placeBarlineSymbol(bar, 10);
    const double sp = currentStaffSpacing();
    // The barline was written at x 100, so this position can only come from the placing call. At a
    // spacing of 40 the offset is 12.5, cut to 12, and the left edge is 907.
    EXPECT_EQ(getSymbolRect(findBarlineStroke(bar)->symbol).left, 900 - 5 + static_cast<int32_t>(0.3 * sp + 0.5));
    CInkStroke* s = findBarlineStroke(bar);
    int32_t lifts = 0;
    for (uint32_t i = 0; i < s->pointCount; ++i)
        lifts += s->points[i].x == PenLiftMarker;
    // Eight lifts mean nine separate runs in the barline with repeats on both sides.
    EXPECT_EQ(lifts, 8);
}

TEST_F(InkStandardSymbolsTest, SharedSymbolsOfStaffZeroAreCarriedIntoTheOtherParts)
{
    MakeParts(3, 3, true);
    barAtIndex(2, 1)->staffCount = 2;
    for (int32_t b = 0; b < 3; ++b)
        barAtIndex(2, b)->staffCount = 2;
    CInkBar* bar = barAtIndex(0, 1);
    InkTimeSigPayload time;
    time.numerator = 3;
    time.denominator = 4;
    createTimeSignatureSymbol(bar, time, 0, 0, 60);
    CInkStroke* source = bar->lastStroke;
    copySymbolToOtherParts(bar, source, false, nullptr);
    const int32_t sourceTop = staffTopY(0, 1);
    struct Want {
        // Part 1 has one staff and part 2 has two, and every staff must receive a copy of its own.
        int32_t part, staves;
    } wants[] = {{1, 1}, {2, 2}};
    for (const Want& w : wants) {
        SCOPED_TRACE(w.part);
        CInkBar* other = barAtIndex(w.part, 1);
        EXPECT_TRUE(other->barFlags & BarNeedsRecognition);
        for (int32_t s = 0; s < w.staves; ++s) {
            CInkStroke* copy = findSymbolStroke(other, InkSymbolTimeSignature, s, -1);
            ASSERT_NE(copy, nullptr) << s;
            // The copy has its own id and its own payload, so a later change to one symbol does
            // not reach the other.
            EXPECT_NE(copy->id, source->id);
            EXPECT_NE(copy->symbol->payload, source->symbol->payload);
            EXPECT_EQ(static_cast<InkTimeSigPayload*>(copy->symbol->payload)->numerator, 3);
            EXPECT_EQ(copy->points[0].x, source->points[0].x);
            // The x is carried over unchanged, while the y moves by the distance between the two
            // staff tops.
            EXPECT_EQ(copy->points[0].y - source->points[0].y, staffTopY(s, staffRowOfPart(w.part)) - sourceTop);
        }
    }
    // From staff 1 nothing is copied; a barline's choice is carried over.
    CInkBar* two = barAtIndex(2, 2);
    createTimeSignatureSymbol(two, time, 2, 1, 60);
    copySymbolToOtherParts(two, two->lastStroke, false, nullptr);
    EXPECT_EQ(findSymbolStroke(barAtIndex(0, 2), InkSymbolTimeSignature, -1, -1), nullptr);
    CInkStroke* barline = findBarlineStroke(bar);
    // Choice 6 is the second ending mark. The stroke that comes back is the one to copy from,
    // since applying a choice may replace the barline.
    CInkStroke* ending = applySymbolChoice(bar, barline, 0, 6, false, -99999);
    copySymbolToOtherParts(bar, ending, false, nullptr);
    for (int32_t p = 1; p < 3; ++p)
        EXPECT_EQ(symbolChoiceIndex(findBarlineStroke(barAtIndex(p, 1))->symbol), 6) << p;
}

} // namespace
