// The engine's results of a stave as candidate and symbol records, read from a result score made
// by the test.
#include "reading/interpretation/EngineRecords.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupSteps.h"
#include "reading/stages/Accidentals.h"
#include "reading/task/StaveGroupPass.h"
#include "score/PageData.h"

#include "FakeEngineResults.h"
#include "StaveRecordTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct EngineRecords : ::testing::Test, StaveRecordTables {
    FakeEngineResults score;
    std::vector<TStaveRecord> staves;

    // Two staves of one system, tops at rows 100 and 300, gap 20.
    void SetUp() override
    {
        ResetInterpretationScale();
        ResetReadingOptions();
        for (int32_t i = 0; i < 2; ++i) {
            TStaveRecord r;
            PlaceTestStave(r, 100 + 200 * i);
            r.system = 0;
            staves.push_back(r);
            score.engineStaves.push_back(FakeEngineStave{100 + 200 * i, 20, 5});
        }
        score.Bar(0, 1, 0);
    }
    EngineChord Head(int32_t x, int32_t y, uint8_t kind, int8_t offset = 0, int32_t confidence = 100)
    {
        EngineChord c;
        c.headCount = 1;
        c.heads[0].object = score.Add(EngineBox{x, y, x + 20, y + 18}, confidence);
        c.heads[0].kind = kind;
        c.heads[0].staveOffset = offset;
        return c;
    }
    bool Symbols(int32_t n = 0) { return AddEngineStaveSymbols(staves.data(), n, symbols.data(), &symbolCount, n, n); }
    bool Notes(int32_t n = 0)
    {
        return AddEngineNoteCandidates(staves.data(), n, int32_t(staves.size()), notes.data(), &noteCount, n, n);
    }
};

TEST_F(EngineRecords, TimeSignaturesAsDigitsOrAsTheCommonTimeSign)
{
    const struct { bool symbol; int32_t num, den; std::vector<int> codes, tops, bottoms; } cases[] = {
        {false, 4, 4, {36, 36}, {4, 8}, {8, 12}},
        {true, 4, 4, {42}, {6}, {10}},
        {true, 2, 2, {43}, {6}, {10}},
        {true, 3, 4, {35, 36}, {4, 8}, {8, 12}},   // only 4/4 and 2/2 have a sign
        {false, 12, 8, {33, 34, 40}, {4, 4, 8}, {8, 8, 12}},
    };
    for (const auto& c : cases) {
        symbolCount = 0;
        FakeBar& bar = score.Bar(0, 0, 0);
        bar.time = EngineTimeSignature{true, c.num, c.den, c.symbol, score.Add(EngineBox{50, 100, 70, 180}, 95)};
        ASSERT_TRUE(Symbols());
        ASSERT_EQ(symbolCount, int32_t(c.codes.size())) << c.num << "/" << c.den;
        for (int32_t i = 0; i < symbolCount; ++i) {
            EXPECT_EQ(symbols[size_t(i)].code, c.codes[size_t(i)]);
            EXPECT_EQ(symbols[size_t(i)].topStep, c.tops[size_t(i)]);
            EXPECT_EQ(symbols[size_t(i)].bottomStep, c.bottoms[size_t(i)]);
            EXPECT_EQ(symbols[size_t(i)].doubt, 0);   // confidence 95
            EXPECT_EQ(symbols[size_t(i)].xLeft, 50);
        }
    }
}

TEST_F(EngineRecords, DigitsOfAHugeTimeSignatureStayInsideTheArray)
{
    symbolCount = kMaxSymbolRecords - 2;
    score.Bar(0, 0, 0).time = EngineTimeSignature{true, 2000000000, 1000000000, false, score.Add(EngineBox{})};
    ASSERT_TRUE(Symbols());
    EXPECT_EQ(symbolCount, kSymbolRecordSlots);
}

