/*
 * Stores lists of handwritten bars as binary records and reads them back: a bar holds staff notes,
 * a notation block and strokes, and a stroke holds interpreted items and an optional symbol.
 * Writers and readers come in pairs that must agree field by field, since little in the stream
 * tells what comes next. Part reading, document reading and the project hooks meet in readBarList
 * for versions from 11, while older documents go to separate readers. Strokes, items and symbols
 * are attached to their owner before they are filled, and new ids come from shared counters.
 */
#include "handwriting/HandwritingScoreFile.h"
#include "handwriting/TypesetBarsAsInk.h"
#include "handwriting/input/InkOldBarLists.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkSymbols.h"
#include "handwriting/input/InterpPayloads.h"
#include "handwriting/input/PenTrack.h"
#include "platform/FileLayer.h"
#include "platform/Tasks.h"
#include "tracks/HandwritingHooks.h"
#include "tracks/ProjectFile.h"
#include "tracks/ProjectStreams.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Filled from outside through ScoreFileServices(). The callback may stay unset, so readBarList
// tests it before the call.
HandwritingScoreFileServices Services;

// The bytes a file still holds from the current position.
int64_t bytesLeft(std::FILE* f)
{
    // A length or position that cannot be had counts as nothing left, so the size checks built on
    // this refuse a record that claims content. The difference is taken in 64 bits.
    int32_t length = File_Length(f), at = File_Tell(f);
    return length < 0 || at < 0 ? 0 : int64_t(length) - at;
}

bool ranOut(std::FILE* f)
{
    return File_ReadRanOut(f);
}

void writeRect(std::FILE* f, const InkRect& r)
{
    File_WriteRect(f, r);
}

void readRect(std::FILE* f, InkRect& r)
{
    File_ReadRect(f, r);
}

void writePoint(std::FILE* f, const InkPoint& p)
{
    File_WriteLE32(f, p.x);
    File_WriteLE32(f, p.y);
}

void readPoint(std::FILE* f, InkPoint& p)
{
    p.x = File_ReadLE32(f);
    p.y = File_ReadLE32(f);
}

void writeText(std::FILE* f, const char16_t* text)
{
    File_WriteLine16(f, text);
}

void readText(std::FILE* f, char16_t* text, int32_t capacity)
{
    File_ReadLine16(f, text, capacity);
}

// ---- Payloads of symbols and of the items that stand for them ------------------------------------

void writeClef(std::FILE* f, const InkClefPayload& p)
{
    // kind and variant are single bytes in memory but take four bytes each in the stream; readClef
    // narrows them again, so both sides must keep the wide slots.
    File_WriteLE32(f, p.kind);
    File_WriteLE32(f, p.variant);
    File_WriteLE32(f, p.value);
    writeRect(f, p.rect);
    File_WriteLE32(f, p.confidence);
}
void readClef(std::FILE* f, InkClefPayload& p)
{
    p.kind = static_cast<uint8_t>(File_ReadLE32(f));
    p.variant = static_cast<uint8_t>(File_ReadLE32(f));
    p.value = File_ReadLE32(f);
    readRect(f, p.rect);
    p.confidence = File_ReadLE32(f);
}

void writeTime(std::FILE* f, const InkTimeSigPayload& p)
{
    File_WriteLE32(f, p.kind);
    File_WriteLE16(f, p.numerator);
    File_WriteLE16(f, p.denominator);
    File_WriteLE16(f, p.extra1);
    File_WriteLE16(f, p.extra2);
    File_WriteLE32(f, p.value);
    writeRect(f, p.rect);
    File_WriteLE32(f, p.confidence);
}
void readTime(std::FILE* f, InkTimeSigPayload& p)
{
    p.kind = static_cast<uint8_t>(File_ReadLE32(f));
    // The casts keep the 16-bit pattern, so a value above 32767 returns unchanged even if the read
    // yields it signed.
    p.numerator = static_cast<uint16_t>(File_ReadLE16(f));
    p.denominator = static_cast<uint16_t>(File_ReadLE16(f));
    p.extra1 = static_cast<uint16_t>(File_ReadLE16(f));
    p.extra2 = static_cast<uint16_t>(File_ReadLE16(f));
    p.value = File_ReadLE32(f);
    readRect(f, p.rect);
    p.confidence = File_ReadLE32(f);
}

void writeKey(std::FILE* f, const InkKeySigPayload& p)
{
    File_WriteLE32(f, p.kind);
    // The capped count is the one written, so the number of accidental records that follow matches
    // the byte in front of them and stays within what readKey accepts.
    uint8_t count = std::min<uint8_t>(p.count, 8);
    BufferedWriteByte(f, count);
    for (uint8_t i = 0; i < count; ++i) {
        BufferedWriteByte(f, p.accidentals[i].kind);
        File_WriteLE32(f, p.accidentals[i].value);
        writeRect(f, p.accidentals[i].rect);
    }
    writeRect(f, p.rect);
    File_WriteLE32(f, p.confidence);
}
// This payload's length depends on a count taken from the file, so unlike the clef, time signature
// and barline readers it can refuse; the answer goes up through readSymbolPayload.
bool readKey(std::FILE* f, InkKeySigPayload& p)
{
    p.kind = static_cast<uint8_t>(File_ReadLE32(f));
    int32_t count = File_ReadByte(f);
    // The record holds eight accidentals: more is a damaged file.
    if (count < 0 || count > 8)
        return false;
    p.count = static_cast<uint8_t>(count);
    for (int32_t i = 0; i < count; ++i) {
        p.accidentals[i].kind = static_cast<uint8_t>(File_ReadByte(f));
        p.accidentals[i].value = File_ReadLE32(f);
        readRect(f, p.accidentals[i].rect);
    }
    readRect(f, p.rect);
    p.confidence = File_ReadLE32(f);
    return true;
}

