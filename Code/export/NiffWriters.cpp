/*
 * Writes and reads NIFF records from two tables that spell each chunk's fixed part and each tag's
 * payload as a string of field letters. A public writer passes its code or number with its values
 * to Chunk or Tag, which parses the letters into a layout, starts the record on the current
 * storage and writes the fields in layout order. The readers parse the same tables, so both
 * directions agree on order, width and sign. Lists have explicit ends here, while chunks and tags
 * are only started, so the order of calls decides the nesting.
 */
#include "NiffWriters.h"

#include <cstring>
#include <initializer_list>

namespace {

// Field letters: B byte, b signed byte, S short, L long, R rational, O string offset, F font index,
// C four-character code, 8 and 2 raw characters.
struct ChunkFields {
    // Four characters and the closing NUL. Codes with three letters carry a trailing space, as in
    // "clt " and "tie ".
    const char code[5];
    const char* fields;
};

// The letters must match the value order in the NIFFIOchunk functions below, since nothing but the
// number of values is checked at run time. Chunk types without a fixed part have no entry. A
// changed letter alters both what is written and what the reader expects.
const ChunkFields kChunkFields[] = {
    {"acdl", "B"},       {"artc", "S"},       {"barl", "BBS"},     {"beam", "BB"},   {"chrd", "O"},
    {"clef", "BbB"},     {"dynm", "B"},       {"gtgr", "BBO"},     {"gttb", "Bb"},   {"hrpn", "B"},
    {"keys", "b"},       {"lyrc", "OB"},      {"nnfo", "8BBSS"},   {"note", "BbR"},  {"part", "SOOBbbb"},
    {"rept", "SB"},      {"rest", "BbR"},     {"text", "O"},       {"time", "bB"},   {"tmsl", "BR"},
    {"altg", "BO"},      {"arpg", "B"},       {"cstg", "S"},       {"dflt", "FFFFFFBB"}, {"figb", "O"},
    {"fing", "B"},       {"fntd", "OSSSB"},   {"font", "CSB"},     {"harp", "O"},    {"keyn", "B"},
    {"line", "B"},       {"meas", "BBSFBBB"}, {"midi", "B"},       {"octv", "BBBO"}, {"ornm", "S"},
    {"pren", "B"},       {"pdlo", "B"},       {"pdlp", "B"},       {"rhrs", "OB"},   {"stfg", "BSS"},
    {"ssep", "B"},       {"tmpn", "B"},       {"tmpo", "ORS"},     {"timn", "B"},    {"tmlo", "BB"},
};

// Payloads of tags 1 to 48 ("" for tags without one).
const char* const kTagFields[49] = {
    nullptr, "SS", "B",  "C",  "B",   "SS", "SS", "S", "F2", "S", "",  "S", "S", "F", "R",   "S", "",
    "S",     "S",  "",   "",   "B",   "BBB", "SB", "LLBB", "",  "",  "B", "S", "B", "B",   "bbb", "S",
    "BBBB",  "S",  "S",  "",   "",    "",   "",   "",  "",   "b", "S", "B", "RRB", "B", "S", "S",
};

// Turns field letters into kinds, one per letter. "BBS" gives byte, byte, short: count 3 and 4
// bytes in the file. An empty string gives count 0 and still succeeds, which is how a tag without
// payload is told apart from an invalid tag number.
bool ParseLayout(const char* letters, NIFFIOFieldLayout* layout)
{
    // Reset first, because the caller's layout may hold an earlier result and count is also the
    // write index below.
    layout->count = 0;
    // Letters past kNIFFIOMaxFields are dropped without an error, so a longer layout needs the
    // constant raised as well.
    for (const char* p = letters; *p && layout->count < kNIFFIOMaxFields; ++p)
    {
        NIFFIOFieldKind kind;
        switch (*p)
        {
        case 'B': kind = NIFFIO_FIELD_BYTE; break;
        case 'b': kind = NIFFIO_FIELD_SIGNED_BYTE; break;
        case 'S': kind = NIFFIO_FIELD_SHORT; break;
        case 'L': kind = NIFFIO_FIELD_LONG; break;
        case 'R': kind = NIFFIO_FIELD_RATIONAL; break;
        case 'O': kind = NIFFIO_FIELD_STRING_OFFSET; break;
        case 'F': kind = NIFFIO_FIELD_FONT_INDEX; break;
        case 'C': kind = NIFFIO_FIELD_FOURCC; break;
        case '8': kind = NIFFIO_FIELD_CHARS8; break;
        // Takes '2', and also any letter the cases above don't list; a new letter needs its own
        // case or it is treated as two raw characters.
        default: kind = NIFFIO_FIELD_CHARS2; break;
        }
        layout->kinds[layout->count++] = kind;
    }
    return true;
}

// Raw characters: at most `width` bytes of the text, NUL bytes filling the rest.
bool WriteChars(NIFFIOFile* file, const char* text, int width)
{
    // Zeroed and sized for the widest raw field, 8 bytes. A null text therefore writes NUL bytes
    // only, and a text that fills the width is stored without a terminator.
    char bytes[8] = {};
    if (text)
        std::strncpy(bytes, text, static_cast<size_t>(width));
    // A short write counts as a failure.
    return NIFFIOWrite(file, bytes, static_cast<size_t>(width)) == width;
}

// Narrows the 64-bit value to the width of its kind without a range check. A byte field given 300
// (0x12C) stores 44 (0x2C), so callers must keep values in range.
bool WriteField(NIFFIOFile* file, NIFFIOFieldKind kind, int64_t value)
{
    switch (kind)
    {
    case NIFFIO_FIELD_BYTE: return NIFFIOWriteByte(file, static_cast<uint8_t>(value));
    case NIFFIO_FIELD_SIGNED_BYTE: return NIFFIOWriteSignedByte(file, static_cast<int8_t>(value));
    case NIFFIO_FIELD_SHORT: return NIFFIOWriteShort(file, static_cast<int16_t>(value));
    case NIFFIO_FIELD_LONG: return NIFFIOWriteLong(file, static_cast<int32_t>(value));
    // The value is already a packed rational, not a number to be converted; a plain integer passed
    // here would be taken as the packed form.
    case NIFFIO_FIELD_RATIONAL: return NIFFIOWriteRational(file, static_cast<NIFFIORational>(value));
    case NIFFIO_FIELD_STRING_OFFSET: return NIFFIOWriteStringOffset(file, value);
    case NIFFIO_FIELD_FONT_INDEX: return NIFFIOWriteFontIndex(file, static_cast<int16_t>(value));
    case NIFFIO_FIELD_FOURCC: return RIFFIOWriteFourCC(file, static_cast<RIFFIOFourCC>(value));
    // Raw character kinds carry text instead of a number; WriteFields sends them to WriteChars
    // before reaching this function.
    default: return false;
    }
}

// Writes the fields of a layout to the current storage's file: the values in order, the text for a
// field of raw characters.
bool WriteFields(const NIFFIOFieldLayout& layout, std::initializer_list<int64_t> values, const char* text)
{
    // Looked up on each call, so the fields go to whichever storage is current at that moment.
    NIFFIOFile* file = NIFFIOStorageGetFile();
    auto next = values.begin();
    for (int i = 0; i < layout.count; ++i)
    {
        const NIFFIOFieldKind kind = layout.kinds[i];
        bool ok;
        // Raw fields take their bytes from `text` and use up no value. For "nnfo" ("8BBSS") the
        // version fills the first 8 bytes and the four values follow, 14 bytes in all. A layout
        // with two raw fields would get the same text twice.
        if (kind == NIFFIO_FIELD_CHARS8 || kind == NIFFIO_FIELD_CHARS2)
            ok = WriteChars(file, text, NIFFIOFieldBytes(kind));
        else
            ok = next != values.end() && WriteField(file, kind, *next++);
        // Fields written before the failure stay in the file; nothing is rolled back.
        if (!ok)
            return false;
    }
    // Surplus values are a failure too, though by now every field has been written. Together with
    // the check in the loop this demands exactly one value per field that isn't raw characters.
    return next == values.end();
}

// The array references accept only literals of four characters plus NUL, so a code of the wrong
// length doesn't compile.
bool StartList(const char (&id)[5], const char (&type)[5])
{
    RIFFIOChunk list;
    list.id = RIFFIOMakeFourCC(id);
    list.type = RIFFIOMakeFourCC(type);
    return NIFFIOStorageListStart(list);
}

// Lists other than the outer form share the "LIST" id and differ only in their type.
bool StartList(const char (&type)[5]) { return StartList("LIST", type); }

// Sets the id alone, since in RIFF only lists and forms carry a type.
bool StartChunk(RIFFIOFourCC code)
{
    RIFFIOChunk chunk;
    chunk.id = code;
    return NIFFIOStorageChunkStart(chunk);
}

// Starts the chunk, then writes its fixed part. The header has to come first, and if starting it
// fails no field is written.
bool Chunk(const char (&code)[5], std::initializer_list<int64_t> values = {}, const char* text = nullptr)
{
    const RIFFIOFourCC id = RIFFIOMakeFourCC(code);
    NIFFIOFieldLayout layout;
    // The result is ignored on purpose: a code without an entry leaves count at 0, so with no
    // values given only the chunk start is written and the call succeeds. Values passed for such a
    // code make WriteFields return false.
    NIFFIOChunkFixedLayout(id, &layout);
    return StartChunk(id) && WriteFields(layout, values, text);
}

// Counterpart of Chunk for tags: the number selects the payload letters by index. The wrappers
// below pass 1 to 48, so the layout lookup succeeds for each of them.
bool Tag(int number, std::initializer_list<int64_t> values = {}, const char* text = nullptr)
{
    NIFFIOTag tag;
    tag.id = static_cast<uint8_t>(number);
    NIFFIOFieldLayout layout;
    NIFFIOTagPayloadLayout(number, &layout);
    return NIFFIOStorageTagStart(tag) && WriteFields(layout, values, text);
}

}  // namespace

