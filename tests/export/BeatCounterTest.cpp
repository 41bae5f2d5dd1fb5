// Exact whole-note arithmetic and time signatures kept as written.
#include <gtest/gtest.h>

#include "export/BeatCounter.h"
#include "export/ExportError.h"

using FileExporting::CTimeSig;

TEST(BeatCounter, ReducesButTimeSignatureKeepsItsTerms) {
  // The common divisor 2 is taken out here, 6/8 to 3/4, whereas the CTimeSig below keeps the terms
  // a reader would see printed.
  CBeatCounter b(6, 8);
  EXPECT_EQ(b.Numerator(), 3);
  EXPECT_EQ(b.Denominator(), 4);
  CTimeSig t(6, 8);
  EXPECT_EQ(t.Numerator(), 6);
  EXPECT_EQ(t.Denominator(), 8);
  t.Set(4, 8);  // Set reduces through the slot: the time signature keeps 4/8
  EXPECT_EQ(t.Denominator(), 8);
  CTimeSig d;
  EXPECT_EQ(d.Numerator(), 4);
  EXPECT_EQ(d.Denominator(), 4);
  EXPECT_EQ(d.Symbol(), 0);
}

TEST(BeatCounter, ZeroKeepsItsDenominatorAndEqualsZero) {
  CBeatCounter z(0, 5);
  EXPECT_EQ(z.Denominator(), 5);
  EXPECT_FALSE(z.IsNonZero());
  // A default counter is zero too, and equality goes by value, so 0/5 matches it whatever its
  // denominator.
  EXPECT_TRUE(z == CBeatCounter());
  EXPECT_TRUE(CBeatCounter(1, 128).IsNonZero());
}

struct ArithmeticCase {
  char op;
  int64_t an, ad, bn, bd;
  int64_t rn, rd;
};

TEST(BeatCounter, Arithmetic) {
  const ArithmeticCase cases[] = {
      {'+', 1, 4, 1, 6, 5, 12},  {'-', 1, 4, 1, 6, 1, 12},  {'-', 1, 8, 1, 4, -1, 8},
      {'*', 3, 8, 2, 3, 1, 4},   {'/', 3, 8, 3, 2, 1, 4},   {'/', 1, 2, -1, 4, -2, 1},
      {'+', 3, 4, 1, 4, 1, 1},   {'+', 0, 5, 1, 3, 1, 3},
  };
  for (const auto& c : cases) {
    const CBeatCounter a(c.an, c.ad), b(c.bn, c.bd);
    // An op other than '+', '-' or '*' falls through to division. Results come back reduced with
    // the sign on the numerator: 1/2 divided by -1/4 is -2/1, and 0/5 + 1/3 is 1/3, not 5/15.
    CBeatCounter r = c.op == '+' ? a + b : c.op == '-' ? a - b : c.op == '*' ? a * b : a / b;
    EXPECT_EQ(r.Numerator(), c.rn) << c.an << "/" << c.ad << c.op << c.bn << "/" << c.bd;
    EXPECT_EQ(r.Denominator(), c.rd) << c.an << "/" << c.ad << c.op << c.bn << "/" << c.bd;
  }
  CBeatCounter q(1, 4);
  // DivideBy changes the counter in place, while the operator below returns a new, reduced one:
  // 3/4 over 3 is 1/4.
  q.DivideBy(3);
  EXPECT_EQ(q.Numerator(), 1);
  EXPECT_EQ(q.Denominator(), 12);
  const CBeatCounter q2 = CBeatCounter(3, 4) / int64_t{3};
  EXPECT_EQ(q2.Denominator(), 4);
}

TEST(BeatCounter, CompareAndOperators) {
  const CBeatCounter a(1, 4), b(2, 8), c(1, 3);
  // The result is a code, not a sign: 0 for equal, 1 when the first is larger, 2 when the second
  // is. Testing it for less than zero would miss the last case.
  EXPECT_EQ(CBeatCounter::Compare(a, b), 0);
  EXPECT_EQ(CBeatCounter::Compare(a, c), 1);
  EXPECT_EQ(CBeatCounter::Compare(c, a), 2);
  EXPECT_TRUE(a == b && a <= b && a >= b && !(a != b));
  EXPECT_TRUE(a < c && a <= c && c > a && c >= a && a != c);
  EXPECT_TRUE(CTimeSig(6, 8) == CBeatCounter(3, 4));
  // SameTerms compares the terms as written, so 6/8 differs from 3/4 here though == holds; the
  // symbol, the third argument, is left out of the comparison.
  EXPECT_FALSE(CTimeSig(6, 8).SameTerms(CTimeSig(3, 4)));
  EXPECT_TRUE(CTimeSig(3, 4, 1).SameTerms(CTimeSig(3, 4, 0)));
}

