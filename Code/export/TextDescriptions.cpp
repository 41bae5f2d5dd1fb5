/*
 * Reads hairpins and text items of the score into description objects and writes them as NIFF
 * chunks or MusicXML elements. Reading fills the text, its string offset and its position, and
 * derived classes choose where in the item the characters lie. On the MusicXML side a relative
 * text opens a direction, writes its type, then its extras, and subclasses replace single steps of
 * that sequence. The tempo last written and the syllable state of each verse live in the XML
 * output, so texts must be written in score order.
 */
#include "export/TextDescriptions.h"

#include "export/ExportError.h"
#include "export/MXMLOutput.h"
#include "export/ScoreStreamItems.h"
#include "export/SymbolStates.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/InstrumentDictionary.h"

#include <cmath>

namespace {

// Packs four characters with the first in the highest byte, so "pghd" gives 0x70676864. The
// uint8_t casts keep a character above 0x7F from spreading its sign bits over the others.
constexpr int64_t FourCC(const char* c)
{
    return int64_t(uint8_t(c[0])) << 24 | int64_t(uint8_t(c[1])) << 16 | int64_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}

void Chunk(const char code[5], std::initializer_list<int64_t> fields)
{
    if (NiffNodeOutput* out = InstalledNiffNodeOutput())
        out->WriteChunk(code, fields);
}

void Tag(int tag, std::initializer_list<int64_t> values)
{
    if (NiffNodeOutput* out = InstalledNiffNodeOutput())
        out->WriteTag(tag, values);
}

// Leaves two nested elements open. The caller ends the inner one with MXN(41), may add more
// content, and then ends the outer one with MXN(39).
void OpenDirection(CMXMLOutput& xml)
{
    xml.BeginElementWithValue(MXN(40), MXN(6));
    xml.BeginElement(MXN(41));
}

// The position attributes become part of the element name string, which is why the matching
// EndElement calls pass the bare name.
std::u16string WithPosition(const TCHAR* name, const CMXMLOutput& xml, int32_t x, int32_t y)
{
    return std::u16string(name) + u" " + xml.FormatRelativePosition(x, y);
}

struct DynamicEntry {
    const char16_t* name;
    int soundDynamics; // 0: none
};
// The order is binding: the index plus one is the dynamic code, the first ten entries carry a
// sound value, and DynamicMark relies on the same numbering.
constexpr DynamicEntry Dynamics[18] = {
    {u"pppp", 11}, {u"ppp", 26}, {u"pp", 40}, {u"p", 54}, {u"mp", 69}, {u"mf", 83}, {u"f", 98},
    {u"ff", 112}, {u"fff", 127}, {u"ffff", 141}, {u"sp", 0}, {u"sf", 0}, {u"sfz", 0}, {u"fz", 0},
    {u"fp", 0}, {u"cresc", 0}, {u"crescendo", 0}, {u"dim", 0}};

// The empty mark of dynamic code 1-15: codes 1-10 "pppp/" up to "ffff/", then "sp/" ... "fp/".
const TCHAR* DynamicMark(int code) { return code <= 10 ? MXN(236 - code) : MXN(225 + code); }

} // namespace

std::u16string TextOf(const NiffStringEntry& entry) { return entry.text ? std::u16string(entry.text) : std::u16string(); }

void SetEntryText(NiffStringEntry& entry, const std::u16string& text)
{
    // The old offset is kept; a caller with a new one sets it afterwards, as SetText does.
    NiffStringEntry fresh(CopyOwnedText(text.c_str()), entry.offset);
    entry = fresh;
}

// Hairpins.

void ReadHairpinItem(CNiffDescriptionHairpin& h, const uint8_t* item)
{
    // Fills everything but the kind, which WriteWedge needs as 1 or 2 and the caller has to set.
    const uint8_t* b = item + TextHeaderOffset();
    h.length = CBeatCounter(1, 1);
    // Sign and magnitude, low byte first, in steps of 5: bytes 0x10, 0x80 give 16 * -5 = -80.
    h.startX = ((b[1] & 0x7F) * 256 + b[0]) * ((b[1] & 0x80) ? -5 : 5);
    // The vertical sign is the other way round: 0x03 gives -15 and 0x83 gives 15.
    h.startY = (b[2] & 0x7F) * ((b[2] & 0x80) ? 5 : -5);
    h.endX = ((b[4] & 0x7F) * 256 + b[3]) * ((b[4] & 0x80) ? -5 : 5);
    h.endY = (b[5] & 0x7F) * ((b[5] & 0x80) ? 5 : -5);
    h.spread = b[6] * 10;
}

