// Re-fingering of fret grids: move every note by the interval, shift the chord across strings when
// it no longer fits the hand, keep the frets within a five-fret window above a base fret, and put
// the notes that fell out back on free strings inside the chord where that is cheaper.
#include "score/TransposeGuitarGrid.h"

#include "export/ChordItems.h"
#include "export/ExportError.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/StaveStreams.h"

#include <cstring>
#include <vector>

namespace {

// Guards the diagram calls, which need a chord symbol with its full payload; a null item answers
// false before it is decoded.
bool IsChordSymbol(const uint8_t* item)
{
    TextItem t;
    return item && DecodeText(item, FileFormatVersion, t) && t.kind == TextChordSymbol && t.payloadLength >= 7;
}

} // namespace

CGuitarGrid::CGuitarGrid(int strings) : stringCount(strings)
{
    CheckOrThrowExportError(strings > 0 && strings <= MaxGridStrings);
}

CGuitarGrid& CGuitarGrid::operator=(const CGuitarGrid& other)
{
    if (this == &other)
        return *this;
    // The string count is not copied, so grids of different size cannot be assigned to each other.
    CheckOrThrowExportError(stringCount == other.stringCount);
    valid = other.valid;
    spareCount = other.spareCount;
    std::memcpy(spares, other.spares, sizeof spares);
    std::memcpy(frets, other.frets, sizeof frets);
    std::memcpy(played, other.played, sizeof played);
    return *this;
}

// The copy is allocated with new and belongs to the caller.
CGuitarGrid* CGuitarGrid::Clone() const { return new CGuitarGrid(*this); }

// Pitches are semitones above the open lowest string, in standard guitar tuning. A grid with fewer
// strings uses the first entries.
int CGuitarGrid::OpenStringPitch(int string)
{
    static const int Open[MaxGridStrings] = {0, 5, 10, 15, 19, 24};
    CheckOrThrowExportError(string >= 0 && string < MaxGridStrings);
    return Open[string];
}

int CGuitarGrid::PitchOfString(int string) const { return frets[string] + OpenStringPitch(string); }

// Frets of unplayed strings may hold stale numbers, so they are skipped here and in the other
// sums.
bool CGuitarGrid::HasNegativeFret() const
{
    for (int s = 0; s < stringCount; ++s)
        if (played[s] && frets[s] < 0)
            return true;
    return false;
}

int CGuitarGrid::PlayedCount() const
{
    int n = 0;
    for (int s = 0; s < stringCount; ++s)
        n += played[s] ? 1 : 0;
    return n;
}

// Both ends stay -1 when nothing is played; callers test lo for that.
void CGuitarGrid::PlayedSpan(int& lo, int& hi) const
{
    lo = hi = -1;
    for (int s = 0; s < stringCount; ++s)
        if (played[s]) {
            if (lo < 0)
                lo = s;
            hi = s;
        }
}

// Counts silent strings strictly inside the chord: strings 0, 2 and 5 played leave 1, 3 and 4, so
// 3 gaps.
int CGuitarGrid::GapCount() const
{
    int lo, hi;
    PlayedSpan(lo, hi);
    int gaps = 0;
    for (int s = lo + 1; lo >= 0 && s < hi; ++s)
        gaps += played[s] ? 0 : 1;
    return gaps;
}

// Saves the pitch, not the fret, because the note may return on another string.
void CGuitarGrid::MoveToSpares(int string)
{
    if (!played[string])
        return;
    CheckOrThrowExportError(spareCount < stringCount);
    spares[spareCount++] = PitchOfString(string);
    played[string] = 0;
}

// Open strings cost nothing. Frets 1 and 3 have mean 2 and squares 2, so the cost is 5 * 2 + 2 * 2
// + 20 * 2 = 54.
double CGuitarGrid::SpreadCost() const
{
    double sum = 0;
    int n = 0;
    for (int s = 0; s < stringCount; ++s)
        if (played[s] && frets[s] != 0) {
            sum += frets[s];
            ++n;
        }
    if (n == 0)
        return 0;
    const double mean = sum / n;
    double squares = 0;
    for (int s = 0; s < stringCount; ++s)
        if (played[s] && frets[s] != 0)
            squares += (frets[s] - mean) * (frets[s] - mean);
    return 5 * mean + 2 * squares + 20.0 * n;
}