void writeBarline(std::FILE* f, const InkBarlinePayload& p)
{
    File_WriteLE32(f, p.kind);
    File_WriteLE32(f, p.repeat);
    BufferedWriteByte(f, p.ending);
    File_WriteLE32(f, p.value);
    writeRect(f, p.rect);
    File_WriteLE32(f, p.confidence);
}
void readBarline(std::FILE* f, InkBarlinePayload& p)
{
    p.kind = static_cast<uint8_t>(File_ReadLE32(f));
    p.repeat = static_cast<uint8_t>(File_ReadLE32(f));
    p.ending = static_cast<uint8_t>(File_ReadByte(f));
    p.value = File_ReadLE32(f);
    readRect(f, p.rect);
    p.confidence = File_ReadLE32(f);
}

// Writes the payload of a symbol type; false for a type outside 1 to 11.
bool writeSymbolPayload(std::FILE* f, uint8_t type, const void* payload)
{
    // The type alone decides which struct the untyped payload is cast to, so it must be the type
    // the payload was made for. readSymbolPayload has the same cases with the same field order,
    // and a change to one needs the other.
    switch (type) {
    case InkSymbolClef: writeClef(f, *static_cast<const InkClefPayload*>(payload)); return true;
    case InkSymbolTimeSignature: writeTime(f, *static_cast<const InkTimeSigPayload*>(payload)); return true;
    case InkSymbolKeySignature: writeKey(f, *static_cast<const InkKeySigPayload*>(payload)); return true;
    case InkSymbolBarline: writeBarline(f, *static_cast<const InkBarlinePayload*>(payload)); return true;
    case InkSymbolChord: {
        auto& p = *static_cast<const InkChordPayload*>(payload);
        BufferedWriteByte(f, p.root);
        BufferedWriteByte(f, p.quality);
        BufferedWriteByte(f, p.bass);
        File_WriteLE32(f, p.value);
        writeRect(f, p.rect);
        File_WriteLE32(f, p.confidence);
        return true;
    }
    case InkSymbolRepeatMark:
    case InkSymbolOrnament: {
        auto& p = *static_cast<const InkMarkPayload*>(payload);
        writeText(f, p.name);
        File_WriteLE32(f, p.code);
        writeRect(f, p.rect);
        // These two types have no confidence to store. The zero fills the slot, and
        // readSymbolPayload reads and drops it, so that the next record starts at the right byte.
        File_WriteLE32(f, 0);
        return true;
    }
    case InkSymbolText: case InkSymbolExpression: case InkSymbolTechnique: case InkSymbolTempo: {
        auto& p = *static_cast<const InkTextPayload*>(payload);
        writeText(f, p.text);
        File_WriteLE32(f, p.value);
        writeRect(f, p.rect);
        File_WriteLE32(f, p.confidence);
        return true;
    }
    default:
        return false;
    }
}

// True means that the type is known and, for a key signature, that its count fits. A file that
// ends too early is not noticed here: callers add their own ranOut test.
bool readSymbolPayload(std::FILE* f, uint8_t type, void* payload)
{
    switch (type) {
    case InkSymbolClef: readClef(f, *static_cast<InkClefPayload*>(payload)); return true;
    case InkSymbolTimeSignature: readTime(f, *static_cast<InkTimeSigPayload*>(payload)); return true;
    case InkSymbolKeySignature: return readKey(f, *static_cast<InkKeySigPayload*>(payload));
    case InkSymbolBarline: readBarline(f, *static_cast<InkBarlinePayload*>(payload)); return true;
    case InkSymbolChord: {
        auto& p = *static_cast<InkChordPayload*>(payload);
        p.root = static_cast<uint8_t>(File_ReadByte(f));
        p.quality = static_cast<uint8_t>(File_ReadByte(f));
        p.bass = static_cast<uint8_t>(File_ReadByte(f));
        p.value = File_ReadLE32(f);
        readRect(f, p.rect);
        p.confidence = File_ReadLE32(f);
        return true;
    }
    case InkSymbolRepeatMark:
    case InkSymbolOrnament: {
        auto& p = *static_cast<InkMarkPayload*>(payload);
        readText(f, p.name, 32);
        p.code = static_cast<int16_t>(File_ReadLE32(f));
        readRect(f, p.rect);
        File_ReadLE32(f);
        return true;
    }
    case InkSymbolText: case InkSymbolExpression: case InkSymbolTechnique: case InkSymbolTempo: {
        auto& p = *static_cast<InkTextPayload*>(payload);
        readText(f, p.text, kSymbolTextLength);
        p.value = File_ReadLE32(f);
        readRect(f, p.rect);
        p.confidence = File_ReadLE32(f);
        return true;
    }
    default:
        return false;
    }
}

// The symbol type an item kind's payload has (kinds 14 to 17), else 0.
uint8_t symbolTypeOfItemKind(uint8_t kind)
{
    // Kind 14 gives 1 and kind 17 gives 4. The 0 doubles as false in the conditions that call
    // this.
    return kind >= 14 && kind <= 17 ? static_cast<uint8_t>(kind - 13) : 0;
}

