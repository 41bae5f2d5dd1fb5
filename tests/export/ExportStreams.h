// Test helpers: item bytes for small staff streams, and installing them as the score's staves.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace exporttest {

using Bytes = std::vector<uint8_t>;

struct Head {
    int step;         // 0 on the bottom line (or the fret on a TAB staff)
    int accidental = 0; // stored code 0-7 (or the string on a TAB staff)
};

struct ChordSpec {
    int code = 5;
    int dots = 0;
    int voice = 0;
    std::vector<Head> heads{{4}};
    bool sharesStart = false, grace = false, inBeam = false, startsBeam = false, stemDown = false;
    bool cue = false;
    int style = 0, mark = 0, articulation = 0;
};

Bytes Chord(const ChordSpec& c);
// A one-head quarter-note-style chord.
Bytes Note(int code, int step = 4, int voice = 0, int dots = 0);
Bytes Rest(int code, int voice = 0, int dots = 0, bool sharesStart = false, bool invisible = false);
Bytes MultiBarRest(int bars, int voice = 0);
Bytes Bar(uint8_t kind = 0);
Bytes SystemBreak();
Bytes PageBreak();
Bytes End();
Bytes Clef(int type, int octave = 0);
Bytes Key(int count, bool sharps, bool passedOver = false);
Bytes Time(int numerator, int denominator, bool symbol = false);
Bytes Tuplet(int span128, int voice, int number, int unitDenominator, bool bracket = false);
Bytes Slur(int span128, int voice = 0);
Bytes Tie();
Bytes Spanner(int kind, uint8_t byte3);
// A text item of `kind` with its header bytes and 8-bit characters (format version below 3) or
// 16-bit ones (from 3), as FileFormatVersion says.
Bytes Text(int kind, const Bytes& header, const std::u16string& text = u"");
Bytes Hairpin(bool crescendo, int x1, int spread);

Bytes Join(std::initializer_list<Bytes> parts);

// Resets the score's streams and staff tables and installs `staves` as staves 1, 2, ...; stream 0
// gets a bare end item. Staff attributes: 5 lines, not TAB.
void InstallStaves(const std::vector<Bytes>& staves, int formatVersion = 5);
// Staff attributes after InstallStaves.
void SetStaffLines(int staff, int lines, bool tab = false, bool small = false);
void SetStaffName(int staff, const std::u16string& name);
void SetBaseStream(const Bytes& bytes);
const uint8_t* StaffStream(int staff);
void ClearScore();

} // namespace exporttest
