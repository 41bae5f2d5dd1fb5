// The timing solver on small lists: one voice of crotchets, quavers read as triplets, implied
// stems, whole rests stretched to the bar, time columns, the voice limit and the lists it refuses.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Timesolv.h"

namespace {

using namespace quenz;

// Builds one chord or rest as the solver takes it in. Entries with the same beam number form one
// beam group, so unbeamed chords need a number each.
TimingEntry Entry(int32_t x, int8_t stem, std::initializer_list<int32_t> heights, Rational duration, int32_t beam,
                  bool rest = false) {
  TimingEntry e{};
  e.rest = rest ? 1 : 0;
  e.x = x;
  e.stem = stem;
  e.beam = beam;
  e.duration = duration;
  e.tupletRatio = MakeRational(1, 1);
  e.tupletId = -1;
  for (int32_t h : heights) e.heights[e.noteCount++] = h;
  // The tip is measured from the first height listed, so this has to follow the loop that fills
  // the heights. A first height of 4 gives 11 with the stem up, -3 with it down and 4 without a
  // stem.
  e.tipHeight = stem > 0 ? e.heights[0] + 7 : stem < 0 ? e.heights[0] - 7 : e.heights[0];
  return e;
}

// Fractions are compared as reduced text, so 2/4 and 1/2 count as equal. The unset value is caught
// first, before it could be normalised as a number.
std::string Text(Rational r) {
  if (IsRationalUnset(r)) return "unset";
  r = NormaliseRational(r);
  return std::to_string(RationalNumerator(r)) + "/" + std::to_string(RationalDenominator(r));
}

// The two sets differ only in the first switch, the one for reading triplets; the other three are
// on in both.
const TimingSwitches kOff{false, true, true, true};
const TimingSwitches kTriplets{true, true, true, true};

class SolverTest : public EngineTest {};

TEST_F(SolverTest, FourCrotchetsMakeOneVoiceOfTheWholeBar) {
  std::vector<TimingEntry> e;
  for (int32_t i = 0; i < 4; ++i) e.push_back(Entry(100 + 100 * i, 1, {4}, MakeRational(1, 4), i));
  TimingList list{4, e.data()};
  ASSERT_EQ(SolveVoices(&list, MakeRational(1, 1), 4, kOff), 0);
  for (int32_t i = 0; i < 4; ++i) {
    // The expected start goes through Text as well, so i = 2 gives 2/4 and is compared as 1/2.
    EXPECT_EQ(Text(e[size_t(i)].start), Text(MakeRational(i, 4))) << i;
    EXPECT_EQ(e[size_t(i)].voice, 0) << i;
    EXPECT_EQ(e[size_t(i)].column, i) << i;
  }
}

TEST_F(SolverTest, SixBeamedQuaversInTwoFourAreReadAsTwoTriplets) {
  std::vector<TimingEntry> e;
  // As written, six quavers last 6/8 = 3/4, too long for a bar of 1/2. At a ratio of 2/3 each
  // lasts 1/12, and six of them fill the bar exactly. All share beam 0, so one beam has to be
  // split into two triplets.
  for (int32_t i = 0; i < 6; ++i) e.push_back(Entry(100 + 40 * i, 1, {4}, MakeRational(1, 8), 0));
  TimingList list{6, e.data()};
  ASSERT_EQ(SolveVoices(&list, MakeRational(1, 2), 4, kTriplets), 0);
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(Text(e[size_t(i)].start), Text(MakeRational(i, 12))) << i;
    EXPECT_EQ(Text(e[size_t(i)].tupletRatio), "2/3") << i;
    // Whole-number division: entries 0 to 2 belong to tuplet 0 and entries 3 to 5 to tuplet 1.
    EXPECT_EQ(e[size_t(i)].tupletId, i / 3) << i;
    EXPECT_EQ(e[size_t(i)].voice, 0) << i;
  }
  // Without triplet inference the bar does not add up and nothing makes a complete voice.
  for (TimingEntry& x : e) x.tupletRatio = MakeRational(1, 1), x.tupletId = -1;
  // The solver writes its results into the entries, so the ratio and id of the first solve had to
  // be reset before this one. A return of 0 means that the list was accepted, not that its voices
  // fill the bar.
  ASSERT_EQ(SolveVoices(&list, MakeRational(1, 2), 4, TimingSwitches{false, false, false, false}), 0);
  EXPECT_EQ(Text(e[5].tupletRatio), "1/1");
}

