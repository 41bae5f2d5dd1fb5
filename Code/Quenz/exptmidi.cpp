/*
 * Turns a score into the bytes of a Standard MIDI File and converts score positions to
 * milliseconds. Score fractions become ticks, 96 to the quarter note, and the conductor and stave
 * passes add up bar durations from the same lead-in so that their times agree. Each pass first
 * collects events with absolute times; ties, unisons and repeats are resolved on those lists, and
 * only then are they encoded as delta times. The finished tracks are held in memory until the file
 * is opened, so a failed check while building them comes before any writing.
 */
#include "Quenz/exptmidi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/Timevoic.h"
#include "Quenz/config.h"
#include "platform/FileLayer.h"
#include "platform/TChar.h"
#include "Quenz/exptutil.h"

namespace quenz {

namespace {

constexpr int32_t kTicksPerWhole = 384;
constexpr int32_t kDivision = 96;

enum ConductorKind : uint8_t { CondKey = 3, CondTime = 5 };
enum TrackKind : uint8_t { EvRemoved = 0, EvNoteOn = 1, EvNoteOff = 2, EvKey = 3, EvLyric = 4 };

struct ConductorEvent {
  int32_t time;
  uint8_t kind;
  int32_t numerator, denominatorPower, clocks, key;
};

struct Repeat {
  int32_t time;
  bool begins, ends;
};

// Times are absolute ticks until TrackBytes turns them into deltas. The stem is 1 for up, -1 for
// down and 0 for keys and lyrics; on a split stave it selects the channel.
struct TrackEvent {
  uint8_t kind;
  int32_t time;
  int32_t value;  // key or note number
  std::string text;
  bool tieStart, tieEnd;
  int8_t stem;
};

// Converts a fraction of a whole note, dropping any remainder: 3/8 gives 3 * 384 / 8 = 144. An
// unset value counts as zero.
int32_t Ticks(Rational r) {
  if (IsRationalUnset(r)) return 0;
  return int32_t(int64_t(RationalNumerator(r)) * kTicksPerWhole / RationalDenominator(r));
}

// Applies the tuplet ratio before the single division, so rounding happens only once. An eighth
// with ratio 2/3 gives 2 * 384 / 24 = 32 ticks instead of 48.
int32_t ChordTicks(const MscriptChord& c) {
  const int64_t n = int64_t(RationalNumerator(c.duration)) * RationalNumerator(c.tuplettransform);
  const int64_t d = int64_t(RationalDenominator(c.duration)) * RationalDenominator(c.tuplettransform);
  return d > 0 ? int32_t(n * kTicksPerWhole / d) : 0;
}


// Finds how far to delay the music so that a short opening bar ends on a full bar's boundary. A
// quarter-note pickup in 4/4 has A = 96 and B = 384, so it starts at 288 and the next bar at 384;
// a full opening bar gives 0.
int32_t LeadIn(const MscriptScore& score) {
  const MscriptSystem* s = FirstSystemRecord(score);
  if (!s || s->staveCount == 0 || s->staves[0].barCount == 0) return 0;
  const MscriptStave& st = s->staves[0];
  const MscriptBar* bar = &st.bars[0];
  // An opening bar without duration says nothing about a pickup, so the second bar is measured
  // when there is one.
  if (Ticks(GetBarDuration(bar)) == 0 && st.barCount > 1) bar = &st.bars[1];
  const int32_t A = Ticks(GetBarDuration(bar)), B = Ticks(bar->timesiglength);
  return B - A >= 0 ? B - A : A;
}

// The time signature event stores its denominator as an exponent: 8 gives 3. A bottom that is no
// power of two rounds down, so 6 gives 2.
int32_t PowerOfTwo(int32_t bottom) {
  QZ_CHECK(bottom > 0);
  int32_t p = 0;
  while ((1 << (p + 1)) <= bottom) ++p;
  return p;
}

// MIDI counts 24 clocks to a quarter note. 4/4 gives 384 / 16 = 24 and 6/8 gives 1152 / 32 = 36, a
// dotted quarter; 3/4 also takes the first branch and gives 72, a whole bar.
int32_t ClocksPerClick(int32_t top, int32_t bottom) {
  QZ_CHECK(bottom > 0);
  return top % 3 == 0 ? (3 * kTicksPerWhole) / (4 * bottom) : kTicksPerWhole / (4 * bottom);
}

// Skips channel 10, which General MIDI reserves for percussion: index 8 gives channel 9 and index
// 9 gives 11. Indexes from 14 up share channel 16.
int32_t ChannelIndexToNumber(int32_t c) {
  if (c > 8) ++c;
  return std::min(c, 15) + 1;
}

bool Split(const MscriptScore& score, int32_t k) { return FirstSystemRecord(score)->staves[k].voicessplit != 0; }

// ---- Bytes ----

struct Bytes {
  std::vector<uint8_t> b;
  void Put(uint8_t v) { b.push_back(v); }
  // Writes a variable-length number, seven bits to a byte with the highest group first and the top
  // bit set on all but the last byte: 200 becomes 0x81 0x48. Negative values are written as 0.
  // Lyric lengths use the same form.
  void Delta(int32_t d) {
    uint32_t v = uint32_t(std::max(d, 0));
    uint8_t groups[5];
    int32_t n = 0;
    do {
      groups[n++] = uint8_t(v & 0x7F);
      v >>= 7;
    } while (v);
    while (n-- > 0) Put(uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
  }
};

void Be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int32_t s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

struct Conductor {
  std::vector<ConductorEvent> events;
  std::vector<Repeat> repeats;
  int32_t end = 0;
};

// Walks the first stave of each system to collect metre, keys and repeat marks. Bar durations of
// that stave alone move the clock, and the final clock value is the end of the track.
Conductor BuildConductor(MscriptScore& score, int32_t leadIn) {
  Conductor c;
  const DefaultTimeSignature d = GetDefaultTimeSignature();
  if (!d.written)
    // The inferred signature keeps 24 clocks a click whatever its metre.
    c.events.push_back(ConductorEvent{0, CondTime, d.top, PowerOfTwo(d.bottom), 24, 0});
  int32_t t = leadIn;
  for (ScorePos at = FirstSystemPosition(score); at.page >= 0; at = NextSystemPosition(score, at)) {
    MscriptSystem& s = SystemAt(score, at);
    if (s.staveCount == 0) continue;
    const MscriptStave& st = s.staves[0];
    for (int32_t b = 0; b < st.barCount; ++b) {
      const MscriptBar& bar = st.bars[b];
      // Each system starts from key 0. A key signature in the bar is added after this event at the
      // same time and so takes effect over it.
      if (b == 0) c.events.push_back(ConductorEvent{t, CondKey, 0, 0, 0, 0});
      for (int32_t i = 0; i < bar.itemCount; ++i) {
        const MscriptBarItem& it = bar.items[i];
        if (it.tag == TagKeySignature) {
          c.events.push_back(ConductorEvent{t, CondKey, 0, 0, 0, it.keySignature.key});
        } else if (it.tag == TagTimeSignature) {
          const MscriptTimeSignature& ts = it.timeSignature;
          QZ_CHECK(ts.bottom > 0);
          c.events.push_back(
              ConductorEvent{t, CondTime, ts.top, PowerOfTwo(ts.bottom), ClocksPerClick(ts.top, ts.bottom), 0});
        } else if (it.tag == TagBarline) {
          const uint8_t type = it.barline.type;
          const bool begins = type == BarRightRepeat || type == BarBackToBackRepeat;
          const bool ends = type == BarLeftRepeat || type == BarBackToBackRepeat;
          // Repeat marks use the barline's own offset within the bar, whereas the key and time
          // events above are placed at the bar's start.
          if (begins || ends) c.repeats.push_back(Repeat{t + Ticks(it.barline.timeslice), begins, ends});
        }
      }
      t += Ticks(GetBarDuration(&bar));
    }
  }
  c.end = t;
  return c;
}

// Copies every repeated section after itself, moving what follows; inside(t, e) and after(t, e)
// say which events a section holds and which come after its end.
template <class Event, class Inside, class After>
void ExpandRepeats(const std::vector<Repeat>& repeats, int32_t leadIn, std::vector<Event>& events, int32_t& end,
                   Inside&& inside, After&& after) {
  // Going from the last mark to the first keeps the earlier marks' times valid, since an expansion
  // moves only what lies at or after its own end. With marks at 384 and 1152, the second ending a
  // repeat, an event at 480 gains a copy at 1248 and one at 1536 moves to 2304.
  for (size_t r = repeats.size(); r-- > 0;) {
    if (!repeats[r].ends) continue;
    const int32_t from = r == 0 ? leadIn : repeats[r - 1].time, to = repeats[r].time;
    const int32_t length = to - from;
    if (length <= 0) continue;
    // Copies wait in their own vector because inserting into events during the loop would
    // invalidate its iteration.
    std::vector<Event> copies;
    for (Event& e : events) {
      if (inside(e, from, to)) {
        Event copy = e;
        copy.time += length;
        copies.push_back(copy);
      } else if (after(e, to)) {
        e.time += length;
      }
    }
    events.insert(events.end(), copies.begin(), copies.end());
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    end += length;
  }
}

std::vector<uint8_t> ConductorBytes(const Conductor& c, int32_t leadIn) {
  Bytes b;
  b.Delta(0);
  b.Put(0xFF), b.Put(0x01), b.Put(0x00);
  const int32_t tempo = GetMidiTempo() > 0 ? GetMidiTempo() : 120;
  // The tempo event holds microseconds per quarter note, rounded to nearest: 120 beats a minute
  // gives 500000.
  const int32_t micro = (60000000 + tempo / 2) / tempo;
  int32_t last = 0;
  for (const ConductorEvent& e : c.events) {
    // Events at the lead-in are pulled back to 0, so the opening key and metre are in force from
    // the start of the file and not only when the music enters.
    const int32_t t = e.time == leadIn ? 0 : e.time;
    b.Delta(t - last);
    last = std::max(last, t);
    if (e.kind == CondTime) {
      b.Put(0xFF), b.Put(0x51), b.Put(0x03);
      b.Put(uint8_t(micro >> 16)), b.Put(uint8_t(micro >> 8)), b.Put(uint8_t(micro));
      b.Delta(0);
      b.Put(0xFF), b.Put(0x58), b.Put(0x04);
      b.Put(uint8_t(e.numerator)), b.Put(uint8_t(e.denominatorPower)), b.Put(uint8_t(e.clocks)), b.Put(8);
    } else {
      // A negative key is stored as a two's complement byte, so three flats become 0xFD. The byte
      // after it marks the key as major.
      QZ_CHECK(e.key >= -7 && e.key <= 7);
      b.Put(0xFF), b.Put(0x59), b.Put(0x02), b.Put(uint8_t(int8_t(e.key))), b.Put(0x00);
    }
  }
  b.Delta(c.end - last);
  b.Put(0xFF), b.Put(0x2F), b.Put(0x00);
  return b.b;
}

// Orders events that share a tick. A note-off goes before a note-on, since otherwise a repeated
// note would be silenced by the end of the one before it.
int32_t Priority(uint8_t kind) {
  switch (kind) {
    case EvKey: return 1;
    case EvNoteOff: return 3;
    case EvNoteOn: return 4;
    case EvLyric: return 5;
    default: return 9;
  }
}

// Removed events go to the back whatever their time, which lets TrackEvents drop them by popping
// from the end.
void SortEvents(std::vector<TrackEvent>& ev) {
  std::stable_sort(ev.begin(), ev.end(), [](const TrackEvent& a, const TrackEvent& b) {
    const bool ra = a.kind == EvRemoved, rb = b.kind == EvRemoved;
    if (ra != rb) return rb;
    if (a.time != b.time) return a.time < b.time;
    return Priority(a.kind) < Priority(b.kind);
  });
}

std::string LyricText(const char* text) {
  std::string s(text, strnlen(text, kLyricTextChars));
  // A trailing hyphen marks a syllable that continues, so it is dropped and no space follows;
  // other text gets a space. "Ky-" and "rie" then read together as "Kyrie ".
  if (!s.empty() && s.back() == '-') s.pop_back();
  else s += ' ';
  if (s.size() > size_t(kLyricTextChars)) s.resize(size_t(kLyricTextChars));
  return s;
}

// Collects the stave's events through its chain of systems, then sorts, merges ties, merges
// unisons and expands repeats. The order matters: the tie and unison searches rely on unexpanded
// times, and the unison search also on sorted events.
std::vector<TrackEvent> TrackEvents(MscriptScore& score, int32_t k, int32_t leadIn, int32_t& end,
                                    const std::vector<Repeat>& repeats) {
  static const int32_t kSemitone[7] = {0, 2, 4, 5, 7, 9, 11};
  std::vector<TrackEvent> ev;
  int32_t t = leadIn;
  ForEachChainStave(score, k, [&](ScorePos pos, MscriptStave& st) {
    for (pos.bar = 0; pos.bar < st.barCount; ++pos.bar) {
      MscriptBar& bar = st.bars[pos.bar];
      for (pos.item = 0; pos.item < bar.itemCount; ++pos.item) {
        const MscriptBarItem& it = bar.items[pos.item];
        if (it.tag == TagKeySignature) {
          ev.push_back(TrackEvent{EvKey, t + Ticks(it.keySignature.timeslice), it.keySignature.key, {}, false, false, 0});
          continue;
        }
        if (it.tag != TagChord) continue;
        const MscriptChord& c = it.chord;
        // Rests, grace chords and chords without a start time make no sound events; their space in
        // time is kept because the clock moves by bar durations.
        if (IsRestChord(c) || IsGraceChord(c) || IsRationalUnset(c.starttime) || c.noteCount <= 0) continue;
        const int32_t on = t + Ticks(c.starttime), off = on + ChordTicks(c);
        for (pos.note = 0; pos.note < std::min(c.noteCount, kMaxChordNotes); ++pos.note) {
          const NotePitch p = GetNotePitch(c, pos.note);
          // Octave 5, step 2 and alter -1 give 60 + 4 - 1 = 63.
          const int32_t number = 12 * p.octave + kSemitone[p.step] + p.alter;
          QZ_CHECK(number >= 0 && number < 128);
          int32_t ending = -1, starting = -1;
          FindTiesAtNote(score, &ending, &starting, pos);
          const int8_t stem = c.stemup ? 1 : -1;
          ev.push_back(TrackEvent{EvNoteOn, on, number, {}, starting >= 0, ending >= 0, stem});
          ev.push_back(TrackEvent{EvNoteOff, off, number, {}, starting >= 0, ending >= 0, stem});
        }
        pos.note = 0;
      }
      if (GetMidiFlag2() && st.lyricLineCount > 0) {
        const MscriptLyricLine& line = st.lyricLines[0];
        for (int32_t e = 0; e < line.elementCount; ++e) {
          const MscriptLyricElement& el = line.elements[e];
          if (el.bar != pos.bar || el.item < 0) continue;
          QZ_CHECK(el.item < bar.itemCount && bar.items[el.item].tag == TagChord);
          const Rational start = bar.items[el.item].chord.starttime;
          ev.push_back(TrackEvent{EvLyric, t + Ticks(start), 0, LyricText(el.text), false, false, 0});
        }
      }
      t += Ticks(GetBarDuration(&bar));
    }
  });
  SortEvents(ev);
  // A tie joins its two notes into one.
  for (size_t i = 0; i < ev.size(); ++i) {
    // Removing the first note's end and the second note's start at the same tick leaves one long
    // note. A chain of ties collapses in the same way, link by link.
    if (ev[i].kind != EvNoteOff || !ev[i].tieStart) continue;
    for (size_t j = 0; j < ev.size(); ++j)
      if (ev[j].kind == EvNoteOn && ev[j].tieEnd && ev[j].time == ev[i].time && ev[j].value == ev[i].value) {
        ev[i].kind = ev[j].kind = EvRemoved;
        break;
      }
  }
  // Unisons sound once.
  const bool split = Split(score, k);
  for (size_t i = 0; i < ev.size(); ++i) {
    if (ev[i].kind != EvNoteOn) continue;
    // On a split stave the two stem directions play on separate channels, so equal pitches with
    // opposite stems are different notes there and both stay.
    auto same = [&](const TrackEvent& o) { return o.value == ev[i].value && (!split || o.stem == ev[i].stem); };
    size_t dup = ev.size();
    for (size_t j = i + 1; j < ev.size(); ++j)
      if (ev[j].kind == EvNoteOn && ev[j].time == ev[i].time && same(ev[j])) dup = j;
    if (dup == ev.size()) continue;
    // The duplicate start is removed together with the first matching note-off after it, so the
    // longer note survives. Two notes 60 at tick 0 that end at 96 and 192 become one lasting until
    // 192.
    for (size_t j = dup + 1; j < ev.size(); ++j)
      if (ev[j].kind == EvNoteOff && same(ev[j])) {
        ev[dup].kind = ev[j].kind = EvRemoved;
        break;
      }
  }
  SortEvents(ev);
  while (!ev.empty() && ev.back().kind == EvRemoved) ev.pop_back();
  if (GetMidiFlag1()) {
    auto starts = [](const TrackEvent& e) { return e.kind == EvNoteOn || e.kind == EvLyric; };
    ExpandRepeats(
        repeats, leadIn, ev, end,
        [&](const TrackEvent& e, int32_t from, int32_t to) {
          // A note-off exactly on the closing repeat mark belongs to a note inside the section and
          // must be copied with it, while a note-on there belongs to what follows. Hence the two
          // kinds use opposite open ends.
          return starts(e) ? e.time >= from && e.time < to : e.time > from && e.time <= to;
        },
        [&](const TrackEvent& e, int32_t to) { return starts(e) ? e.time >= to : e.time > to; });
    // ExpandRepeats sorts by time alone, so the order of events within a tick has to be restored.
    SortEvents(ev);
  }
  return ev;
}

std::vector<uint8_t> TrackBytes(const MscriptScore& score, int32_t k, const std::vector<TrackEvent>& ev, int32_t end) {
  const MidiChannels ch = EngineMidiChannels(score, k);
  QZ_CHECK(ch.first >= 1 && ch.first <= 16 && ch.second >= 1 && ch.second <= 16);
  const bool split = Split(score, k);
  Bytes b;
  // Selects program 0 and sets controller 7, the channel volume, to 80 before the first note.
  auto setup = [&](int32_t channel) {
    b.Delta(0);
    b.Put(uint8_t(0xC0 | (channel - 1))), b.Put(0x00);
    b.Delta(0);
    b.Put(uint8_t(0xB0 | (channel - 1))), b.Put(0x07), b.Put(0x50);
  };
  setup(ch.first);
  if (split) setup(ch.second);
  const int32_t velocity = GetMidiVelocity();
  int32_t last = 0;
  for (const TrackEvent& e : ev) {
    b.Delta(e.time - last);
    last = std::max(last, e.time);
    // Only downward stems on a split stave use the second channel. Keys and lyrics are meta events
    // and carry no channel.
    const int32_t channel = split && e.stem < 0 ? ch.second : ch.first;
    switch (e.kind) {
      case EvNoteOn: b.Put(uint8_t(0x90 | (channel - 1))), b.Put(uint8_t(e.value)), b.Put(uint8_t(velocity)); break;
      case EvNoteOff: b.Put(uint8_t(0x80 | (channel - 1))), b.Put(uint8_t(e.value)), b.Put(64); break;
      case EvKey:
        QZ_CHECK(e.value >= -7 && e.value <= 7);
        b.Put(0xFF), b.Put(0x59), b.Put(0x02), b.Put(uint8_t(int8_t(e.value))), b.Put(0x00);
        break;
      case EvLyric:
        b.Put(0xFF), b.Put(0x05);
        b.Delta(int32_t(e.text.size()));
        for (char c : e.text) b.Put(uint8_t(c));
        break;
      default: break;
    }
  }
  b.Delta(end - last);
  b.Put(0xFF), b.Put(0x2F), b.Put(0x00);
  return b.b;
}

bool WriteChunk(FILE* f, const char* tag, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> head(tag, tag + 4);
  Be32(head, uint32_t(body.size()));
  return std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
         std::fwrite(body.data(), 1, body.size(), f) == body.size();
}

}  // namespace

MidiChannels EngineMidiChannels(const MscriptScore& score, int32_t k) {
  const MscriptSystem* s = FirstSystemRecord(score);
  QZ_CHECK(s && k >= 0 && k < s->staveCount);
  int32_t base = 0;
  // A stave joined to the one below adds no index of its own, so both get the same base. A split
  // stave takes two: if stave 0 is split, its upward stems use channel 2, its downward stems
  // channel 1, and stave 1 starts at channel 3.
  for (int32_t j = 0; j < k; ++j) {
    if (s->staves[j].joinedtobelow) continue;
    base += s->staves[j].voicessplit ? 2 : 1;
  }
  if (!s->staves[k].voicessplit) return MidiChannels{ChannelIndexToNumber(base), ChannelIndexToNumber(base)};
  MidiChannels c{ChannelIndexToNumber(base + 1), ChannelIndexToNumber(base)};
  if (GetMidiFlag3()) std::swap(c.first, c.second);
  return c;
}

const char* WriteEngineMidiFile(MscriptScore& score, const char* path, bool /*playback*/, const ScorePos* /*start*/) {
  if (!path) return "Xopenmidi";
  const MscriptSystem* first = FirstSystemRecord(score);
  const int32_t S = first ? first->staveCount : 0;
  const int32_t leadIn = LeadIn(score);
  Conductor c = BuildConductor(score, leadIn);
  if (GetMidiFlag1())
    ExpandRepeats(
        c.repeats, leadIn, c.events, c.end,
        [](const ConductorEvent& e, int32_t from, int32_t to) { return e.time >= from && e.time < to; },
        [](const ConductorEvent& e, int32_t to) { return e.time >= to; });
  std::vector<std::vector<uint8_t>> tracks;
  tracks.push_back(ConductorBytes(c, leadIn));
  for (int32_t k = 0; k < S; ++k) {
    int32_t end = c.end;
    std::vector<TrackEvent> ev = TrackEvents(score, k, leadIn, end, c.repeats);
    tracks.push_back(TrackBytes(score, k, ev, end));
  }
  // Written beside the old file and renamed over it only once complete.
  FileSave save;
  FILE* f = File_BeginSave(&save, Utf8ToWide(path).c_str(), false, 0);
  if (!f) return "Xopenmidi";
  std::vector<uint8_t> header;
  header.push_back(0), header.push_back(1);
  // The track count is one more than the staves because of the conductor track, and is stored high
  // byte first.
  header.push_back(uint8_t((S + 1) >> 8)), header.push_back(uint8_t(S + 1));
  header.push_back(0), header.push_back(kDivision);
  bool ok = WriteChunk(f, "MThd", header);
  for (size_t t = 0; ok && t < tracks.size(); ++t) ok = WriteChunk(f, "MTrk", tracks[t]);
  if (!ok) {
    File_CancelSave(&save);
    return "Xwritmidi";
  }
  // A nonzero result from finishing the save is reported as a write error.
  return File_FinishSave(&save) ? "Xwritmidi" : nullptr;
}

int32_t EngineMidiChordStartMs(MscriptScore& score, ScorePos item) {
  const MscriptBarItem& it = GetItemAtPosition(score, item);
  QZ_CHECK(it.tag == TagChord);
  const int32_t ticks = LeadIn(score) + Ticks(BarAt(score, item).barstart) + Ticks(it.chord.starttime);
  // At tempo 120, 96 ticks give 96 * 60000 / (96 * 120) = 500 ms. The product needs 64 bits, as it
  // passes the 32-bit range beyond 35791 ticks, and the lower bound of 1 on the tempo prevents a
  // division by zero.
  return int32_t(int64_t(ticks) * 60000 / (int64_t(kDivision) * std::max(GetMidiTempo(), 1)));
}

int32_t EngineMidiBarEndMs(MscriptScore& score, ScorePos bar) {
  const MscriptBar& b = BarAt(score, bar);
  const int32_t ticks = Ticks(b.barstart) + Ticks(GetBarDuration(&b));
  return int32_t(int64_t(ticks) * 60000 / (int64_t(kDivision) * std::max(GetMidiTempo(), 1)));
}

}  // namespace quenz
