// Interpretation item queries.
#include "handwriting/input/InkItemQueries.h"

#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "platform/Tasks.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint8_t kStemItemKind = 3;

template <class F> void forEachCommittedItem(const CInkBar* bar, F f)
{
    if (!bar->EndStroke)
        return;
    for (const CInkStroke* s = bar->firstStroke; s; s = s->next) {
        for (uint8_t i = 0; i < s->itemCount && i < kMaxStrokeItems; ++i)
            if (s->items[i])
                f(*s->items[i]);
        if (s == bar->EndStroke)
            break;
    }
}

int32_t horizontalCentre(const CInterpItem& item)
{
    return (item.rect.left + item.rect.right) / 2;
}

// The note whose centre lies nearest the target (the first of equals); with snapRight only
// centres at or right of it.
const CInterpItem* nearestNoteItem(const CInkBar* bar, int32_t target, bool snapRight)
{
    const CInterpItem* best = nullptr;
    int32_t bestDistance = 0;
    forEachCommittedItem(bar, [&](const CInterpItem& item) {
        if (!item.id || !isNoteItemKind(item.kind))
            return;
        const int32_t centre = horizontalCentre(item);
        if (snapRight && centre < target)
            return;
        const int32_t distance = std::abs(centre - target);
        if (!best || distance < bestDistance)
            best = &item, bestDistance = distance;
    });
    return best;
}

// A note on a stem stands in the column of everything on that stem: the group's left edge.
int32_t noteColumn(const CInkBar* bar, const CInterpItem& note)
{
    bool onStem = false;
    if (note.parentId)
        forEachCommittedItem(bar, [&](const CInterpItem& item) {
            onStem = onStem || (item.kind == kStemItemKind && item.id == note.parentId);
        });
    if (!onStem)
        return horizontalCentre(note);
    int32_t left = note.rect.left;
    forEachCommittedItem(bar, [&](const CInterpItem& item) {
        if (item.parentId == note.parentId)
            left = std::min(left, item.rect.left);
    });
    return left;
}

} // namespace

bool isNoteItemKind(uint8_t kind)
{
    return kind == 1 || kind == 2 || (kind >= 27 && kind <= 30);
}

int32_t nearestNoteColumnX(const CInkBar* bar, int32_t x, bool snapRight)
{
    MutexGuard guard(HandScoreLock);
    bar = resolveBar(const_cast<CInkBar*>(bar));
    if (!bar)
        return -1;
    const int32_t origin = x - xInBar(x, bar);
    const int32_t local = x - origin;
    // At least one unit, so that the search always moves on past a group reaching left of x.
    const int32_t step = std::max(1, static_cast<int32_t>(currentStaffSpacing() / 2));
    for (int32_t target = local;; target += step) {
        const CInterpItem* note = nearestNoteItem(bar, target, snapRight);
        if (!note)
            return -1;
        const int32_t column = noteColumn(bar, *note);
        if (!snapRight || column >= local)
            return column + origin;
    }
}
