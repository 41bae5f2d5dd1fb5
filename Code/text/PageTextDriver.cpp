/*
 * Runs the text stages of one page over two scratch arrays: pieces are fetched, filtered twice,
 * grouped into lines and passed to the OCR. A hook held in file-wide state then decides the return
 * value, so the OCR's outcome reaches the caller only through status.
 */
#include "text/PageTextDriver.h"

#include "text/TextPieceFilters.h"

#include "platform/MemoryBlocks.h"

#include <new>

namespace {

AddResultScoreTextsHook ResultScoreTexts = nullptr;

void Step(const PageTextRun& run)
{
    if (run.progress)
        run.progress();
}

}  // namespace

void SetAddResultScoreTexts(AddResultScoreTextsHook hook)
{
    ResultScoreTexts = hook;
}

bool RecognisePageText(const PageTextRun& run, OcrStatus* status)
{
    OcrStatus answer = OcrStatus::NotRead;
    // Set before the setting is tested, so the early return also leaves NotRead.
    if (status)
        *status = answer;
    if (!ReadTextSetting)
        return true;
    // Both start null because a failed first allocation skips the second, yet both reach
    // Block_Free.
    void* pieceBlock = nullptr;
    void* lineBlock = nullptr;
    // Working arrays that cannot be had mean no text on this page; the music is still read.
    if (AllocTextBlock(pieceBlock, int32_t(sizeof(TextPiece)) * kTextPieceCapacity) &&
        AllocTextBlock(lineBlock, int32_t(sizeof(TextLine)) * kTextLineCapacity)) {
        auto* pieces = new (pieceBlock) TextPiece[kTextPieceCapacity];
        auto* lines = new (lineBlock) TextLine[kTextLineCapacity];
        int32_t pieceCount = TextPiecesFromBlock(pieces);
        const TextPageInput input{run.page.pageBits, run.page.rowWords, run.page.dpi, run.page.width,
                                  run.page.height, run.progress};
        DropSparsePieces(input, pieces, pieceCount);
        RemoveDotLeaders(pieces, pieceCount, run.page.dpi);
        int32_t lineCount = 0;
        FindTextLines(pieces, pieceCount, lines, lineCount, run.staves, run.staveCount,
                      TextPageSize{run.page.dpi, run.page.width});
        Step(run);
        answer = OcrTextLines(run.page, run.staves, run.staveCount, run.items, pieces, pieceCount, lines, lineCount);
        Step(run);
    }
    Block_Free(pieceBlock);
    Block_Free(lineBlock);
    // Outside the if, so it also runs when the arrays could not be had.
    FreeFindcharsBlock();
    if (status)
        *status = answer;
    // Called even if the OCR never ran; with no hook installed, the page goes on.
    return ResultScoreTexts ? ResultScoreTexts(run.items) : true;
}
