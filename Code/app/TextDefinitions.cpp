/*
 * Builds the tables the core reads at start-up and frees them again. LoadTextDefinitions first
 * drops whatever an earlier run left, then allocates two blocks, computes the lookup tables, reads
 * "otable" and loads the definition files in enum order, with other subsystems' loaders called at
 * set points between. One ok flag carries a failure forward, so the later stages are skipped and
 * StartupFailed is set. The results live in globals that stay valid until FreeTextDefinitions
 * runs.
 */
#include "app/TextDefinitions.h"

#include "app/Settings.h"
#include "app/StartCore.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/MemoryBlocks.h"
#include "platform/TChar.h"
#include "score/InstrumentTextTables.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <bit>

// Indexed by TextDefinitionFile, as is TextDefinitionTables, so the names must stand in the enum's
// order.
const char* const TextDefinitionFileNames[TextDefinitionFileCount] = {
    "insttypetext", "instrtext", "insttypetextD", "instrtextD", "insttypetextI", "instrtextI",
    "compotext", "lyrictext", "exprtext", "techntext", "tempotext"};

TextDefinitionTable TextDefinitionTables[TextDefinitionFileCount];
uint8_t* LookupBlock = nullptr;
uint8_t* OutlineTable = nullptr;
uint8_t BitCountTable[256];
TextFontPresetSlots TextFontPresets;
std::vector<std::string>* TextDefinitionTrace = nullptr;

namespace {

int32_t NextTextFontPreset = 0;

// The name is recorded even when the loader is empty, so the trace shows the whole sequence. The
// test before the call matters because calling an empty std::function throws.
void Step(const char* name, const std::function<void()>& loader = {})
{
    if (TextDefinitionTrace)
        TextDefinitionTrace->push_back(name);
    if (loader)
        loader();
}

template <class T> bool AllocOrReport(T*& block, int32_t size, const char* key)
{
    if (Block_Alloc(block, size))
        return true;
    CoreServices().report(key);
    return false;
}

std::u16string ResourcePath(const char* name)
{
    TCHAR path[kFolderPathUnits];
    const std::u16string wide(name, name + std::char_traits<char>::length(name));
    GetResourcePath(path, wide.c_str());
    return path;
}

// Reads one resource file whole into a block of its own size, mapped to our code page.
bool LoadTable(TextDefinitionFile which)
{
    const std::u16string path = ResourcePath(TextDefinitionFileNames[which]);
    std::FILE* stream = File_Open(path.c_str(), kFileOpenRead, true, 0);
    if (!stream)
        return false;
    const int32_t length = File_Length(stream);
    File_Close(stream);
    // An empty file is reported as a failure, so no block of size zero is ever asked for.
    if (length <= 0) {
        CoreServices().report("ER_noload");
        return false;
    }
    TextDefinitionTable& table = TextDefinitionTables[which];
    if (!AllocOrReport(table.data, length, "ER_memload"))
        return false;
    int32_t got = 0;
    // A true result from File_LoadWhole is taken as failure, and so is a short read. The size is
    // set only after both checks, so a table that failed keeps size 0.
    if (File_LoadWhole(path.c_str(), table.data, &got, length) || got != length) {
        Block_Free(table.data);
        return false;
    }
    table.size = length;
    MapHighCharacters(table.data, length);
    return true;
}

void HandInstrumentTables()
{
    const TextDefinitionFile files[InstrumentTextTableCount] = {TextInstruments, TextInstrumentsD, TextInstrumentsI};
    for (int i = 0; i < InstrumentTextTableCount; ++i) {
        const TextDefinitionTable& t = TextDefinitionTables[files[i]];
        SetInstrumentTextTable(i, t.data, static_cast<std::size_t>(t.size));
    }
}

} // namespace

TextDefinitionSteps& TextDefinitionLoaders()
{
    static TextDefinitionSteps steps;
    return steps;
}

// lookupBlock must hold kLookupBlockSize bytes: 256 rows of 64 (16,384), then 256 rows of 32
// (8,192), 24,576 in all. bitCounts needs 256.
void FillLookupTables(uint8_t* lookupBlock, uint8_t* bitCounts)
{
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 32; ++j) {
            // Row i holds i * n / 64, rounded down, for n from 0 to 63, with even and odd n
            // written in pairs. For i = 100 and j = 5, byte 6410 gets 500 / 32 = 15 and byte 6411
            // gets 1100 / 64 = 17. The largest value is 251, so the cast loses nothing.
            lookupBlock[64 * i + 2 * j] = static_cast<uint8_t>(i * j / 32);
            lookupBlock[64 * i + 2 * j + 1] = static_cast<uint8_t>(i * (2 * j + 1) / 64);
        }
    // For r = 200 and k = 16 this writes 3200 / 32 = 100 at byte 16384 + 6400 + 16 = 22800.
    for (int r = 0; r < 256; ++r)
        for (int k = 0; k < 32; ++k)
            lookupBlock[kScaledProductOffset + 32 * r + k] = static_cast<uint8_t>(k * r / 32);
    for (int v = 0; v < 256; ++v)
        bitCounts[v] = static_cast<uint8_t>(std::popcount(static_cast<unsigned>(v)));
}

