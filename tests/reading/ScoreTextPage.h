// A small page for the tests of the score-text classifier's steps: three staves at 300 dpi, two in
// the first system and one in the second, line gap 10 pixels, with a head on each stave and room for
// a few texts.
#pragma once

#include "TextItemLists.h"
#include "reading/stages/NoteCandidate.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/task/StaveRecord.h"
#include "score/PageData.h"

#include <array>
#include <string>
#include <vector>

// A second text of a case, put as a long item where the case says, with the class it has by then.
struct PlacedText {
    const char16_t* text = nullptr;
    std::array<int16_t, 4> box = {};
    uint8_t textClass = 0;
};

struct ScoreTextPage {
    TStaveRecord staves[3];
    std::vector<TNoteCandidate> notes;
    std::vector<TRecognisedSymbol> symbols;
    TestTextLists lists;

    // Room kept, so that the references Head and Symbol answer stay valid.
    ScoreTextPage()
    {
        notes.reserve(16);
        symbols.reserve(16);
        ResetReadingOptions();
        for (bool& on : ReadOptions().readTextTypes)
            on = true;
        ReadingPageData = PageData{};
        ReadingPageData.resolution = 300;
        ReadingPageData.imageWidth = 2000;
        Interpretation().HandwritingBarActive = false;
        const int16_t tops[] = {400, 600, 700};
        for (int i = 0; i < 3; ++i) {
            TStaveRecord& s = staves[i];
            s.left = 100, s.right = 1900, s.top = tops[i], s.bottom = int16_t(tops[i] + 40);
            s.system = int16_t(i / 2), s.systemIndex = int16_t(i % 2 + 1);
        }
    }
    ~ScoreTextPage()
    {
        ResetReadingOptions();
        ReadingPageData = PageData{};
        Interpretation() = InterpretationScale{};
    }
    // A head of the given staff number (from 0) with its box at left, 12 wide, on the stave's middle.
    TNoteCandidate& Head(int16_t left, int16_t staff, int16_t top = 415)
    {
        TNoteCandidate c{};
        c.left = left, c.right = int16_t(left + 12), c.top = top, c.bottom = int16_t(top + 10);
        c.staffNumber = staff, c.headCode = 5;
        notes.push_back(c);
        return notes.back();
    }
    TRecognisedSymbol& Symbol(uint16_t code, int16_t left, int16_t right, int16_t staff)
    {
        TRecognisedSymbol s{};
        s.code = code, s.xLeft = left, s.xRight = right, s.staffNumber = staff;
        symbols.push_back(s);
        return symbols.back();
    }
    // A short item appended to the page's list; its number is its index.
    TTextItem& Short(const std::u16string& text, int16_t left, int16_t top, int16_t right, int16_t bottom,
                     uint8_t textClass = 0, uint8_t flags = 0, uint8_t hint = 0)
    {
        TTextItem& t = lists.shorts[size_t(lists.shortCount++)];
        t = MakeTextItem<kShortTextUnits>(text, left, top, right, bottom);
        t.textClass = textClass, t.flags = flags, t.kind = hint, t.baseline = bottom;
        return t;
    }
    TLongTextItem& Long(const std::u16string& text, int16_t left, int16_t top, int16_t right, int16_t bottom,
                        uint8_t textClass = 0)
    {
        TLongTextItem& t = lists.longs[size_t(lists.longCount++)];
        t = MakeTextItem<kLongTextUnits>(text, left, top, right, bottom);
        t.textClass = textClass, t.baseline = bottom;
        return t;
    }
    TLongTextItem& Long(const PlacedText& t) { return Long(t.text, t.box[0], t.box[1], t.box[2], t.box[3], t.textClass); }
    int32_t noteCount() const { return int32_t(notes.size()); }
    int32_t symbolCount() const { return int32_t(symbols.size()); }
    TRecognisedSymbol* symbolData() { return symbols.empty() ? nullptr : symbols.data(); }
};

// The marks of one record as (code, work) pairs.
template <class Record>
std::vector<std::pair<int16_t, int32_t>> MarksOf(const Record& r)
{
    std::vector<std::pair<int16_t, int32_t>> m;
    for (int16_t i = 0; i < r.markCount; ++i)
        m.emplace_back(r.marks[i].code, r.marks[i].work);
    return m;
}
