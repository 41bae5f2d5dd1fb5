// The vocabulary of a NIFF file on the current storage: list starts and ends, one writer per chunk
// type (starting the chunk and writing its fixed part), one writer per tag number, and the field
// layouts with a generic reader of fixed parts and tag payloads.
#pragma once
#include <cstdint>

#include "NiffStorage.h"

// Lists. Each end closes the innermost open list, whatever its type.
bool NIFFIOStoreFormNiff();  // "RIFX" 'NIFF': the file is big-endian from here on
bool NIFFIOEndFormNiff();
bool NIFFIOStartSetupSection();
bool NIFFIOEndSetupSection();
bool NIFFIOStartParts();
bool NIFFIOEndParts();
bool NIFFIOStartDataSection();
bool NIFFIOEndDataSection();
bool NIFFIOStartPage();
bool NIFFIOEndPage();
bool NIFFIOStartSystem();
bool NIFFIOEndSystem();
bool NIFFIOStartStaff();
bool NIFFIOEndStaff();
bool NIFFIOStartGraphics();
bool NIFFIOEndGraphics();
bool NIFFIOStartFontDescriptions();
bool NIFFIOEndFontDescriptions();
bool NIFFIOStartGroupings();
bool NIFFIOEndGroupings();
bool NIFFIOStartInfo();
bool NIFFIOEndInfo();

// Chunks without a fixed part.
bool NIFFIOchunkAugDot();
bool NIFFIOchunkCLT();
bool NIFFIOchunkPageHeader();
bool NIFFIOchunkSlur();
bool NIFFIOchunkStringTable();  // follow with NIFFIOStblStore
bool NIFFIOchunkStem();
bool NIFFIOchunkStaffHeader();
bool NIFFIOchunkSystemHeader();
bool NIFFIOchunkTie();
bool NIFFIOchunkTuplet();
bool NIFFIOchunkEpsGraphic();
bool NIFFIOchunkGlissando();
bool NIFFIOchunkPortamento();
bool NIFFIOchunkPsType1Font();
bool NIFFIOchunkPsType3Font();
bool NIFFIOchunkTagActivate();
bool NIFFIOchunkTagInactivate();

// Chunks with a fixed part. Bytes and shorts: the low 8 or 16 bits of the value are written; string
// offsets: the low 32 bits; rationals packed (NIFFIOMakeRational); codes as RIFFIOMakeFourCC.
bool NIFFIOchunkAccidental(int code);
bool NIFFIOchunkArticulation(int code);
bool NIFFIOchunkBarline(int type, int extendsTo, int numberOfStaves);
bool NIFFIOchunkBeam(int partsToLeft, int partsToRight);
bool NIFFIOchunkChordSymbol(int64_t textOffset);
bool NIFFIOchunkClef(int shape, int staffStep, int octaveNumber);
bool NIFFIOchunkDynamic(int code);
bool NIFFIOchunkGuitarGrid(int strings, int frets, int64_t textOffset);
bool NIFFIOchunkGuitarTab(int fret, int string);
bool NIFFIOchunkHairpin(int direction);
bool NIFFIOchunkKeySignature(int standardCode);
bool NIFFIOchunkLyric(int64_t textOffset, int partId);
bool NIFFIOchunkNiffInfo(const char* version, int programType, int units, int pageWidth, int pageHeight);
bool NIFFIOchunkNotehead(int shape, int staffStep, NIFFIORational duration);
bool NIFFIOchunkPart(int partId, int64_t nameOffset, int64_t abbreviationOffset, int numberOfStaves,
                     int midiChannel, int midiCable, int transpose);
bool NIFFIOchunkRepeatSign(int graphicalCode, int logicalCode);
bool NIFFIOchunkRest(int shape, int staffStep, NIFFIORational duration);
bool NIFFIOchunkText(int64_t textOffset);
bool NIFFIOchunkTimeSignature(int topNumber, int bottomNumber);
bool NIFFIOchunkTimeSlice(int type, NIFFIORational startTime);
bool NIFFIOchunkAltEndingGraphic(int bracketShape, int64_t textOffset);
bool NIFFIOchunkArpeggio(int shape);
bool NIFFIOchunkCustomGraphic(int value);
bool NIFFIOchunkDefaultValues(int musicFont, int partNameFont, int lyricFont, int chordSymbolFont,
                              int measureNumberFont, int rehearsalMarkFont, int tupletGroupingSymbol,
                              int tupletNumberStyle);
bool NIFFIOchunkFiguredBass(int64_t textOffset);
bool NIFFIOchunkFingering(int shape);
bool NIFFIOchunkFontDescription(int64_t fontNameOffset, int size, int spaceHeight, int where, int style);
bool NIFFIOchunkFontSymbol(RIFFIOFourCC code, int value, int shape);
bool NIFFIOchunkHarpPedals(int64_t pedalsOffset);
bool NIFFIOchunkKeySignatureNonstandard(int numberOfChunks);
bool NIFFIOchunkLine(int shape);
bool NIFFIOchunkMeasureNumbering(int whichMeasures, int whichStaves, int frequency, int fontId, int alignment,
                                 int enclosure, int position);
