// Draws the pictures of the keypad palette and of the clef and symbol dialogs into the build's
// resources (PNG files named as the program looks them up): the music symbols come from the
// program's symbol font, the key, tab and voice backgrounds are drawn here. Nothing is random, so
// every run writes the same pictures.
//   glyphimages <symbol font> <sans bold font> <output folder>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRawFont>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Character codes of the symbol font (the renderer's glyph table).
enum Sym : char16_t {
    // These codes go through the font's own character map, so a font laid out differently would
    // draw wrong pictures unnoticed; glyph() stops the run only when a character is absent.
    HeadBlack = 65, HeadHalf = 67, HeadWhole = 69, HeadBreve = 70, HeadCross = 71,
    Sharp = 35, Flat = 36, DoubleSharp = 37, DoubleFlat = 38, Natural = 39, NaturalSharp = 40, NaturalFlat = 41,
    ClefG = 93, ClefC = 92, ClefF = 91, ClefTab6 = 107, ClefTab4 = 108,
    Dot = 46, Accent = 116, Tenuto = 120, Stopped = 119, UpBow = 122, DownBow = 121, Fermata = 118,
    Marcato = 113, Staccatissimo = 115, Harmonic = 111,
    RestWhole = 45, RestQuarter = 48,
    Flag8 = 98, Flag16 = 100, Flag32 = 102, Flag64 = 104, Flag128 = 106,
    Eight = 78, Fifteen = 79,
    PedalDown = 161, PedalUp = 162, Prall = 169, Mordent = 170, Turn = 172, ReverseTurn = 174, Coda = 176,
    Segno = 177,
};

const QColor Ink(0, 0, 0);
const QColor Context(138, 138, 138);   // the note a mark stands on
const QColor Strike(200, 16, 46);      // the "no ..." keys
const QColor Label(64, 64, 64);

// Loaded in main before anything is drawn. Music's pixel size has to match the staff space of the
// figure being built, because its outlines are taken at that size while lines and gaps are
// computed from s.
QRawFont Music, Sans;

// One picture as filled paths in page order; drawn centred on its canvas.
struct Figure {
    // Later parts cover earlier ones. Several callers move parts.back() right after glyph(), so
    // nothing may be added between the two calls.
    std::vector<std::pair<QPainterPath, QColor>> parts;
    // Key, Clef and Symbol replace this default with the staff space that Music is set to at that
    // time.
    double s = 5.0;   // the staff space in pixels

    // The symbol with its origin at (x, y); k scales it.
    QRectF glyph(char16_t code, double x, double y, const QColor& c = Ink, double k = 1.0)
    {
        // Index 0 is a font's "missing character" glyph, so it ends the run instead of putting an
        // empty box into a picture.
        const QList<quint32> ids = Music.glyphIndexesForString(QString(QChar(code)));
        if (ids.isEmpty() || ids[0] == 0) {
            std::fprintf(stderr, "glyphimages: the symbol font has no character %d\n", int(code));
            std::exit(1);
        }
        QPainterPath p = Music.pathForGlyph(ids[0]);
        // The scale acts on the outline first and the shift afterwards, so x and y are not
        // multiplied by k: with k 1.5 and x 10, an outline point at 2 lands at 13.
        QTransform t;
        t.translate(x, y);
        t.scale(k, k);
        p = t.map(p);
        parts.push_back({p, c});
        return p.boundingRect();
    }
    // The symbol placed so that its ink's left and top edges lie at (left, top).
    QRectF glyphAt(char16_t code, double left, double top, const QColor& c = Ink, double k = 1.0)
    {
        // Draws at the origin to learn where the ink lies relative to it, then shifts that same
        // part by the difference.
        const QRectF b = glyph(code, 0, 0, c, k);
        parts.back().first.translate(left - b.left(), top - b.top());
        return parts.back().first.boundingRect();
    }
    void line(double x1, double y1, double x2, double y2, double width, const QColor& c = Ink)
    {
        QPainterPath p;
        p.moveTo(x1, y1);
        p.lineTo(x2, y2);
        // Render fills paths and strokes nothing, so a line has to become the outline of its
        // stroke. Flat caps end it exactly at the given points, with nothing added to its length.
        QPainterPathStroker st;
        st.setWidth(width);
        st.setCapStyle(Qt::FlatCap);
        parts.push_back({st.createStroke(p), c});
    }
    void fill(const QPainterPath& p, const QColor& c = Ink) { parts.push_back({p, c}); }
    void text(const QString& t, double x, double baseline, const QColor& c = Label)
    {
        // Each character becomes a part of its own, and the pen moves on by the font's advance
        // width.
        double pen = x;
        for (quint32 id : Sans.glyphIndexesForString(t)) {
            QPainterPath p = Sans.pathForGlyph(id);
            p.translate(pen, baseline);
            parts.push_back({p, c});
            pen += Sans.advancesForGlyphIndexes(QList<quint32>{id}).value(0).x();
        }
    }
    // The one-pixel floor decides at both staff spaces used here: 0.13 × 6 is 0.78 and 0.13 × 7 is
    // 0.91, so both give 1.
    double stemWidth() const { return std::max(1.0, 0.13 * s); }

