// What the small creation dialogs remember between openings, how they read the selected item when
// they open, and what their OK does with the values of their controls. The windows only show the
// values and hand the controls' states back.
#pragma once

#include <cstdint>
#include <string>

#include "ChordDiagram.h"

// The leading decimal integer (optional sign) of the first `limit` characters; no digits: 0.
int32_t ReadDialogNumber(const std::u16string& text, std::size_t limit = 7);

// Reverb: the MIDI writer's switch and depth. Presets in the radio order dead, small room, large
// room, concert hall, church, cathedral; radio 6 is the typed percentage.
constexpr int ReverbOtherRadio = 6;
extern const int ReverbPresetPercent[6];
int ReverbLevelOfPercent(int32_t percent);   // clamped to 0-127
int ReverbPercentOfLevel(int32_t level);
extern std::u16string ReverbPercentText;
struct ReverbOpening {
    bool useReverb;
    int radio;
    std::u16string text;
};
ReverbOpening ReverbDialogOpen();
// radio -1: none on, the level stays.
void ReverbDialogOK(bool useReverb, int radio, const std::u16string& otherText);

// Time signature: radios in this order; the custom one takes the pop-ups' titles.
enum TimeSigRadio { TimeSig22, TimeSig24, TimeSig34, TimeSig44, TimeSig68, TimeSigC44, TimeSigC22, TimeSigCustom };
struct TimeSigMemory {
    std::u16string top, bottom;
    bool remembered = false;
    bool hidden = false;
};
extern TimeSigMemory TimeSigRemembered;
int TimeSigDenominatorCode(int32_t denominator);   // -1 unless 1, 2, 4 ... 128
struct TimeSigOpening {
    int radio;
    std::u16string top, bottom;
    bool hidden;
};
TimeSigOpening TimeSigDialogOpen();
// false: beeped, the dialog stays open.
bool TimeSigDialogOK(int radio, int32_t top, int32_t bottom, bool hidden);

// Key signature: count 0-7 of flats or sharps.
extern int32_t KeySigRememberedCount;
extern bool KeySigRememberedSharps;
void KeySigDialogOpen();   // takes the selected key signature into the remembered choice
bool KeySigDialogOK(const std::u16string& text, bool flatOn);   // false: out of range, stays open

// Fingering: pop-up items of the five finger positions of a record.
void FingeringDialogItems(const uint8_t* record, int items[5]);
void FingeringDialogWrite(uint8_t* record, const int items[5]);
void FingeringDialogOK(const int items[5]);   // into the edited record, then stored

// Tuplet: "n" or "n:m".
extern int32_t TupletRememberedNumber;
extern bool TupletRememberedBracket;
struct TupletNumbers {
    int32_t n, m;
};
TupletNumbers ParseTupletText(const std::u16string& text);
void TupletDialogOK(const std::u16string& text, bool bracket);
void TupletDialogApplyToAll(bool bracket);

// Bar rest: the count of a multi-bar rest.
extern int32_t BarRestRememberedCount;
int32_t BarRestDialogOpen();
bool BarRestDialogOK(const std::u16string& text);   // false: beeped, stays open

// Clef: the table row; OK sets the score editor's RewriteNotes, which its stores read.
extern int32_t ClefRememberedRow;
int32_t ClefDialogOpen();
void ClefDialogOK(int32_t row, bool rewrite);

// Symbol: the code of each of the nine rows.
extern const int32_t SymbolDialogCodes[9];
extern const char* const SymbolDialogImages[9];
extern const char* const ClefDialogImages[17];
void SymbolDialogOK(int32_t row);

// Resets every remembered choice to its start value (for tests).
void ResetDialogChoices();

// Chord diagram dialog: the diagram being edited and the placing flag kept from its opening.
extern GuitarFrame ChordDialogFrame;
extern bool ChordDialogSavedPlacing;
struct ChordDialogOpening {
    int key, type, bass;
    bool showSymbol, showDiagram;
    bool cancelHidden;   // a new chord being placed must be confirmed
};
ChordDialogOpening ChordDiagramDialogOpen();   // from the edited record
void ChordDiagramDialogOK(bool showSymbol, int key, int type, int bass, bool showDiagram);
