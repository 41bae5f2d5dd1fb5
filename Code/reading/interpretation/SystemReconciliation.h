// Reconciling a system's symbols once all its staves are read: bar lines at stave gaps, a clef for
// every stave, one key and one time signature across the staves, the bar lines rebuilt so that they
// align, and what these contradict cleared. Also the lists' shared helpers of the two halves.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"

#include "reading/interpretation/StaveGroupSteps.h"

#include <cstdint>
#include <vector>

// image: the 1-bit page image the key reader looks at (rows stride bytes apart); null skips it.
// Edits both lists in place; at most 1,024 symbols are kept.
void ReconcileSystemSymbols(const uint8_t* image, int64_t stride, TRecognisedSymbol* symbols, int32_t* symbolCount,
                            const TStaveRecord* staves, int32_t firstStave, int32_t staveCount, TNoteCandidate* notes,
                            int32_t* noteCount);

// Whether a sure symbol (negative doubt, not a rest of 67-71 or the digit 8) or a sure counting head
// of the staff overlaps the rectangle.
bool KeyAreaHasSureItem(int32_t left, int32_t top, int32_t right, int32_t bottom, const TStaveRecord* staves,
                        int32_t staveCount, int32_t firstStave, const TNoteCandidate* notes, int32_t noteCount,
                        const TRecognisedSymbol* symbols, int32_t symbolCount, int32_t staffIndex);

// The system being reconciled and the edits both halves make.
struct SystemLists {
    TRecognisedSymbol* symbols;
    int32_t* count;
    const TStaveRecord* staves;
    int32_t first, staveCount;
    TNoteCandidate* notes;
    int32_t* noteCount;

    // Stave indexes of the system: [first, end).
    int32_t End() const;
    // The system's stave of a staff index, or -1.
    int32_t StaveOf(int32_t staffIndex) const;
    double Space(int32_t stave) const;
    int32_t SpaceRounded(int32_t stave) const;
    void RemoveSymbol(int32_t i);
    void RemoveNote(int32_t i);
    // Removes every head of the staff overlapping (left, right) in x; with unsure, only those of
    // confidence 99 or less.
    void RemoveHeadsOverlapping(int32_t staffIndex, int32_t left, int32_t right, bool unsure);
};

// The second half of the reconciliation: bar lines aligned across the system and the bars cleaned.
void AlignSystemBarlines(SystemLists& s);
void CleanUpSystemBars(SystemLists& s);
// Whole-bar rests in bars without heads at least three spaces wide; appends only.
void AddEmptyBarRests(TRecognisedSymbol* symbols, int32_t* symbolCount, const TStaveRecord* staves,
                      int32_t firstStave, int32_t staveCount, const TNoteCandidate* notes, int32_t noteCount);

// The x of a head's stem on its decided side, or its left x without one; unit is the StaffUnit.
int32_t NoteStemX(const TNoteCandidate& note, int32_t unit);

// Takes every record that accept(record) allows out of the list into per-staff tables of at most
// slots entries (the last slot takes every further one); staves outside the tables are passed
// over. Answers the largest right x taken (or floor).
template <class Entry, class Accept, class Make>
int32_t TakeOutPerStaff(TRecognisedSymbol* symbols, int32_t* count, std::vector<std::vector<Entry>>& table,
                        size_t slots, int32_t floor, Accept accept, Make make)
{
    int32_t largest = floor;
    for (int32_t i = 0; i < *count;) {
        const TRecognisedSymbol& r = symbols[i];
        if (!accept(r) || r.staffNumber < 0 || size_t(r.staffNumber) >= table.size()) {
            ++i;
            continue;
        }
        std::vector<Entry>& entries = table[size_t(r.staffNumber)];
        if (entries.size() < slots)
            entries.push_back(make(r));
        else
            entries.back() = make(r);
        largest = largest > r.xRight ? largest : r.xRight;
        *count = removeSymbolRecord(symbols, *count, i);
    }
    return largest;
}

// Installs the reconciliation and the multi-bar rest steps in the stave-group pass;
// false when the pass has no step of its name.
bool InstallSystemReconciliation();
