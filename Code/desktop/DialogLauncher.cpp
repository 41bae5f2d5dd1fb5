#include "desktop/DialogLauncher.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstddef>

namespace {

constexpr std::size_t kDialogs = static_cast<std::size_t>(DialogId::Count);

QPointer<QWidget> Parent;
std::array<DialogFactory, kDialogs> Factories;
// Each launcher's controller slot: the last dialog it made, kept until the launcher runs again.
std::array<QPointer<QDialog>, kDialogs> Slots;
QPointer<QDialog> Sheet;

std::size_t Index(DialogId id)
{
    return static_cast<std::size_t>(id) < kDialogs ? static_cast<std::size_t>(id) : 0;
}

QDialog* Make(DialogId id)
{
    QDialog* dialog = Factories[Index(id)](Parent);
    QPointer<QDialog>& slot = Slots[Index(id)];
    if (slot && slot != dialog)
        slot->deleteLater();
    slot = dialog;
    return dialog;
}

// A window the launcher shows comes to the front with the keyboard. With no window manager
// nothing else gives it the keyboard: what the user typed into Find and Replace went to the
// window behind it.
void ShowWindowWithKeyboard(QDialog* dialog)
{
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

int Run(DialogId id)
{
    if (!Factories[Index(id)]) {
        const std::function<int()>* hook = DialogHook(id);
        return hook ? (*hook)() : DialogCodeCancel;
    }
    switch (DialogLauncherInfo(id).kind) {
    case DialogLaunchKind::Sheet: {
        // At most one sheet on the main window: the one still open ends as if cancelled.
        if (Sheet && Sheet->isVisible())
            Sheet->done(DialogCodeCancel);
        QDialog* dialog = Make(id);
        if (!dialog)
            return DialogCodeCancel;
        dialog->setWindowModality(Qt::WindowModal);
        ReturnKeyboardWhenDone(dialog);
        Sheet = dialog;
        dialog->open();
        return DialogCodeCancel;
    }
    case DialogLaunchKind::Modal: {
        QDialog* dialog = Make(id);
        if (!dialog)
            return DialogCodeCancel;
        ReturnKeyboardWhenDone(dialog);
        return dialog->exec();
    }
    case DialogLaunchKind::CreatedOnce: {
        QPointer<QDialog>& slot = Slots[Index(id)];
        if (!slot)
            Make(id);
        if (slot)
            ShowWindowWithKeyboard(slot);
        return DialogCodeCancel;
    }
    case DialogLaunchKind::DelegateOwned: {
        if (QDialog* dialog = Make(id))
            ShowWindowWithKeyboard(dialog);
        return DialogCodeCancel;
    }
    }
    return DialogCodeCancel;
}

} // namespace

void ReturnKeyboardWhenDone(QDialog* dialog)
{
    const QPointer<QWidget> focus = QApplication::focusWidget();
    const QPointer<QWidget> window = focus ? focus->window() : QApplication::activeWindow();
    if (!dialog || !window || window == dialog)
        return;
    QObject::connect(dialog, &QDialog::finished, window, [window, focus] {
        if (!window || !window->isVisible())
            return;
        window->activateWindow();
        if (focus && focus->isVisible() && focus->window() == window)
            focus->setFocus(Qt::ActiveWindowFocusReason);
    });
}

void InstallDialogFactory(DialogId id, DialogFactory factory)
{
    Factories[Index(id)] = std::move(factory);
}

void InstallDialogLauncher(QWidget* mainWindow)
{
    Parent = mainWindow;
    InstallDialogRunner(Run);
}

QDialog* DialogInSlot(DialogId id)
{
    return Slots[Index(id)];
}

QDialog* AttachedSheet()
{
    return Sheet && Sheet->isVisible() ? Sheet.data() : nullptr;
}

void ResetDialogLauncher()
{
    InstallDialogRunner({});
    Factories = {};
    for (QPointer<QDialog>& slot : Slots)
        delete slot.data();
    Slots = {};
    Sheet = nullptr;
    Parent = nullptr;
}
