// The stave overlay's and scan frame's canvas on a QPainter: colour table entries or RGB values,
// dotted lines, outlined label texts in the interface font.
#pragma once

#include "pages/StaveOverlay.h"

#include <QColor>
#include <QFont>

class QPainter;

class OverlayPainter : public OverlayCanvas
{
public:
    explicit OverlayPainter(QPainter* painter);

    void line(double x0, double y0, double x1, double y1, double width, OverlayColour c, bool dotted) override;
    void rect(double x, double y, double w, double h, OverlayColour fill, OverlayColour outline) override;
    void disc(double x, double y, double r, OverlayColour fill, OverlayColour outline) override;
    void text(double x, double y, const TCHAR* text, bool bold, OverlayColour colour, const OverlayColour* outline,
              bool alignRight) override;
    double textWidth(const TCHAR* text, bool bold) override;

    static QColor Colour(OverlayColour c);
    QPainter* painter() const { return painter_; }

private:
    QFont font(bool bold) const;
    QPainter* painter_;
};
