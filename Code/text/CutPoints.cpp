/*
 * Splits the ink of one text line into small segments in reading order, from which characters can
 * be put together. FindCutPoints indexes the vertical runs by column, marks thin places as cuts,
 * floods the ink between the cuts into segments, links segments that a cut parted, merges the tiny
 * ones, orders the rest and measures the white gaps. The steps pass their work through shared
 * file-level state, so they must run in that order and for one line at a time. The result stays in
 * gSegments and in the segment ids of the runs.
 */
#include "text/CutPoints.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "text/VerticalRuns.h"

namespace enginetext {

namespace {

// A possible cut between column - 1 and column, through the run at index run. A higher cost means
// a worse place to cut; if the cut is made, that cost becomes the strength of the link between the
// two sides.
struct CutCandidate {
  int32_t column, top, bottom;
  int32_t cost;
  uint8_t flags;  // bit 0 visited, bit 1 dropped, bit 2 junction
  int32_t run;
};
constexpr uint8_t kVisited = 1, kDropped = 2, kJunction = 4;

// The partner is an index into gWork, not a segment id, so gWork must keep its order once links
// exist.
struct SegmentLink {
  int32_t partner;
  int32_t weight;
};

// mergedInto is the gWork index of the segment that took this one over, or -1 while it is live.
// Merged entries stay in place so that the indexes in links remain valid.
struct WorkSegment {
  LineSegment s;
  int32_t mergedInto = -1;
  std::vector<SegmentLink> links;
};

LineSegment gSegments[kMaxLineSegments];
int32_t gSegmentCount = 0;

// Work state of one line.
int32_t gWidth = 0, gHeight = 0, gScale = 4;
// Holds only if the runs are sorted by column; the searches for neighbouring runs depend on it.
std::vector<int32_t> gColumnStart;  // runs of column c: [gColumnStart[c], gColumnStart[c + 1])
std::vector<CutCandidate> gCandidates;
std::vector<WorkSegment> gWork;

// Rounds to nearest with halves away from zero, for a positive y: 7 / 2 gives 4 and -7 / 2 gives
// -4.
int32_t RoundDiv(int64_t x, int64_t y) { return int32_t(x >= 0 ? (x + y / 2) / y : (x - y / 2) / y); }

// Rows shared by two half-open ranges. Zero means they just touch, a negative value is the
// distance between them.
int32_t Overlap(int32_t s1, int32_t e1, int32_t s2, int32_t e2) { return std::min(e1, e2) - std::max(s1, s2); }

void MeasureColumns(const std::vector<VerticalRun>& runs, std::vector<int32_t>& inkA, std::vector<int32_t>& span,
                    CutPointStats& stats) {
  int32_t smax = 0;
  for (int32_t c = 0; c < gWidth; ++c) {
    const int32_t a = gColumnStart[size_t(c)], b = gColumnStart[size_t(c) + 1];
    if (a == b) continue;
    int32_t ink = 0;
    for (int32_t i = a; i < b; ++i) ink += runs[size_t(i)].endRow - runs[size_t(i)].startRow;
    // Ink counts half for its own column and half for the next, in units of 1/1024 row. inkA[c] is
    // thus the mean ink of columns c - 1 and c, the two sides of a cut before c.
    inkA[size_t(c)] += 512 * ink;
    if (c + 1 < gWidth) inkA[size_t(c) + 1] += 512 * ink;
    span[size_t(c)] = runs[size_t(b) - 1].endRow - runs[size_t(a)].startRow;
    stats.totalInk += ink;
    stats.inkedColumns2 += 2;
    smax = std::max(smax, span[size_t(c)]);
  }
  // The scale is twice the mean column span, leaving out columns below a quarter of the tallest.
  // Spans 40, 36 and 8 give a limit of 10, so 8 is dropped and the scale is 76. Without ink the
  // spans are zero, each column counts, and the scale falls to its minimum of 4.
  int64_t n = 0, sum = 0;
  for (int32_t c = 0; c < gWidth; ++c)
    if (span[size_t(c)] >= smax / 4) ++n, sum += span[size_t(c)];
  QZ_CHECK(n > 0);
  stats.scale = std::max<int32_t>(4, int32_t(2 * sum / n));
}

void FindCutCandidates(const std::vector<VerticalRun>& runs, int32_t threshold) {
  // The margin is at least 1, so a candidate has a column to its left and gColumnStart[c - 1] is a
  // valid index.
  const int32_t margin = gScale < 32 ? 1 : gScale / 16;
  gCandidates.clear();
  for (int32_t r = 0; r < int32_t(runs.size()); ++r) {
    const VerticalRun& run = runs[size_t(r)];
    const int32_t c = run.column;
    if (c < margin || c >= gWidth - margin) continue;
    int32_t count = 0, sum = 0;
    for (int32_t i = gColumnStart[size_t(c) - 1]; i < gColumnStart[size_t(c)]; ++i) {
      const int32_t o = Overlap(run.startRow, run.endRow, runs[size_t(i)].startRow, runs[size_t(i)].endRow);
      if (o > 0) ++count, sum += o;
    }
    // The total contact with the column to the left decides, not the length of the run. A run
    // without contact qualifies too, at cost 0. Runs come in ascending order, so the candidates do
    // as well.
    if (sum > std::max(threshold, 1) || int32_t(gCandidates.size()) >= 2 * gWidth) continue;
    gCandidates.push_back({c, run.startRow, run.endRow, sum * 1024, uint8_t(count >= 2 ? kJunction : 0), r});
  }
}

// How far the runs two columns to the left and one to the right reach beyond the run, above and
// below: a short bridge between taller strokes is a likely place for a cut.
int32_t RunProtrusion(const std::vector<VerticalRun>& runs, const VerticalRun& run) {
  auto reach = [&](int32_t column, int32_t& up, int32_t& down) {
    up = down = 0;
    if (column < 0 || column >= gWidth) return;
    int32_t top = run.startRow, bottom = run.endRow;
    for (int32_t i = gColumnStart[size_t(column)]; i < gColumnStart[size_t(column) + 1]; ++i) {
      const VerticalRun& o = runs[size_t(i)];
      if (o.endRow > run.startRow) top = std::min(top, o.startRow);
      if (o.startRow < run.endRow) bottom = std::max(bottom, o.endRow);
    }
    up = run.startRow - top;
    down = bottom - run.endRow;
  };
  // For a run on rows 20 to 24, with ink from row 5 two columns to the left and from row 8 one
  // column to the right, the reaches upward are 15 and 12 and the result is 12. A side counts only
  // if both neighbours reach beyond the run, so the end of a stroke earns nothing.
  const int32_t c = run.column;
  if (c <= 1 || c + 1 >= gWidth) return 0;
  int32_t upL, downL, upR, downR;
  reach(c - 2, upL, downL);
  reach(c + 1, upR, downR);
  int32_t p = 0;
  if (upL > 0 && upR > 0) p += std::min(upL, upR);
  if (downL > 0 && downR > 0) p += std::min(downL, downR);
  return p;
}

// Raises the cost by the smoothed ink around the cut, then lowers it where the column is a local
// minimum of ink and where the run is a bridge. Each reduction takes at most three quarters of
// what is left, so a cost never turns negative: 4000 with a protrusion of 12 loses min(4800, 3000)
// and ends at 1000.
void AdjustCutCosts(const std::vector<VerticalRun>& runs, const std::vector<int32_t>& inkA,
                    const std::vector<int32_t>& inkB) {
  for (CutCandidate& cand : gCandidates) {
    const size_t c = size_t(cand.column);
    cand.cost += inkB[c] / 16;
    if (c >= 1 && c + 1 < size_t(gWidth) && inkA[c - 1] >= inkA[c] && inkA[c + 1] >= inkA[c])
      cand.cost -= std::min((inkA[c - 1] + inkA[c + 1] - 2 * inkA[c]) / 16, cand.cost * 3 / 4);
    const int32_t p = RunProtrusion(runs, runs[size_t(cand.run)]);
    cand.cost -= int32_t(std::min<int64_t>(int64_t(400) * p, cand.cost * 3 / 4));
  }
}

// Follows candidates that touch from column to column and keeps only the cheapest places of each
// chain. Costs 5, 3, 3, 3, 7 keep the first and last 3: the inner one has equals on both sides,
// and the outer two have a cheaper neighbour. A junction can start a chain but is not joined to
// one from the left.
void ThinCutChains() {
  const int32_t n = int32_t(gCandidates.size());
  std::vector<int32_t> chain;
  for (int32_t i = 0; i < n; ++i) {
    if (gCandidates[size_t(i)].flags & kVisited) continue;
    chain.assign(1, i);
    gCandidates[size_t(i)].flags |= kVisited;
    int32_t from = i;
    while (chain.size() < 200) {
      const CutCandidate& last = gCandidates[size_t(chain.back())];
      int32_t next = -1;
      // Candidates are in column order, so the search can stop at the first one beyond the next
      // column.
      for (int32_t k = from + 1; k < n && gCandidates[size_t(k)].column <= last.column + 1; ++k) {
        const CutCandidate& o = gCandidates[size_t(k)];
        if (o.column == last.column + 1 && !(o.flags & (kJunction | kVisited)) && o.top <= last.bottom &&
            o.bottom >= last.top) {
          next = k;
          break;
        }
      }
      if (next < 0) break;
      gCandidates[size_t(next)].flags |= kVisited;
      chain.push_back(next);
      from = next;
    }
    const size_t m = chain.size();
    for (size_t k = 0; k < m; ++k) {
      const int32_t cost = gCandidates[size_t(chain[k])].cost;
      const bool hasPrev = k > 0, hasNext = k + 1 < m;
      const int32_t prev = hasPrev ? gCandidates[size_t(chain[k - 1])].cost : 0;
      const int32_t next = hasNext ? gCandidates[size_t(chain[k + 1])].cost : 0;
      // Dropped candidates are only flagged here, because their costs are still compared with
      // those of their neighbours; they are erased after the last chain.
      if ((hasPrev && prev < cost) || (hasNext && next < cost) || (hasPrev && hasNext && prev == cost && next == cost))
        gCandidates[size_t(chain[k])].flags |= kDropped;
    }
  }
  std::erase_if(gCandidates, [](const CutCandidate& c) { return (c.flags & kDropped) != 0; });
}

void LimitCandidates(int32_t limit) {
  if (int32_t(gCandidates.size()) <= limit) return;
  std::stable_sort(gCandidates.begin(), gCandidates.end(),
                   [](const CutCandidate& a, const CutCandidate& b) { return a.cost < b.cost; });
  gCandidates.resize(size_t(std::max(limit, 0)));
  // Back to run order, which is also column order, after picking the cheapest.
  std::sort(gCandidates.begin(), gCandidates.end(),
            [](const CutCandidate& a, const CutCandidate& b) { return a.run < b.run; });
}

// Collects the runs connected to the start run, spreading left and right between columns. Runs
// connect when they share at least one row, so corners that only touch do not join. The range
// firstRun to endRun can also span runs of other segments, which is why later steps compare the
// segment id.
void FloodSegment(std::vector<VerticalRun>& runs, int32_t start, int32_t id, LineSegment& seg) {
  // The queue grows as a flood needs: a tall line can add many runs in one step.
  std::vector<int32_t> queue{start};
  runs[size_t(start)].segment = id;
  seg = LineSegment{id, start, start + 1, runs[size_t(start)].startRow, runs[size_t(start)].endRow,
                    runs[size_t(start)].column, runs[size_t(start)].column + 1, 0, 0, 0, 0};
  auto join = [&](int32_t i) {
    VerticalRun& o = runs[size_t(i)];
    o.segment = id;
    queue.push_back(i);
    seg.firstRun = std::min(seg.firstRun, i);
    seg.endRun = std::max(seg.endRun, i + 1);
    seg.top = std::min(seg.top, o.startRow);
    seg.bottom = std::max(seg.bottom, o.endRow);
    seg.left = std::min(seg.left, o.column);
    seg.right = std::max(seg.right, o.column + 1);
  };
  for (size_t head = 0; head < queue.size(); ++head) {
    const VerticalRun run = runs[size_t(queue[head])];
    // A cut lies on the left side of its run. Going left, the run's own mark blocks the step;
    // going right, the mark of the neighbour does. Both tests are needed, or the flood would cross
    // the cut from one side.
    if (!run.cutBefore && run.column > 0)
      for (int32_t i = gColumnStart[size_t(run.column) - 1]; i < gColumnStart[size_t(run.column)]; ++i)
        if (runs[size_t(i)].segment == 0 &&
            Overlap(run.startRow, run.endRow, runs[size_t(i)].startRow, runs[size_t(i)].endRow) >= 1)
          join(i);
    if (run.column + 1 < gWidth)
      for (int32_t i = gColumnStart[size_t(run.column) + 1]; i < gColumnStart[size_t(run.column) + 2]; ++i)
        if (runs[size_t(i)].segment == 0 && !runs[size_t(i)].cutBefore &&
            Overlap(run.startRow, run.endRow, runs[size_t(i)].startRow, runs[size_t(i)].endRow) >= 1)
          join(i);
  }
}

// Ids start at 1 because 0 marks a run without a segment, so the runs must arrive with 0. Once
// maxSegments is reached, the remaining runs keep 0 and belong to no segment.
void LabelSegments(std::vector<VerticalRun>& runs, int32_t maxSegments) {
  gWork.clear();
  for (int32_t r = 0; r < int32_t(runs.size()) && int32_t(gWork.size()) < maxSegments; ++r) {
    if (runs[size_t(r)].segment != 0) continue;
    WorkSegment w;
    FloodSegment(runs, r, int32_t(gWork.size()) + 1, w.s);
    gWork.push_back(std::move(w));
  }
}

// Repeated contact between the same two segments adds up in one link. With the link list full, a
// new partner is dropped.
void AddSegmentLink(WorkSegment& a, int32_t partner, int32_t weight) {
  for (SegmentLink& l : a.links)
    if (l.partner == partner) {
      l.weight += weight;
      return;
    }
  if (int32_t(a.links.size()) < kMaxSegmentLinks) a.links.push_back({partner, weight});
}

int32_t Centre(const LineSegment& s) { return (s.left + s.right) / 2; }

// Turns each cut into links between the segment on its right and those on its left. Segments are
// first sorted by centre column, and only those near the cut are considered. From here on gWork
// keeps this order, since links store its indexes.
void LinkSegmentsAcrossCuts(const std::vector<VerticalRun>& runs) {
  std::stable_sort(gCandidates.begin(), gCandidates.end(),
                   [](const CutCandidate& a, const CutCandidate& b) { return a.column < b.column; });
  std::stable_sort(gWork.begin(), gWork.end(), [](const WorkSegment& a, const WorkSegment& b) {
    return a.s.left + a.s.right < b.s.left + b.s.right;
  });
  const int32_t n = int32_t(gWork.size());
  std::vector<int32_t> indexOfId(size_t(n) + 1, -1);
  for (int32_t i = 0; i < n; ++i) {
    indexOfId[size_t(gWork[size_t(i)].s.id)] = i;
    gWork[size_t(i)].s.linkBase = kMaxSegmentLinks * i;
  }
  if (n == 0) return;
  // A window of segments by centre column around each cut keeps the search near linear.
  int32_t lo = 0, hi = 0;
  while (hi < n && Centre(gWork[size_t(hi)].s) < Centre(gWork[0].s) + gScale) ++hi;
  for (const CutCandidate& cand : gCandidates) {
    while (lo < n && Centre(gWork[size_t(lo)].s) < cand.column - gScale - 1) ++lo;
    while (hi < n && Centre(gWork[size_t(hi)].s) < cand.column + gScale - 1) ++hi;
    const int32_t from = std::max(0, lo - 1);
    auto inWindow = [&](int32_t id) {
      if (id <= 0 || id > n) return -1;
      const int32_t i = indexOfId[size_t(id)];
      return i >= from && i < hi ? i : -1;
    };
    const VerticalRun& run = runs[size_t(cand.run)];
    const int32_t a = inWindow(run.segment);
    if (a < 0) continue;
    int32_t total = 0, count = 0;
    for (int32_t i = gColumnStart[size_t(cand.column) - 1]; i < gColumnStart[size_t(cand.column)] && count < 80; ++i) {
      const int32_t o = Overlap(run.startRow, run.endRow, runs[size_t(i)].startRow, runs[size_t(i)].endRow);
      if (o > 0) total += o, ++count;
    }
    count = 0;
    for (int32_t i = gColumnStart[size_t(cand.column) - 1]; i < gColumnStart[size_t(cand.column)] && count < 80; ++i) {
      const int32_t o = Overlap(run.startRow, run.endRow, runs[size_t(i)].startRow, runs[size_t(i)].endRow);
      if (o <= 0) continue;
      ++count;
      const int32_t b = inWindow(runs[size_t(i)].segment);
      // A cut whose two sides meet again elsewhere links a segment with itself: no link.
      if (b < 0 || b == a) continue;
      // The cost of the cut is shared out by contact: cost 900 with overlaps of 2 and 1 rows gives
      // links of 600 and 300. Both loops stop after the same 80 overlaps, so the total matches the
      // shares and is above zero here.
      const int32_t w = int32_t(int64_t(o) * cand.cost / total);
      AddSegmentLink(gWork[size_t(a)], b, w);
      AddSegmentLink(gWork[size_t(b)], a, w);
    }
  }
}

int32_t LiveTarget(int32_t i) {
  while (gWork[size_t(i)].mergedInto >= 0) i = gWork[size_t(i)].mergedInto;
  return i;
}

void RelabelRuns(std::vector<VerticalRun>& runs, const LineSegment& from, int32_t id) {
  for (int32_t r = from.firstRun; r < from.endRun; ++r)
    if (runs[size_t(r)].segment == from.id) runs[size_t(r)].segment = id;
}

void GrowInto(LineSegment& into, const LineSegment& from) {
  into.firstRun = std::min(into.firstRun, from.firstRun);
  into.endRun = std::max(into.endRun, from.endRun);
  into.top = std::min(into.top, from.top);
  into.bottom = std::max(into.bottom, from.bottom);
  into.left = std::min(into.left, from.left);
  into.right = std::max(into.right, from.right);
}

// Absorbs a small segment that hangs on a single partner. At scale 64 small means at most 6
// columns wide and 25 rows high. A merge takes a link away from the partner, which may leave it
// with just one, so passes repeat until nothing changes.
void MergeSmallSegments(std::vector<VerticalRun>& runs) {
  const int32_t a = RoundDiv(int64_t(gScale) * 100, 1024), b = RoundDiv(int64_t(gScale) * 400, 1024);
  for (bool merged = true; merged;) {
    merged = false;
    for (int32_t i = 0; i < int32_t(gWork.size()); ++i) {
      WorkSegment& w = gWork[size_t(i)];
      if (w.mergedInto >= 0 || w.links.size() != 1) continue;
      if (w.s.bottom - w.s.top > b || w.s.right - w.s.left > a) continue;
      const int32_t p = LiveTarget(w.links[0].partner);
      if (p == i) continue;
      WorkSegment& partner = gWork[size_t(p)];
      RelabelRuns(runs, w.s, partner.s.id);
      GrowInto(partner.s, w.s);
      // This has to come before mergedInto is set: until then, segments absorbed earlier by this
      // one still resolve to i, and the partner's links to them are removed too.
      std::erase_if(partner.links, [&](const SegmentLink& l) { return LiveTarget(l.partner) == i || l.partner == i; });
      w.mergedInto = p;
      w.links.clear();
      w.s.linkCount = -1;
      merged = true;
    }
  }
}

// Cost of placing x right after y. Coordinates are sums of two edges, twice the centre, and a
// column counts seven times as much as a row: 10 columns to the right cost 17920, 10 rows down
// cost 2560. Links to segments already placed lower the cost, so parts of one shape stay together.
int64_t OrderCost(const LineSegment& x, const LineSegment& y, int32_t linkedWeight) {
  return 128 * int64_t(x.bottom + x.top - y.bottom - y.top) + 896 * int64_t(x.left + x.right - y.left - y.right) -
         int64_t(linkedWeight) * gScale * 100 / 1024;
}

// Puts the live segments into reading order, adds up the link values and rewrites the table.
void OrderSegments() {
  std::vector<int32_t> order;
  for (int32_t i = 0; i < int32_t(gWork.size()); ++i)
    if (gWork[size_t(i)].mergedInto < 0) order.push_back(i);
  const int32_t live = int32_t(order.size());
  int32_t merged = 0;
  for (const WorkSegment& w : gWork) merged += w.mergedInto >= 0 ? 1 : 0;
  QZ_CHECK(live + merged == int32_t(gWork.size()));
  std::vector<int32_t> position(gWork.size(), -1);
  // A greedy pass: the segment with the left-most centre stays first, and each step moves the
  // cheapest of the next 19 to place i + 1. The rotation keeps the order of those passed over.
  // Only links to the last ten placed segments count.
  for (int32_t i = 0; i + 1 < live; ++i) {
    for (int32_t k = 0; k <= i; ++k) position[size_t(order[size_t(k)])] = k;
    const LineSegment& y = gWork[size_t(order[size_t(i)])].s;
    int32_t best = -1;
    int64_t bestCost = 0;
    for (int32_t k = i + 1; k < live && k <= i + 19; ++k) {
      const WorkSegment& x = gWork[size_t(order[size_t(k)])];
      int32_t o = 0;
      for (const SegmentLink& l : x.links) {
        const int32_t at = position[size_t(l.partner)];
        if (at >= std::max(0, i - 9) && at <= i && gWork[size_t(l.partner)].mergedInto < 0) o += l.weight;
      }
      const int64_t cost = OrderCost(x.s, y, o);
      if (best < 0 || cost < bestCost) best = k, bestCost = cost;
    }
    std::rotate(order.begin() + i + 1, order.begin() + best, order.begin() + best + 1);
    std::fill(position.begin(), position.end(), -1);
  }
  for (int32_t k = 0; k < live; ++k) position[size_t(order[size_t(k)])] = k;
  std::vector<int32_t> linkValue(size_t(live), 0);
  for (int32_t i = 0; i < live; ++i)
    for (const SegmentLink& l : gWork[size_t(order[size_t(i)])].links) {
      // Each link is counted once, from its later end, and added to the boundaries it spans: a
      // link of 100 between places 2 and 5 adds 100 to places 3, 4 and 5. A value of 0 means that
      // no link crosses the boundary before that segment. Links to merged segments have position
      // -1 and drop out.
      const int32_t j = position[size_t(l.partner)];
      if (j >= 0 && j < i)
        for (int32_t k = j + 1; k <= i; ++k) linkValue[size_t(k)] += l.weight;
    }
  gSegmentCount = live;
  for (int32_t k = 0; k < live; ++k) {
    const WorkSegment& w = gWork[size_t(order[size_t(k)])];
    gSegments[k] = w.s;
    gSegments[k].linkCount = int32_t(w.links.size());
    gSegments[k].linkValue = linkValue[size_t(k)];
    gSegments[k].gapValue = 0;
  }
}

// How strongly segments k - 1 and k belong together. Shared columns raise it, while a gap in
// columns or rows lowers it. At scale 64, 4 shared columns give 4 x 4 x 1024 / 128 = 128, and a
// link value of 500 adds 100, so 228; a gap of 4 columns instead gives -128 + 100, which is raised
// to 0.
int32_t MergeAffinity(int32_t k) {
  QZ_CHECK(k > 0 && k < gSegmentCount);
  const LineSegment& a = gSegments[k - 1];
  const LineSegment& b = gSegments[k];
  const int32_t overlap = std::min(b.right - a.left, a.right - b.left);
  const int32_t smaller = std::min(a.right - a.left, b.right - b.left);
  const int32_t vgap = std::max(a.top - b.bottom, b.top - a.bottom);
  const int64_t v = 4 * int64_t(std::min(overlap, smaller)) - std::max(vgap, 0);
  return std::max<int32_t>(0, RoundDiv(v * 1024, 2 * int64_t(gScale)) + b.linkValue / 5);
}

// Joins two adjacent table entries. The result takes the id of j and the lower place, and it keeps
// the link value of the lower entry, which describes the boundary before the pair; the boundary
// between the two disappears. Entries behind move down, so indexes above the lower one change.
void MergeSegments(std::vector<VerticalRun>& runs, int32_t k, int32_t j) {
  const int32_t low = std::min(k, j), high = std::max(k, j);
  const int32_t id = gSegments[j].id;
  RelabelRuns(runs, gSegments[k], id);
  LineSegment merged = gSegments[low];
  GrowInto(merged, gSegments[high]);
  merged.id = id;
  gSegments[low] = merged;
  std::copy(gSegments + high + 1, gSegments + gSegmentCount, gSegments + high);
  --gSegmentCount;
}

// Merges narrow, low segments into the neighbour they fit better. The first pass always runs;
// further passes with wider limits follow only while there are more segments than the target. At
// scale 64 the width limit goes through 5, 6 and 7 and stops at 8, an eighth of the scale.
void MergeThinSegments(std::vector<VerticalRun>& runs, int32_t maxSegments, int32_t c2) {
  int32_t w = RoundDiv(int64_t(gScale) * 80, 1024), h = RoundDiv(int64_t(gScale) * 400, 1024);
  const int32_t target = std::min(maxSegments, RoundDiv(5 * int64_t(c2), gScale));
  for (;;) {
    for (int32_t k = 0; k < gSegmentCount;) {
      const LineSegment& s = gSegments[k];
      if (gSegmentCount < 2 || s.right - s.left > w || s.bottom - s.top > h) {
        ++k;
        continue;
      }
      // The larger the segment, the more it resists. At scale 64, 4 rows by 3 columns give (4 +
      // 15) x 16 = 304. With affinities of 700 to the left and 200 to the right, 700 - 100 exceeds
      // 304 and it merges left. Half of the weaker side is subtracted, so an undecided segment
      // tends to stay alone.
      const int32_t d = RoundDiv((int64_t(s.bottom - s.top) + 5 * int64_t(s.right - s.left)) * 1024, gScale);
      const int32_t r = k + 1 < gSegmentCount ? MergeAffinity(k + 1) : -1;
      const int32_t l = k > 0 ? MergeAffinity(k) : -1;
      if (l < r) {
        if (d < r - l / 2) {
          MergeSegments(runs, k, k + 1);
          // The merged segment now stands at k and is tested again with its new size.
          continue;
        }
      } else if (k > 0 && d < l - r / 2) {
        MergeSegments(runs, k, k - 1);
        --k;
        continue;
      }
      ++k;
    }
    if (gSegmentCount <= target) break;
    w += 1;
    h += 4;
    if (w >= gScale / 8) break;
  }
}

// The runs of segment k that belong to it (the range may hold runs of other segments).
template <class Fn>
void ForOwnRuns(const std::vector<VerticalRun>& runs, const LineSegment& s, Fn&& fn) {
  for (int32_t r = s.firstRun; r < s.endRun; ++r)
    if (runs[size_t(r)].segment == s.id) fn(runs[size_t(r)]);
}

// Measures the white space between segments s to c - 1 and c to e - 1. For each row it finds the
// edge of the ink on both sides, widens these edges into slanted cones and combines the mean and
// the smallest distance between them. It relies on the runs being in column order, since the first
// or last three of a segment serve as its outermost ink.
int32_t MeasureGap(const std::vector<VerticalRun>& runs, int32_t s, int32_t c, int32_t e) {
  const int32_t rows = gHeight;
  const int32_t windowLeft = gSegments[s].left, windowRight = gSegments[e - 1].right;
  std::vector<int32_t> lft(size_t(rows), windowLeft), rgt(size_t(rows), windowRight);
  // The ink front of the right side, followed along slopes of 1/3 from the left-most ink.
  {
    int64_t a = INT32_MAX, b = INT32_MAX;
    for (int32_t k = c; k < e && k < c + 3; ++k) {
      int32_t taken = 0;
      ForOwnRuns(runs, gSegments[k], [&](const VerticalRun& r) {
        if (taken++ >= 3) return;
        a = std::min<int64_t>(a, 3 * int64_t(r.column) + r.startRow);
        b = std::min<int64_t>(b, 3 * int64_t(r.column) - r.endRow);
      });
    }
    for (int32_t k = c; k < e; ++k) {
      const LineSegment& seg = gSegments[k];
      // No run of the segment can lie further forward than this corner of its box, and the front
      // only moves forward, so the whole segment can be skipped. Ink behind the front on both
      // slopes does not face the gap.
      if (3 * int64_t(seg.left) + seg.top > a + 3 && 3 * int64_t(seg.left) - seg.bottom > b + 3) continue;
      ForOwnRuns(runs, seg, [&](const VerticalRun& r) {
        const int64_t ra = 3 * int64_t(r.column) + r.startRow, rb = 3 * int64_t(r.column) - r.endRow;
        if (ra > a + 3 && rb > b + 3) return;
        a = std::min(a, ra);
        b = std::min(b, rb);
        for (int32_t row = std::max(0, r.startRow); row < std::min(rows, r.endRow); ++row)
          rgt[size_t(row)] = std::min(rgt[size_t(row)], r.column);
      });
    }
  }
  // The left side, mirrored: from the right-most ink of the segments before the boundary.
  {
    int64_t a = INT32_MIN, b = INT32_MIN;
    for (int32_t k = c - 1; k >= s && k > c - 4; --k) {
      std::vector<const VerticalRun*> own;
      ForOwnRuns(runs, gSegments[k], [&](const VerticalRun& r) { own.push_back(&r); });
      for (size_t t = 0; t < own.size() && t < 3; ++t) {
        const VerticalRun& r = *own[own.size() - 1 - t];
        a = std::max<int64_t>(a, 3 * int64_t(r.column) - r.startRow);
        b = std::max<int64_t>(b, 3 * int64_t(r.column) + r.endRow);
      }
    }
    for (int32_t k = c - 1; k >= s; --k) {
      const LineSegment& seg = gSegments[k];
      if (3 * int64_t(seg.right) - seg.top < a - 3 && 3 * int64_t(seg.right) + seg.bottom < b - 3) continue;
      std::vector<const VerticalRun*> own;
      ForOwnRuns(runs, seg, [&](const VerticalRun& r) { own.push_back(&r); });
      for (size_t t = own.size(); t-- > 0;) {
        const VerticalRun& r = *own[t];
        const int64_t ra = 3 * int64_t(r.column) - r.startRow, rb = 3 * int64_t(r.column) + r.endRow;
        if (ra < a - 3 && rb < b - 3) continue;
        a = std::max(a, ra);
        b = std::max(b, rb);
        for (int32_t row = std::max(0, r.startRow); row < std::min(rows, r.endRow); ++row)
          lft[size_t(row)] = std::max(lft[size_t(row)], r.column + 1);
      }
    }
  }
  // Slanted cones from both fronts, so that italic gaps still measure as gaps.
  std::vector<int32_t> lx(size_t(rows), windowLeft), rx(size_t(rows), windowRight);
  int32_t v = windowLeft;
  for (int32_t row = 0; row < rows; ++row) {
    if (row % 3 == 0) --v;
    v = std::max(v, lft[size_t(row)]);
    lx[size_t(row)] = std::max(lx[size_t(row)], v);
  }
  v = windowLeft;
  for (int32_t row = rows - 1; row >= 0; --row) {
    if (row % 4 == 0) --v;
    v = std::max(v, lft[size_t(row)]);
    lx[size_t(row)] = std::max(lx[size_t(row)], v);
  }
  v = windowRight;
  for (int32_t row = 0; row < rows; ++row) {
    if (row % 4 == 0) ++v;
    v = std::min(v, rgt[size_t(row)]);
    rx[size_t(row)] = std::min(rx[size_t(row)], v);
  }
  v = windowRight;
  for (int32_t row = rows - 1; row >= 0; --row) {
    if (row % 3 == 0) ++v;
    v = std::min(v, rgt[size_t(row)]);
    rx[size_t(row)] = std::min(rx[size_t(row)], v);
  }
  int64_t sum = 0;
  int32_t smallest = windowRight - windowLeft;
  for (int32_t row = 0; row < rows; ++row) {
    const int32_t g = rx[size_t(row)] - lx[size_t(row)];
    sum += g;
    smallest = std::min(smallest, g);
  }
  // The narrowest row dominates. At scale 60, a mean of 14 and a smallest distance of 8 give (14 -
  // 6 + 15 x 8) / 8 = 16. Where the cones cross, the smallest distance is negative and counts as
  // 0.
  return (std::max(0, RoundDiv(sum, std::max(rows, 1)) - gScale / 10) + 15 * std::max(smallest, 0)) / 8;
}

// Only boundaries that no link crosses get a measured gap; the others stay at 0. This must follow
// the last merge, since merging shifts the table and changes the boxes.
void ComputeGapValues(const std::vector<VerticalRun>& runs) {
  const int32_t n = gSegmentCount;
  for (int32_t k = 0; k < n; ++k) gSegments[k].gapValue = 0;
  std::vector<int32_t> open;  // boundaries not linked by ink
  for (int32_t c = 1; c < n; ++c)
    if (gSegments[c].linkValue <= 0) open.push_back(c);
  for (size_t i = 0; i < open.size(); ++i) {
    const int32_t c = open[i];
    const int32_t p = i > 0 ? open[i - 1] : 0;
    const int32_t q = i + 1 < open.size() ? open[i + 1] : n;
    // The window reaches back five segments, or to the previous open boundary if that is further
    // away: for c = 10 it starts at 5 when the previous one is 7, and at 2 when it is 2.
    const int32_t s = std::min(std::max(c - 5, 0), p);
    const int32_t near = std::min(n - 1, c + 5);
    const int32_t e = q - 1 < near ? near : q;
    if (e <= c) continue;
    gSegments[c].gapValue = MeasureGap(runs, s, c, e);
  }
}

}  // namespace

// Weighted mean of 19 samples taken step / 4096 elements apart; the weights add up to 256. With
// step 2048 the samples reach 4.5 elements to each side. Samples outside the array add nothing, so
// values sink towards the ends. src and dst must be different arrays, as src is still read while
// dst is written.
void KernelSmooth(const int32_t* src, int32_t* dst, int32_t count, int32_t step) {
  static const int32_t weights[10] = {26, 25, 23, 20, 16, 12, 8, 6, 3, 2};
  for (int32_t i = 0; i < count; ++i) {
    int64_t sum = 0;
    for (int32_t k = -9; k <= 9; ++k) {
      const int64_t at = int64_t(i) * 4096 + int64_t(k) * step;
      const int64_t pos = at >= 0 ? (at + 2048) / 4096 : -((-at + 2048) / 4096);
      if (pos >= 0 && pos < count) sum += int64_t(weights[std::abs(k)]) * src[pos];
    }
    dst[i] = int32_t((sum + 128) / 256);
  }
}

const LineSegment* GetLineSegments() { return gSegments; }
int32_t GetLineSegmentCount() { return gSegmentCount; }

// Releases the work state only; the segment table stays readable until the next FindCutPoints.
void FreeCutPoints() {
  std::vector<int32_t>().swap(gColumnStart);
  std::vector<CutCandidate>().swap(gCandidates);
  std::vector<WorkSegment>().swap(gWork);
}

CutPointStats FindCutPoints(int32_t width, int32_t height, int32_t maxSegments) {
  QZ_CHECK(width > 0 && height > 0 && maxSegments > 0 && maxSegments <= kMaxLineSegments);
  std::vector<VerticalRun>& runs = LineRuns();
  gWidth = width;
  gHeight = height;
  gSegmentCount = 0;
  CutPointStats stats;
  // A counting index: each run is counted one place to the right of its column, and the running
  // sum then turns the counts into start positions. The spare places at the end let a reader ask
  // for the column after the last.
  gColumnStart.assign(size_t(width) + 2, 0);
  for (const VerticalRun& r : runs) {
    QZ_CHECK(r.column >= 0 && r.column < width && r.startRow >= 0 && r.endRow <= height && r.startRow < r.endRow);
    ++gColumnStart[size_t(r.column) + 1];
  }
  for (int32_t c = 0; c <= width; ++c) gColumnStart[size_t(c) + 1] += gColumnStart[size_t(c)];
  std::vector<int32_t> inkA(size_t(width), 0), span(size_t(width), 0), inkB(size_t(width), 0);
  MeasureColumns(runs, inkA, span, stats);
  gScale = stats.scale;
  KernelSmooth(inkA.data(), inkB.data(), width, gScale * 32);
  // Contact allowed at a cut, in 1/1024 rows. inkedColumns2 is twice the number of inked columns,
  // so the first term is about 0.29 of their mean ink; the second is about 0.2 of the scale. 2000
  // ink over 100 columns at scale 64 gives max(6000, 12800), which rounds to 13 rows.
  int64_t t = std::max<int64_t>(int64_t(stats.totalInk) * 600 / std::max(stats.inkedColumns2, 1), int64_t(gScale) * 200);
  t = t < 1024 ? 1 : (t + 512) / 1024;
  FindCutCandidates(runs, int32_t(t));
  AdjustCutCosts(runs, inkA, inkB);
  ThinCutChains();
  LimitCandidates(RoundDiv(10 * int64_t(stats.inkedColumns2), gScale));
  for (CutCandidate& cand : gCandidates) {
    // Makes link weights comparable between lines of different size: at scale 48 a cost is halved.
    cand.cost = int32_t(int64_t(cand.cost) * 24 / gScale);
    // The marks must be set before the segments are flooded, as they are what stops the flood.
    runs[size_t(cand.run)].cutBefore = 1;
  }
  LabelSegments(runs, maxSegments);
  LinkSegmentsAcrossCuts(runs);
  MergeSmallSegments(runs);
  OrderSegments();
  MergeThinSegments(runs, maxSegments, stats.inkedColumns2);
  ComputeGapValues(runs);
  stats.segmentCount = gSegmentCount;
  FreeCutPoints();
  return stats;
}

}  // namespace enginetext
