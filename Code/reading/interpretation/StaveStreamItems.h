// Stave stream items: the byte layout of every staff's stream, the length rule, and records that
// decode one item into its fields and encode it back, plus the safe step used by stream walkers.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <string>

constexpr uint8_t CurrentFileFormatVersion = 5;

// Format version of the items the running thread reads and writes; the layout of text items
// depends on it. It is the score's in memory, the main thread's, except on a thread that was given
// its own: the reading task writes its page in the version the score had when the page was handed
// to it, so that a score file the main thread reads meanwhile cannot change the format of the
// page's items half-way.
class ItemFormatVersion {
public:
    constexpr explicit ItemFormatVersion(uint8_t version) : score_(version) {}
    ItemFormatVersion(const ItemFormatVersion&) = delete;
    operator uint8_t() const { return own_ ? own_ : score_; }
    ItemFormatVersion& operator=(uint8_t version)
    {
        (own_ ? own_ : score_) = version;
        return *this;
    }
    // The running thread's own version from now on; 0 gives it the score's again.
    static void UseOwn(uint8_t version) { own_ = version; }

private:
    uint8_t score_;
    static inline thread_local uint8_t own_ = 0;
};
extern ItemFormatVersion FileFormatVersion;
void ResetFileFormatVersion();

// Item classes: the low three bits of an item's first byte.
enum StreamItemClass : uint8_t {
    ItemClassBarLine = 0,
    ItemClassClef = 1,
    ItemClassKeySignature = 2,
    ItemClassTimeSignature = 3,
    ItemClassNote = 4,
    ItemClassRest = 5,
    ItemClassSpanner = 6,
    ItemClassText = 7,
};

inline int StreamItemClassOf(uint8_t firstByte) { return firstByte & 7; }

// Structural items and the bar-line bytes.
constexpr uint8_t SystemBreakItem = 0x80;
constexpr uint8_t PageBreakItem = 0x88;
constexpr uint8_t EndOfStreamItem = 0x90;
constexpr uint8_t BarLineStandard = 0x00;
constexpr uint8_t BarLineStartRepeat = 0x10;
constexpr uint8_t BarLineEndRepeat = 0x18;
constexpr uint8_t BarLineStartEndRepeat = 0x20;
constexpr uint8_t BarLineDouble = 0x30;
constexpr uint8_t BarLineFinal = 0x38;
constexpr uint8_t BarLineCodaGap = 0x48;
// The bar-start placeholder is a class-3 item that is not a time signature.
constexpr uint8_t BarStartPlaceholder0 = 0x03;
constexpr uint8_t BarStartPlaceholder1 = 0x80;

inline bool IsStructuralItem(uint8_t b) { return (b & 7) == 0 && b >= 0x80; }
inline bool IsBarLineItem(uint8_t b) { return (b & 7) == 0 && b < 0x80; }

// Length of the item that begins at `item`, by the current FileFormatVersion. Pure; reads the
// first byte and, for text items, the length field.
int GetStreamItemLength(const uint8_t* item);
int StreamItemLengthForVersion(const uint8_t* item, int version);

// The bytes an item needs before its length is known (1, or the text item's length field).
int StreamItemHeaderLength(uint8_t firstByte, int version);

// Safe step for walkers of streams that may come from a file: the length of the item at `offset`
// when its header and its whole body lie inside `length` bytes, else 0 (a damaged stream).
int StreamItemLengthWithin(const uint8_t* stream, int32_t length, int32_t offset);
int StreamItemLengthWithinForVersion(const uint8_t* stream, int32_t length, int32_t offset, int version);

// Where and why the last walk over a stream stopped early; walkers fill it when they refuse to step
// past a stream's end.
struct StreamDamageRecord {
    bool damaged = false;
    int slot = -1;
    int32_t offset = 0;
};
// Kept per thread: the reading task walks its own streams while the main thread walks the score's.
extern thread_local StreamDamageRecord LastStreamDamage;
void ResetStreamDamage();
void NoteStreamDamage(int slot, int32_t offset);

// Duration helpers: code c is 2^c units of 1/128 of a whole note.
int DurationCodeOfLength(int n);
int DottedLength(int code, int dots);

// Sign-and-magnitude bytes and words used for offsets.
uint8_t EncodeSignedByte(int value);  // clamps to -127..127
int DecodeSignedByte(uint8_t b);
uint16_t EncodeSignedWord(int value); // bit 15 sign, bits 0-14 magnitude
int DecodeSignedWord(uint16_t w);