    // A note head with an upward stem on its right; gives the stem's top and its left edge.
    QPointF note(char16_t head, double x, double y, double stemSpaces, const QColor& c = Ink, double k = 1.0)
    {
        const QRectF h = glyph(head, x, y, c, k);
        // The stem thins with the head only down to three quarters: a head at 0.65 still gets a
        // stem of 0.75 pixel, not 0.65.
        const double w = stemWidth() * std::max(k, 0.75);
        // line() centres its stroke, so half the width is taken off to bring the stem's right edge
        // flush with the head's.
        const double sx = h.right() - w / 2;
        // y grows downwards, so the top is a subtraction. Length follows k too: 3.3 spaces of 6
        // pixels is 19.8, but 12.87 for a head at 0.65.
        const double top = y - stemSpaces * s * k;
        line(sx, y - 0.15 * s * k, sx, top, w, c);
        return {sx - w / 2, top};
    }
    void flag(char16_t code, QPointF stemTop, const QColor& c = Ink, double k = 1.0)
    {
        // Placed by its ink's corner, so a flag starts on the stem's left edge and overlaps the
        // stem, leaving no gap.
        glyphAt(code, stemTop.x(), stemTop.y(), c, k);
    }
    void staff(double left, double right, double top, int lines, const QColor& c = Ink)
    {
        // Line i lies i spaces below top, so the bottom line of a five-line staff is at top + 4 *
        // s.
        for (int i = 0; i < lines; ++i)
            line(left, top + i * s, right, top + i * s, std::max(1.0, 0.1 * s), c);
    }
};

// A music pixel size that gives a staff space of s pixels: the font's space is 6 × 19 / (72 × 24)
// of its em.
double PixelSizeFor(double s) { return s * 72.0 * 24.0 / (6.0 * 19.0); }

