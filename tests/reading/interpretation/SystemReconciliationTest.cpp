// Reconciling a system's symbols and settling its multi-bar rests, on hand-built lists of records
// over systems of drawn stave records: clefs, keys, time signatures, bar lines and rests.
#include "DrawnStaves.h"

#include "reading/interpretation/MultiBarRests.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupSteps.h"
#include "reading/interpretation/SystemReconciliation.h"

#include "score/InstrumentDictionary.h"
#include "score/PageData.h"
#include "platform/TChar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs ReconcileSystemSymbols and MergeMultiBarRests on hand-built records, and checks
// CleanUpMultiBarRests and TransposeHandwrittenKey separately at the end. In the fixture, System
// builds the staves, Add and AddHeads append symbol and note records, and Reconcile or Merge then
// rewrites those lists in place. Of and its wrappers turn what remains on one staff into a short
// string that a case can compare. System leaves symbols and notes alone, so a test that runs
// several cases must set count, and noteCount where it adds heads, back to zero for each. The
// fixture also writes the global page data and reading options, which SetUp and TearDown reset
// around each test.
constexpr int16_t kLeft = 100, kRight = 1900, kGap = 20;

// One symbol record in short form. The staff is the zero-based index of the stave in the system,
// and value is the number of accidentals for codes 16 and 17 and the number of bars for code 74.
struct Sym {
    uint16_t code;
    int16_t left, right, staff;
    int32_t value = 0;
    int16_t doubt = -10;
    int16_t prior = 7;
};

// One note head in short form. The default top is the same for heads of each staff although the
// staves lie 200 apart, so the cases place heads by staff number and x alone.
struct Head {
    int16_t left, right, staff;
    int16_t top = 150;
    int32_t headCode = 4;
};

class SystemTest : public ::testing::Test {
protected:
    std::vector<TStaveRecord> staves;
    // Sized to the full number of slots up front, because the functions under test get a bare
    // pointer and a count and may append records, such as a placeholder clef.
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(kSymbolRecordSlots);
    std::vector<TNoteCandidate> notes = std::vector<TNoteCandidate>(64);
    int32_t count = 0, noteCount = 0;

