// The template classifier's data: the feature-grid templates, per-code tables and context rules of
// "Xxxdata" and the reference blocks and run descriptors of "Notation", loaded once at start-up
// into program-wide tables that the reading task only reads. A file is checked whole before any of
// it is kept.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <vector>

// The five grid sizes (columns x rows) of "Xxxdata".
enum TemplateSetIndex : int { Templates16x32, Templates8x32, Templates16x16, Templates8x16, Templates8x8,
                              TemplateSetCount };

struct TemplateSet {
    int32_t columns = 0, rows = 0;
    int32_t count = 0;
    std::vector<uint8_t> entries;   // count entries of entryBytes()
    int32_t entryBytes() const { return columns * rows / 2 + 8; }
    const uint8_t* entry(int32_t i) const { return entries.data() + size_t(i) * size_t(entryBytes()); }
};

struct ContextRule {
    int16_t code, reach, bonus;   // a rule of code 0 ends its set
};
constexpr int32_t kRulesPerSet = 32;
constexpr int32_t kMaxVariant = 3;

struct ClassifierTables {
    TemplateSet sets[TemplateSetCount];
    int16_t VariantCount[256] = {};
    uint8_t MultiPartFlag[256] = {};
    std::vector<ContextRule> leftRules, rightRules;   // kRulesPerSet per set
    int16_t leftRuleSetCount = 0, rightRuleSetCount = 0;
    // "Notation".
    int32_t blockCount = 0;
    std::vector<uint8_t> blockArea;        // area 1: the reference blocks
    int32_t secondValue = 0;
    std::vector<uint8_t> descriptorArea;   // area 2: the run descriptors
    uint32_t notationTable[256] = {};
    bool notationLoaded = false;
};

// The program-wide tables (empty until loaded) and their reset, for tests.
extern ClassifierTables ClassifierData;
void ResetClassifierData();

// Checks a whole file's bytes and, when every part adds up, fills the matching part of tables;
// answers null, or the message key of the fault ("ER_badclassdata") with tables untouched.
const char* ParseTemplateFile(const uint8_t* bytes, int32_t size, ClassifierTables& tables);
const char* ParseNotationFile(const uint8_t* bytes, int32_t size, ClassifierTables& tables);
// The bytes of the "Notation" part of tables, in the file's format.
std::vector<uint8_t> NotationFileBytes(const ClassifierTables& tables);

// Read one file each into ClassifierData; false after the file's message was shown.
bool LoadTemplateFile(const TCHAR* path);
bool LoadNotationFile(const TCHAR* path);
// Start-up: "Xxxdata" and then "Notation" from the resources folder. A missing "Xxxdata" is
// reported and leaves the tables empty (the stages then find no templates); false when a file is
// damaged or memory ran out, which ends start-up.
bool LoadClassifierData();
bool LoadClassifierDataFrom(const TCHAR* folder);
// Writes the "Notation" tables to path through a temporary file; false when it failed.
bool SaveNotationFile(const TCHAR* path);
// Writes bytes to path through a temporary file and gives it the data file type; false when it failed.
bool SaveDataFile(const TCHAR* path, const std::vector<uint8_t>& bytes);

// Reference blocks of area 1: the payload of the block's tag-3 item, null (and "MGS_nomusicblock"
// shown) when the walk meets the end tag first or leaves the area.
const uint8_t* FindBlockField(int32_t offset);

// A grid's best similarity against a group of 8 x 16 templates (entries 72 bytes apart): a single
// template (fourth header byte bit 3) alone, else up to three variants, stopping below low after the
// first and at high or above.
int32_t CompareTemplateGroup(const uint8_t* grid, const uint8_t* group, int32_t high, int32_t low);

// Text helpers of the data files' sources.
int32_t NextToken(char* out, const char* text, int32_t position);
int32_t SplitFields(const char* text, char* first, char* second, char* third);
