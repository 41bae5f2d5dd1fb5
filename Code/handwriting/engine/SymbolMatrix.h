// The shape classifier of small marks: a region's box cut into 3 x 3 cells, each cell full or
// empty by its ink share, and 24 stored cell patterns voting for eight symbol classes (accent-like
// marks, closed marks and the tuplet digits 2 and 3). The arc stage asks it for the digit beyond a
// bracket.
#pragma once
#include "engine/ValueTypes.h"

#include <cstdint>

class TBitmapRegion;
class TParseDispatcher;
class TArcConstruct;

// Symbol codes besides the class codes 1, 2, 8, 16, 32, 64, 128, 256.
enum : int32_t
{
    kSymbolNone = 0,
    kSymbolThinStroke = 4,
    kSymbolClosed = 32,
    kSymbolDuplet = 128,   // a 2 over a bracket: ratio 2:3
    kSymbolTriplet = 256,  // a 3 over a bracket: ratio 3:2
    kSymbolDotInArc = 257,
    kSymbolDot = 261,
    kSymbolShortStroke = 262,
};

inline constexpr uint32_t kSymbolDigitsOnly = 0xfc0000;  // patterns 18-23: the two tuplet digits

class TSymbolMatrix : public THNPObject
{
public:
    static constexpr int kPatterns = 24;
    static constexpr int16_t kFullPercent = 50, kEmptyPercent = 45;

    // Takes the input kind, the option word and the bar's time signature of the parse under way.
    explicit TSymbolMatrix(const TParseDispatcher* dispatcher);
    // Without a parse: the values given.
    TSymbolMatrix(bool ink, uint64_t options, int16_t numerator, int16_t denominator);

    static uint16_t PatternMask(int k);
    static int PatternClass(int k);
    static int32_t ClassCode(int cls);

    // Ink share of cell (column, row) of the region's box in percent; row 0 has the smallest y.
    static int16_t CellPercent(const TBitmapRegion& region, int column, int row);
    static bool CellAbove(const TBitmapRegion& region, int column, int row, int16_t threshold)
    {
        return CellPercent(region, column, row) > threshold;
    }
    // Bit column + 3 row: full at 50 % or more, empty at 45 % or less.
    static void CellMasks(const TBitmapRegion& region, uint16_t& full, uint16_t& empty);

    // The class code the enabled patterns vote for, 0 when none agrees at all.
    int32_t Classify(uint16_t full, uint16_t empty, uint32_t enable, int16_t& confidence) const;
    int32_t ClassifyRegion(const TBitmapRegion& region, int16_t* confidence = nullptr) const;
    // Whether the region is shaped and sized like a digit or mark: see the definition for the flag.
    bool IsSymbolSized(const TBitmapRegion& region, int32_t& flag) const;
    // The tuplet digit a stave beyond the arc's region, above it for side 4, below otherwise;
    // stores its code and region in the arc when one is found.
    bool FindTupletDigit(TArcConstruct& arc, int32_t x, int32_t side) const;
    // A dot with an arc round it: rays cast from just beyond the region's far edge must all meet
    // foreign ink at about the same distance.
    bool IsArcAround(const TBitmapRegion& region, int32_t radius) const;

private:
    bool m_ink;
    uint64_t m_options;
    int16_t m_numerator, m_denominator;
};
