// Chord symbols and chord diagrams of kind-14 text items as NIFF text descriptions: the chord
// text (root, suffix, "/" bass) and the six-character fret text of a guitar diagram.
#pragma once

#include "export/TextDescriptions.h"

extern const char16_t* const NiffChordRootNames[17];
extern const char16_t* const NiffChordSuffixes[50]; // by chord code; 0 has none

// Root, chord code and bass of a kind-14 item (the fields are not range-checked here).
void DecodeChordSymbolFields(const uint8_t* item, int& root, int& code, int& bass);

class CNiffDescriptionTextGuitarChord : public CNiffDescriptionTextRelative {
public:
    void ReadText(const uint8_t* item, bool filter) override;
    bool UsesStringTable() const override { return present != 0; }
    void WriteNiffChunk() const override;
    uint8_t present = 0;
};

class CNiffDescriptionTextGuitarGrid : public CNiffDescriptionTextRelative {
public:
    void ReadText(const uint8_t* item, bool filter) override;
    void WriteNiff() const override { WriteNiffChunk(); }
    void WriteNiffChunk() const override;
    uint8_t stringCount = 6, fretCount = 6;
};
