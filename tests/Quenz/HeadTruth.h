// Note heads found on a typeset test page, paired with the head boxes of the page's layers, and
// the figures that come of it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TruthPages.h"
#include "Quenz/Findhead.h"

inline int32_t HeadShapeOf(const std::string& kind) {
  static const std::map<std::string, int32_t> shapes = {
      {"filled", quenz::kHeadFilled}, {"hollow", quenz::kHeadHollow}, {"whole", quenz::kHeadWhole}, {"grace", quenz::kHeadGrace}};
  auto it = shapes.find(kind);
  return it == shapes.end() ? -1 : it->second;
}

struct HeadFigures {
  int32_t truth = 0, found = 0, rightShape = 0, falseOnes = 0;
  double FoundPercent() const { return truth ? 100.0 * found / truth : 100.0; }
  double ShapePercent() const { return truth ? 100.0 * rightShape / truth : 100.0; }
  double FalsePercent() const { return truth ? 100.0 * falseOnes / truth : 0.0; }
};

// A found head matches a true one when its middle column and its row lie in the true box (a pixel
// of slack); each true head is matched once. Heads of the right shape are matched first, so that a
// head found twice, in two shapes, is credited with its right one. Only the heads the predicate
// keeps take part.
inline HeadFigures MatchHeads(const std::vector<TruthBox>& truth,
                              const std::function<bool(int32_t)>& keep = [](int32_t) { return true; }) {
  HeadFigures f;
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
  return f;
}
