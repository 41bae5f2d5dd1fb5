// The text items of a page: every short text (at most 15 characters) and every longer one that a
// reader or the engine found, with the marks that are handled like texts (a marker character and a
// keyword), the type codes kept in them, the style byte and the one rule by which every producer
// places an item.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

constexpr int32_t kShortTextItemLimit = 1280;
constexpr int32_t kLongTextItemLimit = 256;
constexpr int32_t kShortTextUnits = 16;
constexpr int32_t kLongTextUnits = 256;

// Markers that stand before the keyword of a symbol text.
constexpr TCHAR kFlowSymbolMarker = 0xFFFF;     // CODA, SEGNO, ENDING1-4, ENDING<n>
constexpr TCHAR kFloatingSymbolMarker = 0xFFFE; // pedal marks and ornaments
// Texts whose first character is above this are never attached to notes as words.
constexpr TCHAR kHighestWordCharacter = 0xFFFD;

enum TextTypeCode : uint8_t {
    TextUnclassified = 0,
    TextTypeTitle = 1,
    TextTypeComposer = 2,
    TextTypeLyricist = 3,
    TextTypeCopyright = 4,
    TextTypePageNumber = 5,
    TextTypeExpression = 6,
    TextTypeTechnique = 7,
    TextTypeTempo = 8,
    TextTypeMiscellaneous = 9,
    TextTypeChordSymbol = 10,
    TextTypeLyrics = 13,
    TextTypeFingering = 16,
    TextTypeBelowLastStave = 18,
    TextTypeCodaSign = 19,
    TextTypeSegnoSign = 20,
    TextTypeEnding = 21,
    TextTypeMultiBarRestCount = 22,
    TextTypePedalEngage = 50,
    TextTypeTurnInverted = 57,
    TextTypeProvisional = 100,
    TextTypeDropped = 255,
};

// One text of a page; the short and the long record differ only in the room for the text.
template <int32_t Units>
struct TextItemRecord {
    TCHAR text[Units] = {};
    uint8_t kind = 0;
    uint8_t textClass = 0;
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    int16_t baseline = 0;
    int16_t style = 0;
    uint8_t flags = 0;  // bit 0: read by the engine's own reader
};
using TTextItem = TextItemRecord<kShortTextUnits>;
using TLongTextItem = TextItemRecord<kLongTextUnits>;

// 0x10 with the two font attributes of the source in bits 0 and 1.
uint8_t TextItemStyleByte(int flag, int code);

// The fields a producer gives an item besides its text; by default those every producer sets.
struct TextItemFields {
    uint8_t kind = 0;
    uint8_t textClass = 0;
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    int16_t baseline = 0;
    bool baselineIsTop = false;  // else the baseline is the bottom
    int16_t style = 0x10;
    uint8_t flags = 0;
};

// The page's two lists with their counts (which only grow).
struct TextItemLists {
    TTextItem* shorts = nullptr;
    int32_t* shortCount = nullptr;
    TLongTextItem* longs = nullptr;
    int32_t* longCount = nullptr;
};

enum class TextPlacement { Short, Long, Dropped };
// Places a text: into the short list when it has at most 15 characters and the list has room,
// else into the long list (cut to 255 characters) while it has room, else nowhere.
TextPlacement PlaceTextItem(const TCHAR* text, const TextItemFields& fields, const TextItemLists& lists);
// The same for an engine's 8-bit text (Windows Latin-1): short when its bytes number at most 15.
TextPlacement PlaceNarrowTextItem(const char* text, const TextItemFields& fields, const TextItemLists& lists);
