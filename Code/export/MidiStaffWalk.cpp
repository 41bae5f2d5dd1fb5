// One staff track of the MIDI writer: the walk over the staff's items in performance order, the
// pitches by clef, key and accidentals, durations with dots, tuplets, swing, grace notes and ties,
// the bar's event queue and its flush into the track. Delta times are never negative and note
// numbers are clamped into 0-127.
#include <algorithm>
#include <map>

#include "export/MidiFileWriter.h"
#include "export/MidiTimeMap.h"
#include "export/MidiWriterState.h"
#include "export/NoteDef.h"
#include "export/ExportError.h"
#include "score/InstrumentDictionary.h"
#include "score/OutputPageLayout.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/VoiceTiming.h"

namespace midi {

namespace {

constexpr int32_t QueueLimit = 4080;
constexpr int32_t ChordLimit = 1020;
constexpr int32_t TextLimit = 1536;
constexpr int32_t SwingDelay[6] = {0, 17, 26, 37, 42, 64};

enum EventKind { NoteOff = 0, NoteOn = 1, PositionMark = 2, Text = 3, Tempo = 4, Program = 5, KeySignature = 6 };

struct ChordRecord {
  int32_t headCount = 0;
  uint8_t pitches[32] = {};
  uint8_t positions[32] = {};
  bool held = false;
  bool afterBar = false;  // queued in an earlier bar: this bar's dynamics leave it alone
  int32_t level = 0, offset = 0;
  uint32_t strike = 0;  // which strike of the track the notes are; a tie's copies keep it
};

struct TextRecord {
  std::string bytes;
  int32_t kind = 0;
};

struct Event {
  int32_t kind = 0, value = 0, time = 0, duration = 0;
  uint8_t voiceMask = 15;
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  uint16_t page = 0, pageStaff = 0;
};

struct Voice {
  int32_t time = 0, graceTime = 0;
  int32_t struck = 0;  // where its last chord or rest of the bar began, in ticks from the bar's start
  // The current slice.
  bool hasNote = false, hasRest = false, grace = false, beamStart = false;
  int32_t noteTicks = 0, restTicks = 0;
  ChordRecord chord;
  uint8_t flags[10] = {};
  int32_t drawn = -1;  // the placement of the slice's drawn note on the page, -1 for none
  // Tuplet, tie and slur.
  bool tuplet = false;
  int32_t tupletSpan = 0, tupletNominal = 0, tupletStart = 0, tupletElapsed = 0;
  bool tiePending = false, hasHeld = false;
  ChordRecord held;
  int32_t heldEnd = 0;  // where the held notes would end untied, in ticks from the bar's start
  bool heldFromBarBefore = false;
  int32_t slurRemaining = 0;
};

// The MIDI key of a diatonic staff position under a clef: the C-major note p steps above the
// clef's note at position 0.
int32_t PitchOfPosition(int32_t position, int32_t clef, int32_t octave) {
  static constexpr int32_t BaseLetter[8] = {6, 4, 2, 0, 5, 3, 1, 6};
  static constexpr int32_t BaseOctave[8] = {2, 2, 2, 2, 1, 1, 1, 0};
  static constexpr int32_t Semis[7] = {0, 2, 4, 5, 7, 9, 11};
  if (clef < 0 || clef > 7) clef = 1;  // clefs without a pitch read as the treble clef
  const int32_t s = BaseLetter[clef] + position;
  int32_t key = 12 * (BaseOctave[clef] + s / 7 + 1) + Semis[s % 7];
  static constexpr int32_t OctaveShift[8] = {0, -12, 12, -24, 24, 0, 0, 0};
  key += OctaveShift[octave & 7];
  return key;
}

int32_t NoteTicks(int32_t code, int32_t dots) {
  const int32_t plain = 8 << std::clamp(code, 0, 8);
  int32_t ticks = plain;
  for (int32_t d = 1; d <= dots; ++d) ticks += plain >> d;
  return ticks;
}

class StaffTrackWalk : public PerformanceWalk {
 public:
  StaffTrackWalk(RunContext& r, const TrackSetup& setup, std::vector<uint8_t>& out)
      : PerformanceWalk(r, setup.staff, true), m_setup(setup), m_out(out) {
    const StaffInitialState& init = r.initial[setup.staff];
    m_level = init.level;
    m_lengthPercent = init.lengthPercent;
    m_textProgram = init.textProgram;
    m_swing = r.startSwing;
    TempoAt(r, 0, r.startTs, m_swing);
    RebuildKey(init.clef, init.sharps, init.keyCount);
    if (!setup.percussion && m_textProgram >= 0) QueueProgram(0, m_textProgram);
    if (run.expressive && MidiOptions.expressionLevel >= 1) ContourVelocityFactor(-1, MidiOptions.expressionLevel);
  }

