// The fixed tables start-up gives the core before any window opens: the word lists of the
// text-definition files, the outline tracer's move table, three computed lookup tables and the
// numbers of the text-font preset slots; LoadTextDefinitions makes them all, in its order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum TextDefinitionFile : int {
    TextInstrumentTypes, TextInstruments, TextInstrumentTypesD, TextInstrumentsD,
    TextInstrumentTypesI, TextInstrumentsI, TextComposerWords, TextLyricWords,
    TextExpressions, TextTechniques, TextTempoWords, TextDefinitionFileCount
};
extern const char* const TextDefinitionFileNames[TextDefinitionFileCount];

// One loaded file, whole and mapped; data is null when the file was not loaded.
struct TextDefinitionTable {
    uint8_t* data = nullptr;
    int32_t size = 0;
};
extern TextDefinitionTable TextDefinitionTables[TextDefinitionFileCount];

// The entries of a list whose entries are their texts alone (every file but the instrument
// tables), widened from Mac Roman; the walk stops at the empty entry or at the block's end.
std::vector<std::u16string> TextDefinitionEntries(TextDefinitionFile file);

constexpr int32_t kLookupBlockSize = 24576;
constexpr int32_t kScaledProductOffset = 16384;
constexpr int32_t kOutlineBlockSize = 2048;
extern uint8_t* LookupBlock;      // scaled positions, then from byte 16,384 the scaled products
extern uint8_t* OutlineTable;     // the "otable" move table
extern uint8_t BitCountTable[256];
void FillLookupTables(uint8_t* lookupBlock, uint8_t* bitCounts);

// The forty preset slots that score drawing passes to the text-font lookup.
struct TextFontPresetSlots {
    int32_t first, second, third, last;
    int32_t a[9], b[8], c[8], d[11];
};
extern TextFontPresetSlots TextFontPresets;
void NumberTextFontPresets();

// Table loaders of other subsystems, called in their place in the sequence; an empty entry is a
// subsystem this program does not have yet and does nothing.
struct TextDefinitionSteps {
    std::function<void()> cancelOutputSelection, loadClassifierData, initSlantTables,
        computeOutputPageMetrics, readPageIndex, initEditTemplates, buildGlyphTable,
        loadTextChrs, findInstalledOcrLanguages, loadRegionTextures, createMidiPlayer;
};
TextDefinitionSteps& TextDefinitionLoaders();
// The names of the steps as they run, for tests (null: not kept).
extern std::vector<std::string>* TextDefinitionTrace;

// The start-up step; false (and StartupFailed set) when a block or a resource file failed, after
// its message was shown.
bool LoadTextDefinitions();
// Frees every block made here (the shut-down sequence).
void FreeTextDefinitions();