// ---- Decoded records, one per class. Encode writes the item's bytes and answers their count;
// Decode answers false when the bytes are not an item of that class. Bits that carry no field of
// their own are kept so that decoding and encoding give back the same bytes.

struct BarLineItem {
    uint8_t code = 0; // the whole byte: bar-line kind << 3, or a structural item
    int Kind() const { return (code >> 3) & 15; }
};
bool DecodeBarLine(const uint8_t* item, BarLineItem& out);
int EncodeBarLine(const BarLineItem& in, uint8_t* out);

struct ClefItem {
    uint8_t kind = 1;  // 0-10, the recognised clef code - 1
    uint8_t value = 0; // bits 0-2 the octave-mark code
    bool highBit = false;
    int OctaveCode() const { return value & 7; }
};
bool DecodeClef(const uint8_t* item, ClefItem& out);
int EncodeClef(const ClefItem& in, uint8_t* out);

struct KeySignatureItem {
    uint8_t count = 0; // 0-7
    bool sharps = false;
    bool passedOver = false; // bit 7
    // Sharps 1-7, flats 8-14, 0 for none.
    int KeyNumber() const { return count == 0 ? 0 : (sharps ? count : count + 7); }
};
bool DecodeKeySignature(const uint8_t* item, KeySignatureItem& out);
int EncodeKeySignature(const KeySignatureItem& in, uint8_t* out);

struct TimeSignatureItem {
    uint8_t numerator = 4;       // 0-31
    uint8_t denominatorCode = 5; // 7 - log2(denominator)
    uint8_t style = 0;           // byte 1 bits 3-7
    bool IsPlaceholder() const { return style & 0x10; }
    bool NoBarLength() const { return style & 0x01; } // also the pickup mark of a real signature
    bool ShownAsSymbol() const { return style & 0x04; }
    bool Inferred() const { return style & 0x08; }
    int Denominator() const { return 1 << (7 - (denominatorCode & 7)); }
};
bool DecodeTimeSignature(const uint8_t* item, TimeSignatureItem& out);
int EncodeTimeSignature(const TimeSignatureItem& in, uint8_t* out);
// A time signature in force, as opposed to the bar-start placeholder.
bool IsRealTimeSignature(const uint8_t* item);

constexpr int MaxChordHeads = 31;
struct NoteItem {
    uint8_t headCount = 1;
    bool simultaneous = false;
    bool certain = false;
    uint8_t durationCode = 5;
    uint8_t dots = 0;
    uint8_t byte2Low = 0; // bits 0-1 of byte 2, carried
    bool simultaneousFirstForm = false;
    bool stemNegative = false;
    bool stemPositive = false;
    uint8_t articulation = 0;
    uint8_t ornaments = 0; // byte 3 bits 0-6
    bool cue = false;
    uint8_t noteForm = 0;
    bool noteFormFlag = false;
    uint8_t voice = 0;
    bool stemDown = false;
    bool beamed = false;
    bool beamStart = false;
    uint8_t heads[MaxChordHeads] = {};
};
// Head bytes: staff position and accidental on five-line and percussion staves, fret and string
// on TAB staves.
inline int HeadPosition(uint8_t head) { return head & 31; }
inline int HeadAccidental(uint8_t head) { return head >> 5; }
inline uint8_t MakeHead(int low5, int high3) { return uint8_t((low5 & 31) | ((high3 & 7) << 5)); }
bool DecodeNote(const uint8_t* item, NoteItem& out);
int EncodeNote(const NoteItem& in, uint8_t* out);

struct RestItem {
    bool multiBar = false;
    // single rest
    uint8_t durationCode = 5;
    bool flag = false; // byte 0 bit 7
    uint8_t dots = 0;
    uint8_t mark = 0;
    bool certain = false;
    bool styleFlag = false;
    // multi-bar rest
    int barCount = 0; // 0-1023
    uint8_t voice = 0;
};
bool DecodeRest(const uint8_t* item, RestItem& out);
int EncodeRest(const RestItem& in, uint8_t* out);

enum SpannerKind : uint8_t {
    SpannerTuplet = 0,
    SpannerSlur = 1,
    SpannerTie = 2,
    SpannerMark10 = 10,
    SpannerMark12 = 12,
    SpannerKeptSlur = 14,
    SpannerDeleted = 15,
};
struct SpannerItem {
    uint8_t kind = 0;     // bits 3-6
    bool highBit = true;  // bit 7, set by all writers
    int span = 0;         // byte 1 and byte 2 bits 0-5 (14 bits)
    uint8_t voice = 0;    // byte 2 bits 6-7
    uint8_t byte3 = 0;
    uint8_t byte4 = 0;
    int TupletNumber() const { return byte3 & 0x7F; }
    bool TupletBracket() const { return byte3 & 0x80; }
    int TupletNoteValue() const { return byte4 + 1; }
};
bool DecodeSpanner(const uint8_t* item, SpannerItem& out);
int EncodeSpanner(const SpannerItem& in, uint8_t* out);

