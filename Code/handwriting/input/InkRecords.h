// The records of the handwriting score's ink: points, rectangles, strokes with their interpretation
// items and symbol records, and bars of strokes; the units they are measured in.
#pragma once

#include <cstdlib>

#include <cstdint>

// Content units per length unit; staff geometry is a multiple of it.
constexpr int32_t BaseUnit = 300;

// An x of this value inside a point array is a pen lift within one stroke.
constexpr int32_t PenLiftMarker = static_cast<int32_t>(0xC0000000u);

struct InkPoint {
    int32_t x = 0;
    int32_t y = 0;
};

struct InkRect {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
};
// Unions start from here: any real rectangle shrinks it.
constexpr InkRect EmptyUnionRect{0x40000000, 0x40000000, static_cast<int32_t>(0xC0000000u),
                                 static_cast<int32_t>(0xC0000000u)};

inline bool operator==(const InkRect& a, const InkRect& b)
{
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// ---- Interpretation items: what recognition made of a stroke (the item's kind, its box, the
// engine's label and ids, and the payload the interpretation owns).
constexpr int kMaxStrokeItems = 16;
struct CInterpItem {
    uint8_t kind = 0;              // 1 to 58
    InkRect rect;                  // in bar coordinates
    int32_t label = 0;
    int32_t id = 0, parentId = 0;
    uint32_t coverage = 0;         // ink of the stroke the item covers, against the stroke's inkTotal
    uint8_t staff = 0;
    int32_t extra = 0;
    void* payload = nullptr;       // owned, freed with the item
    uint32_t payloadSize = 0;
};

// ---- Symbol records: a stroke that is one whole known symbol.
enum CInkSymbolType : uint8_t {
    InkSymbolNone = 0,
    InkSymbolClef = 1,
    InkSymbolTimeSignature = 2,
    InkSymbolKeySignature = 3,
    InkSymbolBarline = 4,
    InkSymbolText = 5,
    InkSymbolChord = 6,
    InkSymbolExpression = 7,
    InkSymbolTechnique = 8,
    InkSymbolTempo = 9,
    InkSymbolRepeatMark = 10,
    InkSymbolOrnament = 11,
};

// Every payload begins with the bounds of its stroke.
struct InkClefPayload {
    InkRect rect;
    uint8_t kind = 0;       // 0-9
    uint8_t variant = 0;    // the flag the clef queries answer
    int32_t value = 0;
    int32_t confidence = 0;
};
struct InkTimeSigPayload {
    InkRect rect;
    uint8_t kind = 0;       // 0 numeric, 1 common time, 2 cut time
    uint16_t numerator = 4, denominator = 4;
    uint16_t extra1 = 0, extra2 = 0;
    int32_t value = 0;
    int32_t confidence = 0;
};
struct InkKeyAccidental {
    uint8_t kind = 0;
    int32_t value = 0;
    InkRect rect;
};
struct InkKeySigPayload {
    InkRect rect;
    uint8_t kind = 0;       // 0 none, 1 sharps, 2 flats
    uint8_t count = 0;      // 0-7 (the record holds 8)
    InkKeyAccidental accidentals[8];
    int32_t confidence = 0;
};
struct InkBarlinePayload {
    InkRect rect;
    uint8_t kind = 0;       // 0 single, 2 double, 3 header divider, 4 final, 5 coda gap
    uint8_t repeat = 0;
    uint8_t ending = 0;
    int32_t value = 0;
    int32_t confidence = 0;
};
constexpr int kSymbolTextLength = 256;
struct InkTextPayload {
    InkRect rect;
    char16_t text[kSymbolTextLength] = {};
    int32_t value = 0;
    int32_t confidence = 0;
};
struct InkChordPayload {
    InkRect rect;
    uint8_t root = 0, quality = 0, bass = 0;
    int32_t value = 0;
    int32_t confidence = 0;
};
struct InkMarkPayload {
    InkRect rect;
    int16_t code = 0;
    char16_t name[32] = {};
};

struct CInkSymbol {
    uint8_t type = InkSymbolNone;
    void* payload = nullptr;    // owned; its type follows from `type`
    int32_t staff = 0;
    uint8_t headerFlag = 0;     // one of the part's opening symbols
    int32_t templateOffset = 0;
};

// ---- Strokes and bars.
constexpr uint16_t StrokeSelected = 0x1;
constexpr uint16_t StrokeTool30 = 0x2;
constexpr uint16_t StrokeOwnedElsewhere = 0x8;
constexpr uint16_t StrokeFromSegmentation = 0x10;
// New ink is played once it has been read, and so is a note the pen has just moved or whose
// accidental it moved or took away: the same bit, cleared once the note has sounded.
constexpr uint16_t StrokePlayLive = StrokeFromSegmentation;
constexpr uint16_t StrokeTool28 = 0x20;
constexpr uint16_t StrokeTool29 = 0x40;
constexpr uint16_t StrokeToolBits = StrokeTool30 | StrokeTool28 | StrokeTool29;
constexpr uint16_t StrokeTapSelectable = 0x400;
constexpr uint16_t StrokeRecognised = 0x100;         // its items are current
constexpr uint16_t StrokeRecogniseAgain = 0x200;     // recognised again with its items kept
constexpr uint16_t StrokeSetByHand = 0x800;          // its meaning chosen from the palette
constexpr uint16_t StrokePlacedAlways = 0x2000;
constexpr uint16_t StrokeCopied = 0x1000;
constexpr uint16_t StrokeRetypeset = 0x4000;         // to be replaced by new synthetic ink
constexpr uint16_t StrokeSynthetic = 0x8000;         // synthetic ink made from typeset notation

// The stroke's pixels in the label bitmap of the bar being recognised: one bit a pixel, rows of
// rowBytes over rect (right and bottom exclusive), leftmost pixel in bit 0. It lives only from the
// engine's run to the matching of its results, so a copied stroke never shares it (copies start
// empty) and the stroke frees it only when asked (freeStrokeInkMask).
struct StrokeInkMask {
    uint8_t* bits = nullptr;    // malloc'd
    InkRect rect;
    int32_t rowBytes = 0;
    StrokeInkMask() = default;
    StrokeInkMask(const StrokeInkMask&) {}
    StrokeInkMask& operator=(const StrokeInkMask&) { return *this; }
    // A stroke freed with its mask set (a recognised stroke deleted) frees the mask too.
    ~StrokeInkMask() { std::free(bits); }
};

struct CInkStroke {
    InkPoint* points = nullptr;     // owned, pointCount entries
    uint32_t pointCount = 0;
    uint8_t penWidth = 0;
    uint8_t strokeKind = 0;         // 0 none, 1 near-horizontal line, 2 near-vertical line
    uint16_t flags = 0;
    int32_t id = 0;
    CInterpItem* items[kMaxStrokeItems] = {};
    uint8_t itemCount = 0;
    // Working values of recognition, copied with the record.
    int32_t recognitionValues[4] = {};
    uint32_t inkTotal = 0;
    CInkSymbol* symbol = nullptr;   // owned
    StrokeInkMask inkMask;
    CInkStroke* next = nullptr;
    CInkStroke* prev = nullptr;
};

// The track model's notation record (tracks/TrackModel.h).
struct CTrackNote;

struct CInkStaffNotes {
    CTrackNote* notes = nullptr;    // owned (malloc'd) notation records of the recognised bar
    uint32_t count = 0;
};
struct CInkNotationBlock {
    uint8_t* bytes = nullptr;       // owned
    uint32_t length = 0;
    InkPoint point;
    InkRect rect;
};

constexpr uint8_t BarNeedsRecognition = 0x1;

struct CInkBar {
    CInkStroke* firstStroke = nullptr;
    CInkStroke* lastStroke = nullptr;
    CInkStroke* EndStroke = nullptr;    // last committed stroke
    CInkStaffNotes staffNotes[2];
    CInkNotationBlock notationBlock;
    uint32_t staffCount = 1;
    int32_t width = 0;
    uint8_t barFlags = 0;
    int32_t id = 0;
    CInkBar* next = nullptr;
    CInkBar* prev = nullptr;
};
