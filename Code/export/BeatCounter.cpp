// Exact whole-note fractions. Terms are 64-bit; every product and sum is checked, so an overflowing
// value ends the export with its error instead of wrapping into a wrong bar position.
#include "export/BeatCounter.h"

#include <numeric>

#include "export/ExportError.h"

namespace {

int64_t CheckedMul(int64_t a, int64_t b) {
  int64_t r = 0;
  CheckOrThrowExportError(!__builtin_mul_overflow(a, b, &r));
  return r;
}

int64_t CheckedAdd(int64_t a, int64_t b) {
  int64_t r = 0;
  CheckOrThrowExportError(!__builtin_add_overflow(a, b, &r));
  return r;
}

// INT64_MIN has no positive counterpart in 64 bits, so it is refused before the negation.
int64_t Magnitude(int64_t v) {
  CheckOrThrowExportError(v != INT64_MIN);
  return v < 0 ? -v : v;
}

// The least common multiple of two positive denominators.
int64_t CommonDenominator(int64_t a, int64_t b) {
  // Dividing by the gcd before multiplying keeps the product small: 8 and 12 give 8 / 4 * 12 = 24.
  CheckOrThrowExportError(a > 0 && b > 0);
  return CheckedMul(a / std::gcd(a, b), b);
}

}  // namespace

CBeatCounter::CBeatCounter(int64_t numerator, int64_t denominator)
    : m_numerator(numerator), m_denominator(denominator) {
  CBeatCounter::Reduce();
}

void CBeatCounter::CheckValid() const { CheckOrThrowExportError(m_denominator != 0); }

void CBeatCounter::Reduce() {
  CheckValid();
  // The sign moves to the numerator, so 3/-4 becomes -3/4. CommonDenominator accepts only positive
  // denominators, so adding and comparing rely on this.
  if (m_denominator < 0) {
    m_numerator = -m_numerator;
    m_denominator = Magnitude(m_denominator);
  }
  if (m_numerator == 0) return;  // 0/5 stays 0/5
  const int64_t g = std::gcd(Magnitude(m_numerator), m_denominator);
  m_numerator /= g;
  m_denominator /= g;
}

// 3/4 packs as 0x00040003.
uint32_t CBeatCounter::Packed() const {
  return (static_cast<uint32_t>(m_numerator) & 0xFFFFu) |
         ((static_cast<uint32_t>(m_denominator) & 0xFFFFu) << 16);
}

// Reduce is virtual, so Set(6, 8) stores 3/4 in a plain counter but 6/8 in a CTimeSig.
void CBeatCounter::Set(int64_t numerator, int64_t denominator) {
  m_numerator = numerator;
  m_denominator = denominator;
  Reduce();
}

// Nothing is checked here: a zero denominator is stored and raises the error only in a later
// Reduce, sum or comparison.
void CBeatCounter::Assign(int64_t numerator, int64_t denominator) {
  m_numerator = numerator;
  m_denominator = denominator;
}

// 3/8 expanded to 24 becomes 9/24. A denominator that does not fit is ignored without an error, so
// callers must pass a multiple.
void CBeatCounter::ExpandTo(int64_t denominator) {
  if (m_denominator <= 0 || denominator <= 0 || denominator % m_denominator != 0) return;
  m_numerator = CheckedMul(m_numerator, denominator / m_denominator);
  m_denominator = denominator;
}

// Both operands are expanded as copies and this object changes only in Set, so adding a value to
// itself works. 1/4 + 1/6 becomes 3/12 + 2/12 = 5/12.
void CBeatCounter::Add(const CBeatCounter& other) {
  const int64_t common = CommonDenominator(m_denominator, other.m_denominator);
  CBeatCounter a(*this), b(other);
  a.ExpandTo(common);
  b.ExpandTo(common);
  Set(CheckedAdd(a.m_numerator, b.m_numerator), common);
}

void CBeatCounter::Subtract(const CBeatCounter& other) {
  CBeatCounter negated(other);
  CheckOrThrowExportError(other.m_numerator != INT64_MIN);
  negated.m_numerator = -other.m_numerator;
  Add(negated);
}

