// The rhythm grid of one bar: its items laid out in time columns of up to four cells, the duration
// rule in ticks (1024 to a whole note), and the small grid queries the rhythm passes share.
#pragma once

#include <cstdint>

constexpr int GridColumnLimit = 256;
constexpr int GridSlots = 4;
constexpr int GridEmptyVoice = 4;
constexpr int WholeNoteTicks = 1024;

enum VoiceGridCellFlag : uint16_t {
    NoteFlag = 0x0001,
    StemmedFlag = 0x0002,
    SmallFlag = 0x0004,
    TimelessFlag = 0x0008,
    BeamContinuesFlag = 0x0010,
    BeamedFlag = 0x0020,
    StemDownFlag = 0x0040,
    MarkedFlag = 0x0080,
    ColumnBreakFlag = 0x0100,
    InvisibleFlag = 0x0200,
    CertainFlag = 0x0400,
};

struct TVoiceGridCell {
    uint16_t voice = GridEmptyVoice;
    int32_t duration = 0;
    int16_t top = 0, bottom = 0;
    uint16_t durationCode = 0;
    uint16_t dots = 0;
    uint16_t flags = 0;
    uint8_t minStep = 32, maxStep = 0;
    int8_t forcedDirection = 0;
    int32_t tupletSpan = 0;      // 128ths, real length of the whole tuplet
    int32_t tupletEndColumn = 0;
    uint8_t tupletNumber = 0;    // 0: no tuplet starts here
    uint8_t tupletUnitLess1 = 0;
    int32_t tupletRect[4] = {};
    uint8_t tupletFlags = 0;
    uint8_t fingerNumbers[5] = {};
    int32_t fingeringRect[4] = {};
    uint8_t fingeringFlags = 0;  // bit 0 carries a fingering, bit 1 one was met earlier in the bar

    bool Empty() const { return voice >= GridEmptyVoice; }
    bool IsNote() const { return (flags & NoteFlag) != 0; }
};

using GridColumn = TVoiceGridCell[GridSlots];

// A bar's grid with its counts, as the passes allocate it once per bar.
struct BarGrid {
    GridColumn cells[GridColumnLimit];
    int32_t counts[GridColumnLimit] = {};
    int32_t columnCount = 0;
};

// Ticks of a note value; code 15 lasts one tick whatever its dots.
int32_t NoteDurationTicks(int code, int dots);
// Ticks of a bar of numerator n over denominator code k.
inline int32_t BarLengthTicks(int numerator, int denominatorCode) { return (numerator << denominatorCode) << 3; }

// Places the items from `start` to `end` of a stave stream into the grid. rectIndex < 0: no
// positions. columnCount becomes 257 when the bar needed more than 256 columns.
void FillBarGrid(const uint8_t* stream, int32_t start, int32_t end, int32_t rectIndex, GridColumn* grid,
                 int32_t* counts, int32_t& columnCount);

// The reading page's rectangle table (left, right, top, bottom); entries outside it read as zero.
int16_t GetReadRectangleCount();
int32_t GetReadRectangleTop(int32_t i);
int32_t GetReadRectangleBottom(int32_t i);
void GetReadRectangle(int32_t i, int32_t out[4]);

int CountGridVoices(const GridColumn* grid, const int32_t* counts, int32_t columnCount, bool withColumnBreaks);
bool BeamCompatible(const TVoiceGridCell& a, const TVoiceGridCell& b, int voices);
// +1 stem down, -1 stem up: the item's own direction when it fixes one.
int CellStemSide(const TVoiceGridCell& c);

int CountColumnVoices(const TVoiceGridCell* column, int n);
bool ColumnHasOneVoice(const TVoiceGridCell* column, int n);
bool VoiceHasNote(int voice, const TVoiceGridCell* column, int n);

// Copies the counts(c) cells of every column and the counts.
void CopyGrid(const GridColumn* from, const int32_t* fromCounts, int32_t columnCount, GridColumn* to,
              int32_t* toCounts);
