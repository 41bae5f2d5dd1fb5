// The ledger-line finder: the short lines above and below 5-line staves, found level by level
// outwards, kept in the table "ledgerlines" with their ends registered, and erasable.
#pragma once
#include <cstdint>

namespace quenz {

struct LedgerRecord {
  int32_t row;    // of the line's centre
  int32_t left;   // first column
  int32_t right;  // the column after the last
  int32_t cost;
  int32_t stave;
  int32_t position;  // -6, -8 ... above the stave, 6, 8 ... below
};
static_assert(sizeof(LedgerRecord) == 24);

void FindLedgerLines();
// Appends a ledger found elsewhere and registers its two ends; answers its number.
int32_t AddLedgerLine(const LedgerRecord& r);
int32_t GetLedgerCount();
// The row in the low and the stave in the high half; the position through the out-argument.
int64_t GetLedgerPlace(int32_t i, int32_t* position);
int32_t GetLedgerRow(int32_t i);
int32_t GetLedgerLeft(int32_t i);
int32_t GetLedgerRight(int32_t i);
int32_t GetLedgerCost(int32_t i);
void RemoveLedgerEndPoints(int32_t i);
void EraseLedgerLine(int32_t i);
void FreeLedgerLines();

// How well a line at the row fits a ledger over [left, right); negative for none.
int32_t LedgerScore(int32_t row, int32_t left, int32_t right, int32_t stave);

}  // namespace quenz