// Overflow is judged on the raw products, before Set reduces them.
void CBeatCounter::Multiply(const CBeatCounter& other) {
  Set(CheckedMul(m_numerator, other.m_numerator), CheckedMul(m_denominator, other.m_denominator));
}

// Multiplies by the reciprocal. A negative divisor works because the constructor moves the sign:
// -1/2 turns into 2/-1 and then -2/1.
void CBeatCounter::Divide(const CBeatCounter& other) {
  CheckOrThrowExportError(other.m_numerator != 0 && other.m_denominator != 0);
  Multiply(CBeatCounter(other.m_denominator, other.m_numerator));
}

void CBeatCounter::DivideBy(int64_t k) {
  CheckOrThrowExportError(k != 0);
  m_denominator = CheckedMul(m_denominator, k);
  Reduce();
}

// Over a common denominator the numerators alone decide: 3/8 against 1/3 is 9/24 against 8/24,
// which gives 2. The result is a code, not a signed difference, and the comparison operators in
// the header depend on these numbers.
int CBeatCounter::Compare(const CBeatCounter& a, const CBeatCounter& b) {
  const int64_t common = CommonDenominator(a.m_denominator, b.m_denominator);
  CBeatCounter x(a), y(b);
  x.ExpandTo(common);
  y.ExpandTo(common);
  if (x.m_numerator == y.m_numerator) return 0;
  return x.m_numerator < y.m_numerator ? 1 : 2;
}

// With k = 2 the unit is 1/8, so 3/4 gives 6. For 1/16 the unit is too coarse, and the plain
// numerator 1 comes back.
int64_t CBeatCounter::NumeratorOver(int64_t k) const {
  CBeatCounter copy(*this);
  const int64_t units = CheckedMul(4, k);
  if (m_denominator <= 0 || units <= 0 || units % m_denominator != 0) return m_numerator;
  copy.ExpandTo(units);
  return copy.m_numerator;
}

// The copy is a plain CBeatCounter even when the operand is a CTimeSig, so results of these
// operators are reduced: 6/8 plus zero gives 3/4.
CBeatCounter operator+(const CBeatCounter& a, const CBeatCounter& b) {
  CBeatCounter r(a);
  r.Add(b);
  return r;
}

CBeatCounter operator-(const CBeatCounter& a, const CBeatCounter& b) {
  CBeatCounter r(a);
  r.Subtract(b);
  return r;
}

CBeatCounter operator*(const CBeatCounter& a, const CBeatCounter& b) {
  CBeatCounter r(a);
  r.Multiply(b);
  return r;
}

CBeatCounter operator/(const CBeatCounter& a, const CBeatCounter& b) {
  CBeatCounter r(a);
  r.Divide(b);
  return r;
}

CBeatCounter operator/(const CBeatCounter& a, int64_t k) {
  CBeatCounter r(a);
  r.DivideBy(k);
  return r;
}

namespace FileExporting {

// Assign keeps the terms as written; handing them to the base constructor would reduce 6/8 to 3/4.
CTimeSig::CTimeSig(int64_t numerator, int64_t denominator, uint8_t symbol) : m_symbol(symbol) {
  Assign(numerator, denominator);
}

// Being empty, this also drops the base's check for a zero denominator.
void CTimeSig::Reduce() {}

// The symbol counts only with 4/4 and 2/2; any other signature packs as its plain fraction even
// when a symbol is set.
uint32_t CTimeSig::Packed() const {
  if (m_symbol && m_numerator == 4 && m_denominator == 4) return 0xFFFFFFFFu;
  if (m_symbol && m_numerator == 2 && m_denominator == 2) return 0xFFFFFFFEu;
  return CBeatCounter::Packed();
}

// The inherited == compares values and would call 3/4 and 6/8 equal.
bool CTimeSig::SameTerms(const CTimeSig& other) const {
  return m_numerator == other.m_numerator && m_denominator == other.m_denominator;
}

}  // namespace FileExporting
