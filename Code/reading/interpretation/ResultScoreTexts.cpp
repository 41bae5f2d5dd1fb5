/*
 * Turns what the engine recognised in its result score into text items of the page.
 * AddResultScoreMarks walks the systems and their staves and calls the adders; these fetch entries
 * through gReader, build item fields with EngineFields and place them in the caller's short or
 * long list. Dynamics become plain words, while flow controls and floating symbols become a marker
 * character followed by a fixed keyword. An adder ends its current loop at the first item that is
 * dropped, yet still reports true. InstallResultScoreTexts must have run for the page's text
 * driver to reach any of this.
 */
#include "reading/interpretation/ResultScoreTexts.h"

#include "Quenz/MscriptRead.h"
#include "text/OcrContext.h"
#include "text/PageTextDriver.h"

#include <array>

namespace {

using namespace quenz;

// Boxes packed with the row high and the column low, as the engine keeps its marks.
ResultScoreMark RowHighMark(int32_t type, const PackedPoint corners[2])
{
    // The low half of a corner is its column and the high half its row, the reverse of the packing
    // that Text unpacks.
    return {type, PointLow(corners[0]), PointHigh(corners[0]), PointLow(corners[1]), PointHigh(corners[1])};
}

// Holds no state: a getter asks for page 0 and lets the engine fill a zeroed record, which is then
// unpacked into the reader's plain structs.
class EngineReader final : public ResultScoreReader {
public:
    int32_t SystemCount() override { return GetMscriptSystemCount(0); }
    int32_t StaveCount(int32_t s) override { return GetMscriptStaveCount(0, s); }
    int32_t TextCount(int32_t s, int32_t k) override { return GetMscriptTextCount(0, s, k); }
    ResultScoreText Text(int32_t s, int32_t k, int32_t i) override
    {
        MscriptText t{};
        GetMscriptText(&t, 0, s, k, i);
        // Text corners are packed column high.
        const int32_t top = PointLow(t.corners[0]), bottom = PointLow(t.corners[1]);
        // y is given as the bottom row, so that y - height yields the top again: rows 100 to 130
        // give y 130 and height 30.
        return {t.text, PointHigh(t.corners[0]), PointHigh(t.corners[1]), bottom, bottom - top, bottom, t.style};
    }
    int32_t LyricLineCount(int32_t s, int32_t k) override { return GetMscriptLyricLineCount(0, s, k); }
    ResultScoreLyricLine LyricLine(int32_t s, int32_t k, int32_t line) override
    {
        MscriptLyricLine l{};
        GetMscriptLyricLine(&l, 0, s, k, line);
        // The rows are in the low halves here, as for free texts.
        return {l.style, PointLow(l.corners[0]), PointLow(l.corners[1])};
    }
    int32_t LyricElementCount(int32_t s, int32_t k, int32_t line) override
    {
        return GetMscriptLyricElementCount(0, s, k, line);
    }
    ResultScoreLyricElement LyricElement(int32_t s, int32_t k, int32_t line, int32_t i) override
    {
        MscriptLyricElement e{};
        GetMscriptLyricElement(&e, 0, s, k, line, i);
        // The columns are in the low halves here, unlike in the line's own corners. The rows are
        // left out because the adder takes them from the line.
        return {e.text, PointLow(e.corners[0]), PointLow(e.corners[1])};
    }
    int32_t DynamicCount(int32_t s, int32_t k) override { return GetMscriptDynamicCount(0, s, k); }
    ResultScoreMark Dynamic(int32_t s, int32_t k, int32_t i) override
    {
        MscriptDynamic d{};
        GetMscriptDynamic(&d, 0, s, k, i);
        return RowHighMark(d.type, d.corners);
    }
    int32_t FlowControlCount(int32_t s, int32_t k) override { return GetMscriptFlowControlCount(0, s, k); }
    ResultScoreMark FlowControl(int32_t s, int32_t k, int32_t i) override
    {
        MscriptFlowControl f{};
        GetMscriptFlowControl(&f, 0, s, k, i);
        return RowHighMark(f.type, f.corners);
    }
    int32_t FloatingSymbolCount(int32_t s, int32_t k) override { return GetMscriptFloatingSymbolCount(0, s, k); }
    ResultScoreMark FloatingSymbol(int32_t s, int32_t k, int32_t i) override
    {
        MscriptFloatingSymbol f{};
        GetMscriptFloatingSymbol(&f, 0, s, k, i);
        return RowHighMark(f.type, f.corners);
    }
};

// gReader is shared by the whole process and does not own its target, so a reader set from outside
// must outlive its use here.
EngineReader gEngineReader;
ResultScoreReader* gReader = &gEngineReader;

// Indexed by type - 2: type 2 is "pppp", type 6 is "mp" and type 18 is "sfpp". A new word must
// keep this order.
constexpr std::array<const char*, 17> kDynamicTexts = {"pppp", "ppp", "pp", "p",  "mp",  "mf",   "f",   "ff",  "fff",
                                                      "ffff", "fp",  "sf", "fz", "sfz", "sffz", "sfp", "sfpp"};
// The index in both keyword tables is the engine's type number itself, so the order of the entries
// matters.
constexpr std::array<const char*, 6> kFlowKeywords = {"CODA", "SEGNO", "ENDING1", "ENDING2", "ENDING3", "ENDING4"};
constexpr std::array<const char*, 8> kFloatingKeywords = {"PEDALENGAGE",  "PEDALRELEASE", "PEDALVARIABLE",
                                                          "TRILL",        "MORDENTUPPER", "MORDENTLOWER",
                                                          "TURN",         "TURNINVERTED"};

// Coordinates are narrowed to 16 bits. The baseline starts at the bottom edge, and callers that
// need another one change it afterwards.
TextItemFields EngineFields(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    TextItemFields f;
    f.left = int16_t(left), f.top = int16_t(top), f.right = int16_t(right), f.bottom = int16_t(bottom);
    f.baseline = int16_t(bottom);
    f.flags = 1;
    return f;
}

// The two lowest bits of the engine's style become the two style arguments: 1 sets the first, 2
// the second, 3 both, and 4 neither.
uint8_t StyleOf(int32_t value) { return TextItemStyleByte(value % 2 != 0, value % 4 > 1); }

// False means that the item was dropped. The fields come by value, so moving the baseline to the
// top leaves the caller's copy as it was.
bool PlaceKeyword(TCHAR marker, const char* keyword, TextItemFields fields, const TextItemLists& items)
{
    std::u16string text(1, marker);
    for (const char* c = keyword; *c; ++c)
        text += TCHAR(*c);
    fields.baseline = fields.top;
    fields.baselineIsTop = true;
    return PlaceTextItem(text.c_str(), fields, items) != TextPlacement::Dropped;
}

// The marks kept as a marker and a keyword; types without a keyword are passed over.
template <typename Get, size_t N, typename Style>
void AddKeywordMarks(int32_t n, Get get, TCHAR marker, const std::array<const char*, N>& keywords, Style style,
                     const TextItemLists& items)
{
    for (int32_t i = 0; i < n; ++i) {
        const ResultScoreMark m = get(i);
        // Checked before the table is indexed. A type out of range skips one mark, whereas a
        // dropped item ends the loop.
        if (m.type < 0 || m.type >= int32_t(N))
            continue;
        TextItemFields f = EngineFields(m.left, m.top, m.right, m.bottom);
        f.style = style(m.type);
        if (!PlaceKeyword(marker, keywords[size_t(m.type)], f, items))
            break;
    }
}

// The languages whose words the engine's text reader knows.
bool EngineReadsLanguage(int32_t language)
{
    // For any other language setting AddResultScoreMarks leaves out texts and lyrics, but still
    // takes dynamics and symbols.
    return (language >= 0 && language <= 5) || language == 7 || language == 9 || language == 103;
}

}  // namespace

