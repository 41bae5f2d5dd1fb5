// Exact fractions of whole notes for durations, bar positions and bar lengths (CBeatCounter), and
// the time signature that keeps its terms as written (FileExporting::CTimeSig).
#pragma once
#include <cstdint>

class CBeatCounter {
 public:
  CBeatCounter() = default;
  CBeatCounter(int64_t numerator, int64_t denominator);
  CBeatCounter(const CBeatCounter&) = default;
  CBeatCounter& operator=(const CBeatCounter&) = default;
  virtual ~CBeatCounter() = default;

  // Kept reduced (0 keeps its denominator). Throws the export error on a zero denominator.
  virtual void Reduce();
  // Numerator in the low 16 bits, denominator in the high 16 bits (both truncated).
  virtual uint32_t Packed() const;
  virtual bool IsNonZero() const { return m_numerator != 0; }

  void Set(int64_t numerator, int64_t denominator);     // assigns, then Reduce through the slot
  void Assign(int64_t numerator, int64_t denominator);  // assigns as given
  int64_t Numerator() const { return m_numerator; }
  int64_t Denominator() const { return m_denominator; }

  void Add(const CBeatCounter& other);
  void Subtract(const CBeatCounter& other);
  void Multiply(const CBeatCounter& other);
  void Divide(const CBeatCounter& other);  // the export error for a zero divisor
  void DivideBy(int64_t k);                // the export error for k = 0

  // 0 when equal, 1 when a < b, 2 when a > b.
  static int Compare(const CBeatCounter& a, const CBeatCounter& b);
  // Expands to `denominator` when it is a multiple of the current one; otherwise unchanged.
  void ExpandTo(int64_t denominator);
  // The value counted in units of 1/(4k) of a whole note (MusicXML divisions), or the plain
  // numerator when 4k is not a multiple of the denominator.
  int64_t NumeratorOver(int64_t k) const;

 protected:
  void CheckValid() const;
  int64_t m_numerator = 0;
  int64_t m_denominator = 1;
};

CBeatCounter operator+(const CBeatCounter& a, const CBeatCounter& b);
CBeatCounter operator-(const CBeatCounter& a, const CBeatCounter& b);
CBeatCounter operator*(const CBeatCounter& a, const CBeatCounter& b);
CBeatCounter operator/(const CBeatCounter& a, const CBeatCounter& b);
CBeatCounter operator/(const CBeatCounter& a, int64_t k);
inline bool operator==(const CBeatCounter& a, const CBeatCounter& b) { return CBeatCounter::Compare(a, b) == 0; }
inline bool operator!=(const CBeatCounter& a, const CBeatCounter& b) { return CBeatCounter::Compare(a, b) != 0; }
inline bool operator<(const CBeatCounter& a, const CBeatCounter& b) { return CBeatCounter::Compare(a, b) == 1; }
inline bool operator>(const CBeatCounter& a, const CBeatCounter& b) { return CBeatCounter::Compare(a, b) == 2; }
inline bool operator<=(const CBeatCounter& a, const CBeatCounter& b) { return CBeatCounter::Compare(a, b) != 2; }
inline bool operator>=(const CBeatCounter& a, const CBeatCounter& b) { return CBeatCounter::Compare(a, b) != 1; }

namespace FileExporting {

// A time signature: the fraction as written (6/8 stays 6/8) and the common/cut-time symbol.
// 0/1 stands for "no time signature" in per-bar lists.
class CTimeSig : public CBeatCounter {
 public:
  CTimeSig() : CTimeSig(4, 4, 0) {}
  CTimeSig(int64_t numerator, int64_t denominator, uint8_t symbol = 0);
  CTimeSig(const CTimeSig&) = default;
  CTimeSig& operator=(const CTimeSig&) = default;

  void Reduce() override;            // keeps the terms
  uint32_t Packed() const override;  // with the symbol, 4/4 packs as -1 and 2/2 as -2

  uint8_t Symbol() const { return m_symbol; }
  void SetSymbol(uint8_t symbol) { m_symbol = symbol; }
  // Equal numerators and denominators as stored (3/4 and 6/8 differ); the symbol is not compared.
  bool SameTerms(const CTimeSig& other) const;

 private:
  uint8_t m_symbol = 0;
};

}  // namespace FileExporting