// Lower is better. Gaps weigh heaviest; the +1 in the divisor keeps a grid with no played notes
// from dividing by zero. Three notes and two spares add 60 * 3 / 4 + 40 = 85.
double CGuitarGrid::Cost() const
{
    return 100.0 * GapCount() + 60.0 * (spareCount + 1) / (PlayedCount() + 1) + 20.0 * spareCount + SpreadCost();
}

// These notes are removed outright and do not become spares. A negative fret whose pitch is still
// in range stays, for BestStringShift to resolve.
void CGuitarGrid::DropUnplayable()
{
    for (int s = 0; s < stringCount; ++s)
        if (played[s]) {
            const int pitch = PitchOfString(s);
            if (pitch > HighestGridPitch || pitch < 0)
                played[s] = 0;
        }
}

// Pitches are kept and frets recomputed: string 1, fret 2 is pitch 7, which one string lower is
// fret 7. Notes shifted off the edge become spares.
CGuitarGrid CGuitarGrid::ShiftStrings(int offset) const
{
    CGuitarGrid out(*this);
    for (int s = 0; s < stringCount; ++s)
        out.played[s] = 0;
    for (int s = 0; s < stringCount; ++s) {
        if (!played[s])
            continue;
        const int to = s + offset;
        const int pitch = PitchOfString(s);
        if (to < 0 || to >= stringCount) {
            CheckOrThrowExportError(out.spareCount < stringCount);
            out.spares[out.spareCount++] = pitch;
            continue;
        }
        out.played[to] = 1;
        out.frets[to] = pitch - OpenStringPitch(to);
    }
    return out;
}

CGuitarGrid CGuitarGrid::BestStringShift() const
{
    int lo, hi;
    PlayedSpan(lo, hi);
    CGuitarGrid best(*this);
    double bestCost = best.Cost();
    if (lo >= 0) {
        // The range reaches one string past each edge. With strings 1 to 4 of six played, it runs
        // from -2 to 2.
        for (int offset = -(lo + 1); offset <= stringCount - hi; ++offset) {
            if (offset == 0)
                continue;
            const CGuitarGrid trial = ShiftStrings(offset);
            if (trial.HasNegativeFret())
                continue;
            const double cost = trial.Cost();
            // While the best grid still has a negative fret, the next playable trial replaces it
            // at whatever cost.
            if (best.HasNegativeFret() || cost < bestCost) {
                best = trial;
                bestCost = cost;
            }
        }
    }
    // Throws when no shift gives a playable grid.
    CheckOrThrowExportError(!best.HasNegativeFret());
    return best;
}

int CGuitarGrid::BaseFret() const
{
    if (PlayedCount() == 0)
        return 0;
    int hi = 0, lo = 32;
    for (int s = 0; s < stringCount; ++s)
        if (played[s] && frets[s] != 0) {
            if (frets[s] > hi)
                hi = frets[s];
            if (frets[s] < lo)
                lo = frets[s];
        }
    // The window covers base + 1 to base + 5. Frets 7 and 9 give 4, so 5 to 9. Frets 2 and 9 do
    // not fit together and give 1, keeping the low note.
    int base = hi - 5 < lo ? hi - 5 : lo - 1;
    if (base < 0)
        base = 0;
    if (base > 15)
        base = 15;
    return base;
}

// Testing the upper edge is enough, since BaseFret puts the base below the lowest fretted note.
void CGuitarGrid::DropOutsideWindow(int baseFret)
{
    for (int s = 0; s < stringCount; ++s) {
        if (!played[s])
            continue;
        CheckOrThrowExportError(frets[s] >= 0);
        if (frets[s] > baseFret + 5)
            MoveToSpares(s);
    }
}

CGuitarGrid CGuitarGrid::PlaceSpareNotes(int baseFret) const
{
    CGuitarGrid work(*this);
    return work.PlaceSpares(baseFret, true);
}

// At the top level the best grid is a copy; below it the grid being extended is itself the best,
// so a cheaper completion replaces it and the later trials of the level start from it.
CGuitarGrid CGuitarGrid::PlaceSpares(int baseFret, bool topLevel)
{
    CGuitarGrid kept(*this);
    CGuitarGrid& best = topLevel ? kept : *this;
    // Only strings inside the chord are candidates. Each deeper call has one spare less, so the
    // recursion ends.
    std::vector<int> gaps;
    int lo, hi;
    PlayedSpan(lo, hi);
    for (int s = lo + 1; lo >= 0 && s < hi; ++s)
        if (!played[s])
            gaps.push_back(s);
    for (int g : gaps) {
        for (int i = 0; i < spareCount; ++i) {
            // A completion may have filled this string meanwhile; a note is never played over another.
            if (played[g])
                break;
            CGuitarGrid trial(*this);
            const int fret = spares[i] - OpenStringPitch(g);
            trial.played[g] = 1;
            trial.frets[g] = fret;
            for (int k = i; k + 1 < trial.spareCount; ++k)
                trial.spares[k] = trial.spares[k + 1];
            --trial.spareCount;
            // An open string is allowed whatever the base fret; other frets must lie in the
            // window, which also excludes negative ones.
            if (fret != 0 && (fret < baseFret + 1 || fret > baseFret + 5))
                continue;
            const CGuitarGrid done = trial.PlaceSpares(baseFret, false);
            if (done.Cost() < best.Cost())
                best = done;
        }
    }
    return best;
}

