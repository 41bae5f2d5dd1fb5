// The parse dispatcher as far as the engine's floor reads it: bitmap size, stroke thickness, the
// parse-context values learned from the user, the primitive lists with their width lists and line
// search, the filter, band row maps and clamps. The parser adds its passes to it.
#pragma once
#include "engine/EngineState.h"
#include "engine/ParsePasses.h"
#include "engine/ParseStatistics.h"
#include "engine/Primitives.h"
#include "engine/SearchHandles.h"
#include "engine/StaffInfo.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TRegionMap;
class TBitmapRegion;
class TLinePrimitive;
class TpEpisodeRegionVector;
struct TStaveRecord;
struct TStaffLineShapes;
class TObjectAccumulator;
class TSpotLinesList;

// Values learned from the user's writing (the profile); 0 means nothing learned.
struct TParseContext
{
    double penWidths[2] = {0, 0};
    int16_t openHeadClosurePixels[2] = {0, 0};  // [0] unstemmed heads, [1] stemmed heads
};

class TParseDispatcher : public THNPObject
{
public:
    // Becomes the current dispatcher, sets the metric values from the stave size and takes its
    // fill label; the grid step follows from the learned pen widths.
    TParseDispatcher(TRegionMap* map, int32_t staveSize, bool scannedInput, const TParseContext& context = {});
    ~TParseDispatcher() override;

    static TParseDispatcher* GetCurrent() { return HandwritingEngine.currentDispatcher; }

    int32_t GetBitmapWidth() const { return m_width; }
    int32_t GetBitmapHeight() const { return m_rows; }
    TRegionMap* GetRegionMap() const { return m_map; }
    // The engine's clear deletes the map; the dispatcher and its results outlive it.
    void DetachRegionMap() { m_map = nullptr; }
    const TParseContext& GetContext() const { return m_context; }
    uint16_t GetFillLabel() const { return m_fillLabel; }
    // Never the same for two dispatchers of one process, where an address may be reused.
    uint64_t GetSerial() const { return m_serial; }
    int32_t GetStartX() const;
    TpEpisodeRegionVector* GetEpisodeList() const;

    // The grid step of drawn regions from two learned pen widths; stores the stroke thickness.
    double GridStepFromPenWidths(double width0, double width1);
    double GetGridStep() const { return m_gridStep; }
    int32_t GetInkGap() const { return m_inkGap; }
    double GetStrokeWidth() const { return m_strokeWidth; }
    int32_t GetNominalHeadWidth() const { return m_nominalHeadWidth; }
    void SetNominalHeadWidth(int32_t w) { m_nominalHeadWidth = w; }
    void SetThicknessOverride(bool on, int32_t value) { m_override = on, m_overrideValue = value; }

    // Holes below the small size are passed over; the reference size is what an open head's hole
    // measures (learned, else the default hole size).
    int16_t GetSmallHoleSize() const;
    int32_t GetReferenceHoleSize() const;

    static int32_t ClampRowValue(int32_t y);
    // y at most the last row; true when it was inside already.
    static bool ClampRowTop(int32_t& y)
    {
        const int32_t clamped = ClampRowIndex(y);
        const bool inside = clamped == y;
        return y = clamped, inside;
    }
    static int32_t ClampRowIndex(int32_t y)
    {
        const TParseDispatcher* d = GetCurrent();
        const int32_t last = (d ? d->m_rows : 0) - 1;
        return y > last ? last : y;
    }
    void ClampY(int32_t& y) const { y = y < 0 ? 0 : y >= m_rows ? m_rows - 1 : y; }
    static bool IsAboveTop(int32_t y) { return y < 0; }
    bool IsBelowBottom(int32_t y) const { return y >= m_rows; }
    static void ClampRow(int32_t& y) { y = ClampRowValue(y); }
    static bool ClampPointsToBitmap(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1);
    bool ClampToBitmap(TSRect& r) const;

    // Neighbourhood measures (RegionMeasures.cpp): pixels outside the map read as background.
    bool FewForeignPixelsAround(const TBitmapRegion& region, int32_t margin, int32_t rightExtension) const;
    TSPoint InkColumnsBeside(const TLinePrimitive& line, int32_t x, int32_t y0, int32_t y1) const;
    static bool VerticalGapsOverOverlap(const TSPoint& a1, const TSPoint& a2, const TSPoint& b1, const TSPoint& b2,
                                        int32_t* smaller, int32_t* larger);
    bool IsUsableSize(const TDim<int>& size) const;

    // Row map of the vertical band holding x: non-zero on rows of staff lines.
    uint8_t* GetBandRowMap(int32_t x);
    void SetBandWidth(int32_t w) { m_bandWidth = w; }