void CNiffDescriptionHairpin::WriteWedge(CMXMLOutput& xml, bool stop) const
{
    // Checked before any element is opened, so a bad kind leaves no half-written direction behind.
    CheckOrThrowExportError(kind == 1 || kind == 2);
    // The spread is drawn at the open end: a crescendo's stop, a diminuendo's start.
    const bool openEnd = (kind == 2 && stop) || (kind == 1 && !stop);
    // The closed end gets 0; at the open end the scaled spread loses its fraction, so 7.9 becomes
    // 7.
    const int64_t spreadValue = openEnd ? int64_t(std::trunc(spread * xml.tenthsPerUnit)) : 0;
    const TCHAR* name = stop ? MXN(175) : (kind == 2 ? MXN(173) : MXN(174));
    OpenDirection(xml);
    // The trailing slash closes the tag in place, so the wedge needs no EndElement.
    const std::u16string suffix = u" " + xml.FormatRelativePosition(startX, startY) + u"/";
    xml.WriteTagWithNumber(name, spreadValue, nullptr, suffix.c_str(), MXN(1));
    xml.EndElement(MXN(41));
    xml.WriteIntElement(MXN(98), 0);
    xml.EndElement(MXN(39));
}

// Texts.

void CNiffDescriptionText::ReadItem(const uint8_t* item, int64_t stringOffset, bool filter)
{
    ReadText(item, filter);
    text.offset = stringOffset;
}

void CNiffDescriptionText::ReadText(const uint8_t* item, bool filter)
{
    // Start and length come from the derived class, so one reader serves both the absolute and the
    // relative item layout.
    ReadItemCharacters(ItemTextStart(item), ItemTextLength(item), text, filter);
}

void CNiffDescriptionText::WriteNiffChunk() const { Chunk("text", {text.offset}); }

const uint8_t* CNiffDescriptionTextAbsolute::ItemTextStart(const uint8_t* item) const
{
    return AbsoluteItemTextStart(item);
}

int CNiffDescriptionTextAbsolute::ItemTextLength(const uint8_t* item) const { return AbsoluteItemTextLength(item); }

void CNiffDescriptionTextAbsolute::ReadItemWithPosition(const uint8_t* item, int64_t stringOffset)
{
    // The qualified call is needed: a virtual call would come back through the override of
    // ReadItem and recurse without end.
    CNiffDescriptionText::ReadItem(item, stringOffset, true);
    ReadAbsolutePosition(item, x, y);
}

// The filter argument is ignored; absolute texts are read with the filter on.
void CNiffDescriptionTextAbsolute::ReadItem(const uint8_t* item, int64_t stringOffset, bool)
{
    ReadItemWithPosition(item, stringOffset);
}

void CNiffDescriptionTextAbsolute::WriteNiff() const
{
    WriteNiffChunk();
    Tag(3, {FourCC("pghd")});
    Tag(1, {x, y});
}

void CNiffDescriptionTextLabel::SetText(const TCHAR* t, int64_t stringOffset)
{
    // Null is stored as an empty text.
    SetEntryText(text, t ? std::u16string(t) : std::u16string());
    text.offset = stringOffset;
}

void CNiffDescriptionTextLabel::SetNumber(int n, int64_t stringOffset)
{
    const std::string digits = std::to_string(n);
    SetText(std::u16string(digits.begin(), digits.end()).c_str(), stringOffset);
}

const uint8_t* CNiffDescriptionTextRelative::ItemTextStart(const uint8_t* item) const
{
    return RelativeItemTextStart(item);
}

int CNiffDescriptionTextRelative::ItemTextLength(const uint8_t* item) const { return RelativeItemTextLength(item); }

void CNiffDescriptionTextRelative::ReadItem(const uint8_t* item, int64_t stringOffset, bool filter)
{
    CNiffDescriptionText::ReadItem(item, stringOffset, filter);
    ReadRelativeOffset(item, x, y);
}