    void SetUp() override
    {
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        ReadingPageData.resolution = 300;
        ResetReadingOptions();
        ResetInterpretationScale();
    }
    void TearDown() override
    {
        // The page data is global, so the staves of this test must not stay visible to the next
        // one.
        ReadingPageData.staffCount = 0;
        ReadingPageData.resolution = 0;
        ResetReadingOptions();
        ResetInterpretationScale();
    }
    // One system of staves of the given line counts and kinds, one below the other.
    void System(std::initializer_list<std::pair<int16_t, uint16_t>> kinds)
    {
        staves.clear();
        for (auto [lines, kind] : kinds) {
            // The size is read before the push, so the staves are placed at 100, 300, 500 and so
            // on.
            TStaveRecord r = DrawnStave(kLeft, kRight, int16_t(100 + 200 * staves.size()), kGap, 2, lines);
            r.kind = kind;
            // Counts from one, unlike the staffNumber of symbols and notes, which counts from
            // zero.
            r.systemIndex = int16_t(staves.size() + 1);
            staves.push_back(r);
        }
        // One more than the number of staves: a system of two gives 3. A test that resizes staves
        // has to restore this relation itself.
        ReadingPageData.staffCount = int32_t(staves.size()) + 1;
    }
    void Add(std::initializer_list<Sym> list)
    {
        for (const Sym& s : list) {
            TRecognisedSymbol& r = symbols[size_t(count++)];
            // The slot may still hold a record of an earlier case, so it is cleared before the
            // fields are set.
            r = TRecognisedSymbol{};
            r.code = s.code;
            r.xLeft = s.left;
            r.xRight = s.right;
            r.staffNumber = s.staff;
            r.value = s.value;
            r.doubt = s.doubt;
            r.prior = s.prior;
            r.topStep = 4;
            r.bottomStep = 12;
            r.gap = kGap;
        }
    }
    void AddHeads(std::initializer_list<Head> list)
    {
        for (const Head& h : list) {
            TNoteCandidate& c = notes[size_t(noteCount++)];
            c = TNoteCandidate{};
            c.left = h.left;
            c.right = h.right;
            c.staffNumber = h.staff;
            c.top = h.top;
            c.headCode = h.headCode;
            c.doubt = -5;
            c.confidence = 6;
        }
    }
    void Reconcile()
    {
        // Both counts go in by address, since reconciling can add or remove symbols and notes. The
        // tests read count and noteCount again afterwards.
        ReconcileSystemSymbols(nullptr, 0, symbols.data(), &count, staves.data(), 0, int32_t(staves.size()),
                               notes.data(), &noteCount);
    }
    void Merge()
    {
        // Here only the symbol count goes by address; the number of notes is input and stays as it
        // is.
        MergeMultiBarRests(staves.data(), 0, int32_t(staves.size()), symbols.data(), &count, notes.data(), noteCount);
    }
    // "code@left" of the records of one staff whose code passes the test, in list order.
    template <class Test> std::string Of(int16_t staff, Test test) const
    {
        std::string s;
        for (int32_t i = 0; i < count; ++i)
            if (symbols[size_t(i)].staffNumber == staff && test(symbols[size_t(i)])) {
                // Records are parted by one blank, with none before the first, so a staff without
                // a match gives an empty string.
                s += (s.empty() ? "" : " ") + std::to_string(symbols[size_t(i)].code);
                // Only these codes show their value: two flats at 170 read "16x2@170", while a bar
                // line at 500 reads just "48@500".
                if (symbols[size_t(i)].code == 74 || (symbols[size_t(i)].code >= 16 && symbols[size_t(i)].code <= 17))
                    s += "x" + std::to_string(symbols[size_t(i)].value);
                s += "@" + std::to_string(symbols[size_t(i)].xLeft);
            }
        return s;
    }
    std::string Bars(int16_t staff) const
    {
        return Of(staff, [](const TRecognisedSymbol& r) { return r.code >= 48 && r.code <= 57; });
    }
    std::string Keys(int16_t staff) const
    {
        // A key has at most seven accidentals; records of these codes with a higher value are left
        // out of the comparison.
        return Of(staff, [](const TRecognisedSymbol& r) { return (r.code == 16 || r.code == 17) && r.value < 8; });
    }
    std::string Clefs(int16_t staff) const
    {
        return Of(staff, [](const TRecognisedSymbol& r) { return r.code >= 1 && r.code <= 15; });
    }
    std::string Times(int16_t staff) const
    {
        return Of(staff, [](const TRecognisedSymbol& r) { return r.code >= 32 && r.code <= 43; });
    }
    std::string Rests(int16_t staff) const
    {
        return Of(staff, [](const TRecognisedSymbol& r) { return r.code >= 64 && r.code <= 74; });
    }
};

// The first stave brings a clef and the second has none. The line count and kind of the second
// decide which code it receives, and the first must keep its own clef unchanged.
TEST_F(SystemTest, StavesWithoutAClefGetAPlaceholderOfTheirKind)
{
    struct Case {
        const char* name;
        std::initializer_list<std::pair<int16_t, uint16_t>> kinds;
        const char* second;   // the clefs of the stave without one
    } cases[] = {
        {"five-line stave under a clef", {{5, 0}, {5, 0}}, "15@120"},
        {"four-line TAB stave", {{5, 0}, {4, 1}}, "9@120"},
        {"six-line TAB stave", {{5, 0}, {6, 1}}, "10@120"},
        {"percussion stave", {{5, 0}, {5, 2}}, "11@120"},
    };
    for (const Case& c : cases) {
        System(c.kinds);
        count = noteCount = 0;
        Add({{2, 120, 160, 0}});
        Reconcile();
        EXPECT_EQ(Clefs(0), "2@120") << c.name;
        EXPECT_EQ(Clefs(1), c.second) << c.name;
    }
    // A lone five-line stave keeps without one; a lone TAB stave gets one.
    System({{5, 0}});
    count = 0;
    Reconcile();
    EXPECT_EQ(Clefs(0), "");
    // With no other stave to take a position from, x 120 must come from the stave itself; it
    // equals kLeft plus kGap.
    System({{6, 1}});
    count = 0;
    Reconcile();
    EXPECT_EQ(Clefs(0), "10@120");
}

