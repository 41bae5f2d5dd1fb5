/*
 * Checks how distances in hundredths of an interline become pixels, and how page skew and keystone
 * follow from the staves. The results depend on engine state, so each test sets the interline,
 * skew or staves before it reads a value. Interlines are held in 1/1024 pixel, so 20480 is 20
 * pixels.
 */
#include "Quenz/Findscal.h"

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "Quenz/Heapmem.h"

using namespace quenz;

namespace {
class PageScale : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(HeapInit());
  }
};
}  // namespace

TEST_F(PageScale, HundredthsToPixels) {
  SetPageInterline(20480);
  // Results round to nearest but are never 0 here: 3 gives 0.6 and so 1, while 0 becomes 1 and -1
  // becomes -1.
  struct Case {
    int32_t h, pixels;
  } cases[] = {{0, 1}, {-1, -1}, {50, 10}, {3, 1}, {-50, -10}, {30000, 6000}, {20479, 4096}, {100, 20}};
  for (const Case& c : cases) EXPECT_EQ(PageHundredthsToPixels(c.h), c.pixels) << c.h;
  EXPECT_EQ(ScaleHundredths(30049, 20480), 6000);  // whole interlines first
  EXPECT_EQ(PageHundredthsToFine(50), 10240);
  EXPECT_ENGINE_ABORT(PageHundredthsToFine(-1));
  EXPECT_DOUBLE_EQ(PageHundredthsToReal(25), 5.0);
  SetLargestInterline(40960);
  EXPECT_EQ(LargestHundredthsToPixels(50), 20);
}

TEST_F(PageScale, StaveAndPointConversionsUseTheirStavesInterline) {
  AddStave(5, 0, 1000, 100, 10);
  AddStave(5, 0, 1000, 400, 20);
  EXPECT_EQ(StaveHundredthsToPixels(1, 50), 10);
  // Row 390 is nearest the second stave, so its interline of 20 applies; row 0 takes the first
  // stave's 10.
  EXPECT_EQ(PointHundredthsToPixels(390, 50, 100), 20);
  EXPECT_EQ(PointHundredthsToPixels(0, 50, 100), 10);
  EXPECT_ENGINE_ABORT(StaveHundredthsToPixels(2, 50));
}

TEST_F(PageScale, PageSkewIsTheWidthWeightedMean) {
  SetPageSkew(-3);
  MeasurePageSkew();
  EXPECT_EQ(GetPageSkew(), -3);  // without staves the measured skew stays
  AddStave(5, 0, 1000, 100, 10, 0, 4);
  AddStave(5, 0, 3000, 300, 10, 1, 8);
  // (1000 * 4 + 3000 * 8) / 4000 = 7, where a plain mean would give 6.
  MeasurePageSkew();
  EXPECT_EQ(GetPageSkew(), 7);
  EXPECT_EQ(GetPageSkewFor(99), 7);
}

TEST_F(PageScale, Keystone) {
  // Both ends must move outwards or inwards for a direction; without one the extent is the first
  // stave's, even if a later stave is wider.
  struct Case {
    const char* name;
    int32_t interline;
    int32_t ends[3][2];
    int32_t direction;
    int32_t widest[2];
  } cases[] = {
      {"widening", 10, {{100, 900}, {97, 903}, {94, 906}}, 1, {94, 906}},
      {"narrowing", 10, {{94, 906}, {97, 903}, {100, 900}}, -1, {94, 906}},
      {"equal left ends", 10, {{100, 900}, {100, 903}, {100, 906}}, 0, {100, 900}},
      {"within tolerance", 20, {{100, 900}, {99, 901}, {98, 902}}, 0, {100, 900}},
  };
  for (const Case& c : cases) {
    EngineResetAll();
    HeapInit();
    SetPageInterline(c.interline * 1024);
    for (int i = 0; i < 3; ++i) AddStave(5, c.ends[i][0], c.ends[i][1], 100 + 200 * i, c.interline, i);
    MeasureKeystone();
    EXPECT_EQ(GetKeystoneDirection(), c.direction) << c.name;
    int32_t l, r;
    GetKeystoneExtent(&l, &r);
    EXPECT_EQ(l, c.widest[0]) << c.name;
    EXPECT_EQ(r, c.widest[1]) << c.name;
  }
}

TEST_F(PageScale, SkewCorrectedFrame) {
  SetBlankPage(1000, 800);
  SetPageSkew(10);
  EXPECT_EQ(SkewRowOffset(), 10000);
  EXPECT_EQ(SkewColumnOffset(), 0);
  PackedPoint p = PackPoint(500, 300);  // column 500, row 300
  PackedPoint q = DeskewPoint(p);
  // The offset, width times skew, keeps rows from going negative: 5512 >> 10 adds 5, giving row
  // 305.
  EXPECT_EQ(PointLow(q), 300 + ((10000 - 5000 + 512) >> 10));
  EXPECT_EQ(PointHigh(q), 500 + ((3000 + 512) >> 10));
  EXPECT_NEAR(PointLow(ReskewPoint(q)), 300, 1);
  EXPECT_NEAR(PointHigh(ReskewPoint(q)), 500, 1);
  SetPageSkew(-10);
  EXPECT_EQ(SkewColumnOffset(), 8000);
  // Page points stay in the frame; points beyond the page can leave it.
  EXPECT_GE(PointHigh(DeskewPoint(PackPoint(0, 799))), 0);
  // Row 900 gives (8000 - 9000 + 512) >> 10 = -1, a column outside the frame.
  EXPECT_ENGINE_ABORT(DeskewPoint(PackPoint(0, 900)));
  SetPageSkew(10);
  EXPECT_ENGINE_ABORT(DeskewPoint(PackPoint(2000, 0)));
}
