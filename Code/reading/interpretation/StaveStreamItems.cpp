#include "reading/interpretation/StaveStreamItems.h"

ItemFormatVersion FileFormatVersion{CurrentFileFormatVersion};
thread_local StreamDamageRecord LastStreamDamage;

void ResetFileFormatVersion() { FileFormatVersion = CurrentFileFormatVersion; }

void ResetStreamDamage() { LastStreamDamage = StreamDamageRecord{}; }

void NoteStreamDamage(int slot, int32_t offset)
{
    LastStreamDamage.damaged = true;
    LastStreamDamage.slot = slot;
    LastStreamDamage.offset = offset;
}

int StreamItemHeaderLength(uint8_t firstByte, int version)
{
    if ((firstByte & 7) != ItemClassText)
        return 1;
    return version < 3 ? 2 : 3;
}

int StreamItemLengthForVersion(const uint8_t* item, int version)
{
    const uint8_t b = item[0];
    switch (b & 7) {
    case ItemClassBarLine:
    case ItemClassKeySignature:
        return 1;
    case ItemClassClef:
    case ItemClassTimeSignature:
    case ItemClassRest:
        return 2;
    case ItemClassNote:
        return (b >> 3) + 5;
    case ItemClassSpanner:
        return 5;
    default:
        if (version < 3)
            return item[1] + 2;
        return item[1] + 256 * item[2] + 3;
    }
}

int GetStreamItemLength(const uint8_t* item) { return StreamItemLengthForVersion(item, FileFormatVersion); }

int StreamItemLengthWithinForVersion(const uint8_t* stream, int32_t length, int32_t offset, int version)
{
    if (!stream || offset < 0 || offset >= length)
        return 0;
    const int32_t room = length - offset;
    if (StreamItemHeaderLength(stream[offset], version) > room)
        return 0;
    const int n = StreamItemLengthForVersion(stream + offset, version);
    return n <= room ? n : 0;
}

int StreamItemLengthWithin(const uint8_t* stream, int32_t length, int32_t offset)
{
    return StreamItemLengthWithinForVersion(stream, length, offset, FileFormatVersion);
}

int DurationCodeOfLength(int n)
{
    // A note value 1/n for n below 1 has no meaning; treat it as the whole note.
    if (n < 1)
        return 7;
    int log = 0;
    while (n > 1) {
        n >>= 1;
        ++log;
    }
    return 7 - log;
}

int DottedLength(int code, int dots)
{
    if (code == 15)
        return 1;
    if (code < 0 || code > 14)
        return 0;
    int add = 1 << code;
    int total = 0;
    for (int i = 0; i <= dots && add > 0; ++i) {
        total += add;
        add >>= 1;
    }
    return total;
}

uint8_t EncodeSignedByte(int value)
{
    if (value > 127)
        value = 127;
    if (value < -127)
        value = -127;
    return value < 0 ? uint8_t(128 - value) : uint8_t(value);
}

int DecodeSignedByte(uint8_t b) { return b & 0x80 ? -(b & 0x7F) : b; }

uint16_t EncodeSignedWord(int value)
{
    if (value < 0)
        return uint16_t(0x8000 | ((-value) & 0x7FFF));
    return uint16_t(value & 0x7FFF);
}

int DecodeSignedWord(uint16_t w) { return w & 0x8000 ? -(w & 0x7FFF) : w; }

// ---- class 0

bool DecodeBarLine(const uint8_t* item, BarLineItem& out)
{
    if ((item[0] & 7) != ItemClassBarLine)
        return false;
    out.code = item[0];
    return true;
}

int EncodeBarLine(const BarLineItem& in, uint8_t* out)
{
    out[0] = uint8_t(in.code & 0xF8);
    return 1;
}

// ---- class 1

bool DecodeClef(const uint8_t* item, ClefItem& out)
{
    if ((item[0] & 7) != ItemClassClef)
        return false;
    out.kind = (item[0] >> 3) & 15;
    out.highBit = item[0] & 0x80;
    out.value = item[1];
    return true;
}

int EncodeClef(const ClefItem& in, uint8_t* out)
{
    out[0] = uint8_t(ItemClassClef | ((in.kind & 15) << 3) | (in.highBit ? 0x80 : 0));
    out[1] = in.value;
    return 2;
}

// ---- class 2