// Covers the four types symbolTypeOfItemKind can yield. The payload of a stroke's own symbol is
// not allocated by this size but by newSymbolPayload.
std::size_t symbolPayloadSize(uint8_t type)
{
    switch (type) {
    case InkSymbolClef: return sizeof(InkClefPayload);
    case InkSymbolTimeSignature: return sizeof(InkTimeSigPayload);
    case InkSymbolKeySignature: return sizeof(InkKeySigPayload);
    case InkSymbolBarline: return sizeof(InkBarlinePayload);
    default: return 0;
    }
}

template <class T> T* payloadAs(void* p)
{
    return static_cast<T*>(p);
}

// A kind without a layout writes nothing, just as interpPayloadSize gives 0 for it. A new kind
// needs matching entries here, in readItemPayload and in interpPayloadSize, or everything after
// the item is read from the wrong place.
void writeItemPayload(std::FILE* f, uint8_t kind, const void* payload)
{
    if (uint8_t type = symbolTypeOfItemKind(kind)) {
        writeSymbolPayload(f, type, payload);
        return;
    }
    switch (kind) {
    case 1: case 2: case 27: case 28: {
        auto& p = *static_cast<const HeadPayload*>(payload);
        for (uint8_t b : p.bytes)
            BufferedWriteByte(f, b);
        writeRect(f, p.rect);
        break;
    }
    case 3: {
        auto& p = *static_cast<const StemPayload*>(payload);
        for (uint8_t b : p.bytes)
            BufferedWriteByte(f, b);
        writeRect(f, p.rect);
        break;
    }
    case 6: case 7: case 8: case 11: {
        auto& p = *static_cast<const MarkPayload*>(payload);
        // Kind 11 stores three bytes of the shared struct, kinds 6 to 8 only the first.
        // readItemPayload makes the same choice.
        for (int i = 0; i < (kind == 11 ? 3 : 1); ++i)
            BufferedWriteByte(f, p.bytes[i]);
        writeRect(f, p.rect);
        break;
    }
    case 9: writeRect(f, static_cast<const DotPayload*>(payload)->rect); break;
    case 12: {
        auto& p = *static_cast<const HairpinPayload*>(payload);
        BufferedWriteByte(f, p.kind);
        writeRect(f, p.lines[0]);
        writeRect(f, p.lines[1]);
        break;
    }
    case 13: case 22: case 23: {
        auto& p = *static_cast<const ArcPayload*>(payload);
        BufferedWriteByte(f, p.kind);
        for (const InkPoint& q : p.points)
            writePoint(f, q);
        writeRect(f, p.rect);
        break;
    }
    default:
        // Kinds 10 and 51 to 58 share one layout. The value goes out as a single byte, so it must
        // lie in 0 to 255 to come back unchanged.
        if (kind == 10 || (kind >= 51 && kind <= 58)) {
            auto& p = *static_cast<const RestPayload*>(payload);
            BufferedWriteByte(f, p.kind);
            BufferedWriteByte(f, static_cast<uint8_t>(p.value));
            writeRect(f, p.rect);
        }
        break;
    }
}

// Expects zeroed memory of interpPayloadSize(kind) bytes. False stands for a kind without a layout
// or a refused key signature; a short read shows only in ranOut.
bool readItemPayload(std::FILE* f, uint8_t kind, void* payload)
{
    if (uint8_t type = symbolTypeOfItemKind(kind))
        return readSymbolPayload(f, type, payload);
    switch (kind) {
    case 1: case 2: case 27: case 28: {
        auto& p = *payloadAs<HeadPayload>(payload);
        for (uint8_t& b : p.bytes)
            b = static_cast<uint8_t>(File_ReadByte(f));
        readRect(f, p.rect);
        return true;
    }
    case 3: {
        auto& p = *payloadAs<StemPayload>(payload);
        for (uint8_t& b : p.bytes)
            b = static_cast<uint8_t>(File_ReadByte(f));
        readRect(f, p.rect);
        return true;
    }
    case 6: case 7: case 8: case 11: {
        auto& p = *payloadAs<MarkPayload>(payload);
        for (int i = 0; i < (kind == 11 ? 3 : 1); ++i)
            p.bytes[i] = static_cast<uint8_t>(File_ReadByte(f));
        readRect(f, p.rect);
        return true;
    }
    case 9: readRect(f, payloadAs<DotPayload>(payload)->rect); return true;
    case 12: {
        auto& p = *payloadAs<HairpinPayload>(payload);
        p.kind = static_cast<uint8_t>(File_ReadByte(f));
        readRect(f, p.lines[0]);
        readRect(f, p.lines[1]);
        return true;
    }
    case 13: case 22: case 23: {
        auto& p = *payloadAs<ArcPayload>(payload);
        p.kind = static_cast<uint8_t>(File_ReadByte(f));
        for (InkPoint& q : p.points)
            readPoint(f, q);
        readRect(f, p.rect);
        return true;
    }
    default:
        if (kind == 10 || (kind >= 51 && kind <= 58)) {
            auto& p = *payloadAs<RestPayload>(payload);
            p.kind = static_cast<uint8_t>(File_ReadByte(f));
            p.value = File_ReadByte(f);
            readRect(f, p.rect);
            return true;
        }
        return false;
    }
}

