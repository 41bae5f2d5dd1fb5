// Fitting a bar to its time signature: small priced corrections (an unmarked tuplet, a dot too many
// or too few, a value one step off its beam, a stray note or rest, a small note that takes time)
// tried depth-first, each resulting grid judged by how well its voices fill the bar, the best kept.
#pragma once

#include "RhythmGrid.h"
#include "TupletDetection.h"

#include <cstdint>
#include <memory>
#include <vector>

constexpr int32_t RhythmSearchCallLimit = 4096;
constexpr int RhythmSearchDepthLimit = 8;

// What one search did, for its caller to look at.
struct RhythmSearchCounts {
    int32_t calls = 0;
    int deepest = 0;               // the deepest node that worked
    int32_t emptiedNotes = 0;      // moves applied that emptied a note
    int32_t emptiedVisibleRests = 0;
    int32_t emptiedInvisibleRests = 0;
};

// A proposed change of one cell: whether it applies, the value and its price.
struct RhythmProposal {
    bool apply = false;
    int value = 0;
    int cost = 0;
};

// The state of one bar search: the bar's time, the best fit and the counters. Each fitting owns one,
// so bars can be fitted on several threads at once.
class BarRhythmSearch {
public:
    BarRhythmSearch();

    // The bar's time signature (numerator -1: none) and the staff, recorded before a search.
    void SetBar(int numerator, int denominatorCode, int staff);
    // Makes the grid (voices assigned) the best fit at cost 0 and resets the counters.
    void Start(const GridColumn* grid, const int32_t* counts, int32_t columnCount);
    // One node: false when the call or depth limit stopped it.
    bool SearchBarRhythm(const GridColumn* grid, const int32_t* counts, int32_t columnCount, int cost, int deletions,
                         int32_t startColumn, int startSlot, int depth, bool survey);

    // A bar grid for the caller to fill, made once with the search.
    BarGrid& Grid() { return *grid_; }
    const BarGrid& Best() const { return *best_; }
    const int32_t* BestTimes() const { return bestTimes_; }
    int BestCost() const { return bestCost_; }
    int BestGoodness() const { return bestGoodness_; }
    const RhythmSearchCounts& Counts() const { return counts_; }
    const BarTime& Time() const { return time_; }
    int32_t BarLength() const { return barLength_; }

    bool IsDottedRhythmTime() const;
    RhythmProposal ProposeBeamValue(GridColumn* grid, const int32_t* counts, int32_t columnCount, int32_t column,
                                    int slot) const;
    RhythmProposal ProposeShorterValue(const GridColumn* grid, const int32_t* counts, int32_t columnCount,
                                       int32_t column, int slot) const;
    RhythmProposal ProposeDot(const GridColumn* grid, const int32_t* counts, int32_t columnCount, int32_t column,
                              int slot) const;
    RhythmProposal ProposeDeletion(const GridColumn* grid, const int32_t* counts, int32_t columnCount, int32_t column,
                                   int slot) const;

private:
    struct Node;
    int DepthAllowed(const GridColumn* grid, const int32_t* counts, int32_t columnCount) const;
    bool ApplyMove(int kind, Node& n, int32_t column, int slot, int& cost, int& deletions);
    void Judge(Node& n);
    int32_t Deviation(int32_t times[4]) const;

    BarTime time_;
    int32_t barLength_ = -1;
    int staff_ = 0;
    std::unique_ptr<BarGrid> best_, grid_;
    int32_t bestTimes_[4] = {};
    int bestCost_ = 0, bestGoodness_ = 0;
    RhythmSearchCounts counts_;
    // One work copy per depth, made once per search object.
    std::vector<std::unique_ptr<BarGrid>> work_;
};

// Measures a bar: voices are assigned in the caller's grid, the corrections are not applied to it;
// gives the best fit's end times and goodness. survey: no note and no visible rest is deleted.
bool FitBar(GridColumn* grid, int32_t* counts, int32_t& columnCount, int numerator, int denominatorCode,
            int32_t voiceTimes[4], int& goodness, int staff, bool survey);
bool FitBar(BarRhythmSearch& search, GridColumn* grid, int32_t* counts, int32_t& columnCount, int numerator,
            int denominatorCode, int32_t voiceTimes[4], int& goodness, int staff, bool survey);

// Fits the bar from `start` to `end` of `stream` and writes the result back (certainty bits
// cleared); returns the bar's new end. A bar without a time signature only gets its voices; a bar too
// long for the grid, or one whose items do not read to its end, is left as it is.
int32_t FitAndRewriteBar(std::vector<uint8_t>& stream, int32_t start, int32_t end, int32_t rectIndex, int numerator,
                         int denominatorCode, int staff);
int32_t FitAndRewriteBar(BarRhythmSearch& search, std::vector<uint8_t>& stream, int32_t start, int32_t end,
                         int32_t rectIndex, int numerator, int denominatorCode, int staff);
