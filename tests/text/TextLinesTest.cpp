/*
 * Checks how loose pieces are gathered into text lines, and in which order lines and pieces come
 * back. Helpers lay out the pieces, and Lines turns the result of FindTextLines into lists of left
 * columns that a table row can state directly. The function reorders the piece table in place and
 * each line holds an exclusive end index into it, so both arrays must be read together after the
 * call.
 */
#include "text/TextLines.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The right and bottom edges are exclusive: pieces 20 wide at 600 and 625 are 5 apart.
TextPiece Piece(int64_t left, int32_t top, int32_t w, int32_t h)
{
    return TextPiece{left, int16_t(left + w), int16_t(top), int16_t(top + h), 50};
}

StaffEntry OneStave()
{
    StaffEntry s;
    s.left = 500, s.right = 1900, s.top = 1000, s.bottom = 1100, s.system = 0;
    return s;
}

// The lines as lists of piece lefts, in the order they come back.
std::vector<std::vector<int64_t>> Lines(std::vector<TextPiece> pieces, bool withStave = true)
{
    std::vector<TextLine> lines(kTextLineCapacity);
    // The line count starts at a value no result can have, so the function must set it and not add
    // to it. The piece count is passed by reference and can shrink, as the limit test shows.
    int32_t count = int32_t(pieces.size()), lineCount = -5;
    const StaffEntry stave = OneStave();
    FindTextLines(pieces.data(), count, lines.data(), lineCount, &stave, withStave ? 1 : 0, TextPageSize{300, 2000});
    std::vector<std::vector<int64_t>> out;
    int32_t first = 0;
    for (int32_t l = 0; l < lineCount; ++l) {
        out.emplace_back();
        // A line's pieces run from the previous line's end up to its own.
        for (int32_t k = first; k < lines[size_t(l)].end; ++k)
            out.back().push_back(pieces[size_t(k)].left);
        first = lines[size_t(l)].end;
    }
    // The last end must reach the count, or some piece belongs to no line.
    EXPECT_EQ(first, count);
    return out;
}

using LineList = std::vector<std::vector<int64_t>>;

// The last letter ends at left + 25 * letters - 5: three letters at 600 end at 670, so a word at
// 716 is 46 away.
std::vector<TextPiece> Word(int64_t left, int32_t top, int letters, int32_t h = 30)
{
    std::vector<TextPiece> word;
    for (int i = 0; i < letters; ++i)
        word.push_back(Piece(left + 25 * i, top, 20, h));
    return word;
}

