#pragma once
// The rescore dialog's back-end: the row table of staves and voices it edits, the paper sizes it
// offers, and what its clicks, move buttons and OK do to the rows.

#include "platform/TChar.h"
#include "tracks/RescoreStaves.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern RescoreRow RescoreRows[RescoreRowCapacity];
extern std::int32_t RescoreRowCount;

struct RescorePaper {
    const char* title;
    float width, height;   // inches
};
constexpr int RescorePaperCount = 18;
extern const RescorePaper RescorePapers[RescorePaperCount];

// Remembered for the run.
extern bool RescoreLandscape;
extern std::int32_t RescorePaperIndex;

// The rescoring itself: rows, their count, paper width and height, portrait. True when done.
using RescoreAction = std::function<bool(RescoreRow*, std::int32_t, float, float, bool)>;

// The first column's text of a row.
std::u16string RescoreRowTitle(const RescoreRow& row);
// The table's selection after a rebuild: the rows that take part.
std::vector<bool> RescoreSelection();
// A click in column c (0 the staves, 1-4 the voices) of row r, with the table's selection at the
// time of the click. False when the row's timing is bad (the caller reports it; nothing changes).
bool RescoreClick(int column, int row, const std::vector<bool>& selected);

struct RescoreMoveButtons {
    bool up = false;     // top, up more, up
    bool down = false;   // down, down more, bottom
};
RescoreMoveButtons RescoreMoveButtonsFor(const std::vector<bool>& selected);
// Swaps the selected row with the one `step` rows away (clamped to the table). Answers the row the
// stave now sits in.
int RescoreMove(int selectedRow, int step);
constexpr int RescoreStepTop = -999999, RescoreStepUpMore = -4, RescoreStepUp = -1;
constexpr int RescoreStepDown = 1, RescoreStepDownMore = 4, RescoreStepBottom = 999999;

// The services the dialog stands on: filling the rows afresh from the score's staves (with the
// row count set to 0 first) and the rescoring itself. Empty while those services do not exist.
struct RescoreServices {
    std::function<void()> nameStaves;
    RescoreAction rescore;
};
RescoreServices& RescoreHooks();
// Empties the rows and lets the stave namer fill them for every stave.
void RebuildRescoreRows();
// The stave namer becomes the track model's, over the output score's streams and current page.
void InstallRescoreStaveNamer();
// The rescoring becomes the one with the chosen staves and voices, laid out on the chosen page.
void InstallRescoreBackEnd();

// OK: remembers the orientation and paper, then rescores unless every stave is left out (then the
// sheet stays open without the rescoring being started). True when the sheet may close.
bool RescoreAccept(bool portrait, std::int32_t paperIndex, const RescoreAction& rescore);
