// A text digest of everything stave finding leaves behind: the line statistics, the page scale,
// every stave record with checksums of its line arrays, and a checksum of the vertical-run table
// with its marks. Two runs that give the same digest left the same results.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Stavefind.h"
#include "Quenz/vertsegs.h"

namespace stavedigest {

// FNV-1a over 32-bit values.
struct Hash {
  uint64_t h = 1469598103934665603ull;
  void Add(int64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= uint64_t(v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
};

inline std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Line(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return std::string(buffer) + "\n";
}

inline std::string StaveTableDigest() {
  using namespace quenz;
  std::string out;
  out += Line("thickness %d spread %d provisional %d skew %d slicespacing %.17g", StaveFinder.lineThickness,
              StaveFinder.lineThicknessSpread, StaveFinder.provisionalInterline, StaveFinder.skew,
              StaveFinder.averageSliceSpacing);
  out += Line("page interline %d largest %d skew %d", GetPageInterline(), GetLargestInterline(), GetPageSkew());
  Hash runs;
  for (int32_t i = 0; i < VerticalRunCount; ++i) {
    const VerticalRun& r = VerticalRuns[i];
    runs.Add(r.column), runs.Add(r.top), runs.Add(r.end);
    runs.Add(r.topOnLine | r.bottomOnLine << 1 | r.onLine << 2);
  }
  out += Line("runs %d %016llx", VerticalRunCount, static_cast<unsigned long long>(runs.h));
  for (int32_t i = 0; i < StaveTable.count; ++i) {
    const StaveRecord& s = StaveTable.records[i];
    out += Line("stave %d lines %d skew %d thickness %d spread %d interline %d left %d right %d system %d", i,
                s.lineCount, s.skew, s.thickness, s.spread, s.interline, s.left, s.right, s.system);
    out += Line("  joined %d fewruns %d matched %d least %d total %d score %d aligned %d", s.joinedToBelow, s.fewRuns,
                s.matched, s.leastPresence, s.totalPresence, s.score, s.aligned);
    for (int32_t k = 0; k < kMaxStaveLines; ++k) {
      if (!s.lineRows[k]) continue;
      Hash rows, matched;
      for (int32_t x = 0; x < PageBitmapWidth; ++x) {
        rows.Add(s.lineRows[k][x]);
        matched.Add(s.lineRuns[k][2 * x]), matched.Add(s.lineRuns[k][2 * x + 1]);
      }
      out += Line("  line %d rows %016llx runs %016llx", k, static_cast<unsigned long long>(rows.h),
                  static_cast<unsigned long long>(matched.h));
    }
  }
  return out;
}

}  // namespace stavedigest