TEST_F(SystemTest, ASingleBarLineThroughCommonTimeMakesItCutTime)
{
    System({{5, 0}});
    // The bar line from 314 to 317 lies inside the time signature from 300 to 330. Both records
    // become one 43 at the old left edge, so no bar line may remain.
    Add({{2, 120, 160, 0}, {42, 300, 330, 0}, {48, 314, 317, 0}});
    Reconcile();
    EXPECT_EQ(Times(0), "43@300");
    EXPECT_EQ(Bars(0), "");
}

// Without the transposing option, one key wins for the whole system and is written to both staves,
// even to one that had none; a single flat facing an empty stave is too weak and disappears. With
// the option, each stave keeps what was read on it and nothing is copied.
TEST_F(SystemTest, KeysAreVotedAcrossTheSystem)
{
    struct Case {
        const char* name;
        std::initializer_list<Sym> keys;
        bool transposing;
        const char* first;
        const char* second;
    } cases[] = {
        {"a lone flat against none goes", {{16, 170, 190, 0, 1}}, false, "", ""},
        {"two flats are copied", {{16, 170, 210, 0, 2}}, false, "16x2@170", "16x2@170"},
        {"three sharps beat two", {{17, 170, 230, 0, 3}, {17, 172, 212, 1, 2}}, false, "17x3@170", "17x3@170"},
        {"transposing staves keep their own", {{17, 170, 230, 0, 3}, {17, 172, 212, 1, 2}}, true, "17x3@170",
         "17x2@172"},
        {"transposing staves keep a lone flat", {{16, 170, 190, 0, 1}}, true, "16x1@170", ""},
    };
    for (const Case& c : cases) {
        System({{5, 0}, {5, 0}});
        count = noteCount = 0;
        // Set for each case, so that the choice of the case before does not carry over.
        ReadOptions().transposingStaves = c.transposing;
        Add({{2, 120, 160, 0}, {8, 120, 160, 1}});
        Add(c.keys);
        Reconcile();
        EXPECT_EQ(Keys(0), c.first) << c.name;
        EXPECT_EQ(Keys(1), c.second) << c.name;
    }
}

// One stave in four is too few and the sign is removed; two in four are enough and the sign is
// copied to the other two. With a 43 on a third stave, the same two no longer suffice.
TEST_F(SystemTest, TimeSignaturesNeedAShareOfTheStaves)
{
    struct Case {
        const char* name;
        std::initializer_list<Sym> times;
        int32_t staves;   // that carry 42 afterwards
    } cases[] = {
        {"one of four", {{42, 300, 330, 0}}, 0},
        {"two of four", {{42, 300, 330, 0}, {42, 302, 332, 2}}, 4},
        {"two of four against another sign", {{42, 300, 330, 0}, {42, 302, 332, 2}, {43, 301, 331, 1}}, 0},
    };
    for (const Case& c : cases) {
        System({{5, 0}, {5, 0}, {5, 0}, {5, 0}});
        count = noteCount = 0;
        Add({{2, 120, 160, 0}, {2, 120, 160, 1}, {8, 120, 160, 2}, {8, 120, 160, 3}});
        Add(c.times);
        Reconcile();
        int32_t carrying = 0;
        // Adds one for a stave that carries 42. What becomes of the 43 in the last case is not
        // checked.
        for (int16_t s = 0; s < 4; ++s)
            carrying += Times(s).find("42@") != std::string::npos;
        EXPECT_EQ(carrying, c.staves) << c.name;
    }
}