void CNiffDescriptionTextRelative::WriteNiff() const
{
    WriteNiffChunk();
    Tag(3, {FourCC("tmsl")});
    // NIFF gets y with its sign turned, while the MusicXML methods pass it unchanged. It is
    // widened first, so even the lowest int32_t can be negated.
    Tag(1, {x, -int64_t(y)});
}

// The frame for relative texts: subclasses override the type or the extras and leave the opening
// and closing order to this method.
void CNiffDescriptionTextRelative::WriteDirection(CMXMLOutput& xml) const
{
    OpenDirection(xml);
    WriteDirectionType(xml);
    xml.EndElement(MXN(41));
    WriteDirectionExtras(xml);
    xml.EndElement(MXN(39));
}

void CNiffDescriptionTextRelative::WriteDirectionType(CMXMLOutput& xml) const
{
    xml.WriteTextElement(WithPosition(MXN(176), xml, x, y).c_str(), Text().c_str(), MXN(176));
}

void CNiffDescriptionTextRelative::WriteDirectionExtras(CMXMLOutput& xml) const { xml.WriteIntElement(MXN(98), 0); }

void CNiffDescriptionTextTempo::WriteDirectionExtras(CMXMLOutput& xml) const
{
    CNiffDescriptionTextRelative::WriteDirectionExtras(xml);
    // Written only when the tempo changes: two texts in a row at 120 give one sound tag, and the
    // second adds just its words.
    if (tempo != xml.lastTempo) {
        xml.WriteTagWithNumber(MXN(139), tempo, nullptr, MXN(4), MXN(1));
        xml.lastTempo = tempo;
    }
}

// Gives 1-18 for an exact, case-sensitive match of the whole text, so "mf" is 6, and 0 for
// anything else.
int DynamicCode(const std::u16string& text)
{
    for (int i = 0; i < 18; ++i)
        if (text == Dynamics[i].name)
            return i + 1;
    return 0;
}

void CNiffDescriptionTextDynamic::WriteNiffChunk() const
{
    const int code = DynamicCode(text);
    if (code == 0)
        CNiffDescriptionText::WriteNiffChunk();
    else
        Chunk("dynm", {code});
}

void CNiffDescriptionTextDynamic::WriteDirection(CMXMLOutput& xml) const
{
    const int code = DynamicCode(text);
    // Codes 16-18, the cresc and dim words, and unknown texts write nothing here. This also keeps
    // the code within the range that DynamicMark covers.
    if (code == 0 || code > 15)
        return;
    CNiffDescriptionTextRelative::WriteDirection(xml);
}

void CNiffDescriptionTextDynamic::WriteDirectionType(CMXMLOutput& xml) const
{
    xml.BeginElement(WithPosition(MXN(49), xml, x, y).c_str());
    xml.WriteOpenTag(DynamicMark(DynamicCode(text)), MXN(1));
    xml.EndElement(MXN(49));
}

void CNiffDescriptionTextDynamic::WriteDirectionExtras(CMXMLOutput& xml) const
{
    CNiffDescriptionTextRelative::WriteDirectionExtras(xml);
    const int code = DynamicCode(text);
    // Only these codes have a sound value: "mf", code 6, gives 83.
    if (code >= 1 && code <= 10)
        xml.WriteTagWithNumber(MXN(138), Dynamics[code - 1].soundDynamics, nullptr, MXN(4), MXN(1));
}

void CNiffDescriptionTextLyric::WriteNiffChunk() const { Chunk("lyrc", {text.offset, verse}); }

void CNiffDescriptionTextLyric::WriteDirection(CMXMLOutput& xml) const
{
    xml.BeginElementWithNumber(MXN(73), verse + 1);
    // Verses count from 0 and states are kept for the first four. A later verse starts from 0 each
    // time, so its syllables come out as begin or single only.
    const uint8_t previous = verse <= 3 ? xml.lyricStates[verse] : 0;
    std::u16string shown = Text();
    uint8_t state;
    // A trailing hyphen means the word goes on. "Al-", "le-", "lu-", "ia" give states 1, 2, 2, 3,
    // and a following "A" gives 0 because state 3 has ended the word. The hyphen itself is not
    // written.
    if (!shown.empty() && shown.back() == u'-') {
        state = (previous == 0 || previous == 3) ? 1 : 2;
        shown.pop_back();
    } else {
        state = (previous == 1 || previous == 2) ? 3 : 0;
    }
    static const int syllabic[4] = {134, 23, 79, 55}; // single, begin, middle, end
    xml.WriteTextElement(MXN(151), MXN(syllabic[state]));
    xml.WriteTextElement(MXN(154), shown.c_str());
    if (verse <= 3)
        xml.lyricStates[verse] = state;
    xml.EndElement(MXN(72));
}

