// Tempo and metre of the MIDI writer: the state in force at the start, the tempo records gathered
// from every staff, the tempo in force at a bar and the conductor track's tempo and time-signature
// events. Tempi are kept within 10-999 quarters per minute and relative tempi are taken from the
// last real tempo, so a swing record never becomes a base tempo.
#include <algorithm>
#include <optional>
#include <utility>

#include "export/MidiFileWriter.h"
#include "export/MidiWriterState.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/InstrumentDictionary.h"

namespace midi {

float TempoToQuarterBpm(int32_t tempo, int32_t numerator, int32_t code) {
  static constexpr float Simple[9] = {1.f / 32, 1.f / 16, 1.f / 8, 1.f / 4, 1.f / 2, 1, 2, 4, 8};
  if (code < 0 || code > 8) return static_cast<float>(tempo);
  const bool compound = numerator >= 4 && numerator % 3 == 0;
  return static_cast<float>(tempo) * Simple[code] * (compound ? 3.f : 1.f);
}

int32_t ClampTempo(int64_t bpm) { return static_cast<int32_t>(std::clamp<int64_t>(bpm, MinTempo, MaxTempo)); }

int32_t MicrosecondsPerQuarter(double bpm) {
  if (bpm < MinTempo) bpm = MinTempo;
  if (bpm > MaxTempo) bpm = MaxTempo;
  return static_cast<int32_t>(60000000.0 / bpm + 0.5);
}

int32_t MidiClocksPerClick(int32_t numerator, int32_t code) {
  const int32_t shift = 7 - code;
  if (shift < 0 || shift > 7) return 24;
  const int32_t d = 1 << shift;
  if (d <= 4) return 96 >> shift;
  return (numerator % 3 == 0 ? 288 : 192) >> shift;
}

namespace {

// A tempo text (metronome mark or tempo word) or a swing word: false when the text gives none.
bool TempoFromText(const uint8_t* item, TempoRecord& record) {
  const int kind = item[0] >> 3;
  if (kind != 21 && kind != 23) return false;
  const std::u16string text = ReadStreamText(item, true);
  int code = 0;
  int32_t value = 0;
  if (kind == 23) {
    int32_t bpm = 0;
    if (ParseMetronomeText(text.c_str(), &bpm, nullptr)) {
      record.value = bpm;
      record.relative = false;
      return true;
    }
    if (!FindTempoWord(text.c_str(), &code, &value)) return false;
    if (code == 6 || code == 7) {
      record.value = code == 6 ? std::max<int32_t>(value, 6) : value;
      record.relative = code == 7;
      return true;
    }
    return false;
  }
  if (FindTempoWord(text.c_str(), &code, &value) && code == 9) {
    record.value = std::clamp<int32_t>(value, 0, 5);
    record.relative = false;
    return true;
  }
  return false;
}

void AddRecord(std::vector<TempoRecord>& records, const TempoRecord& r) {
  for (const auto& e : records)
    if (e.time == r.time && e.value == r.value && e.relative == r.relative) return;
  if (static_cast<int32_t>(records.size()) < MaxTempoRecords) records.push_back(r);
}

class TempoPass : public PerformanceWalk {
 public:
  TempoPass(RunContext& r, int32_t s) : PerformanceWalk(r, s, true) {}