TEST_F(EngineRecords, DoubleBarFoundAsTwoLinesMerges)
{
    Interpretation().StaffUnit = 1;
    score.Bar(0, 0, 0).barline = EngineBarline{true, 3, 100, 106, false};   // code 50
    score.Bar(0, 0, 1).barline = EngineBarline{true, 4, 101, 104, false};   // code 52, widened to 100-105
    score.Bar(0, 0, 2).barline = EngineBarline{true, 0, 300, 303, false};
    score.Bar(0, 0, 3).barline = EngineBarline{true, 0, 400, 403, true};    // omitted
    ASSERT_TRUE(Symbols());
    ASSERT_EQ(symbolCount, 3);
    EXPECT_EQ(symbols[0].doubt, 100);
    EXPECT_EQ(symbols[1].code, 52);
    EXPECT_EQ(symbols[1].xLeft, 100);
    EXPECT_EQ(symbols[1].xRight, 106);
    EXPECT_EQ(symbols[1].doubt, -5);
    EXPECT_EQ(symbols[1].topStep, 4);
    EXPECT_EQ(symbols[1].bottomStep, 12);
    EXPECT_EQ(symbols[2].code, 48);

    // A plain line inside a repeat takes the repeat's code.
    symbolCount = 0;
    score.Bar(0, 0, 1).barline = EngineBarline{true, 0, 101, 104, false};
    ASSERT_TRUE(Symbols());
    EXPECT_EQ(symbols[1].code, 50);
}

TEST_F(EngineRecords, RestKindsMapToTheirCodes)
{
    FakeBar& bar = score.Bar(0, 0, 0);
    for (uint8_t kind = 5; kind <= 13; ++kind) {
        EngineChord c = Head(100 * kind, 130, kind);
        c.barCount = 7;
        c.dotCount = 1;
        bar.chords.push_back(c);
    }
    bar.chords[3].markFlags[5] = 1;   // a pause on the kind-8 rest
    bar.chords[3].markKeyCount = 1;
    bar.chords[3].markKeys[0] = score.Add(EngineBox{400, 90, 420, 100}, 100);
    ASSERT_TRUE(Symbols());
    ASSERT_EQ(symbolCount, 9);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(symbols[size_t(i)].code, 72 - i);
        EXPECT_EQ(symbols[size_t(i)].value, 1);   // the dot count
    }
    EXPECT_EQ(symbols[8].code, 74);
    EXPECT_EQ(symbols[8].value, 7);
    ASSERT_EQ(symbols[3].markCount, 1);
    EXPECT_EQ(symbols[3].marks[0].code, 144);
    EXPECT_EQ(symbols[3].marks[0].doubt, -5);
}

TEST_F(EngineRecords, ClefCodesAndStepsFromTheBox)
{
    const struct { int8_t kind; int32_t line; int code, value; } cases[] = {
        {0, 4, 1, 0}, {0, 2, 2, 0}, {3, 4, 1, 2}, {4, 4, 1, 1}, {1, 0, 7, 0}, {1, 2, 8, 0}, {5, 2, 8, 2},
        {6, 0, 7, 1}, {2, -2, 6, 0}, {2, 2, 4, 0}, {2, 4, 3, 0}, {2, 0, 5, 0}, {9, 0, 0, 0},
    };
    for (const auto& c : cases) {
        symbolCount = 0;
        // A box from just above the top line to the second line: steps 4 to 6.
        score.Bar(0, 0, 0).clefs = {EngineClef{c.kind, c.line, score.Add(EngineBox{10, 99, 30, 121})}};
        ASSERT_TRUE(Symbols());
        ASSERT_EQ(symbolCount, 1);
        EXPECT_EQ(symbols[0].code, c.code) << int(c.kind) << " " << c.line;
        EXPECT_EQ(symbols[0].value, c.value);
        EXPECT_EQ(symbols[0].topStep, 4);
        EXPECT_EQ(symbols[0].bottomStep, 6);
        EXPECT_EQ(symbols[0].refY, 100);
        EXPECT_EQ(symbols[0].gap, 20);
    }
    score.Bar(0, 0, 0).clefs = {EngineClef{-1, 0, kNoEngineKey}};
    symbolCount = 0;
    ASSERT_TRUE(Symbols());
    EXPECT_EQ(symbolCount, 0);
}

