// The appendage stage's accidentals: the clean-up steps over small candidate tables and the template
// scan on drawn pages.
#include "DrawnStaves.h"

#include "reading/stages/Accidentals.h"
#include "reading/stages/ClassifierData.h"
#include "reading/stages/FeatureGrids.h"
#include "reading/interpretation/StaffGeometry.h"

#include "score/PageData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TNoteCandidate Head(int16_t left, int16_t top, int16_t step, int32_t code = kHeadBlack, int16_t confidence = 50,
                    int16_t staff = 0)
{
    TNoteCandidate c{};
    c.left = left;
    c.right = int16_t(left + 12);
    c.top = top;
    c.bottom = int16_t(top + 10);
    c.position = step;
    c.headCode = code;
    c.confidence = confidence;
    c.staffNumber = staff;
    c.headWidth = 12;
    return c;
}

TAttachedMark Mark(int16_t left, int16_t right, int16_t top, int16_t bottom, int16_t code)
{
    return TAttachedMark{left, right, top, bottom, code, 0, 0, 0, 0};
}

TEST(DropNotesCoveredByMarks, AccidentalsAndDotZonesRemoveTheHeadsTheyExplain)
{
    struct Case {
        const char* what;
        TNoteCandidate other;
        bool dotted;
        bool removed;
    };
    const Case cases[] = {
        {"unconfident head inside the sharp", Head(72, 98, 16), false, true},
        {"confident head inside the sharp", Head(72, 98, 16, kHeadBlack, 100), false, false},
        {"head of another staff", Head(72, 98, 16, kHeadBlack, 50, 1), false, false},
        {"head clear of the sharp", Head(40, 98, 16), false, false},
        {"cue head in the dot zone", [] { auto c = Head(110, 100, 16); c.isSmallHead = 1; return c; }(), true, true},
        {"cue head in the dot zone of an undotted head", [] { auto c = Head(110, 100, 16); c.isSmallHead = 1; return c; }(), false, false},
        {"black head in the dot zone", Head(110, 100, 16), true, false},
        {"lone white head in the dot zone", Head(110, 100, 14, kHeadWhite), true, false},
        {"cue head beyond the zone", [] { auto c = Head(124, 100, 16); c.isSmallHead = 1; return c; }(), true, false},
    };
    for (const Case& k : cases) {
        std::vector<TNoteCandidate> notes = {Head(100, 100, 16, kHeadBlack, 100), k.other};
        notes[0].marks[0] = Mark(70, 84, 90, 120, kMarkSharp);
        notes[0].markCount = 1;
        notes[0].dotCount = k.dotted ? 1 : 0;
        int32_t count = 2;
        DropNotesCoveredByMarks(notes.data(), &count);
        EXPECT_EQ(count, k.removed ? 1 : 2) << k.what;
        EXPECT_EQ(notes[0].left, 100) << k.what;
    }
}

// A head two voices share is two records of one box with opposed stems; the sign linked to one
// alters both. Records of another box, or of one stem side, or with a sign of their own keep theirs.
TEST(ShareAccidentalsOfSharedHeads, TheSignBeforeASharedHeadAltersBothNotes)
{
    const struct { const char* what; int16_t shift; uint8_t otherStemDown; int16_t ownSign; int16_t expected; } cases[] = {
        {"shared head", 0, 0, 0, kMarkNatural},
        {"another box", 30, 0, 0, 0},
        {"one stem side (a chord's unison)", 0, 1, 0, 0},
        {"its own sign", 0, 0, kMarkSharp, kMarkSharp},
    };
    for (const auto& k : cases) {
        TNoteCandidate notes[2] = {Head(100, 50, 19), Head(int16_t(100 + k.shift), 50, 19)};
        notes[0].stemDown = 1;
        notes[1].stemDown = k.otherStemDown;
        AddAttachedMark(notes[0].marks, &notes[0].markCount, Mark(84, 96, 40, 70, kMarkNatural));
        if (k.ownSign)
            AddAttachedMark(notes[1].marks, &notes[1].markCount, Mark(84, 96, 40, 70, k.ownSign));
        ShareAccidentalsOfSharedHeads(notes, 2);
        ASSERT_EQ(notes[0].markCount, 1) << k.what;
        EXPECT_EQ(notes[1].markCount, k.expected ? 1 : 0) << k.what;
        if (k.expected) {
            EXPECT_EQ(notes[1].marks[0].code, k.expected) << k.what;
        }
    }
}

