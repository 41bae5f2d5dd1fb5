// The walks over a record's attached marks: accidentals, the marks of each writing pass with the
// curve and line candidates they link to, and the text links still to be written.
#include "reading/interpretation/AttachedMarkIterators.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

namespace {

// Checks that the mark walks return the right codes and links, in record order, and stop cleanly
// at the end. Each table case is built as a note by NoteWith and, for the walks that come in two
// forms, copied into a symbol by SymbolWith, so both record types see identical marks. Walk then
// drives a step function until it answers a negative code, collecting what it returned. Spans and
// Texts supply the small candidate and text tables that the marks' work values index.
struct Mark {
    int16_t code;
    int32_t work;
};

// A value apart from the counts the tests pass, since one of them hands in -5 as a real, damaged
// count.
constexpr int16_t kAsGiven = INT16_MIN;   // the count is the number of marks given

// Builds a zeroed note and fills at most kMaxAttachedMarks entries. The count can be made to
// disagree with the entries, which is how the tests show what a walk does with a count that is too
// small, too large or negative.
TNoteCandidate NoteWith(const std::vector<Mark>& marks, int16_t markCount = kAsGiven)
{
    TNoteCandidate n{};
    for (size_t k = 0; k < marks.size() && k < size_t(kMaxAttachedMarks); ++k) {
        n.marks[k].code = marks[k].code;
        n.marks[k].work = marks[k].work;
    }
    n.markCount = markCount != kAsGiven ? markCount : int16_t(marks.size());
    return n;
}

TRecognisedSymbol SymbolWith(const TNoteCandidate& n)
{
    TRecognisedSymbol s{};
    std::copy(std::begin(n.marks), std::end(n.marks), std::begin(s.marks));
    s.markCount = n.markCount;
    return s;
}

using Found = std::vector<std::pair<int, int32_t>>;   // code, link

// Every mark a walk hands back, and whether it ended with the cursor at the record's end.
template <class Next>
Found Walk(Next next, int32_t endCursor)
{
    Found found;
    // -77 is a link no test mark carries, so a walk that ends at once can be seen to have left the
    // caller's link alone.
    int32_t cursor = 0, link = -77;
    // A record holds ten marks, so twenty steps are more than a proper walk needs. A walk that
    // fails to end stops here with twenty entries, which matches no expected list.
    for (int guard = 0; guard < 20; ++guard) {
        const int32_t before = link;
        const int code = next(&link, &cursor);
        if (code < 0) {
            EXPECT_EQ(link, before) << "the end leaves the link as it was";
            EXPECT_EQ(cursor, endCursor);
            break;
        }
        found.push_back({code, link});
    }
    return found;
}

// The answer is the mark's code less 127 for codes 128 to 134, and 0 for no accidental: {32, 149,
// 130} passes over the first two and gives 130 - 127 = 3. The count bounds the search, so with a
// count of 1 the 129 in the second entry stays unseen, and a negative count reads nothing.
TEST(AttachedMarkIterators, HeadAccidentalIsTheFirstAccidentalMark)
{
    const struct {
        std::vector<Mark> marks;
        int16_t markCount;
        int expected;
    } cases[] = {
        {{}, kAsGiven, 0},
        {{{128, 0}}, kAsGiven, 1},
        {{{134, 0}}, kAsGiven, 7},
        {{{32, 0}, {149, 0}, {130, 0}}, kAsGiven, 3},      // dots and staccato come first
        {{{131, 0}, {129, 0}}, kAsGiven, 4},               // the first one counts
        {{{127, 0}, {135, 0}, {144, 0}}, kAsGiven, 0},     // either side of the range
        {{{20, 0}, {129, 0}}, 1, 0},                 // beyond the count
        {{{20, 0}, {129, 0}}, 40, 2},                // a damaged count reads ten at most
        {{{129, 0}}, -5, 0},
    };
    for (const auto& c : cases) {
        const TNoteCandidate note = NoteWith(c.marks, c.markCount);
        EXPECT_EQ(HeadAccidental(&note, 0), c.expected) << "first code " << (c.marks.empty() ? 0 : c.marks[0].code);
    }
}

// Curves 0 and 2 live, 1 dropped; line 0 attached, line 1 not; every other index outside.
struct Spans {
    TCurveCandidate curves[3] = {{10, 20, 90, 20, 64, 0x85}, {10, 20, 90, 20, kDroppedCurve, 0}, {0, 0, 5, 0, 0, 0}};
    TLineCandidate lines[2] = {{10, 50, 90, 40, 45, 4, kLineConsumed}, {10, 50, 90, 40, 0, 0, 0x02}};
    // The lists point into this object, so it must outlive the walk. With counts 3 and 2, curve
    // links 0 to 2 and line links 0 and 1 are inside the tables.
    SpanCandidateLists view() const { return {curves, 3, lines, 2}; }
};

TEST(AttachedMarkIterators, EachPassTakesItsMarksInOrder)
{
    const struct {
        const char* what;
        std::vector<Mark> marks;
        int pass;
        Found expected;
    } cases[] = {
        {"hairpin and curve ends by their candidates",
         {{165, 0}, {166, 1}, {167, 0}, {168, 1}, {168, 2}, {166, 0}},
         0,
         {{165, 0}, {167, 0}, {168, 2}, {166, 0}}},
        {"the second pass leaves the ends",
         {{165, 0}, {166, 0}, {167, 0}, {168, 2}},
         1,
         {}},
        {"always written in the second pass",
         {{144, 0}, {159, 3}, {176, 2}, {192, 0x050308}, {208, 9}, {215, 1}},
         1,
         {{144, 0}, {159, 3}, {176, 2}, {192, 0x050308}, {208, 9}, {215, 1}}},
        {"never written by the passes",
         {{143, 0}, {128, 0}, {32, 0}, {16, 0}, {175, 0}, {193, 0}, {207, 0}, {216, 0}},
         1,
         {}},
        {"starts by their candidates",
         {{160, 0}, {161, 1}, {162, 0}, {163, 1}, {164, 2}, {161, 0}},
         1,
         {{160, 0}, {162, 0}, {164, 2}, {161, 0}}},
        {"links outside the tables",
         {{160, 2}, {162, 3}, {163, -1}, {165, -4}, {167, 100000}},
         1,
         {}},
        {"links outside the tables, ends",
         {{165, 2}, {166, -1}, {167, 3}, {168, -1}, {167, 2}},
         0,
         {{167, 2}}},
        {"the first pass takes nothing else",
         {{144, 0}, {160, 0}, {162, 0}, {176, 0}, {192, 0}, {210, 0}},
         0,
         {}},
        {"an unknown pass takes nothing",
         {{144, 0}, {165, 0}, {162, 0}},
         2,
         {}},
    };
    const Spans spans;
    for (const auto& c : cases) {
        const TNoteCandidate note = NoteWith(c.marks);
        const TRecognisedSymbol symbol = SymbolWith(note);
        // Marks that are passed over still move the cursor, so the end is the number of marks
        // given even when the walk returns nothing.
        const int32_t end = int32_t(c.marks.size());
        EXPECT_EQ(Walk([&](int32_t* link, int32_t* cursor) { return NextNoteMark(&note, 0, link, c.pass, cursor, spans.view()); }, end),
                  c.expected)
            << c.what;
        EXPECT_EQ(Walk([&](int32_t* link, int32_t* cursor) {
                      return NextSymbolMark(&symbol, 0, link, c.pass, cursor, spans.view());
                  }, end),
                  c.expected)
            << c.what << " (symbol)";
    }
}

// The cursor is the caller's only record of progress: after a hit it stands one past the returned
// mark, and the next call goes on from there. Values outside the used marks are brought back into
// range rather than used as an index.
TEST(AttachedMarkIterators, TheCursorResumesAndNeverLeavesTheUsedMarks)
{
    const Spans spans;
    TNoteCandidate notes[2] = {NoteWith({{150, 1}}), NoteWith({{149, 4}, {144, 5}, {153, 6}})};
    int32_t link = 0;

    int32_t cursor = 1;   // the record index picks the note, the cursor the mark
    EXPECT_EQ(NextNoteMark(notes, 1, &link, 1, &cursor, spans.view()), 144);
    EXPECT_EQ(link, 5);
    EXPECT_EQ(cursor, 2);

    cursor = -3;          // read as the start
    EXPECT_EQ(NextNoteMark(notes, 1, &link, 1, &cursor, spans.view()), 149);
    EXPECT_EQ(cursor, 1);

    cursor = 25;          // beyond the end
    EXPECT_EQ(NextNoteMark(notes, 1, &link, 1, &cursor, spans.view()), -1);
    EXPECT_EQ(cursor, 3);

    notes[1].markCount = 300;   // a damaged count stops at the tenth entry
    notes[1].marks[9] = {0, 0, 0, 0, 156, 0, 0, 42, 0};
    // Entries 3 to 8 are zero and code 0 belongs to no pass, so the walk runs over them to entry
    // 9.
    cursor = 3;
    EXPECT_EQ(NextNoteMark(notes, 1, &link, 1, &cursor, spans.view()), 156);
    EXPECT_EQ(link, 42);
    EXPECT_EQ(NextNoteMark(notes, 1, &link, 1, &cursor, spans.view()), -1);
    EXPECT_EQ(cursor, kMaxAttachedMarks);

    const SpanCandidateLists none;   // no tables: every curve and line mark is passed over
    const TNoteCandidate spansOnly = NoteWith({{162, 0}, {160, 0}, {167, 0}, {165, 0}, {176, 0}});
    // Pass 1 drops 162 and 160 for want of tables and 167 and 165 as ends, which leaves the 176 in
    // the fifth entry. The cursor is set back to 0 before each call because the call before has
    // moved it.
    cursor = 0;
    EXPECT_EQ(NextNoteMark(&spansOnly, 0, &link, 1, &cursor, none), 176);
    cursor = 0;
    EXPECT_EQ(NextNoteMark(&spansOnly, 0, &link, 0, &cursor, none), -1);
}

// Classes outside the changed ones come back as they are. The fold is to be applied once only:
// class 6 gives 20, but 20 given again would become 26.
TEST(AttachedMarkIterators, TextClassesFoldIntoItemNumbers)
{
    const std::pair<int, int> cases[] = {
        {6, 20},  {7, 21},  {8, 22},  {9, 24},  {10, 16}, {11, 17}, {13, 19}, {15, 23}, {16, 31},
        {19, 25}, {20, 26}, {21, 27}, {23, 28}, {0, 0},   {1, 1},   {5, 5},   {12, 12}, {14, 14},
        {17, 17}, {18, 18}, {22, 22}, {24, 24}, {31, 31}, {50, 50}, {100, 100}, {255, 255},
    };
    for (const auto& [from, to] : cases)
        EXPECT_EQ(FoldTextClass(from), to) << "class " << from;
}

// Items for the text links: a plain link is an index into the short list, and 0x1000 plus an index
// points into the long list. The counts are smaller than the vectors, so a slot past the count is
// valid memory whose text must still not be found.
struct Texts {
    std::vector<TTextItem> shorts = std::vector<TTextItem>(8);
    std::vector<TLongTextItem> longs = std::vector<TLongTextItem>(4);
    int32_t shortCount = 5, longCount = 2;
    Texts()
    {
        const struct {
            char16_t first;
            uint8_t textClass;
        } shortTexts[] = {{u'p', 6}, {u'x', 255}, {0xFFFE, 19}, {0xFFFD, 16}, {u'1', 31}};
        // Short 1 is passed over for its class 255 and short 2 for its first unit 0xFFFE, though
        // its class is an ordinary one. Short 3 begins with 0xFFFD, the neighbouring value, and is
        // still returned.
        for (int k = 0; k < 5; ++k) {
            shorts[k].text[0] = shortTexts[k].first;
            shorts[k].textClass = shortTexts[k].textClass;
        }
        shorts[6].text[0] = u'z';   // beyond the count: never read
        shorts[6].textClass = 6;
        longs[0].text[0] = u'A';
        longs[0].textClass = 10;
        longs[1].text[0] = 0xFFFF;
        longs[1].textClass = 21;
        // Filled but past the long count of 2, so link 0x1003 must find nothing.
        longs[3].text[0] = u'B';
        longs[3].textClass = 8;
    }
    TextItemLists view() { return {shorts.data(), &shortCount, longs.data(), &longCount}; }
};

// The two walks accept the same links but answer differently: the note walk gives the folded class
// of the linked text, the symbol walk the mark's own code. Mark {19, 3} links to short 3 of class
// 16, so the note gives 31 and the symbol 19. In the first case the codes are chosen to equal the
// folded classes, so both lists agree.
TEST(AttachedMarkIterators, TextLinksToUnwrittenWords)
{
    const struct {
        const char* what;
        std::vector<Mark> marks;
        Found note, symbol;
    } cases[] = {
        {"short and long, in link order",
         {{20, 0}, {31, 4}, {16, 0x1000}},
         {{20, 0}, {31, 4}, {16, 0x1000}},
         {{20, 0}, {31, 4}, {16, 0x1000}}},
        {"written and keyword texts are passed over; 0xFFFD is a word",
         {{16, 1}, {17, 2}, {18, 0x1001}, {19, 3}},
         {{31, 3}},
         {{19, 3}}},
        {"only marks 16-31 link to texts",
         {{15, 0}, {32, 0}, {162, 0}, {23, 0}},
         {{20, 0}},
         {{23, 0}}},
        {"links outside the lists",
         {{16, 6}, {16, 5}, {16, 0x1003}, {16, 0x2000}, {16, 0x1000 + 0x2000}, {16, -1}, {21, 0x1000}},
         {{16, 0x1000}},
         {{21, 0x1000}}},
    };
    for (const auto& c : cases) {
        Texts texts;
        const TNoteCandidate note = NoteWith(c.marks);
        const TRecognisedSymbol symbol = SymbolWith(note);
        const int32_t end = int32_t(c.marks.size());
        EXPECT_EQ(Walk([&](int32_t* link, int32_t* cursor) { return NextNoteText(&note, 0, link, cursor, texts.view()); }, end),
                  c.note)
            << c.what;
        EXPECT_EQ(Walk([&](int32_t* link, int32_t* cursor) {
                      return NextSymbolText(&symbol, 0, link, cursor, texts.view());
                  }, end),
                  c.symbol)
            << c.what << " (symbol)";
    }
}

// Empty lists make both links lead nowhere: the walk still runs to the end of the marks and leaves
// the caller's link at 9.
TEST(AttachedMarkIterators, TextLinksWithoutListsFindNothing)
{
    const TNoteCandidate note = NoteWith({{16, 0}, {17, 0x1000}});
    int32_t link = 9, cursor = 0;
    EXPECT_EQ(NextNoteText(&note, 0, &link, &cursor, TextItemLists{}), -1);
    EXPECT_EQ(link, 9);
    EXPECT_EQ(cursor, 2);
}

}  // namespace
