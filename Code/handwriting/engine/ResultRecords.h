// The engine's result records: the fixed-size blocks the facade's getters copy to the handwriting
// driver and the reading task. Byte-exact: every size and offset is pinned below, and a record is
// zeroed before it is written, so words no rule fills read 0.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// Lays out the blocks that carry recognised symbols out of the engine, one record type for each
// kind in THNPResultKind. Larger records embed smaller ones by value: a chord holds attachments,
// heads and strokes, a head holds its accidental and dots, and rests and key signatures hold
// symbol parts, so resizing one shifts fields in the records around it. Packing to one byte leaves
// no hidden padding, so gaps are spelled out as filler arrays, and the asserts near the end stop
// the build when a pinned layout moves.
struct THNPSymbolPart  // 88 bytes
{
    int32_t episode, minusOne;
    uint8_t unused8[52];
    // The bias of 28 lets steps below zero fit an unsigned byte: -3 is stored as 25 and 4 as 32. A
    // real step must stay above -28, or it would read as an empty slot.
    uint8_t staffStep;  // + 28 (key-signature members only; 0 an empty slot)
    uint8_t unused61[3];
    int32_t label;
    int32_t rect[4];
    int32_t confidence;  // dots of heads only
};

// Has the 88 bytes of a symbol part but not its layout: value takes offset 64 and pushes label to
// 68, and no confidence word follows the box.
struct THNPAttachment  // 88 bytes
{
    int32_t episode, minusOne;
    uint8_t unused8[56];
    int32_t value;
    int32_t label;
    int32_t rect[4];
};

struct THNPClef  // 92 bytes
{
    int32_t episode, minusOne;
    uint8_t unused8[56];
    uint8_t code, zero;
    uint8_t unused66[2];
    int32_t label;
    int32_t rect[4];
    int32_t confidence;
};

// Carries no episode words of its own; the type comes first and each of the eight slots brings its
// own header.
struct THNPKeySig  // 732 bytes
{
    uint8_t type;  // accidental type - 1
    uint8_t unused1[7];
    union
    {
        THNPSymbolPart parts[8];
        struct
        {
            // Seven whole parts (616 bytes) and the first 84 bytes of the eighth, which puts count
            // at record offset 708. Write count after the parts, since filling or clearing the
            // eighth slot as a whole overwrites it.
            uint8_t before[700];
            uint8_t count;  // shares the last part's unused confidence word
            uint8_t after[3];
        } tail;
    };
    int32_t centres[4];
    int32_t confidence;
};

struct THNPTimeSig  // never produced
{
    int32_t unused[23];
};

struct THNPBarline  // 92 bytes
{
    int32_t episode, minusOne;
    uint8_t unused8[56];
    uint8_t lineMark, resultByte, resultLow;
    uint8_t unused67[5];
    // Subtracting from H turns the vertical axis over, so the lower edge comes first and the
    // smaller value still leads: with H 1000, top 100 and bottom 300, the words are 700, left,
    // 900, right.
    int32_t rect[4];  // words 72 .. 84: H - bottom, left, H - top, right
    int32_t confidence;
};

struct THNPRest  // 456 bytes
{
    int32_t episode, minusOne;
    uint8_t unused8[56];
    uint8_t restClass;
    uint8_t unused65[3];
    int32_t durationIndex;
    // FindRestDots can count four dots but stores three, so a loop over dots must stop at three
    // whatever the count says.
    uint8_t dotCount;
    uint8_t unused73[3];
    THNPSymbolPart dots[3];
    uint8_t unused340[64];
    uint8_t zero404;
    uint8_t unused405[27];
    int32_t label;
    int32_t rect[4];
    int32_t confidence;
};

struct THNPArc  // 116 bytes
{
    int32_t episode, minusOne;
    uint8_t unused8[56];
    uint8_t kind;
    uint8_t unused65[3];
    int32_t label;
    int32_t start[2], middle[2], end[2];
    // These four words stand where other records keep rect, y before x as in a barline.
    int32_t lowY, startX, highY, endX;
    int32_t confidence;
};

struct THNPTuplet  // 92 bytes
{
    int32_t episode, minusOne;
    uint8_t unused8[56];
    uint8_t ratio[2];
    uint8_t unused66[2];
    int32_t label;
    int32_t rect[4];
    int32_t confidence;
};