// A bar line on one stave of three is dropped in the middle of the system but kept near the right
// edge at 1900, where it is not copied to the others. When 48 and 54 meet in one column, both
// staves get the same code, and a head to the left of the column decides between 54 and 50. A head
// on the first stave alone is enough for that.
TEST_F(SystemTest, BarLinesAreKeptWhereEnoughStavesHaveThemAndVotedOneKind)
{
    struct Case {
        const char* name;
        int32_t staveCount;
        std::initializer_list<Sym> bars;
        std::initializer_list<Head> heads;
        std::vector<std::string> expected;
    } cases[] = {
        {"one column on two staves", 2, {{48, 500, 503, 0}, {48, 501, 504, 1}}, {}, {"48@500", "48@501"}},
        {"one of three away from the end", 3, {{48, 500, 503, 1}}, {}, {"", "", ""}},
        {"one of three at the end", 3, {{48, 1885, 1888, 1}}, {}, {"", "48@1885", ""}},
        {"48 against 54 after a note", 2, {{48, 500, 503, 0}, {54, 500, 512, 1}}, {{300, 320, 0}},
         {"54@500", "54@500"}},
        {"48 against 54 before any note", 2, {{48, 500, 503, 0}, {54, 500, 512, 1}}, {{700, 720, 0}},
         {"50@500", "50@500"}},
        {"51 at the right end", 2, {{51, 1880, 1895, 0}, {51, 1880, 1895, 1}}, {{300, 320, 0}},
         {"55@1880", "55@1880"}},
    };
    for (const Case& c : cases) {
        System({{5, 0}, {5, 0}, {5, 0}});
        // System always makes three staves here; the surplus is cut off and staffCount set again
        // to match.
        staves.resize(size_t(c.staveCount));
        ReadingPageData.staffCount = c.staveCount + 1;
        count = noteCount = 0;
        for (int16_t s = 0; s < c.staveCount; ++s)
            Add({{2, 120, 160, s}});
        Add(c.bars);
        AddHeads(c.heads);
        Reconcile();
        for (int16_t s = 0; s < c.staveCount; ++s)
            EXPECT_EQ(Bars(s), c.expected[size_t(s)]) << c.name << ", stave " << s;
    }
}

// On the first stave the bar between 603 and 1000 is empty and gets a rest of one bar near its
// middle. The heads at 300 keep the first bar from counting as empty, and the stretch after the
// last bar line gets no rest. The second half gives the first stave a gap from 800 to 900, where
// the bar line and the rest inside it give way to a 57 at the end of the gap.
TEST_F(SystemTest, EmptyBarsGetAWholeBarRestAndGapsABarLine)
{
    System({{5, 0}, {5, 0}});
    Add({{2, 120, 160, 0}, {2, 120, 160, 1}, {48, 600, 603, 0}, {48, 600, 603, 1}, {48, 1000, 1003, 0},
         {48, 1000, 1003, 1}});
    Add({{67, 700, 720, 1}});
    AddHeads({{300, 320, 0}, {300, 320, 1}});
    Reconcile();
    EXPECT_EQ(Rests(0), "74x1@796");
    EXPECT_EQ(Rests(1), "67@700");   // the bar begins with a rest: no whole-bar rest

    // The lists are emptied and the staves rebuilt, so the gap case starts without the results of
    // the first half.
    symbols.assign(symbols.size(), TRecognisedSymbol{});
    count = noteCount = 0;
    System({{5, 0}, {5, 0}});
    staves[0].gapStart = 800;
    staves[0].gapEnd = 900;
    Add({{2, 120, 160, 0}, {2, 120, 160, 1}, {48, 880, 883, 0}, {66, 850, 860, 0}});
    AddHeads({{300, 320, 0}, {300, 320, 1}});
    Reconcile();
    EXPECT_EQ(Bars(0), "57@900");
    EXPECT_EQ(Rests(0), "");
}

