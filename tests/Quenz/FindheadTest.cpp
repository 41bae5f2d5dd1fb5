// The note-head finder's parts: edge pairing, the width peak, attachments, heads from symbols with
// their erase outlines and cut-outs, and pages on which there is nothing to search.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "PageImage.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findledg.h"
#include "Quenz/Findscal.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Muslref.h"
#include "Quenz/Pixerase.h"
#include "Quenz/StandIns.h"

namespace {

constexpr int32_t kIL = 20;

class NoteHeads : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(quenz::HeapInit());
    quenz::SetPageInterline(kIL * 1024);
  }
  void TearDown() override {
    quenz::SetSmallHeadSearch(false);
    EngineTest::TearDown();
  }
  // A 5-line stave (top line at row 100) on a white page, and a whole-note head from a symbol box.
  static int32_t StaveWithSymbolHead(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    SetBlankPage(300, 260);
    AddStave(5, 10, 290, 100, kIL, 0, 0, 300);
    quenz::InitEndPoints();
    quenz::AddHeadFromSymbol(51, quenz::Box{quenz::PackPoint(top, left), quenz::PackPoint(bottom, right)}, 700);
    return quenz::GetHeadCount();
  }
};

TEST_F(NoteHeads, EdgePairsNeedASumAbove180AndOneAbove100) {
  struct Case {
    int32_t left, right;
    int32_t pairs;
  } cases[] = {{90, 95, 0}, {81, 101, 1}, {100, 100, 0}, {60, 121, 1}, {150, 20, 0}};
  for (const Case& c : cases) {
    std::vector<int32_t> left(40, 0), right(40, 0);
    left[5] = c.left;
    right[27] = c.right;
    int32_t pairs[8];
    EXPECT_EQ(quenz::PairEdgeResponses(left.data(), right.data(), 40, 17, 41, pairs, 4), c.pairs)
        << c.left << "+" << c.right;
  }
  // Widths from the minimum up to, but not including, the maximum.
  std::vector<int32_t> left(40, 0), right(40, 0);
  left[5] = 120, right[22] = 120, right[21] = 120, right[35] = 120, right[36] = 120;
  int32_t pairs[8];
  ASSERT_EQ(quenz::PairEdgeResponses(left.data(), right.data(), 40, 17, 31, pairs, 4), 2);
  EXPECT_EQ(pairs[1], 22);
  EXPECT_EQ(pairs[3], 35);
}

TEST_F(NoteHeads, OnlyAClearWidthPeakGivesAWeight) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> bins;  // bin, value
    bool weighted;
  } cases[] = {
      {"no candidates", {}, false},
      {"a weak peak", {{40, 300}, {41, 200}}, false},
      {"a strong narrow peak", {{39, 800}, {40, 1500}, {41, 800}}, true},
      {"strong but spread wide", {{10, 1500}, {40, 1500}, {80, 1500}}, false},
  };
  for (const Case& c : cases) {
    int32_t histogram[96] = {};
    for (auto [bin, value] : c.bins) histogram[bin] = value;
    int32_t weight = -1, typical = -1;
    quenz::HeadWidthPeak(histogram, &weight, &typical);
    EXPECT_EQ(weight > 0, c.weighted) << c.name << " weight " << weight;
    if (c.weighted) {
      EXPECT_EQ(typical, 80) << c.name;
    }
  }
}

