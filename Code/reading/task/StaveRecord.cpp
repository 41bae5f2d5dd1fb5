/*
 * Copies stave records to and from the page's stored entries and works out where a stave's lines
 * lie. Both copy directions run through one template, and the storing pair adds the line thickness
 * on top of that plain copy. StaveLineOffset prefers the page's sampled line shapes and falls back
 * on the record's own geometry.
 */
#include "reading/task/StaveRecord.h"

#include <algorithm>
#include <type_traits>

namespace {

// One field list for both directions, so that the two copies cannot drift apart.
template <bool ToEntry>
void CopyStave(StaffEntry& e, TStaveRecord& r)
{
    // The direction is settled at compile time and only the destination field is assigned, which
    // is why the callers can cast const away from their source.
    auto move = [](auto& entryField, auto& recordField) {
        if constexpr (ToEntry)
            entryField = static_cast<std::remove_reference_t<decltype(entryField)>>(recordField);
        else
            recordField = static_cast<std::remove_reference_t<decltype(recordField)>>(entryField);
    };
    move(e.left, r.left);
    move(e.top, r.top);
    move(e.right, r.right);
    move(e.bottom, r.bottom);
    move(e.system, r.system);
    move(e.lineCount, r.lineCount);
    move(e.controlX, r.midX);
    move(e.controlY, r.midY);
    move(e.controlThird, r.rightY);
    move(e.kind, r.kind);
    move(e.lineSpacing, r.spacing);
    move(e.extraA, r.gapStart);
    move(e.extraB, r.gapEnd);
}

}  // namespace

void StaveRecordToEntry(const TStaveRecord& record, StaffEntry* entry)
{
    CopyStave<true>(*entry, const_cast<TStaveRecord&>(record));
}

void StaveEntryToRecord(const StaffEntry& entry, TStaveRecord* record)
{
    CopyStave<false>(const_cast<StaffEntry&>(entry), *record);
}

void StoreStaveRecord(const TStaveRecord& record, StaffEntry* entry)
{
    StaveRecordToEntry(record, entry);
    entry->oneLineSpacing = record.thickness;
}

void TakeStoredStave(const StaffEntry& entry, TStaveRecord* record)
{
    StaveEntryToRecord(entry, record);
    // A stave drawn by hand or read from a stave file carries 1 there, no measured thickness: it
    // is read with no thickness, as it always was.
    record->thickness = entry.oneLineSpacing > 1 ? entry.oneLineSpacing : 0;
}

bool StaveInsidePage(const StaffEntry& e, int32_t width, int32_t height)
{
    return e.left > 0 && e.right < width && e.top > 0 && e.bottom < height;
}

int32_t StaveLineOffset(const TStaveRecord& r, int32_t index, int32_t line, int32_t x, const PageData& data)
{
    const int32_t width = r.right - r.left;
    if (index >= 0 && index < PageStaffEntries && line >= 0 && line < StaffShapeLines && data.shapesValid[index] &&
        width > 0) {
        // The column's share of the width picks the sample; columns outside the stave take the
        // first or last one.
        const int64_t k = std::clamp<int64_t>(int64_t(x - r.left) * StaffShapeSamples / width, 0, StaffShapeSamples - 1);
        return data.lineShapes[index][line][k];
    }
    const int32_t lines = std::max<int32_t>(1, r.lineCount);
    const int32_t even = lines == 1 ? 0 : (r.bottom - r.top) * line / (lines - 1);
    const int32_t rise = width > 0 ? int32_t(int64_t(r.rightY - r.top) * (x - r.left) / width) : 0;
    return even + rise;
}
