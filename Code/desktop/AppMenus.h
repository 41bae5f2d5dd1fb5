// The main menu as Qt menus, made from the application's command table: each menu validates its
// items when it is about to show, an action is validated again when its shortcut is pressed, and
// an item runs its command.
#pragma once

#include <QList>

#include <functional>

class QMenu;
class QString;
class QWidget;
struct MenuCommand;

// The menus, parented to the owner; quitting closes the owner.
QList<QMenu*> BuildMainMenus(QWidget* owner);

// A menu of the command table's rows that `take` accepts, validated when it is about to show, each
// item running its command (separators of the table are left out).
QMenu* BuildCommandMenu(QWidget* owner, const QString& title, const std::function<bool(const MenuCommand&)>& take);