bool DecodeKeySignature(const uint8_t* item, KeySignatureItem& out)
{
    if ((item[0] & 7) != ItemClassKeySignature)
        return false;
    out.sharps = item[0] & 0x08;
    out.count = (item[0] >> 4) & 7;
    out.passedOver = item[0] & 0x80;
    return true;
}

int EncodeKeySignature(const KeySignatureItem& in, uint8_t* out)
{
    out[0] = uint8_t(ItemClassKeySignature | (in.sharps ? 0x08 : 0) | ((in.count & 7) << 4) |
                     (in.passedOver ? 0x80 : 0));
    return 1;
}

// ---- class 3

bool DecodeTimeSignature(const uint8_t* item, TimeSignatureItem& out)
{
    if ((item[0] & 7) != ItemClassTimeSignature)
        return false;
    out.numerator = item[0] >> 3;
    out.denominatorCode = item[1] & 7;
    out.style = item[1] >> 3;
    return true;
}

int EncodeTimeSignature(const TimeSignatureItem& in, uint8_t* out)
{
    out[0] = uint8_t(ItemClassTimeSignature | ((in.numerator & 31) << 3));
    out[1] = uint8_t((in.denominatorCode & 7) | ((in.style & 31) << 3));
    return 2;
}

bool IsRealTimeSignature(const uint8_t* item)
{
    return (item[0] & 7) == ItemClassTimeSignature && !(item[1] & 0x80);
}

// ---- class 4

bool DecodeNote(const uint8_t* item, NoteItem& out)
{
    if ((item[0] & 7) != ItemClassNote)
        return false;
    out.headCount = item[0] >> 3;
    const uint8_t b1 = item[1], b2 = item[2], b3 = item[3], b4 = item[4];
    out.simultaneous = b1 & 0x01;
    out.certain = b1 & 0x02;
    out.durationCode = (b1 >> 2) & 15;
    out.dots = b1 >> 6;
    out.byte2Low = b2 & 3;
    out.simultaneousFirstForm = b2 & 0x04;
    out.stemNegative = b2 & 0x08;
    out.stemPositive = b2 & 0x10;
    out.articulation = b2 >> 5;
    out.ornaments = b3 & 0x7F;
    out.cue = b3 & 0x80;
    out.noteForm = b4 & 3;
    out.noteFormFlag = b4 & 0x04;
    out.voice = (b4 >> 3) & 3;
    out.stemDown = b4 & 0x20;
    out.beamed = b4 & 0x40;
    out.beamStart = b4 & 0x80;
    for (int i = 0; i < MaxChordHeads; ++i)
        out.heads[i] = i < out.headCount ? item[5 + i] : 0;
    return true;
}

int EncodeNote(const NoteItem& in, uint8_t* out)
{
    const int h = in.headCount & 31;
    out[0] = uint8_t(ItemClassNote | (h << 3));
    out[1] = uint8_t((in.simultaneous ? 1 : 0) | (in.certain ? 2 : 0) | ((in.durationCode & 15) << 2) |
                     ((in.dots & 3) << 6));
    out[2] = uint8_t((in.byte2Low & 3) | (in.simultaneousFirstForm ? 0x04 : 0) | (in.stemNegative ? 0x08 : 0) |
                     (in.stemPositive ? 0x10 : 0) | ((in.articulation & 7) << 5));
    out[3] = uint8_t((in.ornaments & 0x7F) | (in.cue ? 0x80 : 0));
    out[4] = uint8_t((in.noteForm & 3) | (in.noteFormFlag ? 0x04 : 0) | ((in.voice & 3) << 3) |
                     (in.stemDown ? 0x20 : 0) | (in.beamed ? 0x40 : 0) | (in.beamStart ? 0x80 : 0));
    for (int i = 0; i < h; ++i)
        out[5 + i] = in.heads[i];
    return h + 5;
}

// ---- class 5

bool DecodeRest(const uint8_t* item, RestItem& out)
{
    if ((item[0] & 7) != ItemClassRest)
        return false;
    out = RestItem{};
    out.multiBar = item[0] & 0x08;
    out.voice = item[1] >> 6;
    if (out.multiBar) {
        out.barCount = (item[0] >> 4) | ((item[1] & 0x3F) << 4);
        return true;
    }
    out.durationCode = (item[0] >> 4) & 7;
    out.flag = item[0] & 0x80;
    out.dots = item[1] & 3;
    out.mark = (item[1] >> 2) & 3;
    out.certain = item[1] & 0x10;
    out.styleFlag = item[1] & 0x20;
    return true;
}

