/*
 * Sets up the shared drawing state for one paint of the handwriting view, then hands the painting
 * to the installed hooks. View origin, clip bounds and scaled output come first, because the hooks
 * paint through them; the staff table follows, and then either the typeset view or the rows. Only
 * the row branch reports a new view extent afterwards. The current context is put back at the end,
 * while the origin, clip bounds and print-pass flag keep their new values.
 */
#include "HandwritingView.h"

#include "PageDrawing.h"
#include "PrintScore.h"
#include "ScorePrimitives.h"
#include "ScoreView.h"
#include "platform/DrawContext.h"
#include "platform/DrawPrimitives.h"

HandwritingViewClients HandwritingViewHooks;

bool IsHandwritingAreaBelowScore()
{
    // Without a hook the mode counts as 0, so the answer is true.
    const int mode = HandwritingViewHooks.handwritingAreaMode ? HandwritingViewHooks.handwritingAreaMode() : 0;
    return mode < 2;
}

void DrawHandwritingView(std::int32_t viewX, std::int32_t viewY, DrawContext* context, const IntRect& updateRect)
{
    const HandwritingViewClients& h = HandwritingViewHooks;
    SetViewOrigin(viewX, viewY);
    SetScoreClipBounds(ViewRect{updateRect.top, updateRect.left, updateRect.bottom, updateRect.right});
    DrawContext* const saved = CurrentDrawContext;
    if (context) CurrentDrawContext = context;
    SetPrintPass(false);
    const bool measuring = MeasuringPass;
    std::int32_t width = 0, height = 0;
    if (!measuring) {
        // Both edges belong to the rectangle: left 10 and right 109 make a width of 100. In a
        // measuring pass the hooks get 0 by 0.
        width = updateRect.right - updateRect.left + 1;
        height = updateRect.bottom - updateRect.top + 1;
    }
    if (h.prepareHandwritingPaint) h.prepareHandwritingPaint(width, height);
    PrintSize pixelSize, pageSize;
    const std::int32_t box[4] = {updateRect.top, updateRect.left, updateRect.bottom, updateRect.right};
    GetImagePageSize(&pixelSize, &pageSize, box);
    BeginScaledOutput(nullptr, pixelSize, pageSize);
    // Asked once, so that the staff table and the branch below agree.
    const bool typeset = h.isTypesetView && h.isTypesetView();
    MakePageDisplayStaffTable(!typeset);
    if (typeset) {
        if (h.paintTypesetView) h.paintTypesetView(width, height);
        if (!measuring) RestoreScreenZoom();
    } else {
        if (h.paintRows) h.paintRows(width, height);
        if (!measuring) RestoreScreenZoom();
        std::int32_t contentWidth = 0, contentHeight = 0;
        if (h.handwritingViewSize) h.handwritingViewSize(&contentWidth, &contentHeight);
        std::int32_t extent = (h.inkAreaHeight ? h.inkAreaHeight() : 0) +
                              (h.canvasButtonBarHeight ? h.canvasButtonBarHeight() : 0);
        // An ink area of 200, a button bar of 30 and a row gap of 10 give 230, or 250 in modes 2
        // and 3.
        if (!IsHandwritingAreaBelowScore()) extent += 2 * (h.rowGap ? h.rowGap() : 0);
        if (h.updateViewExtent) h.updateViewExtent(contentWidth, extent);
    }
    CurrentDrawContext = saved;   // also after a measuring call: the caller's context is not kept
}
