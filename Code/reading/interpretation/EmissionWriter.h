// What the stave-group writer, its symbol writer and its chord writer share while one staff of a
// group is written: the records, the staff's metrics, the open bar, tuplet groups and slurs, and
// the appenders of items with their rectangle entries.
#pragma once

#include "reading/interpretation/AttachedMarkIterators.h"
#include "reading/interpretation/StaveGroupEmission.h"

#include <cstdint>
#include <vector>

namespace emission {

struct TupletGroup {
    bool open = false;
    int32_t position = 0, rect = -1;
    int32_t chords = 0, length = 0;
    int32_t textLink = -1;   // the number text remembered for the voice (4096 + index: long)
};

struct SlurSlot {
    bool used = false;
    int32_t position = 0;    // of the slur item
    int32_t curve = -1;
    int32_t chords = 0;
};

struct Writer {
    StaveGroupRecords& g;
    int slot = 0;            // stream number; the records' staff field is slot - 1
    int32_t stave = -1;      // the staff's stave record in the group, -1 when the system lacks it
    int staffKind = 0;       // 0 five-line, 1 TAB, 2 percussion
    int32_t u = 1, halfSpace = 1;
    int numerator = -1, denominatorCode = -1;
    int32_t barStart = 0, barRect = 0;
    bool firstRestOrChordDone = false;
    TupletGroup tuplets[4];
    SlurSlot slurs[4];
    int simultaneity = 0;
    int32_t soundingLeft = 0, soundingRight = -1;   // x span of the last note or rest written
    std::vector<uint8_t> deferred;   // per candidate: put off for a second chord
    bool failed = false;

    explicit Writer(StaveGroupRecords& group) : g(group) {}

    uint8_t* Stream() const;
    int32_t Length() const;
    // Appends bytes (growing the stream as needed); false after a failed growth.
    bool Put(const uint8_t* bytes, int32_t count);
    bool Put(std::initializer_list<uint8_t> bytes);
    // One rectangle entry per item; -1 when the table has run full.
    int32_t Rect(int32_t left, int32_t right, int32_t top, int32_t bottom);
    int32_t RectCount() const;
    SpanCandidateLists Spans() const;
    TextItemLists Texts() const;

    int32_t StaveTop() const;
    int32_t StaveBottom() const;
    int32_t StaveLeft() const;
    int32_t StepY(int32_t x, int32_t step) const;
    int32_t Offset(int32_t pixels) const;   // 1/50.8 inch, truncated
    int32_t OffsetRounded(int32_t pixels) const;

    bool Placeholders();    // the two bar-start placeholders before the system's first rest or chord
    bool BarVoices(int32_t end);   // the rhythm grid over the open bar, up to end
    void CloseTupletGroup(int v);
    bool TupletFromMark(int32_t link, int32_t left, int32_t right, int32_t top, int32_t bottom);
    bool MarkSpanItem(int code, const TAttachedMark& mark);
    bool AttachedText(int kind, int32_t link, int32_t carrierLeft, bool roundDy);
    bool ChordSymbolText(int32_t link, int32_t carrierLeft, bool onChord);
    bool ChordDiagramItem(int32_t index, int32_t carrierLeft);
    // Writes the text of a text link by its item number (link code on a rest, folded class on a head).
    bool TextByNumber(int number, int32_t link, int32_t carrierLeft, bool onChord, int voice);

    bool WriteSymbol(int32_t index);   // the symbol writer
    bool WriteChord(int32_t index);    // the chord writer
};

// The text record a link names (bit 12 a long text); text null when it lies outside its list.
struct TextRef {
    TCHAR* text = nullptr;
    int units = 0;
    int16_t left = 0, top = 0, right = 0, bottom = 0, baseline = 0, style = 0;
    uint8_t* textClass = nullptr;
};
TextRef LinkedText(const StaveGroupRecords& g, int32_t link);

} // namespace emission
