// The program's one main window: the view-pages pane down its left side and, beside it, the work
// windows (output, scanned page, handwriting), one shown at a time, fitted to the window by the
// main window's child layout; its menu bar carries the key window's menus.
#pragma once

#include "platform/WindowSystem.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <vector>

class DocumentView;
class QMenu;

class MainWindow : public QMainWindow
{
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Puts a work window into the window beside the pane (it cannot be moved on its own).
    void addDocumentWindow(QWidget* window, DocumentWindowKind kind = DocumentWindowKind::Output);
    // Fits the pane and the work windows to the window.
    void adjustChildrenToFit();
    // The pane's width ("View Pages Pane Size X"); the windows are fitted again.
    void setViewPagesPaneWidth(int width);
    int viewPagesPaneWidth() const { return paneWidth_; }
    // The view of the view-pages pane; the page list draws into it.
    DocumentView* viewPagesView() const { return viewPages_; }
    // Makes the menus the menu bar's (an empty list leaves the menu bar as it is).
    void installMainMenu(const QList<QMenu*>& menus);

private:
    struct Child {
        QPointer<QWidget> window;
        DocumentWindowKind kind;
    };
    QWidget* area_;
    DocumentView* viewPages_;
    int paneWidth_;
    std::vector<Child> children_;
};
