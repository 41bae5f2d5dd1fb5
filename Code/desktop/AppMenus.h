// The main menu as Qt menus, made from the application's command table: each menu validates its
// items when it is about to show, an action is validated again when its shortcut is pressed, and
// an item runs its command.
#pragma once

#include <QList>

class QMenu;
class QWidget;

// The menus, parented to the owner; quitting closes the owner.
QList<QMenu*> BuildMainMenus(QWidget* owner);
