/*
 * Keeps one engine for the process and guards each step of its life. Creating waits for the
 * previous engine to be freed; set-up loads the pixels into a bitmap and builds the region map on
 * it; strokes are then added to that map, and preparing makes a dispatcher over it, which the run,
 * the results and the statistics go through. Clearing drops the map but keeps the dispatcher, so
 * results can be read until the engine is freed. Failed allocations in the guarded steps are
 * caught here and become a false answer.
 */
#include "engine/EngineFacade.h"

#include "engine/EngineState.h"
#include "engine/EpisodeRegions.h"
#include "engine/LabelBitmap.h"
#include "engine/ObjectAccumulator.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "reading/task/StaveRecord.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

THNPEngine* gHNPEngine = nullptr;

namespace {

// The engine-wide lock: held from HNPCreate to HNPFree, possibly released by another thread than
// the one that took it, so it is a flag under a mutex rather than the mutex itself.
std::mutex gEngineMutex;
std::condition_variable gEngineFree;
bool gEngineTaken = false;

void FreeParse(THNPEngine& e)
{
    delete e.dispatcher;
    e.dispatcher = nullptr;
}

// The dispatcher may outlive the map, so it is detached before the map is deleted. Both pointers
// are nulled, which makes a second call harmless.
void FreeBitmap(THNPEngine& e)
{
    if (e.dispatcher) e.dispatcher->DetachRegionMap();
    if (e.regionMap)
        delete e.regionMap;  // it owns the bitmap
    else
        delete e.bitmap;  // a bitmap that never got its map
    e.regionMap = nullptr;
    e.bitmap = nullptr;
}

bool WriteRecordText(TParseDispatcher* dispatcher, char* text, int32_t capacity, bool defaults)
{
    // The profile's text is written whole or not at all; `capacity` holds it with its NUL.
    if (capacity <= kStatisticsTextChars) return false;
    // Default text comes from a fresh record and needs no dispatcher; without one, a request for
    // the current statistics is refused.
    if (defaults || !dispatcher) return defaults && TParseStatistics().WriteText(text, kStatisticsTextChars) > 0;
    return dispatcher->WriteStatisticsText(text, false);
}

bool ReadRecordText(TParseDispatcher* dispatcher, const char* text)
{
    return dispatcher && dispatcher->ReadStatisticsText(text);
}

}  // namespace

THNPStatisticsText& HNPStatisticsTextHooks()
{
    static THNPStatisticsText hooks{WriteRecordText, ReadRecordText};
    return hooks;
}

