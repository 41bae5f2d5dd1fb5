/*
 * Turns chord symbols into display text and MusicXML harmony, and passes relative texts on to a
 * writer. ReadText decodes an item into root, chord code and bass, and builds the text from them;
 * WriteDirection later matches that same text against the kind table to find the kind and its
 * added, altered or removed degrees. CollectTexts sets the writer before it runs the reader,
 * because the callbacks write through it, and chord symbols join the other texts in OnText.
 */
#include "export/MXMLTextReaders.h"

#include "export/MXMLWriter.h"

namespace {

// Each entry holds the degree, its alteration in semitones and what is done with it: {11, 1, add}
// adds a sharp eleventh. The named pointers below go by position, so a new entry belongs at the
// end.
const MXMLDegree Degrees[13] = {
    {7, 0, u"add"}, {9, 0, u"add"}, {3, 0, u"subtract"}, {11, 1, u"add"}, {13, 0, u"add"},
    {9, -1, u"add"}, {9, 1, u"add"}, {5, -1, u"alter"}, {6, -1, u"add"}, {9, 0, u"subtract"},
    {11, 0, u"subtract"}, {9, -1, u"alter"}, {5, 0, u"subtract"}};
const MXMLDegree* const Add7 = &Degrees[0];
const MXMLDegree* const Add9 = &Degrees[1];
const MXMLDegree* const Sub3 = &Degrees[2];
const MXMLDegree* const Add11Sharp = &Degrees[3];
const MXMLDegree* const Add13 = &Degrees[4];
const MXMLDegree* const Add9Flat = &Degrees[5];
const MXMLDegree* const Add9Sharp = &Degrees[6];
const MXMLDegree* const Alter5Flat = &Degrees[7];
const MXMLDegree* const Add6Flat = &Degrees[8];
const MXMLDegree* const Sub9 = &Degrees[9];
const MXMLDegree* const Sub11 = &Degrees[10];
const MXMLDegree* const Alter9Flat = &Degrees[11];
const MXMLDegree* const Sub5 = &Degrees[12];

// Indexed by the same root number as Letters and Alterations, so the three must stay in step: 8 is
// F#, with letter F and alteration 1, while 9 is Gb, with letter G and alteration -1.
const char16_t* const RootNames[17] = {u"C", u"C#", u"Db", u"D", u"D#", u"Eb", u"E", u"F", u"F#",
                                       u"Gb", u"G", u"G#", u"Ab", u"A", u"A#", u"Bb", u"B"};
// Indexed by chord code. The kind table is searched by suffix text, so a spelling changed here
// must still begin with a suffix found there.
const char16_t* const Suffixes[50] = {
    u"", u"m", u"m(maj7)", u"m(add9)", u"5", u"sus2", u"sus4", u"6", u"6/9", u"mb6", u"m6", u"m6/9", u"7",
    u"7b5", u"7b9", u"7#9", u"7b5#9", u"7#11", u"m7", u"m7b5", u"maj7", u"maj7#11", u"7sus4", u"9", u"9b5",
    u"maj9", u"m9", u"m9b5", u"m9(maj7)", u"9sus4", u"add9", u"11", u"m11", u"13", u"m13", u"maj13",
    u"13sus4", u"aug", u"aug7", u"aug7b9", u"aug7#9", u"aug9", u"+", u"+7", u"+7b9", u"+7#9", u"+9", u"dim",
    u"dim7", u"13b9"};
const char16_t Letters[] = u"CCDDDEEFFGGGAAABB";
const int Alterations[17] = {0, 1, -1, 0, 1, -1, 0, 0, 1, -1, 0, 1, -1, 0, 1, -1, 0};

// Folds ASCII letters only. Since the kind search uses it, M7 and m7 count as the same suffix.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

} // namespace

