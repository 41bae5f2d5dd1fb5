// Bit strings (runs of bits in 32-bit words, least significant bit first) and bit matrices, the
// small 1-bit images that hold components, cut-outs and the pieces of split objects.
#pragma once
#include <cstdint>

namespace quenz {

uint32_t ReadBits(const uint32_t* bits, int32_t first, int32_t n);
void CopyBits(const uint32_t* source, int32_t sourceBit, uint32_t* destination, int32_t destinationBit, int32_t n);
void SetBits(uint32_t* bits, int32_t first, int32_t n);
void ClearBits(uint32_t* bits, int32_t first, int32_t n);
int32_t CountBits(const uint32_t* bits, int32_t first, int32_t end);
void ReverseBits(uint32_t* bits, int32_t n);
uint32_t ReverseWordBits(uint32_t v);

// Cell (r, c) is bit r * columns + c of bits; rows are not aligned.
struct BitMatrix {
  int32_t top;
  int32_t left;
  int32_t rows;
  int32_t columns;
  uint32_t* bits;
};
// The 32-byte records that begin with a matrix (components, cut-outs) and carry two more fields.
struct BitMatrixRecord {
  BitMatrix matrix;
  int32_t trailing[2];
};
static_assert(sizeof(BitMatrixRecord) == 32);

int32_t GetBitMatrixBit(const BitMatrix* m, int32_t r, int32_t c);
bool AllocBitMatrixBits(BitMatrix* m);
bool IsMatrixRowEmpty(const uint32_t* bits, int32_t columns, int32_t row);
bool IsMatrixColumnEmpty(const uint32_t* bits, int32_t columns, int32_t rows, int32_t column);
uint32_t* TrimBitMatrix(BitMatrixRecord* record);
void CopyBitMatrixInto(BitMatrixRecord* destination, const BitMatrix* source);
void MergeBitMatrices(BitMatrixRecord* record, const BitMatrix* a, const BitMatrix* b);
void SplitBitMatrix(int32_t k, BitMatrixRecord* left, BitMatrixRecord* right, const BitMatrix* m);
bool SplitAtEmptyColumn(BitMatrixRecord* left, BitMatrixRecord* right, const BitMatrix* m);
void UnpackBitMatrix(uint8_t* bytes, const BitMatrix* m);
void PackBytesToBits(const uint8_t* bytes, uint32_t* bits, int32_t n);

}  // namespace quenz