// ---- Symbol records ------------------------------------------------------------------------------

void writeSymbol(std::FILE* f, const CInkSymbol& s)
{
    // A symbol without a payload ends at its type byte. Only type 0 can be read back that way,
    // since readSymbol expects a payload after the types 1 to 11.
    File_WriteLE32(f, s.staff);
    File_WriteLE32(f, s.templateOffset);
    BufferedWriteByte(f, s.headerFlag);
    BufferedWriteByte(f, s.type);
    if (s.payload)
        writeSymbolPayload(f, s.type, s.payload);
}

// False when the record is damaged; the stroke then owns what was read of it.
bool readSymbol(std::FILE* f, CInkStroke* stroke, int32_t version)
{
    auto* symbol = new (std::nothrow) CInkSymbol();
    if (!symbol)
        return false;
    stroke->symbol = symbol;
    symbol->staff = File_ReadLE32(f);
    symbol->templateOffset = File_ReadLE32(f);
    symbol->headerFlag = File_ReadByte(f) ? 1 : 0;
    if (symbol->staff < 0 || symbol->staff > 1)
        return false;
    if (version >= 13) {
        int32_t type = File_ReadByte(f);
        // Type 0 is a complete symbol without a payload, provided the byte was really there and
        // not the result of reading past the end. Other values outside 1 to 11 are damage.
        if (type < 1 || type > 11)
            return !ranOut(f) && type == 0;
        symbol->type = static_cast<uint8_t>(type);
        symbol->payload = newSymbolPayload(symbol->type);
        return symbol->payload && readSymbolPayload(f, symbol->type, symbol->payload) && !ranOut(f);
    }
    // Older files: has-bytes for clef, time signature, key signature and barline; the last read wins.
    for (uint8_t type = InkSymbolClef; type <= InkSymbolBarline; ++type) {
        // Four flag bytes in a fixed order, each followed by its payload when set. With both a
        // clef and a key signature stored, the clef is read first and then gives way to the key
        // signature.
        if (!File_ReadByte(f))
            continue;
        void* payload = newSymbolPayload(type);
        if (!payload)
            return false;
        // The result is looked at only after the swap below, so that a payload that failed halfway
        // already belongs to the symbol.
        bool ok = readSymbolPayload(f, type, payload);
        uint8_t oldType = symbol->type;
        void* old = symbol->payload;
        symbol->type = type;
        symbol->payload = payload;
        // freeSymbolRecord takes a stroke, so the replaced payload is handed over on a temporary
        // one, together with the type it was made for.
        if (old) {
            CInkStroke holder;
            holder.symbol = new (std::nothrow) CInkSymbol();
            if (holder.symbol) {
                holder.symbol->type = oldType;
                holder.symbol->payload = old;
                freeSymbolRecord(&holder);
            }
        }
        if (!ok)
            return false;
    }
    return !ranOut(f);
}

// ---- Bars ----------------------------------------------------------------------------------------

void writeStroke(std::FILE* f, const CInkStroke& s)
{
    // The point count opens the record and doubles as the end mark: readStrokes takes a 0 here for
    // the end of the bar's strokes, so a stroke passed in must have points.
    File_WriteLE32(f, static_cast<int32_t>(s.pointCount));
    for (uint32_t i = 0; i < s.pointCount; ++i)
        writePoint(f, s.points[i]);
    BufferedWriteByte(f, s.penWidth);
    BufferedWriteByte(f, s.strokeKind);
    File_WriteLE16(f, s.flags);
    // Capped at what readStrokes accepts; the loop below uses the same number.
    uint8_t items = std::min<uint8_t>(s.itemCount, kMaxStrokeItems);
    BufferedWriteByte(f, items);
    for (uint8_t i = 0; i < items; ++i)
        writeInterpItem(f, s.items[i] ? *s.items[i] : CInterpItem{});
    File_WriteLE32(f, static_cast<int32_t>(s.inkTotal));
    BufferedWriteByte(f, s.symbol ? 1 : 0);
    if (s.symbol)
        writeSymbol(f, *s.symbol);
}

// A stroke of `count` points read from the file, with a new id, at the end of the bar; null when
// the file cannot hold the points (eight bytes each) or nothing can be allocated.
CInkStroke* readStrokePoints(std::FILE* f, CInkBar* bar, int32_t count)
{
    // The 64-bit product keeps a huge count from wrapping: 536870912 points make 4294967296 bytes,
    // which would be 0 in 32 bits and pass the test.
    if (count <= 0 || int64_t(count) * 8 > bytesLeft(f))
        return nullptr;
    auto* s = new (std::nothrow) CInkStroke();
    if (!s)
        return nullptr;
    s->points = new (std::nothrow) InkPoint[static_cast<uint32_t>(count)];
    if (!s->points) {
        delete s;
        return nullptr;
    }
    s->pointCount = static_cast<uint32_t>(count);
    s->id = nextStrokeId++;
    // The stroke joins the bar before its points are read. From here on a failure in readStrokes
    // can simply return, as the stroke goes wherever its bar goes.
    linkStrokeAtEnd(bar, s);
    bar->EndStroke = s;
    for (int32_t i = 0; i < count; ++i)
        readPoint(f, s->points[i]);
    return s;
}