// Rows 9 and 10 name augmented sevenths with an altered ninth, row 31 a plain seventh with a
// flat fifth.
const MXMLChordKind MXMLChordKindTable[MXMLChordKindRows] = {
    {0, nullptr, u"major", {}},
    {4, u"5(no3rd)", u"major", {Sub3}},
    {4, u"5", u"major", {Sub3}},
    {4, u"5(omit3)", u"major", {Sub3}},
    {28, u"m9(maj7)", u"major-minor", {Add9}},
    {2, u"m(maj7)", u"minor", {Add7}},
    {3, u"m(add9)", u"minor", {Add9}},
    {21, u"maj7#11", u"major-seventh", {Add11Sharp}},
    {36, u"13sus4", u"suspended-fourth", {Add7, Add9, Add13}},
    {39, u"aug7b9", u"augmented-seventh", {Add9Flat}},
    {40, u"aug7#9", u"augmented-seventh", {Add9Sharp}},
    {16, u"7b5#9", u"dominant", {Alter5Flat, Add9Sharp}},
    {22, u"7sus4", u"suspended-fourth", {Add7}},
    {29, u"9sus4", u"suspended-fourth", {Add7, Add9}},
    {35, u"maj13", u"major-13th", {}},
    {5, u"sus2", u"suspended-second", {}},
    {6, u"sus4", u"suspended-fourth", {}},
    {11, u"m6/9", u"minor-sixth", {Add9}},
    {17, u"7#11", u"dominant", {Add11Sharp}},
    {19, u"m7b5", u"half-diminished", {}},
    {20, u"maj7", u"major-seventh", {}},
    {25, u"maj9", u"major-ninth", {}},
    {27, u"m9b5", u"minor-ninth", {Alter5Flat}},
    {30, u"add9", u"major", {Add9}},
    {38, u"aug7", u"augmented", {Add7}},
    {41, u"aug9", u"augmented", {Add9}},
    {44, u"+7b9", u"augmented", {Add7, Add9Flat}},
    {45, u"+7#9", u"augmented", {Add7, Add9Sharp}},
    {48, u"dim7", u"diminished-seventh", {}},
    {8, u"6/9", u"major-sixth", {Add9}},
    {9, u"mb6", u"minor", {Add6Flat}},
    {13, u"7b5", u"dominant", {Alter5Flat}},
    {14, u"7b9", u"dominant", {Add9Flat}},
    {15, u"7#9", u"dominant", {Add9Sharp}},
    {24, u"9b5", u"dominant-ninth", {Alter5Flat}},
    {32, u"m11", u"minor-11th", {}},
    {34, u"m13", u"minor-13th", {Sub9, Sub11}},
    {49, u"13b9", u"dominant-13th", {Alter9Flat}},
    {37, u"aug", u"augmented", {}},
    {47, u"dim", u"diminished", {}},
    {10, u"m6", u"minor-sixth", {}},
    {18, u"m7", u"minor-seventh", {}},
    {26, u"m9", u"minor-ninth", {}},
    {31, u"11", u"dominant-11th", {}},
    {33, u"13", u"dominant-13th", {Sub5, Sub11}},
    {43, u"+7", u"augmented", {Add7}},
    {46, u"+9", u"augmented", {Add9}},
    {1, u"m", u"minor", {}},
    {7, u"6", u"major-sixth", {}},
    {12, u"7", u"dominant", {}},
    {23, u"9", u"dominant-ninth", {}},
    {42, u"+", u"augmented", {}},
};

std::u16string ChordCodeToText(int root, int code, int bass)
{
    // All three numbers index fixed tables, so they are checked before any lookup.
    CheckOrThrowExportError(root >= 0 && root < 17 && bass >= 0 && bass < 17 && code >= 0 && code < 50);
    std::u16string text = RootNames[root];
    text += Suffixes[code];
    // Compares numbers, not pitches: root 1 with code 1 and bass 2 gives C#m/Db. Root 9 with code
    // 18 and bass 4 gives Gbm7/D#.
    if (bass != root) {
        text += u"/";
        text += RootNames[bass];
    }
    return text;
}

// The first row whose suffix begins the remaining text wins, so a longer suffix has to stand above
// a shorter one that begins it. C#m7b5 with an altered root leaves m7b5, which meets row 19 before
// m7 in row 41 and m in row 47. Because only the beginning is compared, a bass such as /G after
// the suffix does no harm.
int FindChordKindRow(const std::u16string& text, bool rootAltered)
{
    // A root name is one letter, plus one character when it is altered.
    const std::size_t from = rootAltered ? 2 : 1;
    const std::u16string rest = text.size() > from ? text.substr(from) : std::u16string();
    // Row 0 has a null suffix, from which no string may be built, so the search starts at 1.
    for (int row = 1; row < MXMLChordKindRows; ++row) {
        const std::u16string suffix = MXMLChordKindTable[row].suffix;
        // Also keeps the loop below from reading past the end of the remaining text.
        if (suffix.size() > rest.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < suffix.size() && same; ++i)
            same = Fold(suffix[i]) == Fold(rest[i]);
        if (same)
            return row;
    }
    return -1;
}

