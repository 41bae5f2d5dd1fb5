/*
 * Draws an editable chord diagram and runs the dialog round it. The dialog's constructor fills the
 * pop-ups from the message table, takes its opening values from ChordDiagramDialogOpen and points
 * the view at ChordDialogFrame, the frame that the view's clicks and the fret box also work on.
 * Painting goes from the view through DrawChordDiagram, which calls back into a QPainter adapter.
 * The symbol and pop-up choices stay in the widgets until ok() passes them to the core.
 */
#include "desktop/ChordDiagramDialog.h"

#include "desktop/DialogLauncher.h"
#include "editor/ChordDiagram.h"
#include "editor/DialogChoices.h"
#include "platform/Colours.h"
#include "platform/Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The diagram's drawing calls on a QPainter: the core's y runs negative downwards.
class QtDiagramPainter : public ChordDiagramPainter
{
public:
    explicit QtDiagramPainter(QPainter& p) : p_(p) {}
    // The colour is only remembered here; each shape sets its own pen or brush from it. n indexes
    // the table directly, so it must be a valid entry.
    void paletteColour(int n) override
    {
        const ColourTriple c = WimpColourTable[n];
        colour_ = QColor(ColourRed(c), ColourGreen(c), ColourBlue(c));
    }
    // Both y and h change sign: y = -30 with h = -10 becomes top 30, height 10. normalized() copes
    // with a height of the other sign.
    void filledRect(int x, int y, int w, int h) override { p_.fillRect(QRect(x, -y, w, -h).normalized(), colour_); }
    void rectOutline(int x, int y, int w, int h) override
    {
        p_.setPen(colour_);
        p_.setBrush(Qt::NoBrush);
        p_.drawRect(QRect(x, -y, w, -h).normalized());
    }
    void circle(int cx, int cy, int r, int width) override
    {
        p_.setPen(QPen(colour_, width));
        p_.setBrush(Qt::NoBrush);
        p_.drawEllipse(QPoint(cx, -cy), r, r);
    }
    // Without a pen no outline widens the disc beyond r, so the width argument goes unused.
    void disc(int cx, int cy, int r, int) override
    {
        p_.setPen(Qt::NoPen);
        p_.setBrush(colour_);
        p_.drawEllipse(QPoint(cx, -cy), r, r);
    }
    void moveTo(int x, int y) override { pen_ = QPoint(x, -y); }
    // Moves pen_ on to the line's end, so that calls chain: after moveTo(10, -20), lineBy(0, -30)
    // draws from (10, 20) to (10, 50) and the next line starts there.
    void lineBy(int dx, int dy) override
    {
        p_.setPen(QPen(colour_, 2));
        const QPoint to = pen_ + QPoint(dx, -dy);
        p_.drawLine(pen_, to);
        pen_ = to;
    }
    // Takes its colour from its own palette argument and leaves colour_ as it was for the shapes
    // that follow.
    void label(int x, int y, int size, int palette, const char* text) override
    {
        const ColourTriple c = WimpColourTable[palette];
        QFont font("Times");
        // Qt accepts only pixel sizes above zero, which a very small diagram could otherwise miss.
        font.setPixelSize(std::max(size, 1));
        p_.setFont(font);
        p_.setPen(QColor(ColourRed(c), ColourGreen(c), ColourBlue(c)));
        p_.drawText(QPoint(x, y), QString::fromLatin1(text));
    }

private:
    QPainter& p_;
    QColor colour_;
    // Held in widget coordinates, with y already flipped.
    QPoint pen_;
};

// format needs exactly one int conversion. Every number adds an item, so an item's index equals
// its message number: a count of 17 gives numbers 0 to 16.
void FillFromMessages(QComboBox* box, const char* format, int count)
{
    for (int i = 0; i < count; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, format, i);
        TCHAR text[256] = {};
        getMessage(key, text, 256);
        box->addItem(QString::fromUtf16(text));
    }
}

} // namespace

ChordDiagramView::ChordDiagramView(QWidget* parent) : QWidget(parent) { setMinimumSize(120, 96); }

void ChordDiagramView::paintEvent(QPaintEvent*)
{
    if (!guitarFrame)
        return;
    QPainter p(this);
    const QRect r = rect();
    QtDiagramPainter painter(p);
    // The edges are top, left, bottom, right, with the far ones computed because QRect::bottom()
    // and right() lie one short: a 120 by 96 view gives 0, 0, 96, 120.
    DrawChordDiagram(IntRect{r.top(), r.left(), r.top() + r.height(), r.left() + r.width()}, *guitarFrame, enabled,
                     &painter);
}