TEST_F(EngineRecords, TabStavesGiveOnlyTheirBarLines)
{
    staves[0].kind = 1;
    score.Bar(0, 0, 0).clefs = {EngineClef{0, 4, score.Add(EngineBox{10, 99, 30, 121})}};
    score.Bar(0, 0, 0).barline = EngineBarline{true, 0, 300, 303, false};
    ASSERT_TRUE(Symbols());
    ASSERT_EQ(symbolCount, 1);
    EXPECT_EQ(symbols[0].code, 48);
}

TEST_F(EngineRecords, AStaveTheScoreLacksGivesFalseAndNoRecords)
{
    EXPECT_FALSE(AddEngineStaveSymbols(staves.data(), 2, symbols.data(), &symbolCount, 0, 0));
    EXPECT_FALSE(AddEngineNoteCandidates(staves.data(), 2, 2, notes.data(), &noteCount, 0, 0));
    staves[0].system = 3;
    EXPECT_FALSE(Symbols());
    EXPECT_FALSE(Notes());
    EXPECT_EQ(symbolCount + noteCount, 0);
}

// A beam group crossing the staves gives a chord of one stave heads drawn on the next: each is read
// on the stave it is drawn on (its clef and key give its pitch, its part holds it), and the chord's
// own stave gets no rest for it.
TEST_F(EngineRecords, HeadOnTheStaveBelowIsReadOnThatStave)
{
    EngineChord c = Head(200, 311, 3, 1, 97);
    c.heads[0].position = 4;
    c.headCount = 2;
    c.heads[1] = c.heads[0];
    c.heads[1].object = score.Add(EngineBox{200, 129, 220, 147});
    c.heads[1].staveOffset = 0;
    c.heads[1].position = 6;
    score.Bar(0, 0, 0).chords.push_back(c);
    ASSERT_TRUE(Notes());
    ASSERT_EQ(noteCount, 2);
    EXPECT_EQ(notes[0].staffNumber, 1);
    EXPECT_EQ(notes[0].staffOffset, 0);
    EXPECT_EQ(notes[0].position, 12);
    EXPECT_EQ(notes[0].topLineY, 300);
    EXPECT_EQ(notes[0].doubt, -2);
    EXPECT_EQ(notes[1].staffNumber, 0);
    EXPECT_EQ(notes[1].position, 10);
    EXPECT_EQ(notes[1].topLineY, 100);
    for (int32_t k = 0; k < noteCount; ++k)
        EXPECT_EQ(notes[k].entryKind, 0);

    // Not when the stave below lies in another system: the head stays where the chord is.
    staves[1].system = 1;
    noteCount = 0;
    ASSERT_TRUE(Notes());
    ASSERT_EQ(noteCount, 2);
    EXPECT_EQ(notes[0].staffNumber, 0);
    EXPECT_EQ(notes[0].staffOffset, 1);
}

