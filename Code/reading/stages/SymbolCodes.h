// The symbol codes of the recognition stages and of interpretation: what a recognised symbol
// record or an attached mark stands for. One vocabulary for engine, handwriting and image results.
#pragma once

#include <cstdint>

namespace SymbolCode {

constexpr uint16_t None = 0;   // never stored

// Clefs (the stream's clef kind is the code less one).
constexpr uint16_t ClefGFirstLine = 1;
constexpr uint16_t ClefTreble = 2;
constexpr uint16_t ClefCFirstLine = 3;
constexpr uint16_t ClefCSecondLine = 4;
constexpr uint16_t ClefCThirdLine = 5;
constexpr uint16_t ClefCFourthLine = 6;
constexpr uint16_t ClefFThirdLine = 7;
constexpr uint16_t ClefBass = 8;
constexpr uint16_t ClefTabFourLines = 9;
constexpr uint16_t ClefTab = 10;
constexpr uint16_t ClefPercussion = 11;
constexpr uint16_t ClefPlaceholder = 15;   // the stave keeps the clef in force
constexpr uint16_t LastClef = 15;          // 12-14: further clef codes

// Key signatures: value = number of accidentals (8: the key stays as it was).
constexpr uint16_t KeyFlats = 16;
constexpr uint16_t KeySharps = 17;
constexpr uint16_t KeyNatural = 18;

// Time signatures.
constexpr uint16_t TimeDigitZero = 32;     // 32-41: digits 0-9
constexpr uint16_t TimeDigitNine = 41;
constexpr uint16_t CommonTime = 42;
constexpr uint16_t CutTime = 43;

// Bar lines spanning the stave.
constexpr uint16_t BarSingle = 48;
constexpr uint16_t BarStartRepeat = 50;
constexpr uint16_t BarEndRepeat = 51;
constexpr uint16_t BarBothRepeat = 52;
constexpr uint16_t BarDouble = 54;
constexpr uint16_t BarFinal = 55;
constexpr uint16_t BarCodaGap = 57;        // where a stave's lines are interrupted
constexpr uint16_t LastBar = 57;           // 49, 53, 56: further bar-line kinds

// Rests: 64 + the rest type of a rest candidate.
constexpr uint16_t RestFirst = 64;
constexpr uint16_t RestOneBar = 71;
constexpr uint16_t RestTwoBars = 72;
constexpr uint16_t RestFourBars = 73;
constexpr uint16_t MultiBarRest = 74;      // value: bars, 1000 while unknown

// Clefs found in the middle of a stave; only inside the big-symbol stage.
constexpr uint16_t MidStaveClefOffset = 79;   // 80-87 = clef 1-8 + 79
constexpr uint16_t MidStaveClefFirst = 80;
constexpr uint16_t MidStaveClefLast = 87;

// Codes of attached marks (never the code of a symbol record).
constexpr uint16_t MarkTextFirst = 16;       // 16-31: links to a text (23 a stave number, 31 a fingering)
constexpr uint16_t MarkTextLast = 31;
constexpr uint16_t MarkDotsBase = 31;        // 32-34: one to three augmentation dots
constexpr uint16_t MarkNatural = 128;
constexpr uint16_t MarkSharp = 129;
constexpr uint16_t MarkFlat = 130;
constexpr uint16_t MarkDoubleSharp = 131;
constexpr uint16_t MarkDoubleFlat = 132;
constexpr uint16_t MarkNaturalSharp = 133;
constexpr uint16_t MarkNaturalFlat = 134;
constexpr uint16_t MarkPause = 144;          // 144-159: articulation marks
constexpr uint16_t MarkStaccato = 149;
constexpr uint16_t MarkStaccatissimo = 150;
constexpr uint16_t MarkAccent = 152;
constexpr uint16_t MarkMarcato = 153;
constexpr uint16_t MarkTenuto = 155;
constexpr uint16_t MarkUpBow = 156;
constexpr uint16_t MarkDownBow = 157;
constexpr uint16_t MarkArticulationFirst = 144;
constexpr uint16_t MarkArticulationLast = 159;
constexpr uint16_t MarkHairpinStart = 160;   // 160, 161; ends 165, 166
constexpr uint16_t MarkCurveStart = 162;     // 162-164; ends 167, 168
constexpr uint16_t MarkHairpinEnd = 165;
constexpr uint16_t MarkCurveEnd = 167;
constexpr uint16_t MarkChordDiagram = 176;
constexpr uint16_t MarkTuplet = 192;
constexpr uint16_t MarkSpanningFirst = 208;  // 208-215: written as spanning items
constexpr uint16_t MarkSpanningLast = 215;

constexpr bool IsClef(int code) { return code >= ClefGFirstLine && code <= LastClef; }
constexpr bool IsKeySignature(int code) { return code == KeyFlats || code == KeySharps; }
constexpr bool IsTimeSignature(int code) { return code >= TimeDigitZero && code <= CutTime; }
constexpr bool IsBarLine(int code) { return code >= BarSingle && code <= LastBar; }
constexpr bool IsRest(int code) { return code >= RestFirst && code <= MultiBarRest; }
constexpr bool IsAccidentalMark(int code) { return code >= MarkNatural && code <= MarkNaturalFlat; }
constexpr bool IsArticulationMark(int code)
{
    return code >= MarkArticulationFirst && code <= MarkArticulationLast;
}

}  // namespace SymbolCode