void ChordDiagramView::mousePressEvent(QMouseEvent* event)
{
    if (!guitarFrame)
        return;
    const QPointF at = event->position();
    ChordDiagramHitTest(int32_t(at.x()), int32_t(at.y()), *guitarFrame);
    update();
}

ChordDiagramDialogWindowController::ChordDiagramDialogWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName("ChordDiagramDialog");
    auto* layout = new QVBoxLayout(this);
    key = new QComboBox(this);
    type = new QComboBox(this);
    bass = new QComboBox(this);
    showChordSymbol = new QCheckBox(tr("Show chord symbol"), this);
    showChordDiagram = new QCheckBox(tr("Show chord diagram"), this);
    diagram = new ChordDiagramView(this);
    fretScroll = new QSpinBox(this);
    // The diagram keeps its base fret in four bits.
    fretScroll->setRange(0, 15);
    for (QWidget* w : std::initializer_list<QWidget*>{key, type, bass, showChordSymbol, showChordDiagram, diagram, fretScroll})
        layout->addWidget(w);
    auto* buttons = new QHBoxLayout;
    cancel = new QPushButton(tr("Cancel"), this);
    auto* okButton = new QPushButton(tr("OK"), this);
    okButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(okButton);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(okButton, &QPushButton::clicked, this, [this] { ok(); });

    FillFromMessages(key, "CHORDKEY_%i", 17);
    FillFromMessages(type, "CHORDTYPE_%i", 49);
    FillFromMessages(bass, "CHORDKEY_%i", 17);
    // The pop-ups must be filled by now, since an index set on an empty combo box selects nothing.
    const ChordDialogOpening o = ChordDiagramDialogOpen();
    key->setCurrentIndex(o.key);
    type->setCurrentIndex(o.type);
    bass->setCurrentIndex(o.bass);
    showChordSymbol->setChecked(o.showSymbol);
    showChordDiagram->setChecked(o.showDiagram);
    setEnabledChordDiagramControls();
    redrawChordDiagram();
    // The redraw just before this only schedules a paint, so the frame is in place when the view
    // paints.
    diagram->guitarFrame = &ChordDialogFrame;
    fretScroll->setValue(ChordDialogFrame.baseFret);
    cancel->setVisible(!o.cancelHidden);
    cancel->setEnabled(!o.cancelHidden);

    // Connected only after the opening values are set, so that setting them neither runs these
    // handlers nor writes the fret back to the frame.
    auto switched = [this] {
        setEnabledChordDiagramControls();
        redrawChordDiagram();
    };
    connect(showChordSymbol, &QCheckBox::toggled, this, switched);
    connect(showChordDiagram, &QCheckBox::toggled, this, switched);
    connect(fretScroll, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
        // Goes into the frame at once, which is why ok() does not pass the fret on. The spin box's
        // range keeps the value within 0 to 15.
        ChordDialogFrame.baseFret = uint8_t(v);
        redrawChordDiagram();
    });
    // A new key resets the bass to the same note.
    connect(key, qOverload<int>(&QComboBox::activated), this, [this](int i) { bass->setCurrentIndex(i); });
}

void ChordDiagramDialogWindowController::setEnabledChordDiagramControls()
{
    const bool symbol = showChordSymbol->isChecked();
    key->setEnabled(symbol);
    type->setEnabled(symbol);
    bass->setEnabled(symbol);
    fretScroll->setEnabled(showChordDiagram->isChecked());
}

void ChordDiagramDialogWindowController::redrawChordDiagram()
{
    // The view paints from its own copy of the switch, so this must run after each change of the
    // check box.
    diagram->enabled = showChordDiagram->isChecked();
    diagram->update();
}

void ChordDiagramDialogWindowController::ok()
{
    ChordDiagramDialogOK(showChordSymbol->isChecked(), key->currentIndex(), type->currentIndex(), bass->currentIndex(),
                         showChordDiagram->isChecked());
    accept();
}

void InstallChordDiagramDialog()
{
    // The dialog is built when the factory is called, so its opening values are read then and not
    // at installation.
    InstallDialogFactory(DialogId::ChordDiagram, [](QWidget* p) { return new ChordDiagramDialogWindowController(p); });
}
