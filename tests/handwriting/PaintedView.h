// The handwriting window painted whole into a picture as a redraw paints it (antialiased), for the
// picture tests and the painting benchmark.
#pragma once

#include "handwriting/HandwritingPainting.h"
#include "platform/DrawContext.h"

#include <QImage>
#include <QPainter>

inline void PaintHandwritingViewInto(QImage& image)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    DrawContext* context = DrawContext_Create(&painter);
    CurrentDrawContext = context;
    paintWholeHandwritingView(context);
    CurrentDrawContext = nullptr;
    DrawContext_Destroy(context);
    painter.end();
}
