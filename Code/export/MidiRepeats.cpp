// The MIDI writer's walk in performance order: repeated sections, numbered endings, jumps to the
// sign, "To Coda" and "fine", and systems that a staff does not show. The marks are collected from
// every staff first and found by their bar's page, system and bar numbers, which all staves share,
// so every track takes the same road; so are the repeat bar lines.
#include <algorithm>
#include <cctype>

#include "export/MidiWriterState.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/BarsAndSystems.h"
#include "score/PageData.h"

namespace midi {

namespace {

std::u16string Lower(const std::u16string& s) {
  std::u16string r(s);
  for (auto& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return r;
}

bool Contains(const std::u16string& text, const char16_t* word) {
  return Lower(text).find(word) != std::u16string::npos;
}

// Every run of digits is one ending number (at most 8).
std::vector<int32_t> EndingNumbers(const std::u16string& text) {
  std::vector<int32_t> numbers;
  int32_t value = -1;
  for (char16_t c : text + u" ") {
    if (c >= u'0' && c <= u'9') {
      value = (value < 0 ? 0 : value) * 10 + (c - u'0');
      if (value > 1000) value = 1000;
    } else if (value >= 0) {
      if (numbers.size() < 8) numbers.push_back(value);
      value = -1;
    }
  }
  return numbers;
}


}  // namespace

const JumpMark* RunContext::FindMark(int32_t page, int32_t system, int32_t bar, int type) const {
  for (const auto& m : marks)
    if (m.page == page && m.system == system && m.bar == bar && (type < 0 || m.type == type)) return &m;
  return nullptr;
}

PerformanceWalk::PerformanceWalk(RunContext& r, int32_t s, bool followJumps)
    : run(r), staff(s), follow(followJumps && r.unroll) {}

void PerformanceWalk::OpenLevel(const StreamPosition& p, const MusicState& s) {
  if (static_cast<int32_t>(m_levels.size()) >= MaxRepeatLevels) return;
  RepeatLevel level;
  level.active = true;
  level.start = p;
  level.state = s;
  m_levels.push_back(level);
}

void PerformanceWalk::JumpTo(const StreamPosition& p, const MusicState& s) {
  const MusicState before = state;
  pos = p;
  state = s;
  m_jumped = true;
  OnJump(before);
}

int PerformanceWalk::RepeatKindAt(int ownKind) const {
  if (staff >= static_cast<int32_t>(run.repeatKinds.size())) return ownKind;
  const auto it = run.repeatKinds[staff].find(pos.offset);
  return it == run.repeatKinds[staff].end() ? ownKind : it->second;
}

// Past the clefs, keys and breaks that follow a bar line: the bar the music goes on with.
StreamPosition PerformanceWalk::BarReachedFrom(const StreamPosition& p) const {
  StreamPosition r = p;
  while (r.offset < end) {
    const int n = StreamItemLengthWithin(data, length, r.offset);
    if (n <= 0) break;
    const uint8_t b = data[r.offset];
    if (b == 0x80) {
      ++r.system;
      r.bar = 0;
    } else if (b == 0x88) {
      ++r.page;
      r.system = 0;
      r.bar = 0;
    } else if ((b & 7) != 1 && !((b & 7) == 2 && !(b & 0x80))) {
      break;
    }
    r.offset += n;
  }
  return r;
}

void PerformanceWalk::HandleRepeat(int kind, int32_t after) {
  StreamPosition here = pos;
  here.offset = after;
  const bool endsRepeat = kind == 3 || kind == 4, startsRepeat = kind == 2 || kind == 4;
  bool reopened = false;
  if (endsRepeat && !m_levels.empty()) {
    RepeatLevel& level = m_levels.back();
    const int32_t was = level.endCounter++;
    const int32_t slot = level.pass;
    if (was >= 0 && slot < 9 && level.endingValue[slot] >= 1) {
      // The end of an ending: another pass when an ending follows, else the section is done.
      const StreamPosition reached = BarReachedFrom(here);
      const bool endingFollows = run.FindMark(reached.page, reached.system, reached.bar, 12) != nullptr;
      if (level.endCounter >= level.endingValue[slot] || endingFollows) {
        level.endingReturn[slot] = here;
        level.endingReturnState[slot] = state;
        if (endingFollows) {
          ++level.pass;
          level.inEnding = true;
          level.endCounter = -1;
          JumpTo(level.start, level.state);
        } else {
          m_levels.pop_back();
          OpenLevel(here, state);
          reopened = true;
        }
      }
    } else if (level.active) {
      level.active = false;
      level.toCodaSeen = false;
      JumpTo(level.start, level.state);
    } else {
      // The section has been played twice. The next end repeat without a start repeat of its
      // own goes back to here, as one does at the start of the walk.
      m_levels.pop_back();
      OpenLevel(here, state);
      reopened = true;
    }
  }
  if (startsRepeat && !m_jumped && !reopened) OpenLevel(here, state);
}

void PerformanceWalk::ResolveJumpMark(int32_t after, bool again) {
  const JumpMark* mark = run.FindMark(pos.page, pos.system, pos.bar);
  if (!mark) return;
  const size_t index = static_cast<size_t>(mark - run.marks.data());
  if (m_uses.size() < run.marks.size()) m_uses.resize(run.marks.size(), 0);
  RepeatLevel* level = m_levels.empty() ? nullptr : &m_levels.back();

  if (mark->type == 12) {
    if (!level) return;
    StreamPosition here = pos;
    here.offset = after;
    for (int32_t e : EndingNumbers(mark->text))
      if (e >= 1 && e <= 9 && e > level->pass) {
        level->endingStart[e - 1] = here;
        level->endingReturn[e - 1] = StreamPosition();
        level->endingValue[e - 1] = mark->endingValue;
      }
    const int32_t p = level->pass;
    if (p < 9 && level->endingStart[p].offset >= 0) {
      level->inEnding = true;
      level->endCounter = 0;
      if (level->endingStart[p].offset != after) JumpTo(level->endingStart[p], state);
    } else if (p > 0 && p <= 9 && level->endingReturn[p - 1].offset >= 0) {
      // Not this pass's ending: on past the previous pass's ending, where the next one begins.
      level->endCounter = -1;
      level->inEnding = false;
      JumpTo(level->endingReturn[p - 1], level->endingReturnState[p - 1]);
      if (again) ResolveJumpMark(pos.offset, false);
    }
    return;
  }

  if (mark->type == 10 && !mark->text.empty()) {
    const bool exactlyFine = Lower(mark->text) == u"fine";
    if (exactlyFine) {
      if (m_fineArmed) Stop();
      return;
    }
    const JumpMark* sign = nullptr;
    for (const auto& m : run.marks)
      if (&m != mark && m.type == 10 && m.text.empty()) { sign = &m; break; }
    if (!sign || sign->target[staff] < 0 || m_uses[index] != 0) return;
    ++m_uses[index];
    MusicState s = sign->state;
    s.clef = sign->staffState[staff].clef;
    s.clefOctave = sign->staffState[staff].clefOctave;
    s.sharps = sign->staffState[staff].sharps;
    s.keyCount = sign->staffState[staff].keyCount;
    if (Contains(mark->text, u"coda"))
      m_codaArmed = true;
    else if (Contains(mark->text, u"fine"))
      m_fineArmed = true;
    JumpTo(StreamPosition{sign->target[staff], sign->page, sign->system, sign->bar}, s);
    return;
  }

  if (mark->type == 9) {
    if (!m_codaArmed) return;
    if (!Contains(mark->text, u"to")) {
      Stop();  // the coda reached without a "To Coda": the piece ends here
      return;
    }
    const JumpMark* coda = nullptr;
    for (const auto& m : run.marks)
      if (&m != mark && m.type == 9 && !Contains(m.text, u"to")) { coda = &m; break; }
    if (!coda || coda->target[staff] < 0 || m_uses[index] != 0) return;
    ++m_uses[index];
    m_codaArmed = false;
    MusicState s = coda->state;
    s.clef = coda->staffState[staff].clef;
    s.clefOctave = coda->staffState[staff].clefOctave;
    s.sharps = coda->staffState[staff].sharps;
    s.keyCount = coda->staffState[staff].keyCount;
    JumpTo(StreamPosition{coda->target[staff], coda->page, coda->system, coda->bar}, s);
  }
}

void PerformanceWalk::EnterHiddenSystem(int32_t nextOffset) {
  int other = -1;
  int32_t otherPos = 0;
  if (!run.score ||
      !FindSystemOnOtherStaff(run.score, staff, nextOffset, &other, &otherPos, nullptr, run.streams, run.lengths) ||
      other <= 0 || other >= run.streamCount || other == staff || !run.streams[other])
    return;
  m_ownData = data;
  m_ownLength = length;
  m_ownEnd = end;
  m_returnOffset = nextOffset;
  data = run.streams[other];
  length = run.lengths[other];
  end = length;
  borrowed = true;
  pos.offset = otherPos;
  m_jumped = true;
}

void PerformanceWalk::ReturnFromBorrowed() {
  data = m_ownData;
  length = m_ownLength;
  end = m_ownEnd;
  pos.offset = m_returnOffset;
  borrowed = false;
}

void PerformanceWalk::Run() {
  data = run.streams[staff];
  length = run.lengths[staff];
  end = std::clamp(run.end[staff], 0, length);
  const StaffInitialState& init = run.initial[staff];
  state.ts = state.beatTs = run.startTs;
  state.clef = init.clef;
  state.clefOctave = init.clefOctave;
  state.sharps = init.sharps;
  state.keyCount = init.keyCount;
  state.tempo = run.startTempo;
  state.swing = run.startSwing;

  // The numbers and the state in force at the start, and where level 0 opens: just after the
  // last end repeat before the start, with the state there.
  pos = StreamPosition{0, 0, 0, 0};
  const int32_t start = std::clamp(run.start[staff], 0, end);
  StreamPosition levelStart{start, 0, 0, 0};
  MusicState levelState;
  bool sawEndRepeat = false;
  while (pos.offset < start) {
    const int n = StreamItemLengthWithin(data, length, pos.offset);
    if (n <= 0) break;
    const uint8_t* item = data + pos.offset;
    const int cls = item[0] & 7;
    pos.offset += n;
    if (cls == 0 && item[0] < 0x80) {
      ++pos.bar;
      int kind = item[0] >> 3;
      if (staff < static_cast<int32_t>(run.repeatKinds.size())) {
        const auto it = run.repeatKinds[staff].find(pos.offset - n);
        if (it != run.repeatKinds[staff].end()) kind = it->second;
      }
      if (kind == 3 || kind == 4) {
        levelStart = pos;
        levelState = state;
        sawEndRepeat = true;
      }
    } else if (item[0] == 0x80) {
      ++pos.system;
      pos.bar = 0;
    } else if (item[0] == 0x88) {
      ++pos.page;
      pos.system = 0;
      pos.bar = 0;
    } else if (cls == 1) {
      state.clef = (item[0] >> 3) & 15;
      state.clefOctave = item[1] & 7;
    } else if (cls == 2 && !(item[0] & 0x80)) {
      state.sharps = (item[0] & 8) != 0;
      state.keyCount = (item[0] >> 4) & 7;
    } else if (cls == 3 && !(item[1] & 0x80) && (item[0] >> 3) > 0) {
      state.ts = {item[0] >> 3, item[1] & 7, (item[1] & 8) != 0};
      if (!state.ts.flag) state.beatTs = state.ts;
    }
  }
  pos.offset = start;
  if (!sawEndRepeat) {
    levelStart = pos;
    levelState = state;
  }
  if (follow) {
    m_levels.clear();
    OpenLevel(levelStart, levelState);
    ResolveJumpMark(pos.offset);
    if (m_jumped) m_jumped = false;
  }

  // A staff that rests through the first system it is walked from (a voice that enters after
  // the piano's introduction) has no bars there: it takes that system's bars from a staff that has
  // them, or all its music would sound that system too early.
  if (pos.offset < end && data[pos.offset] == 0x80) EnterHiddenSystem(pos.offset);

  // Every step moves on or jumps; the count bounds a score whose marks would loop.
  int64_t steps = 0;
  const int64_t maxSteps = 64 * (static_cast<int64_t>(length) + 16);
  while (!m_stopped && ++steps < maxSteps) {
    if (pos.offset >= end) {
      if (!borrowed) break;
      ReturnFromBorrowed();  // the borrowed staff ended without closing the system
      continue;
    }
    const int n = StreamItemLengthWithin(data, length, pos.offset);
    if (n <= 0) break;  // a damaged stream ends the walk
    const uint8_t* item = data + pos.offset;
    const uint8_t b = item[0];
    const int cls = b & 7;
    m_jumped = false;
    if (cls == 0) {
      if (b == 0x90) {
        if (!borrowed) break;
      } else if (b == 0x80 && borrowed) {
        ReturnFromBorrowed();
        continue;
      } else if (b == 0x80 || b == 0x88) {
        if (b == 0x80) {
          ++pos.system;
          pos.bar = 0;
        } else {
          ++pos.page;
          pos.system = 0;
          pos.bar = 0;
        }
        OnItem(item, n);
        if (!borrowed && follow && RepeatKindAt(0) == 2) {
          StreamPosition after = pos;
          after.offset = pos.offset + n;
          OpenLevel(after, state);
        }
        if (!borrowed && follow) ResolveJumpMark(pos.offset + n);
        if (!m_jumped && pos.offset + n < end && data[pos.offset + n] == 0x80) EnterHiddenSystem(pos.offset + n);
        if (!m_jumped) pos.offset += n;
        continue;
      } else if (b < 0x80) {
        const int32_t bar = m_barHasMusic ? state.ts.BarTicks() : 0;
        OnBarEnd(bar, m_extraTicks, false);
        absoluteTicks += bar + m_extraTicks;
        m_extraTicks = 0;
        m_barHasMusic = false;
        ++pos.bar;
        OnItem(item, n);
        if (follow && !borrowed) {
          HandleRepeat(RepeatKindAt(b >> 3), pos.offset + n);
          if (!m_jumped) ResolveJumpMark(pos.offset + n);
        }
        if (!m_jumped) pos.offset += n;
        continue;
      }
    } else if (cls == 1) {
      state.clef = (b >> 3) & 15;
      state.clefOctave = item[1] & 7;
    }
    if (cls == 4 || cls == 5) m_barHasMusic = true;
    if (cls == 5 && (b & 0x08)) {
      // A multi-bar rest: its further bars lengthen this one (one bar when playback skips repeats).
      const int32_t bars = ((item[1] & 0x3f) << 4) | (b >> 4);
      if (bars > 1 && !(run.forPlayback && run.ignoreRepeats))
        m_extraTicks += static_cast<int64_t>(bars - 1) * state.ts.BarTicks();
    } else if (cls == 2) {
      if (!(b & 0x80)) {
        state.sharps = (b & 8) != 0;
        state.keyCount = (b >> 4) & 7;
      }
    } else if (cls == 3) {
      // A numerator of 0 would make every bar empty; such an item is passed over.
      const bool applied = !(item[1] & 0x80) && (b >> 3) > 0;
      if (applied) {
        state.ts = {b >> 3, item[1] & 7, (item[1] & 8) != 0};
        if (!state.ts.flag) state.beatTs = state.ts;
      }
      OnTimeSignature(state.ts, applied);
    }
    OnItem(item, n);
    if (!m_jumped) pos.offset += n;
  }
  // The last bar is written even when no bar line closes it.
  if (HasOpenBar() || m_extraTicks > 0) {
    OnBarEnd(state.ts.BarTicks(), m_extraTicks, true);
    absoluteTicks += state.ts.BarTicks() + m_extraTicks;
    m_extraTicks = 0;
  }
}

namespace {

// Pass 1 adds the marks of one staff; pass 2 gives every mark this staff's target and state.
class MarkCollector : public PerformanceWalk {
 public:
  MarkCollector(RunContext& r, int32_t s, int pass) : PerformanceWalk(r, s, false), m_pass(pass) {}

