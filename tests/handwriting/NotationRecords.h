// Notation records set on a bar in code, as the bar reading leaves them: one record a call on the
// staff given, its main event holding the stream items and their position boxes.
#pragma once

#include "handwriting/input/InkRecords.h"
#include "tracks/TrackModel.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

inline void GiveRecord(CInkBar* bar, const std::vector<uint8_t>& items, std::initializer_list<CTrackBox> boxes,
                       uint8_t voice = 0, int staffIndex = 0)
{
    CInkStaffNotes& staff = bar->staffNotes[staffIndex];
    auto* notes = static_cast<CTrackNote*>(std::realloc(staff.notes, (staff.count + 1) * sizeof(CTrackNote)));
    CTrackNote& note = notes[staff.count];
    std::memset(&note, 0, sizeof note);
    note.mainEventCount = 1;
    note.extraEventCount = -1;
    note.voice = voice;
    note.mainEvents.itemsLength = uint32_t(items.size());
    // No buffer for no items: the track model frees an event's items only when it has some.
    note.mainEvents.items = items.empty() ? nullptr : static_cast<uint8_t*>(std::malloc(items.size()));
    if (!items.empty())
        std::memcpy(note.mainEvents.items, items.data(), items.size());
    note.mainEvents.boxCount = uint32_t(boxes.size());
    note.mainEvents.boxes = static_cast<CTrackBox*>(std::calloc(boxes.size() ? boxes.size() : 1, sizeof(CTrackBox)));
    uint32_t i = 0;
    for (const CTrackBox& b : boxes)
        note.mainEvents.boxes[i++] = b;
    staff.notes = notes;
    staff.count += 1;
    if (bar->staffCount < uint32_t(staffIndex + 1))
        bar->staffCount = uint32_t(staffIndex + 1);
}