bool NIFFIOchunkMidiData(int value);
bool NIFFIOchunkOctaveSign(int numberOfOctaves, int aboveOrBelow, int type, int64_t textOffset);
bool NIFFIOchunkOrnament(int shape);
bool NIFFIOchunkParenthesis(int shape);
bool NIFFIOchunkPedalOrgan(int shape);
bool NIFFIOchunkPedalPiano(int shape);
bool NIFFIOchunkRehearsalMark(int64_t textOffset, int enclosure);
bool NIFFIOchunkStaffGrouping(int groupingType, int firstStaff, int lastStaff);
bool NIFFIOchunkSystemSeparation(int where);
bool NIFFIOchunkTempoMarkingNonstandard(int numberOfChunks);
bool NIFFIOchunkTempoMarking(int64_t textOffset, NIFFIORational beatUnit, int beatsPerMinute);
bool NIFFIOchunkTimeSignatureNonstandard(int numberOfChunks);
bool NIFFIOchunkTremolo(int beamsOnStem, int beamsBetween);

// Tags, by number; the payload fields in order (none for 10, 16, 19, 20, 25, 26, 36 to 41).
bool NIFFIOtag1(int x, int y);
bool NIFFIOtag2(int value);
bool NIFFIOtag3(RIFFIOFourCC code);
bool NIFFIOtag4(int value);
bool NIFFIOtag5(int x, int y);
bool NIFFIOtag6(int x, int y);
bool NIFFIOtag7(int value);
bool NIFFIOtag8(int fontIndex, const char* characters);  // at most 2 bytes of the text
bool NIFFIOtag9(int value);
bool NIFFIOtag10();
bool NIFFIOtag11(int value);
bool NIFFIOtag12(int value);
bool NIFFIOtag13(int fontIndex);
bool NIFFIOtag14(NIFFIORational value);
bool NIFFIOtag15(int value);
bool NIFFIOtag16();
bool NIFFIOtag17(int value);
bool NIFFIOtag18(int value);
bool NIFFIOtag19();
bool NIFFIOtag20();
bool NIFFIOtag21(int value);
bool NIFFIOtag22(int a, int b, int c);
bool NIFFIOtag23(int a, int b);
bool NIFFIOtag24(int64_t a, int64_t b, int c, int d);
bool NIFFIOtag25();
bool NIFFIOtag26();
bool NIFFIOtag27(int value);
bool NIFFIOtag28(int value);
bool NIFFIOtag29(int value);
bool NIFFIOtag30(int value);
bool NIFFIOtag31(int a, int b, int c);
bool NIFFIOtag32(int value);
bool NIFFIOtag33(int a, int b, int c, int d);
bool NIFFIOtag34(int value);
bool NIFFIOtag35(int value);
bool NIFFIOtag36();
bool NIFFIOtag37();
bool NIFFIOtag38();
bool NIFFIOtag39();
bool NIFFIOtag40();
bool NIFFIOtag41();
bool NIFFIOtag42(int value);
bool NIFFIOtag43(int value);
bool NIFFIOtag44(int value);
bool NIFFIOtag45(NIFFIORational a, NIFFIORational b, int c);
bool NIFFIOtag46(int value);
bool NIFFIOtag47(int value);
bool NIFFIOtag48(int value);

// Field layouts of fixed parts and tag payloads, and reading them back.
enum NIFFIOFieldKind : uint8_t {
    NIFFIO_FIELD_BYTE,
    NIFFIO_FIELD_SIGNED_BYTE,
    NIFFIO_FIELD_SHORT,
    NIFFIO_FIELD_LONG,
    NIFFIO_FIELD_RATIONAL,
    NIFFIO_FIELD_STRING_OFFSET,
    NIFFIO_FIELD_FONT_INDEX,
    NIFFIO_FIELD_FOURCC,
    NIFFIO_FIELD_CHARS8,
    NIFFIO_FIELD_CHARS2,
};
int NIFFIOFieldBytes(NIFFIOFieldKind kind);

constexpr int kNIFFIOMaxFields = 8;
struct NIFFIOFieldLayout {
    int count = 0;
    NIFFIOFieldKind kinds[kNIFFIOMaxFields] = {};
};
// False when the chunk type has no fixed part (or is unknown) / the tag number is not 1 to 48.
bool NIFFIOChunkFixedLayout(RIFFIOFourCC code, NIFFIOFieldLayout* layout);
bool NIFFIOTagPayloadLayout(int tag, NIFFIOFieldLayout* layout);
int NIFFIOLayoutBytes(const NIFFIOFieldLayout* layout);

// One field read back: bytes, shorts and font indexes widened, longs and string offsets signed 64-bit,
// rationals packed, codes as their 32-bit value, characters NUL-terminated in `chars`.
struct NIFFIOFieldValue {
    NIFFIOFieldKind kind = NIFFIO_FIELD_BYTE;
    int64_t value = 0;
    char chars[9] = {};
};
struct NIFFIOFieldRecord {
    int count = 0;
    NIFFIOFieldValue fields[kNIFFIOMaxFields];
};
bool NIFFIOReadFields(NIFFIOFile* file, const NIFFIOFieldLayout* layout, NIFFIOFieldRecord* record);
bool NIFFIOReadChunkFixedPart(NIFFIOFile* file, RIFFIOFourCC code, NIFFIOFieldRecord* record);
bool NIFFIOReadTagPayload(NIFFIOFile* file, int tag, NIFFIOFieldRecord* record);
