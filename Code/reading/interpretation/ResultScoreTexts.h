// What the engine itself recognised in its result score, added to the page's text items after the
// page's own text reading: free texts, lyrics, dynamics, flow controls and floating symbols, the
// marks as symbol texts with their fixed keywords.
#pragma once

#include "text/TextItems.h"

#include <cstdint>
#include <string>

// Process-wide: which of the engine's own readings are taken.
struct EngineTextOptions {
    bool texts = false;
    bool lyrics = true;
    bool dynamics = true;
};
EngineTextOptions& EngineTextSources();

// The result score as the adders read it, in pixels of the page being read.
struct ResultScoreText {
    std::string text;
    int32_t left = 0, right = 0, y = 0, height = 0, bottom = 0, style = 0;
};
struct ResultScoreLyricLine {
    int32_t style = 0, y1 = 0, y2 = 0;
};
struct ResultScoreLyricElement {
    std::string text;
    int32_t left = 0, right = 0;
};
struct ResultScoreMark {
    int32_t type = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
class ResultScoreReader {
public:
    virtual ~ResultScoreReader() = default;
    virtual int32_t SystemCount() = 0;
    virtual int32_t StaveCount(int32_t system) = 0;
    virtual int32_t TextCount(int32_t system, int32_t stave) = 0;
    virtual ResultScoreText Text(int32_t system, int32_t stave, int32_t i) = 0;
    virtual int32_t LyricLineCount(int32_t system, int32_t stave) = 0;
    virtual ResultScoreLyricLine LyricLine(int32_t system, int32_t stave, int32_t line) = 0;
    virtual int32_t LyricElementCount(int32_t system, int32_t stave, int32_t line) = 0;
    virtual ResultScoreLyricElement LyricElement(int32_t system, int32_t stave, int32_t line, int32_t i) = 0;
    virtual int32_t DynamicCount(int32_t system, int32_t stave) = 0;
    virtual ResultScoreMark Dynamic(int32_t system, int32_t stave, int32_t i) = 0;
    virtual int32_t FlowControlCount(int32_t system, int32_t stave) = 0;
    virtual ResultScoreMark FlowControl(int32_t system, int32_t stave, int32_t i) = 0;
    virtual int32_t FloatingSymbolCount(int32_t system, int32_t stave) = 0;
    virtual ResultScoreMark FloatingSymbol(int32_t system, int32_t stave, int32_t i) = 0;
};
// Null restores the engine's own result score (page 0).
void SetResultScoreReader(ResultScoreReader* reader);

// Once per page; always true.
bool AddResultScoreMarks(const TextItemLists& items);
bool AddResultScoreTexts(int32_t system, int32_t stave, const TextItemLists& items);
bool AddResultScoreLyrics(int32_t system, int32_t stave, const TextItemLists& items);
bool AddResultScoreDynamics(int32_t system, int32_t stave, const TextItemLists& items);
bool AddResultScoreFlowControls(int32_t system, int32_t stave, const TextItemLists& items);
bool AddResultScoreFloatingSymbols(int32_t system, int32_t stave, int32_t pageStave, const TextItemLists& items);

// Installs AddResultScoreMarks into the page's text driver.
void InstallResultScoreTexts();