void NumberTextFontPresets()
{
    // Restarting at 0 gives the same numbers on each call.
    NextTextFontPreset = 0;
    TextFontPresetSlots& s = TextFontPresets;
    s.first = NextTextFontPreset++;
    s.second = NextTextFontPreset++;
    // The three arrays are numbered in turn from 2, so a[2], b[2] and c[2] get 8, 9 and 10, and
    // c[6] gets 22.
    for (int i = 0; i < 7; ++i) {
        s.a[i] = NextTextFontPreset++;
        s.b[i] = NextTextFontPreset++;
        s.c[i] = NextTextFontPreset++;
    }
    // The turn-taking ends here: a[7] and a[8] get 23 and 24, then b[7], c[7] and third get 25 to
    // 27. d takes 28 to 38 and last gets 39.
    s.a[7] = NextTextFontPreset++;
    s.a[8] = NextTextFontPreset++;
    s.b[7] = NextTextFontPreset++;
    s.c[7] = NextTextFontPreset++;
    s.third = NextTextFontPreset++;
    for (int32_t& slot : s.d)
        slot = NextTextFontPreset++;
    s.last = NextTextFontPreset++;
}

std::vector<std::u16string> TextDefinitionEntries(TextDefinitionFile file)
{
    std::vector<std::u16string> out;
    const TextDefinitionTable& t = TextDefinitionTables[file];
    int32_t at = 0;
    // For the seven bytes "ab", NUL, "cd", NUL, NUL, the walk stands at 0, 3 and 6, and the NUL at
    // 6 ends it with two entries. A table without data gives an empty list.
    while (t.data && at < t.size && t.data[at]) {
        int32_t end = at;
        while (end < t.size && t.data[end])
            ++end;
        if (end >= t.size)
            break;   // an entry without its NUL: the file was cut short
        // Mapped to Mac Roman at load, so widened from Mac Roman (not the system's UTF-8).
        out.push_back(MacRomanToWide(reinterpret_cast<const char*>(t.data + at), static_cast<std::size_t>(end - at)));
        at = end + 1;
    }
    return out;
}

bool LoadTextDefinitions()
{
    TextDefinitionSteps& steps = TextDefinitionLoaders();
    FreeTextDefinitions();   // a second start-up in one process replaces the tables
    // The second block is not tried when the first fails, so just one message is shown.
    bool ok = AllocOrReport(LookupBlock, kLookupBlockSize, "ER_memload2") &&
              AllocOrReport(OutlineTable, kOutlineBlockSize, "ER_memload2");
    if (ok) {
        ScorePageCount = 0;
        CurrentScorePage = 0;
        Step("CancelOutputSelection", steps.cancelOutputSelection);
        FillLookupTables(LookupBlock, BitCountTable);
        Step("LoadClassifierData", steps.loadClassifierData);
        Step("InitSlantTables", steps.initSlantTables);
        int32_t got = 0;
        const std::u16string otable = ResourcePath("otable");
        // Exactly kOutlineBlockSize bytes must arrive; any other count stops the start-up.
        if (File_LoadWhole(otable.c_str(), OutlineTable, &got, kOutlineBlockSize) || got != kOutlineBlockSize) {
            CoreServices().report("ER_noload");
            ok = false;
        }
    }
    if (ok) {
        // The score has no name yet; the scanner and the question about unsaved changes look for this.
        CurrentDocumentPath.clear();
        OutputDocumentName = u"!*Use*Default*!";
        ScoreModified = false;
        Step("ComputeOutputPageMetrics", steps.computeOutputPageMetrics);
        Step("ReadPageIndex", steps.readPageIndex);
        Step("InitEditTemplates", steps.initEditTemplates);
        Step("BuildGlyphTable", steps.buildGlyphTable);
        Step("NumberTextFontPresets");
        NumberTextFontPresets();
        // The name is traced before the load, so after a failure the last name in the trace is the
        // file that failed.
        for (int i = 0; ok && i < TextDefinitionFileCount; ++i) {
            Step(TextDefinitionFileNames[i]);
            ok = LoadTable(static_cast<TextDefinitionFile>(i));
        }
        // Runs after a failed load too; tables the loop did not reach are handed over as null with
        // size 0.
        HandInstrumentTables();
    }
    if (ok) {
        Step("LoadTextChrs", steps.loadTextChrs);
        Step("FindInstalledOcrLanguages", steps.findInstalledOcrLanguages);
        Step("LoadRegionTextures", steps.loadRegionTextures);
        Step("CreateMidiPlayer", steps.createMidiPlayer);
        return true;
    }
    // Blocks made before the failure stay allocated until FreeTextDefinitions is called.
    StartupFailed = true;
    return false;
}

void FreeTextDefinitions()
{
    // The instrument code lets go of its pointers before the blocks behind them are freed.
    for (int i = 0; i < InstrumentTextTableCount; ++i)
        SetInstrumentTextTable(i, nullptr, 0);
    for (TextDefinitionTable& t : TextDefinitionTables) {
        if (t.data)
            Block_Free(t.data);
        // Clears the size with the pointer, so TextDefinitionEntries finds an empty table.
        t = {};
    }
    if (LookupBlock)
        Block_Free(LookupBlock);
    if (OutlineTable)
        Block_Free(OutlineTable);
}
