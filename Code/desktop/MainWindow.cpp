#include "desktop/MainWindow.h"

#include <QGridLayout>
#include <QMenu>
#include <QMenuBar>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), area_(new QWidget(this))
{
    auto* grid = new QGridLayout(area_);
    grid->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(area_);
    resize(1024, 768);
}

void MainWindow::addDocumentWindow(QWidget* window)
{
    window->setParent(area_);
    // Every document window takes the whole area; hidden ones take no room.
    static_cast<QGridLayout*>(area_->layout())->addWidget(window, 0, 0);
}

void MainWindow::adjustChildrenToFit() { area_->layout()->activate(); }

void MainWindow::installMainMenu(const QList<QMenu*>& menus)
{
    if (menus.isEmpty())
        return;
    menuBar()->clear();
    for (QMenu* menu : menus)
        menuBar()->addMenu(menu);
}