// ---- lists

bool NIFFIOStoreFormNiff() { return StartList("RIFX", "NIFF"); }
// The End functions all make the same call, so their names don't guard the nesting: NIFFIOEndPage
// called while a staff list is open closes the staff, not the page. Close lists in reverse order
// of opening.
bool NIFFIOEndFormNiff() { return NIFFIOStorageListEnd(); }
bool NIFFIOStartSetupSection() { return StartList("setp"); }
bool NIFFIOEndSetupSection() { return NIFFIOStorageListEnd(); }
bool NIFFIOStartParts() { return StartList("prts"); }
bool NIFFIOEndParts() { return NIFFIOStorageListEnd(); }
bool NIFFIOStartDataSection() { return StartList("data"); }
bool NIFFIOEndDataSection() { return NIFFIOStorageListEnd(); }
bool NIFFIOStartPage() { return StartList("page"); }
bool NIFFIOEndPage() { return NIFFIOStorageListEnd(); }
bool NIFFIOStartSystem() { return StartList("syst"); }
bool NIFFIOEndSystem() { return NIFFIOStorageListEnd(); }
bool NIFFIOStartStaff() { return StartList("staf"); }
bool NIFFIOEndStaff() { return NIFFIOStorageListEnd(); }
bool NIFFIOStartGraphics() { return StartList("grph"); }
bool NIFFIOEndGraphics() { return NIFFIOStorageListEnd(); }
bool NIFFIOStartFontDescriptions() { return StartList("fnts"); }
bool NIFFIOEndFontDescriptions() { return NIFFIOStorageListEnd(); }
bool NIFFIOStartGroupings() { return StartList("grup"); }
bool NIFFIOEndGroupings() { return NIFFIOStorageListEnd(); }
bool NIFFIOStartInfo() { return StartList("INFO"); }
bool NIFFIOEndInfo() { return NIFFIOStorageListEnd(); }