void CNiffDescriptionTextGuitarChordForMXML::ReadText(const uint8_t* item, bool)
{
    present = ChordItemHasSymbol(item) ? 1 : 0;
    // Clears the text left by an earlier item. Without a symbol the root and bass fields keep
    // their old values, and WriteDirection tests present before using them.
    SetEntryText(text, u"");
    if (!present)
        return;
    int root = 0, code = 0, bass = 0;
    DecodeChordSymbolFields(item, root, code, bass);
    // ChordCodeToText checks the ranges, so it runs before root and bass index Letters and
    // Alterations.
    SetEntryText(text, ChordCodeToText(root, code, bass));
    rootStep = Letters[root];
    rootAlter = Alterations[root];
    bassStep = Letters[bass];
    bassAlter = Alterations[bass];
    chordCode = code;
}

void CNiffDescriptionTextGuitarChordForMXML::WriteDirection(CMXMLOutput& xml) const
{
    if (!present)
        return;
    // The text and rootAlter come from the same root number, so the alteration tells correctly
    // whether the root name is one or two characters long.
    int row = FindChordKindRow(Text(), rootAlter != 0);
    if (row < 0) {
        // Only code 0 may go without a matching suffix, and it becomes the plain major of row 0.
        // With another code the kind would be wrong, so the export is stopped instead.
        CheckOrThrowExportError(chordCode == 0);
        row = 0;
    }
    const MXMLChordKind& k = MXMLChordKindTable[row];
    xml.BeginElement(MXN(252));
    // MusicXML fixes the order inside a harmony: root, kind, bass, then degrees.
    xml.BeginElement(MXN(254));
    xml.WriteCharElement(MXN(255), rootStep);
    // A natural root needs no alteration element; the bass follows the same rule.
    if (rootAlter)
        xml.WriteIntElement(MXN(256), rootAlter);
    xml.EndElement(MXN(254));
    xml.WriteTextElement(MXN(253), k.kind);
    // Letter and alteration both count, so C over C# still gets a bass.
    if (bassStep != rootStep || bassAlter != rootAlter) {
        xml.BeginElement(MXN(245));
        xml.WriteCharElement(MXN(246), bassStep);
        if (bassAlter)
            xml.WriteIntElement(MXN(247), bassAlter);
        xml.EndElement(MXN(245));
    }
    // Unused slots are null. The suffix 7b5#9 fills two of the four: degree 5 altered by -1 and
    // degree 9 added with 1.
    for (const MXMLDegree* d : k.degrees) {
        if (!d)
            continue;
        xml.BeginElement(MXN(248));
        xml.WriteIntElement(MXN(251), d->value);
        // Written even when 0, unlike the root's alteration, because MusicXML requires it in each
        // degree.
        xml.WriteIntElement(MXN(249), d->alter);
        xml.WriteTextElement(MXN(250), d->type);
        xml.EndElement(MXN(248));
    }
    xml.EndElement(MXN(252));
}

void CQXReaderRelativeText::CollectTexts(CMXMLWriter& writer, bool skipStart)
{
    // Set before Run, whose callbacks need it. The pointer stays afterwards, so the writer must
    // outlive any later use of this reader.
    writer_ = &writer;
    Run(skipStart ? 1 : 0);
}

void CQXReaderRelativeText::OnText(CNiffDescriptionText& text)
{
    // Without a writer, before the first CollectTexts, the text is dropped.
    if (writer_)
        text.WriteMusicXML(*writer_);
}

void CQXReaderRelativeText::OnGuitarChord(const uint8_t* item)
{
    // The chord lives only for this call, so it is read and written out before returning.
    CNiffDescriptionTextGuitarChordForMXML chord;
    chord.ReadItem(item, TextPlacement(item), true);
    OnText(chord);
}