QImage Render(const Figure& f, int w, int h)
{
    // Uniting with a null rectangle gives back the other one, so the first part sets the box and
    // the origin is not drawn into it. Callers may therefore place figures anywhere.
    QRectF box;
    for (const auto& [p, c] : f.parts)
        box = box.united(p.boundingRect());
    QImage image(w, h, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter g(&image);
    g.setRenderHint(QPainter::Antialiasing, true);
    // With no pen, shapes keep exactly the size of their paths.
    g.setPen(Qt::NoPen);
    // A figure too large for its canvas is made smaller to fit, with a pixel to spare each side.
    const double k = std::min({1.0, (w - 2) / box.width(), (h - 2) / box.height()});
    // Whole pixels, so that the straight strokes stay sharp.
    g.translate(std::round((w - k * box.width()) / 2 - k * box.left()),
                std::round((h - k * box.height()) / 2 - k * box.top()));
    // Scaling comes after the shift so that the shift counts in image pixels, which is why the
    // centring above uses k times the box. For a box from 0 to 40 on a canvas 26 wide, with width
    // the tighter limit, k is 24 / 40 = 0.6 and the shift is (26 - 24) / 2 = 1.
    g.scale(k, k);
    for (const auto& [p, c] : f.parts) {
        g.setBrush(c);
        g.drawPath(p);
    }
    return image;
}

// Set by main, which also creates the folder, before the first Save.
QString OutDir;
int Written = 0;

void Save(const QString& name, const QImage& image)
{
    const QString file = OutDir + QLatin1Char('/') + name + QStringLiteral(".png");
    // The first failed write ends the whole run; pictures saved before it stay in the folder.
    if (!image.save(file, "PNG")) {
        std::fprintf(stderr, "glyphimages: cannot write %s\n", qPrintable(file));
        std::exit(1);
    }
    ++Written;
}

// ---- keypad glyphs (centred on keys of 28 points)

constexpr int GlyphSize = 26;
// main loads Music at the size for this staff space, and KeypadGlyphs has to run while that size
// is set.
constexpr double KeySpace = 6.0;

void Key(const QString& name, const std::function<void(Figure&)>& draw, int w = GlyphSize, int h = GlyphSize)
{
    // The drawing function runs at once, on a fresh figure, so its captures need to live only for
    // this call.
    Figure f;
    f.s = KeySpace;
    draw(f);
    Save(QStringLiteral("keypad_") + name, Render(f, w, h));
}

// A flagged note value: 0 crotchet, 1 quaver ... 5 semihemidemisemiquaver.
void FlaggedNote(Figure& f, int flags, const QColor& c = Ink, double k = 1.0)
{
    // Indexed by the number of flags, at most 5; entry 0 is a placeholder that the tests for flags
    // > 0 keep from being drawn.
    static const char16_t codes[] = {0, Flag8, Flag16, Flag32, Flag64, Flag128};
    double stem = 3.3;
    if (flags > 0) {
        // the stem reaches far enough that the flags end above the head
        const QRectF b = f.glyph(codes[flags], 0, 0, c, k);
        // The flag was added only to be measured and must go again, or it would remain in the
        // picture at the origin.
        f.parts.pop_back();
        // Height is turned back into spaces of the scaled note, the unit note() expects. A flag 18
        // pixels high at s 6 and k 1 needs 18 / 6 + 1.6 = 4.6 spaces, more than the usual 3.3.
        stem = std::max(stem, b.height() / (f.s * k) + 1.6);
    }
    const QPointF top = f.note(HeadBlack, 0, 0, stem, c, k);
    if (flags > 0)
        f.flag(codes[flags], top, c, k);
}

// The mark above a grey note head (how an articulation reads on its own key).
void MarkOverHead(Figure& f, char16_t mark)
{
    // The mark is added second because the shift below moves the last part. It centres the mark on
    // the head and leaves 0.6 space between the mark's bottom and the head's top.
    const QRectF h = f.glyph(HeadBlack, 0, 0, Context);
    const QRectF m = f.glyph(mark, 0, 0);
    f.parts.back().first.translate(h.center().x() - m.center().x(), h.top() - 0.6 * f.s - m.bottom());
}

void StrikeThrough(Figure& f)
{
    // The box covers what has been drawn so far, so the strike has to be the last step of a
    // figure.
    QRectF box;
    for (const auto& [p, c] : f.parts)
        box = box.united(p.boundingRect());
    box.adjust(-2, -2, 2, 2);
    f.line(box.left(), box.bottom(), box.right(), box.top(), 1.6, Strike);
}

// Two or three quavers under one beam; `dark` is the note the key stands for (-1 none).
void BeamedNotes(Figure& f, int count, int dark)
{
    // The gap is measured between head origins, and the beam's thickness is taken downwards from
    // the stem tops.
    const double gap = 2.2 * f.s, beam = 0.5 * f.s;
    double beamLeft = 0, beamRight = 0, top = 0;
    for (int i = 0; i < count; ++i) {
        const QPointF t = f.note(HeadBlack, i * gap, 0, 3.3, i == dark ? Ink : Context);
        if (i == 0)
            beamLeft = t.x();
        // The width equals the one note() uses at k 1, so the beam ends flush with the last stem's
        // right edge.
        beamRight = t.x() + f.stemWidth();
        // Heads share one row and one stem length, so the top of any stem serves for the beam.
        top = t.y();
    }
    QPainterPath p;
    p.addRect(QRectF(beamLeft, top, beamRight - beamLeft, beam));
    f.fill(p, Ink);
}

QPainterPath Arrow(double x1, double x2, double y, double head)
{
    QPainterPath p;
    // Only the head of the arrow is built here, with its tip at x2; x1 gives nothing but the
    // direction. Arrow(12, 1.5, 0, 4) points left, with its tip at 1.5 and its back at 5.5.
    const double dir = x2 > x1 ? 1 : -1;
    p.moveTo(x2, y);
    p.lineTo(x2 - dir * head, y - head * 0.8);
    p.lineTo(x2 - dir * head, y + head * 0.8);
    p.closeSubpath();
    return p;
}

void KeypadGlyphs()
{
    // The order matters: a name's index is the number of flags passed to FlaggedNote.
    const char* notes[] = {"crotchet", "quaver", "semiquaver", "demisemiquaver", "hemidemisemiquaver",
                           "semihemidemisemiquaver"};
    for (int i = 0; i < 6; ++i)
        Key(QString::fromLatin1(notes[i]), [i](Figure& f) { FlaggedNote(f, i); });
    Key("minim", [](Figure& f) { f.note(HeadHalf, 0, 0, 3.3); });
    Key("semib", [](Figure& f) { f.glyph(HeadWhole, 0, 0); });
    Key("breve", [](Figure& f) { f.glyph(HeadBreve, 0, 0); });
    Key("barrest", [](Figure& f) {
        // a whole-bar rest hanging from its line, between two bar lines
        const QRectF r = f.glyph(RestWhole, 0, 0);
        // The rest's top edge is the line it hangs from, so the line is placed from the ink, not
        // from the glyph's origin.
        const double y = r.top();
        f.line(r.left() - 1.2 * f.s, y, r.right() + 1.2 * f.s, y, 1.0);
        f.line(r.left() - 1.2 * f.s, y - 1.5 * f.s, r.left() - 1.2 * f.s, y + 1.5 * f.s, 1.0);
        f.line(r.right() + 1.2 * f.s, y - 1.5 * f.s, r.right() + 1.2 * f.s, y + 1.5 * f.s, 1.0);
    });
    for (int n = 1; n <= 3; ++n) {
        // Entry 0 is unused because n starts at 1. The dots are enlarged by 1.5, but their
        // distance stays 0.9 space, 5.4 pixels.
        const char* name[] = {"", "dot", "doubledot", "tripledot"};
        Key(name[n], [n](Figure& f) {
            for (int i = 0; i < n; ++i)
                f.glyph(Dot, i * 0.9 * f.s, 0, Ink, 1.5);
        });
    }
    const std::pair<const char*, char16_t> marks[] = {
        {"accent", Accent}, {"tenuto", Tenuto}, {"staccato", Dot}, {"pause", Fermata}, {"marcato", Marcato},
        {"staccatissimo", Staccatissimo}, {"plus", Stopped}, {"upbow", UpBow}, {"downbow", DownBow},
        {"harmoniccircle", Harmonic}};
    // The init capture copies the code because a structured binding cannot be captured directly
    // before C++20.
    for (const auto& [name, code] : marks)
        Key(name, [code = code](Figure& f) { MarkOverHead(f, code); });
    Key("noarticulation", [](Figure& f) {
        MarkOverHead(f, Accent);
        StrikeThrough(f);
    });
    const std::pair<const char*, char16_t> accidentals[] = {
        {"natural", Natural}, {"sharp", Sharp}, {"flat", Flat}, {"doublesharp", DoubleSharp},
        {"doubleflat", DoubleFlat}, {"naturalsharp", NaturalSharp}, {"naturalflat", NaturalFlat}};
    for (const auto& [name, code] : accidentals)
        Key(name, [code = code](Figure& f) { f.glyph(code, 0, 0); });
    Key("noaccidental", [](Figure& f) {
        f.glyph(Sharp, 0, 0);
        StrikeThrough(f);
    });
    Key("startbeam", [](Figure& f) { BeamedNotes(f, 2, 0); });
    Key("midbeam", [](Figure& f) { BeamedNotes(f, 3, 1); });
    Key("nobeam", [](Figure& f) {
        FlaggedNote(f, 1);
        const QPointF t = f.note(HeadBlack, 2.4 * f.s, 0, 3.3, Context);
        f.flag(Flag8, t, Context);
    });
    Key("tie", [](Figure& f) {
        const QRectF a = f.glyph(HeadBlack, 0, 0);
        const QRectF b = f.glyph(HeadBlack, 3.0 * f.s, 0);
        // a tie below the heads, thick in the middle
        QPainterPath p;
        // The tie's ends lie under the middle of each head, 0.4 space below the ink.
        const double y = a.bottom() + 0.4 * f.s, x1 = a.center().x(), x2 = b.center().x();
        p.moveTo(x1, y);
        // The way out bends deeper than the way back, so the shape tapers to a point at both ends.
        // Halfway, a curve reaches three quarters of its control depth: 0.75 × (1.3 - 0.9) = 0.3
        // space, or 1.8 pixels.
        p.cubicTo(x1 + f.s, y + 1.3 * f.s, x2 - f.s, y + 1.3 * f.s, x2, y);
        p.cubicTo(x2 - f.s, y + 0.9 * f.s, x1 + f.s, y + 0.9 * f.s, x1, y);
        f.fill(p);
    });
    Key("rest", [](Figure& f) { f.glyph(RestQuarter, 0, 0); });
    Key("flipstem", [](Figure& f) {
        const QRectF h = f.glyph(HeadBlack, 0, 0);
        const double w = f.stemWidth();
        // The current stem is black and the one it would flip to is grey; both are inset by half
        // their width so that their outer edges meet the head's sides.
        f.line(h.right() - w / 2, -0.15 * f.s, h.right() - w / 2, -3.0 * f.s, w);
        f.line(h.left() + w / 2, 0.15 * f.s, h.left() + w / 2, 3.0 * f.s, w, Context);
        const double ax = h.right() + 0.9 * f.s;
        // The shaft runs to 1.2 spaces, just past the base of the tip at 1.1, so no seam shows
        // between them.
        f.line(ax, -1.6 * f.s, ax, 1.2 * f.s, 1.0, Context);
        QPainterPath tip;
        tip.moveTo(ax, 2.0 * f.s);
        tip.lineTo(ax - 0.45 * f.s, 1.1 * f.s);
        tip.lineTo(ax + 0.45 * f.s, 1.1 * f.s);
        tip.closeSubpath();
        f.fill(tip, Context);
    });
    Key("togglecuesize", [](Figure& f) {
        // a small note beside one of the normal size
        FlaggedNote(f, 0, Context);
        // The factor shrinks head and stem together, so this note is also shorter than its grey
        // neighbour.
        f.note(HeadBlack, 1.8 * f.s, 0, 3.3, Ink, 0.65);
    });
    Key("appoggiatura_option2", [](Figure& f) {
        // a small quaver with the slash through its stem and flag
        const double k = 0.75;
        const QPointF t = f.note(HeadBlack, 0, 0, 3.3, Ink, k);
        f.flag(Flag8, t, Ink, k);
        // The offsets start from the stem's top left corner, and the slash rises from left to
        // right.
        f.line(t.x() - 0.9 * f.s, t.y() + 2.2 * f.s, t.x() + 1.4 * f.s, t.y() + 0.6 * f.s, 1.0);
    });
    Key("crossnotehead", [](Figure& f) { f.note(HeadCross, 0, 0, 3.3); });
    Key("escape", [](Figure& f) { f.text(QStringLiteral("Esc"), 0, 0, Ink); });
    Key("palettechange1", [](Figure& f) {
        // back to the first tab: an arrow to the left onto a bar
        f.line(0, -4, 0, 4, 1.4);
        f.line(2, 0, 12, 0, 1.4);
        f.fill(Arrow(12, 1.5, 0, 4));
    });
    Key("palettechange_next", [](Figure& f) {
        f.line(0, 0, 10, 0, 1.4);
        f.fill(Arrow(0, 13, 0, 4));
    });
    // the labels of the tab and voice buttons (20 x 18)
    for (int t = 1; t <= 5; ++t)
        Key(QStringLiteral("tab%1_grey").arg(t), [t](Figure& f) { f.text(QString::number(t), 0, 0); }, 16, 14);
    for (int v = 1; v <= 4; ++v)
        Key(QStringLiteral("voice%1_off").arg(v), [v](Figure& f) { f.text(QString::number(v), 0, 0); }, 16, 14);
}

// ---- backgrounds

const QColor VoiceLight[4] = {QColor(170, 200, 250), QColor(170, 225, 170), QColor(255, 210, 150),
                              QColor(245, 175, 220)};
// Runs parallel to VoiceLight: index v belongs to voice v + 1, as in the file names.
const QColor VoiceDark[4] = {QColor(60, 110, 200), QColor(60, 150, 60), QColor(220, 130, 30), QColor(200, 80, 160)};

QImage Panel(int w, int h, const QColor& top, const QColor& bottom, const QColor& border, double radius,
             bool roundLeft = true, bool roundRight = true)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter g(&image);
    g.setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel inset puts the one-pixel border on whole pixels: at width 28 the path runs
    // from 0.5 to 27.5 and the pen covers columns 0 and 27 fully, not two half-tinted ones.
    const QRectF r(0.5, 0.5, w - 1.0, h - 1.0);
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    // square corners on a side that meets the next tab
    if (!roundLeft)
        p = p.united([&] { QPainterPath q; q.addRect(QRectF(r.left(), r.top(), r.width() / 2, r.height())); return q; }());
    // Adding a plain rectangle over the right half squares both corners there and leaves the left
    // half as it was.
    if (!roundRight)
        p = p.united([&] { QPainterPath q; q.addRect(QRectF(r.center().x(), r.top(), r.width() / 2, r.height())); return q; }());
    QLinearGradient shade(0, 0, 0, h);
    shade.setColorAt(0, top);
    shade.setColorAt(1, bottom);
    g.setBrush(shade);
    g.setPen(QPen(border, 1.0));
    // Overlapping pieces are merged first, so that the pen follows the outer edge alone.
    g.drawPath(p.simplified());
    return image;
}