EngineTextOptions& EngineTextSources()
{
    static EngineTextOptions options;
    return options;
}

void SetResultScoreReader(ResultScoreReader* reader) { gReader = reader ? reader : &gEngineReader; }

bool AddResultScoreTexts(int32_t system, int32_t stave, const TextItemLists& items)
{
    const int32_t n = gReader->TextCount(system, stave);
    for (int32_t i = 0; i < n; ++i) {
        const ResultScoreText t = gReader->Text(system, stave, i);
        TextItemFields f = EngineFields(t.left, t.y - t.height, t.right, t.bottom);
        f.style = StyleOf(t.style);
        if (PlaceNarrowTextItem(t.text.c_str(), f, items) == TextPlacement::Dropped)
            break;
    }
    return true;
}

bool AddResultScoreLyrics(int32_t system, int32_t stave, const TextItemLists& items)
{
    const int32_t lines = gReader->LyricLineCount(system, stave);
    for (int32_t j = 0; j < lines; ++j) {
        const ResultScoreLyricLine line = gReader->LyricLine(system, stave, j);
        const int32_t span = line.y2 - line.y1;
        const int32_t n = gReader->LyricElementCount(system, stave, j);
        for (int32_t i = 0; i < n; ++i) {
            const ResultScoreLyricElement e = gReader->LyricElement(system, stave, j, i);
            // The box is widened beyond the two guides by a quarter of their distance above and a
            // third below: guides 100 and 124 give rows 94 to 132, with the baseline set later to
            // 112.
            TextItemFields f = EngineFields(e.left, line.y1 - span / 4, e.right, line.y2 + span / 3);
            // Set before placing, so that the item enters the lists as lyrics.
            f.kind = TextTypeLyrics;
            f.style = StyleOf(line.style);
            const TextPlacement placed = PlaceNarrowTextItem(e.text.c_str(), f, items);
            // Leaves this line's elements only; the next lyric line is still tried.
            if (placed == TextPlacement::Dropped)
                break;
            // The line's baseline lies between its two guides, not at the item's bottom.
            const int16_t baseline = int16_t((line.y1 + line.y2) / 2);
            // The placement result tells which list received the item, and its last entry is taken
            // to be the new one.
            if (placed == TextPlacement::Short)
                items.shorts[*items.shortCount - 1].baseline = baseline;
            else
                items.longs[*items.longCount - 1].baseline = baseline;
        }
    }
    return true;
}