// The right edge of the 54 on the first stave coincides with the stem of a head, so only its first
// line counts as a bar line. The second stave has no such head and keeps its 54, so the change is
// made for one stave alone.
TEST_F(SystemTest, ADoubleBarWhoseSecondLineIsAStemBecomesASingleBar)
{
    System({{5, 0}, {5, 0}});
    Add({{2, 120, 160, 0}, {2, 120, 160, 1}, {54, 500, 512, 0}, {54, 500, 512, 1}});
    AddHeads({{300, 320, 0}, {300, 320, 1}});
    // A head whose stem stands at x 511, on the right of the head.
    TNoteCandidate& h = notes[size_t(noteCount++)];
    h = TNoteCandidate{};
    h.left = 512;
    h.right = 530;
    h.staffNumber = 0;
    h.top = 150;
    h.headCode = 4;
    h.doubt = 2;
    h.confidence = 6;
    h.stemLength[0] = 3;
    // Must come before the next line, which reads StaffUnit from the scale that SetUp has reset.
    SetStaffScaleMetrics(staves.data(), 0);
    h.stemOffset[0] = int16_t(4 * Interpretation().StaffUnit - 1);
    Reconcile();
    EXPECT_EQ(Bars(0), "48@500");
    EXPECT_EQ(Bars(1), "54@500");
    bool kept = false;
    // The head is looked up by its left edge, as its place in the list may have changed.
    for (int32_t i = 0; i < noteCount; ++i)
        kept = kept || notes[size_t(i)].left == 512;
    EXPECT_TRUE(kept);
    for (int32_t i = 0; i < count; ++i) {
        if (symbols[size_t(i)].staffNumber == 0 && symbols[size_t(i)].code == 48) {
            // The single bar now ends at the stem instead of at 512.
            EXPECT_EQ(symbols[size_t(i)].xRight, 511);
        }
    }
}

// Neighbouring signs add up: 73 stands for four bars, 72 for two and 71 for one, so the first case
// gives 4 + 2 + 1 = 7 at the left edge of the first sign. In the second case the 72 comes first
// and is dropped, which leaves 4 and not 6. A head in the same bar stops the change to 74.
TEST_F(SystemTest, RestSignsMergeIntoMultiBarRests)
{
    struct Case {
        const char* name;
        std::initializer_list<Sym> rests;
        std::initializer_list<Head> heads;
        const char* expected;
    } cases[] = {
        {"73 72 71", {{73, 500, 540, 0}, {72, 550, 570, 0}, {71, 580, 600, 0}}, {}, "74x7@500"},
        {"72 then 73: the two-bar rest before another rest goes", {{72, 500, 520, 0}, {73, 550, 590, 0}}, {}, "74x4@550"},
        {"a lone whole rest", {{71, 500, 520, 0}}, {}, "74x1@500"},
        {"a whole rest in a bar with a head", {{71, 500, 520, 0}}, {{600, 620, 0}}, "71@500"},
    };
    for (const Case& c : cases) {
        System({{5, 0}});
        count = noteCount = 0;
        // The calls follow the order on the page, so the rests stand between the bar lines at 400
        // and 800 in the list as well.
        Add({{2, 120, 160, 0}, {48, 400, 403, 0}});
        Add(c.rests);
        Add({{48, 800, 803, 0}});
        AddHeads(c.heads);
        // The alignment needs 60 % of the staves; a lone stave has them all.
        Merge();
        EXPECT_EQ(Rests(0), c.expected) << c.name;
    }
}

// Two staves of three make 67 %, above the 60 % the alignment needs, so the third stave gets the
// rest too. One of three makes 33 %, and its rest is removed.
TEST_F(SystemTest, MultiBarRestsAreAlignedWhenTwoOfThreeStavesHaveThem)
{
    struct Case {
        const char* name;
        std::initializer_list<Sym> rests;
        int32_t carrying;
    } cases[] = {
        {"two of three", {{74, 500, 700, 0, 4}, {74, 502, 702, 1, 4}}, 3},
        {"one of three", {{74, 500, 700, 0, 4}}, 0},
    };
    for (const Case& c : cases) {
        System({{5, 0}, {5, 0}, {5, 0}});
        count = noteCount = 0;
        for (int16_t s = 0; s < 3; ++s)
            Add({{48, 400, 403, s}, {48, 800, 803, s}});
        Add(c.rests);
        Merge();
        int32_t carrying = 0;
        for (int16_t s = 0; s < 3; ++s)
            carrying += Rests(s).find("74x4@") != std::string::npos;
        EXPECT_EQ(carrying, c.carrying) << c.name;
    }
}