void Backgrounds()
{
    // The shape's text goes into the file name, empty for a single key: numpad_gray,
    // numpad_hz_gray, numpad_vt_voice1.
    const struct { const char* shape; int w, h; } keys[] = {{"", 28, 28}, {"hz_", 56, 28}, {"vt_", 28, 56}};
    for (const auto& k : keys) {
        Save(QStringLiteral("numpad_%1gray").arg(QLatin1String(k.shape)),
             Panel(k.w, k.h, QColor(248, 248, 248), QColor(214, 214, 214), QColor(140, 140, 140), 4));
        for (int v = 0; v < 4; ++v)
            Save(QStringLiteral("numpad_%1voice%2").arg(QLatin1String(k.shape)).arg(v + 1),
                 Panel(k.w, k.h, VoiceLight[v], VoiceLight[v].darker(115), VoiceDark[v], 4));
    }
    // Only the outer ends of the row are rounded; the middle tab is square on both sides so that
    // neighbours join without notches.
    const struct { const char* part; bool left, right; } tabs[] = {{"left", true, false}, {"mid", false, false},
                                                                    {"right", false, true}};
    for (const auto& t : tabs) {
        const QString base = QStringLiteral("tab_%1_").arg(QLatin1String(t.part));
        Save(base + "gray", Panel(20, 18, QColor(215, 215, 215), QColor(190, 190, 190), QColor(130, 130, 130), 4, t.left, t.right));
        Save(base + "light", Panel(20, 18, QColor(255, 245, 190), QColor(240, 215, 120), QColor(150, 130, 60), 4, t.left, t.right));
        Save(base + "on", Panel(20, 18, QColor(255, 255, 255), QColor(235, 235, 235), QColor(70, 70, 70), 4, t.left, t.right));
    }
    for (int v = 0; v < 4; ++v) {
        QImage off = Panel(20, 18, QColor(245, 245, 245), QColor(215, 215, 215), QColor(140, 140, 140), 3);
        {
            // The inner block ends the painter before the image is saved. The strip takes columns
            // 3 to 16 of rows 14 and 15, in the voice's dark colour.
            QPainter g(&off);
            g.fillRect(QRect(3, 14, 14, 2), VoiceDark[v]);
        }
        Save(QStringLiteral("voice_%1_off").arg(v + 1), off);
        Save(QStringLiteral("voice_%1_on").arg(v + 1), Panel(20, 18, VoiceLight[v], VoiceDark[v], VoiceDark[v].darker(130), 3));
    }
    // the layout switch: a small box with an arrow out of it
    QImage sw(9, 9, QImage::Format_ARGB32);
    sw.fill(Qt::transparent);
    {
        // Scoped so that painting is finished before Save reads the image.
        QPainter g(&sw);
        g.setRenderHint(QPainter::Antialiasing, true);
        g.setPen(QPen(QColor(90, 90, 90), 1.0));
        g.setBrush(QColor(235, 235, 235));
        g.drawRect(QRectF(0.5, 0.5, 8, 8));
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(40, 40, 40));
        QPainterPath p;
        p.moveTo(2, 2);
        p.lineTo(7, 4.5);
        p.lineTo(2, 7);
        p.closeSubpath();
        g.drawPath(p);
    }
    // This picture bypasses Key, so the prefix that Key would add is written out.
    Save(QStringLiteral("keypad_toggleextended"), sw);
}

