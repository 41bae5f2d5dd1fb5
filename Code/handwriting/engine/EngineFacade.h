// The engine's facade: the flat HNP calls with which the handwriting worker (a bar of pen strokes)
// and the reading task (a scanned page) create the engine, load the bitmap, prepare and run a
// parse, read its results and free it. One engine at a time in the process.
#pragma once
#include "engine/ParsePasses.h"
#include "engine/StaffInfo.h"

#include <cstddef>
#include <cstdint>

class TBitmap;
class TRegionMap;
class TParseDispatcher;
struct TStrokeRecord;
struct TStaveRecord;

// The caller's options and values, 1,328 bytes as the callers fill them.
struct THNPStaffEntry
{
    uint8_t clefCode = 128;  // pen input: the stave's known clef, 128 none
    uint8_t secondCode = 0;
    uint8_t unread[18] = {};
};

struct THNPParameterBlock
{
    uint64_t options = 0;  // bit 0 pen input; the others switch stages on and off
    int32_t penWidthPixels = 0;
    int16_t timeSigNumerator = 0;
    int16_t timeSigDenominator = 0;
    int32_t unused16 = 0;
    int32_t mapSetupValue = 0;
    THNPStaffEntry staffEntries[kMaxParseStaves];
    uint8_t unused1324[4] = {};
};
static_assert(sizeof(THNPStaffEntry) == 20);
static_assert(offsetof(THNPParameterBlock, staffEntries) == 24 && sizeof(THNPParameterBlock) == 1328);

inline constexpr uint64_t kHNPInkInput = 1ull << 0;
inline constexpr uint64_t kHNPScannedClefs = 1ull << 11;
inline constexpr uint64_t kHNPKeySignatureCheck = 1ull << 12;
inline constexpr int32_t kHNPStatisticsBytes = 3927;
inline constexpr int32_t kHNPStatisticsChars = 3827;
inline constexpr int32_t kHNPMinHeight = 100;
inline constexpr int32_t kHNPResolution = 300;
inline constexpr int32_t kHNPMinStaveSize = 4;

struct THNPEngine
{
    TBitmap* bitmap = nullptr;  // the region map owns it once it exists
    TRegionMap* regionMap = nullptr;
    TParseDispatcher* dispatcher = nullptr;
    THNPParameterBlock parameters{};
    int32_t constructCounter = 0;
};

extern THNPEngine* gHNPEngine;

// Nine counts of one staff's results.
struct THNPSymbolCounts
{
    int32_t counts[9] = {};
};

// The statistics text kept across bars by the handwriting worker; the entries start as the
// dispatcher's own text form of its statistics record.
struct THNPStatisticsText
{
    // Writes at most `capacity` - 1 characters and a NUL; `defaults` asks for a fresh record.
    bool (*write)(TParseDispatcher* dispatcher, char* text, int32_t capacity, bool defaults) = nullptr;
    bool (*read)(TParseDispatcher* dispatcher, const char* text) = nullptr;
};
THNPStatisticsText& HNPStatisticsTextHooks();


// Waits until no other engine exists, then makes this one; HNPFree lets the next one in.
bool HNPCreate();
// Pixels and mask are 1-bit rows, leftmost pixel in bit 0, padded to 32 bits, top row first.
bool HNPSetup(const uint8_t* pixels, const uint8_t* mask, int32_t width, int32_t height,
              const THNPParameterBlock& block);
bool HNPAddStroke(const TStrokeRecord& stroke);
bool HNPAddKnownSymbol(const void* record);
bool HNPPrepareParse(const TStaveRecord* staves, const TStaffLineShapes* lineShapes, int32_t staveCount);
bool HNPExportStatistics(char* text, int32_t flag);
bool HNPImportStatistics(const char* text);
int32_t HNPStatisticsVersion();
bool HNPResetStatistics();
// False when the passes were stopped or failed; what they accumulated stays readable.
bool HNPRunParse(uint32_t** pixelWords, THNPProgressCallback progress, THNPPollCallback poll,
                 THNPSymbolCallback symbol);
bool HNPGetSymbolCounts(int16_t staffKey, THNPSymbolCounts* out);
// The n-th record of a kind (THNPResultKind) on a staff; false (nothing copied) when there are n or
// fewer.
bool HNPGetResult(int32_t kind, int16_t staffKey, int16_t index, void* destination);
bool HNPGetTimeSig(int16_t staffKey, int16_t index, void* destination);
bool HNPClear();
bool HNPFree();
int32_t HNPNextSerial();
