// Fret grids re-fingered after a transposition: CGuitarGrid for the chord diagrams of chord-symbol
// items (six strings), CGuitarTabStaffChord for the chords of a TAB staff (its 4 or 6 strings).
// Failed checks throw CNiffWriterError.
#pragma once

#include <cstdint>

constexpr int MaxGridStrings = 6;
// Highest pitch a string may sound, in semitones above the lowest open string.
constexpr int HighestGridPitch = 48;

class CGuitarGrid {
public:
    explicit CGuitarGrid(int strings = MaxGridStrings);
    virtual ~CGuitarGrid() = default;
    CGuitarGrid(const CGuitarGrid&) = default;
    CGuitarGrid& operator=(const CGuitarGrid& other);   // string counts must agree

    virtual CGuitarGrid* Clone() const;   // a heap copy the caller owns
    // Diagrams: the item is a chord-symbol item with its diagram present.
    virtual void WriteToItem(uint8_t* item, int baseFret, int staff);
    virtual void ReadFromItem(const uint8_t* item);

    // Adds `semitones` to every played string and finds a playable fingering; answers the base
    // fret of the new fingering (frets base + 1 .. base + 5 and open strings).
    int Refinger(int semitones);

    double SpreadCost() const;
    double Cost() const;
    CGuitarGrid BestStringShift() const;
    CGuitarGrid ShiftStrings(int offset) const;
    int BaseFret() const;
    void DropUnplayable();
    void DropOutsideWindow(int baseFret);
    CGuitarGrid PlaceSpareNotes(int baseFret) const;

    // Pitch of a played string: fret + the open string's pitch.
    int PitchOfString(int string) const;
    static int OpenStringPitch(int string);

    int stringCount;
    int32_t frets[MaxGridStrings] = {};
    uint8_t played[MaxGridStrings] = {};
    int32_t spares[MaxGridStrings] = {};
    int32_t spareCount = 0;
    uint8_t valid = 1;

protected:
    void MoveToSpares(int string);
    bool HasNegativeFret() const;
    int PlayedCount() const;
    int GapCount() const;
    // The lowest and highest played strings; both -1 when none is played.
    void PlayedSpan(int& lo, int& hi) const;

private:
    CGuitarGrid PlaceSpares(int baseFret, bool topLevel);
};

class CGuitarTabStaffChord : public CGuitarGrid {
public:
    explicit CGuitarTabStaffChord(int strings);
    CGuitarGrid* Clone() const override;
    // Rebuilds the TAB chord in the staff's stream; the item may change length (the rest of the
    // stream and the page starts of the staff move with it).
    void WriteToItem(uint8_t* item, int baseFret, int staff) override;
    void ReadFromItem(const uint8_t* item) override;
};