bool AddResultScoreDynamics(int32_t system, int32_t stave, const TextItemLists& items)
{
    const int32_t n = gReader->DynamicCount(system, stave);
    for (int32_t i = 0; i < n; ++i) {
        const ResultScoreMark d = gReader->Dynamic(system, stave, i);
        // Keeps the index type - 2 within the 17 words.
        if (d.type < 2 || d.type > 18)
            continue;
        // The top is raised by a third of the height: rows 90 to 120 become 80 to 120.
        TextItemFields f = EngineFields(d.left, d.top - (d.bottom - d.top) / 3, d.right, d.bottom);
        f.style = TextItemStyleByte(1, 1);
        if (PlaceNarrowTextItem(kDynamicTexts[size_t(d.type - 2)], f, items) == TextPlacement::Dropped)
            break;
    }
    return true;
}

bool AddResultScoreFlowControls(int32_t system, int32_t stave, const TextItemLists& items)
{
    // Coda and segno (types 0 and 1) get style 0x10, the endings style 1.
    AddKeywordMarks(
        gReader->FlowControlCount(system, stave), [&](int32_t i) { return gReader->FlowControl(system, stave, i); },
        kFlowSymbolMarker, kFlowKeywords, [](int32_t type) { return int16_t(type <= 1 ? 0x10 : 1); }, items);
    return true;
}

bool AddResultScoreFloatingSymbols(int32_t system, int32_t stave, int32_t pageStave, const TextItemLists& items)
{
    // The style field carries the stave's number on the page here, not a type style.
    AddKeywordMarks(
        gReader->FloatingSymbolCount(system, stave),
        [&](int32_t i) { return gReader->FloatingSymbol(system, stave, i); }, kFloatingSymbolMarker,
        kFloatingKeywords, [&](int32_t) { return int16_t(pageStave); }, items);
    return true;
}

bool AddResultScoreMarks(const TextItemLists& items)
{
    const EngineTextOptions& options = EngineTextSources();
    const bool words = EngineReadsLanguage(OcrLanguageSetting);
    // Staves are numbered through the page from 0: after a first system of two staves, stave 1 of
    // the second system is 2 + 1 = 3.
    int32_t earlierStaves = 0;
    const int32_t systems = gReader->SystemCount();
    for (int32_t i = 0; i < systems; ++i) {
        const int32_t staves = gReader->StaveCount(i);
        for (int32_t j = 0; j < staves; ++j) {
            if (words && options.texts)
                AddResultScoreTexts(i, j, items);
            if (words && options.lyrics)
                AddResultScoreLyrics(i, j, items);
            if (options.dynamics)
                AddResultScoreDynamics(i, j, items);
            // Symbols depend on neither the options nor the language.
            AddResultScoreFlowControls(i, j, items);
            AddResultScoreFloatingSymbols(i, j, earlierStaves + j, items);
        }
        earlierStaves += staves;
    }
    return true;
}

void InstallResultScoreTexts() { SetAddResultScoreTexts(AddResultScoreMarks); }