struct THNPHairpin  // 108 bytes
{
    int32_t episode, minusOne;
    uint8_t unused8[56];
    uint8_t opening;
    uint8_t unused65[3];
    int32_t label;
    // The extra 1 comes from flipping a pixel row: with H 1000, row 0 becomes 999 and row 999
    // becomes 0, which keeps the result within 0..H - 1.
    int32_t points[4][2];  // (H - 1 - y, x): first line's start and end, then the second's
    int32_t confidence;
};

struct THNPAccidentalEntry  // 100 bytes
{
    int32_t episode, minusOne;
    uint8_t unused8[56];
    uint8_t code;
    uint8_t unused65[3];
    int32_t x, y;
    int32_t label;
    int32_t rect[4];
    int32_t confidence;
};

// Opens with three words where an accidental or stroke entry has two; the filler is four bytes
// shorter to match, so the payload still starts at offset 64.
struct THNPHeadEntry  // 460 bytes
{
    int32_t episode, word4, word8;
    uint8_t unused12[52];
    uint8_t position;  // staff position + 28
    uint8_t unused65[3];
    THNPAccidentalEntry accidental;
    int8_t staffRelation;
    uint8_t dotCount;
    uint8_t unused170[2];
    THNPSymbolPart dots[3];
    int32_t label;
    int32_t rect[4];
    // A filled entry therefore reads 2 or 3, which tells it from a zeroed one.
    uint8_t side;  // 2 + the side bit
    uint8_t unused457[3];
};

struct THNPStrokeEntry  // 100 bytes
{
    int32_t episode, minusOne;
    uint8_t unused8[56];
    int32_t label;
    int32_t start[2], end[2];
    int32_t rect[4];
};

// The arrays have fixed room, so a chord with one head takes as many bytes as one with 32. Code
// that fills it must keep headCount within 32 and strokeCount within 5, because other fields
// follow each array directly.
struct THNPChord  // 15,516 bytes
{
    int32_t episode, minusOne;
    uint8_t unused8[56];
    uint8_t headBit, duration, dotCount;
    uint8_t unused67;
    THNPAttachment attachmentA;
    uint8_t unused156[4];
    uint8_t hasAttachmentB;
    uint8_t unused161[3];
    THNPAttachment attachmentB;
    uint8_t unused252[4];
    uint8_t notNoteStem, beamed, withdrawn, headCount;
    THNPHeadEntry heads[32];
    int32_t stemCount;
    int32_t strokeCount;
    THNPStrokeEntry strokes[5];
    int32_t label;
    int32_t rect[4];
    int32_t confidence;
    int32_t groupSerial;
};

#pragma pack(pop)

// Offsets are pinned beside the size because swapping two fields, or moving a byte from one filler
// to another, can leave the size unchanged.
static_assert(sizeof(THNPSymbolPart) == 88 && offsetof(THNPSymbolPart, staffStep) == 60 &&
              offsetof(THNPSymbolPart, label) == 64 && offsetof(THNPSymbolPart, rect) == 68 &&
              offsetof(THNPSymbolPart, confidence) == 84);
static_assert(sizeof(THNPAttachment) == 88 && offsetof(THNPAttachment, value) == 64 &&
              offsetof(THNPAttachment, label) == 68 && offsetof(THNPAttachment, rect) == 72);
static_assert(sizeof(THNPClef) == 92 && offsetof(THNPClef, code) == 64 && offsetof(THNPClef, label) == 68 &&
              offsetof(THNPClef, rect) == 72 && offsetof(THNPClef, confidence) == 88);
static_assert(sizeof(THNPKeySig) == 732 && offsetof(THNPKeySig, parts) == 8 && offsetof(THNPKeySig, tail.count) == 708 &&
              offsetof(THNPKeySig, centres) == 712 && offsetof(THNPKeySig, confidence) == 728);
static_assert(sizeof(THNPBarline) == 92 && offsetof(THNPBarline, lineMark) == 64 &&
              offsetof(THNPBarline, resultLow) == 66 && offsetof(THNPBarline, rect) == 72 &&
              offsetof(THNPBarline, confidence) == 88);