 protected:
  bool HasOpenBar() const override { return !m_queue.empty() || AnyVoiceBusy() || AnyVoiceHolding(); }

  void OnBarEnd(int32_t m, int64_t extraTicks, bool atEnd) override {
    FinishSlice();
    // After the last bar line only what the bar before carried over may be left: no bar of its own.
    const bool ownBar = m_barHasOwnEvents || AnyVoiceBusy();
    ReleaseUncontinuedTies(m + static_cast<int32_t>(std::min<int64_t>(extraTicks, INT32_MAX / 2)), atEnd);
    uint8_t swing = m_swing;
    const int32_t tempo = TempoAt(run, absoluteTicks, state.beatTs, swing);
    const int32_t extra = static_cast<int32_t>(std::min<int64_t>(extraTicks, INT32_MAX / 2));
    Flush(m, extra, tempo, atEnd);
    m_barHasOwnEvents = false;
    const double seconds = static_cast<double>(m + extra) / (tempo / 60.0 * TicksPerQuarter);
    if (run.forPlayback && m_setup.firstTrack && ownBar)
      AddPlaybackBar(m_barEnd + seconds, pos.bar, pos.system, pos.page);
    m_barEnd += seconds;
    RebuildKey(state.clef, state.sharps, state.keyCount);
    for (auto& v : m_voices) v.time = v.struck = 0;
    // A swing word takes effect from the bar that holds it.
    TempoAt(run, absoluteTicks + m + extra, state.beatTs, m_swing);
  }

  void OnJump(const MusicState&) override {
    RebuildKey(state.clef, state.sharps, state.keyCount);
  }

  void OnItem(const uint8_t* item, int32_t length) override {
    const int cls = item[0] & 7;
    switch (cls) {
      case 4:
      case 5: {
        const bool multiBar = cls == 5 && (item[0] & 0x08);
        const bool sameTime = cls == 4 ? (item[1] & 1) : (!multiBar && (item[0] & 0x80));
        if (!sameTime) FinishSlice();
        AddToSlice(item, length);
        break;
      }
      case 6:
      case 7:
        if (!NextNoteSharesTime()) FinishSlice();
        if (cls == 6)
          ReadSpanner(item);
        else
          ApplyText(item);
        break;
      case 1:
        FinishSlice();
        RebuildKey(state.clef, state.sharps, state.keyCount);
        break;
      case 2:
        FinishSlice();
        if (!(item[0] & 0x80)) {
          RebuildKey(state.clef, state.sharps, state.keyCount);
          // Queued at its place in the bar: written at once it would land where the last event
          // before it ended, which after a rest or a shortened note lies in the bar before.
          const int32_t sf = state.sharps ? state.keyCount : -state.keyCount;
          QueueBefore(Event{KeySignature, sf, std::max(0, m_voices[m_lastVoice].time), 0, 15});
        }
        break;
      default:
        FinishSlice();
        break;
    }
  }

 private:
  bool AnyVoiceBusy() const {
    for (const auto& v : m_voices)
      if (v.time > 0 || v.hasNote || v.hasRest) return true;
    return false;
  }
  bool AnyVoiceHolding() const {
    for (const auto& v : m_voices)
      if (v.hasHeld) return true;
    return false;
  }

  // Tied notes sound on until their voice's next chord takes them over or releases them. A voice
  // that rests instead, or plays no further chord in the bar they are struck in nor in the next,
  // nor by the end of the staff, would leave them sounding to the end of the file: they end where
  // they would have ended untied, or at the bar line when that lies later.
  void ReleaseHeld(Voice& v, int32_t voice) {
    const int32_t index = NewChord(v.held);
    if (index >= 0) QueueBefore(Event{NoteOff, index, std::max(0, v.heldEnd), 0, static_cast<uint8_t>(1 << voice)});
    v.hasHeld = false;
  }
  void ReleaseUncontinuedTies(int32_t barLength, bool atEnd) {
    for (int32_t i = 0; i < 4; ++i) {
      Voice& v = m_voices[i];
      if (!v.hasHeld) continue;
      if (atEnd || v.heldFromBarBefore) {
        ReleaseHeld(v, i);
      } else {
        v.heldEnd -= barLength;
        v.heldFromBarBefore = true;
      }
    }
  }

