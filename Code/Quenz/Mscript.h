// The engine's result score: the recognised page as systems, staves, bars of chords, clefs,
// signatures and bar lines, slurs, lyrics, texts, dynamics, flow controls and floating symbols,
// with the operations that fill and free it and the conversions from pixels to its units.
#pragma once
#include <cstdint>

#include "EngineAbort.h"
#include "Geometry.h"
#include "Heapmem.h"
#include "Intmath.h"
#include "StandIns.h"

namespace quenz {

// Units: a sixteenth of the page interline. Stave points (and system points) are packed with the
// horizontal part in the high and the vertical part in the low 32 bits.
constexpr int32_t kUnitsPerStaveSpacing = 16;
inline PackedPoint MakeStavePoint(int32_t vertical, int32_t horizontal) { return PackPoint(horizontal, vertical); }
inline int32_t StavePointVertical(PackedPoint p) { return PointLow(p); }
inline int32_t StavePointHorizontal(PackedPoint p) { return PointHigh(p); }

enum CharacterEncoding : uint8_t { EncodingAscii, EncodingIso88591, EncodingUtf8 };
enum ClefShape : uint8_t { ClefTreble, ClefBass, ClefAlto, ClefTrebleUp8, ClefTrebleDown8, ClefBassUp8, ClefBassDown8 };
enum Accidental : uint8_t {
  AccidNone, AccidSharp, AccidFlat, AccidNatural, AccidDoubleSharp, AccidDoubleFlat, AccidNaturalSharp, AccidNaturalFlat
};
enum NoteShape : uint8_t {
  ShapeBreve, ShapeSBreve, ShapeMinim, ShapeSolid, ShapeGrace, ShapeBreveRest, ShapeSBreveRest, ShapeMinimRest,
  ShapeCrotchetRest, ShapeQuaverRest, ShapeSQuaverRest, ShapeDSQuaverRest, ShapeHDSQuaverRest, ShapeMultiBarRest,
  ShapeInvisibleRest
};
enum BarlineType : uint8_t { BarSingle, BarDouble, BarLeftRepeat, BarRightRepeat, BarBackToBackRepeat, BarThinThick };
enum DynamicType : uint8_t {
  HairpinDim, HairpinCres, DynPPPP, DynPPP, DynPP, DynP, DynMP, DynMF, DynF, DynFF, DynFFF, DynFFFF, DynFP, DynSF,
  DynFZ, DynSFZ, DynSFFZ, DynSFP, DynSFPP
};
enum FlowControlType : uint8_t { FlowCoda, FlowSegno, FlowEnding1, FlowEnding2, FlowEnding3, FlowEnding4 };
enum FloatingSymbolType : uint8_t {
  PedalEngage, PedalRelease, PedalVariable, OrnamentTrill, OrnamentUpperMordent, OrnamentLowerMordent, OrnamentTurn,
  OrnamentInvertedTurn
};

enum BarItemTag : uint8_t { TagChord, TagClef, TagKeySignature, TagTimeSignature, TagBarline };

constexpr int32_t kMaxChordNotes = 10;
constexpr int32_t kMaxChordArticulations = 6;
constexpr int32_t kTitleChars = 255;
constexpr int32_t kImagePathChars = 263;
constexpr int32_t kLyricTextChars = 31;
constexpr int32_t kTextChars = 100;

struct MscriptNote {
  int32_t staveoffset;
  int32_t p;
  MocgKey object;
  uint8_t accid;
  int32_t accid_dc;
  PackedPoint headPoints[2];
  int32_t alter;  // semitones in force for the note, set by the export spelling
  uint8_t shape;
  uint8_t normalside;
};

struct MscriptChord {
  Rational starttime;  // within the bar, set by the bar timing
  Rational duration;
  Rational tuplettransform;
  int32_t tupletID;
  int32_t nofmmrestbars;
  uint8_t accent, staccato, marcato, staccatissimo, tenuto, pause, upbow, downbow, trill, mordent, invmordent;
  int32_t naugdots;
  int32_t noteCount;
  MscriptNote notes[kMaxChordNotes];
  int32_t nflags;
  int32_t beamId;
  int32_t nofnodes;
  int32_t nofleft, nofright;
  PackedPoint flagposn;
  int32_t headend;
  uint8_t virtualstem, stemup, stemslash;
  int32_t links[2];
  int32_t reserved;
  int32_t clefcode;  // the clef in force at the chord, set by the export spelling
  PackedPoint stemUpperEnd;  // column high
  PackedPoint stemLowerEnd;
  int32_t stemObject;
  // Set by the bar timing: the voice and the time column in the bar (-1 none) and a flag it clears.
  int32_t voice, column;
  uint8_t timeflag;
  // The articulation and ornament symbols the bar assembly took from the chord's heads, in that
  // order: the objects behind the flags above, whose boxes say where each mark is printed.
  int32_t articulationCount;
  MocgKey articulations[kMaxChordArticulations];
};

struct MscriptClef {
  uint8_t shape;
  int32_t row, column;
  int32_t classCode;
  int32_t symbolIndex;
  PackedPoint centre;
  Rational timeslice;
  int32_t pitchposn;
};
struct MscriptKeySignature {
  int32_t key;
  int32_t row, column;
  int32_t classCode;
  int32_t symbolIndex;
  PackedPoint centre;
  Rational timeslice;
};
struct MscriptTimeSignature {
  uint8_t showasalpha;
  int32_t top, bottom;
  int32_t row, column;
  int32_t classCode;
  int32_t symbolIndex;
  PackedPoint centre;
  Rational timeslice;
};
struct MscriptBarline {
  uint8_t type;
  int32_t origRow, origColumn;
  int32_t firstLineObject, secondLineObject;
  int32_t leftlinex, rightlinex;
  Rational timeslice;
  uint8_t invented;
};

struct MscriptBarItem {
  uint8_t tag;
  union {
    MscriptChord chord;
    MscriptClef clef;
    MscriptKeySignature keySignature;
    MscriptTimeSignature timeSignature;
    MscriptBarline barline;
  };
};

struct MscriptBar {
  Rational duration;
  // Set by the output chain: the start in the whole score, the nominal length of the time
  // signature in force, and whether the voices fill the bar.
  Rational barstart, timesiglength;
  uint8_t complete;
  int32_t itemCount;
  int32_t itemCapacity;
  MscriptBarItem* items;
};

// A note of a system: stave -1 when nothing is attached.
struct MscriptNoteRef {
  int32_t stave, bar, item, note;
};

struct MscriptSlur {
  PackedPoint leftpt, rightpt;  // system points
  int32_t radius;
  PackedPoint leftEnd, rightEnd;  // pixels, column high
  int32_t pixelRadius;
  // Set by the attachment of symbols: the notes the ends join, the slur's parts in the previous
  // and the next system (-1 none), and whether it is a tie.
  MscriptNoteRef leftAttach, rightAttach;
  int32_t previousPart, nextPart;
  uint8_t tie;
};

struct MscriptLyricElement {
  uint8_t extender;
  int32_t c0, c1;
  PackedPoint corners[2];  // row high
  char text[kLyricTextChars + 1];
  int32_t midc;
  int32_t bar, item;  // the chord the syllable belongs to (-1 none)
};
struct MscriptLyricLine {
  int32_t abot;
  int32_t height;
  int32_t style;
  PackedPoint corners[2];  // column high
  int32_t elementCount;
  MscriptLyricElement* elements;
};
struct MscriptText {
  int32_t abot;
  int32_t c0, c1;
  int32_t height;
  PackedPoint corners[2];  // column high
  int32_t style;
  uint8_t type;
  char text[kTextChars + 1];
  int32_t bar, item;  // the chord the text is anchored to (-1 none)
};
// Dynamics (and hairpins) and flow controls share one layout.
struct MscriptDynamic {
  uint8_t type;
  int32_t r, c;
  int32_t c0, c1;
  PackedPoint corners[2];  // row high
  // The chords the mark starts and ends at (bar, item; -1 none).
  int32_t startBar, startItem, endBar, endItem;
};
using MscriptFlowControl = MscriptDynamic;
struct MscriptFloatingSymbol {
  uint8_t type;
  int32_t r, c;
  PackedPoint corners[2];  // row high
  int32_t bar, item;  // the chord the symbol belongs to (-1 none)
};

struct MscriptStave {
  uint8_t voicessplit;
  uint8_t joinedtobelow;
  int32_t stavelink;
  // Of the system's k-th stave record: the stave that carries stave chain k (-1 before the chains
  // are numbered). Kept in memory only.
  int32_t chainstave;
  uint8_t mutechannel1, mutechannel2;
  uint8_t invented;
  int32_t top;
  int32_t left, width;
  int32_t size;
  int32_t barCount, barCapacity;
  MscriptBar* bars;
  int32_t lyricLineCount;
  MscriptLyricLine* lyricLines;
  int32_t textCount;
  MscriptText* texts;
  int32_t dynamicCount;
  MscriptDynamic* dynamics;
  int32_t flowControlCount;
  MscriptFlowControl* flowControls;
  int32_t floatingSymbolCount;
  MscriptFloatingSymbol* floatingSymbols;
};

struct MscriptSystem {
  int32_t top, left;
  int32_t width, height;
  int32_t staveCount;
  MscriptStave* staves;
  int32_t slurCapacity;
  int32_t slurCount;
  MscriptSlur* slurs;
};

struct MscriptPage {
  int32_t width, height;
  int32_t origwidth, origheight;
  int32_t skewangle;
  int32_t rowoffset, coloffset;
  int32_t spacing;
  int32_t systemCount;
  MscriptSystem* systems;
  char imagefpath[kImagePathChars + 1];
};

struct MscriptScore {
  int32_t pageCount;
  MscriptPage* pages;
  char title[kTitleChars + 1];
  uint8_t preedit;
  int32_t miditempo;
  int32_t midivelocity;
  uint8_t midirepeats;
  uint8_t midilyrics;
};

// The one result score of the process.
extern MscriptScore ResultScore;

// Record initialisers (the adders and the file reader start every record from these).
void ResetScore(MscriptScore& score);
void InitSystem(MscriptSystem& system);
void InitStave(MscriptStave& stave);
void InitBar(MscriptBar& bar);
void InitLyricLine(MscriptLyricLine& line);
void InitText(MscriptText& text);
void InitSlur(MscriptSlur& slur);
void InitChord(MscriptChord& chord);
void InitDynamic(MscriptDynamic& dynamic);
void InitFlowControl(MscriptFlowControl& flowControl);
void InitFloatingSymbol(MscriptFloatingSymbol& symbol);

// Copies at most maxChars characters of text (never cutting a UTF-8 sequence) and a NUL.
void CopyCutText(char* out, const char* text, int32_t maxChars);

// Coordinates. Points taking a stave are packed column high (the stave finder's packing).
int32_t PixelsToUnits(int32_t d);
int32_t HorizontalUnits(int32_t stave, int32_t column);
int32_t StaveUnitsY(int32_t stave, int32_t row, int32_t column);
PackedPoint StavePointUnits(int32_t stave, PackedPoint point);
PackedPoint PagePointUnits(PackedPoint point);
PackedPoint SystemPointUnits(int32_t system, int32_t stave, PackedPoint point);

// What the bar calculations hand over for a clef, signature or bar line (pixels).
struct MscriptClefInput {
  uint8_t shape;
  int32_t row, column;
  int32_t classCode, symbolIndex;
  int32_t pitchposn;
};
struct MscriptKeySignatureInput {
  int32_t key;
  int32_t row, column;
  int32_t classCode, symbolIndex;
};
struct MscriptTimeSignatureInput {
  uint8_t showasalpha;
  int32_t top, bottom;
  int32_t row, column;
  int32_t classCode, symbolIndex;
};
struct MscriptBarlineInput {
  uint8_t type;
  int32_t column;
  int32_t leftLine, rightLine;  // from the stave's first column
  uint8_t invented;
};

// Building, in the order the page pipeline calls them.
void MscriptInit(const char* title);
void MscriptAddPage(const char* imagePath);
void MscriptAddSystem(int32_t system, int32_t staveCount, const int32_t corners[8]);
void MscriptAddStave(int32_t system, int32_t k, int32_t interline, int32_t joinFlag, PackedPoint topLeft);
void MscriptNewBar(int32_t system, int32_t k);
void MscriptAddChords(int32_t system, int32_t k, const MscriptChord* chords, int32_t count);
void MscriptAddChord(MscriptBar& bar, const MscriptChord& chord, int32_t stave);
void MscriptAddClef(int32_t system, int32_t k, const MscriptClefInput& clef);
void MscriptAddKeySignature(int32_t system, int32_t k, const MscriptKeySignatureInput& key);
void MscriptAddTimeSignature(int32_t system, int32_t k, const MscriptTimeSignatureInput& time);
void MscriptAddBarItem(int32_t system, int32_t k, const MscriptBarItem& item);
void MscriptAddBarline(int32_t system, int32_t k, const MscriptBarlineInput& barline, int32_t firstLine,
                       int32_t secondLine);
void MscriptCloseBar(int32_t system, int32_t k);
// The line's new count (its index plus one).
int32_t MscriptAddLyricLine(int32_t stave, PackedPoint topLeft, PackedPoint bottomRight, int32_t height,
                            int32_t style);
void MscriptAddLyricElement(int32_t stave, int32_t line, bool extender, int32_t column0, int32_t column1,
                            const char* text, bool hyphen, int32_t midColumn, PackedPoint corner0,
                            PackedPoint corner1);
void MscriptAddText(int32_t stave, PackedPoint corner0, PackedPoint corner1, int32_t height, int32_t style,
                    int32_t type, const char* text);
void MscriptAddDynamic(int32_t stave, int32_t type, PackedPoint corner0, PackedPoint corner1);
void MscriptAddFlowControl(int32_t stave, int32_t type, PackedPoint corner0, PackedPoint corner1);
void MscriptAddFloatingSymbol(int32_t stave, int32_t type, PackedPoint corner0, PackedPoint corner1);
void MscriptAddSlur(int32_t stave, PackedPoint leftEnd, PackedPoint rightEnd, int32_t radius);

void MscriptFree(MscriptScore& score);
void MscriptDeleteSystem(MscriptScore& score, int32_t page, int32_t system);

// Grows a heap array of the score by step elements when it is full; a heap that cannot grow it
// stops the run with its memory key.
template <class T>
void GrowScoreArray(T*& array, int32_t count, int32_t& capacity, int32_t step) {
  if (count < capacity) return;
  if (!array) {
    QZ_ALLOC(HeapAllocZeroed(array, step * int32_t(sizeof(T))));
  } else {
    QZ_ALLOC(HeapResizeArray(array, int32_t(sizeof(T)), capacity, capacity + step));
  }
  capacity += step;
}

}  // namespace quenz
