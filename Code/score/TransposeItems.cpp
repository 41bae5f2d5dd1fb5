// Item rewrites of the transposer, one item at a time.
#include "score/TransposeItems.h"

#include "export/ChordItems.h"
#include "export/ExportError.h"
#include "score/StaveStreams.h"
#include "score/TransposeGuitarGrid.h"

namespace {

// Codes 1 to 5 stand for natural, sharp, flat, double sharp and double flat; 0, 6 and 7 give no
// alteration.
int AlterationOfAccidental(int code)
{
    static const int Alterations[6] = {0, 0, 1, -1, 2, -2};
    return code >= 1 && code <= 5 ? Alterations[code] : 0;
}

// The inverse of the table above, indexed by alteration + 2, so -2 gives code 5 and 0 gives code
// 1. The argument must lie in -2..2, which WriteNotehead checks before it calls.
int AccidentalOfAlteration(int alteration)
{
    static const int Codes[5] = {5, 3, 1, 2, 4};
    return Codes[alteration + 2];
}

// The chord code of each natural letter; a spelled note's code adds its alteration.
const int NaturalCode[7] = {0, 3, 6, 7, 10, 13, 16};

} // namespace

// A head byte holds the staff position in its low five bits and the accidental code in its top
// three: 0x4A is position 10 with code 2, a sharp.
CNoteDef ReadNotehead(const uint8_t* item, int clefOffset, int index)
{
    const uint8_t head = item[5 + index];
    const int code = head >> 5;
    CNoteDef note;
    note.SetStep(clefOffset + (head & 31));
    note.SetAlteration(AlterationOfAccidental(code));
    note.SetMarked(code >= 1 && code <= 5);
    return note;
}

// The limits keep the position inside its five bits, since a larger one would spill into the
// accidental code. A note that is limited reads back with another step.
void WriteNotehead(const CNoteDef& note, uint8_t* item, int clefOffset, int index)
{
    int position = note.Step() - clefOffset;
    if (position < 1)
        position = 1;
    if (position > 31)
        position = 31;
    const int a = note.Alteration();
    const int code = note.Marked() && a >= -2 && a <= 2 ? AccidentalOfAlteration(a) : 0;
    item[5 + index] = uint8_t(position | (code << 5));
}

CNoteDef ReadChordNote(const uint8_t* item, int which)
{
    int32_t rootLetter = 0, rootAlteration = 0, bassLetter = 0, bassAlteration = 0, quality = 0;
    ChordSymbolLetters(item, rootLetter, rootAlteration, bassLetter, bassAlteration, quality);
    if (which == ChordBass)
        return CNoteDef(bassLetter, bassAlteration, 0, true);
    return CNoteDef(rootLetter, rootAlteration, 0, true);
}

// The code is the natural letter's code plus the alteration: step 4 lowered by one gives 10 - 1 =
// 9. A lowered step 0 would give -1 and throws before the item is touched.
void WriteChordNote(const CNoteDef& note, uint8_t* item, int which)
{
    CNoteDef spelled(note);
    spelled.NormaliseKeyTonic();
    const int code = NaturalCode[spelled.StepInOctave()] + spelled.Alteration();
    CheckOrThrowExportError(code >= 0 && code < 17);
    int32_t root = 0, bass = 0, quality = 0;
    DecodeChordSymbol(item, root, bass, quality);
    (which == ChordBass ? bass : root) = code;
    EncodeChordSymbol(item, root, bass, quality);
}

// The treble clef, kind 1 on line position 2 with no octave code, gives 4 + 0 - 2 - 12 = -10.
int TransposerClefOffset(int kind, int linePosition, int octaveCode)
{
    static const int OctaveShift[5] = {0, 7, -7, 14, -14};
    const int clef = kind == 1 ? 4 : kind == 2 ? -4 : 0;
    const int shift = octaveCode >= 1 && octaveCode <= 4 ? OctaveShift[octaveCode] : 0;
    return clef + shift - linePosition - 12;
}

// The target tonic is simplified after the transposition, so the interval returned can differ in
// spelling from the requested one. Notes must move by the returned interval to fit the key written
// here.
CInterval TransposeKeySignatureByte(uint8_t& keyByte, const CInterval& requested, CNoteDef& sourceKey,
                                    CNoteDef& targetKey)
{
    sourceKey = KeyTonic(keyByte);
    targetKey = sourceKey;
    targetKey.TransposeAndSimplify(requested);
    EncodeKeyTonic(targetKey, keyByte);
    return CInterval::Between(sourceKey, targetKey);
}

void TransposeNoteheads(uint8_t* item, int clefOffset, const CInterval& interval, bool force)
{
    const int heads = item[0] >> 3;
    for (int i = 0; i < heads; ++i) {
        CNoteDef note = ReadNotehead(item, clefOffset, i);
        note.Add(interval, force);
        WriteNotehead(note, item, clefOffset, i);
    }
}

// Root and bass take turns through the whole item: the second pass decodes the root that the first
// one wrote and keeps it.
void TransposeChordSymbol(uint8_t* item, const CInterval& interval, bool force)
{
    for (int which : {int(ChordRoot), int(ChordBass)}) {
        CNoteDef note = ReadChordNote(item, which);
        note.Add(interval, force);
        WriteChordNote(note, item, which);
    }
}

void RefingerChordDiagram(uint8_t* item, int semitones)
{
    CGuitarGrid grid;
    grid.ReadFromItem(item);
    const int base = grid.Refinger(semitones);
    grid.WriteToItem(item, base, 0);
}

// The staff number is checked before it indexes the line counts. An item that does not read as a
// valid chord stays as it is; a rewritten one may change the stream's length, which a caller
// walking the stream must allow for.
void RefingerTabChord(uint8_t* item, int staff, int semitones)
{
    CheckOrThrowExportError(staff >= 0 && staff < 68);
    CGuitarTabStaffChord chord(StaffLineCount[staff]);
    chord.ReadFromItem(item);
    if (!chord.valid)
        return;
    const int base = chord.Refinger(semitones);
    chord.WriteToItem(item, base, staff);
}
