// A page's two text item lists with their counts, for the tests of the text code.
#pragma once

#include "text/TextItems.h"

#include <string>
#include <vector>

// Keeps both lists at their full limits with the counts beside them, so view() hands out pointers
// through which the tested code can change items and counts; they hold only while this object
// lives and its vectors keep their storage.
struct TestTextLists {
    std::vector<TTextItem> shorts = std::vector<TTextItem>(kShortTextItemLimit);
    std::vector<TLongTextItem> longs = std::vector<TLongTextItem>(kLongTextItemLimit);
    int32_t shortCount = 0, longCount = 0;
    TextItemLists view() { return {shorts.data(), &shortCount, longs.data(), &longCount}; }
};

template <int32_t Units>
void SetItemText(TextItemRecord<Units>& item, const std::u16string& text)
{
    // One unit stays free for the closing zero, so a longer text is cut to Units - 1.
    const size_t n = std::min(text.size(), size_t(Units - 1));
    std::copy(text.begin(), text.begin() + n, item.text);
    item.text[n] = 0;
}

template <int32_t Units>
TextItemRecord<Units> MakeTextItem(const std::u16string& text, int16_t left, int16_t top, int16_t right,
                                   int16_t bottom)
{
    TextItemRecord<Units> item;
    SetItemText(item, text);
    item.left = left, item.top = top, item.right = right, item.bottom = bottom;
    return item;
}