  bool NextNoteSharesTime() const {
    for (int32_t at = pos.offset; at < end;) {
      const int n = StreamItemLengthWithin(data, length, at);
      if (n <= 0) return false;
      const uint8_t* it = data + at;
      const int cls = it[0] & 7;
      if (at != pos.offset) {
        if (cls == 4) return it[1] & 1;
        if (cls == 5) return !(it[0] & 0x08) && (it[0] & 0x80);
        if (cls != 6 && cls != 7) return false;
      }
      at += n;
    }
    return false;
  }

  void RebuildKey(int32_t clef, bool sharps, int32_t count) {
    std::fill(std::begin(m_keyTable), std::end(m_keyTable), int16_t{0});
    BuildKeySignatureAccidentals(m_keyTable, sharps, count, clef);
    std::copy(std::begin(m_keyTable), std::end(m_keyTable), std::begin(m_working));
  }

  int32_t HeadPitch(const uint8_t* item, int32_t index) {
    const uint8_t head = item[5 + index];
    const int32_t position = head & 0x1f;
    if (m_setup.percussion) return m_setup.drumMap[position];
    if (m_setup.tab) {
      try {
        return TabNotePitch(item, staff, index) + m_setup.transposition;
      } catch (const CNiffWriterError&) {
        return -1;  // a string the staff lacks: the head is silent
      }
    }
    int32_t clef = state.clef, octave = state.clefOctave;
    const int32_t cross = (item[2] >> 3) & 3;
    if (cross == 1 || cross == 2) {
      const int32_t other = cross == 1 ? staff - 1 : staff + 1;
      if (other >= 1 && other < run.streamCount) {
        clef = run.initial[other].clef;
        octave = run.initial[other].clefOctave;
      } else {
        clef = cross == 1 ? 1 : 7;
        octave = 0;
      }
    }
    int32_t alteration = m_working[position];
    switch (head >> 5) {
      case 1: alteration = 0; break;
      case 2: case 6: alteration = 1; break;
      case 3: case 7: alteration = -1; break;
      case 4: alteration = 2; break;
      case 5: alteration = -2; break;
      default: break;
    }
    if (head >> 5) m_working[position] = static_cast<int16_t>(alteration);
    return PitchOfPosition(position, clef, octave) + alteration + m_setup.transposition;
  }

  void AddToSlice(const uint8_t* item, int32_t) {
    const int cls = item[0] & 7;
    if (cls == 5) {
      Voice& v = m_voices[item[1] >> 6];
      m_lastVoice = item[1] >> 6;
      // A rest's place on the page still feeds the time map, at the time its column starts once
      // the slice's voices are aligned.
      if (!borrowed && m_services.drawnItemAt)
        m_restMarks.push_back({item[1] >> 6, PlacementAt(staff, pos.offset)});
      if (item[0] & 0x08) return;  // the walk has lengthened the bar; nothing sounds
      v.hasRest = true;
      v.restTicks = std::max(v.restTicks, NoteTicks((item[0] >> 4) & 7, item[1] & 3));
      return;
    }
    const int32_t voice = (item[4] >> 3) & 3;
    Voice& v = m_voices[voice];
    m_lastVoice = voice;
    if (borrowed) return;
    v.hasNote = true;
    if (v.drawn < 0 && m_services.drawnItemAt) v.drawn = PlacementAt(staff, pos.offset);
    int32_t ticks = NoteTicks((item[1] >> 2) & 15, item[1] >> 6);
    // A drawn note that holds a performed duration (seconds at 100 quarters a minute) plays that long.
    if (run.score && v.drawn >= 0 && v.drawn < std::min<int32_t>(run.score->rectangleCount, PageRectangleCapacity) &&
        run.score->rectangleValues[v.drawn] > 0)
      ticks = std::max(1, static_cast<int32_t>(run.score->rectangleValues[v.drawn] * 100 / 60 * TicksPerQuarter));
    v.noteTicks = std::max(v.noteTicks, ticks);
    v.grace = v.grace || (item[4] & 4);
    v.beamStart = v.beamStart || (item[4] & 0xC0) == 0xC0;
    const int32_t mark = item[2] >> 5;
    v.flags[0] |= mark == 1;
    v.flags[1] |= mark == 5;
    v.flags[2] |= mark == 6;
    for (int b = 0; b < 7; ++b) v.flags[3 + b] |= (item[3] >> b) & 1;
    const int32_t heads = item[0] >> 3;
    for (int32_t i = 0; i < heads && v.chord.headCount < 32; ++i) {
      const int32_t p = HeadPitch(item, i);
      if (p < 0) continue;
      v.chord.pitches[v.chord.headCount] = static_cast<uint8_t>(std::clamp(p, 0, 127));
      v.chord.positions[v.chord.headCount] = item[5 + i] & 0x1f;
      ++v.chord.headCount;
    }
  }

