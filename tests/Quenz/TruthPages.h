// The typeset test pages with truth by layers ("<page>.objects": kind, top, left, bottom, right per
// line; '#' starts a comment), and the page cases the finder tests run over.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct TruthBox {
  std::string kind;
  int32_t top, left, bottom, right;
};

inline std::vector<TruthBox> ReadObjects(const std::string& path) {
  std::vector<TruthBox> boxes;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    TruthBox b;
    if (words >> b.kind >> b.top >> b.left >> b.bottom >> b.right) boxes.push_back(b);
  }
  return boxes;
}

struct PageCase {
  const char* name;
  bool targets;  // a clean 300 dpi page
};

// The heads page at three resolutions; only the clean 300 dpi one is held to the targets.
inline auto TypesetPageCases() {
  return ::testing::Values(PageCase{"heads-300", true}, PageCase{"heads-150", false},
                           PageCase{"heads-600", false});
}

inline std::string PageCaseName(const ::testing::TestParamInfo<PageCase>& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
}