// Reads the strokes of a bar up to its closing 0; false when damaged.
bool readStrokes(std::FILE* f, CInkBar* bar, int32_t version, int32_t format, bool inTrack)
{
    for (;;) {
        int32_t count = File_ReadLE32(f);
        if (ranOut(f))
            return false;
        if (count == 0)
            return true;
        // A negative count ends here too: readStrokePoints answers null for it, which counts as
        // damage.
        CInkStroke* s = readStrokePoints(f, bar, count);
        if (!s)
            return false;
        // Points from versions before 55 are shifted, but only for bars that go into a track. Bars
        // read into no track keep the stored coordinates.
        if (version < 55 && inTrack)
            applyLegacyBarOffset(bar, s->points, s->pointCount);
        s->penWidth = static_cast<uint8_t>(File_ReadByte(f));
        s->strokeKind = static_cast<uint8_t>(File_ReadByte(f));
        // A selection does not outlive the file: the writer stores the flags as they are, and the
        // bit is dropped here.
        s->flags = static_cast<uint16_t>(File_ReadLE16(f) & ~StrokeSelected);
        int32_t items = File_ReadByte(f);
        if (items < 0 || items > kMaxStrokeItems)
            return false;
        for (int32_t i = 0; i < items; ++i) {
            auto* item = new (std::nothrow) CInterpItem();
            if (!item)
                return false;
            // Attached and counted before it is read: when the third of five items fails,
            // itemCount is 3 and the half-read item still has an owner.
            s->items[i] = item;
            s->itemCount = static_cast<uint8_t>(i + 1);
            if (!readInterpItem(f, item, format))
                return false;
        }
        // Formats below 48 store no ink total, so the point count stands in for it: a stroke of
        // 120 points gets 120. Nothing may be read from the stream in that case.
        s->inkTotal = format >= 48 ? static_cast<uint32_t>(File_ReadLE32(f)) : static_cast<uint32_t>(count);
        int32_t hasSymbol = File_ReadByte(f);
        if (ranOut(f))
            return false;
        if (hasSymbol && !readSymbol(f, s, version))
            return false;
    }
}

} // namespace

HandwritingScoreFileServices& ScoreFileServices()
{
    return Services;
}

// Turns the version of a bar list into the format number by which items, strokes and notes choose
// their layout. Version 9 gives 42, 12 gives 43 and 13 gives 46; from 14 on the version is the
// format itself, so the wide item layout starts with version 48.
int32_t barListFormatVersion(int32_t version)
{
    if (version <= 11)
        return 42;
    if (version == 12)
        return 43;
    if (version == 13)
        return 46;
    return version;
}

// The field order is the one readInterpItem follows from format 48 on. The result is true in every
// case; a write error shows only on the stream.
bool writeInterpItem(std::FILE* f, const CInterpItem& item)
{
    File_WriteLE32(f, item.kind);
    writeRect(f, item.rect);
    File_WriteLE32(f, static_cast<int32_t>(item.coverage));
    BufferedWriteByte(f, item.staff);
    File_WriteLE32(f, item.label);
    File_WriteLE32(f, item.id);
    File_WriteLE32(f, item.parentId);
    File_WriteLE32(f, item.extra);
    // The flag says only that the item had a payload. For a kind of size 0 it can be 1 with
    // nothing behind it, and the reader, which asks for the same size, then skips the payload as
    // well.
    BufferedWriteByte(f, item.payload ? 1 : 0);
    if (item.payload && interpPayloadSize(item.kind))
        writeItemPayload(f, item.kind, item.payload);
    return true;
}

bool readInterpItem(std::FILE* f, CInterpItem* item, int32_t format)
{
    int32_t kind = File_ReadLE32(f);
    // Tested before the cast to a byte, in which 257 would become a valid 1.
    if (kind < 1 || kind > 58)
        return false;
    item->kind = static_cast<uint8_t>(kind);
    readRect(f, item->rect);
    item->coverage = static_cast<uint32_t>(File_ReadLE32(f));
    if (format >= 48) {
        item->staff = static_cast<uint8_t>(File_ReadByte(f));
        item->label = File_ReadLE32(f);
        item->id = File_ReadLE32(f);
        item->parentId = File_ReadLE32(f);
    } else {
        // Formats below 48 have no staff byte, so the item keeps the staff it was created with.
        // Their ids are 16 bits wide, and the cast restores the sign: 65535 becomes -1.
        item->label = File_ReadLE32(f);
        item->id = static_cast<int16_t>(File_ReadLE16(f));
        item->parentId = static_cast<int16_t>(File_ReadLE16(f));
    }
    item->extra = File_ReadLE32(f);
    int32_t hasPayload = File_ReadByte(f);
    if (ranOut(f))
        return false;
    std::size_t size = interpPayloadSize(item->kind);
    // Below format 48 only kinds 14 to 17 have their payload in the stream. An item of kind 1 in
    // format 46 is therefore complete at this point, even with its flag set.
    bool payloadStored = hasPayload && size && (format >= 48 || (kind >= 14 && kind <= 17));
    if (!payloadStored)
        return true;
    // Zeroed because some mark kinds fill only part of their bytes, and attached first so that a
    // failed read leaves the memory with the item.
    item->payload = std::calloc(1, size);
    if (!item->payload)
        return false;
    item->payloadSize = static_cast<uint32_t>(size);
    return readItemPayload(f, item->kind, item->payload) && !ranOut(f);
}

