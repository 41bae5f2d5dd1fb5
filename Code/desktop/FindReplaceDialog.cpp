/*
 * Builds the floating find and replace window and ties it to the core's search in both directions.
 * The buttons go through Command, which copies the fields into the global FindReplaceSettings and
 * passes them to FindReplaceCommand; the core reaches back through the function table
 * FindReplaceDialog, whose entries act on the dialog held in Shown. The constructor fills the
 * fields from the same settings, and the destructor empties the table.
 */
#include "desktop/FindReplaceDialog.h"

#include "editor/FindReplace.h"
#include "platform/Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

FindReplaceSettingsRecord FindReplaceSettings;

namespace {

constexpr int TextLimit = FindReplaceTextLimit - 1;

// The dialog the core's search talks to (the one shown last).
QPointer<FindReplaceDialogWindowController> Shown;

QString FromWide(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Cuts again at TextLimit, so the settings keep their limit whatever the field lets through.
// QString holds UTF-16, which makes the cast to char16_t a plain reinterpretation.
std::u16string ToWide(const QString& text)
{
    const QString cut = text.left(TextLimit);
    return std::u16string(reinterpret_cast<const char16_t*>(cut.utf16()), static_cast<size_t>(cut.size()));
}

// Index 0 is "any" or "keep"; separators at 1 and 11 keep the indexes the search's style codes.
void FillStyleMenu(QComboBox* menu, const char* firstKey)
{
    TCHAR first[256] = {};
    getMessage(firstKey, first, 256);
    menu->clear();
    menu->addItem(QString::fromUtf16(first));
    menu->insertSeparator(1);
    // Each separator takes up an index, so staff styles 0 to 8 sit at 2 to 10 and page styles 0 to
    // 5 at 12 to 17; page style 2, for example, is index 14. A changed loop count would shift the
    // codes the search receives.
    for (int n = 0; n < 9; ++n) menu->addItem(FromWide(StaffTextStyleName(n)));
    menu->insertSeparator(11);
    for (int n = 0; n < 6; ++n) menu->addItem(FromWide(PageTextStyleName(n)));
}

void SetReplaceEnabled(bool enabled)
{
    // Shown is a QPointer, which turns null when the dialog is deleted, so a late call from the
    // search does nothing.
    if (Shown) Shown->replace->setEnabled(enabled);
}

bool DialogFrame(WindowBox* frame, WindowBox* screen)
{
    if (!Shown || !Shown->isVisible()) return false;
    // Edges are computed as top plus height because QRect::bottom() is one less: top 100 and
    // height 50 give 150, not 149. The frame includes the title bar, as does the position that
    // move() takes in MoveDialog.
    const QRect f = Shown->frameGeometry();
    *frame = WindowBox{f.top(), f.left(), f.top() + f.height(), f.left() + f.width()};
    QScreen* on = Shown->screen() ? Shown->screen() : QGuiApplication::primaryScreen();
    const QRect s = on ? on->availableGeometry() : QRect();
    *screen = WindowBox{s.top(), s.left(), s.top() + s.height(), s.left() + s.width()};
    return true;
}

void MoveDialog(int32_t left, int32_t top)
{
    if (Shown) Shown->move(left, top);
}

} // namespace

FindReplaceDialogWindowController::FindReplaceDialogWindowController(QWidget* parent) : QDialog(parent)
{
    setWindowFlag(Qt::Tool);   // floats over the output window without blocking it
    setModal(false);
    findText = new QLineEdit(this);
    replaceText = new QLineEdit(this);
    for (QLineEdit* field : {findText, replaceText}) field->setMaxLength(TextLimit);
    findStyle = new QComboBox(this);
    replaceStyle = new QComboBox(this);
    matchCase = new QCheckBox(tr("Match case"), this);
    wholeWords = new QCheckBox(tr("Whole words"), this);
    findNextButton = new QPushButton(tr("Find next"), this);
    replace = new QPushButton(tr("Replace"), this);
    replaceAllButton = new QPushButton(tr("Replace all"), this);
    cancelButton = new QPushButton(tr("Cancel"), this);

    auto* form = new QFormLayout;
    auto* findRow = new QHBoxLayout;
    findRow->addWidget(findText);
    findRow->addWidget(findStyle);
    auto* replaceRow = new QHBoxLayout;
    replaceRow->addWidget(replaceText);
    replaceRow->addWidget(replaceStyle);
    form->addRow(tr("Find"), findRow);
    form->addRow(tr("Replace with"), replaceRow);
    auto* switches = new QHBoxLayout;
    switches->addWidget(matchCase);
    switches->addWidget(wholeWords);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    buttons->addWidget(replaceAllButton);
    buttons->addWidget(replace);
    buttons->addWidget(findNextButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(switches);
    layout->addLayout(buttons);
    findNextButton->setDefault(true);
    connect(findNextButton, &QPushButton::clicked, this, [this] { findNext(); });
    connect(replace, &QPushButton::clicked, this, [this] { replaceOne(); });
    connect(replaceAllButton, &QPushButton::clicked, this, [this] { replaceAll(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });

    // What showing the dialog does: fresh menus, the remembered settings, no search under way.
    FillStyleMenu(findStyle, "TEXTSTYLE_ANY");
    FillStyleMenu(replaceStyle, "TEXTSTYLE_KEEP");
    // Only the first dialog of the run clears the texts; later ones find what the last command
    // stored.
    if (!FindReplaceSettings.initialised) {
        FindReplaceSettings.findText.clear();
        FindReplaceSettings.replaceText.clear();
        FindReplaceSettings.initialised = true;
    }
    findText->setText(FromWide(FindReplaceSettings.findText));
    replaceText->setText(FromWide(FindReplaceSettings.replaceText));
    matchCase->setChecked(FindReplaceSettings.matchCase);
    wholeWords->setChecked(FindReplaceSettings.wholeWords);
    ResetFindReplacePosition();
    replace->setEnabled(false);
    // Has to follow FillStyleMenu, because an index into a menu that is still empty would select
    // nothing.
    findStyle->setCurrentIndex(FindReplaceSettings.findStyleIndex);
    replaceStyle->setCurrentIndex(FindReplaceSettings.replaceStyleIndex);
    findText->selectAll();

    // A second dialog takes the table over from the first, and the search's calls then reach the
    // new one.
    Shown = this;
    FindReplaceDialog.setReplaceEnabled = SetReplaceEnabled;
    FindReplaceDialog.dialogFrame = DialogFrame;
    FindReplaceDialog.moveDialog = MoveDialog;
}

FindReplaceDialogWindowController::~FindReplaceDialogWindowController()
{
    // An older dialog destroyed after a newer one was built must leave the newer one's table in
    // place. Shown can still point to this object here, as a QPointer is cleared later, in the
    // base destructors.
    if (Shown == this || !Shown) FindReplaceDialog = FindReplaceDialogCalls{};
}

void FindReplaceDialogWindowController::updateOptions()
{
    FindReplaceSettings.findStyleIndex = findStyle->currentIndex();
    FindReplaceSettings.replaceStyleIndex = replaceStyle->currentIndex();
    FindReplaceSettings.findText = ToWide(findText->text());
    FindReplaceSettings.replaceText = ToWide(replaceText->text());
    FindReplaceSettings.matchCase = matchCase->isChecked();
    FindReplaceSettings.wholeWords = wholeWords->isChecked();
}

bool FindReplaceDialogWindowController::Command(int32_t command)
{
    updateOptions();
    const FindReplaceSettingsRecord& s = FindReplaceSettings;
    // The text pointers lead into the global settings, not to copies, so they hold only until
    // updateOptions next writes those strings.
    return FindReplaceCommand(true, command, s.findStyleIndex, s.findText.c_str(), s.replaceStyleIndex,
                              s.replaceText.c_str(), s.matchCase, s.wholeWords);
}

bool FindReplaceDialogWindowController::findNext() { return Command(FindNextCommand); }
bool FindReplaceDialogWindowController::replaceOne() { return Command(ReplaceCommand); }
bool FindReplaceDialogWindowController::replaceAll() { return Command(ReplaceAllCommand); }

void FindReplaceDialogWindowController::cancel()
{
    ResetFindReplacePosition();
    done(0);
}

// Escape and the window's close button arrive here too, through QDialog's reject, so these ways of
// closing also reset the search.
void FindReplaceDialogWindowController::done(int code)
{
    // Closing ends the search; the next Find next starts again from the selection.
    ResetFindReplacePosition();
    QDialog::done(code);
    if (parentWidget()) parentWidget()->activateWindow();
}
