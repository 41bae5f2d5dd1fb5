// Test helper: a small Standard MIDI File reader that lists each track's events at absolute ticks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MidiFileEvent {
  int64_t tick = 0;
  uint8_t status = 0;  // 0x80-0xEF channel events, 0xF0 SysEx, 0xFF meta
  uint8_t meta = 0;    // meta type
  std::vector<uint8_t> data;  // channel data bytes, or the SysEx/meta payload
  // Channels count from 1, so status 0x99 gives 10; the result has no meaning for SysEx and meta
  // events.
  int Channel() const { return (status & 15) + 1; }
  bool IsNoteOn() const { return (status & 0xF0) == 0x90 && data.size() == 2 && data[1] > 0; }
  // MIDI lets a note-on with velocity 0 stand for a note-off, so both forms count here.
  bool IsNoteOff() const {
    return ((status & 0xF0) == 0x90 && data.size() == 2 && data[1] == 0) || (status & 0xF0) == 0x80;
  }
  std::string Text() const { return std::string(data.begin(), data.end()); }
};

struct MidiFileTrack {
  std::vector<MidiFileEvent> events;
  std::vector<uint8_t> bytes;  // the chunk's body
};

struct MidiFileContents {
  bool ok = false;
  int format = -1, trackCount = 0, division = 0;
  std::vector<MidiFileTrack> tracks;
};

// Checks the header, then walks the MTrk chunks, summing delta times into absolute ticks. An early
// return leaves ok false but keeps whatever header fields and tracks were already read.
inline MidiFileContents ParseMidiFile(const std::vector<uint8_t>& b) {
  MidiFileContents m;
  auto be = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b[at + i];
    return v;
  };
  // The size test comes first so that the header reads after it stay inside the buffer.
  if (b.size() < 14 || std::string(b.begin(), b.begin() + 4) != "MThd" || be(4, 4) != 6) return m;
  m.format = static_cast<int>(be(8, 2));
  m.trackCount = static_cast<int>(be(10, 2));
  m.division = static_cast<int>(be(12, 2));
  size_t at = 14;
  while (at + 8 <= b.size()) {
    if (std::string(b.begin() + at, b.begin() + at + 4) != "MTrk") return m;
    const size_t n = be(at + 4, 4);
    if (at + 8 + n > b.size()) return m;
    MidiFileTrack t;
    t.bytes.assign(b.begin() + at + 8, b.begin() + at + 8 + n);
    size_t p = at + 8;
    const size_t end = p + n;
    int64_t tick = 0;
    uint8_t running = 0;
    // Takes seven bits per byte, highest first, until a byte with a clear top bit or four bytes:
    // 81 00 gives 128.
    auto varlen = [&]() {
      uint32_t v = 0;
      for (int i = 0; i < 4 && p < end; ++i) {
        const uint8_t c = b[p++];
        v = v << 7 | (c & 0x7F);
        if (!(c & 0x80)) break;
      }
      return v;
    };
    while (p < end) {
      MidiFileEvent e;
      tick += varlen();
      e.tick = tick;
      uint8_t s = b[p];
      // A clear top bit means running status: this byte is already data, so p stays put and the
      // last stored status applies.
      if (s & 0x80) ++p; else s = running;
      e.status = s;
      if (s == 0xFF) {
        e.meta = b[p++];
        const uint32_t len = varlen();
        e.data.assign(b.begin() + p, b.begin() + p + len);
        p += len;
      } else if (s == 0xF0 || s == 0xF7) {
        const uint32_t len = varlen();
        e.data.assign(b.begin() + p, b.begin() + p + len);
        p += len;
      } else {
        running = s;
        // Program change and channel pressure carry a single data byte.
        const int count = ((s & 0xF0) == 0xC0 || (s & 0xF0) == 0xD0) ? 1 : 2;
        e.data.assign(b.begin() + p, b.begin() + p + count);
        p += count;
      }
      t.events.push_back(e);
    }
    m.tracks.push_back(t);
    // The next chunk is found from the declared length, not from where event reading stopped.
    at = end;
  }
  m.ok = static_cast<int>(m.tracks.size()) == m.trackCount;
  return m;
}
