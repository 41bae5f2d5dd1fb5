// Note heads and ledger lines found on a typeset test page, paired with the boxes of the page's
// layers, and the figures that come of them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TruthPages.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findledg.h"

inline int32_t HeadShapeOf(const std::string& kind) {
  static const std::map<std::string, int32_t> shapes = {
      {"filled", quenz::kHeadFilled}, {"hollow", quenz::kHeadHollow}, {"whole", quenz::kHeadWhole}, {"grace", quenz::kHeadGrace}};
  auto it = shapes.find(kind);
  return it == shapes.end() ? -1 : it->second;
}

struct ObjectFigures {
  int32_t truth = 0, found = 0, rightShape = 0, falseOnes = 0;
  double FoundPercent() const { return truth ? 100.0 * found / truth : 100.0; }
  double ShapePercent() const { return truth ? 100.0 * rightShape / truth : 100.0; }
  double FalsePercent() const { return truth ? 100.0 * falseOnes / truth : 0.0; }
};

// A found head matches a true one when its middle column and its row lie in the true box (a pixel
// of slack); each true head is matched once. Heads of the right shape are matched first, so that a
// head found twice, in two shapes, is credited with its right one. Only the heads the predicate
// keeps take part. With a report, every false head (shape, stave and position, columns, row,
// normalised cost) and every true head not found (kind and box) is listed there, a line each.
inline ObjectFigures MatchHeads(const std::vector<TruthBox>& truth,
                              const std::function<bool(int32_t)>& keep = [](int32_t) { return true; },
                              std::string* report = nullptr) {
  ObjectFigures f;
  std::vector<const TruthBox*> heads;
  for (const TruthBox& b : truth)
    if (HeadShapeOf(b.kind) >= 0) heads.push_back(&b);
  f.truth = int32_t(heads.size());
  std::vector<bool> taken(heads.size(), false), matched(size_t(quenz::GetHeadCount()), false);
  for (bool sameShape : {true, false}) {
    for (int32_t i = 0; i < quenz::GetHeadCount(); ++i) {
      if (matched[size_t(i)] || !keep(i)) continue;
      int32_t column = (quenz::GetHeadLeft(i) + quenz::GetHeadRight(i)) / 2, row = quenz::GetHeadCentreY(i);
      for (size_t k = 0; k < heads.size(); ++k) {
        const TruthBox& b = *heads[k];
        bool right = quenz::GetHeadShape(i) == HeadShapeOf(b.kind);
        if (taken[k] || (sameShape && !right) || column < b.left - 1 || column > b.right || row < b.top - 1 ||
            row > b.bottom)
          continue;
        taken[k] = matched[size_t(i)] = true;
        f.found += 1;
        f.rightShape += right;
        break;
      }
    }
  }
  for (int32_t i = 0; i < quenz::GetHeadCount(); ++i) f.falseOnes += keep(i) && !matched[size_t(i)];
  if (report) {
    char line[160];
    for (int32_t i = 0; i < quenz::GetHeadCount(); ++i) {
      if (!keep(i) || matched[size_t(i)]) continue;
      int32_t position = 0;
      int32_t stave = int32_t(quenz::GetHeadStavePosition(i, &position) >> 32);
      std::snprintf(line, sizeof line, "false head: shape %d, stave %d position %d, columns %d-%d, row %d, cost %d\n",
                    quenz::GetHeadShape(i), stave, position, quenz::GetHeadLeft(i), quenz::GetHeadRight(i),
                    quenz::GetHeadCentreY(i), quenz::GetHeadCost(i));
      *report += line;
    }
    for (size_t k = 0; k < heads.size(); ++k) {
      if (taken[k]) continue;
      const TruthBox& b = *heads[k];
      std::snprintf(line, sizeof line, "missed head: %s, rows %d-%d, columns %d-%d\n", b.kind.c_str(), b.top, b.bottom,
                    b.left, b.right);
      *report += line;
    }
  }
  return f;
}

// A found ledger matches a true one whose rows hold its row (two pixels of slack) and whose
// columns it covers for at least half their width. Only the ledgers the predicate keeps take
// part; a ledger has no shape of its own to get wrong. With a report, every false ledger (stave and
// position, row, columns) and every true one not found (box) is listed there, a line each.
inline ObjectFigures MatchLedgers(const std::vector<TruthBox>& truth,
                                const std::function<bool(int32_t)>& keep = [](int32_t) { return true; },
                                std::string* report = nullptr) {
  ObjectFigures f;
  std::vector<const TruthBox*> ledgers;
  for (const TruthBox& b : truth)
    if (b.kind == "ledger") ledgers.push_back(&b);
  f.truth = int32_t(ledgers.size());
  std::vector<bool> taken(ledgers.size(), false);
  for (int32_t i = 0; i < quenz::GetLedgerCount(); ++i) {
    if (!keep(i)) continue;
    int32_t row = quenz::GetLedgerRow(i), left = quenz::GetLedgerLeft(i), right = quenz::GetLedgerRight(i);
    bool matched = false;
    for (size_t k = 0; k < ledgers.size() && !matched; ++k) {
      const TruthBox& b = *ledgers[k];
      int32_t overlap = std::min(right, b.right) - std::max(left, b.left);
      if (taken[k] || row < b.top - 2 || row > b.bottom + 1 || 2 * overlap < b.right - b.left) continue;
      taken[k] = matched = true;
      f.found += 1;
      f.rightShape += 1;
    }
    if (!matched) f.falseOnes += 1;
    if (!matched && report) {
      int32_t position = 0;
      int32_t stave = int32_t(quenz::GetLedgerPlace(i, &position) >> 32);
      char line[120];
      std::snprintf(line, sizeof line, "false ledger: stave %d position %d, row %d, columns %d-%d\n", stave, position,
                    row, left, right);
      *report += line;
    }
  }
  if (report) {
    char line[120];
    for (size_t k = 0; k < ledgers.size(); ++k) {
      if (taken[k]) continue;
      const TruthBox& b = *ledgers[k];
      std::snprintf(line, sizeof line, "missed ledger: rows %d-%d, columns %d-%d\n", b.top, b.bottom, b.left, b.right);
      *report += line;
    }
  }
  return f;
}
