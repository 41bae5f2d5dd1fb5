// Spelled pitches and intervals (CNoteDef, CInterval) with their arithmetic, the key-signature
// tonic conversions and the pitch of a TAB notehead.
#pragma once
#include <cstdint>

class CInterval;

// A spelled note: step = letter + 7 x octave (letters C=0 ... B=6, step 0 is middle C), and the
// alteration in semitones (negative flat, positive sharp).
class CNoteDef {
 public:
  CNoteDef() = default;
  CNoteDef(int32_t letterStep, int32_t alteration, int32_t octave, bool marked = false);
  CNoteDef(const CNoteDef&) = default;
  CNoteDef& operator=(const CNoteDef&) = default;
  virtual ~CNoteDef() = default;

  // The letter 0-6 (for an interval: the step remainder, signed).
  virtual int32_t StepInOctave() const;
  // The octave, floor division (for an interval: whole octaves, truncating).
  virtual int32_t Octave() const;

  void Set(int32_t letterStep, int32_t alteration, int32_t octave);
  int32_t Step() const { return m_step; }
  int32_t Alteration() const { return m_alteration; }
  bool Marked() const { return m_marked != 0; }
  void SetMarked(bool marked) { m_marked = marked ? 1 : 0; }
  void SetStep(int32_t step) { m_step = step; }
  void SetAlteration(int32_t alteration) { m_alteration = alteration; }

  // Semitones from C of octave 0 (for an interval: its size).
  int32_t Semitones() const;
  // (semitones + 120) mod 12, C = 0.
  int32_t PitchClass() const;
  bool SameSpelling(const CNoteDef& other) const;

  // Adds an interval: the pitch rises by the interval's semitones, the letter by its steps, then
  // the spelling is respelled to at most a double alteration; `force` marks a remaining alteration.
  void Add(const CInterval& interval, bool force);
  // While |alteration| > limit, moves the letter toward the alteration keeping the pitch.
  void Respell(int32_t limit);
  // The spelling of a key tonic: at most one alteration, and by pitch class C, C#/Db, D, Eb, E, F,
  // F#/Gb, G, Ab, A, Bb, B.
  void NormaliseKeyTonic();
  // Add without marking, then NormaliseKeyTonic.
  void TransposeAndSimplify(const CInterval& interval);

 protected:
  int32_t NaturalSemitones() const;  // the semitones of the step without its alteration
  int32_t m_step = 0;
  int32_t m_alteration = 0;
  uint8_t m_marked = 0;
};

// A spelled interval: step = diatonic steps (0 unison, 4 a fifth, negative downward), alteration
// = semitones against the plain (major or perfect) interval of that size.
class CInterval : public CNoteDef {
 public:
  using CNoteDef::CNoteDef;
  CInterval() = default;

  int32_t StepInOctave() const override;  // step % 7, truncating
  int32_t Octave() const override;        // step / 7, truncating
  int32_t Octaves() const { return Octave(); }

  // The interval from `from` to `to`.
  static CInterval Between(const CNoteDef& from, const CNoteDef& to);
};

// The interval from note a to note b, computed on copies.
CInterval IntervalFromTo(const CNoteDef& a, const CNoteDef& b);

// The major tonic of a key-signature item byte (bits 4-6 count, bit 3 sharps).
CNoteDef KeyTonic(uint8_t keyByte);
// Writes bits 3-7 of a key-signature item byte for a major tonic; bits 0-2 are kept.
void EncodeKeyTonic(const CNoteDef& tonic, uint8_t& keyByte);

// Open strings in semitones above C1, lowest string first; 0 for a string the staff lacks.
int32_t TabOpenString(int32_t string, int32_t lineCount);
// The spelled pitch of a TAB notehead byte (fret bits 0-4, string bits 5-7) on a staff with
// `lineCount` lines, as a note whose step counts from C of octave 0. Throws the export error for a
// string without an open-string value or a pitch outside the TAB range.
CNoteDef TabNoteheadPitch(uint8_t headByte, int32_t lineCount);
// The staff step that the readers store for a TAB notehead (0 = G2 on the bottom line of a bass
// staff); `limit` keeps it at most 31 - 12.
int32_t TabNoteheadStep(const CNoteDef& pitch, bool limit);
// The MIDI key of notehead `index` of a chord item on TAB staff `staff` (24 + open string + fret).
// Throws the export error for any other staff or an index beyond the item's noteheads.
int32_t TabNotePitch(const uint8_t* item, int32_t staff, int32_t index);