void CNiffDescriptionMetronome::ReadItem(const uint8_t* item, int64_t stringOffset, bool)
{
    // The caller's filter is overridden with false, so the parser below gets the unfiltered
    // characters.
    CNiffDescriptionTextRelative::ReadItem(item, stringOffset, false);
    int32_t tempoValue = 0;
    int unit = 0;
    if (ParseMetronomeText(Text().c_str(), &tempoValue, &unit)) {
        perMinute = tempoValue;
        beatUnit = uint8_t(unit);
    } else {
        // Zero marks a text without a tempo, which WriteDirection then writes as words; beatUnit
        // keeps its earlier value.
        perMinute = 0;
    }
}

namespace {
// The beat unit and dot of a metronome code; false when the code names none.
bool BeatUnitOf(int code, const TCHAR*& unit, bool& dot)
{
    // Codes 0-5 are the plain units, 6 names none, and 7-12 repeat the same units with a dot: code
    // 8 is the unit of code 1, dotted.
    static const int units[13] = {182, 183, 184, 185, 186, 187, 0, 182, 183, 184, 185, 186, 187};
    if (code < 0 || code > 12 || units[code] == 0)
        return false;
    unit = MXN(units[code]);
    dot = code >= 7;
    return true;
}
} // namespace

void CNiffDescriptionMetronome::WriteDirection(CMXMLOutput& xml) const
{
    const TCHAR* unit = nullptr;
    bool dot = false;
    // A metronome mark needs its beat unit and tempo; a tempo text without them ("Allegro") is
    // written as its words.
    if (perMinute == 0 || !BeatUnitOf(beatUnit, unit, dot)) {
        if (!Text().empty())
            CNiffDescriptionTextRelative::WriteDirection(xml);
        return;
    }
    // This path closes the direction itself and does not call WriteDirectionExtras, so a metronome
    // mark gets none of the extra elements.
    OpenDirection(xml);
    WriteMetronome(xml);
    xml.EndElement(MXN(41));
    xml.EndElement(MXN(39));
}

void CNiffDescriptionMetronome::WriteMetronome(CMXMLOutput& xml) const
{
    const TCHAR* unit = nullptr;
    bool dot = false;
    xml.BeginElement(WithPosition(MXN(78), xml, x, y).c_str());
    // MusicXML wants the beat unit, its dot and the number in this order. If the code names no
    // unit, the number is written alone.
    if (BeatUnitOf(beatUnit, unit, dot)) {
        xml.WriteTextElement(MXN(21), unit);
        if (dot)
            xml.WriteEmptyTag(MXN(22));
    }
    xml.WriteIntElement(MXN(113), perMinute);
    xml.EndElement(MXN(78));
}

// The description comes back unfilled, so it has to read its item before it is written. Kinds
// without a case give null, which the caller must test for.
std::unique_ptr<CNiffDescriptionText> MakeTextDescription(int kind)
{
    switch (kind) {
    case 0: return std::make_unique<CNiffDescriptionTextMisc>();
    case 1: return std::make_unique<CNiffDescriptionTextLyric>();
    case 4: return std::make_unique<CNiffDescriptionTextRehearsal>();
    case 5: return std::make_unique<CNiffDescriptionTextTitle>();
    case 6: return std::make_unique<CNiffDescriptionTextComposer>();
    case 7: return std::make_unique<CNiffDescriptionTextLyricist>();
    case 8: return std::make_unique<CNiffDescriptionTextCopyright>();
    case 17: return std::make_unique<CNiffDescriptionTextGeneral>();
    case 20: return std::make_unique<CNiffDescriptionTextPageNumber>();
    case 21: return std::make_unique<CNiffDescriptionTextDynamic>();
    case 22: return std::make_unique<CNiffDescriptionTextTechnique>();
    case 23: return std::make_unique<CNiffDescriptionTextMetronome>();
    case 25: return std::make_unique<CNiffDescriptionTextSubtitle>();
    default: return nullptr;
    }
}