 protected:
  void OnItem(const uint8_t* item, int32_t /*length*/) override {
    const int cls = item[0] & 7;
    const int barKind = item[0] >> 3;
    const bool barLine = cls == 0 && item[0] < 0x80;
    if (!borrowed) CountRepeatBar(item);
    if (m_pass == 1) {
      if (barLine && !borrowed && barKind >= 2 && barKind <= 4)
        run.repeatBars[RepeatBarKey()] |= static_cast<uint8_t>((barKind != 2 ? 1 : 0) | (barKind != 3 ? 2 : 0));
      if (barLine && barKind == 9) {
        // A coda gap marks the bar that starts after it.
        Add(9, u"", 0);
      } else if (cls == 7) {
        const int kind = item[0] >> 3;
        if (kind == 9 || kind == 10 || kind == 12) {
          const std::u16string text = ReadStreamText(item, true);
          int32_t value = 0;
          if (kind == 12) value = static_cast<int8_t>(item[(FileFormatVersion >= 3 ? 3 : 2) + 2]);
          Add(static_cast<uint8_t>(kind), text, value);
        }
      }
      return;
    }
    if ((item[0] == 0x80 || item[0] == 0x88) && !borrowed) {
      // A system that one staff begins with a start repeat: every staff opens it at the break.
      const auto it = run.repeatBars.find(RepeatBarKey());
      if (it != run.repeatBars.end() && (it->second & 2)) run.repeatKinds[staff][pos.offset] = 2;
    }
    if (barLine && !borrowed) {
      const auto it = run.repeatBars.find(RepeatBarKey());
      if (std::get<2>(RepeatBarKey()) == 0) {
        run.repeatKinds[staff][pos.offset] = 0;  // the head of a system: opened at its break or the start
      } else if (it != run.repeatBars.end()) {
        const bool ends = it->second & 1, starts = it->second & 2;
        run.repeatKinds[staff][pos.offset] = ends && starts ? 4 : ends ? 3 : 2;
      } else if (barKind >= 2 && barKind <= 4) {
        run.repeatKinds[staff][pos.offset] = 0;  // counted apart from the other staves: a plain bar line
      }
    }
    if (cls == 0 && item[0] != 0x90 && !borrowed) {
      for (auto& m : run.marks)
        if (m.page == pos.page && m.system == pos.system && m.bar == pos.bar) {
          m.target[staff] = pos.offset + 1;
          m.staffState[staff] = state;
        }
    }
  }

