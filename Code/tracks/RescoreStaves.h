// The rows of staves a rescore works on: one per staff of the score, with the voices it uses, the
// voices chosen for the new score and a name that tells staves of one name apart; and the namer
// that fills them from the score.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

struct PageData;

struct RescoreRow {
    std::int32_t stave = 0;               // 1-based stave of the score
    std::uint8_t chosenVoices = 0;        // bit 0 voice 1 … bit 3 voice 4; 0 leaves the stave out
    std::uint8_t availableVoices = 0;
    std::uint8_t flags = 0;               // bit 0: bad timing
    TCHAR name[128] = {};
};
constexpr int RescoreRowCapacity = 65;

// The voices of a stave's voice mask that a rescore offers: voice 1 always, voice 2 whenever voice
// 3 is used, voices 1 to 3 whenever voice 4 is.
std::uint8_t RescoreAvailableVoices(int voiceMask);

// Fills the rows for the staves of the score's streams. A row count of 0 becomes the page's stave
// count (at least 1, at most the table's room). Every row takes its stave's available voices as
// chosen, its bad-timing flag cleared, and the stave's name (or "INST_STAVE" and the number); a
// name shared with other staves (letter case aside) gets the "MGS_RescoreStaffDup" suffix with a,
// b, … in stave order.
void nameRescoreStaves(std::uint8_t* const* streams, const std::int32_t* streamLengths, RescoreRow* rows,
                       std::int32_t* rowCount, const PageData* pageData);
