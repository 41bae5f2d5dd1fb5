// The score font set: point sizes and scale factors of the text font, the title font, the symbol
// font in its three sizes and the text kinds, and the text items prepared, measured and queued in
// those fonts (with the symbol font's per-glyph offsets).
#pragma once

#include "platform/Colours.h"
#include "platform/TChar.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct ScoreTextItem {
    double x = 0, y = 0;            // view units
    double width = 0, height = 0;
    float size = 0;                 // the caller's point size or scale argument
    float scale = 0;
    std::u16string text;            // own copy, kept for fonts with pair kerning
    bool hasText = false;
    std::int64_t fontId = 0;
    ColourTriple colour;
};

// Font ids: -1 the symbol font at the current size index, -2 the text font, -3 the title font,
// 0-39 the text kinds.
class ScoreFontSet {
public:
    ScoreFontSet();
    ~ScoreFontSet();
    ScoreFontSet(const ScoreFontSet&) = delete;
    ScoreFontSet& operator=(const ScoreFontSet&) = delete;

    void RegisterFont(std::int64_t id, const char* fileName, int sizeIndex, double size);
    void ForgetFont(std::int64_t id);
    void SetBaseSizes(double symbolBase, double textBase);
    void RegisterSymbolSize(int index);
    bool ForgetSymbolSize(int index);
    void SetSymbolIndex(int index);
    double GetFontSize(std::int64_t id);
    bool HasPairKerning(std::int64_t id) const;

    struct KindFont {
        std::string file;   // the font file as the core names it
        std::string path;   // where it lies in the resources
        double size = 0;
        bool bold = false;
    };
    KindFont GetKindFont(std::int64_t id, float x);
    int RefreshKindFont(std::int64_t id, int flag, float x);
    float GetItemScale(std::int64_t id, float x);
    double GetGlyphOffset(std::int64_t id, TCHAR character);
    double GetLineOffset(std::int64_t id);
    double GetPairKerning(std::int64_t id, TCHAR character, TCHAR next);
    void PrepareTextItem(ScoreTextItem* item, const TCHAR* text, std::int64_t id, bool convert, bool alignRight,
                         double x, double y, float size);
    void MeasureText(const TCHAR* text, std::int64_t id, bool convert, std::int32_t out[2], float size);
    void QueueText(const TCHAR* text, std::int64_t id, bool convert, bool alignRight, std::int32_t* out,
                   double x, double y, float size);
    void FlushQueue();

    // What the set holds (the lookups here never create entries).
    double GetFactor(std::int64_t id) const;          // 0 when unregistered
    double GetSymbolFactor(int index) const;          // 0 when unregistered
    bool HasSymbolSize(int index) const { return symbolSizes.count(index) != 0; }
    bool HasFont(std::int64_t id) const { return sizes.count(id) != 0; }
    float GetRegisteredZoom() const { return registeredZoom; }
    float GetKindScale() const { return kindScale; }
    int GetSymbolIndex() const { return currentSymbolIndex; }
    std::size_t QueueLength() const { return queue.size(); }
    const ScoreTextItem& QueuedItem(std::size_t i) const { return *queue[i]; }
    const std::string& LastRegisteredFile() const { return lastRegisteredFile; }

    static constexpr double GlyphScale = 0.58;

private:
    double FactorOf(std::int64_t id) const;
    std::string KindFaceFile(std::int64_t id, double* size, int* style) const;

    std::vector<std::unique_ptr<ScoreTextItem>> queue;
    std::map<std::int64_t, double> sizes, factors;
    std::map<std::int32_t, double> symbolSizes, symbolFactors;
    double glyphScale = GlyphScale;
    float registeredZoom = -1;
    float kindScale = -1;
    double symbolBaseSize = 288;
    double textBaseSize = 72;
    std::int32_t symbolFontHandles[3] = {0, 0, 0};
    std::int32_t currentSymbolIndex = 0;
    std::int32_t textFontHandle = 0, titleFontHandle = 0;
    std::string lastRegisteredFile;
};

// The program's one score font set, made by InitScoreFontSet after the drawing set-up.
extern ScoreFontSet* TheScoreFontSet;
void InitScoreFontSet();
void FreeScoreFontSet();
