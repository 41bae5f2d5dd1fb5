#include "desktop/AppMenus.h"

#include "app/AppDocuments.h"
#include "app/MenuCommands.h"
#include "desktop/DocumentView.h"
#include "platform/ShellBridges.h"
#include "pages/OpenQueue.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <map>
#include <string>

namespace {

// The Handwriting menu's area items show which mode is on; with the area at the top none is.
bool IsCheckedAreaAction(const char* action)
{
    const std::string a = action;
    return a == "menuQuiverelHandwritingAreaBottom:" || a == "menuQuiverelHandwritingAreaOverlaid:" ||
           a == "menuQuiverelHandwritingAreaBarByBar:";
}

void ValidateAction(QAction* action)
{
    const auto* command = static_cast<const MenuCommand*>(action->data().value<void*>());
    if (!command)
        return;
    bool checked = false;
    const char* title = nullptr;
    action->setEnabled(ValidateMenuCommand(*command, &checked, &title));
    if (action->isCheckable())
        action->setChecked(checked);
    if (title)
        action->setText(QString::fromUtf8(title));
}

void Validate(QMenu* menu)
{
    for (QAction* action : menu->actions())
        ValidateAction(action);
}

// A shortcut finds its action as enabled or disabled as the menu was when last shown, and a
// disabled action's shortcut does not fire: each key press validates the actions whose shortcut
// it is before the shortcuts are matched (the shortcut-override event comes first).
// A menu's key stays the menu's when its item is disabled: the press that Qt then hands on would
// reach a document view as a key of its own, where Control with a letter makes the letter's
// control code whatever Shift says, so Ctrl+Shift+Z with nothing to redo was taken as Undo. Such
// a press beeps, as a command that cannot be done does. Text fields keep their own keys.
class ShortcutValidator : public QObject
{
public:
    ShortcutValidator(QWidget* owner, QList<QMenu*> menus) : QObject(owner)
    {
        for (QMenu* menu : menus)
            menus_.append(menu);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        const bool overriding = event->type() == QEvent::ShortcutOverride;
        if (!overriding && (event->type() != QEvent::KeyPress || !dynamic_cast<DocumentView*>(target)))
            return false;
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        bool disabledMenuKey = false;
        for (const QPointer<QMenu>& menu : menus_)
            if (menu)
                for (QAction* action : menu->actions())
                    if (!action->shortcut().isEmpty() &&
                        action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
                        if (overriding)
                            ValidateAction(action);
                        disabledMenuKey = disabledMenuKey || !action->isEnabled();
                    }
        if (overriding || !disabledMenuKey)
            return false;
        SystemBeep();
        return true;
    }

private:
    QList<QPointer<QMenu>> menus_;
};

// File > Open Recent: the scores read or written last, newest first, filled each time it opens so
// that a score saved a moment ago is already there. Each item opens its score as a file handed to
// the program does.
QMenu* RecentScoresMenu(QWidget* owner)
{
    auto* menu = new QMenu(QObject::tr("Open Recent"), owner);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        menu->clear();
        for (int32_t i = 0; i < RecentScoreList.count; ++i) {
            TCHAR text[1027];
            RecentScoreMenuText(i, text);
            const std::u16string path = RecentScoreList.paths[i];
            QAction* action = menu->addAction(QString::fromUtf16(text));
            action->setToolTip(QString::fromStdU16String(path));
            QObject::connect(action, &QAction::triggered, menu, [path] { OpenDocumentFiles({path}); });
        }
        if (menu->isEmpty())
            menu->addAction(QObject::tr("No Recent Scores"))->setEnabled(false);
    });
    return menu;
}

} // namespace

QList<QMenu*> BuildMainMenus(QWidget* owner)
{
    QList<QMenu*> menus;
    std::map<std::string, QMenu*> byTitle;
    // The fifteen major and fifteen minor keys would make the Create menu taller than a screen:
    // they sit in a submenu of their own, the minor ones one level further in.
    QMenu* majorKeys = nullptr;
    QMenu* minorKeys = nullptr;
    std::size_t count = 0;
    const MenuCommand* commands = MainMenuCommands(&count);
    for (std::size_t i = 0; i < count; ++i) {
        const MenuCommand& c = commands[i];
        QMenu*& top = byTitle[c.menu];
        if (!top) {
            top = new QMenu(QString::fromUtf8(c.menu), owner);
            QObject::connect(top, &QMenu::aboutToShow, top, [m = top] { Validate(m); });
            menus.append(top);
        }
        QMenu* menu = top;
        const std::string actionName = c.action;
        if (actionName.rfind("menuCreateKeySigMaj", 0) == 0 || actionName.rfind("menuCreateKeySigMin", 0) == 0) {
            if (!majorKeys) {
                majorKeys = top->addMenu(QObject::tr("Key Signature"));
                QObject::connect(majorKeys, &QMenu::aboutToShow, majorKeys, [m = majorKeys] { Validate(m); });
            }
            if (actionName.rfind("menuCreateKeySigMin", 0) == 0 && !minorKeys) {
                minorKeys = majorKeys->addMenu(QObject::tr("Minor"));
                QObject::connect(minorKeys, &QMenu::aboutToShow, minorKeys, [m = minorKeys] { Validate(m); });
            }
            menu = actionName.rfind("menuCreateKeySigMin", 0) == 0 ? minorKeys : majorKeys;
        }
        if (std::string(c.title) == "-") {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(c.title));
        action->setData(QVariant::fromValue(static_cast<void*>(const_cast<MenuCommand*>(&c))));
        if (c.shortcut)
            action->setShortcut(QKeySequence(QString::fromUtf8(c.shortcut)));
        action->setCheckable(c.kind == MenuCommandKind::FlipOption || c.kind == MenuCommandKind::Espressivo ||
                             c.kind == MenuCommandKind::Swing || c.kind == MenuCommandKind::WindowFront ||
                             std::string(c.action) == "menuViewPerformanceMode:" || IsCheckedAreaAction(c.action));
        if (c.kind == MenuCommandKind::Quit) {
            action->setMenuRole(QAction::QuitRole);
            QObject::connect(action, &QAction::triggered, owner, [owner] { owner->close(); });
        } else {
            QObject::connect(action, &QAction::triggered, owner, [&c] { RunMenuCommand(c); });
        }
        if (std::string(c.action) == "menuFileOpenPDF:")
            menu->addMenu(RecentScoresMenu(owner));
    }
    for (QMenu* menu : menus)
        Validate(menu);
    new ShortcutValidator(owner, menus);
    return menus;
}

QMenu* BuildCommandMenu(QWidget* owner, const QString& title, const std::function<bool(const MenuCommand&)>& take)
{
    auto* menu = new QMenu(title, owner);
    std::size_t count = 0;
    const MenuCommand* commands = MainMenuCommands(&count);
    for (std::size_t i = 0; i < count; ++i) {
        const MenuCommand& c = commands[i];
        if (std::string(c.title) == "-" || !take(c))
            continue;
        QAction* action = menu->addAction(QString::fromUtf8(c.title));
        action->setData(QVariant::fromValue(static_cast<void*>(const_cast<MenuCommand*>(&c))));
        QObject::connect(action, &QAction::triggered, menu, [&c] { RunMenuCommand(c); });
    }
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { Validate(menu); });
    return menu;
}