// ---- chunks without a fixed part

bool NIFFIOchunkAugDot() { return Chunk("augd"); }
bool NIFFIOchunkCLT() { return Chunk("clt "); }
bool NIFFIOchunkPageHeader() { return Chunk("pghd"); }
bool NIFFIOchunkSlur() { return Chunk("slur"); }
bool NIFFIOchunkStringTable() { return Chunk("stbl"); }
bool NIFFIOchunkStem() { return Chunk("stem"); }
bool NIFFIOchunkStaffHeader() { return Chunk("sthd"); }
bool NIFFIOchunkSystemHeader() { return Chunk("syhd"); }
bool NIFFIOchunkTie() { return Chunk("tie "); }
bool NIFFIOchunkTuplet() { return Chunk("tupl"); }
bool NIFFIOchunkEpsGraphic() { return Chunk("epsg"); }
bool NIFFIOchunkGlissando() { return Chunk("glis"); }
bool NIFFIOchunkPortamento() { return Chunk("port"); }
bool NIFFIOchunkPsType1Font() { return Chunk("pst1"); }
bool NIFFIOchunkPsType3Font() { return Chunk("pst3"); }
bool NIFFIOchunkTagActivate() { return Chunk("taga"); }
bool NIFFIOchunkTagInactivate() { return Chunk("tagi"); }

