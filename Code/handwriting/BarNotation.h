// The notation records of a recognised bar: freeing them, finding the time signature among their
// stream items, and rewriting the second bar's written signature to fit the music in its column.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

struct PageData;

// A time signature as its stream item codes it: the numerator and the duration code of its unit.
struct BarTimeSignature
{
    int32_t numerator = 0;
    int32_t code = 0;
};

// The signature for a measured content e (numerator << code << 3 of the largest measuring
// signature): the shortest unit whose count stays below 32.
BarTimeSignature timeSignatureOfContent(int32_t content);
// Every record of every staff with its buffers, and the notation block; the bar keeps no staff.
void freeBarNotation(CInkBar* bar);
// The first time-signature item of the staff's records (extra events of a record before its main
// event): one that measures the content, or the written one; null when there is none.
uint8_t* findTimeSigItem(CInkBar* bar, int32_t staff, bool measured);
// For the second bar of its part: the written signatures of its column set to what the column's
// content measures, or hidden when some staff measures nothing.
void fitBarTimeSignature(CInkBar* bar);
// The position elements of the bars at one index in every part spaced into common columns, so
// that what sounds together lines up before the notation becomes ink; with no bar, every index of
// the current part (its current bar's only with includeCurrent). Changed bars get flag 0x20.
void alignNotationColumns(CInkBar* bar, bool includeCurrent);
// The bar's notation records made from the recognised streams (slot 1 the bar's first staff): the
// streams turned into a temporary part, its records copied into the bar, the part removed again;
// then the second bar's signature fitted. The bar's flag 0x10 follows the conversion's fit. False
// without a bar or when the temporary part could not be made.
bool buildBarNotation(CInkBar* bar, uint8_t* const* streams, const int32_t* streamLengths, const PageData* page);
