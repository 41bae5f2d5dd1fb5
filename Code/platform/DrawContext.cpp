// The drawing context over QPainter: Core-Graphics-like current path and state on a Qt painter.
#include "platform/DrawContext.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <vector>

DrawContext* CurrentDrawContext = nullptr;

// The figure count is kept by the DrawPath functions beside the Qt path, so code that adds to the
// path directly must update it as well.
struct DrawPath {
    QPainterPath path;
    int figures = 0;
};

// The pen and fill of a context, saved and restored as a whole.
struct DrawState {
    QColor stroke = Qt::black;
    QColor fill = Qt::black;
    double width = 1.0;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    std::vector<double> dash;   // user units
    double dashPhase = 0;
    // Two separate switches: shapes are smoothed only while both this and antialias are on.
    bool allowAntialias = true;
    bool antialias = true;
    bool smoothFonts = true;
};

// Pairs a borrowed painter with a current path and a drawing state. The DC_ calls build up the
// path, and painting or clipping uses it up. Path and hasPoint lie outside DrawState, so saving
// and restoring the state does not bring back an earlier path.
class DrawContext {
public:
    explicit DrawContext(QPainter* p) : painter(p) {}
    QPainter* painter;
    QPainterPath path;
    // DC_LineTo, DC_CurveTo and DC_ArcToPoint do nothing while this is false; Qt would otherwise
    // start the figure at 0, 0.
    bool hasPoint = false;
    DrawState state;
    std::vector<DrawState> saved;

    QPen MakePen() const
    {
        QPen pen(state.stroke);
        pen.setWidthF(state.width);
        pen.setCapStyle(state.cap);
        pen.setJoinStyle(state.join);
        pen.setMiterLimit(5.0);   // a miter ten widths long, measured from the join
        // The lengths are divided by the width below, so a pen of width 0 is left solid.
        if (!state.dash.empty() && state.width > 0) {
            // Qt measures dashes in pen widths; ours are in user units.
            QList<qreal> pattern;
            // A dash of 4 units with a pen 2 wide becomes 2. The small minimum keeps a zero length
            // from turning into an empty entry.
            for (double d : state.dash)
                pattern.append(std::max(d, 1e-3) / state.width);
            // Qt expects dash and gap in pairs, so an odd list is repeated once: 1, 2, 3 becomes
            // 1, 2, 3, 1, 2, 3, and dashes and gaps swap places in the second round.
            if (pattern.size() % 2)
                pattern.append(pattern);
            pen.setDashPattern(pattern);
            pen.setDashOffset(state.dashPhase / state.width);
        }
        return pen;
    }
    // The setters for smoothing change only the state, so this has to run before shapes or text
    // are painted for them to take effect.
    void ApplyHints()
    {
        painter->setRenderHint(QPainter::Antialiasing, state.allowAntialias && state.antialias);
        painter->setRenderHint(QPainter::TextAntialiasing, state.smoothFonts);
    }
    void Consume()
    {
        path = QPainterPath();
        hasPoint = false;
    }
};

DrawContext* DrawContext_Create(void* painter) { return new DrawContext(static_cast<QPainter*>(painter)); }
// The painter is not deleted; it belongs to the caller and must outlive the use of the context.
void DrawContext_Destroy(DrawContext* c) { delete c; }
void* DrawContext_Painter(DrawContext* c) { return c ? c->painter : nullptr; }

// Paths -------------------------------------------------------------------------------------------

DrawPath* DrawPath_Create() { return new DrawPath; }
DrawPath* DrawPath_Copy(const DrawPath* p) { return p ? new DrawPath(*p) : nullptr; }
void DrawPath_Release(DrawPath* p) { delete p; }
// A path holding just a starting point counts as not empty here, unlike with
// QPainterPath::isEmpty, so DrawPath_CurrentPoint can report that point.
bool DrawPath_IsEmpty(const DrawPath* p) { return !p || p->path.elementCount() == 0; }

bool DrawPath_CurrentPoint(const DrawPath* p, double* x, double* y)
{
    if (DrawPath_IsEmpty(p))
        return false;
    QPointF pt = p->path.currentPosition();
    *x = pt.x();
    *y = pt.y();
    return true;
}

void DrawPath_MoveTo(DrawPath* p, double x, double y)
{
    p->path.moveTo(x, y);
    ++p->figures;
}

void DrawPath_LineTo(DrawPath* p, double x, double y)
{
    // On an empty path Qt begins the figure at 0, 0 by itself, so it is counted here as
    // DrawPath_MoveTo would have done.
    if (p->path.elementCount() == 0)
        ++p->figures;
    p->path.lineTo(x, y);
}