// ---- chunks with a fixed part

bool NIFFIOchunkAccidental(int code) { return Chunk("acdl", {code}); }
bool NIFFIOchunkArticulation(int code) { return Chunk("artc", {code}); }
bool NIFFIOchunkBarline(int type, int extendsTo, int numberOfStaves)
{
    return Chunk("barl", {type, extendsTo, numberOfStaves});
}
bool NIFFIOchunkBeam(int partsToLeft, int partsToRight) { return Chunk("beam", {partsToLeft, partsToRight}); }
bool NIFFIOchunkChordSymbol(int64_t textOffset) { return Chunk("chrd", {textOffset}); }
bool NIFFIOchunkClef(int shape, int staffStep, int octaveNumber)
{
    // Staff step is a signed byte, octave number an unsigned one: a step of -2 reads back as -2,
    // but an octave of -1 would read back as 255.
    return Chunk("clef", {shape, staffStep, octaveNumber});
}
bool NIFFIOchunkDynamic(int code) { return Chunk("dynm", {code}); }
bool NIFFIOchunkGuitarGrid(int strings, int frets, int64_t textOffset)
{
    return Chunk("gtgr", {strings, frets, textOffset});
}
// The fret is stored unsigned and the string signed.
bool NIFFIOchunkGuitarTab(int fret, int string) { return Chunk("gttb", {fret, string}); }
bool NIFFIOchunkHairpin(int direction) { return Chunk("hrpn", {direction}); }
// Signed, so a negative code keeps its sign: -3 reads back as -3.
bool NIFFIOchunkKeySignature(int standardCode) { return Chunk("keys", {standardCode}); }
bool NIFFIOchunkLyric(int64_t textOffset, int partId) { return Chunk("lyrc", {textOffset, partId}); }
bool NIFFIOchunkNiffInfo(const char* version, int programType, int units, int pageWidth, int pageHeight)
{
    // The version is passed last but written first, because the layout opens with the raw 8-byte
    // field. Longer versions are cut to 8 bytes.
    return Chunk("nnfo", {programType, units, pageWidth, pageHeight}, version);
}
bool NIFFIOchunkNotehead(int shape, int staffStep, NIFFIORational duration)
{
    // `duration` must be a packed rational; the staff step is signed.
    return Chunk("note", {shape, staffStep, duration});
}
bool NIFFIOchunkPart(int partId, int64_t nameOffset, int64_t abbreviationOffset, int numberOfStaves,
                     int midiChannel, int midiCable, int transpose)
{
    // Seven values for "SOOBbbb", 14 bytes. Channel, cable and transpose are signed bytes, so -1
    // survives in them, while the number of staves is unsigned.
    return Chunk("part", {partId, nameOffset, abbreviationOffset, numberOfStaves, midiChannel, midiCable, transpose});
}
bool NIFFIOchunkRepeatSign(int graphicalCode, int logicalCode) { return Chunk("rept", {graphicalCode, logicalCode}); }
bool NIFFIOchunkRest(int shape, int staffStep, NIFFIORational duration)
{
    return Chunk("rest", {shape, staffStep, duration});
}
bool NIFFIOchunkText(int64_t textOffset) { return Chunk("text", {textOffset}); }
// The top number is a signed byte and the bottom an unsigned one, so a top number above 127 would
// read back negative.
bool NIFFIOchunkTimeSignature(int topNumber, int bottomNumber) { return Chunk("time", {topNumber, bottomNumber}); }
bool NIFFIOchunkTimeSlice(int type, NIFFIORational startTime) { return Chunk("tmsl", {type, startTime}); }
bool NIFFIOchunkAltEndingGraphic(int bracketShape, int64_t textOffset)
{
    return Chunk("altg", {bracketShape, textOffset});
}
bool NIFFIOchunkArpeggio(int shape) { return Chunk("arpg", {shape}); }
bool NIFFIOchunkCustomGraphic(int value) { return Chunk("cstg", {value}); }
bool NIFFIOchunkDefaultValues(int musicFont, int partNameFont, int lyricFont, int chordSymbolFont,
                              int measureNumberFont, int rehearsalMarkFont, int tupletGroupingSymbol,
                              int tupletNumberStyle)
{
    // Eight fields fill a layout completely. With a ninth, ParseLayout would drop the letter and
    // WriteFields would return false for the leftover value.
    return Chunk("dflt", {musicFont, partNameFont, lyricFont, chordSymbolFont, measureNumberFont, rehearsalMarkFont,
                          tupletGroupingSymbol, tupletNumberStyle});
}
bool NIFFIOchunkFiguredBass(int64_t textOffset) { return Chunk("figb", {textOffset}); }
bool NIFFIOchunkFingering(int shape) { return Chunk("fing", {shape}); }
bool NIFFIOchunkFontDescription(int64_t fontNameOffset, int size, int spaceHeight, int where, int style)
{
    return Chunk("fntd", {fontNameOffset, size, spaceHeight, where, style});
}
bool NIFFIOchunkFontSymbol(RIFFIOFourCC code, int value, int shape) { return Chunk("font", {code, value, shape}); }
bool NIFFIOchunkHarpPedals(int64_t pedalsOffset) { return Chunk("harp", {pedalsOffset}); }
// Writes just the count; the chunks it announces are for the caller to write. The same holds for
// the nonstandard tempo marking and time signature below.
bool NIFFIOchunkKeySignatureNonstandard(int numberOfChunks) { return Chunk("keyn", {numberOfChunks}); }
bool NIFFIOchunkLine(int shape) { return Chunk("line", {shape}); }
bool NIFFIOchunkMeasureNumbering(int whichMeasures, int whichStaves, int frequency, int fontId, int alignment,
                                 int enclosure, int position)
{
    // The font id sits between shorts and bytes as a 2-byte index, which makes the fixed part
    // 1+1+2+2+1+1+1 = 9 bytes.
    return Chunk("meas", {whichMeasures, whichStaves, frequency, fontId, alignment, enclosure, position});
}
bool NIFFIOchunkMidiData(int value) { return Chunk("midi", {value}); }
bool NIFFIOchunkOctaveSign(int numberOfOctaves, int aboveOrBelow, int type, int64_t textOffset)
{
    return Chunk("octv", {numberOfOctaves, aboveOrBelow, type, textOffset});
}
bool NIFFIOchunkOrnament(int shape) { return Chunk("ornm", {shape}); }
bool NIFFIOchunkParenthesis(int shape) { return Chunk("pren", {shape}); }
bool NIFFIOchunkPedalOrgan(int shape) { return Chunk("pdlo", {shape}); }
bool NIFFIOchunkPedalPiano(int shape) { return Chunk("pdlp", {shape}); }
bool NIFFIOchunkRehearsalMark(int64_t textOffset, int enclosure) { return Chunk("rhrs", {textOffset, enclosure}); }
bool NIFFIOchunkStaffGrouping(int groupingType, int firstStaff, int lastStaff)
{
    return Chunk("stfg", {groupingType, firstStaff, lastStaff});
}
bool NIFFIOchunkSystemSeparation(int where) { return Chunk("ssep", {where}); }
bool NIFFIOchunkTempoMarkingNonstandard(int numberOfChunks) { return Chunk("tmpn", {numberOfChunks}); }
bool NIFFIOchunkTempoMarking(int64_t textOffset, NIFFIORational beatUnit, int beatsPerMinute)
{
    return Chunk("tmpo", {textOffset, beatUnit, beatsPerMinute});
}
bool NIFFIOchunkTimeSignatureNonstandard(int numberOfChunks) { return Chunk("timn", {numberOfChunks}); }
bool NIFFIOchunkTremolo(int beamsOnStem, int beamsBetween) { return Chunk("tmlo", {beamsOnStem, beamsBetween}); }

