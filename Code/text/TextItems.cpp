/*
 * Sorts each text of a page into a list of short or long records, or drops it. Both public entry
 * points only measure the text; Place then picks the list, advances the caller's count and has
 * Fill write the record. The lists and counts belong to the caller, and a null or negative one
 * counts as no room.
 */
#include "text/TextItems.h"

#include <algorithm>
#include <cstring>

namespace {

template <class Item>
void Fill(Item& item, const TCHAR* text, int32_t units, const TextItemFields& f)
{
    // Resetting the record zeroes its text, so the copy, which stops at units - 1, stays
    // terminated.
    item = Item();
    int32_t n = 0;
    for (; text && text[n] && n < units - 1; ++n)
        item.text[n] = text[n];
    item.kind = f.kind;
    item.textClass = f.textClass;
    item.left = f.left;
    item.top = f.top;
    item.right = f.right;
    item.bottom = f.bottom;
    item.baseline = f.baselineIsTop ? f.top : f.bottom;
    item.style = f.style;
    item.flags = f.flags;
}

TextPlacement Place(const TCHAR* text, bool shortText, const TextItemFields& f, const TextItemLists& lists)
{
    // A short text falls through to the long list when the short one is full.
    if (shortText && lists.shorts && lists.shortCount && *lists.shortCount >= 0 &&
        *lists.shortCount < kShortTextItemLimit) {
        Fill(lists.shorts[(*lists.shortCount)++], text, kShortTextUnits, f);
        return TextPlacement::Short;
    }
    if (lists.longs && lists.longCount && *lists.longCount >= 0 && *lists.longCount < kLongTextItemLimit) {
        Fill(lists.longs[(*lists.longCount)++], text, kLongTextUnits, f);
        return TextPlacement::Long;
    }
    return TextPlacement::Dropped;
}

}  // namespace

uint8_t TextItemStyleByte(int flag, int code)
{
    // Flag 1 with code 1 gives 0x13.
    return uint8_t(0x10 | ((code * 2) & 0xFF) | (flag != 0 ? 1 : 0));
}

TextPlacement PlaceTextItem(const TCHAR* text, const TextItemFields& fields, const TextItemLists& lists)
{
    return Place(text, TCharLength(text ? text : u"") <= kShortTextUnits - 1, fields, lists);
}

TextPlacement PlaceNarrowTextItem(const char* text, const TextItemFields& fields, const TextItemLists& lists)
{
    const char* source = text ? text : "";
    return Place(NarrowToWide(source, 1), std::strlen(source) <= size_t(kShortTextUnits - 1), fields, lists);
}