void DrawPath_CurveTo(DrawPath* p, double c1x, double c1y, double c2x, double c2y, double x, double y)
{
    if (p->path.elementCount() == 0)
        ++p->figures;
    p->path.cubicTo(c1x, c1y, c2x, c2y, x, y);
}

void DrawPath_AddRect(DrawPath* p, double x, double y, double w, double h)
{
    p->path.addRect(QRectF(x, y, w, h));
    ++p->figures;
}

void DrawPath_AddEllipse(DrawPath* p, double x, double y, double w, double h)
{
    p->path.addEllipse(QRectF(x, y, w, h));
    ++p->figures;
}

namespace {

// Closing a figure of a single straight segment would turn its ends into joins and hide the caps the
// pen asks for; such a figure is left open, which draws the same line.
void CloseFigure(QPainterPath& path)
{
    int n = path.elementCount();
    if (n == 0)
        return;
    int start = n - 1;
    while (start > 0 && path.elementAt(start).type != QPainterPath::MoveToElement)
        --start;
    // Counts the elements after the figure's last move. A move and one line give 1 and stay open;
    // a move and two lines give 2 and are closed. A single curve is stored as three elements, so
    // it is closed as well.
    int segments = n - 1 - start;
    bool singleLine = segments == 1 && path.elementAt(n - 1).type == QPainterPath::LineToElement;
    if (segments >= 1 && !singleLine)
        path.closeSubpath();
}

} // namespace

void DrawPath_Close(DrawPath* p) { CloseFigure(p->path); }

void DrawPath_Bounds(const DrawPath* p, double* x, double* y, double* w, double* h)
{
    QRectF r = p ? p->path.boundingRect() : QRectF();
    *x = r.x();
    *y = r.y();
    *w = r.width();
    *h = r.height();
}

int DrawPath_FigureCount(const DrawPath* p) { return p ? p->figures : 0; }

int DrawPath_CurveCount(const DrawPath* p)
{
    int n = 0;
    if (p)
        for (int i = 0; i < p->path.elementCount(); ++i)
            n += p->path.elementAt(i).type == QPainterPath::CurveToElement;
    return n;
}

// Current path -------------------------------------------------------------------------------------

void DC_BeginPath(DrawContext* c) { c->Consume(); }

void DC_AddPath(DrawContext* c, const DrawPath* p)
{
    if (!p)
        return;
    c->path.addPath(p->path);
    // Adding an empty path to an empty one still leaves no point to draw from.
    c->hasPoint = c->path.elementCount() > 0;
}

void DC_MoveTo(DrawContext* c, double x, double y)
{
    c->path.moveTo(x, y);
    c->hasPoint = true;
}

void DC_LineTo(DrawContext* c, double x, double y)
{
    if (!c->hasPoint)
        return;
    c->path.lineTo(x, y);
}

void DC_CurveTo(DrawContext* c, double c1x, double c1y, double c2x, double c2y, double x, double y)
{
    if (!c->hasPoint)
        return;
    c->path.cubicTo(c1x, c1y, c2x, c2y, x, y);
}

// Rounds the corner at x1, y1 between the current point and x2, y2: a line to the first tangent
// point, then an arc to the second. From 0, 0 with corner 10, 0, end 10, 10 and radius 2, the
// tangent points are 8, 0 and 10, 2, the centre is 8, 2, and the arc starts at 90 degrees and
// sweeps -90.
void DC_ArcToPoint(DrawContext* c, double x1, double y1, double x2, double y2, double radius)
{
    if (!c->hasPoint)
        return;
    QPointF p0 = c->path.currentPosition();
    double ax = p0.x() - x1, ay = p0.y() - y1, bx = x2 - x1, by = y2 - y1;
    double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    double cross = ax * by - ay * bx;
    // With no radius, a side of no length or all points on one line there is no arc to fit, and
    // the divisions below would fail; a plain line to the corner is drawn instead.
    if (radius <= 0 || la == 0 || lb == 0 || std::fabs(cross) < 1e-12) {
        c->path.lineTo(x1, y1);
        return;
    }
    ax /= la, ay /= la, bx /= lb, by /= lb;
    // Rounding can push the dot product slightly past 1 or -1, where acos gives no number.
    double theta = std::acos(std::clamp(ax * bx + ay * by, -1.0, 1.0));
    double d = radius / std::tan(theta / 2);
    QPointF t1(x1 + ax * d, y1 + ay * d), t2(x1 + bx * d, y1 + by * d);
    double mx = ax + bx, my = ay + by, lm = std::hypot(mx, my);
    double dc = radius / std::sin(theta / 2);
    QPointF centre(x1 + mx / lm * dc, y1 + my / lm * dc);
    // Y is negated because arcTo counts angles counter-clockwise while y grows downwards.
    auto angle = [&](QPointF p) { return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180 / M_PI; };
    double start = angle(t1), sweep = angle(t2) - start;
    // Brings the sweep within half a turn so that the short arc is taken: from 170 to -170 degrees
    // the difference -340 becomes 20.
    while (sweep > 180)
        sweep -= 360;
    while (sweep < -180)
        sweep += 360;
    c->path.lineTo(t1);
    c->path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), start, sweep);
}

