// The marks of a note candidate of the reading task: the chord's marks and the symbols that give
// the note its duration, each with its box on the page and a grade from the engine's recognition
// cost. The engine's look-ups come through a table of calls that the engine installs.
#pragma once

#include <cstdint>

constexpr int NoteCandidateMarkCapacity = 10;

struct NoteCandidateMark {
    int16_t left = 0, right = 0, top = 0, bottom = 0;
    int16_t code = 0;
    int16_t grade = 0;
    int16_t staffIndex = 0;
    int32_t value = 0;
    int16_t confidence = 0;
};

// The fields of a note candidate that its marks use (the candidate record embeds this).
struct NoteCandidateMarkList {
    int16_t markCount = 0;
    NoteCandidateMark marks[NoteCandidateMarkCapacity];
    int16_t staffIndex = 0;
};

// The keys of the engine's objects that belong to a chord: per note a pair (a negative low half of
// the second key: one symbol only), and the chord's marks.
struct NoteCandidateChord {
    const uint64_t (*noteKeys)[2] = nullptr;
    int32_t noteCount = 0;
    const uint64_t* markKeys = nullptr;
    int32_t markCount = 0;
};

// Boxes as left, top, right, bottom.
struct NoteCandidateMarkSources {
    void (*objectImageBox)(uint64_t key, int32_t box[4]) = nullptr;
    int32_t (*objectCost)(uint64_t key) = nullptr;
    void (*symbolGroupImageBox)(const uint64_t* keys, int32_t count, int32_t box[4]) = nullptr;
    int32_t (*symbolGroupCost)(const uint64_t* keys, int32_t count) = nullptr;
    int32_t (*costToConfidence)(int32_t cost) = nullptr;
};
void InstallNoteCandidateMarkSources(const NoteCandidateMarkSources& sources);
const NoteCandidateMarkSources& InstalledNoteCandidateMarkSources();

// Appends a mark of `code` (128-134: the note's own symbols; 0x90-0x9F: the chord's next mark) to
// candidate `candidateIndex`. False, with nothing changed, when the list is full, the code is not
// accepted, or the chord has no such key.
bool AddNoteCandidateMark(int code, NoteCandidateMarkList* candidates, int candidateIndex,
                          const NoteCandidateChord& chord, int noteIndex);