// A beam group whose heads are drawn on both staves is one voice in time: each stave the group
// touches keeps the time of every note drawn on the other stave, before the group reaches it as well
// as after, as a certain rest written invisible (a time hold) at that note's column, so its own
// notes of the group keep their places. The hold has the note's value but not the dot the engine
// gives the chord.
TEST_F(EngineRecords, ABeamGroupAcrossTheStavesKeepsItsTimeOnEachStaveItTouches)
{
    struct Hold { int16_t staff, left; };
    const struct Case {
        const char* name;
        std::vector<int8_t> drawn;    // stave offset of each chord's head, chords 50 columns apart
        std::vector<int32_t> groups;  // engine beam group of each chord, -1 unbeamed
        int32_t lastX;                // column of the last chord (a shared column when it meets the one before)
        bool otherSystem;
        std::vector<Hold> holds;
    } cases[] = {
        {"three below, the last above", {1, 1, 1, 0}, {7, 7, 7, 7}, 250, false, {{0, 100}, {0, 150}, {0, 200}, {1, 250}}},
        {"crossing back and forth", {1, 0, 1, 1}, {7, 7, 7, 7}, 250, false, {{0, 100}, {1, 150}, {0, 200}, {0, 250}}},
        {"one above, the rest below", {0, 1, 1, 1}, {7, 7, 7, 7}, 250, false, {{1, 100}, {0, 150}, {0, 200}, {0, 250}}},
        {"all on one stave", {1, 1, 1, 1}, {7, 7, 7, 7}, 250, false, {}},
        {"two groups, each on its own stave", {1, 1, 1, 0}, {7, 7, 7, 8}, 250, false, {}},
        {"unbeamed chords", {1, 1, 1, 0}, {-1, -1, -1, -1}, 250, false, {}},
        {"two chords in one column: two voices", {1, 1, 1, 0}, {7, 7, 7, 7}, 200, false, {}},
        {"the stave below in another system", {1, 1, 1, 0}, {7, 7, 7, 7}, 250, true, {}},
    };
    for (const Case& c : cases) {
        staves[1].system = c.otherSystem ? 1 : 0;
        noteCount = 0;
        FakeBar& bar = score.Bar(0, 0, 0);
        bar.chords.clear();
        for (size_t i = 0; i < c.drawn.size(); ++i) {
            const int32_t x = i + 1 == c.drawn.size() ? c.lastX : int32_t(100 + 50 * i);
            EngineChord chord = Head(x, c.drawn[i] ? 311 : 131, 3, c.drawn[i], 90);
            chord.beamGroup = c.groups[i];
            chord.beamsLeft = i > 0 ? 2 : 0;
            chord.beamsRight = i + 1 < c.drawn.size() ? 2 : 0;
            chord.heads[0].accidental = 1;
            chord.dotCount = 1;
            bar.chords.push_back(chord);
        }
        ASSERT_TRUE(Notes()) << c.name;
        std::vector<const TNoteCandidate*> holds;
        int32_t heads = 0;
        for (int32_t k = 0; k < noteCount; ++k) {
            const TNoteCandidate& n = notes[size_t(k)];
            (n.entryKind == kEntryTimeToHold ? holds.push_back(&n) : void(++heads));
            EXPECT_EQ(n.dotCount, n.entryKind == kEntryTimeToHold ? 0 : 1) << c.name << " " << k;
        }
        EXPECT_EQ(heads, 4) << c.name;
        ASSERT_EQ(holds.size(), c.holds.size()) << c.name;
        for (size_t h = 0; h < holds.size(); ++h) {
            const TNoteCandidate& n = *holds[h];
            EXPECT_EQ(n.staffNumber, c.holds[h].staff) << c.name << " " << h;
            EXPECT_EQ(n.left, c.holds[h].left) << c.name << " " << h;
            EXPECT_EQ(n.staffOffset, 0) << c.name;
            EXPECT_EQ(n.headCode, 3) << c.name;            // the note's value: two beams
            EXPECT_EQ(n.confidence, 100) << c.name;        // certain
            EXPECT_EQ(n.markCount, 0) << c.name;           // not the note's accidental
            EXPECT_EQ(n.topLineY, c.holds[h].staff == 0 ? 100 : 300) << c.name;
        }
    }
}