// The dots end at 76 + 3 * 88 = 340 and 64 filler bytes lead to offset 404, so a fourth dot of 88
// bytes would not fit in that gap.
static_assert(sizeof(THNPRest) == 456 && offsetof(THNPRest, restClass) == 64 && offsetof(THNPRest, durationIndex) == 68 &&
              offsetof(THNPRest, dotCount) == 72 && offsetof(THNPRest, dots) == 76 && offsetof(THNPRest, zero404) == 404 &&
              offsetof(THNPRest, label) == 432 && offsetof(THNPRest, rect) == 436 && offsetof(THNPRest, confidence) == 452);
static_assert(sizeof(THNPArc) == 116 && offsetof(THNPArc, kind) == 64 && offsetof(THNPArc, label) == 68 &&
              offsetof(THNPArc, start) == 72 && offsetof(THNPArc, middle) == 80 && offsetof(THNPArc, end) == 88 &&
              offsetof(THNPArc, lowY) == 96 && offsetof(THNPArc, endX) == 108 && offsetof(THNPArc, confidence) == 112);
static_assert(sizeof(THNPTuplet) == 92 && offsetof(THNPTuplet, ratio) == 64 && offsetof(THNPTuplet, label) == 68 &&
              offsetof(THNPTuplet, rect) == 72 && offsetof(THNPTuplet, confidence) == 88);
static_assert(sizeof(THNPHairpin) == 108 && offsetof(THNPHairpin, opening) == 64 && offsetof(THNPHairpin, label) == 68 &&
              offsetof(THNPHairpin, points) == 72 && offsetof(THNPHairpin, confidence) == 104);
static_assert(sizeof(THNPAccidentalEntry) == 100 && offsetof(THNPAccidentalEntry, code) == 64 &&
              offsetof(THNPAccidentalEntry, x) == 68 && offsetof(THNPAccidentalEntry, label) == 76 &&
              offsetof(THNPAccidentalEntry, rect) == 80 && offsetof(THNPAccidentalEntry, confidence) == 96);
static_assert(sizeof(THNPHeadEntry) == 460 && offsetof(THNPHeadEntry, position) == 64 &&
              offsetof(THNPHeadEntry, accidental) == 68 && offsetof(THNPHeadEntry, staffRelation) == 168 &&
              offsetof(THNPHeadEntry, dotCount) == 169 && offsetof(THNPHeadEntry, dots) == 172 &&
              offsetof(THNPHeadEntry, label) == 436 && offsetof(THNPHeadEntry, rect) == 440 &&
              offsetof(THNPHeadEntry, side) == 456);
static_assert(sizeof(THNPStrokeEntry) == 100 && offsetof(THNPStrokeEntry, label) == 64 &&
              offsetof(THNPStrokeEntry, start) == 68 && offsetof(THNPStrokeEntry, end) == 76 &&
              offsetof(THNPStrokeEntry, rect) == 84);
// The heads run from 260 to 260 + 32 * 460 = 14980 and the strokes from 14988 to 14988 + 5 * 100 =
// 15488; a change to either capacity or entry size moves what follows.
static_assert(sizeof(THNPChord) == 15516 && offsetof(THNPChord, headBit) == 64 && offsetof(THNPChord, attachmentA) == 68 &&
              offsetof(THNPChord, hasAttachmentB) == 160 && offsetof(THNPChord, attachmentB) == 164 &&
              offsetof(THNPChord, notNoteStem) == 256 && offsetof(THNPChord, withdrawn) == 258 &&
              offsetof(THNPChord, headCount) == 259 && offsetof(THNPChord, heads) == 260 &&
              offsetof(THNPChord, stemCount) == 14980 && offsetof(THNPChord, strokeCount) == 14984 &&
              offsetof(THNPChord, strokes) == 14988 && offsetof(THNPChord, label) == 15488 &&
              offsetof(THNPChord, rect) == 15492 && offsetof(THNPChord, confidence) == 15508 &&
              offsetof(THNPChord, groupSerial) == 15512);

// The kinds HNPGetResult takes, in the order of the symbol counts.
enum THNPResultKind : int32_t
{
    // The values run from 0 to 8 by position. Time signatures keep their place although none are
    // produced, since dropping the name would renumber clefs and the kinds after them.
    kHNPKeySigs = 0, kHNPTimeSigs, kHNPClefs, kHNPBarlines, kHNPRests, kHNPChords, kHNPArcs, kHNPTuplets, kHNPHairpins
};