 protected:
  void OnItem(const uint8_t* item, int32_t) override {
    if ((item[0] & 7) != 7) return;
    TempoRecord r;
    r.time = static_cast<int32_t>(std::min<int64_t>(absoluteTicks, INT32_MAX));
    if (TempoFromText(item, r)) AddRecord(run.tempos, r);
  }
};

// The tempo a relative record gives from the tempo before it.
int32_t RelativeTempo(int64_t percent, int32_t base) { return ClampTempo(static_cast<int64_t>(base) * percent / 100); }

}  // namespace

void ReadInitialMidiState(RunContext& run) {
  run.initial.assign(static_cast<size_t>(std::max(run.streamCount, 1)), StaffInitialState());
  run.startTs = TimeSignature();
  run.startTempo = 100;
  std::vector<TempoRecord> before;
  bool swingSet = false;
  for (int32_t s = 1; s < run.streamCount; ++s) {
    const uint8_t* d = run.streams[s];
    const int32_t n = run.lengths[s];
    if (!d || n <= 0) continue;
    StaffInitialState& st = run.initial[s];
    const int32_t start = std::clamp(run.start[s], 0, n);
    bool clef = false, key = false, ts = false;
    TimeSignature running;
    int64_t barTime = 0;
    for (int32_t at = 0; at < n;) {
      const int len = StreamItemLengthWithin(d, n, at);
      if (len <= 0) break;
      const uint8_t* item = d + at;
      const bool isBefore = at < start;
      const int cls = item[0] & 7;
      // Past the start only the clef, key and time that head its bar count: one further on (a key
      // change in a later bar) takes effect where it stands, not from the start.
      if (!isBefore && ((clef && key && ts) || cls == 4 || cls == 5 || (cls == 0 && item[0] < 0x80))) break;
      if (cls == 0 && item[0] < 0x80) {
        barTime += running.BarTicks();
      } else if (cls == 1 && (isBefore || !clef)) {
        st.clef = (item[0] >> 3) & 15;
        st.clefOctave = item[1] & 7;
        clef = true;
      } else if (cls == 2 && !(item[0] & 0x80) && (isBefore || !key)) {
        st.sharps = (item[0] & 8) != 0;
        st.keyCount = (item[0] >> 4) & 7;
        key = true;
      } else if (cls == 3 && !(item[1] & 0x88) && (item[0] >> 3) > 0 && (isBefore || !ts)) {
        running = {item[0] >> 3, item[1] & 7, false};
        run.startTs = running;
        ts = true;
        if (before.empty()) run.startTempo = static_cast<int32_t>(TempoToQuarterBpm(100, running.numerator, running.code));
      } else if (cls == 7 && isBefore) {
        const int kind = item[0] >> 3;
        if (kind == 18) st.level = 96;
        if (kind == 19) st.level = 48;
        if (kind == 21) {
          int code = 0;
          int32_t v = 0;
          if (FindTempoWord(ReadStreamText(item, true).c_str(), &code, &v)) {
            if (code == 1) st.level = v * 127 / 100;
            if (code == 2) st.level += v * 127 / 100;
            if (code == 3) st.level = v < 0 ? 1 : 127;
            if (code == 5) st.lengthPercent = v;
            if (code == 8) st.textProgram = v;
          }
        }
        TempoRecord r;
        r.time = static_cast<int32_t>(std::min<int64_t>(barTime, INT32_MAX));
        if (TempoFromText(item, r)) before.push_back(r);
      }
      at += len;
    }
  }
  std::stable_sort(before.begin(), before.end(), [](const TempoRecord& a, const TempoRecord& b) { return a.time < b.time; });
  int32_t tempo = ClampTempo(run.startTempo);
  for (const auto& r : before) {
    if (r.relative)
      tempo = RelativeTempo(r.value, tempo);
    else if (!r.IsSwing())
      tempo = ClampTempo(r.value);
    else {
      run.startSwing = static_cast<uint8_t>(r.value);
      swingSet = true;
    }
  }
  run.startTempo = tempo;
  if (!swingSet) run.startSwing = MidiOptions.swingStyle;
}

void GatherTempoRecords(RunContext& run) {
  run.tempos.clear();
  for (int32_t s = 1; s < run.streamCount && s < MaxStaves; ++s) {
    if (!run.streams[s] || run.lengths[s] <= 0) continue;
    TempoPass pass(run, s);
    pass.Run();
  }
  std::stable_sort(run.tempos.begin(), run.tempos.end(),
                   [](const TempoRecord& a, const TempoRecord& b) { return a.time < b.time; });
}

int32_t TempoAt(const RunContext& run, int64_t ticks, const TimeSignature& beatTs, uint8_t& swing) {
  int32_t tempo = run.startTempo;
  bool any = false;
  for (const auto& r : run.tempos) {
    if (r.time > ticks) break;
    if (r.IsSwing()) {
      swing = static_cast<uint8_t>(r.value);
      continue;
    }
    if (r.relative) {
      const int32_t base = any ? tempo : static_cast<int32_t>(TempoToQuarterBpm(100, beatTs.numerator, beatTs.code));
      tempo = RelativeTempo(r.value, base);
    } else {
      tempo = ClampTempo(r.value);
    }
    any = true;
  }
  return ClampTempo(tempo);
}

void PutTempo(std::vector<uint8_t>& out, uint32_t delta, int32_t bpm) {
  std::vector<uint8_t> b;
  PutBE(b, static_cast<uint32_t>(MicrosecondsPerQuarter(bpm)), 3);
  PutMeta(out, delta, 0x51, std::string(b.begin(), b.end()));
}

void PutTimeSignature(std::vector<uint8_t>& out, uint32_t delta, const TimeSignature& ts) {
  const std::string bytes{static_cast<char>(ts.numerator), static_cast<char>(7 - ts.code),
                          static_cast<char>(MidiClocksPerClick(ts.numerator, ts.code)), 8};
  PutMeta(out, delta, 0x58, bytes);
}

namespace {

// The conductor's walk along staff 1: every time signature met, with the tempo records due by
// then. While a flagged time signature is in force the records are held back; they still change
// the tempo in force, and the first plain time signature after them writes them.
class ConductorWalk : public PerformanceWalk {
 public:
  ConductorWalk(RunContext& r, std::vector<uint8_t>& out, bool startWritten)
      : PerformanceWalk(r, 1, true), m_out(out) {
    m_tempo = r.startTempo;
    if (startWritten) m_written = {r.startTs, 0};
  }
  void Finish() {
    if (!m_flag) WriteDue(INT64_MAX);
  }