// Text kinds.
enum TextItemKind : uint8_t {
    TextMiscellaneous = 0,
    TextLyric = 1,
    TextRehearsal = 4,
    TextTitle = 5,
    TextComposer = 6,
    TextLyricist = 7,
    TextCopyright = 8,
    TextCoda = 9,
    TextSegno = 10,
    TextEnding = 12,
    TextChordSymbol = 14,
    TextFingering = 15,
    TextSystemRecord = 16,
    TextGeneral = 17,
    TextCrescendo = 18,
    TextDiminuendo = 19,
    TextPageNumber = 20,
    TextDynamic = 21,
    TextTechnique = 22,
    TextMetronome = 23,
    TextKind24 = 24,
    TextSubtitle = 25,
};

// How a kind's payload is laid out.
enum TextPayloadForm {
    PayloadOffsetText,   // dx, dy signed bytes, text
    PayloadPositionText, // x, y 16-bit page positions, text
    PayloadEnding,       // dx, dy, style byte, text
    PayloadChord,        // seven bytes
    PayloadFingering,    // five bytes
    PayloadSystem,       // x, y, no text
    PayloadHairpin,      // seven bytes
    PayloadRaw,          // kinds this format does not describe
};
TextPayloadForm TextPayloadFormOf(int kind);

constexpr int MaxTextPayload = 65535;
struct TextItem {
    uint8_t kind = 0;
    int payloadLength = 0;  // L: bytes after the length field
    const uint8_t* payload = nullptr; // points into the decoded item
};
// Decodes by the given format version (the length field is one byte below 3, two from 3).
bool DecodeText(const uint8_t* item, int version, TextItem& out);
// Writes the first byte, the length field and the payload; answers the item's length, 0 when the
// payload does not fit the version's length field.
int EncodeText(int kind, const uint8_t* payload, int payloadLength, int version, uint8_t* out);

// Text of a text item: 8-bit units before version 3, UTF-16LE units from 3; `textStart` is the
// payload offset at which the text begins (0 when the kind has none).
int TextStartInPayload(int kind);

// Longest text a text item holds: 224 characters before version 3 (so that the one-byte length
// never overflows), 255 from version 3.
int MaxTextItemCharacters(int version);

// Writes a text item of `kind` whose payload is the `head` bytes (offsets, positions, style)
// followed by the text: 8-bit Mac Roman before version 3, UTF-16LE from 3, cut to the longest text
// the version allows. Answers the item's length. `out` must hold 3 + headLength + 2 x 255 bytes.
int EncodeTextItemWithText(int kind, const uint8_t* head, int headLength, const TCHAR* text, int version,
                           uint8_t* out);

// The text of a text item of the given version (empty for kinds without text).
std::u16string TextOfTextItem(const uint8_t* item, int version);

struct ChordSymbolPayload {
    int dx = 0, dy = 0;
    bool hasGrid = false, hasName = false;
    uint8_t startFret = 0;  // 0-15
    uint8_t strings[6] = {}; // 3-bit values: 0 open, 1-4 fret space, 7 muted
    uint8_t root = 0;      // 0-31
    uint8_t quality = 0;   // 0-63
    uint8_t bass = 0;      // 0-31
};
void DecodeChordSymbolPayload(const uint8_t* p, ChordSymbolPayload& out);
void EncodeChordSymbolPayload(const ChordSymbolPayload& in, uint8_t* p);

struct FingeringPayload {
    uint8_t fingers[10] = {}; // 4-bit finger numbers, 0 for none
};
void DecodeFingeringPayload(const uint8_t* p, FingeringPayload& out);
void EncodeFingeringPayload(const FingeringPayload& in, uint8_t* p);

struct HairpinItemPayload {
    int dx = 0;      // signed word
    int dy0 = 0;     // signed byte
    int length = 0;  // 16-bit word
    int dy1 = 0;     // signed byte
    uint8_t opening = 1;
};
void DecodeHairpinPayload(const uint8_t* p, HairpinItemPayload& out);
void EncodeHairpinPayload(const HairpinItemPayload& in, uint8_t* p);

inline int ReadWordLE(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline void WriteWordLE(uint8_t* p, int v)
{
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t((v >> 8) & 0xFF);
}
