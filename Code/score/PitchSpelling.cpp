// Pitch spelling by key: one table of steps and accidentals per pitch class.
#include "score/PitchSpelling.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Turns a pitch number into a letter position on the staff plus an accidental, for a key given as
// a signed count of sharps (positive) or flats (negative). The spelling chosen from pitch class
// and key feeds both the staff step and the accidental, so the two agree when a caller passes the
// same pitch and key to each. Transposition instead picks the new accidental first, then corrects
// the C major step to the letter that accidental needs. No state is kept between calls.
struct Spelling {
    int step;        // A = 8 ... G = 14; the G of the block below A is 7
    int accidental;  // -2 .. 2
};

constexpr int C = 10, D = 11, E = 12, F = 13, G = 14, A = 8, B = 9;

// Expects pc in 0..11, since it indexes K0 directly. Enharmonic choices depend on the number of
// signature accidentals: pitch class 0 is C up to three sharps and B sharp from four.
Spelling SpellPitchClass(int pc, int key)
{
    const int n = key < 0 ? -key : key;
    if (key == 0) {
        static const Spelling K0[12] = {{C, 0}, {C, 1}, {D, 0}, {E, -1}, {E, 0}, {F, 0},
                                        {F, 1}, {G, 0}, {7, 1}, {A, 0}, {B, -1}, {B, 0}};
        return K0[pc];
    }
    if (key > 0) {
        switch (pc) {
        case 0: return n >= 4 ? Spelling{B, 1} : Spelling{C, 0};
        case 1: return {C, 1};
        case 2: return n == 6 ? Spelling{C, 2} : Spelling{D, 0};
        case 3: return {D, 1};
        case 4: return {E, 0};
        case 5: return n >= 3 ? Spelling{E, 1} : Spelling{F, 0};
        case 6: return {F, 1};
        case 7: return n == 5 ? Spelling{F, 2} : Spelling{G, 0};
        case 8: return {7, 1};
        case 9: return n == 7 ? Spelling{7, 2} : Spelling{A, 0};
        case 10: return n <= 1 ? Spelling{B, -1} : Spelling{A, 1};
        default: return {B, 0};
        }
    }
    switch (pc) {
    case 0: return {C, 0};
    case 1: return n == 1 ? Spelling{C, 1} : Spelling{D, -1};
    case 2: return {D, 0};
    case 3: return {E, -1};
    case 4: return n >= 5 ? Spelling{F, -1} : Spelling{E, 0};
    case 5: return {F, 0};
    case 6: return n <= 2 ? Spelling{F, 1} : Spelling{G, -1};
    case 7: return {G, 0};
    case 8: return {A, -1};
    case 9: return {A, 0};
    case 10: return {B, -1};
    default: return n >= 4 ? Spelling{C, -1} : Spelling{B, 0};
    }
}

int PitchClass(int pitch)
{
    const int pc = pitch % 12;
    return pc < 0 ? pc + 12 : pc;
}

int ClefStepOffset(int clef)
{
    static const int Offsets[9] = {0, -2, 0, 2, 4, 6, 8, 10, 12};
    return clef >= 0 && clef <= 8 ? Offsets[clef] : 0;
}

int OctaveStepOffset(int octave)
{
    switch (octave) {
    case 1: return 7;
    case 2: return -7;
    case 3: return 14;
    case 4: return -14;
    default: return 0;
    }
}

bool IsNaturalInC(int pc)
{
    return SpellPitchClass(pc, 0).accidental == 0;
}

} // namespace

int FoldStaffStep(int s)
{
    if (s >= 1 && s <= 31)
        return s;
    if (s <= 0) {
        // The remainder here is -6 to 0, so adding 7 gives 1 to 7: -3 becomes 4, and 0 becomes 7.
        int m = s % 7;
        if (m <= 0)
            m += 7;
        return m;   // 1..7, same step mod 7
    }
    while (s > 31)
        s -= 7;
    return s;
}

