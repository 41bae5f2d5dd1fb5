// The fixed-size symbol list: entries that keep their index, deletion, the class converters and
// the predicates that select from the list.
#include <gtest/gtest.h>

#include <vector>

#include "GraphFixture.h"

namespace {

// Drives the fixed-size symbol list through its public functions, on the engine state that the
// base fixture sets up before each test. Tests fill the list through Add, keep the indexes it
// returns, and compare them with what List gets back for a predicate. An index stays valid after a
// deletion, so expectations are written as indexes rather than classes. Calls that must stop the
// engine are wrapped in EXPECT_ENGINE_ABORT.
class SymbolList : public GraphTest {};

// Every entry gets the same box, cost 100 and row 25, so only the class tells entries apart. No
// graph node is made, unlike the fixture's Symbol.
int32_t Add(int32_t symbolClass) {
  return quenz::AddFixedSizeSymbol(quenz::PackPoint(10, 20), quenz::PackPoint(30, 40), symbolClass, 100, 25);
}

// Copies the indexes into a vector before freeing the engine's array, so callers own nothing. The
// array is expected even when the count is 0.
std::vector<int32_t> List(quenz::FixedSizeSymbolPredicate predicate) {
  int32_t* found = nullptr;
  int32_t n = quenz::ListFixedSizeSymbols(predicate, &found);
  EXPECT_NE(found, nullptr) << "the caller always gets an array to free";
  std::vector<int32_t> out(found, found + n);
  quenz::HeapFree(found);
  return out;
}

TEST_F(SymbolList, AnEmptyListListsNothing) { EXPECT_TRUE(List(quenz::IsLiveRestSymbol).empty()); }

TEST_F(SymbolList, EntriesKeepTheirFieldsAndGrowPastAThousand) {
  for (int32_t i = 0; i < 1001; ++i) Add(40 + i % 7);
  EXPECT_EQ(quenz::GetFixedSizeSymbolCount(), 1001);
  // Index 1000 is the last of the 1001 entries; 1000 % 7 is 6, so its class is 46.
  EXPECT_EQ(quenz::GetFixedSizeSymbolClass(1000), 40 + 1000 % 7);
  quenz::Box b = quenz::GetFixedSizeSymbolBox(7);
  EXPECT_EQ(b.min, quenz::PackPoint(10, 20));
  EXPECT_EQ(b.max, quenz::PackPoint(30, 40));
  EXPECT_EQ(quenz::GetFixedSizeSymbolRow(7), 25);
  EXPECT_EQ(quenz::GetFixedSizeSymbolCost(7), 100);
  // With 1001 entries, 1001 is the first index past the end.
  EXPECT_ENGINE_ABORT(quenz::GetFixedSizeSymbolClass(1001));
  EXPECT_ENGINE_ABORT(quenz::GetFixedSizeSymbolClass(-1));
  quenz::FreeFixedSizeSymbols();
  EXPECT_EQ(quenz::GetFixedSizeSymbolCount(), 0);
}

TEST_F(SymbolList, DeletedEntriesKeepTheirPlaceAndAreSkipped) {
  int32_t a = Add(43), b = Add(150), c = Add(41);
  quenz::DeleteFixedSizeSymbol(a);
  // Deleting an entry twice is allowed and leaves it deleted.
  quenz::DeleteFixedSizeSymbol(a);
  EXPECT_TRUE(quenz::IsFixedSizeSymbolDeleted(a));
  EXPECT_EQ(quenz::GetFixedSizeSymbolClass(a), 43) << "the accessors read deleted entries";
  EXPECT_EQ(List(quenz::IsLiveRestSymbol), (std::vector<int32_t>{c}));
  EXPECT_EQ(List(quenz::IsLiveDotSymbol), (std::vector<int32_t>{b}));
  EXPECT_EQ(quenz::GetRestDotCount(a), 0);
  // The three entries have indexes 0 to 2, so 3 is the first one off the list.
  EXPECT_ENGINE_ABORT(quenz::DeleteFixedSizeSymbol(3));
  EXPECT_ENGINE_ABORT(quenz::IsFixedSizeSymbolDeleted(3)) << "an index off the list is never read";
}

// Class 43 goes to 703, 713 and 723; a fourth dot leaves both the class and the count of 3
// unchanged.
TEST_F(SymbolList, EachDotMovesARestOnToItsDottedClassUpToThree) {
  int32_t rest = Add(43);
  const int32_t classes[] = {703, 713, 723, 723};
  const int32_t dots[] = {1, 2, 3, 3};
  for (int32_t k = 0; k < 4; ++k) {
    quenz::AddDotToRestClass(rest);
    EXPECT_EQ(quenz::GetFixedSizeSymbolClass(rest), classes[k]) << k;
    EXPECT_EQ(quenz::GetRestDotCount(rest), dots[k]) << k;
  }
  EXPECT_ENGINE_ABORT(quenz::AddDotToRestClass(Add(47)));
  EXPECT_ENGINE_ABORT(quenz::AddDotToRestClass(Add(150)));
  EXPECT_ENGINE_ABORT(quenz::GetRestDotCount(Add(707)));
}

// One row of the table: a key of 99, outside the -7 to 7 of real keys, sends the class to the time
// signature converter, and any other value to the key signature converter. When aborts is set, the
// expected values are not looked at.
struct Converter {
  int32_t symbolClass;
  bool aborts;
  int32_t key = 0;  // 99: a time signature
  int32_t numerator = 0, denominator = 0;
  bool letter = false;
};
class TimeAndKey : public SymbolList, public ::testing::WithParamInterface<Converter> {};

TEST_P(TimeAndKey, ClassesConvert) {
  const Converter& c = GetParam();
  if (c.key != 99) {
    if (c.aborts) {
      EXPECT_ENGINE_ABORT(quenz::KeySignatureFromClass(c.symbolClass));
    } else {
      EXPECT_EQ(quenz::KeySignatureFromClass(c.symbolClass), c.key);
    }
    return;
  }
  if (c.aborts) {
    EXPECT_ENGINE_ABORT(quenz::TimeSignatureFromClass(c.symbolClass));
    return;
  }
  quenz::TimeSignatureValue v = quenz::TimeSignatureFromClass(c.symbolClass);
  EXPECT_EQ(v.numerator, c.numerator);
  EXPECT_EQ(v.denominator, c.denominator);
  EXPECT_EQ(v.shownAsLetter, c.letter);
}

// Key classes count up from 500 and down from 510: 507 gives 7 and 513 gives -3. Class 508 lies
// between the two runs and must abort.
INSTANTIATE_TEST_SUITE_P(Classes, TimeAndKey,
                         ::testing::Values(Converter{1024, false, 99, 2, 16, false}, Converter{1034, false, 99, 3, 16, false},
                                           Converter{1062, false, 99, 6, 4, false}, Converter{490, false, 99, 4, 4, true},
                                           Converter{491, false, 99, 2, 2, true}, Converter{1000, true, 99, 0, 0, false},
                                           Converter{2000, true, 99, 0, 0, false}, Converter{500, false, 0},
                                           Converter{507, false, 7}, Converter{510, false, 0},
                                           Converter{513, false, -3}, Converter{517, false, -7},
                                           Converter{508, true, 0}, Converter{90, true, 0}));

TEST_F(SymbolList, TupletNumbersComeFromTheirClass) {
  int32_t three = Add(353), deleted = Add(356), other = Add(90);
  quenz::DeleteFixedSizeSymbol(deleted);
  EXPECT_EQ(quenz::GetTupletNumber(three), 3);
  // A deleted tuplet number answers -1, whereas a live symbol of another class aborts.
  EXPECT_EQ(quenz::GetTupletNumber(deleted), -1);
  EXPECT_ENGINE_ABORT(quenz::GetTupletNumber(other));
  EXPECT_ENGINE_ABORT(quenz::GetTupletNumber(99)) << "an index off the list is never read";
}

TEST_F(SymbolList, PredicatesSelectTheirFamilies) {
  struct Case {
    quenz::FixedSizeSymbolPredicate predicate;
    const char* name;
    std::vector<int32_t> yes, no;
  } cases[] = {
      {quenz::IsLiveRestSymbol, "rests", {40, 46, 700, 716, 726}, {47, 707, 719}},
      {quenz::IsLiveLongRestSymbol, "long rests", {40, 42}, {43, 700}},
      {quenz::IsLiveFlagSymbol, "flags of 1-3 hooks", {61, 63, 71, 73}, {64, 74}},
      {quenz::IsLiveKeySignatureSymbol, "key signatures", {500, 517}, {508, 509}},
      {quenz::IsLiveBarStartSymbol, "bar starts", {490, 1024, 505, 82}, {90, 40}},
      {quenz::IsLiveAttachableSymbol, "attachable", {300, 720, 95, 121, 352, 50, 51}, {80, 150, 140}},
  };
  for (const Case& c : cases) {
    // Without emptying the list, entries of earlier cases would be selected too: the rest of class
    // 40 from the first case is also a long rest.
    quenz::FreeFixedSizeSymbols();
    std::vector<int32_t> want;
    // The wanted classes go in first, so their indexes ascend, and the comparison checks the
    // listing order as well as the selection.
    for (int32_t k : c.yes) want.push_back(Add(k));
    for (int32_t k : c.no) Add(k);
    EXPECT_EQ(List(c.predicate), want) << c.name;
  }
}

}  // namespace
