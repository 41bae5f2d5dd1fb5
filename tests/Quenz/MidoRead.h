// MIDI files read back by mido, the Python MIDI library of /usr/bin/python3 (the python3 on PATH
// may be another one without it).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

inline constexpr char kNoMido[] = "mido is not installed for /usr/bin/python3 (python3-mido)";

// mido's reading of a file, one line a message with its absolute time: "file <type> <tracks>
// <ticks>", "track <n>", "note_on <time> <channel 1-16> <key> <velocity>" (note_off alike),
// "time_signature <time> <num> <den> <clocks> <32nds>", "end_of_track <time>". mido refuses a
// malformed file (a data byte past 127, a chunk length that does not add up) with an exception.
inline constexpr char kMidoReader[] = R"(import sys, mido
m = mido.MidiFile(sys.argv[1])
print('file', m.type, len(m.tracks), m.ticks_per_beat)
for i, t in enumerate(m.tracks):
    print('track', i)
    now = 0
    for e in t:
        now += e.time
        if e.type in ('note_on', 'note_off'):
            print(e.type, now, e.channel + 1, e.note, e.velocity)
        elif e.type == 'time_signature':
            print(e.type, now, e.numerator, e.denominator, e.clocks_per_click, e.notated_32nd_notes_per_beat)
        elif e.type == 'end_of_track':
            print(e.type, now)
)";

struct MidoMessage {
  std::string type;
  std::vector<int32_t> values;  // the time first
};
struct MidoFile {
  std::vector<int32_t> header;  // type, tracks, ticks
  std::vector<std::vector<MidoMessage>> tracks;
  std::vector<MidoMessage> Of(size_t track, const std::string& type) const {
    std::vector<MidoMessage> out;
    if (track < tracks.size())
      for (const MidoMessage& m : tracks[track])
        if (m.type == type) out.push_back(m);
    return out;
  }
};

inline bool MidoInstalled() { return std::system("/usr/bin/python3 -c 'import mido' > /dev/null 2>&1") == 0; }

// Empty header when mido refused the file.
inline MidoFile ReadWithMido(const std::string& path) {
  const std::string script = path + ".py", out = path + ".txt";
  std::ofstream(script) << kMidoReader;
  const int rc = std::system(("/usr/bin/python3 '" + script + "' '" + path + "' > '" + out + "' 2>&1").c_str());
  std::ifstream in(out);
  MidoFile f;
  std::string line;
  while (rc == 0 && std::getline(in, line)) {
    std::istringstream w(line);
    MidoMessage m;
    w >> m.type;
    for (int32_t v; w >> v;) m.values.push_back(v);
    if (m.type == "file") f.header = m.values;
    else if (m.type == "track") f.tracks.emplace_back();
    else if (!f.tracks.empty()) f.tracks.back().push_back(m);
  }
  if (rc != 0) ADD_FAILURE() << "mido refused " << path << ": " << std::string(std::istreambuf_iterator<char>(in), {});
  std::remove(script.c_str());
  std::remove(out.c_str());
  return f;
}