 protected:
  void OnTimeSignature(const TimeSignature& ts, bool applied) override {
    if (!applied) return;
    const bool wasSet = m_flag;
    m_flag = m_flag ? false : ts.flag;
    const bool wrote = WriteDue(absoluteTicks);
    WriteTimeSignature(ts, absoluteTicks);
    if (!wrote && !m_flag && wasSet) PutTempo(m_out, 0, m_tempo);
  }
  void OnJump(const MusicState& before) override {
    if (state.ts == before.ts) return;
    const bool wasSet = m_flag;
    m_flag = state.ts.flag;
    WriteDue(absoluteTicks);
    WriteTimeSignature(state.ts, absoluteTicks);
    if (!m_flag && wasSet) PutTempo(m_out, 0, m_tempo);
  }
  void OnBarEnd(int32_t, int64_t, bool) override {
    for (auto& r : run.tempos) {
      if (r.written || r.time > m_last) continue;
      if (r.IsSwing()) continue;
      MakeAbsolute(r);
      m_tempo = ClampTempo(r.value);
      m_anyTempo = true;
    }
  }

 private:
  uint32_t Delta(int64_t time) {
    // A record held back can lie before the last event: it is written at delta 0.
    const int64_t d = std::max<int64_t>(0, time - m_last);
    m_last = std::max(m_last, time);
    return static_cast<uint32_t>(std::min<int64_t>(d, 0x0FFFFFFF));
  }
  void WriteTimeSignature(const TimeSignature& ts, int64_t time) {
    // The one just written at this very time (the header's starting one) is not written twice.
    if (m_written && m_written->first == ts && m_written->second == time) return;
    PutTimeSignature(m_out, Delta(time), ts);
    m_written = {ts, time};
  }
  void MakeAbsolute(TempoRecord& r) {
    if (!r.relative) return;
    const int32_t base = m_anyTempo ? m_tempo
                                    : static_cast<int32_t>(TempoToQuarterBpm(100, state.beatTs.numerator, state.beatTs.code));
    r.value = RelativeTempo(r.value, base);
    r.relative = false;
  }
  // Writes the records due by `time`; true when a tempo was written.
  bool WriteDue(int64_t time) {
    bool wrote = false;
    for (auto& r : run.tempos) {
      if (r.written || r.time > time) continue;
      if (r.IsSwing()) {
        r.written = true;
        continue;
      }
      if (m_flag) continue;
      MakeAbsolute(r);
      m_tempo = ClampTempo(r.value);
      m_anyTempo = true;
      PutTempo(m_out, Delta(r.time), m_tempo);
      r.written = true;
      wrote = true;
    }
    return wrote;
  }
  std::vector<uint8_t>& m_out;
  int32_t m_tempo;
  bool m_flag = false, m_anyTempo = false;
  int64_t m_last = 0;
  std::optional<std::pair<TimeSignature, int64_t>> m_written;
};

}  // namespace

void WriteConductorEvents(RunContext& run, std::vector<uint8_t>& track) {
  const TempoRecord* first = nullptr;
  for (const auto& r : run.tempos)
    if (!r.IsSwing()) { first = &r; break; }
  if (!first || first->time != 0) PutTempo(track, 0, run.startTempo);
  if (run.streamCount > 1 && run.streams[1] && run.lengths[1] > 0) {
    ConductorWalk walk(run, track, !(run.startTs == TimeSignature()));
    walk.Run();
    walk.Finish();
  } else {
    for (auto& r : run.tempos)
      if (!r.IsSwing() && !r.relative && !r.written) {
        PutTempo(track, 0, ClampTempo(r.value));
        r.written = true;
      }
  }
}

}  // namespace midi