void DC_ClosePath(DrawContext* c) { CloseFigure(c->path); }

void DC_PathBounds(DrawContext* c, double* x, double* y, double* w, double* h)
{
    QRectF r = c->path.boundingRect();
    *x = r.x();
    *y = r.y();
    *w = r.width();
    *h = r.height();
}

void DC_ReplacePathWithStrokedPath(DrawContext* c)
{
    QPen pen = c->MakePen();
    QPainterPathStroker stroker(pen);
    c->path = stroker.createStroke(c->path);
    // Pieces of the outline can overlap, and the winding rule keeps those overlaps filled.
    c->path.setFillRule(Qt::WindingFill);
}

// State ------------------------------------------------------------------------------------------

void DC_SaveState(DrawContext* c)
{
    // Two stacks move together: this one holds pen, fill and smoothing, the painter's holds
    // transform, clip and font. Saving or restoring on the painter alone would put them out of
    // step.
    c->saved.push_back(c->state);
    c->painter->save();
}

void DC_RestoreState(DrawContext* c)
{
    // An unmatched restore is ignored, which also keeps it from undoing a save made on the painter
    // by its owner.
    if (c->saved.empty())
        return;
    c->state = c->saved.back();
    c->saved.pop_back();
    c->painter->restore();
}

static QColor FromFloats(float r, float g, float b, float a)
{
    return QColor::fromRgbF(std::clamp(r, 0.f, 1.f), std::clamp(g, 0.f, 1.f), std::clamp(b, 0.f, 1.f),
                            std::clamp(a, 0.f, 1.f));
}

void DC_SetStrokeColour(DrawContext* c, float r, float g, float b, float a) { c->state.stroke = FromFloats(r, g, b, a); }
void DC_SetFillColour(DrawContext* c, float r, float g, float b, float a) { c->state.fill = FromFloats(r, g, b, a); }
void DC_SetLineWidth(DrawContext* c, double width) { c->state.width = width; }

void DC_SetLineCap(DrawContext* c, int cap)
{
    c->state.cap = cap == 1 ? Qt::RoundCap : cap == 2 ? Qt::SquareCap : Qt::FlatCap;
}

void DC_SetLineJoin(DrawContext* c, int join)
{
    c->state.join = join == 1 ? Qt::RoundJoin : join == 2 ? Qt::BevelJoin : Qt::MiterJoin;
}

void DC_SetLineDash(DrawContext* c, double phase, const double* lengths, int count)
{
    // A count of 0 or less empties the list, which makes lines solid again.
    c->state.dash.assign(lengths, lengths + std::max(count, 0));
    c->state.dashPhase = phase;
}

int DC_GetLineDash(DrawContext* c, double* lengths, int max)
{
    int n = static_cast<int>(c->state.dash.size());
    for (int i = 0; i < n && i < max; ++i)
        lengths[i] = c->state.dash[i];
    // Returns the full number of lengths even when fewer were copied, so a result above max tells
    // the caller that the array was too short.
    return n;
}

// Acts on the painter at once, while the current path keeps untransformed points. Points added
// before the call are therefore scaled too when the path is painted.
void DC_ScaleCTM(DrawContext* c, double sx, double sy) { c->painter->scale(sx, sy); }
void DC_TranslateCTM(DrawContext* c, double tx, double ty) { c->painter->translate(tx, ty); }
void DC_SetAllowsAntialiasing(DrawContext* c, bool allow) { c->state.allowAntialias = allow; }
void DC_SetShouldAntialias(DrawContext* c, bool on) { c->state.antialias = on; }
bool DC_ShouldAntialias(DrawContext* c) { return c->state.allowAntialias && c->state.antialias; }
void DC_SetShouldSmoothFonts(DrawContext* c, bool on) { c->state.smoothFonts = on; }
bool DC_ShouldSmoothFonts(DrawContext* c) { return c->state.smoothFonts; }

