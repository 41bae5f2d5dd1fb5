// What the MusicXML writer collects after a note: the relative texts up to the next symbol, each
// written as a direction, and chord symbols written as harmony elements (table of chord kinds).
#pragma once

#include "export/ChordSymbols.h"
#include "export/LookAheadReaders.h"

#include <string>

class CMXMLWriter;

struct MXMLDegree {
    int32_t value;
    int32_t alter;
    const TCHAR* type;
};

struct MXMLChordKind {
    int32_t code;
    const TCHAR* suffix; // null in row 0
    const TCHAR* kind;
    const MXMLDegree* degrees[4];
};

constexpr int MXMLChordKindRows = 52;
extern const MXMLChordKind MXMLChordKindTable[MXMLChordKindRows];

// The chord symbol as the score shows it: root name, suffix, and "/" bass when it differs.
std::u16string ChordCodeToText(int root, int code, int bass);
// The row of the kind table whose suffix begins the text after the root name; -1 for none.
int FindChordKindRow(const std::u16string& text, bool rootAltered);

class CNiffDescriptionTextGuitarChordForMXML : public CNiffDescriptionTextGuitarChord {
public:
    void ReadText(const uint8_t* item, bool filter) override;
    void WriteDirection(CMXMLOutput& xml) const override;
    TCHAR rootStep = u'C';
    int32_t rootAlter = 0;
    TCHAR bassStep = u'C';
    int32_t bassAlter = 0;
    int32_t chordCode = 0;
};

class CQXReaderRelativeText : public CQXReaderSpecificText {
public:
    // Writes every text between the start item (passed over unless skipStart is false) and the
    // next symbol.
    void CollectTexts(CMXMLWriter& writer, bool skipStart = true);
    void OnText(CNiffDescriptionText& text) override;
    void OnGuitarChord(const uint8_t* item) override;
    void OnGuitarGrid(const uint8_t*) override {}

private:
    CMXMLWriter* writer_ = nullptr;
};