 private:
  void Add(uint8_t type, const std::u16string& text, int32_t value) {
    if (static_cast<int32_t>(run.marks.size()) >= MaxJumpMarks) return;
    if (run.FindMark(pos.page, pos.system, pos.bar)) return;
    if (type == 12 && !run.marks.empty() && run.marks.back().type == 12 &&
        Lower(run.marks.back().text) == Lower(text))
      return;
    JumpMark m;
    m.type = type;
    m.text = text;
    m.endingValue = value;
    m.page = pos.page;
    m.system = pos.system;
    m.bar = pos.bar;
    m.state = state;
    run.marks.push_back(m);
  }
  // Repeat bar lines are matched across staves by their bar; a start repeat before anything else
  // of its system is not counted, as some staves have one there and others not.
  void CountRepeatBar(const uint8_t* item) {
    const int cls = item[0] & 7;
    if (item[0] == 0x80 || item[0] == 0x88) {
      m_systemHasContent = false;
      m_headRepeat = 0;
    } else if (cls == 4 || cls == 5) {
      m_systemHasContent = true;
    } else if (cls == 0 && item[0] < 0x80) {
      if ((item[0] >> 3) == 2 && !m_systemHasContent) m_headRepeat = 1;
      m_systemHasContent = true;
    }
  }
  std::tuple<int32_t, int32_t, int32_t> RepeatBarKey() const { return {pos.page, pos.system, pos.bar - m_headRepeat}; }

  int m_pass;
  bool m_systemHasContent = false;
  int32_t m_headRepeat = 0;
};

}  // namespace

void CollectJumpMarks(RunContext& run) {
  run.marks.clear();
  run.repeatBars.clear();
  run.repeatKinds.assign(static_cast<size_t>(std::max(run.streamCount, 1)), {});
  for (int pass = 1; pass <= 2; ++pass)
    for (int32_t s = 1; s < run.streamCount && s < MaxStaves; ++s) {
      if (!run.streams[s] || run.lengths[s] <= 0) continue;
      MarkCollector c(run, s, pass);
      c.Run();
    }
  // A mark in the first bar of a staff is reached from its start.
  for (auto& m : run.marks)
    if (m.page == 0 && m.system == 0 && m.bar == 0)
      for (int32_t s = 1; s < run.streamCount && s < MaxStaves; ++s)
        if (m.target[s] < 0) m.target[s] = std::clamp(run.start[s], 0, run.lengths[s]);
}

}  // namespace midi
