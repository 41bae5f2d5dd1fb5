/*
 * Reports no item as a repeat text, for short and long items alike, and changes neither the item
 * nor the lists.
 */
#include "reading/RepeatTexts.h"

template <int32_t Units>
bool ClassifyRepeatText(TextItemRecord<Units>&, bool, const TStaveRecord*, int32_t, TNoteCandidate*, int32_t,
                        TRecognisedSymbol*, int32_t, TTextItem*, int32_t, TLongTextItem*, int32_t, int32_t, int32_t)
{
    return false;
}

// Without these two instantiations, calls from other source files would compile against the
// declaration but fail to link.
template bool ClassifyRepeatText(TTextItem&, bool, const TStaveRecord*, int32_t, TNoteCandidate*, int32_t,
                                 TRecognisedSymbol*, int32_t, TTextItem*, int32_t, TLongTextItem*, int32_t, int32_t,
                                 int32_t);
template bool ClassifyRepeatText(TLongTextItem&, bool, const TStaveRecord*, int32_t, TNoteCandidate*, int32_t,
                                 TRecognisedSymbol*, int32_t, TTextItem*, int32_t, TLongTextItem*, int32_t, int32_t,
                                 int32_t);