  // Tuplets map each item's nominal end into the tuplet's span.
  int32_t MapTuplet(Voice& v, int32_t ticks) {
    if (!v.tuplet) return ticks;
    v.tupletElapsed += ticks;
    if (v.tupletElapsed > v.tupletNominal || v.tupletNominal <= 0) {
      v.tuplet = false;
      return ticks;
    }
    int64_t q = 2LL * v.tupletElapsed * v.tupletSpan / v.tupletNominal;
    if (q & 1) ++q;
    const int32_t endTime = v.tupletStart + static_cast<int32_t>(q / 2);
    if (v.tupletElapsed == v.tupletNominal) v.tuplet = false;
    return std::max(endTime - v.time, 0);
  }

  // A voice that enters after the bar's first column, or comes back after a pause, starts where
  // the column stands, not at the bar's start. Inside a tuplet the voices' times are mapped and
  // are left as they run.
  void AlignSliceVoices() {
    int32_t times[4], notes[4], rests[4];
    for (int32_t i = 0; i < 4; ++i) {
      const Voice& v = m_voices[i];
      if (v.tuplet) return;
      times[i] = v.time;
      notes[i] = v.hasNote ? v.noteTicks : 0;
      rests[i] = v.hasRest ? v.restTicks : 0;
    }
    AlignVoiceTimes(m_activity, times, notes, rests, nullptr);
    for (int32_t i = 0; i < 4; ++i) m_voices[i].time = times[i];
  }

  void FinishSlice() {
    bool any = false, contourDone = false, restDone = false;
    bool gathered = false;
    for (const auto& v : m_voices) gathered = gathered || v.hasNote || v.hasRest;
    if (gathered) AlignSliceVoices();
    for (const auto& [voice, drawn] : m_restMarks) {
      Event mark{PositionMark, 0, m_voices[voice].time, 0, static_cast<uint8_t>(1 << voice)};
      PlaceEvent(mark, drawn);
      if (mark.page) QueueAfter(mark);
    }
    m_restMarks.clear();
    for (int32_t i = 0; i < 4; ++i) {
      Voice& v = m_voices[i];
      if (!v.hasNote && !v.hasRest) continue;
      any = true;
      if (v.hasNote && v.chord.headCount > 0)
        PlayChord(v, i, contourDone);
      else if (v.hasNote) {
        v.struck = v.time;
        v.time += MapTuplet(v, v.noteTicks);
      } else {
        if (v.hasHeld) ReleaseHeld(v, i);
        v.struck = v.time;
        v.time += MapTuplet(v, v.restTicks);
        if (!restDone && run.expressive && MidiOptions.expressionLevel >= 1) ContourVelocityFactor(-1, MidiOptions.expressionLevel);
        restDone = true;
      }
      v.hasNote = v.hasRest = v.grace = v.beamStart = false;
      v.noteTicks = v.restTicks = 0;
      v.chord = ChordRecord();
      std::fill(std::begin(v.flags), std::end(v.flags), uint8_t{0});
      v.drawn = -1;
    }
    for (const auto& [voice, text] : m_slicedLyrics)
      if (m_voices[voice].struck >= 0) QueueBefore(Event{Text, text, m_voices[voice].struck, 0, 15});
    m_slicedLyrics.clear();
    if (!any) return;
    if (m_step > 0) {
      m_level += m_step;
      if (m_level >= m_target) { m_level = m_target; m_step = 0; }
    } else if (m_step < 0) {
      m_level += m_step;
      if (m_level <= m_target) { m_level = m_target; m_step = 0; }
    }
    m_accent = 0;
  }