TEST(DropNotesCoveredByMarks, AWhiteHeadBesideAHeadOfItsStepIsADot)
{
    // The white head in the dot zone has a head of its own step just left of it: removed.
    std::vector<TNoteCandidate> notes = {Head(100, 100, 16, kHeadBlack, 100), Head(100, 120, 14, kHeadBlack, 100),
                                         Head(110, 104, 14, kHeadWhite)};
    notes[0].dotCount = 1;
    int32_t count = 3;
    DropNotesCoveredByMarks(notes.data(), &count);
    EXPECT_EQ(count, 2);
    // The removal of an earlier record keeps the marks of the later dotted head in force.
    std::vector<TNoteCandidate> two = {Head(72, 98, 16), Head(100, 100, 16, kHeadBlack, 100), Head(74, 99, 16)};
    two[1].marks[0] = Mark(70, 84, 90, 120, kMarkFlat);
    two[1].markCount = 1;
    count = 3;
    DropNotesCoveredByMarks(two.data(), &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(two[0].left, 100);
}

// A stave with a head on the middle line and signs drawn in front of it; the 8 x 8 template set
// holds the signs' own grids from record 48 on, every eighth record.
struct SignPage {
    DrawnStaves page{600, 300};
    TStaveRecord stave = DrawnStave(20, 580, 100, 20, 2);
    std::vector<TNoteCandidate> notes = std::vector<TNoteCandidate>(4);
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(4);
    int32_t noteCount = 1, symbolCount = 0;

    explicit SignPage(int32_t records)
    {
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        ReadingPageData.imageWidth = page.width;
        ReadingPageData.imageHeight = page.height;
        for (int32_t j = 0; j < 5; ++j)
            page.line(20, 580, [j](int32_t) { return 100 + 20 * j; }, 2);
        page.box(300, 131, 323, 149);   // the head
        notes[0] = Head(300, 130, 16, kHeadBlack, 100);
        notes[0].headWidth = 24;
        notes[0].right = 324;
        notes[0].bottom = 150;
        TemplateSet& set = ClassifierData.sets[Templates8x8];
        set.columns = set.rows = 8;
        set.count = records;
        set.entries.assign(size_t(records) * 40, 0);
    }
    ~SignPage()
    {
        ReadingPageData.imageWidth = ReadingPageData.imageHeight = 0;
        ResetClassifierData();
        Interpretation().HandwrittenMusicActive = false;
    }
    // Two upright strokes, the right one higher, and two rising bars.
    void Sharp(int32_t x)
    {
        page.box(x + 4, 115, x + 5, 165);
        page.box(x + 12, 112, x + 13, 162);
        page.line(x, x + 18, [x](int32_t c) { return 133 - (c - x) / 6; }, 4);
        page.line(x, x + 18, [x](int32_t c) { return 148 - (c - x) / 6; }, 4);
    }
    // The left stroke reaching up, the right one down, two bars between them.
    void Natural(int32_t x)
    {
        page.box(x, 112, x + 1, 158);
        page.box(x + 10, 122, x + 11, 168);
        page.line(x, x + 12, [x](int32_t c) { return 133 - (c - x) / 6; }, 4);
        page.line(x, x + 12, [x](int32_t c) { return 148 - (c - x) / 6; }, 4);
    }
    // A tall stem and a bowl on its right around the middle line.
    void Flat(int32_t x)
    {
        page.box(x, 100, x + 1, 149);
        page.line(x, x + 9, [x](int32_t c) { return 138 - (c - x) * 3 / 4; }, 3);
        page.box(x + 8, 132, x + 10, 142);
        page.line(x, x + 10, [x](int32_t c) { return 147 - (c - x) / 2; }, 3);
    }
    // A natural, a sharp or a flat by its mark code.
    void Sign(int16_t code, int32_t x)
    {
        if (code == kMarkNatural)
            Natural(x);
        else if (code == kMarkSharp)
            Sharp(x);
        else
            Flat(x);
    }
    // Record `record` of class `code` is the grid at (x, 130); a perfect match scores `best` (89-104).
    void Template(int32_t record, int16_t code, int32_t x, int32_t best = 104)
    {
        uint8_t grid[kGrid8x8Bytes] = {};
        GridContext ctx;
        ExtractFeatureGrid(ctx, Image(), x, 130, 20, 20, 8, 8, 0, 0, 1, 1, grid);
        uint8_t* r = ClassifierData.sets[Templates8x8].entries.data() + record * 40;
        r[0] = uint8_t(code);
        r[3] = 8;   // a single template
        r[5] = 0x0A;
        r[6] = uint8_t((104 - best) * 16);   // the grid's penalty lowers the best score
        std::memcpy(r + 8, grid + 2, 32);
    }
    BitImage Image() { return BitImage{page.bytes(), page.wordsLess1(), page.width, page.height}; }
    bool Read()
    {
        return FindAppenditures(Image(), &stave, 1, notes.data(), &noteCount, symbols.data(), &symbolCount, 0);
    }
};

// A sharp drawn in front of the head, its own grid as record 48.
struct SharpPage : SignPage {
    explicit SharpPage(int32_t records = 56, int32_t best = 104) : SignPage(records)
    {
        Sharp(266);
        if (records > kFirstAccidentalRecord)
            Template(48, kMarkSharp, 266, best);
    }
};

TEST(Accidentals, ADrawnSharpBecomesTheHeadsMark)
{
    SharpPage p;
    ASSERT_TRUE(p.Read());
    ASSERT_EQ(p.notes[0].markCount, 1);
    const TAttachedMark& m = p.notes[0].marks[0];
    EXPECT_EQ(m.code, kMarkSharp);
    EXPECT_LE(m.doubt, 94 - 92);
    EXPECT_EQ(m.certainty, 0x0A);
    EXPECT_NEAR(m.left, 266, 3);
    EXPECT_LT(m.right, 300);
    EXPECT_LE(m.top, 115);
    EXPECT_GE(m.bottom, 160);
}

TEST(Accidentals, NoTemplatesAHandwrittenPageOrAFullMarkListGiveNoAccidental)
{
    {
        SharpPage p(48);   // 48 records: none takes part
        ASSERT_TRUE(p.Read());
        EXPECT_EQ(p.notes[0].markCount, 0);
    }
    {
        SharpPage p;
        Interpretation().HandwrittenMusicActive = true;
        ASSERT_TRUE(p.Read());
        EXPECT_EQ(p.notes[0].markCount, 0);
    }
    {
        SharpPage p;
        for (int16_t k = 0; k < kMaxAttachedMarks; ++k)
            p.notes[0].marks[k] = Mark(0, 2, 0, 2, int16_t(16 + k));
        p.notes[0].markCount = kMaxAttachedMarks;
        ASSERT_TRUE(p.Read());
        EXPECT_EQ(p.notes[0].marks[9].code, 25);
    }
}

TEST(Accidentals, CueSignRecordsAreComparedOnlyForCueHeads)
{
    // A sign engraved larger than a cue head's scan square: its record is the grid of that square,
    // and a normal head's scan, whose square is a whole space, must not take it.
    const struct {
        const char* what;
        bool cueHead, cueRecord;
        int32_t marks;
    } cases[] = {
        {"a normal head and a normal record", false, false, 1},
        {"a normal head and a cue sign's record", false, true, 0},
        {"a cue head and a cue sign's record", true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SignPage p(56);
        p.Sharp(266);
        const int32_t side = c.cueHead ? 12 : 20;   // 0.6 of the space for a cue head
        uint8_t grid[kGrid8x8Bytes] = {};
        GridContext ctx;
        ExtractFeatureGrid(ctx, p.Image(), 266, 140 - side / 2, side, side, 8, 8, 0, 0, 1, 1, grid);
        uint8_t* r = ClassifierData.sets[Templates8x8].entries.data() + 48 * 40;
        r[0] = uint8_t(kMarkSharp);
        r[1] = uint8_t(c.cueRecord ? kCueSignVariant << 4 : 0);
        r[3] = 8;
        std::memcpy(r + 8, grid + 2, 32);
        if (c.cueHead) {
            p.notes[0].isSmallHead = 1;
            p.notes[0].bottom = 145;
        }
        ASSERT_TRUE(p.Read());
        EXPECT_EQ(p.notes[0].markCount, c.marks);
    }
}

TEST(IsAppendageBoxOccupied, AChordNeighboursSignBlocksOnlyNearItsOwnLineWhenSignSquaresAreAsked)
{
    // A sharp of the head on the middle line (row 140): its box runs three spaces, rows 110-170.
    const TStaveRecord stave = DrawnStave(20, 580, 100, 20, 2);
    TNoteCandidate owner = Head(300, 130, 16, kHeadBlack, 100);
    owner.marks[0] = Mark(270, 290, 110, 170, kMarkSharp);
    owner.markCount = 1;
    struct Case {
        int32_t top, bottom;          // the rows probed in the sign's columns
        bool whole, squares;          // occupied with the whole box, with sign squares
    };
    const Case cases[] = {
        {125, 135, true, true},       // up to the sign's line
        {140, 142, true, true},       // on it
        {100, 128, true, false},      // a space above: the head on the next line up
        {150, 168, true, false},      // a space below
        {172, 180, false, false},     // below the box
    };
    for (const Case& k : cases) {
        EXPECT_EQ(IsAppendageBoxOccupied(272, 280, k.top, k.bottom, 0, &stave, 1, 0, -1000, &owner, 1, nullptr, 0),
                  k.whole) << k.top;
        EXPECT_EQ(IsAppendageBoxOccupied(272, 280, k.top, k.bottom, 0, &stave, 1, 0, -1000, &owner, 1, nullptr, 0, true),
                  k.squares) << k.top;
    }
}

TEST(Accidentals, ASymbolOverTheSignsColumnsRemovesItWhereverItLies)
{
    SharpPage p;
    TRecognisedSymbol& s = p.symbols[0];
    s = {};
    s.code = 40;
    s.xLeft = 268;
    s.xRight = 275;
    s.topStep = 30;   // far below the stave
    s.bottomStep = 32;
    s.doubt = 3;      // not in the scan's way
    p.symbolCount = 1;
    ASSERT_TRUE(p.Read());
    EXPECT_EQ(p.notes[0].markCount, 0);
}

TEST(Accidentals, ABestMatchOf89GivesNothingAndOneOf90Or91IsWeighedByTheStrokeBands)
{
    struct Case {
        int32_t best;     // the template's best score
        bool dash;        // a dash drawn where the sharp stands: no upright stroke above it
        int16_t code;     // the mark expected, 0 none
    };
    const Case cases[] = {
        {89, false, 0},
        {90, false, kMarkSharp},
        {91, false, kMarkSharp},
        {92, false, kMarkSharp},
        {90, true, 0},    // the bands find no sign's strokes: every sign is refused
        {91, true, 0},
    };
    for (const Case& k : cases) {
        SignPage p(56);
        if (k.dash)
            p.page.box(266, 134, 283, 145);
        else
            p.Sharp(266);
        p.Template(48, kMarkSharp, 266, k.best);
        ASSERT_TRUE(p.Read());
        ASSERT_EQ(p.notes[0].markCount, k.code ? 1 : 0) << k.best << (k.dash ? " dash" : "");
        if (k.code) {
            EXPECT_EQ(p.notes[0].marks[0].code, k.code) << k.best;
            EXPECT_LE(p.notes[0].marks[0].doubt, 94 - 92) << k.best;
        }
    }
}

// A double sharp is a small cross with paper above and below it; the same cross under a heavy head
// of a run (an old engraving's sixteenths stand that close) is no double sharp.
TEST(Accidentals, ADoubleSharpStandsClearOfStrokesAboveAndBelow)
{
    struct Case {
        int32_t inkTop, inkBottom;   // rows of a blob over the sign's columns, none when equal
        int16_t code;
    };
    const Case cases[] = {{0, 0, kMarkDoubleSharp}, {104, 122, 0}, {158, 176, 0}};
    for (const Case& k : cases) {
        SignPage p(56);
        p.page.line(268, 282, [](int32_t c) { return 133 + (c - 268); }, 4);
        p.page.line(268, 282, [](int32_t c) { return 147 - (c - 268); }, 4);
        p.Template(48, kMarkDoubleSharp, 266);
        if (k.inkBottom > k.inkTop)
            p.page.box(266, k.inkTop, 285, k.inkBottom);
        ASSERT_TRUE(p.Read());
        const bool marked = p.notes[0].markCount > 0 && p.notes[0].marks[0].code == kMarkDoubleSharp;
        EXPECT_EQ(marked, k.code == kMarkDoubleSharp) << k.inkTop;
    }
}

TEST(Accidentals, ARightHandSignMatchedFirstTakesTheSignJustLeftOfItIntoOneCompound)
{
    // Both signs match perfectly, so the scan from the head ends at the right-hand one; the sign
    // written just left of it makes the compound. A sign two spaces away belongs to nothing here.
    struct Case {
        const char* what;
        int16_t first, second, code;
        int32_t firstX;
    };
    const Case cases[] = {
        {"natural then sharp", kMarkNatural, kMarkSharp, kMarkNaturalSharp, 252},
        {"natural then flat", kMarkNatural, kMarkFlat, kMarkNaturalFlat, 252},
        {"flat then flat", kMarkFlat, kMarkFlat, kMarkDoubleFlat, 254},
        {"natural two spaces left of a sharp", kMarkNatural, kMarkSharp, kMarkSharp, 226},
    };
    for (const Case& k : cases) {
        SignPage p(64);
        p.Sign(k.first, k.firstX);
        p.Sign(k.second, 266);
        p.Template(48, k.second, 266);
        if (k.first != k.second)
            p.Template(56, k.first, k.firstX);
        ASSERT_TRUE(p.Read());
        ASSERT_EQ(p.notes[0].markCount, 1) << k.what;
        const TAttachedMark& m = p.notes[0].marks[0];
        EXPECT_EQ(m.code, k.code) << k.what;
        EXPECT_NEAR(m.left, k.code == k.second ? 266 : k.firstX, 3) << k.what;
        EXPECT_GE(m.right, 276) << k.what;
        EXPECT_LT(m.right, 300) << k.what;
    }
}

TEST(Accidentals, ASecondSignRightOfANaturalOrAFlatMakesOneCompoundSpanningBoth)
{
    // The sign nearer the head matches less well than 92, so the scan from the right passes it and
    // ends at the first sign; the second scan then finds it behind the first. Two flats share one
    // template: the scan keeps the later (left) of two equal matches.
    struct Case {
        const char* what;
        int16_t first, second, code;
        int32_t firstX, secondX;
        bool oneTemplate;
    };
    const Case cases[] = {
        {"natural then sharp", kMarkNatural, kMarkSharp, kMarkNaturalSharp, 236, 266, false},
        {"natural then flat", kMarkNatural, kMarkFlat, kMarkNaturalFlat, 236, 266, false},
        {"flat then flat", kMarkFlat, kMarkFlat, kMarkDoubleFlat, 244, 266, true},
    };
    for (const Case& k : cases) {
        SignPage p(64);
        p.Sign(k.first, k.firstX);
        p.Sign(k.second, k.secondX);
        if (!k.oneTemplate)
            p.Template(48, k.first, k.firstX);
        p.Template(k.oneTemplate ? 48 : 56, k.second, k.secondX, 90);
        ASSERT_TRUE(p.Read());
        ASSERT_EQ(p.notes[0].markCount, 1) << k.what;
        const TAttachedMark& m = p.notes[0].marks[0];
        EXPECT_EQ(m.code, k.code) << k.what;
        EXPECT_LE(m.left, k.firstX) << k.what;
        EXPECT_GE(m.right, k.secondX + 10) << k.what;
        EXPECT_LT(m.right, 300) << k.what;
        EXPECT_LE(m.doubt, 94 - 92) << k.what;
    }
    // A second sign matching 89 at best leaves the natural alone.
    SignPage p(64);
    p.Natural(236);
    p.Sharp(266);
    p.Template(48, kMarkNatural, 236);
    p.Template(56, kMarkSharp, 266, 89);
    ASSERT_TRUE(p.Read());
    ASSERT_EQ(p.notes[0].markCount, 1);
    EXPECT_EQ(p.notes[0].marks[0].code, kMarkNatural);
    EXPECT_LT(p.notes[0].marks[0].right, 266);
}

TEST(AccidentalCleanUps, SharedCompoundsSplitIntoTheirSigns)
{
    struct Case {
        int16_t first, second;       // codes on the earlier and the later candidate
        int16_t secondLeft;          // the later mark's x (the earlier one spans 100-130)
        int16_t firstAfter, secondAfter;
    };
    const Case cases[] = {
        {kMarkNaturalSharp, kMarkNaturalSharp, 104, kMarkNatural, kMarkSharp},
        {kMarkDoubleFlat, kMarkNaturalFlat, 102, kMarkFlat, kMarkFlat},
        {kMarkNaturalFlat, kMarkSharp, 112, kMarkNatural, kMarkSharp},     // one half overlap: left sign
        {kMarkNaturalSharp, kMarkSharp, 88, kMarkSharp, kMarkSharp},       // centre right of the other's: right sign
        {kMarkNaturalSharp, kMarkSharp, 140, kMarkNaturalSharp, kMarkSharp},   // apart
    };
    for (const Case& k : cases) {
        std::vector<TNoteCandidate> notes = {Head(150, 100, 16), Head(152, 110, 15)};
        notes[0].marks[0] = Mark(100, 130, 90, 130, k.first);
        notes[1].marks[0] = Mark(k.secondLeft, int16_t(k.secondLeft + 30), 95, 135, k.second);
        notes[0].markCount = notes[1].markCount = 1;
        SplitSharedCompoundAccidentals(notes.data(), 2);
        EXPECT_EQ(notes[0].marks[0].code, k.firstAfter) << k.secondLeft;
        EXPECT_EQ(notes[1].marks[0].code, k.secondAfter) << k.secondLeft;
    }
}

TEST(AccidentalCleanUps, RestsUnderAccidentalsAndDoubledSigns)
{
    std::vector<TNoteCandidate> notes = {Head(150, 100, 16), Head(150, 120, 14)};
    notes[0].marks[0] = Mark(120, 134, 90, 130, kMarkFlat);
    notes[0].marks[0].doubt = 0;
    notes[1].marks[0] = Mark(121, 135, 100, 140, kMarkFlat);
    notes[1].marks[0].doubt = -2;
    notes[0].markCount = notes[1].markCount = 1;
    std::vector<TRecognisedSymbol> symbols(3);
    const struct { uint16_t code; int16_t x; int16_t similarity; } rests[] = {{68, 125, 50}, {69, 140, 50}, {69, 126, 100}};
    for (int32_t k = 0; k < 3; ++k) {
        symbols[size_t(k)].code = rests[k].code;
        symbols[size_t(k)].xLeft = rests[k].x;
        symbols[size_t(k)].xRight = int16_t(rests[k].x + 6);
        symbols[size_t(k)].similarity = rests[k].similarity;
    }
    int32_t symbolCount = 3;
    DropRestsUnderAccidentals(notes.data(), 2, symbols.data(), &symbolCount);
    ASSERT_EQ(symbolCount, 2);   // the unsure rest inside the flat's columns
    EXPECT_EQ(symbols[0].xLeft, 140);
    // The same flat on two heads two steps apart stays with the better one.
    DropDoubledAccidentals(notes.data(), 2);
    EXPECT_EQ(notes[0].markCount, 0);
    EXPECT_EQ(notes[1].markCount, 1);
}

TEST(AccidentalCleanUps, ASignFarLeftOfItsHeadGoesButOneTheEngineGaveWithoutABoxStays)
{
    // The engine attaches a sign it found to its head but may give the sign no object of its own:
    // the mark then has no box (all edges 0), which is no place on the page.
    const struct { const char* name; TAttachedMark mark; int16_t certainty; int16_t kept; } cases[] = {
        {"a sign of the scan six head widths left of its head", Mark(60, 72, 95, 125, kMarkSharp), 0, 0},
        {"a sign the engine gave without a box", Mark(0, 0, 0, 0, kMarkSharp), 100, 1},
        {"a sign of the engine six head widths left of its head", Mark(60, 72, 95, 125, kMarkSharp), 100, 0},
    };
    for (const auto& k : cases) {
        std::vector<TNoteCandidate> notes = {Head(150, 100, 16, kHeadBlack, 97)};
        notes[0].marks[0] = k.mark;
        notes[0].marks[0].certainty = k.certainty;
        notes[0].markCount = 1;
        DropDistantAccidentals(notes.data(), 1);
        EXPECT_EQ(notes[0].markCount, k.kept) << k.name;
    }
}

TEST(AccidentalCleanUps, HeadsReadInASignTheEngineGaveWithoutABoxGo)
{
    // An engine head at x 150 with its sign but no box for it: the own scan read the sign's hollow or
    // loop as a head in the column before it (a sharp's top a space higher, a flat's loop level).
    const struct {
        const char* name;
        int16_t left, top, confidence, signCode;
        bool boxless;
        int32_t kept;
    } cases[] = {
        {"a sharp's hollow a space above the head", 134, 90, 96, kMarkSharp, true, 1},
        {"a flat's loop level with the head", 135, 100, 98, kMarkFlat, true, 1},
        {"a sure head there", 134, 90, 100, kMarkSharp, true, 2},
        {"a note clear of the sign before it", 120, 100, 96, kMarkSharp, true, 2},
        {"a head three spaces above the sign's head", 134, 70, 96, kMarkSharp, true, 2},
        {"the engine head has no sign", 134, 90, 96, 0, true, 2},
        {"the engine gave the sign a box", 134, 90, 96, kMarkSharp, false, 2},
    };
    for (const auto& k : cases) {
        std::vector<TNoteCandidate> notes = {Head(150, 100, 14, kHeadBlack, 96),
                                             Head(k.left, k.top, 16, kHeadWhite, k.confidence)};
        notes[0].source = kSourceEngine;
        notes[0].spaceHeight = 10;
        notes[1].source = kSourceOwnScan;
        if (k.signCode) {
            notes[0].marks[0] = k.boxless ? Mark(0, 0, 0, 0, k.signCode) : Mark(132, 146, 85, 125, k.signCode);
            notes[0].marks[0].certainty = 100;
            notes[0].markCount = 1;
        }
        int32_t count = 2;
        DropHeadsInBoxlessEngineSigns(notes.data(), &count);
        EXPECT_EQ(count, k.kept) << k.name;
        EXPECT_EQ(notes[0].left, 150) << k.name;
    }
}

TEST(AccidentalCleanUps, ASignGivenToTwoHeadsOfAChordStaysWithTheBetterMatch)
{
    // Two heads a third apart with signs in one column: the sign is one, whoever the heads are.
    const struct {
        const char* what;
        int16_t lowerConfidence, upperConfidence, upperStep, upperLeft;
        int32_t lowerMarks, upperMarks;
    } cases[] = {
        {"two sure heads", 100, 100, 18, 121, 0, 1},
        {"a sure head and one read with doubt", 100, 50, 18, 121, 0, 1},
        {"two heads read with doubt, left to the doubled signs' rule", 50, 50, 18, 121, 1, 1},
        {"signs in two columns", 100, 100, 18, 100, 1, 1},
        {"heads a sixth apart", 100, 100, 21, 121, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TNoteCandidate> notes = {Head(150, 120, 16, kHeadBlack, c.lowerConfidence),
                                             Head(150, 100, c.upperStep, kHeadBlack, c.upperConfidence)};
        notes[0].marks[0] = Mark(120, 134, 100, 160, kMarkFlat);
        notes[0].marks[0].doubt = 2;
        notes[1].marks[0] = Mark(c.upperLeft, int16_t(c.upperLeft + 14), 80, 140, kMarkSharp);
        notes[1].marks[0].doubt = -22;
        notes[0].markCount = notes[1].markCount = 1;
        uint8_t lost[2] = {0, 0};
        DropAccidentalsGivenToTwoHeads(notes.data(), 2, lost);
        EXPECT_EQ(notes[0].markCount, c.lowerMarks);
        EXPECT_EQ(notes[1].markCount, c.upperMarks);
        EXPECT_EQ(lost[0], c.lowerMarks == 0);
        EXPECT_EQ(lost[1], 0);
    }
}

} // namespace
