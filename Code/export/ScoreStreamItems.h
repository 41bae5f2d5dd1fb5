// The score's stream items as the export readers decode them: item functions the writers call
// directly, the note-value and notehead tables, and the records (chord, notehead, rest, tuplet,
// slur) a reader builds from one item and hands to its operations.
#pragma once

#include "export/BeatCounter.h"
#include "platform/TChar.h"

#include <cstdint>
#include <vector>

// Class-0 kinds beyond the bar lines.
constexpr int BarlineKindCodaGap = 9;
constexpr int BarlineKindSystemBreak = 10;
constexpr int BarlineKindPageBreak = 11;
constexpr int BarlineKindEndOfStream = 12;

inline int ItemClass(const uint8_t* item) { return item[0] & 7; }
int BarlineKind(const uint8_t* item);
inline int SpannerKind(const uint8_t* item) { return (item[0] >> 3) & 15; }
inline int TextKind(const uint8_t* item) { return item[0] >> 3; }
int TextHeaderOffset();
inline bool IsBarlineKind(int kind) { return kind < 9; }

// Whole notes of note-value code 0-8 (1/128 ... 2/1) with its dots.
CBeatCounter NoteValueDuration(int code, int dots);
// The shape code of a notehead from its note-value code and style (0-2).
uint8_t NoteheadShapeCode(int code, int style);
// The beams a chord item draws while it joins a beam group: one for an eighth up to five for a
// 128th; 0 when it is not beamed, is a grace chord or is a quarter or longer.
int ChordItemBeamCount(const uint8_t* item);

struct CNoteheadEntry {
    int8_t step = 0;          // 0 on the bottom line; bass-clef position on a TAB staff
    uint8_t tabString = 0xFF; // 0xFF on a non-TAB staff
    uint8_t tabFret = 0;
    uint8_t accidental[2] = {0, 0};
    uint8_t tieStart = 0;

    // The string on a TAB staff, else the step.
    int ShownPosition() const { return tabString != 0xFF ? tabString : step; }
    // The step the renderer places the head at on 1- to 3-line staves.
    int ShownStep(int lineCount) const;
};

struct CChordRecord {
    CBeatCounter duration; // the notated value with its dots
    int32_t voice = 0;
    int32_t dots = 0;
    uint8_t sharesStart = 0;
    uint8_t headShape = 0;
    int32_t headCount = 0;
    uint8_t stemBit = 0;
    uint8_t startsBeam = 0;
    uint8_t inBeam = 0;
    uint8_t byte3Flag = 0;
    uint8_t grace = 0;
    uint8_t beamChordCount = 0;
    uint8_t beams = 0; // ChordItemBeamCount of its item
    uint32_t articulation = 0;
    std::vector<CNoteheadEntry> heads; // highest step first
    int32_t staffLines = 5;

    // What the chord takes in its voice: 0 for a grace chord.
    CBeatCounter EffectiveDuration() const { return grace ? CBeatCounter() : duration; }
};

struct CRestRecord {
    CBeatCounter duration;
    int32_t voice = 0;
    int32_t dots = 0;
    uint8_t sharesStart = 0;
    uint8_t code = 0;
    int32_t multiBar = 0;
};

struct CTupletRecord {
    FileExporting::CTimeSig notated{0, 1};
    CBeatCounter span;
    uint8_t bracket = 1;
    int32_t voice = 0;
    uint8_t noteCount = 0xFF;

    // The factor a member's notated duration is multiplied by.
    CBeatCounter Ratio() const;
};

struct CSlurRecord {
    CBeatCounter span;
    int32_t voice = 0;
};

// Decoders; every failure throws CNiffWriterError. A chord or notehead of a TAB staff is decoded
// as TAB (fret and string), any other as step and accidental.
void DecodeChordRecord(const uint8_t* item, int staff, CChordRecord& out);
void DecodeTabNotehead(uint8_t head, int lineCount, bool limitStep, CNoteheadEntry& out);
void DecodeRestRecord(const uint8_t* item, const FileExporting::CTimeSig& bar, CRestRecord& out);
// Throws (1, 4) for a zero notated length or span.
void DecodeTupletRecord(const uint8_t* item, CTupletRecord& out);
void DecodeSlurRecord(const uint8_t* item, CSlurRecord& out);
void DecodeClefItem(const uint8_t* item, int lineCount, int& shape, int& step, int& octave);
// False for an item that is passed over (bit 7).
bool DecodeKeyItem(const uint8_t* item, int& value);
bool DecodeTimeItem(const uint8_t* item, FileExporting::CTimeSig& time, bool& flag);
uint32_t DecodeArticulationMask(const uint8_t* item);
// The accidental number (0 none, 1 double flat ... 5 double sharp, 6 natural-flat, 7 natural-sharp)
// that the stored accidental code 0-7 of a notehead stands for.
int AccidentalNumberOfCode(int code);
int MapSymbolValueA(const uint8_t* item);
int MapSymbolValueB(const uint8_t* item);

// Texts of text items into a NUL-terminated buffer of at least `capacity` units.
void ReadItemText(const uint8_t* item, int& type, TCHAR* buffer, int capacity);
void ReadEndingItemText(const uint8_t* item, int& number, uint8_t& flagByte, TCHAR* buffer = nullptr,
                        int capacity = 0);
const char* BarlineStyleName(int kind);
const char* RepeatDirectionName(int kind);
bool ChordItemHasSymbol(const uint8_t* item);
bool ChordItemHasGrid(const uint8_t* item);
