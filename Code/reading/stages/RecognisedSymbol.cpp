/*
 * Turns the figures of a template match into a symbol record, with its similarity restated as a
 * doubt.
 */
#include "reading/stages/RecognisedSymbol.h"

int16_t DoubtFromSimilarity(int32_t s)
{
    // Halves drop towards zero on both sides, so 90 gives 7 and 94 gives -2.
    return int16_t(s < 93 ? (93 - s) * 5 / 2 : -((s - 93) * 5 / 2));
}

int16_t HandwrittenSymbolDoubt(int32_t similarity)
{
    return int16_t(similarity > 90 ? 95 - similarity : 5);
}

TRecognisedSymbol* AppendSymbolRecord(TRecognisedSymbol* symbols, int32_t* count, int32_t limit)
{
    return AppendClearedRecord(symbols, count, limit);
}

void FillSymbolFromTemplate(TRecognisedSymbol& symbol, const uint8_t* header, int32_t similarity)
{
    // Clearing first leaves no marks, box or steps of an earlier use in the slot.
    std::memset(&symbol, 0, sizeof symbol);
    symbol.code = header[0];
    symbol.templateFlag = uint8_t((header[3] >> 1) & 1);
    symbol.variant = int16_t((header[1] >> 4) & 3);
    symbol.prior = int16_t(header[5] & 0x0E);
    symbol.variantWeight = int16_t((header[5] >> 4) & 7);
    symbol.leftRules = header[6];
    symbol.rightRules = header[7];
    symbol.similarity = int16_t(similarity);
    symbol.doubt = DoubtFromSimilarity(similarity);
}