    // The list to change: its index is built again at the next search. Walks take ListedPrimitives.
    TPrimitiveList& GetPrimitives()
    {
        ++m_listGeneration;
        return m_primitives;
    }
    const TPrimitiveList& ListedPrimitives() const { return m_primitives; }
    // The positions of the list that may hold a horizontal line wholly inside r, or a line
    // overlapping r, in list order (the caller tests each).
    void HorizontalLineCandidates(const TSRect& r, std::vector<size_t>& out)
    {
        m_horizontalLines.Inside(m_primitives, m_listGeneration, r, out);
    }
    void OverlappingLineCandidates(const TSRect& r, std::vector<size_t>& out)
    {
        m_lines.Overlapping(m_primitives, m_listGeneration, r, out);
    }
    TPrimitiveList& GetWideList() { return m_wide; }
    TPrimitiveList& GetNarrowList() { return m_narrow; }
    bool BuildWidthLists();
    // Stores the stage code and sets the filter mask; returns the previous code.
    uint32_t SetPrimitiveFilter(uint32_t stageCode);
    uint32_t GetFilterMask() const { return m_filterMask; }
    uint32_t GetSearchCode() const { return m_stageCode; }
    TLinePrimitive* NextLinePrimitive(TLineSearchHandle& handle, TLinePrimitiveSearchCallback& predicate);
    TPrimitive* NextPrimitive(TSearchHandle& handle, TPrimitiveSearchCallback& predicate);
    bool AddRegionPrimitives(TBitmapRegion* region, bool allLists);
    // A handle keeps its place as an index, so adding lines never leaves it dangling.
    void AddLinePrimitive(TLinePrimitive* line);
    void AddLinePrimitiveKeeping(TLinePrimitive* line, TLineSearchHandle& handle);
    int32_t GetPrimitiveCount() const { return m_primitiveCount; }
    int32_t CountOverlappingRegions(const TBitmapRegion* region, const TSRect& key, TBitmapRegion** out) const;
    int32_t LargestOverlappingRegion(int32_t left, int32_t right, int32_t top, int32_t bottom, TBitmapRegion** out,
                                     const TBitmapRegion* excluded) const;

    // Staves of the parse (StaffInfo.cpp). The tables stay the caller's; `clefCodes` holds each
    // stave's known clef (pen input only, 128 none). BuildStaffInfos answers the stave size.
    void SetStaves(const TStaveRecord* records, const TStaffLineShapes* shapes, int32_t count,
                   const uint8_t* clefCodes);
    int32_t BuildStaffInfos();
    int16_t GetStaffCount() const { return int16_t(m_staffInfos.size()); }
    int16_t GetLineShapeStep() const { return m_scanned ? kStaffShapeSamples : 1; }
    TStaffInfo* GetStaff(int32_t index);
    TStaffInfo* FindStaffAtY(int32_t y);
    // The staff owning the vertical span y1..y2: the one holding the longer part (the lower on a
    // tie), or the staff between the two ends; `other` gets the runner-up. Null beyond that.
    TStaffInfo* NearerStaff(int32_t y1, int32_t y2, TStaffInfo** other);
    bool IsScannedInput() const { return m_scanned; }
    // The staff index FindStaffAtY answers, the staff count when none.
    int32_t FindStaffAtYOrEnd(int32_t y);
    // The staff a vertical line reaching from one staff's extent into another's belongs to: `side`
    // is the stem role (4 heads at the upper end, 8 at the lower), `strict` asks for clear room
    // beyond the line's far end before the other staff is taken.
    TStaffInfo* StaffForVerticalLine(const TLinePrimitive& line, uint32_t side, bool strict);

    std::array<int32_t, 2> markingWidths{0, 0};  // vertical first
    // The learned (vertical, horizontal) stroke thickness pair, and the pair it falls back to:
    // 1.5 % and 2.5 % of the bitmap's resolution.
    const std::array<double, 2>& GetPenPair() const { return m_penPair; }
    const std::array<double, 2>& GetPenPairDefault() const { return m_penPairDefault; }
    // Learned accidental areas; until then the profile's accidental area as the parse began.
    int32_t GetAccidentalArea(int i) const { return m_accidentalAreas[size_t(i)]; }
    int32_t GetStaveSizeAtCreation() const { return m_staveSizeAtCreation; }
    // The expected thickness of vertical strokes, in pixels; 0x7fffffff until the parse sets it.
    int32_t GetVerticalStrokeThickness() const { return m_verticalThickness; }
    void SetVerticalStrokeThickness(int32_t t) { m_verticalThickness = t; }

