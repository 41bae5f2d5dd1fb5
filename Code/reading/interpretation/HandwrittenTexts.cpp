/*
 * Turns handwriting records into text items: each adder works out a string, copies the record's
 * box into item fields with a kind, and hands both to PlaceTextItem through one helper. Words,
 * tempo marks, chords, endings and signs arrive as records from the caller, while numbers are
 * pulled from the installed tallies, stave by stave. Leading marker characters are stripped from
 * words and tempo texts only while the interpretation's HandwritingBarActive flag is set. The
 * metronome formatter is an optional hook, looked up at each use, so it may be installed late.
 */
#include "reading/interpretation/HandwrittenTexts.h"

#include "reading/interpretation/ChordSymbolNames.h"
#include "reading/interpretation/HandwritingTallies.h"
#include "reading/interpretation/ScoreTextTests.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/task/StaveGroupPass.h"

#include <array>
#include <cstdio>
#include <string>

namespace {

TextItemFields FieldsOf(const HandBox& box, uint8_t kind)
{
    TextItemFields f;
    f.kind = kind;
    f.left = int16_t(box.left), f.top = int16_t(box.top), f.right = int16_t(box.right), f.bottom = int16_t(box.bottom);
    // The baseline defaults to the bottom edge; the coda and segno adder overrides it afterwards.
    f.baseline = f.bottom;
    return f;
}

// The record's text, terminated whatever the record held.
std::u16string TextOf(const HandTextRecord& record)
{
    size_t n = 0;
    // Stops at 255 units even without a terminator, so a full record is never read past its end.
    while (n < size_t(kHandTextUnits - 1) && record.text[n])
        ++n;
    return std::u16string(record.text, n);
}

void Place(const std::u16string& text, const TextItemFields& fields, const TextItemLists& items)
{
    PlaceTextItem(text.c_str(), fields, items);
}

// A written word of two characters or more loses the full stop that the handwriting layer puts
// before a word it read as an instruction.
std::u16string WithoutLeadingStop(std::u16string text)
{
    // The size test keeps a lone full stop as text instead of emptying it.
    if (Interpretation().HandwritingBarActive && text.size() >= 2 && text[0] == u'.')
        text.erase(0, 1);
    return text;
}

bool IsTempoNumber(int32_t v) { return v >= 20 && v <= 999; }

std::u16string MetronomeMark(int32_t value, const std::u16string& written, int32_t numerator, int32_t denominator)
{
    auto format = HandwrittenTextHooks().formatMetronomeMark;
    if (!format)
        return written;
    std::array<TCHAR, kHandTextUnits> buffer{};
    // The buffer starts out holding the written text, cut to leave its last unit zero; that unit
    // is zeroed again after the call, so the result ends even if the formatter fills the buffer.
    written.copy(buffer.data(), kHandTextUnits - 1);
    format(value, buffer.data(), numerator, denominator);
    buffer[kHandTextUnits - 1] = 0;
    return buffer.data();
}

// The keyword after the record's marker character; empty for an empty record.
std::u16string KeywordOf(const HandTextRecord& record)
{
    const std::u16string text = TextOf(record);
    // The empty case is separate because substr(1) throws on an empty string; a lone marker gives
    // an empty keyword, which matches nothing.
    return text.empty() ? text : text.substr(1);
}

}  // namespace

HandwrittenTextServices& HandwrittenTextHooks()
{
    static HandwrittenTextServices services;
    return services;
}

bool AddHandwrittenNumberTexts(const TStaveRecord* staves, int32_t staveCount, int32_t firstStave,
                               const TextItemLists& items)
{
    // No usable stave or short list means there is nothing to add, which counts as success.
    if (!staves || firstStave < 0 || firstStave >= staveCount || !items.shorts || !items.shortCount)
        return true;
    const HandwritingTallies& t = HandwritingResults();
    // The walk ends at the first stave of another system, so a system's staves must be adjacent in
    // the array.
    for (int32_t n = firstStave; n < staveCount && staves[n].system == staves[firstStave].system; ++n) {
        HandBarCounts counts;
        // Counts that cannot be read are taken as zero and the stave is passed over, unlike an
        // unreadable number, which ends the whole walk with false.
        if (!t.getBarSymbolCounts || !t.getBarSymbolCounts(-1, n, &counts))
            counts = HandBarCounts{};
        for (int32_t j = 0; j < counts.tupletNumbers && *items.shortCount < kShortTextItemLimit; ++j) {
            HandTupletNumber number;
            if (!t.getTupletNumber || !t.getTupletNumber(-1, n, j, &number))
                return false;
            if (number.number < 2 || number.box.right <= number.box.left)
                continue;
            // The number is a byte, so at most three digits and the terminator are written.
            char digits[8];
            std::snprintf(digits, sizeof digits, "%d", number.number);
            std::u16string text(digits, digits + std::char_traits<char>::length(digits));
            // Only the short list: a number never takes a long item's room.
            const TextItemLists shortOnly{items.shorts, items.shortCount, nullptr, nullptr};
            Place(text, FieldsOf(number.box, TextTypeFingering), shortOnly);
        }
    }
    return true;
}

