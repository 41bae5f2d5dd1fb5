// The text item edit dialog: the text's kind as a style menu, its string with buttons that insert
// note symbols, the four style check boxes, and the live line of what the text does in playback.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TextEditDialogWindowController : public QDialog
{
public:
    explicit TextEditDialogWindowController(QWidget* parent = nullptr);
    void updateMIDIEffect();
    // Puts a note-symbol tag at the field's selection (appended when the caret is at the end).
    void insertSymbol(const QString& tag);
    // Stores the text; false leaves the dialog open.
    bool Ok();

    QComboBox* style = nullptr;
    QLineEdit* text = nullptr;
    QLabel* effect = nullptr;
    QCheckBox* bold = nullptr;
    QCheckBox* italic = nullptr;
    QCheckBox* underline = nullptr;
    QCheckBox* hide = nullptr;
    QPushButton* cancel = nullptr;

private:
    bool savedPlacing_ = false;
};
