/*
 * Turns the packed chord and diagram fields of a text item into strings and writes them as NIFF
 * chunks. ReadText has to run before WriteNiffChunk, which relies on the state it leaves. The
 * chunks carry text.offset rather than the characters, and without an installed output nothing is
 * written.
 */
#include "export/ChordSymbols.h"

#include "export/ChordItems.h"

#include "export/ExportError.h"
#include "export/ScoreStreamItems.h"
#include "export/SymbolStates.h"
#include "reading/interpretation/StaveStreamItems.h"

const char16_t* const NiffChordRootNames[17] = {u"C", u"C#", u"D@", u"D", u"D#", u"E@", u"E", u"F", u"F#",
                                                u"G@", u"G", u"G#", u"A@", u"A", u"A#", u"B@", u"B"};

// The position in this table is the stored chord code, so entries must not be reordered: code 20
// is maj7.
const char16_t* const NiffChordSuffixes[50] = {
    u"", u"m", u"m\\(maj7\\)", u"m\\(add9\\)", u"5", u"sus2", u"sus4", u"6", u"6/9", u"m@6", u"m6",
    u"m6/9", u"7", u"7@5", u"7@9", u"7#9", u"7@5#9", u"7#11", u"m7", u"m7@5", u"maj7", u"maj7#11",
    u"7sus4", u"9", u"9@5", u"maj9", u"m9", u"m9@5", u"m9\\(maj7\\)", u"9sus4", u"add9", u"11", u"m11",
    u"13", u"m13", u"maj13", u"13sus4", u"aug", u"aug7", u"aug7@9", u"aug7#9", u"aug9", u"+", u"+7",
    u"+7@9", u"+7#9", u"+9", u"dim", u"dim7", u"13@9"};

// The order differs from DecodeChordSymbol: there the bass comes second, here the chord code does.
// Swapped arguments would still compile.
void DecodeChordSymbolFields(const uint8_t* item, int& root, int& code, int& bass)
{
    int32_t r = 0, b = 0, q = 0;
    DecodeChordSymbol(item, r, b, q);
    root = r;
    code = q;
    bass = b;
}

void CNiffDescriptionTextGuitarChord::ReadText(const uint8_t* item, bool)
{
    present = ChordItemHasSymbol(item) ? 1 : 0;
    // The text is cleared first so that an item without a symbol does not keep an earlier chord.
    SetEntryText(text, u"");
    if (!present)
        return;
    int root = 0, code = 0, bass = 0;
    DecodeChordSymbolFields(item, root, code, bass);
    // The quality field has six bits and can reach 63, but the suffix table ends at 49.
    CheckOrThrowExportError(root < 17 && bass < 17 && code < 50);
    std::u16string chord = NiffChordRootNames[root];
    chord += NiffChordSuffixes[code];
    // The bass is added only when it differs from the root: root 9, code 20, bass 3 read G@maj7/D,
    // while bass 9 gives G@maj7.
    if (bass != root) {
        chord += u"/";
        chord += NiffChordRootNames[bass];
    }
    SetEntryText(text, chord);
}

void CNiffDescriptionTextGuitarChord::WriteNiffChunk() const
{
    if (!UsesStringTable())
        return;
    if (NiffNodeOutput* out = InstalledNiffNodeOutput())
        out->WriteChunk("chrd", {text.offset});
}

void CNiffDescriptionTextGuitarGrid::ReadText(const uint8_t* item, bool)
{
    int32_t values[6];
    bool present[6];
    int32_t base = 0;
    DecodeDiagram(item, values, present, base);
    stringCount = fretCount = 6;
    std::u16string frets;
    // One character for each string: x when absent, 0 when the value is 0, whatever the base,
    // otherwise base plus value. Base 3 and value 2 give 5.
    for (int s = 0; s < 6; ++s) {
        if (!present[s])
            frets.push_back(u'x');
        else if (values[s] == 0)
            frets.push_back(u'0');
        else
            frets.push_back(char16_t(48 + base + values[s]));
    }
    SetEntryText(text, frets);
}

void CNiffDescriptionTextGuitarGrid::WriteNiffChunk() const
{
    if (NiffNodeOutput* out = InstalledNiffNodeOutput())
        out->WriteChunk("gtgr", {stringCount, fretCount, text.offset});
}
