// The reading options of the settings that interpretation reads, filled by the application shell
// from the settings store at start-up; the stages read them from here.
#pragma once

#include <cstdint>

constexpr int kReadTextTypeCount = 32;

struct ReadingOptions {
    bool advancedCorrection = true;     // "Advanced Correction"
    bool readInOneVoiceOnly = false;    // "Read in one voice only"
    bool bracketTuplets = true;         // "Bracket tuplets"
    bool readSlursHairpinsTies = true;  // "Read slurs, hairpins and ties"
    bool readGuitarFrames = true;       // "Read guitar frames"
    bool readText = true;               // "Read text"
    bool readTextTypes[kReadTextTypeCount] = {};  // "Read text type %d"
    bool transposingStaves = false;     // "Transposing staves"
    bool readSmallNotes = true;         // "Read small notes"
    bool readArticulation = true;       // "Read articulation"
    bool readHandwrittenMusic = false;  // "Read handwritten music"
    ReadingOptions();
};

ReadingOptions& ReadOptions();
void ResetReadingOptions();
// Whether texts of a type code are read: code - 1 is the index of its "Read text type %d" setting;
// codes without a setting are always read.
bool ReadsTextType(int code);