// The size must be that of the struct readItemPayload casts to for the same kind, because the
// memory it fills is allocated from this number. 0 means that the kind carries no payload.
std::size_t interpPayloadSize(uint8_t kind)
{
    if (uint8_t type = symbolTypeOfItemKind(kind))
        return symbolPayloadSize(type);
    switch (kind) {
    case 1: case 2: case 27: case 28: return sizeof(HeadPayload);
    case 3: return sizeof(StemPayload);
    case 6: case 7: case 8: case 11: return sizeof(MarkPayload);
    case 9: return sizeof(DotPayload);
    case 12: return sizeof(HairpinPayload);
    case 13: case 22: case 23: return sizeof(ArcPayload);
    default: return kind == 10 || (kind >= 51 && kind <= 58) ? sizeof(RestPayload) : 0;
    }
}

namespace {

// The smallest notation record the project form can hold, for bounding a record count by the bytes
// left.
constexpr int64_t MinimumNoteRecordBytes = 32;

void writeBarList(std::FILE* f, const CInkBar* first)
{
    for (const CInkBar* b = first; b; b = b->next) {
        // A width of 0 ends the list, so a bar goes out with at least 1. Otherwise reading would
        // stop at this bar and take the rest of its record for whatever follows the list.
        File_WriteLE32(f, std::max(b->width, 1));
        BufferedWriteByte(f, b->barFlags);
        File_WriteLE32(f, b->id);
        // readBarList refuses anything but 1 or 2 staves. The count is brought into that range,
        // and exactly as many note lists follow.
        uint32_t staves = std::clamp<uint32_t>(b->staffCount, 1, 2);
        File_WriteLE32(f, static_cast<int32_t>(staves));
        for (uint32_t s = 0; s < staves; ++s) {
            const CInkStaffNotes& notes = b->staffNotes[s];
            // Without an array there are no notes, whatever the stored count says.
            const uint32_t count = notes.notes ? notes.count : 0;
            File_WriteLE32(f, static_cast<int32_t>(count));
            ProjectOutput out(f);
            for (uint32_t i = 0; i < count; ++i)
                writeTrackNote(out, notes.notes[i]);
        }
        const CInkNotationBlock& n = b->notationBlock;
        // A block without bytes gets length 0, but its point and rectangle follow in either case
        // and are read in either case.
        File_WriteLE32(f, n.bytes ? static_cast<int32_t>(n.length) : 0);
        if (n.bytes && n.length)
            File_WriteBytes(f, n.bytes, static_cast<int32_t>(n.length));
        writePoint(f, n.point);
        writeRect(f, n.rect);
        for (const CInkStroke* s = b->firstStroke; s; s = s->next)
            if (s->pointCount)
                writeStroke(f, *s);
        File_WriteLE32(f, 0);
    }
    File_WriteLE32(f, 0);
}

// A bar after `after`: through the ink's insertion for a part of the track model, else linked by
// hand into the given track's list (a track of a table being read) or into no list.
CInkBar* newBarAfter(CTrack* track, int32_t part, CInkBar* after)
{
    if (part >= 0)
        return insertBar(after, false, part, false, false);
    auto* bar = new (std::nothrow) CInkBar();
    if (!bar)
        return nullptr;
    bar->prev = after;
    // With `after` the bar goes right behind it, without it to the front of the track, and with
    // neither it stays loose.
    if (after) {
        bar->next = after->next;
        after->next = bar;
    } else if (track) {
        bar->next = track->firstBar;
    }
    if (bar->next)
        bar->next->prev = bar;
    // The track's ends move only where the bar has no neighbour: in an empty track both point at
    // it, between two bars neither changes.
    if (track) {
        if (!bar->prev)
            track->firstBar = bar;
        if (!bar->next)
            track->lastBar = bar;
    }
    return bar;
}

// Reads the staves' notation records of a bar; false when damaged.
bool readStaffNotes(std::FILE* f, CInkStaffNotes& notes, int32_t format)
{
    // At 32 bytes or more a record, 100 notes need at least 3200 bytes left, so a damaged count is
    // caught before memory is requested for it.
    int32_t count = File_ReadLE32(f);
    if (ranOut(f) || count < 0 || int64_t(count) * MinimumNoteRecordBytes > bytesLeft(f))
        return false;
    if (count == 0)
        return true;
    notes.notes = static_cast<CTrackNote*>(std::calloc(static_cast<size_t>(count), sizeof(CTrackNote)));
    if (!notes.notes)
        return false;
    // Set before the records are read. As the array is zeroed, a failure midway leaves the
    // remaining notes as zeros and not as stray memory.
    notes.count = static_cast<uint32_t>(count);
    ProjectInput in(f, bytesLeft(f));
    for (int32_t i = 0; i < count; ++i)
        if (!readTrackNote(in, notes.notes[i], format))
            return false;
    return !in.failed();
}

CInkBar* readBarList(std::FILE* f, int32_t version, CTrack* track, int32_t part, CInkBar* after, bool& ok);

} // namespace

bool writeBars(std::FILE* f, int32_t part)
{
    CTrack* track = partAt(part);
    // A part that is not there is written as an empty list, just the closing zero, so that reading
    // still finds a complete list.
    writeBarList(f, track ? track->firstBar : nullptr);
    return true;
}