// ---- clef and symbol dialogs

constexpr double DialogSpace = 7.0;

void Clef(const QString& name, char16_t clef, int line, int lines, int octave = 0)
{
    // line counts from the bottom line (1); octave: +8, -8, +15
    Figure f;
    f.s = DialogSpace;
    const double top = 0;
    f.staff(0, 8.0 * f.s, top, lines);
    const double y = top + (lines - line) * f.s;
    // The tab clefs ignore the line argument and put their origin on the bottom line, 35 pixels
    // down for six lines.
    const QRectF c = f.glyph(clef, 1.5 * f.s, clef == ClefTab6 || clef == ClefTab4 ? top + (lines - 1) * f.s : y);
    if (octave) {
        // Size and sign are separate choices: 15 picks its own mark and other values the 8, while
        // the sign tells whether it goes above or below the clef.
        const char16_t mark = octave == 15 ? Fifteen : Eight;
        const QRectF m = f.glyph(mark, 0, 0);
        const double mx = c.center().x() - m.center().x();
        // The mark was drawn at the origin only to be measured; this leaves 0.2 space between its
        // ink and the clef's.
        const double my = octave > 0 ? c.top() - 0.2 * f.s - m.bottom() : c.bottom() + 0.2 * f.s - m.top();
        f.parts.back().first.translate(mx, my);
    }
    // If an octave mark makes the figure higher than 62 pixels, Render shrinks staff and clef
    // along with it.
    Save(name, Render(f, 72, 64));
}

