/*
 * Turns numeric chord codes into text: two lookups index constant tables, giving an empty string
 * for codes outside them, and a third function joins their results in a per-thread buffer.
 */
#include "reading/interpretation/ChordSymbolNames.h"

namespace {
// The index is the root code that ParseChordRoot returns, so the order must match the codes in
// kRoots.
const TCHAR* const RootNames[17] = {u"C", u"C#", u"Db", u"D", u"D#", u"Eb", u"E", u"F", u"F#",
                                    u"Gb", u"G", u"G#", u"Ab", u"A", u"A#", u"Bb", u"B"};
const TCHAR* const QualityNames[50] = {
    u"", u"m", u"m(maj7)", u"m(add9)", u"5", u"sus2", u"sus4", u"6", u"6/9", u"mb6", u"m6", u"m6/9", u"7",
    u"7b5", u"7b9", u"7#9", u"7b5#9", u"7#11", u"m7", u"m7b5", u"maj7", u"maj7#11", u"7sus4", u"9", u"9b5",
    u"maj9", u"m9", u"m9b5", u"m9(maj7)", u"9sus4", u"add9", u"11", u"m11", u"13", u"m13", u"maj13",
    u"13sus4", u"aug", u"aug7", u"aug7b9", u"aug7#9", u"aug9", u"+", u"+7", u"+7b9", u"+7#9", u"+9", u"dim",
    u"dim7", u"13b9"};
// Per thread: the reading task writes chord texts while the renderer draws them on the main thread.
thread_local TCHAR chordText[32];

// Copies s from index at and returns the new end; stopping at 31 keeps the last element for the
// terminator.
int append(int at, const TCHAR* s)
{
    while (*s && at < 31) chordText[at++] = *s++;
    return at;
}
}

const TCHAR* ChordRootName(int root) { return root >= 0 && root < 17 ? RootNames[root] : u""; }
const TCHAR* ChordQualityName(int quality) { return quality >= 0 && quality < 50 ? QualityNames[quality] : u""; }

const TCHAR* chordCodeToText(int root, int quality, int bass)
{
    int at = append(0, ChordRootName(root));
    at = append(at, ChordQualityName(quality));
    // Codes 0, 18 and 5 give "Cm7/Eb"; with bass 0 the result is "Cm7".
    if (bass != root) {
        at = append(at, u"/");
        at = append(at, ChordRootName(bass));
    }
    chordText[at] = 0;
    return chordText;
}
