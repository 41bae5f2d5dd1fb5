// The hand-over between the first resolution and the separate-symbol recognition: objects the
// engine trusts are erased from the page, doubted ones become atoms (with a stem and its head
// paired) so that the recognition may confirm them or read their ink as other symbols. The graph
// is decided on a saved copy and comes back unchanged.
#pragma once
#include <cstdint>

#include "Mocgkey.h"

namespace quenz {

void SeparateDoubtfulObjects();

// The steps on their own, for the tests (each on the live graph).
void MarkDoubtful();
void ExamineStemHeads(int32_t stem);
bool StemIsSound(int32_t stem, int32_t shape);
// The shape of the cheapest head at one of the stem's ends, else of the cheapest head; -1 for none.
int32_t BestEndHeadShape(int32_t stem);
bool HeadHasOtherGoodStem(int32_t stem, int32_t head);
bool IsShortSlur(int32_t slur);
bool IsBarlineDoubtful(int32_t bar);

}  // namespace quenz
