// What the parts of the MIDI writer share during one run: the musical state a jump restores, the
// performance-order walk over a staff (repeats, jumps, hidden systems) that the tempo pass, the
// conductor track and the staff tracks all use, and the run's tables. Internal to the writer.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/TChar.h"

struct PageData;

namespace midi {

constexpr int32_t TicksPerQuarter = 256;
constexpr int32_t MaxStaves = 65;
constexpr int32_t MaxJumpMarks = 256;
constexpr int32_t MaxRepeatLevels = 8;
constexpr int32_t MaxTempoRecords = 1024;
constexpr int32_t MinTempo = 10, MaxTempo = 999;

struct TimeSignature {
  int32_t numerator = 4;
  int32_t code = 5;  // the denominator as a note-value code (5 a quarter)
  bool flag = false;
  int32_t BarTicks() const { return (numerator << code) * 8; }
  bool operator==(const TimeSignature& o) const { return numerator == o.numerator && code == o.code; }
};

// The state in force at a place of the score, saved at repeat starts and jump marks.
struct MusicState {
  TimeSignature ts, beatTs;
  int32_t clef = 1, clefOctave = 0;
  bool sharps = false;
  int32_t keyCount = 0;
  int32_t tempo = 100;
  uint8_t swing = 0;
};

struct StreamPosition {
  int32_t offset = -1;  // -1: unset
  int32_t page = 0, system = 0, bar = 0;
};

struct JumpMark {
  uint8_t type = 0;  // 9 coda, 10 jump text, 12 ending
  std::u16string text;
  int32_t endingValue = 0;
  int32_t page = 0, system = 0, bar = 0;
  int32_t target[MaxStaves];
  MusicState staffState[MaxStaves];  // clef and key per staff
  MusicState state;                  // time signature, tempo and swing
  int32_t uses = 0;
  JumpMark() { for (auto& t : target) t = -1; }
};

// One open repeat. Ending e of the section is held in slot e - 1, and pass p (from 0) plays the
// ending of slot p; an ending's value is the number of bars its bracket spans.
struct RepeatLevel {
  bool active = false;
  StreamPosition start;
  MusicState state;
  StreamPosition endingStart[9], endingReturn[9];
  MusicState endingReturnState[9];
  int32_t endingValue[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t endCounter = -1, pass = 0;
  bool inEnding = false, toCodaSeen = false, codaArmed = false, fineArmed = false;
};

struct TempoRecord {
  int32_t time = 0;
  int64_t value = 0;
  bool written = false, relative = false;
  bool IsSwing() const { return !relative && value < 6; }
};

struct StaffInitialState {
  int32_t clef = 1, clefOctave = 0;
  bool sharps = false;
  int32_t keyCount = 0;
  int32_t level = 66, lengthPercent = 100, textProgram = -1;
};

// One writeMidiFile call.
struct RunContext {
  int32_t streamCount = 0;  // staves + stream 0
  uint8_t* const* streams = nullptr;
  const int32_t* lengths = nullptr;
  const PageData* score = nullptr;
  std::vector<int32_t> start, end;
  bool unroll = false, forPlayback = false, expressive = false, ignoreRepeats = false;
  std::vector<JumpMark> marks;
  // The repeat bar lines of every staff by page, system and bar (1 end, 2 start; a start repeat
  // at the head of a system is not a bar), and per staff what each of its bar lines stands for,
  // so that a repeat written on one staff only is taken by all.
  std::map<std::tuple<int32_t, int32_t, int32_t>, uint8_t> repeatBars;
  std::vector<std::map<int32_t, int>> repeatKinds;  // per staff: bar line offset -> kind
  std::vector<TempoRecord> tempos;
  TimeSignature startTs;
  bool startTsFlag = false;
  int32_t startTempo = 100;
  uint8_t startSwing = 0;
  std::vector<StaffInitialState> initial;
  const JumpMark* FindMark(int32_t page, int32_t system, int32_t bar, int type = -1) const;
};

// Walks one staff in performance order. Subclasses see every item; bar lines, breaks, time
// signatures, clefs and keys keep the base's state, repeats and jumps are followed when asked.
class PerformanceWalk {
 public:
  PerformanceWalk(RunContext& run, int32_t staff, bool followJumps);
  virtual ~PerformanceWalk() = default;
  void Run();

 protected:
  virtual void OnItem(const uint8_t* /*item*/, int32_t /*length*/) {}
  // A bar line or the end of the walk: the bar's length in ticks (0 for a bar line with no music
  // since the last one, such as a start repeat at the head of a system) and the extra ticks of
  // multi-bar rests.
  virtual void OnBarEnd(int32_t /*barTicks*/, int64_t /*extraTicks*/, bool /*atEnd*/) {}
  virtual void OnTimeSignature(const TimeSignature& /*ts*/, bool /*applied*/) {}
  virtual void OnJump(const MusicState& /*before*/) {}
  // A system no staff shows: its duration in ticks.
  virtual void OnHiddenSystem(int64_t /*ticks*/) {}
  // True when items since the last bar line are still to be flushed at the walk's end.
  virtual bool HasOpenBar() const { return false; }