int EncodeRest(const RestItem& in, uint8_t* out)
{
    if (in.multiBar) {
        out[0] = uint8_t(ItemClassRest | 0x08 | ((in.barCount & 15) << 4));
        out[1] = uint8_t(((in.barCount >> 4) & 0x3F) | ((in.voice & 3) << 6));
        return 2;
    }
    out[0] = uint8_t(ItemClassRest | ((in.durationCode & 7) << 4) | (in.flag ? 0x80 : 0));
    out[1] = uint8_t((in.dots & 3) | ((in.mark & 3) << 2) | (in.certain ? 0x10 : 0) | (in.styleFlag ? 0x20 : 0) |
                     ((in.voice & 3) << 6));
    return 2;
}

// ---- class 6

bool DecodeSpanner(const uint8_t* item, SpannerItem& out)
{
    if ((item[0] & 7) != ItemClassSpanner)
        return false;
    out.kind = (item[0] >> 3) & 15;
    out.highBit = item[0] & 0x80;
    out.span = item[1] | ((item[2] & 0x3F) << 8);
    out.voice = item[2] >> 6;
    out.byte3 = item[3];
    out.byte4 = item[4];
    return true;
}

int EncodeSpanner(const SpannerItem& in, uint8_t* out)
{
    out[0] = uint8_t(ItemClassSpanner | ((in.kind & 15) << 3) | (in.highBit ? 0x80 : 0));
    out[1] = uint8_t(in.span & 0xFF);
    out[2] = uint8_t(((in.span >> 8) & 0x3F) | ((in.voice & 3) << 6));
    out[3] = in.byte3;
    out[4] = in.byte4;
    return 5;
}

// ---- class 7

TextPayloadForm TextPayloadFormOf(int kind)
{
    switch (kind) {
    case TextMiscellaneous:
    case TextLyric:
    case TextRehearsal:
    case TextCoda:
    case TextSegno:
    case TextDynamic:
    case TextTechnique:
    case TextMetronome:
    case TextKind24:
        return PayloadOffsetText;
    case TextTitle:
    case TextComposer:
    case TextLyricist:
    case TextCopyright:
    case TextGeneral:
    case TextSubtitle:
        return PayloadPositionText;
    case TextEnding:
        return PayloadEnding;
    case TextChordSymbol:
        return PayloadChord;
    case TextFingering:
        return PayloadFingering;
    case TextSystemRecord:
        return PayloadSystem;
    case TextCrescendo:
    case TextDiminuendo:
        return PayloadHairpin;
    default:
        return PayloadRaw;
    }
}

int TextStartInPayload(int kind)
{
    switch (TextPayloadFormOf(kind)) {
    case PayloadOffsetText:
        return 2;
    case PayloadPositionText:
        return 4;
    case PayloadEnding:
        return 3;
    case PayloadRaw:
        return 0;
    default:
        return -1; // no text
    }
}

bool DecodeText(const uint8_t* item, int version, TextItem& out)
{
    if ((item[0] & 7) != ItemClassText)
        return false;
    out.kind = item[0] >> 3;
    const int header = StreamItemHeaderLength(item[0], version);
    out.payloadLength = StreamItemLengthForVersion(item, version) - header;
    out.payload = item + header;
    return true;
}

int EncodeText(int kind, const uint8_t* payload, int payloadLength, int version, uint8_t* out)
{
    const int maxLength = version < 3 ? 255 : MaxTextPayload;
    if (payloadLength < 0 || payloadLength > maxLength)
        return 0;
    out[0] = uint8_t(ItemClassText | ((kind & 31) << 3));
    int header = 2;
    out[1] = uint8_t(payloadLength & 0xFF);
    if (version >= 3) {
        out[2] = uint8_t(payloadLength >> 8);
        header = 3;
    }
    for (int i = 0; i < payloadLength; ++i)
        out[header + i] = payload[i];
    return header + payloadLength;
}

int MaxTextItemCharacters(int version) { return version < 3 ? 224 : 255; }

