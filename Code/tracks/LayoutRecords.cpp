/*
 * Fills and hands on the fixed-size record lists of a laid-out system. Adding to a list checks its
 * limit first and reports a refusal by the return value, leaving the list unchanged.
 */
#include "tracks/LayoutRecords.h"

// The result shares the arrays but copies the counts, so records added to r afterwards are not
// counted in it; take it once the lists are complete.
StaveGroupRecords AsStaveGroupRecords(LayoutRecords& r)
{
    StaveGroupRecords g;
    g.symbols = r.symbols;
    g.symbolCount = r.symbolCount;
    g.notes = r.notes;
    g.noteCount = r.noteCount;
    g.curves = r.curves;
    g.curveCount = r.curveCount;
    g.lines = r.lines;
    g.lineCount = r.lineCount;
    g.texts = r.texts;
    g.textCount = r.textCount;
    g.longTexts = r.longTexts;
    g.longTextCount = r.longTextCount;
    g.frames = r.chords;
    g.frameCount = r.chordCount;
    g.staves = r.staves;
    g.staveCount = r.staveCount;
    g.handwriting = true;
    return g;
}

// The returned index lets a caller such as a slur slot find its entry again, so entries must keep
// their places while an index is held.
int32_t AddClearance(StaffLayout& staff, int side, int32_t xStart, int32_t xEnd, int32_t height)
{
    if (height <= 0) return -1;
    Clearance* list = side < 0 ? staff.upper : staff.lower;
    int32_t& count = side < 0 ? staff.upperCount : staff.lowerCount;
    if (count >= kClearanceEntries) return -1;
    list[count] = Clearance{static_cast<int16_t>(xStart), static_cast<int16_t>(xEnd), static_cast<int16_t>(height)};
    return count++;
}

bool AddLayoutMark(TAttachedMark* marks, int16_t* count, int16_t code, int32_t value, int16_t x0, int16_t x1,
                   int16_t y0, int16_t y1)
{
    if (!marks || !count || *count < 0 || *count >= kMaxAttachedMarks) return false;
    TAttachedMark& m = marks[(*count)++];
    // Clears whatever an earlier use left in the slot before the fields are set.
    m = TAttachedMark{};
    m.left = x0;
    m.right = x1;
    m.top = y0;
    m.bottom = y1;
    m.code = code;
    m.work = value;
    return true;
}

Stave StaveOf(const LayoutRecords* records, const StaffLayout& staff)
{
    Stave s;
    if (!records || !records->staves || staff.staveRecord < 0 || staff.staveRecord >= records->staveCount) return s;
    const TStaveRecord& r = records->staves[staff.staveRecord];
    s.top = r.top;
    s.bottom = r.bottom;
    // Five lines from 100 to 180 give 80 / 4 = 20; a single line has no distance to divide, so the
    // record's own spacing is used.
    s.spacing = r.lineCount > 1 ? (r.bottom - r.top) / (r.lineCount - 1) : static_cast<int32_t>(r.spacing);
    return s;
}
