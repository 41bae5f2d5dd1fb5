// The candidate characters of one text line: every run of 1 to 31 consecutive pieces of the cut
// line, with its box and its costs, for the text reader's best-path search to divide the line.
#pragma once
#include <cstdint>

namespace quenz {

// What the lattice reads of one piece of the text reader's cut line.
struct TextPiece {
  int32_t box[4];  // smallest and largest of the first axis, then of the second
  int32_t gap;     // the separation before the piece
  int32_t joinPenalty;
};

struct TextLineCut {
  const TextPiece* pieces;
  int32_t pieceCount;
  const int16_t* cuts;  // count + 1 piece indices, in order along the line
  int32_t count;
  int32_t scale;  // the text line's scale value
};

struct SegmentCell {
  int32_t box[4];
  int32_t startCut;
  int32_t endCut;
  int32_t pieceCost;
  int32_t shapeCost;
  int32_t zero;
};
static_assert(sizeof(SegmentCell) == 36);

constexpr int32_t kLatticeDepth = 31;

// The best-path search the lattice hands its table to: (result, table, N, depth, flag, 100).
using SegmentPathSearch = void (*)(void* result, const SegmentCell* table, int32_t n, int32_t depth, int32_t flag,
                                   int32_t limit);
void InstallSegmentPathSearch(SegmentPathSearch search);

// Fills the table of the line (kept until FreeSegmentLattice), runs the search and frees it.
void BuildSegmentLattice(void* result, const TextLineCut& line, int32_t flag);
// Fills the table only; cell (i, k) is table[i * N + k].
const SegmentCell* FillSegmentLattice(const TextLineCut& line);
void FreeSegmentLattice();

int32_t PieceMergeCost(const TextLineCut& line, int32_t piece);
int32_t PieceCutCost(const TextLineCut& line, int32_t piece);
int32_t SegmentShapeCost(int32_t height, int32_t width, int32_t s);

}  // namespace quenz
