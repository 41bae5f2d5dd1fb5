// The line-like objects found on a typeset test page (stems, beams, slurs and ties, bar lines),
// paired with the boxes of the page's layers, and the figures that come of it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <vector>

#include "TruthPages.h"
#include "Quenz/Findbeam.h"
#include "Quenz/Findstem.h"
#include "Quenz/Intmath.h"
#include "Quenz/findbarl.h"
#include "Quenz/findslur.h"

struct LineFigures {
  int32_t truth = 0, found = 0, falseOnes = 0;
  double FoundPercent() const { return truth ? 100.0 * found / truth : 100.0; }
  double FalsePercent() const { return truth ? 100.0 * falseOnes / truth : 0.0; }
};

inline std::vector<TruthBox> OfKind(const std::vector<TruthBox>& all, std::initializer_list<const char*> kinds) {
  std::vector<TruthBox> out;
  for (const TruthBox& b : all)
    for (const char* k : kinds)
      if (b.kind == k) out.push_back(b);
  return out;
}

// A found line-like object, as the columns and rows it covers (bottom and right inclusive).
struct FoundLine {
  int32_t left, right, top, bottom;
};

// A found object may match a true one when its columns meet the true box (slack pixels either
// side) and their rows overlap by half the shorter of the two. Objects and true boxes are paired
// so that as many as possible match (augmenting paths), each at most once; an unpaired object that
// lies on a box of the excused kinds is not counted false.
inline LineFigures MatchLines(const std::vector<TruthBox>& truth, const std::vector<FoundLine>& found, int32_t slack,
                              const std::vector<TruthBox>& excused = {}) {
  auto meets = [&](const FoundLine& o, const TruthBox& t) {
    if (o.right < t.left - slack || o.left > t.right - 1 + slack) return false;
    int32_t overlap = std::min(o.bottom + 1, t.bottom) - std::max(o.top, t.top);
    return 2 * overlap >= std::min(t.bottom - t.top, o.bottom + 1 - o.top);
  };
  std::vector<int32_t> owner(truth.size(), -1);  // the object paired with each true box
  std::vector<bool> seen;
  std::function<bool(size_t)> pair = [&](size_t i) {
    for (size_t k = 0; k < truth.size(); ++k) {
      if (seen[k] || !meets(found[i], truth[k])) continue;
      seen[k] = true;
      if (owner[k] < 0 || pair(size_t(owner[k]))) {
        owner[k] = int32_t(i);
        return true;
      }
    }
    return false;
  };
  LineFigures f;
  f.truth = int32_t(truth.size());
  for (size_t i = 0; i < found.size(); ++i) {
    seen.assign(truth.size(), false);
    if (pair(i)) {
      f.found += 1;
      continue;
    }
    bool excuse = false;
    for (const TruthBox& t : excused) excuse = excuse || meets(found[i], t);
    f.falseOnes += !excuse;
  }
  return f;
}

// The objects of each finder's table that the predicate keeps (every one by default).
using KeepObject = std::function<bool(int32_t index)>;
inline bool KeepEvery(int32_t) { return true; }

// The kept objects of a table of count objects, each as lineOf gives it.
template <class LineOf>
std::vector<FoundLine> FoundOf(int32_t count, LineOf lineOf, const KeepObject& keep) {
  std::vector<FoundLine> out;
  for (int32_t i = 0; i < count; ++i)
    if (keep(i)) out.push_back(lineOf(i));
  return out;
}

inline std::vector<FoundLine> FoundStems(const KeepObject& keep = KeepEvery) {
  return FoundOf(
      quenz::GetStemCount(),
      [](int32_t i) {
        const quenz::StemRecord& s = quenz::GetStem(i);
        return FoundLine{std::min(s.topColumn, s.bottomColumn), std::max(s.topColumn, s.bottomColumn), s.topRow,
                         s.bottomRow};
      },
      keep);
}

// A beam stored twice (short and long) counts once, kept when either record is.
inline std::vector<FoundLine> FoundBeams(const KeepObject& keep = KeepEvery) {
  std::vector<FoundLine> out;
  for (int32_t i = 0; i < quenz::GetBeamCount(); ++i) {
    const quenz::BeamRecord& b = quenz::GetBeam(i);
    bool twin = i + 1 < quenz::GetBeamCount() && b.left == quenz::GetBeam(i + 1).left &&
                b.right == quenz::GetBeam(i + 1).right && b.leftRow == quenz::GetBeam(i + 1).leftRow &&
                b.rightRow == quenz::GetBeam(i + 1).rightRow;
    if (!keep(i) && !(twin && keep(i + 1))) {
      i += twin;
      continue;
    }
    int32_t half = quenz::GetBeamThickness(i) / 2048 + 1;
    out.push_back(
        FoundLine{b.left, b.right - 1, std::min(b.leftRow, b.rightRow) - half, std::max(b.leftRow, b.rightRow) + half});
    i += twin;
  }
  return out;
}

inline std::vector<FoundLine> FoundSlurs(const KeepObject& keep = KeepEvery) {
  return FoundOf(
      quenz::GetSlurCount(),
      [](int32_t i) {
        const quenz::SlurRecord& s = quenz::GetSlur(i);
        return FoundLine{s.leftColumn, s.rightColumn, s.top, s.bottom - 1};
      },
      keep);
}

// A bar line covers its stave from the top to the bottom line at its middle column.
inline std::vector<FoundLine> FoundBarlines(const KeepObject& keep = KeepEvery) {
  return FoundOf(
      quenz::GetBarlineCount(),
      [](int32_t i) {
        const quenz::BarlineRecord& b = quenz::GetBarline(i);
        return FoundLine{b.left, b.right - 1, quenz::PointLow(quenz::GetBarlineTopEnd(i)),
                         quenz::PointLow(quenz::GetBarlineBottomEnd(i))};
      },
      keep);
}

inline void PrintLineFigures(const char* page, const char* what, const LineFigures& f) {
  if (f.truth == 0) {
    std::printf("[ skipped  ] %s: no %s in the page's truth (%d found), no figures\n", page, what, f.falseOnes);
    return;
  }
  std::printf("[ figures  ] %s: %s %d true, found %.1f %%, false %.1f %%\n", page, what, f.truth, f.FoundPercent(),
              f.FalsePercent());
}
