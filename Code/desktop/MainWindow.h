// The program's one main window: the document windows (output, scanned page, handwriting) are
// widgets in its document area, one shown at a time; its menu bar carries the key window's menus.
#pragma once

#include <QList>
#include <QMainWindow>

class QMenu;

class MainWindow : public QMainWindow
{
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Puts a document window into the document area (made fixed: it cannot be moved on its own).
    void addDocumentWindow(QWidget* window);
    // Fits the document windows to the area.
    void adjustChildrenToFit();
    // Makes the menus the menu bar's (an empty list leaves the menu bar as it is).
    void installMainMenu(const QList<QMenu*>& menus);

private:
    QWidget* area_;
};