// A negative part reads the bars into no track, loose or behind `after`; a part that cannot be
// found gives null. The ok of readBarList is not passed on, so null can also mean an empty list,
// when there is neither `after` nor a placeholder.
CInkBar* readBarsV11(std::FILE* f, int32_t version, int32_t part, CInkBar* after)
{
    CTrack* track = part >= 0 ? partAt(part) : nullptr;
    if (part >= 0 && !track)
        return nullptr;
    bool ok = false;
    return readBarList(f, version, track, part >= 0 ? resolvePart(part) : -1, after, ok);
}

namespace {

// Reads bars up to the zero width, each linked behind the one before. A good read returns the
// placeholder if there is one, else `after`, else the first new bar. Null together with a true ok
// is thus an empty list, and only ok tells damage from that.
CInkBar* readBarList(std::FILE* f, int32_t version, CTrack* track, int32_t part, CInkBar* after, bool& ok)
{
    ok = false;
    int32_t format = barListFormatVersion(version);
    CInkBar* placeholder = nullptr;
    CInkBar* first = nullptr;
    CInkBar* last = after;
    // Lists up to version 64 get an extra bar in front when they go into a track. It takes the
    // track's staff count, or 1 where that is 0, serves the conversion after the first bar, and
    // stays even when the list turns out empty.
    if (version <= 64 && track) {
        placeholder = newBarAfter(track, part, after);
        if (!placeholder)
            return nullptr;
        placeholder->staffCount = track->staffCount ? track->staffCount : 1;
        last = placeholder;
    }
    // Bars read into no part belong to nobody once the read fails: they go. Bars read into a part
    // stay there.
    auto fail = [&]() -> CInkBar* {
        // The new bars are unhooked from the caller's bar before they are freed, so that `after`
        // is not left pointing at freed memory.
        if (!track) {
            if (first && first->prev)
                first->prev->next = nullptr;
            if (first)
                first->prev = nullptr;
            freeBarList(first);
        }
        return nullptr;
    };
    for (;;) {
        int32_t width = File_ReadLE32(f);
        if (ranOut(f))
            return fail();
        if (width == 0)
            break;
        if (width < 0)
            return fail();
        CInkBar* bar = newBarAfter(track, part, last);
        if (!bar)
            return fail();
        last = bar;
        if (!first)
            first = bar;
        bar->width = width;
        bar->barFlags = static_cast<uint8_t>(File_ReadByte(f));
        bar->id = File_ReadLE32(f);
        // Keeps later bars from getting an id already in use: with nextBarId at 12, a bar with id
        // 40 moves it to 41. INT32_MAX is left out because adding 1 to it would overflow.
        if (bar->id >= nextBarId && bar->id < INT32_MAX)
            nextBarId = bar->id + 1;
        int32_t staves = File_ReadLE32(f);
        if (ranOut(f) || staves < 1 || staves > 2)
            return fail();
        bar->staffCount = static_cast<uint32_t>(staves);
        for (int32_t s = 0; s < staves; ++s)
            if (!readStaffNotes(f, bar->staffNotes[s], format))
                return fail();
        int32_t length = File_ReadLE32(f);
        // Compared with the rest of the file before the memory is requested, so a damaged length
        // cannot ask for more than the file holds.
        if (ranOut(f) || length < 0 || length > bytesLeft(f))
            return fail();
        if (length > 0) {
            bar->notationBlock.bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
            if (!bar->notationBlock.bytes || File_ReadBytes(f, bar->notationBlock.bytes, length) != 0)
                return fail();
            // Recorded only once all the bytes are in, so a block whose read failed does not claim
            // them.
            bar->notationBlock.length = static_cast<uint32_t>(length);
        }
        readPoint(f, bar->notationBlock.point);
        readRect(f, bar->notationBlock.rect);
        if (!readStrokes(f, bar, version, format, track != nullptr))
            return fail();
        // Runs once, when the first bar has its strokes: symbols are read as part of a stroke, so
        // any earlier the bar would have none to convert.
        if (placeholder && bar == first && Services.convertHeaderSymbolsToPartHeader)
            Services.convertHeaderSymbolsToPartHeader(placeholder, first, part);
    }
    ok = true;
    if (placeholder)
        return placeholder;
    return after ? after : first;
}

// The project file's hooks: the track may be one of a table the reader fills on its own, so it is
// found in the program's table only to give its part index.
int32_t partIndexOf(const CTrack& track)
{
    // Compares addresses, so a track of another table is not found even if its content is the
    // same. The -1 then makes newBarAfter link the bars by hand instead of going through
    // insertBar.
    for (int32_t p = 0; p < inkPartCount(); ++p)
        if (&TrackModel.tracks[p] == &track)
            return p;
    return -1;
}

bool ReadTrackBars(ProjectInput& in, int32_t barsVersion, CTrack& track)
{
    std::FILE* f = in.stream();
    // Taken before the list so that its length can be worked out afterwards: a list from 1000 to
    // 1750 reports 750 bytes to consumed().
    const int32_t start = File_Tell(f);
    if (!f || start < 0 || in.failed())
        return false;
    bool ok = false;
    // The new bars go behind those the track already has. The returned bar is not needed, since
    // the track holds them, and ok is true for an empty list as well.
    readBarList(f, barsVersion, &track, partIndexOf(track), track.lastBar, ok);
    const int32_t end = File_Tell(f);
    // The list was read on the stream itself: what it took is counted off what the project reader
    // may still read, which fails when the list ran past it.
    if (!ok || end < start)
        return false;
    return in.consumed(end - start);
}

bool WriteTrackBars(ProjectOutput& out, const CTrack& track)
{
    std::FILE* f = out.stream();
    if (!f || out.failed())
        return false;
    writeBarList(f, track.firstBar);
    // writeBarList reports nothing itself, so the stream's error flag answers for the whole list.
    return !std::ferror(f);
}

} // namespace

