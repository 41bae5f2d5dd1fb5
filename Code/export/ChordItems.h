// Field codecs of the chord-symbol/diagram text item (class 7, kind 14) and of the TAB chord (a
// class-4 item on a TAB staff). The encoders rewrite the items in place; every bad value is the
// export error.
#pragma once
#include <cstdint>

// Root and bass are pitch codes 0-16 (C, C#, Db, D, D#, Eb, E, F, F#, Gb, G, G#, Ab, A, A#, Bb, B);
// the quality is the 6-bit chord-suffix code.
void DecodeChordSymbol(const uint8_t* item, int32_t& root, int32_t& bass, int32_t& quality);
void EncodeChordSymbol(uint8_t* item, int32_t root, int32_t bass, int32_t quality);
// The codes as letters (0-6, C = 0) and alterations.
void ChordSymbolLetters(const uint8_t* item, int32_t& rootLetter, int32_t& rootAlteration,
                        int32_t& bassLetter, int32_t& bassAlteration, int32_t& quality);
// The 16-bit letters of the pitch codes: "CCDDDEEFFGGGAAABB".
extern const char16_t ChordCodeLetters[18];

// Six string values (a stored 7 is reported as 0 with present false) and the base value 0-15.
void DecodeDiagram(const uint8_t* item, int32_t values[6], bool present[6], int32_t& base);
// The item must have its diagram bit; each present value below 8 (absent ones are written as 7).
void EncodeDiagram(uint8_t* item, const int32_t values[6], const bool present[6], int32_t base);

// stringCount 4 or 6. `style` is set to 0 when the chord's notehead style is 1.
void DecodeTabChord(const uint8_t* item, int32_t frets[], bool present[], int32_t stringCount, int32_t& style);
// Rewrites the TAB chord at `item` in `staff`'s score stream with the present strings' frets,
// growing or shrinking the stream and moving that staff's later page starts. The stream block may
// move when it grows: the answer is the item's address afterwards.
uint8_t* EncodeTabChord(uint8_t* item, const int32_t frets[], const bool present[], int32_t stringCount,
                        int32_t noteCount, int32_t staff);
