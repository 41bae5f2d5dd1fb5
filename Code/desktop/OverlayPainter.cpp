/*
 * Draws lines, rectangles, discs and labels through a QPainter it borrows and does not delete.
 * Colours pass through Colour on their way to the painter, and text and textWidth share font, so
 * measured and drawn labels agree. The filled shapes put the brush back to none, while the pen
 * stays as last set.
 */
#include "desktop/OverlayPainter.h"

#include "platform/Colours.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

OverlayPainter::OverlayPainter(QPainter* painter) : painter_(painter)
{
    painter_->setRenderHint(QPainter::Antialiasing, true);
}

QColor OverlayPainter::Colour(OverlayColour c)
{
    if (c.rgb)
        return QColor(c.r, c.g, c.b);
    // An entry outside the table gives black instead of reading past its end.
    if (c.entry < 0 || c.entry >= WimpColourCount)
        return QColor(Qt::black);
    const ColourTriple t = WimpColourTable[c.entry];
    return QColor(ColourRed(t), ColourGreen(t), ColourBlue(t));
}

QFont OverlayPainter::font(bool bold) const
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(11);
    f.setBold(bold);
    return f;
}

void OverlayPainter::line(double x0, double y0, double x1, double y1, double width, OverlayColour c, bool dotted)
{
    QPen pen(Colour(c), width);
    pen.setCapStyle(Qt::FlatCap);
    // Dividing by the width keeps dots 2 units long with gaps of 3: width 0.5 gives {4, 6}, width
    // 2 gives {1, 1.5}. The 0.1 floor prevents division by zero.
    if (dotted)
        pen.setDashPattern({2.0 / std::max(width, 0.1), 3.0 / std::max(width, 0.1)});   // in pen widths
    painter_->setPen(pen);
    painter_->drawLine(QPointF(x0, y0), QPointF(x1, y1));
}

void OverlayPainter::rect(double x, double y, double w, double h, OverlayColour fill, OverlayColour outline)
{
    painter_->setPen(QPen(Colour(outline), 1));
    painter_->setBrush(Colour(fill));
    painter_->drawRect(QRectF(x, y, w, h));
    painter_->setBrush(Qt::NoBrush);
}

void OverlayPainter::disc(double x, double y, double r, OverlayColour fill, OverlayColour outline)
{
    painter_->setPen(QPen(Colour(outline), 1));
    painter_->setBrush(Colour(fill));
    painter_->drawEllipse(QPointF(x, y), r, r);
    painter_->setBrush(Qt::NoBrush);
}

void OverlayPainter::text(double x, double y, const TCHAR* text, bool bold, OverlayColour colour,
                          const OverlayColour* outline, bool alignRight)
{
    if (!text)
        return;
    const QString s = QString::fromUtf16(text);
    const QFont f = font(bold);
    // Here x is the right edge: x 100 with an advance of 30 starts the text at 70.
    if (alignRight)
        x -= QFontMetricsF(f).horizontalAdvance(s);
    QPainterPath path;
    path.addText(QPointF(x, y), f, s);
    if (outline) {
        // The halo keeps the label readable over the music.
        painter_->strokePath(path, QPen(Colour(*outline), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    painter_->fillPath(path, Colour(colour));
}

double OverlayPainter::textWidth(const TCHAR* text, bool bold)
{
    return text ? QFontMetricsF(font(bold)).horizontalAdvance(QString::fromUtf16(text)) : 0;
}
