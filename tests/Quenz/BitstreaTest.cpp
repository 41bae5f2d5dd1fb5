/*
 * Checks packed bit strings and the bit matrices built on them against small hand-worked pictures.
 * Tests draw a matrix from rows of text with Matrix, run one operation on it and turn the result
 * back into text with Draw, so an expected value reads like the picture it stands for. The fixture
 * brings the heap up first, since the matrices' bits are allocated there.
 */
#include "Quenz/Bitstrea.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Heapmem.h"

using namespace quenz;

namespace {
class Bits : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(HeapInit());
  }
};

// A matrix record drawn from rows of '#' and '.'.
BitMatrixRecord Matrix(const std::vector<std::string>& rows, int32_t top = 0, int32_t left = 0) {
  // The width comes from the first row, so there must be at least one row and none may be shorter
  // than it.
  BitMatrixRecord r{{top, left, int32_t(rows.size()), int32_t(rows[0].size()), nullptr}, {0, 0}};
  EXPECT_TRUE(AllocBitMatrixBits(&r.matrix));
  for (int32_t i = 0; i < r.matrix.rows; ++i)
    for (int32_t j = 0; j < r.matrix.columns; ++j)
      if (rows[size_t(i)][size_t(j)] == '#') {
        int32_t n = i * r.matrix.columns + j;
        // Cells are numbered row after row with no padding, the lowest bit of a word first: in a
        // matrix 9 wide, cell (1, 0) is bit 9 of word 0. Bits are only ORed in, so white cells
        // rely on the allocation being zeroed.
        r.matrix.bits[n >> 5] |= 1u << (n & 31);
      }
  return r;
}

std::vector<std::string> Draw(const BitMatrix& m) {
  std::vector<std::string> rows;
  for (int32_t i = 0; i < m.rows; ++i) {
    std::string s;
    for (int32_t j = 0; j < m.columns; ++j) s += GetBitMatrixBit(&m, i, j) ? '#' : '.';
    rows.push_back(s);
  }
  return rows;
}
}  // namespace

TEST_F(Bits, BitStrings) {
  uint32_t words[3] = {0xF0000000u, 0x0000001Fu, 0};
  // The read straddles two words: 27 bits from the first, then the low 5 of the second on top.
  EXPECT_EQ(ReadBits(words, 5, 32), (0xF0000000u >> 5) | (0x1Fu << 27));
  EXPECT_EQ(ReadBits(words, 28, 4), 0xFu);
  EXPECT_EQ(ReadBits(words, 28, 0), 0u);
  EXPECT_ENGINE_ABORT(ReadBits(words, 0, 33));
  // CountBits takes a start and an exclusive end, while ReadBits, SetBits and ClearBits take a
  // start and a length.
  EXPECT_EQ(CountBits(words, 31, 33), 2);
  EXPECT_EQ(CountBits(words, 0, 96), 9);
  EXPECT_ENGINE_ABORT(CountBits(words, 4, 4));
  SetBits(words, 60, 10);
  EXPECT_EQ(CountBits(words, 60, 70), 10);
  ClearBits(words, 62, 8);
  EXPECT_EQ(CountBits(words, 60, 96), 2);
  EXPECT_ENGINE_ABORT(SetBits(words, 0, 0));
  uint32_t dest[3] = {0, 0, 0};
  CopyBits(words, 28, dest, 40, 9);
  EXPECT_EQ(ReadBits(dest, 40, 9), ReadBits(words, 28, 9));
  EXPECT_EQ(ReverseWordBits(1u), 0x80000000u);
  uint32_t r[1] = {0x3u};
  ReverseBits(r, 5);
  EXPECT_EQ(r[0], 0x18u);
  uint8_t bytes[6] = {1, 0, 0, 7, 0, 1};
  uint32_t packed[1] = {0xFFFFFFFFu};
  PackBytesToBits(bytes, packed, 6);
  // Bytes 0, 3 and 5 are nonzero, giving 1 + 8 + 32 = 0x29. The word started as all ones, so the
  // zeros must be written as well.
  EXPECT_EQ(packed[0] & 0x3Fu, 0x29u);
}

TEST_F(Bits, MatrixCellsOutsideReadWhite) {
  BitMatrixRecord m = Matrix({"##", "#."});
  EXPECT_EQ(GetBitMatrixBit(&m.matrix, 1, 0), 1);
  EXPECT_EQ(GetBitMatrixBit(&m.matrix, -1, 0), 0);
  // Without a column check this would read bit 2, which is the black cell (1, 0).
  EXPECT_EQ(GetBitMatrixBit(&m.matrix, 0, 2), 0);
  std::vector<uint8_t> bytes(4);
  UnpackBitMatrix(bytes.data(), &m.matrix);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 1, 1, 0}));
}

TEST_F(Bits, TrimmingToTheSetBits) {
  std::vector<std::string> rows(10, std::string(10, '.'));
  rows[2][3] = '#';
  rows[5][7] = '#';
  BitMatrixRecord m = Matrix(rows, 100, 200);
  ASSERT_NE(TrimBitMatrix(&m), nullptr);
  EXPECT_EQ(m.matrix.top, 102);
  EXPECT_EQ(m.matrix.left, 203);
  EXPECT_EQ(Draw(m.matrix), (std::vector<std::string>{"#....", ".....", ".....", "....#"}));
  BitMatrixRecord empty = Matrix({"...", "..."});
  EXPECT_EQ(TrimBitMatrix(&empty), nullptr);
  EXPECT_EQ(empty.matrix.top, -1);
}

TEST_F(Bits, SplittingAtAnEmptyColumn) {
  struct Case {
    const char* row;
    bool splits;
    const char* left;
    const char* right;
  } cases[] = {
      {"##", false, "", ""},
      {"####.####", true, "####", "####"},
      {"###.#####", true, "###", "#####"},
      {"....#####", false, "", ""},  // no black left of the empty column
      {"#########", false, "", ""},
  };
  for (const Case& c : cases) {
    BitMatrixRecord m = Matrix({c.row, c.row});
    BitMatrixRecord l{}, r{};
    EXPECT_EQ(SplitAtEmptyColumn(&l, &r, &m.matrix), c.splits) << c.row;
    if (!c.splits) continue;
    EXPECT_EQ(Draw(l.matrix), (std::vector<std::string>{c.left, c.left})) << c.row;
    EXPECT_EQ(Draw(r.matrix), (std::vector<std::string>{c.right, c.right})) << c.row;
    // The empty column belongs to neither half: for "####.####" the right one starts at 4 + 1 = 5.
    EXPECT_EQ(r.matrix.left, int32_t(std::string(c.left).size()) + 1);
    EXPECT_EQ(l.trailing[0], -1);
  }
}

TEST_F(Bits, MergingAndCopyingInto) {
  BitMatrixRecord a = Matrix({"##"}, 0, 0), b = Matrix({"#", "#"}, 2, 3);
  BitMatrixRecord merged{};
  MergeBitMatrices(&merged, &a.matrix, &b.matrix);
  // The result spans both boxes: rows 0 to 3 and columns 0 to 3, with the gap between them white.
  EXPECT_EQ(merged.matrix.rows, 4);
  EXPECT_EQ(merged.matrix.columns, 4);
  EXPECT_EQ(Draw(merged.matrix), (std::vector<std::string>{"##..", "....", "...#", "...#"}));
  EXPECT_EQ(merged.trailing[1], -1);
  BitMatrixRecord outside = Matrix({"#"}, 9, 9);
  EXPECT_ENGINE_ABORT(CopyBitMatrixInto(&merged, &outside.matrix));
}