  int32_t NewChord(const ChordRecord& c) {
    if (m_chords.size() >= static_cast<size_t>(ChordLimit)) return -1;
    m_chords.push_back(c);
    return static_cast<int32_t>(m_chords.size()) - 1;
  }

  void PlayChord(Voice& v, int32_t voice, bool& contourDone) {
    const int32_t t = v.time;
    const int32_t ticks = MapTuplet(v, v.noteTicks);
    const bool inSlur = v.slurRemaining > 0;
    if (v.slurRemaining > 0) v.slurRemaining -= ticks;
    const uint8_t mask = static_cast<uint8_t>(1 << voice);

    ChordRecord chord = v.chord;
    chord.level = m_level;
    chord.offset = 0;
    if (!v.grace) {
      chord.offset = m_accent + ArticulationAccent(v.flags);
      if (run.expressive && MidiOptions.expressionLevel >= 1 && !contourDone) {
        int32_t top = 0;
        for (int32_t i = 0; i < chord.headCount; ++i) top = std::max<int32_t>(top, chord.pitches[i]);
        const int32_t factor = ContourVelocityFactor(top, MidiOptions.expressionLevel);
        chord.offset += factor * m_level / 128 - m_level;
        contourDone = true;
      }
      if (run.expressive && MidiOptions.expressionLevel >= 0) {
        chord.offset += NextVelocityRandom() / 2 - 2;
        if (t == 0 || v.beamStart) chord.offset += 3;
      }
    }

    if (v.grace) {
      // A grace chord sounds before the chord it leads to and takes its time from that chord.
      const int32_t strike = t + v.graceTime;
      const int32_t len = SoundingLength(ticks, v.flags, run.expressive, inSlur, m_lengthPercent);
      chord.strike = ++m_strikes;
      const int32_t index = NewChord(chord);
      if (index >= 0) {
        QueueNoteOn(strike, index, len, mask, v.drawn);
        QueueBefore(Event{NoteOff, index, strike + len, 0, mask});
      }
      v.struck = strike;
      v.graceTime += ticks;
      return;
    }

    const int32_t g = std::min(v.graceTime, ticks - 1 > 0 ? ticks - 1 : 0);
    int32_t strike = t + g;
    int32_t effective = ticks - g;
    const int32_t delay = SwingDelay[std::min<int32_t>(m_swing, 5)];
    if (delay > 0) {
      if (strike % 256 == 128) {
        strike += delay;
        effective -= delay;
      } else if ((strike + effective) % 256 == 128) {
        effective += delay;
      }
    }
    const int32_t len = SoundingLength(std::max(effective, 1), v.flags, run.expressive, inSlur, m_lengthPercent);

    bool strikes = true;
    if (v.hasHeld) {
      bool same = v.held.headCount == chord.headCount;
      for (int32_t i = 0; same && i < chord.headCount; ++i) same = v.held.positions[i] == chord.positions[i];
      if (same) {
        strikes = false;  // the tied notes sound on
        chord = v.held;
      } else {
        const int32_t index = NewChord(v.held);
        if (index >= 0) QueueBefore(Event{NoteOff, index, strike + effective - 1, 0, mask});
      }
      v.hasHeld = false;
    }
    if (strikes) chord.strike = ++m_strikes;
    const int32_t index = NewChord(chord);
    if (index >= 0) {
      if (strikes) QueueNoteOn(strike, index, len, mask, v.drawn);
      if (v.tiePending) {
        v.held = chord;
        v.held.held = true;
        v.hasHeld = true;
        v.heldEnd = strike + len;
        v.heldFromBarBefore = false;
      } else {
        QueueBefore(Event{NoteOff, index, strike + len, 0, mask});
      }
    }
    v.tiePending = false;
    v.struck = strike;
    v.time = t + ticks;
    v.graceTime = 0;
  }

  void ReadSpanner(const uint8_t* item) {
    if (borrowed) return;
    const int kind = (item[0] >> 3) & 15;
    Voice& v = m_voices[item[2] >> 6];
    const int32_t span = (((item[2] & 0x3f) << 8) | item[1]) * 8;
    if (kind == 0) {
      v.time += v.graceTime;
      v.graceTime = 0;
      v.tuplet = true;
      v.tupletSpan = span;
      v.tupletNominal = (item[4] + 1) * (item[3] & 0x7f) * 8;
      v.tupletStart = v.time;
      v.tupletElapsed = 0;
      if (v.tupletNominal <= 0 || span <= 0) v.tuplet = false;
    } else if (kind == 1) {
      v.slurRemaining = span;
    } else if (kind == 2) {
      v.tiePending = true;
    }
  }