TEST(BeatCounter, ExpandToAndNumeratorOver) {
  CBeatCounter a(3, 8);
  // 24 / 8 = 3, so both terms are multiplied by 3, giving 9/24.
  a.ExpandTo(24);
  EXPECT_EQ(a.Numerator(), 9);
  EXPECT_EQ(a.Denominator(), 24);
  a.ExpandTo(20);  // not a multiple: unchanged
  EXPECT_EQ(a.Denominator(), 24);
  EXPECT_EQ(CBeatCounter(3, 8).NumeratorOver(2), 3);    // 3 eighths with 2 divisions per quarter
  // The target denominator is four times the divisions per quarter: 4 * 480 = 1920 for one whole
  // note.
  EXPECT_EQ(CBeatCounter(1, 1).NumeratorOver(480), 1920);
  EXPECT_EQ(CBeatCounter(1, 12).NumeratorOver(2), 1);   // 8 is no multiple of 12: unexpanded
}

TEST(BeatCounter, Packed) {
  // The numerator fills the low 16 bits and the denominator the high 16. Symbol 1 replaces that
  // with a special value for 4/4 and 2/2, but has no effect on 3/4.
  EXPECT_EQ(CTimeSig(4, 4, 1).Packed(), 0xFFFFFFFFu);
  EXPECT_EQ(CTimeSig(2, 2, 1).Packed(), 0xFFFFFFFEu);
  EXPECT_EQ(CTimeSig(3, 4, 0).Packed(), 3u | (4u << 16));
  EXPECT_EQ(CTimeSig(4, 4, 0).Packed(), 4u | (4u << 16));
  EXPECT_EQ(CTimeSig(3, 4, 1).Packed(), 3u | (4u << 16));
  const CBeatCounter& slot = CTimeSig(2, 2, 1);  // through the virtual slot
  EXPECT_EQ(slot.Packed(), 0xFFFFFFFEu);
  // Each term is cut to its low 16 bits, so 0x12345 leaves 0x2345 and 0x10003 leaves 3.
  EXPECT_EQ(CBeatCounter(0x12345, 0x10003).Packed(), 0x2345u | (0x0003u << 16));
}

TEST(BeatCounter, FaultsAreExportErrors) {
  EXPECT_THROW(CBeatCounter(1, 0), CNiffWriterError);
  EXPECT_THROW(CBeatCounter(1, 4) / CBeatCounter(0, 1), CNiffWriterError);
  EXPECT_THROW(CBeatCounter(1, 4) / int64_t{0}, CNiffWriterError);
  CBeatCounter z;
  // Unlike the constructor, Assign accepts a zero denominator; the fault shows when the counter is
  // compared.
  z.Assign(1, 0);
  EXPECT_THROW(CBeatCounter::Compare(z, CBeatCounter(1, 2)), CNiffWriterError);
  const CBeatCounter huge(INT64_MAX / 2, 1);
  EXPECT_THROW(huge * CBeatCounter(4, 1), CNiffWriterError);
  // The two denominators are consecutive numbers and share no factor, so their common denominator
  // is their product, far beyond 64 bits.
  EXPECT_THROW(CBeatCounter(1, INT64_MAX - 1) + CBeatCounter(1, INT64_MAX - 2), CNiffWriterError);
  // A negative denominator is carried by the numerator.
  const CBeatCounter n(1, -4);
  EXPECT_EQ(n.Numerator(), -1);
  EXPECT_EQ(n.Denominator(), 4);
  // EXPECT_THROW checks just the type, so the exception is caught by hand to read its two codes.
  try {
    CheckOrThrowExportError(false, CNiffWriterError(1, 4));
    FAIL();
  } catch (const CNiffWriterError& e) {
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.subCode, 4);
  }
}
