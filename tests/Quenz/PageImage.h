// The engine started as for a page read (heap, tables, the learned references), and test pages
// from PNG files into its page bitmap (dark pixels black).
#pragma once
#include <QImage>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quenz/Edgefeat.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Muslref.h"
#include "Quenz/Onebpp.h"

inline void LoadPageImage(const std::string& path) {
  QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull()) << path;
  image = image.convertToFormat(QImage::Format_Grayscale8);
  int w = image.width(), h = image.height(), words = (w + 31) / 32;
  std::vector<uint32_t> bits(size_t(words) * size_t(h), 0);
  for (int y = 0; y < h; ++y) {
    const uchar* row = image.constScanLine(y);
    for (int x = 0; x < w; ++x)
      if (row[x] < 128) bits[size_t(y) * size_t(words) + size_t(x / 32)] |= 1u << (x % 32);
  }
  ASSERT_EQ(quenz::SetPageBitmap(bits.data(), w, h, 0), nullptr);
}

inline void StartEngineWithReferences() {
  ASSERT_TRUE(quenz::HeapInit());
  ASSERT_EQ(quenz::BuildMathTables(), nullptr);
  ASSERT_EQ(quenz::BuildEdgeFeatureTables(), nullptr);
  const std::string learned = std::string(VT_RESOURCE_DIR) + "/Quenz/Learned";
  ASSERT_EQ(quenz::LoadLearnedReferencesFrom((learned + "/fssOLD").c_str(), (learned + "/nhOLD").c_str()), nullptr);
}

// A test name for a page parameter ("piano-300" runs as "piano_300").
struct PageParamName {
  template <class Info>
  std::string operator()(const Info& info) const {
    std::string n = info.param;
    for (char& c : n)
      if (c == '-') c = '_';
    return n;
  }
};