// Transposes in place and returns the base fret of the final window. Notes that find no string
// remain among the spares.
int CGuitarGrid::Refinger(int semitones)
{
    const double spread0 = SpreadCost();
    for (int s = 0; s < stringCount; ++s)
        if (played[s])
            frets[s] += semitones;
    DropUnplayable();
    bool fretted = false, allHigh = true;
    for (int s = 0; s < stringCount; ++s)
        if (played[s] && frets[s] != 0) {
            fretted = true;
            if (frets[s] < 5)
                allHigh = false;
        }
    // Looks for another string set when the fretted notes all lie at fret 5 or above, a fret is
    // negative, or the spread cost has risen.
    if ((fretted && allHigh) || HasNegativeFret() || SpreadCost() > spread0)
        *this = BestStringShift();
    int base = BaseFret();
    DropOutsideWindow(base);
    // Dropping notes can lower the base: frets 2 and 9 give base 1, and once 9 is gone fret 2
    // alone gives 0.
    base = BaseFret();
    DropOutsideWindow(base);
    *this = PlaceSpareNotes(base);
    return base;
}

void CGuitarGrid::ReadFromItem(const uint8_t* item)
{
    CheckOrThrowExportError(stringCount == MaxGridStrings && IsChordSymbol(item));
    int32_t values[MaxGridStrings];
    bool present[MaxGridStrings];
    int32_t base = 0;
    DecodeDiagram(item, values, present, base);
    spareCount = 0;
    for (int s = 0; s < MaxGridStrings; ++s) {
        played[s] = present[s];
        // Stored frets are relative to the base, but 0 means open and must not be shifted: value 2
        // with base 4 is fret 6.
        frets[s] = present[s] && values[s] != 0 ? values[s] + base : 0;
    }
}

// Reverses ReadFromItem and needs the base fret the grid was fitted to. Spares are not written.
void CGuitarGrid::WriteToItem(uint8_t* item, int baseFret, int)
{
    CheckOrThrowExportError(stringCount == MaxGridStrings && IsChordSymbol(item));
    int32_t values[MaxGridStrings];
    bool present[MaxGridStrings];
    for (int s = 0; s < MaxGridStrings; ++s) {
        present[s] = played[s];
        values[s] = played[s] && frets[s] != 0 ? frets[s] - baseFret : 0;
    }
    EncodeDiagram(item, values, present, baseFret);
}

CGuitarTabStaffChord::CGuitarTabStaffChord(int strings) : CGuitarGrid(strings)
{
    CheckOrThrowExportError(strings == 4 || strings == 6);
}

CGuitarGrid* CGuitarTabStaffChord::Clone() const { return new CGuitarTabStaffChord(*this); }

// Tab frets are taken as decoded, without a base fret. Style 0 clears valid; another style leaves
// it as it was.
void CGuitarTabStaffChord::ReadFromItem(const uint8_t* item)
{
    CheckOrThrowExportError(item && StreamItemClassOf(item[0]) == ItemClassNote);
    bool present[MaxGridStrings];
    int32_t style = 1;
    DecodeTabChord(item, frets, present, stringCount, style);
    for (int s = 0; s < stringCount; ++s)
        played[s] = present[s];
    spareCount = 0;
    if (style == 0)
        valid = 0;
}

void CGuitarTabStaffChord::WriteToItem(uint8_t* item, int, int staff)
{
    // Re-fingering never adds notes, so the item never grows and the stream block stays where the
    // reader walking it expects it.
    CheckOrThrowExportError(item && PlayedCount() <= (item[0] >> 3));
    bool present[MaxGridStrings];
    for (int s = 0; s < stringCount; ++s)
        present[s] = played[s];
    EncodeTabChord(item, frets, present, stringCount, PlayedCount(), staff);
}
