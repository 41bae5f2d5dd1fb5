#include "handwriting/input/InkSymbolConversion.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkSymbols.h"
#include "platform/Tasks.h"
#include "reading/interpretation/HandwritingRecords.h"
#include "reading/interpretation/HandwrittenTexts.h"

#include <algorithm>

namespace {

HandBox boxOf(const InkRect& r, int32_t xOffset)
{
    return HandBox{r.top, r.left + xOffset, r.bottom, r.right + xOffset};
}

HandTextRecord textRecord(const CInkSymbol* symbol)
{
    HandTextRecord record;
    record.box = boxOf(getSymbolRect(symbol), 0);
    const char16_t* text = nullptr;
    if (symbol->type == InkSymbolRepeatMark || symbol->type == InkSymbolOrnament)
        text = static_cast<const InkMarkPayload*>(symbol->payload)->name;
    else
        text = static_cast<const InkTextPayload*>(symbol->payload)->text;
    for (int i = 0; i < kHandTextUnits - 1 && text[i]; ++i)
        record.text[i] = text[i];
    return record;
}

} // namespace

void appendBarSymbolRecords(CInkBar* bar, const TStaveRecord* staves, int32_t staveCount,
                            TRecognisedSymbol* symbols, int32_t* countInOut, int32_t xOffset, int32_t staff,
                            int32_t staffNumber, bool barlinesOnly)
{
    if (!bar || !bar->EndStroke)
        return;
    MutexGuard guard(HandScoreLock);
    for (CInkStroke* s = bar->firstStroke; s; s = s->next) {
        CInkSymbol* symbol = s->symbol;
        bool wanted = symbol && symbol->payload && symbol->staff == staff &&
                      (!barlinesOnly || symbol->type == InkSymbolBarline);
        if (wanted) {
            placeSymbol(bar, s, false);
            {
                HandBox box = boxOf(getSymbolRect(symbol), xOffset);
                switch (symbol->type) {
                case InkSymbolClef: {
                    auto* p = static_cast<InkClefPayload*>(symbol->payload);
                    HandClef clef;
                    clef.kind = p->kind;
                    clef.value = static_cast<uint8_t>(p->value);
                    clef.box = box;
                    clef.confidence = p->confidence;
                    AddHandwrittenSymbol(clef, staves, symbols, countInOut, staffNumber, staff);
                    break;
                }
                case InkSymbolTimeSignature: {
                    auto* p = static_cast<InkTimeSigPayload*>(symbol->payload);
                    HandTimeSignature time;
                    time.form = p->kind;
                    time.numerator = static_cast<int16_t>(p->numerator);
                    time.denominator = static_cast<int16_t>(p->denominator);
                    time.box = box;
                    time.confidence = p->confidence;
                    AddHandwrittenTimeSignature(time, staves, symbols, countInOut, staffNumber, staff);
                    break;
                }
                case InkSymbolKeySignature: {
                    auto* p = static_cast<InkKeySigPayload*>(symbol->payload);
                    HandKeySignature key;
                    key.type = p->kind;
                    key.count = p->count;
                    for (int i = 0; i < 8 && i < p->count; ++i)
                        key.subKinds[i] = p->accidentals[i].kind;
                    key.box = box;
                    key.confidence = p->confidence;
                    AddHandwrittenKeySignature(key, staves, symbols, countInOut, staffNumber, staff);
                    break;
                }
                case InkSymbolBarline: {
                    auto* p = static_cast<InkBarlinePayload*>(symbol->payload);
                    HandBarline barline;
                    barline.type = p->kind;
                    barline.style = p->repeat;
                    barline.third = p->ending;
                    barline.box = box;
                    barline.confidence = p->confidence;
                    AddHandwrittenBarline(barline, staves, staveCount, symbols, countInOut, staffNumber, staff);
                    break;
                }
                default:
                    break;
                }
            }
        }
        if (s == bar->EndStroke)
            break;
    }
}

void appendBarTextItems(CInkBar* bar, const TextItemLists& items)
{
    if (!bar || !bar->EndStroke)
        return;
    MutexGuard guard(HandScoreLock);
    int32_t row = bar->staffCount >= 2 ? 2 : 1;
    int32_t firstTop = staffTopY(0, row);
    for (CInkStroke* s = bar->firstStroke; s; s = s->next) {
        CInkSymbol* symbol = s->symbol;
        if (symbol && symbol->payload && symbol->type >= InkSymbolText && symbol->type <= InkSymbolOrnament) {
            if (symbol->type == InkSymbolText && getSymbolRect(symbol).top < firstTop)
                symbol->type = textTypeAboveStaff(static_cast<InkTextPayload*>(symbol->payload)->text);
            placeSymbol(bar, s, true);
            switch (symbol->type) {
            case InkSymbolText: AddHandwrittenText(textRecord(symbol), items); break;
            case InkSymbolChord: {
                auto* p = static_cast<InkChordPayload*>(symbol->payload);
                HandChordRecord chord;
                chord.root = p->root;
                chord.quality = p->quality;
                chord.bass = p->bass;
                chord.box = boxOf(p->rect, 0);
                AddHandwrittenChordSymbol(chord, items);
                break;
            }
            case InkSymbolExpression: AddHandwrittenExpressionText(textRecord(symbol), items); break;
            case InkSymbolTechnique: AddHandwrittenTechniqueText(textRecord(symbol), items); break;
            case InkSymbolTempo: {
                int32_t numerator = 4, denominator = 4;
                CInkBar* ref = bar;
                getTimeSignatureAtBar(&ref, nullptr, &numerator, &denominator, nullptr);
                AddHandwrittenTempoText(textRecord(symbol), items, numerator, denominator);
                break;
            }
            case InkSymbolRepeatMark: AddHandwrittenCodaSegno(textRecord(symbol), items); break;
            case InkSymbolOrnament: AddHandwrittenOrnamentText(textRecord(symbol), items); break;
            default: break;
            }
        }
        if (s == bar->EndStroke)
            break;
    }
}