TEST_F(SolverTest, OfTwoStemlessChordsInOneColumnTheHigherReadsUp) {
  // Both list orders are tried, so that the stems must come from the heights and not from which
  // chord is listed first.
  for (bool higherFirst : {true, false}) {
    std::vector<TimingEntry> e = {Entry(100, 0, {higherFirst ? 6 : 0}, MakeRational(1, 4), 0),
                                  Entry(100, 0, {higherFirst ? 0 : 6}, MakeRational(1, 4), 1)};
    TimingList list{2, e.data()};
    ASSERT_EQ(SolveVoices(&list, MakeRational(1, 4), 4, kOff), 0);
    const TimingEntry& high = e[higherFirst ? 0 : 1];
    const TimingEntry& low = e[higherFirst ? 1 : 0];
    EXPECT_EQ(high.stem, 1) << higherFirst;
    EXPECT_EQ(low.stem, -1) << higherFirst;
    EXPECT_EQ(high.column, low.column);
    EXPECT_NE(high.voice, low.voice);
  }
}

TEST_F(SolverTest, AWholeRestFillsItsBarUnlessTheBarIsWholeNotes) {
  struct Case {
    Rational bar;
    const char* duration;
  } cases[] = {{MakeRational(3, 4), "3/4"}, {MakeRational(2, 1), "1/1"}};
  // The rest is written as 1/1 each time. In a bar of 3/4 it shrinks to 3/4, while in a bar of 2/1
  // it keeps its own length and does not grow to fill the bar.
  for (const Case& c : cases) {
    std::vector<TimingEntry> e = {Entry(200, 0, {6}, MakeRational(1, 1), 0, true)};
    TimingList list{1, e.data()};
    ASSERT_EQ(SolveVoices(&list, c.bar, 4, kOff), 0);
    EXPECT_EQ(Text(e[0].duration), c.duration) << Text(c.bar);
    EXPECT_EQ(Text(e[0].start), "0/1") << Text(c.bar);
  }
}

TEST_F(SolverTest, TimeColumnsFollowTheHeadDistanceThresholds) {
  struct Case {
    const char* name;
    bool twoLists;
    int32_t x1, x2;
    int8_t stem1, stem2;
    int32_t h2;  // the second chord's height (the first's is 4)
    bool shared;
  } cases[] = {
      {"two lists, heads 20 apart", true, 100, 120, 1, 1, 4, false},
      {"two lists, heads 12 apart", true, 100, 112, 1, 1, 4, true},
      {"one list, a second apart, stems 0 apart", false, 100, 100, 1, -1, 5, true},
      {"one list, a second apart, stems 40 apart", false, 80, 120, -1, 1, 5, false},
  };
  for (const Case& c : cases) {
    std::vector<TimingEntry> a = {Entry(c.x1, c.stem1, {4}, MakeRational(1, 4), 0)};
    std::vector<TimingEntry> b = {Entry(c.x2, c.stem2, {c.h2}, MakeRational(1, 4), 1)};
    Rational len;
    if (c.twoLists) {
      // Two lists take the pair estimate, which numbers the time columns across both, so a column
      // of one can be compared with a column of the other.
      TimingList l1{1, a.data()}, l2{1, b.data()};
      ASSERT_EQ(EstimatePairLength(&l1, &l2, MakeRational(1, 1), &len), 0);
      EXPECT_EQ(a[0].column == b[0].column, c.shared) << c.name;
    } else {
      // The second chord is copied into the first list, so its result is read from a[1] and b
      // stays as it was. The copy comes before a.data() is taken, because growing the vector may
      // move its entries.
      a.push_back(b[0]);
      TimingList l{2, a.data()};
      ASSERT_EQ(EstimateBarLength(&l, MakeRational(1, 1), &len), 0);
      EXPECT_EQ(a[0].column == a[1].column, c.shared) << c.name;
    }
  }
}

