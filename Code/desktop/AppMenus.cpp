#include "desktop/AppMenus.h"

#include "app/MenuCommands.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

#include <map>
#include <string>

namespace {

void Validate(QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        const auto* command = static_cast<const MenuCommand*>(action->data().value<void*>());
        if (!command)
            continue;
        bool checked = false;
        const char* title = nullptr;
        action->setEnabled(ValidateMenuCommand(*command, &checked, &title));
        if (action->isCheckable())
            action->setChecked(checked);
        if (title)
            action->setText(QString::fromUtf8(title));
    }
}

} // namespace

QList<QMenu*> BuildMainMenus(QWidget* owner)
{
    QList<QMenu*> menus;
    std::map<std::string, QMenu*> byTitle;
    std::size_t count = 0;
    const MenuCommand* commands = MainMenuCommands(&count);
    for (std::size_t i = 0; i < count; ++i) {
        const MenuCommand& c = commands[i];
        QMenu*& menu = byTitle[c.menu];
        if (!menu) {
            menu = new QMenu(QString::fromUtf8(c.menu), owner);
            QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { Validate(menu); });
            menus.append(menu);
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
                             std::string(c.action) == "menuViewPerformanceMode:");
        if (c.kind == MenuCommandKind::Quit) {
            action->setMenuRole(QAction::QuitRole);
            QObject::connect(action, &QAction::triggered, owner, [owner] { owner->close(); });
        } else {
            QObject::connect(action, &QAction::triggered, owner, [&c] { RunMenuCommand(c); });
        }
    }
    for (QMenu* menu : menus)
        Validate(menu);
    return menus;
}