void ClefImages()
{
    Clef("clef_treble", ClefG, 2, 5);
    Clef("clef_alto", ClefC, 3, 5);
    Clef("clef_tenor", ClefC, 4, 5);
    Clef("clef_bass", ClefF, 4, 5);
    Clef("clef_trebleup15", ClefG, 2, 5, 15);
    Clef("clef_trebleup8", ClefG, 2, 5, 8);
    Clef("clef_trebledown8", ClefG, 2, 5, -8);
    Clef("clef_frenchtreble", ClefG, 1, 5);
    Clef("clef_soprano", ClefC, 1, 5);
    Clef("clef_mezzosoprano", ClefC, 2, 5);
    Clef("clef_tenordown8", ClefC, 4, 5, -8);
    Clef("clef_bassup8", ClefF, 4, 5, 8);
    Clef("clef_bassdown8", ClefF, 4, 5, -8);
    Clef("clef_baritone", ClefF, 3, 5);
    // The 0 given as line for the two tab clefs has no effect.
    Clef("clef_tab6", ClefTab6, 0, 6);
    Clef("clef_tab4", ClefTab4, 0, 4);
    // the percussion clef: two thick upright bars over the middle three lines
    Figure f;
    f.s = DialogSpace;
    f.staff(0, 8.0 * f.s, 0, 5);
    QPainterPath bars;
    // From the second to the fourth line, 7 to 21 pixels down. The bars are 0.45 space wide and
    // the gap between them, 2.05 to 2.5, is the same.
    bars.addRect(QRectF(1.6 * f.s, 1.0 * f.s, 0.45 * f.s, 2.0 * f.s));
    bars.addRect(QRectF(2.5 * f.s, 1.0 * f.s, 0.45 * f.s, 2.0 * f.s));
    f.fill(bars);
    Save(QStringLiteral("clef_percussion"), Render(f, 72, 64));
}