  void AddExtraTicks(int64_t ticks) { m_extraTicks += ticks; }
  void Stop() { m_stopped = true; }

  RunContext& run;
  int32_t staff;
  bool follow;
  const uint8_t* data = nullptr;
  int32_t length = 0, end = 0;
  StreamPosition pos;  // pos.offset: the item being handled
  MusicState state;
  bool borrowed = false;
  int64_t absoluteTicks = 0;  // at the start of the current bar

 private:
  void EnterHiddenSystem(int32_t nextOffset);
  void ReturnFromBorrowed();
  int RepeatKindAt(int ownKind) const;
  void HandleRepeat(int kind, int32_t after);
  // `after`: where the walk goes on when nothing jumps.
  void ResolveJumpMark(int32_t after, bool again = true);
  StreamPosition BarReachedFrom(const StreamPosition& p) const;
  void JumpTo(const StreamPosition& p, const MusicState& s);
  void OpenLevel(const StreamPosition& p, const MusicState& s);

  std::vector<RepeatLevel> m_levels;
  std::vector<int32_t> m_uses;  // jumps taken from each mark on this walk
  bool m_codaArmed = false, m_fineArmed = false;
  int64_t m_extraTicks = 0;
  bool m_barHasMusic = false;
  bool m_stopped = false;
  bool m_jumped = false;
  const uint8_t* m_ownData = nullptr;
  int32_t m_ownLength = 0, m_ownEnd = 0, m_returnOffset = 0;
};

// One staff track: the staff, its voices and its channel and instrument.
struct TrackSetup {
  int32_t staff = 1;
  uint8_t voiceMask = 15;
  int32_t channel = 1;   // 1-16
  int32_t secondChannel = 0;  // 1-16 for a key struck again while it sounds; 0 none
  int32_t program = 1;   // 1-based
  int8_t transposition = 0;
  bool percussion = false, tab = false, firstTrack = false;
  uint8_t drumMap[32] = {};
};
// Walks the staff and appends the track's events (after its header) to `out`.
void WriteStaffTrackEvents(RunContext& run, const TrackSetup& setup, std::vector<uint8_t>& out);

// Class-7 item texts: ReadStreamText replaces characters 1-7 by the note-value words and, with
// normalise, drops control characters; page texts always normalise and replace nothing.
std::u16string ReadStreamText(const uint8_t* item, bool normalise);
std::u16string ReadPageText(const uint8_t* item);
// The text as windows-1252 bytes, characters outside it replaced by '?'.
std::string MidiText(const std::u16string& text);

// Tempo and metre: the state at the start, tempo records, the conductor's tempo and metre events.
float TempoToQuarterBpm(int32_t tempo, int32_t numerator, int32_t code);
int32_t MicrosecondsPerQuarter(double bpm);
int32_t MidiClocksPerClick(int32_t numerator, int32_t code);
int32_t ClampTempo(int64_t bpm);
void ReadInitialMidiState(RunContext& run);
void GatherTempoRecords(RunContext& run);
// The tempo in force at an absolute time, following the records; sets swing when one applies.
int32_t TempoAt(const RunContext& run, int64_t ticks, const TimeSignature& beatTs, uint8_t& swing);
void WriteConductorEvents(RunContext& run, std::vector<uint8_t>& track);
void PutTempo(std::vector<uint8_t>& out, uint32_t delta, int32_t bpm);
void PutTimeSignature(std::vector<uint8_t>& out, uint32_t delta, const TimeSignature& ts);
// Repeats and jumps: collects the marks of every staff.
void CollectJumpMarks(RunContext& run);

// Dynamics, velocities and note lengths.
// The velocity factor of the melodic contour for the chord's highest pitch; -1 restarts the phrase.
int32_t ContourVelocityFactor(int32_t pitch, int32_t expressionLevel);
void ResetVelocityContour();
// The ticks cut from a note of `ticks` by its articulation flags (0-9), or 0 when none applies.
int32_t ArticulationShortening(int32_t ticks, const uint8_t flags[10]);
// The sounding length of a note: cut by its articulation or, in expressive playback, a little.
int32_t SoundingLength(int32_t ticks, const uint8_t flags[10], bool expressive, bool inSlur, int32_t lengthPercent);
// The velocity offset of a chord's articulation flags.
int32_t ArticulationAccent(const uint8_t flags[10]);
// The next value 1-8 of the writer's seeded generator.
int32_t NextVelocityRandom();
void SeedVelocityRandom(uint32_t seed);
// Every file starts the variation from the seed again: the same score gives the same file.
void RestartVelocityRandom();

// Byte output shared by the tracks.
void PutVarLen(std::vector<uint8_t>& out, uint32_t value);
void PutMeta(std::vector<uint8_t>& out, uint32_t delta, uint8_t type, const std::string& bytes);
void PutBE(std::vector<uint8_t>& out, uint32_t value, int bytes);
// A channel's reverb, pan, bank and program (0-based), the first event at `delta`.
void PutChannelSetup(std::vector<uint8_t>& out, uint32_t delta, int32_t channel, int32_t program);

}  // namespace midi
