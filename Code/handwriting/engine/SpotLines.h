// The ledger lines found around one stem: so far only the two raw slot counts and what they say of
// the ledger lines below and above its staff. The spotting that fills them comes with the stem
// stages.
#pragma once
#include "engine/ValueTypes.h"

#include <cstdint>

class TSpotLines : public THNPObject
{
public:
    // Raw slot counts: 2n + 3 for n ledger lines on that side, 0 for none.
    int16_t lowCount = 0, highCount = 0;

    int16_t GetLedgerCountLow() const { return LedgerLines(lowCount); }
    int16_t GetLedgerCountHigh() const { return LedgerLines(highCount); }

private:
    static int16_t LedgerLines(int16_t count) { return count == 0 ? 0 : int16_t((count - 3) / 2); }
};
