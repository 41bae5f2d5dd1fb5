// A small white image with a painter and a drawing context on it, for pixel-wise drawing tests.
#pragma once

#include "platform/DrawContext.h"

#include <QImage>
#include <QPainter>

struct Canvas {
    QImage image;
    QPainter painter;
    DrawContext* context;

    Canvas(int w, int h, double dx = 0, double dy = 0) : image(w, h, QImage::Format_ARGB32)
    {
        image.fill(Qt::white);
        painter.begin(&image);
        painter.translate(dx, dy);
        context = DrawContext_Create(&painter);
    }
    ~Canvas()
    {
        DrawContext_Destroy(context);
        if (painter.isActive())
            painter.end();
    }
    void Finish()
    {
        if (painter.isActive())
            painter.end();
    }
    // Darkness 0 (white) to 255 (black) of a pixel, read after Finish.
    int Ink(int x, int y) const { return 255 - qGray(image.pixel(x, y)); }
    bool Inked(int x, int y) const { return Ink(x, y) > 128; }
    bool Blank(int x, int y) const { return Ink(x, y) < 16; }
};