// ---- tags

bool NIFFIOtag1(int x, int y) { return Tag(1, {x, y}); }
bool NIFFIOtag2(int value) { return Tag(2, {value}); }
bool NIFFIOtag3(RIFFIOFourCC code) { return Tag(3, {code}); }
bool NIFFIOtag4(int value) { return Tag(4, {value}); }
bool NIFFIOtag5(int x, int y) { return Tag(5, {x, y}); }
bool NIFFIOtag6(int x, int y) { return Tag(6, {x, y}); }
bool NIFFIOtag7(int value) { return Tag(7, {value}); }
// The font index is the one numeric value; the characters go through `text`. NIFFIOtag8(3, "abc")
// stores the short 3, then 'a' and 'b'.
bool NIFFIOtag8(int fontIndex, const char* characters) { return Tag(8, {fontIndex}, characters); }
bool NIFFIOtag9(int value) { return Tag(9, {value}); }
bool NIFFIOtag10() { return Tag(10); }
bool NIFFIOtag11(int value) { return Tag(11, {value}); }
bool NIFFIOtag12(int value) { return Tag(12, {value}); }
bool NIFFIOtag13(int fontIndex) { return Tag(13, {fontIndex}); }
// Takes a packed rational, as do the first two values of tag 45.
bool NIFFIOtag14(NIFFIORational value) { return Tag(14, {value}); }
bool NIFFIOtag15(int value) { return Tag(15, {value}); }
bool NIFFIOtag16() { return Tag(16); }
bool NIFFIOtag17(int value) { return Tag(17, {value}); }
bool NIFFIOtag18(int value) { return Tag(18, {value}); }
bool NIFFIOtag19() { return Tag(19); }
bool NIFFIOtag20() { return Tag(20); }
bool NIFFIOtag21(int value) { return Tag(21, {value}); }
bool NIFFIOtag22(int a, int b, int c) { return Tag(22, {a, b, c}); }
bool NIFFIOtag23(int a, int b) { return Tag(23, {a, b}); }
// The two 64-bit arguments are cut to 32 bits on writing, giving a payload of 4+4+1+1 = 10 bytes.
bool NIFFIOtag24(int64_t a, int64_t b, int c, int d) { return Tag(24, {a, b, c, d}); }
bool NIFFIOtag25() { return Tag(25); }
bool NIFFIOtag26() { return Tag(26); }
bool NIFFIOtag27(int value) { return Tag(27, {value}); }
bool NIFFIOtag28(int value) { return Tag(28, {value}); }
bool NIFFIOtag29(int value) { return Tag(29, {value}); }
bool NIFFIOtag30(int value) { return Tag(30, {value}); }
// All three values are signed bytes, unlike the unsigned ones of tag 22.
bool NIFFIOtag31(int a, int b, int c) { return Tag(31, {a, b, c}); }
bool NIFFIOtag32(int value) { return Tag(32, {value}); }
bool NIFFIOtag33(int a, int b, int c, int d) { return Tag(33, {a, b, c, d}); }
bool NIFFIOtag34(int value) { return Tag(34, {value}); }
bool NIFFIOtag35(int value) { return Tag(35, {value}); }
bool NIFFIOtag36() { return Tag(36); }
bool NIFFIOtag37() { return Tag(37); }
bool NIFFIOtag38() { return Tag(38); }
bool NIFFIOtag39() { return Tag(39); }
bool NIFFIOtag40() { return Tag(40); }
bool NIFFIOtag41() { return Tag(41); }
bool NIFFIOtag42(int value) { return Tag(42, {value}); }
bool NIFFIOtag43(int value) { return Tag(43, {value}); }
bool NIFFIOtag44(int value) { return Tag(44, {value}); }
bool NIFFIOtag45(NIFFIORational a, NIFFIORational b, int c) { return Tag(45, {a, b, c}); }
bool NIFFIOtag46(int value) { return Tag(46, {value}); }
bool NIFFIOtag47(int value) { return Tag(47, {value}); }
bool NIFFIOtag48(int value) { return Tag(48, {value}); }

