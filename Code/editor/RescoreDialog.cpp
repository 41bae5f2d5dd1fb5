/*
 * Edits a table of staves and hands it to the rescoring on acceptance. RebuildRescoreRows fills
 * RescoreRows through the installed stave namer, clicks and moves change the rows in place, and
 * RescoreAccept passes those same rows on. A row takes part when its chosenVoices is non-zero, so
 * the table's selection is derived from the voices and not stored separately. With no namer
 * installed a rebuild leaves the table empty.
 */
#include "editor/RescoreDialog.h"

#include "editor/UndoRing.h"
#include "handwriting/input/StaffSelectionRescore.h"
#include "score/PageData.h"

#include <algorithm>
#include <utility>

RescoreRow RescoreRows[RescoreRowCapacity];
std::int32_t RescoreRowCount = 0;
bool RescoreLandscape = false;
std::int32_t RescorePaperIndex = 0;

const RescorePaper RescorePapers[RescorePaperCount] = {
    {"Letter", 8.5f, 11.0f},
    {"Tabloid (11 x 17)", 11.0f, 17.0f},
    {"A5", 5.83f, 8.27f},
    {"B5", 7.17f, 10.12f},
    {"A4", 8.27f, 11.69f},
    {"B4", 10.12f, 14.33f},
    {"A3", 11.69f, 16.54f},
    {"Band (5 x 7)", 5.0f, 7.0f},
    {"Statement (5.5 x 8.5)", 5.5f, 8.5f},
    {"Hymn (5.75 x 8.25)", 5.75f, 8.25f},
    {"Octavo (6.75 x 10.5)", 6.75f, 10.5f},
    {"Executive (7.25 x 10.5)", 7.25f, 10.5f},
    {"Quarto", 9.0f, 11.0f},
    {"Concert (9 x 12)", 9.0f, 12.0f},
    {"Folio (8.5 x 13)", 8.5f, 13.0f},
    {"Legal (8.5 x 14)", 8.5f, 14.0f},
    {"Part (9.5 x 12.5)", 9.5f, 12.5f},
    {"Part (10 x 13)", 10.0f, 13.0f},
};

namespace {

int RowCount()
{
    // Clamped on each use because RescoreRowCount is a plain global and the loops below index
    // RescoreRows up to it.
    return std::clamp(RescoreRowCount, 0, RescoreRowCapacity);
}

bool IsSelected(const std::vector<bool>& selected, int row)
{
    return row >= 0 && static_cast<std::size_t>(row) < selected.size() && selected[row];
}

}   // namespace

std::u16string RescoreRowTitle(const RescoreRow& row)
{
    // The search covers 127 characters at most, so a name with no terminating zero still ends
    // there.
    std::u16string title(row.name, std::find(row.name, row.name + 127, u'\0'));
    if (row.flags & 1)
        title += u" (Bad Timing)";
    return title;
}

std::vector<bool> RescoreSelection()
{
    std::vector<bool> selected(RowCount());
    for (int r = 0; r < RowCount(); ++r)
        selected[r] = RescoreRows[r].chosenVoices != 0;
    return selected;
}

bool RescoreClick(int column, int row, const std::vector<bool>& selected)
{
    if (column < 0 || row < 0 || row >= RowCount())
        return true;
    RescoreRow& clicked = RescoreRows[row];
    if (clicked.flags & 1)
        return false;
    if (column > 0) {
        // Column 2 gives 1 << 1 = 2. Masking after the toggle keeps an unavailable voice off: with
        // availableVoices 5 and chosenVoices 1, that click gives (1 ^ 2) & 5 = 1.
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << std::min(std::max(column - 1, 0), 3));
        clicked.chosenVoices = static_cast<std::uint8_t>((clicked.chosenVoices ^ bit) & clicked.availableVoices);
    } else {
        // The rows follow the selection: unselected ones lose their voices, and the clicked one
        // gets all its available voices only if it had none, so a partial choice survives.
        for (int r = 0; r < RowCount(); ++r) {
            if (!IsSelected(selected, r))
                RescoreRows[r].chosenVoices = 0;
            else if (r == row && RescoreRows[r].chosenVoices == 0)
                RescoreRows[r].chosenVoices = RescoreRows[r].availableVoices;
        }
    }
    return true;
}

RescoreMoveButtons RescoreMoveButtonsFor(const std::vector<bool>& selected)
{
    int n = 0, first = -1;
    for (std::size_t r = 0; r < selected.size(); ++r)
        if (selected[r]) {
            if (first < 0)
                first = static_cast<int>(r);
            ++n;
        }
    return {n == 1 && first > 0, n == 1 && first < RowCount() - 1};
}

int RescoreMove(int selectedRow, int step)
{
    const int count = RowCount();
    if (selectedRow < 0 || selectedRow >= count)
        return selectedRow;
    // Summed in 64 bits so the step cannot overflow before the clamp. From row 2 of 6, step -4
    // gives -2, clamped to 0: rows 0 and 2 change places and row 1 stays put.
    const int target = static_cast<int>(
        std::clamp<long long>(static_cast<long long>(selectedRow) + step, 0, count - 1));
    if (target != selectedRow)
        std::swap(RescoreRows[target], RescoreRows[selectedRow]);
    return target;
}

bool RescoreAccept(bool portrait, std::int32_t paperIndex, const RescoreAction& rescore)
{
    // Stored before the checks below, so the page choice is remembered even when the answer is
    // false.
    RescoreLandscape = !portrait;
    RescorePaperIndex = std::clamp(paperIndex, 0, RescorePaperCount - 1);
    bool anyStave = false;
    for (int r = 0; r < RowCount(); ++r)
        anyStave = anyStave || RescoreRows[r].chosenVoices != 0;
    // The rescoring closes the handwriting score before it looks at the rows: with nothing chosen
    // the sheet must stay open on an untouched score.
    if (!anyStave || !rescore)
        return false;
    const RescorePaper& paper = RescorePapers[RescorePaperIndex];
    return rescore(RescoreRows, RowCount(), paper.width, paper.height, portrait);
}

RescoreServices& RescoreHooks()
{
    static RescoreServices hooks;
    return hooks;
}

void RebuildRescoreRows()
{
    RescoreRowCount = 0;
    if (RescoreHooks().nameStaves)
        RescoreHooks().nameStaves();
    RescoreRowCount = std::clamp(RescoreRowCount, 0, RescoreRowCapacity);
}

void InstallRescoreStaveNamer()
{
    RescoreHooks().nameStaves = [] {
        // Done inside the hook, so each rebuild attaches the tables before their pointers are
        // read.
        AttachPageStreamTables();
        nameRescoreStaves(OutputPageData.streamData, OutputPageData.streamLengths, RescoreRows, &RescoreRowCount,
                          &OutputPageData);
    };
}

void InstallRescoreBackEnd()
{
    setRescoreUndoStep(SaveUndoStep);
    RescoreHooks().rescore = [](RescoreRow* rows, std::int32_t count, float width, float height, bool portrait) {
        const float size[2] = {width, height};
        return rescoreWithStaffSelection(rows, count, size, portrait);
    };
}