// The flag is set only once the engine exists, so a failed creation leaves the place free and
// there is nothing for HNPFree to release.
bool HNPCreate()
{
    std::unique_lock lock(gEngineMutex);
    gEngineFree.wait(lock, [] { return !gEngineTaken; });
    try
    {
        gHNPEngine = new THNPEngine();
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    gEngineTaken = true;
    return true;
}

bool HNPSetup(const uint8_t* pixels, const uint8_t* mask, int32_t width, int32_t height,
              const THNPParameterBlock& block)
{
    if (!gHNPEngine) return false;
    THNPEngine& e = *gHNPEngine;
    // The earlier bitmap goes before the arguments are checked, so a refused set-up leaves no map
    // behind and HNPPrepareParse will refuse too.
    FreeBitmap(e);
    // A page lower than this cannot hold a stave; nothing is made for it.
    if (height < kHNPMinHeight || width <= 0) return false;
    try
    {
        // The bitmap is one row taller than the caller's page; the byte count passed to the load
        // below covers only the caller's rows.
        e.bitmap = new TBitmap(width, height + 1, 32, 0, kHNPResolution);
        if (!e.bitmap->IsValid())
        {
            FreeBitmap(e);
            return false;
        }
        e.parameters = block;
        // The input kind overrides the caller's choice in the engine's own copy of the block: pen
        // input loses the scanned-clef option, a page gains it, and both get the key signature
        // check.
        const bool ink = (block.options & kHNPInkInput) != 0;
        if (ink)
            e.parameters.options = (e.parameters.options & ~kHNPScannedClefs) | kHNPKeySignatureCheck;
        else
            e.parameters.options |= kHNPScannedClefs | kHNPKeySignatureCheck;
        const size_t bytes = OneBitRowBytes(width) * size_t(height);
        // Null pixels go in with a length of 0, and a mask is passed on only for pen input.
        if (!e.bitmap->Load(pixels, pixels ? bytes : 0, ink ? mask : nullptr, ink && mask ? bytes : 0))
        {
            FreeBitmap(e);
            return false;
        }
        // From here the map owns the bitmap, and FreeBitmap deletes the map alone. If making the
        // map fails for lack of memory, the map pointer is still null and the bitmap is deleted
        // directly.
        e.regionMap = new TRegionMap(e.bitmap, block.penWidthPixels, block.mapSetupValue);
        if (ink)
        {
            auto* episodes = new TpEpisodeRegionVector(e.regionMap, true);
            episodes->reserve(300);
            e.regionMap->SetEpisodeList(episodes);
        }
    }
    catch (const std::bad_alloc&)
    {
        FreeParse(e);
        FreeBitmap(e);
        return false;
    }
    return true;
}

bool HNPAddStroke(const TStrokeRecord& stroke)
{
    if (!gHNPEngine || !gHNPEngine->regionMap) return false;
    try
    {
        return gHNPEngine->regionMap->AddStroke(stroke);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool HNPAddKnownSymbol(const void*) { return true; }

// A refusal for bad arguments keeps the earlier parse; past that check it is deleted before the
// new one is made. Options and staves must be set before the staff infos are built, since their
// stave size feeds the metrics in RunParseStep.
bool HNPPrepareParse(const TStaveRecord* staves, const TStaffLineShapes* lineShapes, int32_t staveCount)
{
    if (!gHNPEngine) return false;
    THNPEngine& e = *gHNPEngine;
    // The upper limit on the stave count also keeps the clef array below within its bounds.
    if (!e.regionMap || !staves || staveCount <= 0 || staveCount > kMaxParseStaves)
    {
        if (!e.regionMap) FreeBitmap(e);  // an orphan bitmap from a refused set-up
        return false;
    }
    FreeParse(e);
    const bool ink = (e.parameters.options & kHNPInkInput) != 0;
    try
    {
        HandwritingEngine.metrics = TParseMetrics();
        e.dispatcher = new TParseDispatcher(e.regionMap, 0, !ink);
        e.dispatcher->SetOptions(e.parameters.options);
        uint8_t clefs[kMaxParseStaves];
        for (int32_t i = 0; i < staveCount; ++i) clefs[i] = e.parameters.staffEntries[i].clefCode;
        // Staff line shapes are handed over only for a scanned page.
        e.dispatcher->SetStaves(staves, ink ? nullptr : lineShapes, staveCount, clefs);
        const int32_t staveSize = e.dispatcher->BuildStaffInfos();
        // A flat stave would make every share of the stave size 0.
        if (staveSize < kHNPMinStaveSize)
        {
            FreeParse(e);
            HandwritingEngine.metrics = TParseMetrics();
            return false;
        }
        RunParseStep(*e.dispatcher, staveSize);
    }
    catch (const std::bad_alloc&)
    {
        FreeParse(e);
        return false;
    }
    return true;
}

// Flag 1 asks for the default text and works before a parse is prepared; other values need a
// dispatcher.
bool HNPExportStatistics(char* text, int32_t flag)
{
    if (!gHNPEngine || !text) return false;
    if (flag != 1 && !gHNPEngine->dispatcher) return false;
    const auto& hooks = HNPStatisticsTextHooks();
    try
    {
        // The capacity is 3827 characters plus one for the NUL, 3828.
        return hooks.write && hooks.write(gHNPEngine->dispatcher, text, kHNPStatisticsChars + 1, flag == 1);
    }
    catch (const std::bad_alloc&)
    {
        return false;  // the caller keeps the profile it had
    }
}

bool HNPImportStatistics(const char* text)
{
    if (!gHNPEngine || !gHNPEngine->dispatcher || !text) return false;
    const auto& hooks = HNPStatisticsTextHooks();
    try
    {
        return hooks.read && hooks.read(gHNPEngine->dispatcher, text);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

int32_t HNPStatisticsVersion() { return kStatisticsTextVersion; }

bool HNPResetStatistics()
{
    if (!gHNPEngine || !gHNPEngine->dispatcher) return false;
    gHNPEngine->dispatcher->GetStatistics().Reset();
    return true;
}

// The words handed back are the bitmap's own memory, not a copy, so they last only until the
// bitmap is freed.
bool HNPRunParse(uint32_t** pixelWords, THNPProgressCallback progress, THNPPollCallback poll, THNPSymbolCallback symbol)
{
    if (!gHNPEngine || !gHNPEngine->dispatcher || !gHNPEngine->regionMap) return false;
    THNPEngine& e = *gHNPEngine;
    bool ran = false;
    try
    {
        ran = e.dispatcher->RunPasses(progress, poll, symbol);
    }
    catch (const std::bad_alloc&)
    {
        ran = false;  // what was accumulated stays readable
    }
    TBitmap* bitmap = e.regionMap->GetBitmap();
    uint32_t* words = bitmap->GetPixels();
    const int64_t n = int64_t(bitmap->GetWidth()) * bitmap->GetHeight();
    // Leaves just the 16-bit label in each word and drops the flag bits above it. This is done
    // after a stopped or failed run as well.
    for (int64_t i = 0; i < n; ++i) words[i] &= 0xffff;
    if (pixelWords) *pixelWords = words;
    return ran;
}

bool HNPGetSymbolCounts(int16_t staffKey, THNPSymbolCounts* out)
{
    // Cleared before the accumulator is asked; the early refusal above leaves the caller's record
    // untouched.
    if (!gHNPEngine || !gHNPEngine->dispatcher || !out) return false;
    *out = THNPSymbolCounts();
    return gHNPEngine->dispatcher->GetAccumulator().GetSymbolCounts(staffKey, out->counts);
}

bool HNPGetResult(int32_t kind, int16_t staffKey, int16_t index, void* destination)
{
    if (!gHNPEngine || !gHNPEngine->dispatcher || !destination || index < 0) return false;
    return gHNPEngine->dispatcher->GetAccumulator().GetResult(kind, staffKey, index, destination);
}

bool HNPGetTimeSig(int16_t, int16_t, void*) { return false; }

// Labels are refreshed and frozen while the regions still exist; freeing the bitmap first would
// leave nothing to take them from.
bool HNPClear()
{
    if (!gHNPEngine) return false;
    // The records take their labels now: once the regions are gone, reading touches none.
    if (gHNPEngine->dispatcher && gHNPEngine->regionMap)
    {
        TObjectAccumulator& a = gHNPEngine->dispatcher->GetAccumulator();
        a.RefreshAllLabels();
        a.FreezeLabels();
    }
    FreeBitmap(*gHNPEngine);
    return true;
}

// The engine is deleted and its pointer nulled before the flag drops; otherwise a waiting
// HNPCreate could store a new engine that this call then wiped out. Without an engine it answers
// true and leaves the flag alone.
bool HNPFree()
{
    if (!gHNPEngine) return true;
    FreeParse(*gHNPEngine);
    FreeBitmap(*gHNPEngine);
    delete gHNPEngine;
    gHNPEngine = nullptr;
    {
        std::lock_guard lock(gEngineMutex);
        gEngineTaken = false;
    }
    gEngineFree.notify_one();
    return true;
}

// Counts up before returning, so the first serial is 1 and 0 means there is no engine.
int32_t HNPNextSerial() { return gHNPEngine ? ++gHNPEngine->constructCounter : 0; }