// No clef or bar line stands before the rest on its own staff. With both in front of it, a lone 71
// becomes a 74 of one bar, as in the merging test above.
TEST_F(SystemTest, ALoneRestFirstOnItsStaffKeepsItsCode)
{
    System({{5, 0}, {5, 0}});
    Add({{2, 120, 160, 0}, {71, 500, 520, 1}});
    Merge();
    EXPECT_EQ(Rests(1), "71@500");
}

// No bar line separates the rest from the clef at 750. The only stave of a system meets any share
// of the staves, so the missing alignment cannot be what removes the rest.
TEST_F(SystemTest, AMultiBarRestBeforeAClefIsDropped)
{
    System({{5, 0}});
    Add({{48, 400, 403, 0}, {74, 500, 700, 0, 3}, {8, 750, 790, 0}});
    Merge();
    EXPECT_EQ(Rests(0), "");
}

// The heads lie at 550 and 600, inside the rest from 500 to 700. A single one is taken out of the
// list, while two are both kept; the rest itself survives either way.
TEST(MultiBarRestCleanUp, ALoneHalfNoteInsideARestGoesTwoStay)
{
    std::vector<TRecognisedSymbol> symbols(4);
    std::vector<TNoteCandidate> notes(4);
    for (int32_t n : {1, 2}) {
        int32_t count = 1, noteCount = n;
        symbols[0] = TRecognisedSymbol{};
        symbols[0].code = 74;
        symbols[0].value = 3;
        symbols[0].xLeft = 500;
        symbols[0].xRight = 700;
        for (int32_t k = 0; k < n; ++k) {
            notes[size_t(k)] = TNoteCandidate{};
            notes[size_t(k)].left = int16_t(550 + 50 * k);
            notes[size_t(k)].right = int16_t(570 + 50 * k);
            notes[size_t(k)].headCode = kHeadWhite;
        }
        CleanUpMultiBarRests(notes.data(), &noteCount, symbols.data(), &count);
        EXPECT_EQ(noteCount, n == 1 ? 0 : 2) << n;
        EXPECT_EQ(count, 1);
    }
}

// The key starts as three flats on staff 0. It changes only if the staff differs and the two
// instruments transpose differently by more than octaves; then the three flats of a clarinet in A
// become a key without accidentals, with type 0 as well.
TEST(HandwrittenKeys, AKeyMovesToTheInstrumentOfItsNewStaff)
{
    struct Case {
        const char16_t* from;
        const char16_t* to;
        int32_t staffB;
        uint8_t type, count;
    } cases[] = {
        {u"Guitar", u"Piano", 1, 2, 3},          // an octave apart: nothing changes
        {u"Clarinet", u"Clarinet", 1, 2, 3},     // the same transposition
        {u"Clarinet", u"Piano", 0, 2, 3},        // the same staff
        {u"Clarinet in A", u"Piano", 1, 0, 0},   // written E flat sounds C
    };
    // The transpositions are looked up by instrument name, so the dictionary has to be set before
    // the first call. It is global and is put back after the loop.
    SetInstrumentDictionaryFile(Utf8ToWide((std::string(VT_RESOURCE_DIR) + "/GeneralMIDI.txt").c_str()).c_str());
    for (const Case& c : cases) {
        HandKeySignature key;
        key.type = 2;
        key.count = 3;
        TransposeHandwrittenKey(&key, 0, c.staffB, reinterpret_cast<const TCHAR*>(c.from),
                                reinterpret_cast<const TCHAR*>(c.to));
        EXPECT_EQ(key.type, c.type);
        EXPECT_EQ(key.count, c.count);
    }
    SetInstrumentDictionaryFile(nullptr);
    ResetInstrumentDictionary();
}

}  // namespace