CInkBar* readBarsOld(std::FILE* f, int32_t version, int32_t part, CInkBar* after)
{
    // Versions 3 to 10 kept whole bars, with the notation of their day.
    if (version >= 3 && version <= 10)
        return readOldBarList(f, version, part, after);
    // Turns away negative versions and also those from 11 on, which belong to readBarList.
    if (version < 0 || version > 2)
        return nullptr;
    // Versions 0 to 2 kept strokes only: into `after` when one is given, else into a new bar of the
    // current part (only then is a bar added).
    CInkBar* bar = after ? after : insertBar(nullptr, false, kCurrentPart, false, false);
    if (!bar)
        return nullptr;
    // A bar passed in is renumbered as well, not only one just added.
    bar->id = nextBarId++;
    return readStrokesOnlyList(f, version, bar) ? bar : nullptr;
}

bool readMultiPartDocument(const TCHAR* path)
{
    // Held for the whole read, because parts are added to the shared track model and filled there
    // step by step. The guard lets go on each return.
    MutexGuard guard(HandScoreLock);
    std::FILE* f = File_Open(path, kFileOpenRead, false, 0);
    if (!f)
        return false;
    // Appends a part of at least one staff and fills it with the reader for its version: strokes
    // only below 3, old bars from 3 to 10, readBarList from 11 on. A part whose read fails stays
    // in the table.
    auto readPart = [&](uint8_t staves, int32_t version) {
        int32_t part = XHAddTrack(TrackModel.trackCount, std::max<uint8_t>(staves, 1), false, false, -1);
        if (part < 0)
            return false;
        // Must come before the read: for versions 0 to 2 readBarsOld adds its bar to the current
        // part, not to the index it is given.
        TrackModel.currentTrack = part;
        // An empty list is no failure: the reader's own answer tells damage apart. (A part the
        // program wrote without bars holds just the list's end.)
        bool read = false;
        // For these versions a good read always returns a bar, so null is damage.
        if (version < 3)
            read = readBarsOld(f, version, part, nullptr) != nullptr;
        else if (version < 11)
            readOldBarList(f, version, part, nullptr, read);
        else
            readBarList(f, version, &TrackModel.tracks[part], part, nullptr, read);
        // Also done after a failed read, so the part then stands at the first bar it did get.
        TrackModel.tracks[part].currentBar = TrackModel.tracks[part].firstBar;
        return read;
    };
    bool ok = true;
    int32_t version = File_ReadByte(f);
    if (ranOut(f) || version < 0) {
        ok = false;
    } else if (version < 8) {
        // Below version 8 the bars follow the version byte directly, with no part count, staff
        // count or name, and they go into a single part of two staves.
        ok = readPart(2, version);
    } else {
        int32_t parts = File_ReadLE32(f);
        // The count is checked before the first part is added, so a damaged one leaves the table
        // as it was.
        if (ranOut(f) || parts < 0 || parts > kMaxParts)
            ok = false;
        for (int32_t p = 0; ok && p < parts; ++p) {
            int32_t staves = File_ReadLE32(f);
            if (ranOut(f) || staves < 0 || staves > 2) {
                ok = false;
                break;
            }
            if (staves == 0) {
                // A part with 0 staves has neither name nor bars in the stream. It is still added,
                // with one staff, so that the parts after it keep their places.
                ok = XHAddTrack(TrackModel.trackCount, 1, false, false, -1) >= 0;
                continue;
            }
            TCHAR name[kTrackNameUnits] = {};
            // Every unit takes 16 bits in the file, whatever the width of TCHAR. The last one is
            // then forced to 0, so a name that fills the field still ends.
            for (uint32_t i = 0; i < kTrackNameUnits; ++i)
                name[i] = static_cast<TCHAR>(File_ReadLE16(f));
            name[kTrackNameUnits - 1] = 0;
            if (ranOut(f) || !readPart(static_cast<uint8_t>(staves), version)) {
                ok = false;
                break;
            }
            // The name has to wait until readPart has made the track. Since parts are appended,
            // the new one is the last in the table.
            std::copy(name, name + kTrackNameUnits, TrackModel.tracks[TrackModel.trackCount - 1].name);
        }
    }
    File_Close(f);
    return ok;
}

void installHandwritingTrackHooks()
{
    // Starts from the hooks already in place and replaces five of them, so that the others survive
    // the install.
    HandwritingHooks hooks = TrackHandwritingHooks();
    hooks.freeBarList = freeBarList;
    // No bar counts as 0 staves.
    hooks.barStaffCount = [](const CInkBar* bar) { return bar ? static_cast<int32_t>(bar->staffCount) : 0; };
    hooks.readBars = ReadTrackBars;
    hooks.writeBars = WriteTrackBars;
    // A score just read shows the bars it marked for typesetting as synthetic ink.
    hooks.typesetBarsAsInk = [] { typesetBarsAsInk(nullptr, -1, false, false); };
    InstallHandwritingHooks(hooks);
}
