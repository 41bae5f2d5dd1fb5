/*
 * Answers one fixed sign code whatever the text and reports no item as classified, leaving the
 * item and the lists unchanged.
 */
#include "reading/OrnamentSigns.h"

int16_t OrnamentSignCode(const TCHAR*) { return kPedalEngageMark; }

template <int32_t Units>
bool ClassifyOrnamentSign(TextItemRecord<Units>&, bool, const TStaveRecord*, int32_t, TNoteCandidate*, int32_t,
                          TRecognisedSymbol*, int32_t, TTextItem*, int32_t, TLongTextItem*, int32_t, int32_t, int32_t)
{
    return false;
}

// The template body stands in a .cpp file, so each item type that callers use must be instantiated
// here to link.
template bool ClassifyOrnamentSign(TTextItem&, bool, const TStaveRecord*, int32_t, TNoteCandidate*, int32_t,
                                   TRecognisedSymbol*, int32_t, TTextItem*, int32_t, TLongTextItem*, int32_t, int32_t,
                                   int32_t);
template bool ClassifyOrnamentSign(TLongTextItem&, bool, const TStaveRecord*, int32_t, TNoteCandidate*, int32_t,
                                   TRecognisedSymbol*, int32_t, TTextItem*, int32_t, TLongTextItem*, int32_t, int32_t,
                                   int32_t);