// A hold takes the dots its note is read with on the page, once the dots are read, not the dot the
// engine gives the chord: a truly dotted note of a cross-staff group is held for its whole time, and
// where two voices share its head the hold follows the note of its own value.
TEST_F(EngineRecords, ATimeHoldTakesTheDotsItsNoteIsReadWith)
{
    const struct Case {
        const char* name;
        int32_t engineDots;
        std::vector<int16_t> pageDots;   // the dots read for each note of the group, in column order
        int32_t sharedKind;               // a second record of the first head, another voice's: -1 none
        int16_t sharedDots;
    } cases[] = {
        {"dotted on the page", 0, {1, 0, 1, 0}, -1, 0},
        {"the engine's dot, none on the page", 1, {0, 0, 0, 0}, -1, 0},
        {"a shared head, the dot the longer note's", 1, {0, 0, 0, 0}, kHeadBlack, 1},
        {"a shared head, the group's note dotted", 0, {1, 0, 0, 0}, kHeadWhite, 0},
    };
    ASSERT_TRUE(InstallAppendageStage());
    bool (*harmonise)(StaveGroup&) = nullptr;
    for (int32_t i = 0; i < kStaveGroupStepCount; ++i)
        if (std::string(StaveGroupSteps()[i].name) == "HarmoniseChordDots")
            harmonise = StaveGroupSteps()[i].run;
    ASSERT_NE(harmonise, nullptr);
    for (const Case& c : cases) {
        noteCount = symbolCount = 0;
        FakeBar& bar = score.Bar(0, 0, 0);
        bar.chords.clear();
        // Three sixteenths drawn on the stave below, the last on this one: each stave holds the others.
        const int8_t drawn[4] = {1, 1, 1, 0};
        for (int32_t i = 0; i < 4; ++i) {
            EngineChord chord = Head(100 + 50 * i, drawn[i] ? 311 : 131, 3, drawn[i], 90);
            chord.beamGroup = 7;
            chord.beamsLeft = i > 0 ? 2 : 0;
            chord.beamsRight = i < 3 ? 2 : 0;
            chord.dotCount = c.engineDots;
            bar.chords.push_back(chord);
        }
        ASSERT_TRUE(Notes()) << c.name;
        ASSERT_EQ(noteCount, 8) << c.name;   // four notes, four holds
        MoveRestsToSymbols(staves.data(), 0, int32_t(staves.size()), notes.data(), &noteCount, symbols.data(),
                           &symbolCount);
        ASSERT_EQ(noteCount, 4) << c.name;
        ASSERT_EQ(symbolCount, 4) << c.name;
        // The dots as the dot pass reads them, each note's own.
        for (int32_t k = 0; k < 4; ++k)
            notes[size_t(k)].dotCount = c.pageDots[size_t(k)];
        if (c.sharedKind >= 0) {
            TNoteCandidate& other = notes[size_t(noteCount++)];
            other = notes[0];
            other.headCode = c.sharedKind;
            other.stemDown = uint8_t(!notes[0].stemDown);
            other.dotCount = c.sharedDots;
        }
        StaveGroup g;
        g.staves = staves.data();
        int32_t staveCount = int32_t(staves.size());
        g.staveCount = &staveCount;
        g.notes = notes.data();
        g.noteCount = &noteCount;
        g.symbols = symbols.data();
        g.symbolCount = &symbolCount;
        ASSERT_TRUE(harmonise(g)) << c.name;
        for (int32_t s = 0; s < symbolCount; ++s) {
            const TRecognisedSymbol& hold = symbols[size_t(s)];
            ASSERT_TRUE(hold.holdsTime) << c.name;
            const size_t note = size_t((hold.xLeft - 100) / 50);
            EXPECT_EQ(hold.code, 64 + 3) << c.name << " " << s;
            EXPECT_EQ(hold.value, c.pageDots[note]) << c.name << " hold of note " << note;
        }
    }
}