bool AddHandwrittenText(const HandTextRecord& record, const TextItemLists& items)
{
    Place(TextOf(record), FieldsOf(record.box, TextTypeLyrics), items);
    return true;
}

bool AddHandwrittenExpressionText(const HandTextRecord& record, const TextItemLists& items)
{
    Place(WithoutLeadingStop(TextOf(record)), FieldsOf(record.box, TextTypeExpression), items);
    return true;
}

bool AddHandwrittenTechniqueText(const HandTextRecord& record, const TextItemLists& items)
{
    Place(WithoutLeadingStop(TextOf(record)), FieldsOf(record.box, TextTypeTechnique), items);
    return true;
}

bool AddHandwrittenTempoText(const HandTextRecord& record, const TextItemLists& items, int32_t numerator,
                             int32_t denominator)
{
    std::u16string text = TextOf(record);
    if (Interpretation().HandwritingBarActive) {
        // "=" and at least one character: '=5' is written as '5'.
        if (text.size() >= 2 && text[0] == u'=') {
            // With a formatter installed, "=120" reads as 120 and becomes a metronome mark;
            // without one it stays "=120", equals sign included.
            const int32_t v = ReadTextNumber(text.c_str() + 1);
            text = IsTempoNumber(v) ? MetronomeMark(v, text, numerator, denominator) : text.substr(1);
        } else if (text.size() >= 2 && text[0] == u'.') {
            text.erase(0, 1);
        } else if (const int32_t v = ReadTextNumber(text.c_str()); IsTempoNumber(v)) {
            text = MetronomeMark(v, text, numerator, denominator);
        }
    }
    Place(text, FieldsOf(record.box, TextTypeTempo), items);
    return true;
}

bool AddHandwrittenChordSymbol(const HandChordRecord& record, const TextItemLists& items)
{
    Place(chordCodeToText(record.root, record.quality, record.bass), FieldsOf(record.box, TextTypeChordSymbol),
          items);
    return true;
}

bool AddHandwrittenEnding(const HandTextRecord& record, int32_t barCount, const TextItemLists& items)
{
    std::u16string text = std::u16string(1, kFlowSymbolMarker) + u"ENDING" + TextOf(record);
    // Leaves one unit for the terminator; the cut takes the end of the written text, never the
    // marker or keyword in front.
    if (text.size() > size_t(kLongTextUnits - 1))
        text.resize(kLongTextUnits - 1);
    TextItemFields f = FieldsOf(record.box, TextTypeEnding);
    f.style = int16_t(barCount);
    Place(text, f, items);
    return true;
}

bool AddHandwrittenCodaSegno(const HandTextRecord& record, const TextItemLists& items)
{
    const std::u16string keyword = KeywordOf(record);
    // Zero stands for no match, so an unknown keyword returns before anything is placed.
    const uint8_t kind = keyword == u"CODA" ? TextTypeCodaSign : keyword == u"SEGNO" ? TextTypeSegnoSign : 0;
    if (!kind)
        return false;
    TextItemFields f = FieldsOf(record.box, kind);
    f.baseline = f.top;
    f.baselineIsTop = true;
    Place(TextOf(record), f, items);
    return true;
}

bool AddHandwrittenOrnamentText(const HandTextRecord& record, const TextItemLists& items)
{
    // The order matters: an entry's index is added to TextTypePedalEngage to give the kind, so
    // TRILL at index 3 becomes TextTypePedalEngage + 3. Reordering or inserting here must go with
    // the same change to the text types.
    static const std::array<const char16_t*, 8> kKeywords = {
        u"PEDALENGAGE", u"PEDALRELEASE", u"PEDALVARIABLE", u"TRILL",
        u"MORDENTUPPER", u"MORDENTLOWER", u"TURN", u"TURNINVERTED"};
    const std::u16string keyword = KeywordOf(record);
    for (size_t i = 0; i < kKeywords.size(); ++i)
        if (keyword == kKeywords[i]) {
            // The keyword only selects the kind; the placed text keeps its marker character.
            Place(TextOf(record), FieldsOf(record.box, uint8_t(TextTypePedalEngage + i)), items);
            return true;
        }
    return false;
}

bool InstallHandwrittenTexts()
{
    // The lambda captures nothing and reads the stave count through its pointer when the step
    // runs, not at installation.
    return InstallStaveGroupStep("AddHandwrittenNumberTexts", [](StaveGroup& g) {
        return AddHandwrittenNumberTexts(g.staves, *g.staveCount, g.first,
                                         {g.texts, g.textCount, g.longTexts, g.longTextCount});
    });
}