// The order is kept, a before b, because equally tall pieces seed lines in table order.
std::vector<TextPiece> Join(std::vector<TextPiece> a, const std::vector<TextPiece>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Lefts are expected ascending within a line, whatever seeded it: the mark at 640 is taller than
// the dot at 630, yet 630 is listed first.
struct LineCase {
    const char* what;
    std::vector<TextPiece> pieces;
    LineList lines;
};

class TextLines : public testing::TestWithParam<LineCase> {};

// For the hyphens, the word ends at 670: 730 is 60 away, past the limit of 45 but within 100, a
// third of an inch, while 771 is 101 away. At the stave edge, column 500, a piece ending exactly
// there joins the name, and one reaching 515 does not, though it is only 5 from the last letter.
TEST_P(TextLines, GroupsPieces)
{
    EXPECT_EQ(Lines(GetParam().pieces), GetParam().lines) << GetParam().what;
}

// dpi 300; the stave spans columns 500 to 1900, rows 1000 to 1100. A word's letters are 20 wide,
// 5 apart, 30 high; far from the stave the gap limit is 45, within 0.6 inch of it 30.
INSTANTIATE_TEST_SUITE_P(
    Table, TextLines,
    testing::Values(
        LineCase{"title words 46 apart", Join(Word(600, 200, 3), Word(716, 200, 2)), {{600, 625, 650}, {716, 741}}},
        LineCase{"title words 45 apart", Join(Word(600, 200, 3), Word(715, 200, 2)), {{600, 625, 650, 715, 740}}},
        LineCase{"syllables 31 apart under the stave", Join(Word(600, 1130, 2), Word(676, 1130, 2)), {{600, 625}, {676, 701}}},
        LineCase{"syllables 30 apart under the stave", Join(Word(600, 1130, 2), Word(675, 1130, 2)), {{600, 625, 675, 700}}},
        LineCase{"instrument name stops at the stave", Join(Word(420, 1040, 3), {Piece(495, 1045, 20, 20)}),
                 {{420, 445, 470}, {495}}},
        LineCase{"instrument name reaching the stave edge", Join(Word(420, 1040, 3), {Piece(492, 1045, 8, 20)}),
                 {{420, 445, 470, 492}}},
        LineCase{"hyphen within a third of an inch", Join(Word(600, 200, 3), {Piece(730, 212, 12, 4)}),
                 {{600, 625, 650, 730}}},
        LineCase{"hyphen too far", Join(Word(600, 200, 3), {Piece(771, 212, 12, 4)}), {{600, 625, 650}, {771}}},
        LineCase{"dot of an i", Join(Word(600, 200, 2), {Piece(630, 185, 6, 6)}), {{600, 625, 630}}},
        LineCase{"dot claimed by a mark beside it", Join(Word(600, 200, 2), {Piece(630, 185, 6, 6), Piece(640, 180, 10, 12)}),
                 {{600, 625}, {630, 640}}},
        LineCase{"tallest piece seeds first", Join(Word(600, 200, 2, 20), Word(600, 500, 1, 40)), {{600}, {600, 625}}},
        LineCase{"of equally tall pieces the first in the table seeds first, wherever it stands",
                 Join(Word(900, 500, 1), Word(600, 200, 1)), {{900}, {600}}},
        LineCase{"a piece taken widens the band to a lower one beyond it",
                 {Piece(600, 200, 20, 40), Piece(625, 215, 20, 40), Piece(650, 240, 20, 30)}, {{600, 625, 650}}},
        LineCase{"a piece beyond the gap limit joins once a nearer one listed after it is taken",
                 {Piece(600, 200, 20, 40), Piece(690, 205, 20, 30), Piece(650, 205, 20, 30)}, {{600, 650, 690}}}));

// The count of 7 must be overwritten even when there is nothing to group. One piece is allocated
// so that the table pointer is real while the count is 0.
TEST(TextLines, EmptyTableGivesNoLine)
{
    std::vector<TextLine> lines(kTextLineCapacity);
    std::vector<TextPiece> pieces(1);
    int32_t count = 0, lineCount = 7;
    FindTextLines(pieces.data(), count, lines.data(), lineCount, nullptr, 0, TextPageSize{300, 2000});
    EXPECT_EQ(lineCount, 0);
    EXPECT_EQ(count, 0);
}

TEST(TextLines, ThreeHundredLinesAtMost)
{
    std::vector<TextPiece> pieces;
    // Fifteen pieces to a row, 90 apart both ways, are too far from each other to join, so each
    // would be a line of its own.
    for (int i = 0; i < 301; ++i)
        pieces.push_back(Piece(50 + 100 * (i % 15), 50 + 100 * (i / 15), 10, 10));
    // The extra element stands guard: its end must still be 0 after the call. The 301st piece is
    // dropped, and the count falls to 300 to match the last line's end.
    std::vector<TextLine> lines(kTextLineCapacity + 1);
    int32_t count = 301, lineCount = 0;
    FindTextLines(pieces.data(), count, lines.data(), lineCount, nullptr, 0, TextPageSize{300, 2000});
    EXPECT_EQ(lineCount, kTextLineCapacity);
    EXPECT_EQ(count, kTextLineCapacity);
    EXPECT_EQ(lines[299].end, 300);
    EXPECT_EQ(lines[0].height, 10);
    EXPECT_EQ(lines[300].end, 0);   // never written
}

}  // namespace