// ---- layouts and readers

int NIFFIOFieldBytes(NIFFIOFieldKind kind)
{
    switch (kind)
    {
    case NIFFIO_FIELD_BYTE:
    case NIFFIO_FIELD_SIGNED_BYTE: return 1;
    case NIFFIO_FIELD_SHORT:
    case NIFFIO_FIELD_FONT_INDEX:
    case NIFFIO_FIELD_CHARS2: return 2;
    case NIFFIO_FIELD_CHARS8: return 8;
    // Longs, rationals, string offsets and four-character codes. A new kind of another width needs
    // its own case, or layout sizes come out wrong.
    default: return 4;
    }
}

// Compares packed codes, so `code` must be in the form RIFFIOMakeFourCC produces. The count is
// cleared before the search, which leaves a usable empty layout even when the answer is false;
// Chunk and NIFFIOReadChunkFixedPart rely on that.
bool NIFFIOChunkFixedLayout(RIFFIOFourCC code, NIFFIOFieldLayout* layout)
{
    layout->count = 0;
    for (const ChunkFields& c : kChunkFields)
        if (RIFFIOMakeFourCC(c.code) == code)
            return ParseLayout(c.fields, layout);
    return false;
}

bool NIFFIOTagPayloadLayout(int tag, NIFFIOFieldLayout* layout)
{
    layout->count = 0;
    // Guards the table index; entry 0 is null and must not reach ParseLayout.
    if (tag < 1 || tag > 48)
        return false;
    // Tags without payload have "" here, so they answer true with count 0.
    return ParseLayout(kTagFields[tag], layout);
}

