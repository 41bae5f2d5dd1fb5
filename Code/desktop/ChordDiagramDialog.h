// The chord dialog: pop-ups for key, type and bass, the show switches, the base-fret stepper and a
// live diagram whose clicks set the strings of the dialog's own frame.
#pragma once

#include <QDialog>
#include <QWidget>

struct GuitarFrame;
class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

class ChordDiagramView : public QWidget
{
public:
    explicit ChordDiagramView(QWidget* parent = nullptr);
    GuitarFrame* guitarFrame = nullptr;   // not owned
    bool enabled = true;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
};

class ChordDiagramDialogWindowController : public QDialog
{
public:
    explicit ChordDiagramDialogWindowController(QWidget* parent = nullptr);
    void ok();
    void setEnabledChordDiagramControls();
    void redrawChordDiagram();
    QComboBox* key = nullptr;
    QComboBox* type = nullptr;
    QComboBox* bass = nullptr;
    QCheckBox* showChordSymbol = nullptr;
    QCheckBox* showChordDiagram = nullptr;
    ChordDiagramView* diagram = nullptr;
    QSpinBox* fretScroll = nullptr;
    QPushButton* cancel = nullptr;
};

void InstallChordDiagramDialog();