  void ApplyText(const uint8_t* item) {
    if (borrowed) return;
    const int kind = item[0] >> 3;
    const int32_t t = m_voices[m_lastVoice].time;
    if (t < 0) return;
    auto record = [&](int32_t textKind) {
      const std::u16string text = ReadStreamText(item, false);
      if (text.empty() || m_textCount >= TextLimit) return -1;
      m_texts.push_back(TextRecord{MidiText(text), textKind});
      ++m_textCount;
      return static_cast<int32_t>(m_texts.size()) - 1;
    };
    auto marker = [&](int32_t textKind) {
      const int32_t text = record(textKind);
      if (text >= 0) QueueBefore(Event{Text, text, t, 0, 15});
    };
    switch (kind) {
      case 0: case 4: case 22: marker(6); break;
      case 1: {
        // A syllable follows the note it is sung to: it goes with that note's strike, once the
        // note's slice has been played when it is still being gathered.
        const Voice& sung = m_voices[m_lastVoice];
        const int32_t text = record(2);
        if (text < 0) break;
        if (sung.hasNote || sung.hasRest)
          m_slicedLyrics.push_back({m_lastVoice, text});
        else
          QueueBefore(Event{Text, text, sung.struck, 0, 15});
        break;
      }
      case 18: m_step = 5; m_target = 96; break;
      case 19: m_step = -5; m_target = 48; break;
      case 21: {
        int code = 0;
        int32_t v = 0;
        if (FindTempoWord(ReadStreamText(item, true).c_str(), &code, &v)) {
          const int32_t amount = v * 127 / 100;
          if (code == 1 || code == 2) {
            m_level = code == 1 ? amount : m_level + amount;
            m_level = std::clamp(m_level, 1, 127);
            if (code == 1) m_step = 0;
            for (const auto& e : m_queue)
              if (e.kind == NoteOn && e.time == t && !m_chords[e.value].afterBar) m_chords[e.value].level = m_level;
          } else if (code == 3) {
            m_step = amount;
            m_target = v < 0 ? 1 : 127;
          } else if (code == 4) {
            m_accent = amount;
          } else if (code == 5) {
            m_lengthPercent = std::clamp<int32_t>(v, 1, 1000);
            ApplyLengthPercentToQueuedNotes(t, m_lengthPercent);
          } else if (code == 8 && !m_setup.percussion) {
            QueueProgram(t, v == -1 ? m_setup.program - 1 : v);
          }
        }
        marker(6);
        break;
      }
      default: break;
    }
  }

  void ApplyLengthPercentToQueuedNotes(int32_t t, int32_t percent) {
    for (const auto& on : std::vector<Event>(m_queue)) {
      if (on.kind != NoteOn || on.time != t || m_chords[on.value].afterBar) continue;
      for (size_t i = 0; i < m_queue.size(); ++i)
        if (m_queue[i].kind == NoteOff && m_queue[i].value == on.value) {
          Event off = m_queue[i];
          m_queue.erase(m_queue.begin() + static_cast<long>(i));
          off.time = t + static_cast<int32_t>(static_cast<int64_t>(percent) * on.duration / 100);
          QueueBefore(off);
          break;
        }
    }
  }