TEST_F(EngineRecords, HeadValuesStemsAndMarks)
{
    Interpretation().StaffUnit = 2;
    const struct { uint8_t kind; int32_t flags, left, right; int code; uint16_t word; } cases[] = {
        {0, 0, 0, 0, 8, 0}, {1, 0, 0, 0, 7, 0}, {2, 0, 0, 0, 6, 0}, {3, 0, 0, 0, 5, 0}, {3, 2, 0, 0, 3, 0x100},
        {3, 0, 1, 0, 4, 0x001}, {3, 0, 1, 3, 2, 0x101}, {3, 7, 0, 0, 0, 0x100}, {4, 1, 0, 0, 4, 0x100},
    };
    for (const auto& c : cases) {
        noteCount = 0;
        EngineChord chord = Head(200, 131, c.kind);
        chord.heads[0].position = 4;   // step 12
        chord.heads[0].accidental = 2;
        chord.flagCount = c.flags, chord.beamsLeft = c.left, chord.beamsRight = c.right;
        chord.hasStem = 1, chord.stemUp = 1;
        chord.heads[0].stemOnRight = 1;
        chord.stemTopX = 219, chord.stemTopY = 71, chord.stemBottomX = 219, chord.stemBottomY = 140;
        chord.markFlags[1] = 1;   // staccato
        chord.markFlags[4] = 1;   // tenuto: not for heads
        score.Bar(0, 0, 0).chords = {chord};
        ASSERT_TRUE(Notes());
        ASSERT_EQ(noteCount, 1);
        const TNoteCandidate& n = notes[0];
        EXPECT_EQ(n.headCode, c.code) << int(c.kind) << " " << c.flags;
        EXPECT_EQ(n.flagBeamWord, c.word);
        EXPECT_EQ(n.position, 12);
        EXPECT_EQ(n.source, 100);
        EXPECT_EQ(n.isSmallHead, c.kind == 4);
        EXPECT_EQ(n.stemLength[1], 3);          // (131 - 71) / 20
        EXPECT_EQ(n.stemOffset[1], 220 + 8 - 219);
        EXPECT_EQ(n.topLineY, 100);
        EXPECT_EQ(n.spaceHeight, 20);
        ASSERT_EQ(n.markCount, 2);
        EXPECT_EQ(n.marks[0].code, 149);
        EXPECT_EQ(n.marks[1].code, 130);
    }
    ReadOptions().readSmallNotes = false;
    ReadOptions().readArticulation = false;
    noteCount = 0;
    ASSERT_TRUE(Notes());
    EXPECT_EQ(noteCount, 0);
    score.Bar(0, 0, 0).chords[0].heads[0].kind = 3;
    ASSERT_TRUE(Notes());
    ASSERT_EQ(noteCount, 1);
    EXPECT_EQ(notes[0].markCount, 1);   // the accidental only
}

TEST_F(EngineRecords, HeadsAreTakenInColumnOrderUpToTheLimit)
{
    FakeBar& bar = score.Bar(0, 0, 0);
    bar.chords = {Head(300, 131, 3), Head(100, 131, 2), Head(200, 131, 3)};
    ASSERT_TRUE(Notes());
    ASSERT_EQ(noteCount, 3);
    EXPECT_EQ(notes[0].left, 100);
    EXPECT_EQ(notes[1].left, 200);
    EXPECT_EQ(notes[2].left, 300);
    noteCount = kMaxNoteCandidates - 1;
    ASSERT_TRUE(Notes());
    EXPECT_EQ(noteCount, kMaxNoteCandidates);
}

