// Lyric lines at baseline rows: rows of the page where the density of text-sized ink drops
// sharply, confirmed by the first readings as text; the ink around each is read as lyrics and as
// chord symbols, and the better reading kept. Also the test of a line against the staves.
#pragma once
#include <cstdint>
#include <vector>

#include "text/TextRegions.h"

namespace enginetext {

void AllocateBaselineRows(int32_t rows);
void FreeBaselineRows();
void AddRowTextWeights(const std::vector<CandidateLine>& candidates);
void FindLyricLines(bool wantLyrics, bool wantTexts);
bool LineOverlapsStaves(const CandidateLine& line, bool checkLeft);

// The baseline rows found on the page, top down.
const std::vector<int32_t>& GetBaselineRows();

// Smooths values in place with a Gaussian of the given width (below 256).
void GaussianSmooth(int32_t* values, int32_t count, double width);

// Steps open to the tests.
bool LyricBeatsChords(const TextLineRecord& lyric, const TextLineRecord& chord);
void SplitChordLine(const TextLineRecord& record);

}  // namespace enginetext