  // Note-ons and position marks go after the events already queued for their time; note-offs,
  // texts and program changes before them.
  void QueueAfter(const Event& e) {
    if (e.time < 0 || static_cast<int32_t>(m_queue.size()) >= QueueLimit) return;
    auto at = std::upper_bound(m_queue.begin(), m_queue.end(), e.time, [](int32_t t, const Event& x) { return t < x.time; });
    m_queue.insert(at, e);
    m_barHasOwnEvents = true;
  }
  void QueueBefore(Event e) {
    if (e.kind == NoteOff && e.time < 0) e.time = 0;
    if (e.time < 0 || static_cast<int32_t>(m_queue.size()) >= QueueLimit) return;
    auto at = std::lower_bound(m_queue.begin(), m_queue.end(), e.time, [](const Event& x, int32_t t) { return x.time < t; });
    m_queue.insert(at, e);
    m_barHasOwnEvents = true;
  }
  void QueueNoteOn(int32_t time, int32_t chord, int32_t duration, uint8_t mask, int32_t drawn) {
    Event e{NoteOn, chord, time, duration, mask};
    PlaceEvent(e, drawn);
    QueueAfter(e);
  }
  void QueueProgram(int32_t time, int32_t program) {
    program = std::clamp(program, 0, 127);
    for (auto& e : m_queue)
      if (e.kind == Program && e.time == time) {
        e.value = program;
        return;
      }
    QueueBefore(Event{Program, program, time, 0, 15});
  }
  // The place of a staff's item in the page's placement table. The drawn items count the breaks,
  // which have no placement, so a drawn index from the second system on names another item's box.
  int32_t PlacementAt(int32_t staff, int32_t offset) const {
    return DrawnItemPlacement(m_services.drawnItemAt(staff, offset));
  }
  void PlaceEvent(Event& e, int32_t drawn) {
    const PageData* page = run.score;
    if (!page || drawn < 0 || drawn >= std::min<int32_t>(page->rectangleCount, PageRectangleCapacity)) return;
    e.page = static_cast<uint16_t>(std::max(CurrentScorePage, 1));
    e.left = page->rectangles[drawn][0];
    e.right = page->rectangles[drawn][1];
    e.top = page->rectangles[drawn][2];
    e.bottom = page->rectangles[drawn][3];
  }

  // Writes the bar's events that lie within its length (the time signature's plus the extra bars of
  // a multi-bar rest). What lies at or after its end, in an over-full bar or a note sounding past the
  // bar line, moves to the next bar's queue at the same absolute time, with its chord and text: every
  // note keeps its start and its whole length, and the bars of every track stay on one grid.
  void Flush(int32_t m, int32_t extra, int32_t tempo, bool atEnd = false) {
    const int32_t channel = (m_setup.channel - 1) & 15;
    const int32_t barLength = atEnd ? INT32_MAX : m + extra;
    int32_t last = 0;
    auto delta = [&](int32_t time) {
      const int32_t d = std::max(0, time - last) + m_carried;
      m_carried = 0;
      last = std::max(last, time);
      return static_cast<uint32_t>(d);
    };
    std::vector<Event> later;
    std::vector<ChordRecord> laterChords;
    std::vector<TextRecord> laterTexts;
    std::map<int32_t, int32_t> chordMoved;
    for (const Event& e : m_queue) {
      if (!(e.voiceMask & m_setup.voiceMask)) continue;
      if (e.time < barLength) {
        const uint32_t d = delta(e.time);
        WriteEvent(e, d, channel);
        if (e.page) AddTimeMapRecord(e.left, e.right, e.top, e.bottom, e.page, e.pageStaff,
                                     static_cast<float>(m_barEnd + e.time / (tempo / 60.0 * TicksPerQuarter)));
        continue;
      }
      Event moved = e;
      moved.time = e.time - barLength;
      if (e.kind == NoteOn || e.kind == NoteOff) {
        auto [at, added] = chordMoved.try_emplace(e.value, static_cast<int32_t>(laterChords.size()));
        if (added) {
          laterChords.push_back(m_chords[e.value]);
          laterChords.back().afterBar = true;
        }
        moved.value = at->second;
      } else if (e.kind == Text) {
        laterTexts.push_back(m_texts[e.value]);
        moved.value = static_cast<int32_t>(laterTexts.size()) - 1;
      }
      later.push_back(moved);
    }
    if (!atEnd) m_carried += std::max(0, barLength - last);
    m_queue = std::move(later);
    m_chords = std::move(laterChords);
    m_texts = std::move(laterTexts);
    m_textCount = static_cast<int32_t>(m_texts.size());
  }

  // The channel a head is struck on: the track's own, or its second one while the key still
  // sounds on its own from another strike (two voices on one head, or one voice passing through a
  // note another holds). Its note-off goes to the same channel, so each note keeps its length.
  int32_t StrikeChannel(const ChordRecord& c, int32_t head, uint32_t& delta) {
    const uint8_t key = c.pitches[head] & 0x7F;
    int32_t second = 0;
    if (m_down[0][key] > 0 && m_setup.secondChannel > 0 && m_down[1][key] == 0) second = 1;
    ++m_down[second][key];
    m_struckOn[{c.strike, head}] = second;
    if (second && !m_secondReady) {
      PutChannelSetup(m_out, delta, m_setup.secondChannel, m_program);
      delta = 0;
      m_secondReady = true;
    }
    return second;
  }
  int32_t ReleaseChannel(const ChordRecord& c, int32_t head) {
    int32_t second = 0;
    if (const auto at = m_struckOn.find({c.strike, head}); at != m_struckOn.end()) {
      second = at->second;
      m_struckOn.erase(at);
    }
    int32_t& down = m_down[second][c.pitches[head] & 0x7F];
    if (down > 0) --down;
    return second;
  }

