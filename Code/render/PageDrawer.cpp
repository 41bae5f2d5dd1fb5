#include "PageDrawer.h"

#include "PageDrawing.h"
#include "PrintScore.h"
#include "ScorePrimitives.h"
#include "ScoreView.h"
#include "platform/DrawPrimitives.h"

void DrawCurrentScorePage(std::int32_t viewX, std::int32_t viewY, DrawContext* context, IntRect& rect, int mode,
                          PrintJob* job)
{
    const bool forPrint = mode == 1;
    if (IsPrintPass() && !forPrint) return;
    SetViewOrigin(viewX, viewY);
    if (forPrint && job && !MeasuringPass) {
        PrintPass = true;
        const PrintPageLayout layout = ComputePrintPageLayout(*job);
        BeginScaledOutput(context, layout.pixelSize, layout.printedSize);
        const double z = GetOutputZoom();
        SetViewOrigin(static_cast<std::int32_t>(viewX + 1 + layout.originX * z),
                      static_cast<std::int32_t>(viewY + 1 - layout.originY * z));
    }
    const std::int32_t update[4] = {rect.left, rect.top, rect.right, rect.bottom};
    DrawScorePage(viewX, viewY, context, update, forPrint, job);
    if (forPrint) RestoreScreenZoom();
}