// A grace reference measures boxes only on staves within a factor of 1.4 of the interlines it was
// fitted on; a reference that names none, and the larger heads' references, measure every stave.
TEST(HeadReferenceSizes, GraceReferencesKeepToTheirInterlines) {
  struct Case {
    int32_t shape, from, below, interline;  // pixels; from = below = 0 names no interlines
    bool fits;
  };
  const Case cases[] = {
      {quenz::kHeadGrace, 8, 11, 20, false},  {quenz::kHeadGrace, 8, 11, 15, true},
      {quenz::kHeadGrace, 8, 11, 16, false},  {quenz::kHeadGrace, 8, 11, 6, true},
      {quenz::kHeadGrace, 8, 11, 5, false},   {quenz::kHeadGrace, 15, 21, 20, true},
      {quenz::kHeadGrace, 29, 51, 40, true},  {quenz::kHeadGrace, 0, 0, 40, true},
      {quenz::kHeadFilled, 8, 11, 40, true},  {quenz::kHeadHollow, 29, 51, 6, true},
  };
  for (const Case& c : cases) {
    quenz::HeadReference ref{};
    ref.shape = c.shape;
    ref.reserved[0] = c.from * 1024;
    ref.reserved[1] = c.below * 1024;
    EXPECT_EQ(quenz::HeadRefFitsInterline(ref, c.interline * 1024), c.fits)
        << c.shape << " " << c.from << "-" << c.below << " at " << c.interline;
  }
}