// Painting ---------------------------------------------------------------------------------------

void DC_DrawPath(DrawContext* c, int mode)
{
    c->ApplyHints();
    QPainterPath path = c->path;
    if (mode == DrawFill || mode == DrawEOFill || mode == DrawFillStroke || mode == DrawEOFillStroke) {
        path.setFillRule(mode == DrawEOFill || mode == DrawEOFillStroke ? Qt::OddEvenFill : Qt::WindingFill);
        // The fill goes first so that the outline lies on top of it.
        c->painter->fillPath(path, QBrush(c->state.fill));
    }
    if (mode == DrawStroke || mode == DrawFillStroke || mode == DrawEOFillStroke)
        c->painter->strokePath(path, c->MakePen());
    c->Consume();
}

void DC_StrokePath(DrawContext* c) { DC_DrawPath(c, DrawStroke); }
void DC_FillPath(DrawContext* c, bool evenOdd) { DC_DrawPath(c, evenOdd ? DrawEOFill : DrawFill); }

void DC_Clip(DrawContext* c, bool evenOdd)
{
    QPainterPath path = c->path;
    path.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    // A new clip can only narrow an existing one; to widen it again, restore a state saved before.
    if (c->painter->hasClipping())
        c->painter->setClipPath(path, Qt::IntersectClip);
    else
        c->painter->setClipPath(path, Qt::ReplaceClip);
    c->Consume();
}

void DC_DrawAxialShading(DrawContext* c, double x1, double y1, double x2, double y2, ShadingFunction shade,
                         const void* data)
{
    double dx = x2 - x1, dy = y2 - y1, len = std::hypot(dx, dy);
    if (len == 0)
        return;
    // Without extension the shading covers only the band between the normals at both ends.
    const double far = 1e6;
    // The band reaches a million units to both sides of the axis. For an axis from 0, 0 to 10, 0
    // it spans x from 0 to 10 and y from -1000000 to 1000000.
    double nx = -dy / len * far, ny = dx / len * far;
    QPolygonF band;
    band << QPointF(x1 + nx, y1 + ny) << QPointF(x2 + nx, y2 + ny) << QPointF(x2 - nx, y2 - ny)
         << QPointF(x1 - nx, y1 - ny);
    QLinearGradient gradient(x1, y1, x2, y2);
    const int samples = 64;
    // Samples the function at 65 evenly spaced stops including both ends, with i = 32 giving 0.5;
    // Qt blends between them. The function must fill all four components.
    for (int i = 0; i <= samples; ++i) {
        float rgba[4];
        double t = double(i) / samples;
        shade(t, rgba, data);
        gradient.setColorAt(t, FromFloats(rgba[0], rgba[1], rgba[2], rgba[3]));
    }
    c->ApplyHints();
    c->painter->setPen(Qt::NoPen);
    c->painter->setBrush(gradient);
    c->painter->drawPolygon(band);
    c->painter->setBrush(Qt::NoBrush);
}

void DC_SelectFont(DrawContext* c, const char16_t* face, int faceLength, int pixelSize)
{
    QFont font(QString::fromUtf16(face, faceLength));
    // Qt rejects pixel sizes of 0 or less, so the smallest is 1.
    font.setPixelSize(std::max(pixelSize, 1));
    c->painter->setFont(font);
}

void DC_ShowText(DrawContext* c, const char16_t* text, int length, double x, double y)
{
    c->ApplyHints();
    // Qt draws text in the pen's colour, so the fill colour is put into the pen. The point given
    // is the left end of the baseline.
    c->painter->setPen(c->state.fill);
    c->painter->drawText(QPointF(x, y), QString::fromUtf16(text, length));
}

void DC_DrawRgbImage(DrawContext* c, const unsigned char* rgb, int width, int height, double x, double y, double w,
                     double h)
{
    if (!c || !c->painter || !rgb || width <= 0 || height <= 0)
        return;
    // The image wraps the caller's bytes without copying. The row length is given because the rows
    // are packed: 5 pixels take 15 bytes, where Qt would assume rows padded to a multiple of 4.
    const QImage image(rgb, width, height, 3 * width, QImage::Format_RGB888);
    // Saving around the drawing keeps the smooth scaling hint from staying on for later calls.
    c->painter->save();
    c->painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    c->painter->drawImage(QRectF(x, y, w, h), image);
    c->painter->restore();
}