void Symbol(const QString& name, const std::function<void(Figure&)>& draw)
{
    Figure f;
    // Glyph factors differ from symbol to symbol below, but strokes and gaps still count in this
    // common space.
    f.s = DialogSpace;
    draw(f);
    Save(name, Render(f, 64, 48));
}

void SymbolImages()
{
    Symbol("segno", [](Figure& f) { f.glyph(Segno, 0, 0, Ink, 1.2); });
    Symbol("coda", [](Figure& f) { f.glyph(Coda, 0, 0, Ink, 1.4); });
    Symbol("tremelo", [](Figure& f) {
        // three tremolo strokes across the stem of a minim
        const QPointF t = f.note(HeadHalf, 0, 0, 3.5);
        // The strokes start 0.9, 1.65 and 2.4 spaces below the stem's top. Each is 0.4 thick,
        // leaving 0.35 between them, and the lowest ends at 3.15, still on the stem, which reaches
        // down to 3.35.
        for (int i = 0; i < 3; ++i) {
            const double y = t.y() + (0.9 + 0.75 * i) * f.s;
            QPainterPath p;
            p.moveTo(t.x() - 0.8 * f.s, y + 0.35 * f.s);
            p.lineTo(t.x() + 0.9 * f.s, y - 0.15 * f.s);
            p.lineTo(t.x() + 0.9 * f.s, y - 0.15 * f.s + 0.4 * f.s);
            p.lineTo(t.x() - 0.8 * f.s, y + 0.35 * f.s + 0.4 * f.s);
            p.closeSubpath();
            f.fill(p);
        }
    });
    Symbol("mordentu", [](Figure& f) { f.glyph(Prall, 0, 0, Ink, 1.8); });
    Symbol("mordentl", [](Figure& f) { f.glyph(Mordent, 0, 0, Ink, 1.8); });
    Symbol("turn", [](Figure& f) { f.glyph(Turn, 0, 0, Ink, 1.6); });
    Symbol("turni", [](Figure& f) { f.glyph(ReverseTurn, 0, 0, Ink, 1.6); });
    Symbol("pedalon", [](Figure& f) { f.glyph(PedalDown, 0, 0); });
    Symbol("pedaloff", [](Figure& f) { f.glyph(PedalUp, 0, 0, Ink, 1.5); });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: glyphimages <symbol font> <sans bold font> <output folder>\n");
        return 2;
    }
    // Qt's font classes need the application object, so it is created before the fonts are loaded.
    QGuiApplication app(argc, argv);
    OutDir = QString::fromLocal8Bit(argv[3]);
    // Creates missing parent folders too. The result is not looked at here; a folder that cannot
    // be written to stops the run at the first Save.
    QDir().mkpath(OutDir);
    // Six pixels a space asks for a font size of about 90.9 pixels. Hinting is off so that
    // outlines keep their true proportions.
    Music.loadFromFile(QString::fromLocal8Bit(argv[1]), PixelSizeFor(KeySpace), QFont::PreferNoHinting);
    Sans.loadFromFile(QString::fromLocal8Bit(argv[2]), 11, QFont::PreferNoHinting);
    // loadFromFile returns nothing, so validity is the way to learn that a font failed to load.
    if (!Music.isValid() || !Sans.isValid()) {
        std::fprintf(stderr, "glyphimages: cannot read the fonts %s and %s\n", argv[1], argv[2]);
        return 1;
    }
    KeypadGlyphs();
    Backgrounds();
    // Has to come after the keypad pictures and before the dialog ones: the font goes to about
    // 106.1 pixels, which matches the 7-pixel space that Clef and Symbol use. Backgrounds uses
    // neither font.
    Music.setPixelSize(PixelSizeFor(DialogSpace));
    ClefImages();
    SymbolImages();
    std::printf("glyphimages: %d pictures in %s\n", Written, qPrintable(OutDir));
    return 0;
}
