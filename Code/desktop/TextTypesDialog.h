// The text types window of the reading options: one check box per kind of text the reading
// recognises and the installed recognition languages, sorted by name. Every change is stored at
// once in the General options.
#pragma once

#include "editor/TextTypesDialog.h"

#include <QDialog>

#include <array>
#include <vector>

class QCheckBox;
class QComboBox;

class TextTypesDialogWindowController : public QDialog
{
public:
    explicit TextTypesDialogWindowController(QWidget* parent = nullptr);
    // Shows the window, then rebuilds the language list and sets the controls.
    void showWindow();
    void Language(int index);

    // In the order of TextTypesWithBox: title, composer, lyricist, copyright, expression, technique
    // and tempo marks, miscellaneous, chord symbols, lyrics, instrument names, fingering.
    std::array<QCheckBox*, 12> boxes{};
    QComboBox* languages = nullptr;
    std::vector<LanguageEntry> list;
};

// Opens the window on the parent (made once, shown again).
void ShowTextTypesDialog(QWidget* parent);
// The window once made (null before).
TextTypesDialogWindowController* TextTypesDialog();