// The bars of a repeat sign on either side of a head-sized box are no head's sides: a head's
// outline is no taller than the head, and its stem stands on one side of it only.
TEST_F(NoteHeads, StrokesOnBothSidesAreBarsNotAHead) {
  struct Stroke {
    int32_t column, top, bottom;
  };
  struct Case {
    const char* name;
    std::vector<Stroke> strokes;
    bool bars;
  } cases[] = {
      {"two bars through the stave", {{40, 60, 141}, {41, 60, 141}, {66, 60, 141}, {67, 60, 141}}, true},
      {"bars ending just beyond the row", {{40, 90, 141}, {67, 90, 141}}, true},
      {"a head's sides", {{41, 90, 111}, {66, 90, 111}}, false},
      {"a stem up on the right", {{41, 90, 111}, {66, 30, 111}}, false},
      {"a stem down on the left", {{41, 90, 171}, {66, 90, 111}}, false},
      {"bars two interlines long", {{40, 80, 120}, {67, 80, 120}}, false},
      {"long strokes inside the box, away from its sides", {{48, 60, 141}, {59, 60, 141}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> rows(200, std::string(120, '.'));
    for (const Stroke& k : c.strokes)
      for (int32_t r = k.top; r < k.bottom; ++r) rows[size_t(r)][size_t(k.column)] = '#';
    SetPage(rows);
    EXPECT_EQ(quenz::StrokesOnBothSides(100, 40, 68, 5 * kIL / 2), c.bars);
  }
}

// One head found from two of its edges is two candidates that overlap by most of their width;
// two heads at one position touch at most.
TEST(HeadTwins, OnlyCandidatesOverlappingByMoreThanHalfAreOneHead) {
  struct Case {
    const char* name;
    int32_t leftA, rightA, leftB, rightB;
    bool twins;
  } cases[] = {
      {"two left edges, one right edge", 444, 475, 448, 475, true},
      {"one inside the other", 440, 480, 448, 472, true},
      {"the second first", 448, 475, 444, 475, true},
      {"side by side", 444, 471, 471, 498, false},
      {"overlapping by half the narrower", 444, 472, 458, 490, false},
      {"overlapping by just more than half", 444, 472, 457, 490, true},
      {"apart", 444, 471, 500, 527, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quenz::HeadTwins(c.leftA, c.rightA, c.leftB, c.rightB), c.twins) << c.name;
}

TEST_F(NoteHeads, AccidentalsCombineAsTheyMay) {
  ASSERT_EQ(StaveWithSymbolHead(131, 100, 149, 130), 1);
  const quenz::MocgKey natural = quenz::MakeMocgKey(1, 92), sharp = quenz::MakeMocgKey(2, 90),
                       third = quenz::MakeMocgKey(3, 91);
  quenz::AttachHeadAccidental(0, natural, 3, -30);
  quenz::AttachHeadAccidental(0, sharp, 1, -25);
  int32_t offset = 0;
  EXPECT_EQ(quenz::GetHeadAccidental(0, &offset), 6);
  EXPECT_EQ(offset, -25);
  EXPECT_EQ(quenz::GetHeadAccidentalKey(0), natural);
  EXPECT_EQ(quenz::GetHeadSecondAccidentalKey(0), sharp);
  quenz::AttachHeadAccidental(0, third, 2, -40);
  EXPECT_EQ(quenz::GetHeadAccidental(0, &offset), 6);
  EXPECT_EQ(offset, -40);
  EXPECT_EQ(quenz::GetHeadSecondAccidentalKey(0), sharp);

  struct Case {
    int32_t first, second, result;
  } cases[] = {{2, 3, 7}, {3, 2, 7}, {2, 2, 5}, {1, 1, 1}, {1, 2, 1}, {4, 3, 4}};
  for (const Case& c : cases) {
    quenz::EngineResetAll();
    ASSERT_TRUE(quenz::HeapInit());
    quenz::SetPageInterline(kIL * 1024);
    ASSERT_EQ(StaveWithSymbolHead(131, 100, 149, 130), 1);
    quenz::AttachHeadAccidental(0, natural, c.first, 0);
    quenz::AttachHeadAccidental(0, sharp, c.second, 0);
    EXPECT_EQ(quenz::GetHeadAccidental(0, nullptr), c.result) << c.first << " then " << c.second;
  }
}

TEST_F(NoteHeads, DotsCountOnTheSideWithMore) {
  ASSERT_EQ(StaveWithSymbolHead(131, 100, 149, 130), 1);
  int32_t centre = quenz::GetHeadCentreY(0);
  quenz::AttachHeadDot(0, centre + 3);
  quenz::AttachHeadDot(0, centre - 4);
  quenz::AttachHeadDot(0, centre + 5);
  EXPECT_EQ(quenz::GetHeadDotCount(0), 2);
  for (int32_t k = 0; k < 8; ++k) quenz::AttachHeadArticulation(0, quenz::MakeMocgKey(k, 100));
  quenz::MocgKey keys[6];
  EXPECT_EQ(quenz::GetHeadArticulations(0, keys), 6);
  EXPECT_EQ(keys[5], quenz::MakeMocgKey(5, 100));
  EXPECT_FALSE(quenz::IsHeadUsed(0));
  quenz::MarkHeadUsed(0);
  EXPECT_TRUE(quenz::IsHeadUsed(0));
  EXPECT_ENGINE_ABORT(quenz::GetHeadShape(1));
  EXPECT_ENGINE_ABORT(quenz::GetHeadLeft(-1));
}

TEST_F(NoteHeads, HeadsFromSymbolsSitOnAStavePosition) {
  // The space between the second and third lines is at row 130; whole notes and breves.
  ASSERT_EQ(StaveWithSymbolHead(121, 100, 140, 130), 1);
  EXPECT_EQ(quenz::GetHeadShape(0), quenz::kHeadWhole);
  int32_t position = 0;
  int64_t place = quenz::GetHeadStavePosition(0, &position);
  EXPECT_EQ(quenz::PointLow(place), 130);
  EXPECT_EQ(quenz::PointHigh(place), 0);
  EXPECT_EQ(quenz::GetEndPointCount(), 2);
  quenz::AddHeadFromSymbol(50, quenz::Box{quenz::PackPoint(92, 150), quenz::PackPoint(110, 180)}, 500);
  ASSERT_EQ(quenz::GetHeadCount(), 2);
  EXPECT_EQ(quenz::GetHeadShape(1), quenz::kHeadBreve);
  // Far from every position of the stave's search range: no head.
  quenz::AddHeadFromSymbol(51, quenz::Box{quenz::PackPoint(10, 150), quenz::PackPoint(30, 180)}, 500);
  EXPECT_EQ(quenz::GetHeadCount(), 2);
  EXPECT_ENGINE_ABORT(quenz::AddHeadFromSymbol(52, quenz::Box{}, 0));
  quenz::RemoveHeadEndPoints(0);
  EXPECT_EQ(quenz::GetEndPointCount(), 2);
  EXPECT_EQ(quenz::GetHeadOutlinePointCount(), 15);
  EXPECT_GE(quenz::GetHeadCost(0), 0);
}

TEST_F(NoteHeads, AHeadsOutlineCoversItAndCountsAgainstAByteImage) {
  ASSERT_EQ(StaveWithSymbolHead(121, 100, 140, 130), 1);
  quenz::EraseOutline outline;
  quenz::GetHeadEraseOutline(0, &outline);
  EXPECT_EQ(outline.triangleCount, 14);
  EXPECT_EQ(outline.segmentCount, 0);
  quenz::FreeOutline(&outline);
  // An image beside the head: all of the outline's pixels, none inside the image.
  std::vector<uint8_t> bytes(100, 1);
  int64_t counted = quenz::CountObjectPixels(quenz::MakeMocgKey(0, quenz::kKindHead), bytes.data(),
                                             quenz::PackPoint(0, 0), quenz::PackPoint(10, 10));
  EXPECT_GT(quenz::PointLow(counted), 200);
  EXPECT_EQ(quenz::PointHigh(counted), 0);
  // The same image over the head counts the pixels on its non-zero bytes.
  std::vector<uint8_t> over(size_t(60) * 60, 0);
  for (size_t i = 0; i < over.size(); i += 2) over[i] = 1;
  counted = quenz::CountObjectPixels(quenz::MakeMocgKey(0, quenz::kKindHead), over.data(), quenz::PackPoint(100, 85),
                                     quenz::PackPoint(160, 145));
  EXPECT_GT(quenz::PointHigh(counted), quenz::PointLow(counted) / 3);
  EXPECT_LT(quenz::PointHigh(counted), quenz::PointLow(counted));
}

TEST_F(NoteHeads, CuttingOutAHeadKeepsItsPixelsOnlyWhenWideEnough) {
  struct Case {
    const char* name;
    int32_t inkLeft, inkRight;  // the black columns under the head
    bool kept;
  } cases[] = {{"wide", 104, 126, true}, {"narrower than 0.4 interline", 112, 118, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quenz::EngineResetAll();
    ASSERT_TRUE(quenz::HeapInit());
    quenz::SetPageInterline(kIL * 1024);
    ASSERT_EQ(StaveWithSymbolHead(121, 100, 140, 130), 1);
    for (int32_t r = 126; r < 135; ++r)
      for (int32_t x = c.inkLeft; x < c.inkRight; ++x) quenz::SetPagePixel(r, x, 1);
    quenz::ObjectCutOut cut;
    quenz::CutOutObject(&cut, quenz::MakeMocgKey(0, quenz::kKindHead));
    EXPECT_EQ(cut.matrix.bits != nullptr, c.kept);
    EXPECT_EQ(quenz::CountRectPixels(126, c.inkLeft, 135, c.inkRight), 0);  // erased either way
    if (cut.matrix.bits) {
      EXPECT_EQ(cut.matrix.left, c.inkLeft);
      EXPECT_EQ(cut.matrix.top, 126);
      EXPECT_EQ(cut.matrix.columns, c.inkRight - c.inkLeft);
      quenz::HeapFree(cut.matrix.bits);
    }
  }
}

TEST_F(NoteHeads, PagesWithNothingToSearchLeaveEmptyTables) {
  struct Case {
    const char* name;
    int32_t lines;   // 0: no stave
    int32_t right;   // of the stave
  } cases[] = {{"no staves", 0, 0}, {"one-line staves", 1, 280}, {"a stave too short to search", 5, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quenz::EngineResetAll();
    ASSERT_TRUE(quenz::HeapInit());
    quenz::SetPageInterline(kIL * 1024);
    std::vector<std::string> rows(260, std::string(300, '.'));
    for (int32_t k = 0; k < c.lines; ++k)
      for (int32_t x = 10; x < c.right; ++x) rows[size_t(100 + k * kIL)][size_t(x)] = '#';
    SetPage(rows);
    if (c.lines) AddStave(c.lines, 10, c.right, 100, kIL, 0, 0, 300);
    quenz::InitEndPoints();
    quenz::FindLedgerLines();
    quenz::FindNoteHeads();
    EXPECT_EQ(quenz::GetLedgerCount(), 0);
    EXPECT_EQ(quenz::GetHeadCount(), 0);
    quenz::PrepareTextComponents();
    quenz::ReleaseTextComponents();
  }
}

TEST_F(NoteHeads, AHeadHangingFromALedgerIsFoundThoughItSitsOffItsRow) {
  // Below a stave, a ledger 4 rows thick and a filled head hanging from it. Nothing below the head
  // holds it to the row half an interline from the ledger, and an old print sets a blotted one a
  // little lower: found there as at its nominal row. Half an interline lower it is off this place;
  // with a further ledger below it, a head set lower is the further ledger's.
  struct Case {
    const char* what;
    double offset;  // of the head's centre below its nominal row, in interlines
    bool furtherLedger;
    bool found;
  } cases[] = {
      {"at its row", 0.0, false, true},
      {"a fifth of an interline low", 0.2, false, true},
      {"half an interline low", 0.5, false, false},
      {"a fifth low above a further ledger", 0.2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quenz::EngineResetAll();
    StartEngineWithReferences();
    quenz::SetPageInterline(kIL * 1024);
    std::vector<std::string> rows(300, std::string(300, '.'));
    auto fill = [&](int32_t r, int32_t x) { rows[size_t(r)][size_t(x)] = '#'; };
    for (int32_t k = 0; k < 5; ++k)
      for (int32_t x = 10; x < 290; ++x) fill(100 + k * kIL, x), fill(101 + k * kIL, x);
    constexpr int32_t kLedgerTop = 199, kLeft = 130, kRight = 170;
    auto ledger = [&](int32_t top) {
      for (int32_t r = top; r < top + 4; ++r)
        for (int32_t x = kLeft; x < kRight; ++x) fill(r, x);
    };
    ledger(kLedgerTop);
    if (c.furtherLedger) ledger(kLedgerTop + kIL);
    // A tilted oval 1.2 interlines wide and 1 high around its centre.
    const double cx = 150, cy = kLedgerTop + 1.5 + (0.5 + c.offset) * kIL, tilt = -0.35;
    for (int32_t r = 0; r < 300; ++r)
      for (int32_t x = 0; x < 300; ++x) {
        double dx = x + 0.5 - cx, dy = r + 0.5 - cy;
        double u = dx * std::cos(tilt) + dy * std::sin(tilt), v = -dx * std::sin(tilt) + dy * std::cos(tilt);
        if ((u * u) / (0.6 * kIL * 0.6 * kIL) + (v * v) / (0.5 * kIL * 0.5 * kIL) <= 1) fill(r, x);
      }
    SetPage(rows);
    AddStave(5, 10, 290, 100, kIL, 0, 0, 300);
    quenz::InitEndPoints();
    quenz::AddLedgerLine(quenz::LedgerRecord{kLedgerTop + 2, kLeft, kRight, 100, 0, 6});
    if (c.furtherLedger) quenz::AddLedgerLine(quenz::LedgerRecord{kLedgerTop + kIL + 2, kLeft, kRight, 100, 0, 8});
    quenz::FindNoteHeads();
    bool found = false;
    for (int32_t i = 0; i < quenz::GetHeadCount(); ++i) {
      int32_t position = 0;
      quenz::GetHeadStavePosition(i, &position);
      found = found || (position == 7 && quenz::GetHeadLeft(i) < cx && quenz::GetHeadRight(i) > cx &&
                        quenz::GetHeadShape(i) == quenz::kHeadFilled);
    }
    EXPECT_EQ(found, c.found);
    quenz::FreeLearnedReferences();
  }
}

}  // namespace