// Size of the fields alone, without any chunk or tag header. "barl" (BBS) gives 1+1+2 = 4.
int NIFFIOLayoutBytes(const NIFFIOFieldLayout* layout)
{
    int bytes = 0;
    for (int i = 0; i < layout->count; ++i)
        bytes += NIFFIOFieldBytes(layout->kinds[i]);
    return bytes;
}

// Reads the fields in layout order from the file's current position, so the caller must already be
// at the first field. On failure the earlier fields remain, and the position is not restored. The
// layout must hold at most kNIFFIOMaxFields fields, the capacity of the record.
bool NIFFIOReadFields(NIFFIOFile* file, const NIFFIOFieldLayout* layout, NIFFIOFieldRecord* record)
{
    record->count = 0;
    for (int i = 0; i < layout->count; ++i)
    {
        NIFFIOFieldValue& f = record->fields[i];
        // Clears what an earlier read left in the record. The zeroed `chars` also supplies the
        // terminating NUL, as at most 8 of its 9 bytes are filled below.
        f = NIFFIOFieldValue{};
        f.kind = layout->kinds[i];
        bool ok = false;
        switch (f.kind)
        {
        case NIFFIO_FIELD_BYTE: {
            uint8_t v;
            ok = NIFFIOReadByte(file, &v);
            f.value = v;
            break;
        }
        case NIFFIO_FIELD_SIGNED_BYTE: {
            int8_t v;
            ok = NIFFIOReadSignedByte(file, &v);
            f.value = v;
            break;
        }
        case NIFFIO_FIELD_SHORT:
        case NIFFIO_FIELD_FONT_INDEX: {
            int16_t v;
            ok = NIFFIOReadShort(file, &v);
            f.value = v;
            break;
        }
        case NIFFIO_FIELD_LONG:
        // Read straight into the 64-bit value, with no narrower temporary as in the other numeric
        // cases.
        case NIFFIO_FIELD_STRING_OFFSET: ok = NIFFIOReadLong(file, &f.value); break;
        case NIFFIO_FIELD_RATIONAL: {
            NIFFIORational v;
            ok = NIFFIOReadRational(file, &v);
            f.value = v;
            break;
        }
        case NIFFIO_FIELD_FOURCC: {
            RIFFIOFourCC v;
            ok = RIFFIOReadFourCC(file, &v);
            f.value = v;
            break;
        }
        case NIFFIO_FIELD_CHARS8:
        case NIFFIO_FIELD_CHARS2: {
            const int width = NIFFIOFieldBytes(f.kind);
            ok = NIFFIORead(file, f.chars, static_cast<size_t>(width)) == width;
            break;
        }
        }
        if (!ok)
            return false;
        // Raised only after a successful read, so the count covers complete fields. If the third
        // field fails, count is 2 and just fields 0 and 1 may be used.
        record->count = i + 1;
    }
    return true;
}

bool NIFFIOReadChunkFixedPart(NIFFIOFile* file, RIFFIOFourCC code, NIFFIOFieldRecord* record)
{
    NIFFIOFieldLayout layout;
    // A chunk type without a fixed part, or an unknown one, leaves the layout empty: nothing is
    // read, the record has count 0 and the call succeeds. A true result therefore doesn't show
    // that the code is known.
    NIFFIOChunkFixedLayout(code, &layout);
    return NIFFIOReadFields(file, &layout, record);
}

bool NIFFIOReadTagPayload(NIFFIOFile* file, int tag, NIFFIOFieldRecord* record)
{
    NIFFIOFieldLayout layout;
    // Unlike an unknown chunk code, a number outside 1 to 48 is a failure. The record is left
    // untouched then, so its count may be stale.
    if (!NIFFIOTagPayloadLayout(tag, &layout))
        return false;
    return NIFFIOReadFields(file, &layout, record);
}