    // The parser (ParsePasses.cpp): its constructs, its results and the pass loop.
    TConstructStore& GetConstructs() { return *m_constructs; }
    TObjectAccumulator& GetAccumulator() { return *m_accumulator; }
    // The one owner of the parse's spot lines; stems only point at them. Emptied at each reset,
    // after the stems have gone.
    TSpotLinesList& GetSpotLines() { return *m_spotLines; }
    void SetOptions(uint64_t options) { m_options = options; }
    uint64_t GetOptions() const { return m_options; }
    // The option block's bytes from `offset` (the third byte holds bit 1 of the one-head mark).
    uint8_t CopyOptions(int offset) const { return uint8_t(m_options >> (8 * offset)); }
    bool RunPasses(THNPProgressCallback progress, THNPPollCallback poll, THNPSymbolCallback symbol);
    bool RunPass(int32_t n, int32_t from, int32_t to);
    bool RunConstructStages(int32_t from, int32_t to, bool full);
    void EndPass(int32_t n);
    void Reset(bool keepResults);
    bool BuildPrimitives(int32_t from, int32_t to, std::vector<TBitmapRegion*>& regions);
    bool SortPrimitives(std::vector<TBitmapRegion*>& regions);
    bool JoinRegions(std::vector<TBitmapRegion*>& regions);
    void Progress(int32_t percent);
    // False when the caller asked to stop.
    bool PollCallback();
    // What the caller says of a record shown to it: true keeps it.
    bool ReportSymbol(int32_t code, const void* record);
    int32_t PassCounter(bool increment) { return increment ? ++m_mapRound : m_mapRound; }
    int32_t GetPassNumber() const { return m_passNumber; }
    int32_t GetStageRuns() const { return m_stageRuns; }
    TPrimitiveList& GetPrimitivesDown() { return m_primitivesDown; }
    TPrimitiveList& GetPrimitivesUp() { return m_primitivesUp; }
    // The user's statistics: learned during the parse, exchanged with the caller as text
    // (StatisticsText.cpp); `useDefaults` writes those of a fresh record, and reading answers
    // whether the text began with the version line.
    TParseStatistics& GetStatistics() { return m_statistics; }
    bool WriteStatisticsText(char* buffer, bool useDefaults) const;
    bool ReadStatisticsText(const char* text);
    // Merges the profile text `otherText` into the one in `buffer`; false, `buffer` untouched,
    // when the merged text does not fit.
    bool MergeStatisticsText(char* buffer, const char* otherText);
    // The metric stage's entries, answering true until it is built.
    bool RefreshPenMetrics(bool ink);
    bool UpdateMetricsFromStatistics(int32_t pass, bool first);
    bool AcceptPenEstimate(int32_t round);

private:
    bool RunStage(TParseStage stage, uint32_t code, int32_t progressFrom, int32_t progressTo);
    void DeletePrimitives();

    std::unique_ptr<TConstructStore> m_constructs;
    std::unique_ptr<TObjectAccumulator> m_accumulator;
    std::unique_ptr<TSpotLinesList> m_spotLines;
    uint64_t m_options = 0;
    int32_t m_passNumber = 0, m_mapRound = 0, m_stageRuns = 0;
    THNPProgressCallback m_progress = nullptr;
    THNPPollCallback m_poll = nullptr;
    THNPSymbolCallback m_symbol = nullptr;
    TPrimitiveList m_primitivesDown, m_primitivesUp;
    int32_t m_primitiveVersion = 0;
    TParseStatistics m_statistics;

private:
    TRegionMap* m_map;
    int32_t m_width = 0, m_rows = 0;
    TParseContext m_context;
    uint16_t m_fillLabel = 0;
    uint64_t m_serial = 0;
    double m_gridStep = 1;
    double m_strokeWidth = kEmptyValue;
    int32_t m_inkGap = kEmptyValue;
    bool m_override = false;
    int32_t m_overrideValue = 0;
    int32_t m_nominalHeadWidth = kEmptyValue;
    bool m_scanned;
    TPrimitiveList m_primitives, m_wide, m_narrow;
    uint64_t m_listGeneration = 0;
    TLineBoundsIndex m_horizontalLines{true}, m_lines{false};
    uint32_t m_stageCode = 0, m_filterMask = 4;
    int32_t m_bandWidth = 0;
    int32_t m_primitiveCount = 0;
    int32_t m_verticalThickness = kEmptyValue;
    std::vector<std::vector<uint8_t>> m_bandRowMaps;
    const TStaveRecord* m_staveRecords = nullptr;
    const TStaffLineShapes* m_lineShapes = nullptr;
    std::vector<uint8_t> m_clefCodes;
    std::vector<TStaffInfo> m_staffInfos;
    std::array<double, 2> m_penPair{}, m_penPairDefault{};
    std::array<int32_t, 4> m_accidentalAreas{};
    int32_t m_staveSizeAtCreation = 0;

    void MarkStaffRows(TStaffInfo& staff, int32_t topY);
};