int EncodeTextItemWithText(int kind, const uint8_t* head, int headLength, const TCHAR* text, int version,
                           uint8_t* out)
{
    if (headLength < 0 || headLength > 8)
        return 0;
    std::u16string units = text ? std::u16string(text) : std::u16string();
    const size_t limit = size_t(MaxTextItemCharacters(version));
    if (units.size() > limit)
        units.resize(limit);
    AdjustStoredText(units.data(), int(units.size()));
    uint8_t payload[8 + 2 * 255];
    for (int i = 0; i < headLength; ++i)
        payload[i] = head[i];
    int n = headLength;
    if (version < 3) {
        const std::string bytes = WideToMacRoman(units.c_str());
        for (size_t i = 0; i < bytes.size() && i < limit; ++i)
            payload[n++] = uint8_t(bytes[i]);
    } else {
        for (char16_t c : units) {
            payload[n++] = uint8_t(c & 0xFF);
            payload[n++] = uint8_t(c >> 8);
        }
    }
    return EncodeText(kind, payload, n, version, out);
}

std::u16string TextOfTextItem(const uint8_t* item, int version)
{
    TextItem t;
    if (!DecodeText(item, version, t))
        return {};
    const int start = TextStartInPayload(t.kind);
    if (start < 0 || t.payloadLength <= start)
        return {};
    const uint8_t* p = t.payload + start;
    const int n = t.payloadLength - start;
    std::u16string text;
    if (version < 3) {
        text = MacRomanToWide(reinterpret_cast<const char*>(p), size_t(n));
    } else {
        for (int i = 0; i + 1 < n; i += 2)
            text += char16_t(p[i] | (p[i + 1] << 8));
    }
    AdjustStoredText(text.data(), int(text.size()));
    return text;
}

void DecodeChordSymbolPayload(const uint8_t* p, ChordSymbolPayload& out)
{
    out.dx = DecodeSignedByte(p[0]);
    out.dy = DecodeSignedByte(p[1]);
    out.hasGrid = p[2] & 1;
    out.hasName = p[2] & 2;
    out.startFret = (p[2] >> 2) & 15;
    // Six 3-bit string values packed from grid byte 0 bit 6 upward.
    const uint32_t bits = uint32_t(p[2] >> 6) | (uint32_t(p[3]) << 2) | (uint32_t(p[4]) << 10);
    for (int s = 0; s < 6; ++s)
        out.strings[s] = (bits >> (3 * s)) & 7;
    out.root = p[5] & 31;
    out.quality = uint8_t((p[5] >> 5) | ((p[6] & 7) << 3));
    out.bass = p[6] >> 3;
}

void EncodeChordSymbolPayload(const ChordSymbolPayload& in, uint8_t* p)
{
    p[0] = EncodeSignedByte(in.dx);
    p[1] = EncodeSignedByte(in.dy);
    uint32_t bits = 0;
    for (int s = 0; s < 6; ++s)
        bits |= uint32_t(in.strings[s] & 7) << (3 * s);
    p[2] = uint8_t((in.hasGrid ? 1 : 0) | (in.hasName ? 2 : 0) | ((in.startFret & 15) << 2) | ((bits & 3) << 6));
    p[3] = uint8_t(bits >> 2);
    p[4] = uint8_t(bits >> 10);
    p[5] = uint8_t((in.root & 31) | ((in.quality & 7) << 5));
    p[6] = uint8_t(((in.quality >> 3) & 7) | ((in.bass & 31) << 3));
}

void DecodeFingeringPayload(const uint8_t* p, FingeringPayload& out)
{
    for (int i = 0; i < 10; ++i)
        out.fingers[i] = i & 1 ? p[i / 2] >> 4 : p[i / 2] & 15;
}

void EncodeFingeringPayload(const FingeringPayload& in, uint8_t* p)
{
    for (int i = 0; i < 5; ++i)
        p[i] = uint8_t((in.fingers[2 * i] & 15) | ((in.fingers[2 * i + 1] & 15) << 4));
}

void DecodeHairpinPayload(const uint8_t* p, HairpinItemPayload& out)
{
    out.dx = DecodeSignedWord(uint16_t(ReadWordLE(p)));
    out.dy0 = DecodeSignedByte(p[2]);
    out.length = ReadWordLE(p + 3);
    out.dy1 = DecodeSignedByte(p[5]);
    out.opening = p[6];
}

void EncodeHairpinPayload(const HairpinItemPayload& in, uint8_t* p)
{
    WriteWordLE(p, EncodeSignedWord(in.dx));
    p[2] = EncodeSignedByte(in.dy0);
    WriteWordLE(p + 3, in.length);
    p[5] = EncodeSignedByte(in.dy1);
    p[6] = in.opening;
}
