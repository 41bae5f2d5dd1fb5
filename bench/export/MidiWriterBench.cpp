// Times writing the MIDI file of a 50-page, four-staff score (six systems of four 4/4 bars a page,
// quarters and eighths with a few ties, dynamics and tempo words).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "export/MidiFileWriter.h"
#include "platform/TChar.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

namespace {

// Builds the staves' item streams byte by byte in memory and times only the writer that makes a
// file of them. BuildScore fills stream 0 and the four staff streams, with AppendText putting text
// items among the notes, and then sets the staff count. The writer call is given no score, only a
// path, so BuildScore must come before it.
constexpr int kStaves = 4, kPages = 50, kSystems = 6, kBars = 4;

void AppendText(std::vector<uint8_t>& out, int kind, const char16_t* text) {
  uint8_t head[4] = {};
  uint8_t buffer[3 + 4 + 2 * 256];
  const int n = EncodeTextItemWithText(kind, head, 2, text, FileFormatVersion, buffer);
  out.insert(out.end(), buffer, buffer + n);
}

// The library may call the benchmark function several times, so the stream table is reset before
// anything is appended.
void BuildScore() {
  ResetStreamTable(StaveStreamTable);
  AttachPageStreamTables();
  const uint8_t page0[] = {0x90};
  AppendToScoreStream(0, page0, 1);
  for (int s = 1; s <= kStaves; ++s) {
    StaffLineCount[s] = 5;
    const std::u16string name = s == 4 ? u"Cello" : s == 3 ? u"Viola" : u"Violin";
    std::copy(name.begin(), name.end(), OutputPageData.staffNames[s]);
    std::vector<uint8_t> out{uint8_t((s == 4 ? 7 : 1) << 3 | 1), 0};
    for (int p = 0; p < kPages; ++p) {
      for (int sys = 0; sys < kSystems; ++sys) {
        for (int bar = 0; bar < kBars; ++bar) {
          if (bar == 0 && sys % 3 == 0) AppendText(out, 21, sys % 2 ? u"mf" : u"p");
          if (bar == 1 && sys == 2 && s == 1) AppendText(out, 23, p % 2 ? u"Allegro" : u"Andante");
          for (int i = 0; i < 4; ++i) {
            // The value stays within 8 to 19: the first bar of staff 1 gets 9, 12, 15 and 18.
            const int pos = 8 + (i * 3 + bar + s) % 12;
            if (i == 2) out.insert(out.end(), {uint8_t(2 << 3 | 6), 0, 0, 0, 0});
            out.insert(out.end(), {uint8_t(1 << 3 | 4), uint8_t(5 << 2), 0, 0, 0, uint8_t(pos)});
          }
          // Closing bytes nest: 0x00 ends each bar, 0x80 each system, 0x88 each page, and a single
          // 0x90 the whole stream.
          out.push_back(0x00);
        }
        out.push_back(0x80);
      }
      out.push_back(0x88);
    }
    out.push_back(0x90);
    AppendToScoreStream(s, out.data(), int32_t(out.size()));
  }
  // Stream 0 is counted as well, which makes five for four staves.
  OutputPageData.staffCount = kStaves + 1;
}

void BM_WriteMidiFile50Pages(benchmark::State& state) {
  BuildScore();
  const std::string path = "/tmp/vt-midi-bench-" + std::to_string(getpid()) + ".mid";
  const std::u16string wide = Utf8ToWide(path.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(writeMidiFile(wide.c_str(), nullptr, nullptr, nullptr, 0, nullptr));
  unlink(path.c_str());
}
BENCHMARK(BM_WriteMidiFile50Pages)->Unit(benchmark::kMillisecond);

}  // namespace
