/*
 * Turns confidence into doubt and keeps the note and mark arrays packed, their counts bounding the
 * used entries.
 */
#include "reading/stages/NoteCandidate.h"

int16_t DoubtFromConfidence(int32_t confidence)
{
    // Confidence 91 gives 4 and 100 gives -5, both still within kLastCountingDoubt.
    return int16_t(confidence <= 90 ? 5 : 95 - confidence);
}

TNoteCandidate* AppendNoteCandidate(TNoteCandidate* notes, int32_t* count, int32_t limit)
{
    return AppendClearedRecord(notes, count, limit);
}

bool AddAttachedMark(TAttachedMark* marks, int16_t* markCount, const TAttachedMark& mark)
{
    if (*markCount < 0 || *markCount > kMaxAttachedMarks - 1)
        return false;
    marks[(*markCount)++] = mark;
    return true;
}

void RemoveAttachedMark(TNoteCandidate* notes, int32_t noteIndex, int32_t markIndex)
{
    TNoteCandidate& c = notes[noteIndex];
    // A count above ten would make the shift below read past the array.
    if (markIndex < 0 || markIndex >= c.markCount || c.markCount > kMaxAttachedMarks)
        return;
    for (int32_t k = markIndex; k + 1 < c.markCount; ++k)
        c.marks[k] = c.marks[k + 1];
    // The vacated last entry keeps its old contents, outside the count.
    --c.markCount;
}
