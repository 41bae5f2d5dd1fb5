/*
 * Copies a stave between StaffEntry and TStaveRecord, in either direction through one field list,
 * and tests whether a stave lies within the page.
 */
#include "reading/StaveRecord.h"

#include <type_traits>

namespace {

// One field list for both directions, so that the two copies cannot drift apart.
template <bool ToEntry>
void CopyStave(StaffEntry& e, TStaveRecord& r)
{
    // Each value is cast to the type of the field that receives it, so a narrower field would cut
    // it.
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
    // The cast only fits the shared signature; with ToEntry true the record is just read.
    CopyStave<true>(*entry, const_cast<TStaveRecord&>(record));
}

void StaveEntryToRecord(const StaffEntry& entry, TStaveRecord* record)
{
    CopyStave<false>(const_cast<StaffEntry&>(entry), *record);
}

bool StaveInsidePage(const StaffEntry& e, int32_t width, int32_t height)
{
    // Strict on all four sides: a stave with left 0 or right equal to width is outside.
    return e.left > 0 && e.right < width && e.top > 0 && e.bottom < height;
}
