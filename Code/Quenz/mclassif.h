// The music-symbol classifier: a small bitmap against the learned references (at most five
// candidates, better first, with costs 0-1024), time signatures as two stacked numbers, the hook
// count of flags, and the brace test of stave selection.
#pragma once
#include <cstdint>

#include "Geometry.h"

namespace quenz {

struct SymbolCandidate {
  int32_t classCode;
  int32_t cost;
};
struct CandidateList {
  int32_t count = 0;
  SymbolCandidate items[5] = {};
};

// One reference that passed the size and distance pre-test.
struct PreListEntry {
  int32_t distance;
  int32_t index;
  int32_t classCode;
};
constexpr int32_t kPreListLimit = 800;

int32_t ClassBase(int32_t classCode);
int32_t ClassThreshold(int32_t classCode);
int32_t DistanceToCost(int32_t classCode, int32_t distance);
// Sorts the pre-list and keeps the first five classes whose distance is below their threshold.
void FinishCandidates(PreListEntry* entries, int32_t count, CandidateList& out);

// bitmap: one byte per pixel (1 black), width bytes per row; no candidates for a side of 500 or
// more. The stave gives the interline.
void ClassifyBitmap(const uint8_t* bitmap, int32_t width, int32_t height, int32_t stave, CandidateList& out);
// A box of page bytes whose top is page row boxTop, read as a time signature on the stave (its
// lines taken at the given page column); true with the one candidate when both numbers read.
bool ClassifyTimeSignature(const uint8_t* box, int32_t width, int32_t height, int32_t boxTop, int32_t stave,
                           int32_t column, CandidateList& out);
// A part of the separate-symbol pass: bitmap holds the box's bytes (row stride = box width), the
// box runs from first (top row, left column; PackPoint(row, column)) to second (exclusive). The
// stave nearest to the box decides: a box spanning its five lines is tried as a time signature
// first. referenceRow: the page row that counts for the symbol's stave position.
void ClassifySymbol(const uint8_t* bitmap, PackedPoint first, PackedPoint second, CandidateList& out,
                    int32_t* referenceRow);
// Drops the candidates that the box's place on its stave rules out: breve, whole and half rests by
// the lines they hang from or sit on, repeat dots away from the middle line, and the digits of a
// time signature, which only count as its halves. The others keep their order.
void FilterCandidates(CandidateList& list, PackedPoint first, PackedPoint second);
// Page rows of a symbol's box: the weighted centre of its ink, and the centre of a flat's bowl.
int32_t CentroidRow(const uint8_t* bitmap, PackedPoint first, PackedPoint second);
int32_t BowlRow(const uint8_t* bitmap, PackedPoint first, PackedPoint second);
// 0-4 hooks; top: the flag hangs from a stem's top end.
int32_t CountFlagHooks(const uint8_t* bitmap, int32_t width, int32_t height, int32_t stave, bool top);
// Whether page bytes (length bytes a row, count rows), sampled every fourth row, match a brace.
bool MatchesRejectClass(const uint8_t* rows, int32_t length, int32_t count);
const char* MusicClassName(int32_t classCode);

// dst[i]: src around position i x step / 4096, smoothed by a fixed 19-tap kernel.
void SmoothProfile(const int32_t* src, int32_t* dst, int32_t n, int32_t step);
void AddQuotientToAll(int32_t* values, int32_t a, int32_t n);
void FreeClassifierBuffers();

}  // namespace quenz
