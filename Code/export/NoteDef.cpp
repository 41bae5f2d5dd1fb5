// Pitch arithmetic on spelled notes and intervals. Octaves use floor division, so notes far below
// middle C keep a letter 0-6 instead of indexing outside the letter table.
#include "export/NoteDef.h"

#include "export/ExportError.h"
#include "score/StaveStreams.h"

namespace {

// Adds, compares and respells notes held as a letter step plus an alteration, so that C sharp and
// D flat stay different though their pitch is equal. Add and Respell fix the target pitch first,
// move the step, then take as alteration whatever NaturalSemitones leaves over. Key bytes and TAB
// noteheads become notes through that same arithmetic, and NormaliseKeyTonic picks the final
// spelling of a TAB pitch.
constexpr int32_t LetterSemitones[7] = {0, 2, 4, 5, 7, 9, 11};

// C++ division truncates toward zero, so one is taken off when it is inexact and the signs differ:
// -1 / 7 gives 0, corrected to -1, and FloorMod(-1, 7) is then 6, the letter B.
int32_t FloorDiv(int32_t a, int32_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int32_t FloorMod(int32_t a, int32_t b) { return a - FloorDiv(a, b) * b; }

}  // namespace

CNoteDef::CNoteDef(int32_t letterStep, int32_t alteration, int32_t octave, bool marked)
    : m_step(letterStep + 7 * octave), m_alteration(alteration), m_marked(marked ? 1 : 0) {}

int32_t CNoteDef::StepInOctave() const { return FloorMod(m_step, 7); }
int32_t CNoteDef::Octave() const { return FloorDiv(m_step, 7); }

void CNoteDef::Set(int32_t letterStep, int32_t alteration, int32_t octave) {
  m_step = letterStep + 7 * octave;
  m_alteration = alteration;
}

int32_t CNoteDef::NaturalSemitones() const {
  const int32_t r = StepInOctave();
  // StepInOctave is virtual: a note answers 0-6, an interval a signed remainder, which the second
  // branch mirrors. Step -1 is thus -1 semitone for a note (11 - 12) but -2 for an interval, a
  // plain second down.
  const int32_t letter = r >= 0 ? LetterSemitones[r % 7] : -LetterSemitones[(-r) % 7];
  return letter + 12 * Octave();
}

int32_t CNoteDef::Semitones() const { return NaturalSemitones() + m_alteration; }

int32_t CNoteDef::PitchClass() const { return FloorMod(Semitones(), 12); }

bool CNoteDef::SameSpelling(const CNoteDef& other) const {
  return m_step == other.m_step && m_alteration == other.m_alteration;
}

void CNoteDef::Add(const CInterval& interval, bool force) {
  // The target must be taken before the step moves, because Semitones reads m_step. D plus a plain
  // third: 2 + 4 = 6, the step lands on F (5), and the alteration becomes +1.
  const int32_t target = Semitones() + interval.Semitones();
  m_step += interval.Step();
  m_alteration = target - NaturalSemitones();
  Respell(2);
  if (force && m_alteration != 0) m_marked = 1;
}

void CNoteDef::Respell(int32_t limit) {
  if (limit < 0) limit = 0;
  const int32_t target = Semitones();
  // One letter is worth 1 or 2 semitones, so with the limits of 1 and 2 passed here the alteration
  // shrinks without crossing zero. C with +3 becomes D with +1.
  while (m_alteration > limit || m_alteration < -limit) {
    m_step += m_alteration > 0 ? 1 : -1;
    m_alteration = target - NaturalSemitones();
  }
}

void CNoteDef::NormaliseKeyTonic() {
  Respell(1);
  if (m_alteration == 0) return;
  int32_t letter = -1, alteration = 0;
  switch (PitchClass()) {
    case 0: letter = 0; break;                      // B sharp -> C
    case 3: letter = 2; alteration = -1; break;     // D sharp -> E flat
    case 4: letter = 2; break;                      // F flat -> E
    case 5: letter = 3; break;                      // E sharp -> F
    case 8: letter = 5; alteration = -1; break;     // G sharp -> A flat
    case 10: letter = 6; alteration = -1; break;    // A sharp -> B flat
    case 11: letter = 6; break;                     // C flat -> B
    default: return;                                // C#/Db, F#/Gb keep their spelling
  }
  const int32_t pitch = Semitones();
  // Taking the new letter and alteration off the pitch leaves an exact multiple of 12, so the
  // octave follows the respelling: B sharp in octave 0 is pitch 12 and becomes C in octave 1.
  const int32_t octave = FloorDiv(pitch - LetterSemitones[letter] - alteration, 12);
  Set(letter, alteration, octave);
}

void CNoteDef::TransposeAndSimplify(const CInterval& interval) {
  Add(interval, false);
  NormaliseKeyTonic();
}

int32_t CInterval::StepInOctave() const { return m_step % 7; }
int32_t CInterval::Octave() const { return m_step / 7; }

CInterval CInterval::Between(const CNoteDef& from, const CNoteDef& to) {
  CInterval r;
  r.m_step = to.Step() - from.Step();
  r.m_alteration = 0;
  // With the alteration still 0, r.Semitones() is the plain size of the step. C to E flat: step 2
  // is plainly 4, the notes are 3 apart, so the alteration is -1.
  r.m_alteration = to.Semitones() - from.Semitones() - r.Semitones();
  return r;
}

CInterval IntervalFromTo(const CNoteDef& a, const CNoteDef& b) {
  const CNoteDef from(a), to(b);
  return CInterval::Between(from, to);
}

CNoteDef KeyTonic(uint8_t keyByte) {
  const int32_t count = (keyByte >> 4) & 7;
  const int32_t fifths = (keyByte & 0x08) ? count + 7 : 7 - count;
  CNoteDef tonic(0, -1, 6);  // C flat
  const CInterval fifth(4, 0, 0);
  for (int32_t i = 0; i < fifths; ++i) tonic.Add(fifth, false);
  return tonic;
}

void EncodeKeyTonic(const CNoteDef& tonic, uint8_t& keyByte) {
  static constexpr int32_t CountOfPitchClass[12] = {0, 5, 2, 3, 4, 1, 6, 1, 4, 3, 2, 5};
  const int32_t pc = tonic.PitchClass();
  // Pitch class 1 can be D flat with five flats or C sharp with seven sharps, so the alteration
  // decides; F sharp and G flat both count six.
  const int32_t count = (pc == 1 && tonic.Alteration() > 0) ? 7 : CountOfPitchClass[pc];
  const bool sharps = tonic.Alteration() > 0 || (tonic.Alteration() == 0 && tonic.StepInOctave() != 3);
  uint8_t b = keyByte & 0x07;
  if (count == 0) b |= 0x80;
  if (sharps) b |= 0x08;
  b |= static_cast<uint8_t>(count << 4);
  keyByte = b;
}

int32_t TabOpenString(int32_t string, int32_t lineCount) {
  static constexpr int32_t Six[6] = {16, 21, 26, 31, 35, 40};
  static constexpr int32_t Four[4] = {4, 9, 14, 19};
  if (lineCount == 4) return string >= 0 && string < 4 ? Four[string] : 0;
  return string >= 0 && string < 6 ? Six[string] : 0;
}

CNoteDef TabNoteheadPitch(uint8_t headByte, int32_t lineCount) {
  const int32_t string = headByte >> 5, fret = headByte & 0x1f;
  // A string the staff does not have has no pitch; refusing it keeps a bad notehead from
  // sounding as some other string.
  CheckOrThrowExportError(string < (lineCount == 4 ? 4 : 6));
  CNoteDef note(0, TabOpenString(string, lineCount) + fret, 1);  // C1 raised by the semitones
  // String 1, fret 3 on six lines is C1 plus 24: Respell stops at B with +1, and the tonic table
  // turns that into C, step 21.
  note.NormaliseKeyTonic();
  const int32_t d = note.Step() - 7;
  CheckOrThrowExportError(d >= 2 && d <= 42);
  CheckOrThrowExportError(note.Alteration() >= -2 && note.Alteration() <= 2);
  return note;
}

int32_t TabNoteheadStep(const CNoteDef& pitch, bool limit) {
  int32_t stored = pitch.Step() - 7 + 1;
  if (limit && stored > 31) stored = 31;
  return stored - 12;
}

int32_t TabNotePitch(const uint8_t* item, int32_t staff, int32_t index) {
  CheckOrThrowExportError(item != nullptr && staff >= 0 && staff < 68 && StaffIsTab[staff] != 0);
  const int32_t heads = item[0] >> 3;
  CheckOrThrowExportError(index >= 0 && index < heads);
  const CNoteDef pitch = TabNoteheadPitch(item[5 + index], StaffLineCount[staff]);
  // The stored step is rebuilt into a note counted from C of octave 0 (stored + 18).
  const CNoteDef rebuilt(TabNoteheadStep(pitch, false) + 18, pitch.Alteration(), 0);
  return rebuilt.Semitones() + 12;
}
