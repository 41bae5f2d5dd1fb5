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

// Every finder test page: each source at three resolutions and its 300 dpi page in two scan-like
// copies that keep the objects in place ("-noisy", "-grey"), which read the clean page's truth.
inline auto FinderPageCases() {
  return ::testing::Values(PageCase{"heads-300", true}, PageCase{"heads-150", false}, PageCase{"heads-600", false},
                           PageCase{"heads-300-noisy", false}, PageCase{"heads-300-grey", false},
                           PageCase{"beams-300", true}, PageCase{"beams-150", false}, PageCase{"beams-600", false},
                           PageCase{"beams-300-noisy", false}, PageCase{"beams-300-grey", false},
                           PageCase{"marks-300", true}, PageCase{"marks-150", false}, PageCase{"marks-600", false},
                           PageCase{"marks-300-noisy", false}, PageCase{"marks-300-grey", false});
}

// The truth file of a page: a scan-like copy has its clean page's.
inline std::string TruthNameOf(const std::string& page) {
  for (const char* suffix : {"-noisy", "-grey"}) {
    std::string s = suffix;
    if (page.size() > s.size() && page.compare(page.size() - s.size(), s.size(), s) == 0)
      return page.substr(0, page.size() - s.size());
  }
  return page;
}

inline std::string PageCaseName(const ::testing::TestParamInfo<PageCase>& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
}