int PitchToStaffStep(int pitch, int key, int clef, int octave)
{
    const Spelling sp = SpellPitchClass(PitchClass(pitch), int(int8_t(key)));
    // Blocks of seven steps start at pitch class 8, which is why G sharp uses step 7 and A flat
    // step 8. With clef and octave 0, pitch 67 gives 14 + 28 - 28 = 14, and 68 as G sharp gives 7
    // + 35 - 28 = 14, the same line or space.
    return sp.step + ClefStepOffset(clef) + OctaveStepOffset(octave) + 7 * ((pitch - 8) / 12) - 28;
}

int KeyAccidentalOfPitch(int pitch, int key)
{
    // The cast reads the key as a signed byte, so 255 means one flat.
    return SpellPitchClass(PitchClass(pitch), int(int8_t(key))).accidental;
}

// Only whether the accidental is zero matters, not its sign. With two sharps, pitch 66 with an
// accidental is in the scale, while 65 without one is not, because the signature raises F.
bool IsPitchInKeyScale(int pitch, int accidental, int key)
{
    key = int(int8_t(key));
    if (key == 0)
        return accidental == 0;
    const int n = key < 0 ? -key : key;
    if (n > 7)
        return true;
    // The pitch classes of the naturals the signature alters, in the order it adds them.
    static const int SharpNaturals[7] = {5, 0, 7, 2, 9, 4, 11};   // F C G D A E B
    static const int FlatNaturals[7] = {11, 4, 9, 2, 7, 0, 5};    // B E A D G C F
    const int* order = key > 0 ? SharpNaturals : FlatNaturals;
    const int pc = PitchClass(pitch);
    bool altered = false;
    if (accidental == 0) {
        for (int i = 0; i < n; ++i)
            if (order[i] == pc)
                altered = true;
        return !altered;
    }
    // A note the signature alters, by its sounding pitch class (naturals moved a semitone).
    for (int i = 0; i < n; ++i)
        if (PitchClass(order[i] + (key > 0 ? 1 : -1)) == pc)
            altered = true;
    return altered;
}

int ChooseTransposedAccidental(int pitch, int accidental, int s)
{
    const int newPitch = pitch + s;
    const int n = PitchClass(newPitch);
    const bool black = !IsNaturalInC(n);
    if (s % 12 == 0)
        return accidental;
    const int d = s % 12;
    // Odd shifts below a fifth and even ones above it reverse direction, following the circle of
    // fifths: up 1 leans to flats, up 2 to sharps, up 8 to flats.
    int direction = ((s & 1) && std::abs(d) < 7) ? -s : s;
    if (!((s & 1) || std::abs(direction % 12) < 7))
        direction = -direction;
    const bool flatward = direction < 0;
    const bool n05 = n == 0 || n == 5;
    const bool n411 = n == 4 || n == 11;
    switch (accidental) {
    case 0: return black ? (flatward ? -1 : 1) : 0;
    case 1:
        if (flatward)
            return (black || n05) ? 1 : 0;
        return (!black && !n05) ? 2 : 1;
    case 2: return (!black && !n05) ? 2 : 1;
    case -1:
        if (flatward)
            return (black || n411) ? -1 : -2;
        return (black || n411) ? -1 : 0;
    case -2: return (!black && !n411) ? -2 : -1;
    default: return accidental;
    }
}

int TransposedStaffStep(int pitch, int accidental, int s, int clef, int octave)
{
    // The correction must precede folding, or a step of 31 could become 32. Pitch 60 moved up 1
    // starts as C sharp, step 10; the chosen flat makes it D flat, step 11.
    int f = PitchToStaffStep(pitch + s, 0, clef, octave);
    const int a = ChooseTransposedAccidental(pitch, accidental, s);
    const int n = PitchClass(pitch + s);
    switch (a) {
    case -1:
        if (n == 1 || n == 4 || n == 6 || n == 8 || n == 11)
            f += 1;
        break;
    case -2: f += 1; break;
    case 1:
        if (n == 0 || n == 3 || n == 5 || n == 10)
            f -= 1;
        break;
    case 2: f -= 1; break;
    default: break;
    }
    return FoldStaffStep(f);
}

int SpelledStaffStep(int pitch, int key, int clef, int octave)
{
    return FoldStaffStep(PitchToStaffStep(pitch, key, clef, octave));
}