TEST_F(SolverTest, AFifthVoiceOnOneStaveIsDropped) {
  std::vector<TimingEntry> e;
  // Heights 8, 6, 4, 2 and 0 at one x, each with a beam number of its own, so no two chords can
  // follow one another in a voice. List order is height order, which is why the voice expected
  // below is simply i.
  for (int32_t i = 0; i < 5; ++i) e.push_back(Entry(100, 1, {8 - 2 * i}, MakeRational(1, 4), i));
  TimingList list{5, e.data()};
  ASSERT_EQ(SolveVoices(&list, MakeRational(1, 4), 4, kOff), 0);
  // Voices are numbered from the highest; the lowest chord made the fifth and lost it.
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(e[size_t(i)].voice, i) << i;
    EXPECT_EQ(Text(e[size_t(i)].start), "0/1") << i;
  }
  // Losing its voice does not fail the solve, which still returns 0; the chord is marked by a
  // voice and column of -1 and an unset start.
  EXPECT_EQ(e[4].voice, -1);
  EXPECT_EQ(e[4].column, -1);
  EXPECT_TRUE(IsRationalUnset(e[4].start));
}

TEST_F(SolverTest, ListsBeyondWhatTheSolverHoldsAreRefused) {
  std::vector<TimingEntry> many;
  for (int32_t i = 0; i < kTimingListEntries + 1; ++i) many.push_back(Entry(10 * i, 1, {4}, MakeRational(1, 8), i));
  TimingList big{int32_t(many.size()), many.data()};
  // A value no estimate here would give, so the check below shows that a refused list leaves the
  // caller's length untouched.
  Rational len = MakeRational(7, 1);
  EXPECT_EQ(SolveVoices(&big, MakeRational(1, 1), 4, kOff), 1);
  EXPECT_EQ(EstimateBarLength(&big, MakeRational(1, 1), &len), 1);
  EXPECT_EQ(Text(len), "7/1");
  // One beam group of more members than a group holds.
  std::vector<TimingEntry> beam;
  for (int32_t i = 0; i < kTimingGroupMembers + 1; ++i) beam.push_back(Entry(10 * i, 1, {4}, MakeRational(1, 32), 0));
  TimingList group{int32_t(beam.size()), beam.data()};
  EXPECT_EQ(SolveVoices(&group, MakeRational(2, 1), 4, kOff), 1);
  // A refused list must not come back with voices partly given out: each entry reads -1, the same
  // mark a dropped chord carries.
  for (const TimingEntry& x : beam) EXPECT_EQ(x.voice, -1);
  // The entries are there but the count is negative; this and a null list must both return 1.
  TimingList none{-1, beam.data()};
  EXPECT_EQ(SolveVoices(&none, MakeRational(1, 1), 4, kOff), 1);
  EXPECT_EQ(SolveVoices(nullptr, MakeRational(1, 1), 4, kOff), 1);
}

TEST_F(SolverTest, AnUnmeteredBarMeasuresItsNotes) {
  std::vector<TimingEntry> e;
  for (int32_t i = 0; i < 3; ++i) e.push_back(Entry(100 + 100 * i, 1, {4}, MakeRational(1, 4), i));
  TimingList list{3, e.data()};
  Rational len;
  // No bar length is passed in, so the answer has to come from the notes alone: three crotchets
  // one after another make 3/4.
  ASSERT_EQ(EstimateUnmeteredLength(&list, &len), 0);
  EXPECT_EQ(Text(len), "3/4");
}

}  // namespace