TEST_F(EngineRecords, ObjectsInABoxAndTheirColumns)
{
    FakeBar& bar = score.Bar(0, 0, 0);
    EngineChord c = Head(200, 131, 3);
    c.hasStem = 1, c.stemUp = 1, c.stemTopX = 240, c.stemTopY = 70, c.stemBottomX = 240, c.stemBottomY = 140;
    bar.chords = {c};
    bar.barline = EngineBarline{true, 0, 500, 503, false};
    score.Bar(0, 1, 0).chords = {Head(600, 90, 3, -1)};   // belongs to stave 0
    score.systems[0].staves[0].dynamics = {EngineBox{700, 200, 740, 220}};
    const struct { int32_t x0, y0, x1, y1, exclude, answer; } cases[] = {
        {235, 60, 245, 80, 0, 241},                   // the stem
        {235, 60, 245, 80, kExcludeStems, -1},
        {205, 135, 206, 136, kExcludeStems, 220},     // the head
        {205, 135, 206, 136, kExcludeStems | kExcludeHeads, -1},
        {501, 150, 502, 151, 0, 503},
        {501, 150, 502, 151, kExcludeBarlines, -1},
        {610, 95, 611, 96, 0, 620},                    // from the stave below
        {710, 210, 711, 211, 0, 740},
        {710, 210, 711, 211, kExcludeDynamics, -1},
    };
    for (const auto& k : cases)
        EXPECT_EQ(FindEngineObjectInBox(staves.data(), 2, 0, k.x0, k.y0, k.x1, k.y1, k.exclude, 0), k.answer)
            << k.x0 << " " << k.exclude;
    {
        // The indexed answers are the walk's, first object of the walk included.
        EngineObjectIndexScope indexed;
        for (const auto& k : cases)
            EXPECT_EQ(FindEngineObjectInBox(staves.data(), 2, 0, k.x0, k.y0, k.x1, k.y1, k.exclude, 0), k.answer)
                << "indexed " << k.x0 << " " << k.exclude;
    }
    EXPECT_TRUE(HasEngineBarlineInRange(staves.data(), 2, 0, 400, 500));
    EXPECT_FALSE(HasEngineBarlineInRange(staves.data(), 2, 0, 503, 600));

    std::vector<uint8_t> columns(1000);
    ReadingPageData.imageWidth = 1000;
    Interpretation().StaffUnit = 2;
    MarkEngineObjectColumns(columns.data(), staves.data(), 2, 0, 0, 0);
    EXPECT_EQ(columns[219], 1);   // the head
    EXPECT_EQ(columns[237], 0);
    EXPECT_EQ(columns[238], 1);   // the stem, a unit wider
    EXPECT_EQ(columns[242], 1);
    EXPECT_EQ(columns[243], 0);
    EXPECT_EQ(columns[501], 1);
    EXPECT_EQ(columns[700], 0);   // the dynamic lies below the stave
    ReadingPageData.imageWidth = 0;
}

TEST_F(EngineRecords, IndexedObjectQueriesAnswerAsTheWalk)
{
    // Overlapping objects (the walk's first one answers), objects across many columns, one left of
    // the page and one stored the wrong way round; queries of every width, some reversed.
    FakeBar& bar = score.Bar(0, 0, 0);
    EngineChord wide = Head(100, 110, 3);
    wide.hasStem = 1, wide.stemTopX = 130, wide.stemTopY = 60, wide.stemBottomX = 131, wide.stemBottomY = 115;
    bar.chords = {wide, Head(118, 110, 2), Head(-40, 90, 3), Head(400, 130, 3)};
    bar.barline = EngineBarline{true, 0, 300, 302, false};
    score.systems[0].staves[0].dynamics = {EngineBox{90, 100, 460, 125}, EngineBox{260, 150, 250, 170}};
    const struct { int32_t exclude, margin; } kinds[] = {{0, 0}, {kExcludeStems, 0}, {0x4800, 20}, {kExcludeHeads, 5}};
    for (const auto& kind : kinds)
        for (int32_t x = -80; x < 520; x += 7)
            for (int32_t y = 50; y < 180; y += 9)
                for (int32_t w : {-12, 0, 3, 40, 130}) {
                    const int32_t walked =
                        FindEngineObjectInBox(staves.data(), 2, 0, x, y, x + w, y + 10, kind.exclude, kind.margin);
                    EngineObjectIndexScope indexed;
                    EXPECT_EQ(FindEngineObjectInBox(staves.data(), 2, 0, x, y, x + w, y + 10, kind.exclude, kind.margin),
                              walked)
                        << x << " " << y << " " << w << " " << kind.exclude;
                }
}

}  // namespace
