/*
 * Turns the application's toolbar tables into Qt actions on a given toolbar. Each action carries
 * its table identifier as its object name, which validation later uses to look the item up again.
 * Triggering an action runs the table's action by name.
 */
#include "desktop/ToolbarItems.h"

#include "app/ToolbarActions.h"

#include <QAction>
#include <QToolBar>

#include <cstring>

namespace {

void AddItems(QToolBar* toolbar, const ToolbarItem* items, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const ToolbarItem& item = items[i];
        // Identifiers that begin with "vl" stand for separators and have no action of their own.
        if (std::strncmp(item.identifier, "vl", 2) == 0) {
            toolbar->addSeparator();
            continue;
        }
        if (!ToolbarItemShown(item.identifier))
            continue;
        QAction* action = toolbar->addAction(QString::fromUtf8(item.title));
        action->setObjectName(QString::fromUtf8(item.identifier));
        // Only the pointer is captured, so the table's string must live as long as the action.
        const char* name = item.action;
        QObject::connect(action, &QAction::triggered, toolbar, [name] { RunToolbarAction(name); });
    }
    // Covers the whole toolbar, including items that were there before this call.
    ValidateToolbarItems(toolbar);
}

} // namespace

QToolBar* BuildMainToolbar(QWidget* owner)
{
    auto* toolbar = new QToolBar(QStringLiteral("Main"), owner);
    toolbar->setObjectName(QStringLiteral("mainToolbar"));
    toolbar->setMovable(false);
    std::size_t count = 0;
    const ToolbarItem* items = MainToolbarItems(&count);
    AddItems(toolbar, items, count);
    return toolbar;
}

void AddOutputToolbarItems(QToolBar* toolbar)
{
    std::size_t count = 0;
    const ToolbarItem* items = OutputToolbarItems(&count);
    AddItems(toolbar, items, count);
}

void AddScannedToolbarItems(QToolBar* toolbar)
{
    std::size_t count = 0;
    const ToolbarItem* items = ScannedToolbarItems(&count);
    AddItems(toolbar, items, count);
}

void ValidateToolbarItems(QToolBar* toolbar)
{
    if (!toolbar)
        return;
    for (QAction* action : toolbar->actions())
        if (!action->objectName().isEmpty())
            action->setEnabled(ValidateToolbarItem(action->objectName().toUtf8().constData()));
}