  void WriteEvent(const Event& e, uint32_t d, int32_t channel) {
    switch (e.kind) {
      case NoteOff:
      case NoteOn: {
        const ChordRecord& c = m_chords[e.value];
        const int32_t velocity = std::clamp(c.level + c.offset, 1, 127);
        for (int32_t i = 0; i < c.headCount; ++i) {
          uint32_t delta = i == 0 ? d : 0;
          const int32_t second = e.kind == NoteOn ? StrikeChannel(c, i, delta) : ReleaseChannel(c, i);
          PutVarLen(m_out, delta);
          m_out.push_back(static_cast<uint8_t>(0x90 | (second ? (m_setup.secondChannel - 1) & 15 : channel)));
          m_out.push_back(c.pitches[i]);
          m_out.push_back(static_cast<uint8_t>(e.kind == NoteOn ? velocity : 0));
        }
        if (c.headCount == 0) m_carried += static_cast<int32_t>(d);
        break;
      }
      case Text:
        PutMeta(m_out, d, m_texts[e.value].kind == 2 ? 0x05 : 0x06, m_texts[e.value].bytes);
        break;
      case Tempo: {
        std::vector<uint8_t> b;
        PutBE(b, static_cast<uint32_t>(e.value), 3);
        PutMeta(m_out, d, 0x51, std::string(b.begin(), b.end()));
        break;
      }
      case KeySignature:
        PutMeta(m_out, d, 0x59, std::string{static_cast<char>(static_cast<int8_t>(e.value)), 0});
        break;
      case Program:
        PutVarLen(m_out, d);
        m_out.push_back(static_cast<uint8_t>(0xC0 | channel));
        m_out.push_back(static_cast<uint8_t>(e.value));
        m_program = e.value;
        if (m_secondReady)
          m_out.insert(m_out.end(), {0x00, static_cast<uint8_t>(0xC0 | ((m_setup.secondChannel - 1) & 15)),
                                     static_cast<uint8_t>(e.value)});
        break;
      default:
        // A position mark writes nothing; its time still counts.
        m_carried += static_cast<int32_t>(d);
        break;
    }
  }

  const TrackSetup& m_setup;
  std::vector<uint8_t>& m_out;
  MidiWriterServices m_services = CurrentMidiWriterServices();
  Voice m_voices[4];
  VoiceActivity m_activity;
  std::vector<std::pair<int32_t, int32_t>> m_restMarks;  // voice, placement of the slice's rests
  std::vector<Event> m_queue;
  std::vector<ChordRecord> m_chords;
  std::vector<TextRecord> m_texts;
  int32_t m_textCount = 0;
  std::vector<std::pair<int32_t, int32_t>> m_slicedLyrics;  // voice and text of syllables on a slice not yet played
  int16_t m_keyTable[32] = {}, m_working[32] = {};
  int32_t m_level = 66, m_step = 0, m_target = 0, m_accent = 0, m_lengthPercent = 100, m_textProgram = -1;
  uint8_t m_swing = 0;
  int32_t m_lastVoice = 0;
  int32_t m_carried = 0;
  bool m_barHasOwnEvents = false;
  // The strikes written and on which channel each head sounds (0 its own, 1 its second), the keys
  // down on each, the program in force and whether the second channel has been set up.
  uint32_t m_strikes = 0;
  std::map<std::pair<uint32_t, int32_t>, int32_t> m_struckOn;
  int32_t m_down[2][128] = {};
  int32_t m_program = std::clamp(m_setup.program - 1, 0, 127);
  bool m_secondReady = false;
  double m_barEnd = 0;
};

}  // namespace

void WriteStaffTrackEvents(RunContext& run, const TrackSetup& setup, std::vector<uint8_t>& out) {
  StaffTrackWalk walk(run, setup, out);
  walk.Run();
}

}  // namespace midi
