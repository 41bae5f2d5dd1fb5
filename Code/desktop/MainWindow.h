// The program's one main window: the view-pages pane down its left side and, beside it, the work
// windows (output, scanned page, handwriting), one shown at a time, fitted to the window by the
// main window's child layout; its menu bar carries the key window's menus. It keeps the seven
// scrollers that the work windows borrow, and files dropped onto it go to the open queue.
#pragma once

#include "platform/WindowSystem.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QScrollBar>

#include <functional>
#include <utility>
#include <vector>

class DocumentView;
class QMenu;
class WindowController;

class MainWindow : public QMainWindow
{
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Puts a work window into the window beside the pane (it cannot be moved on its own).
    void addDocumentWindow(QWidget* window, DocumentWindowKind kind = DocumentWindowKind::Output);
    // Fits the pane and the work windows to the window.
    void adjustChildrenToFit();
    // The pane takes the width of the setting "View Pages Pane Size X"; the windows are fitted again.
    void toggleViewPagesPane();
    // The pane's width; the windows are fitted again.
    void setViewPagesPaneWidth(int width);
    int viewPagesPaneWidth() const { return paneWidth_; }
    // The view of the view-pages pane; the page list draws into it.
    DocumentView* viewPagesView() const { return viewPages_; }
    // Makes the menus the menu bar's (an empty list leaves the menu bar as it is).
    void installMainMenu(const QList<QMenu*>& menus);

    // The scrollers the work windows borrow: the output and scanned-page windows take their pair
    // when they are made (into their own frame); the other three have no window yet.
    QScrollBar* scannedVerticalScroller() const { return scrollers_[0]; }
    QScrollBar* scannedHorizontalScroller() const { return scrollers_[1]; }
    QScrollBar* outputVerticalScroller() const { return scrollers_[2]; }
    QScrollBar* outputHorizontalScroller() const { return scrollers_[3]; }
    QScrollBar* performanceScroller() const { return scrollers_[4]; }
    QScrollBar* scorePreviewScroller() const { return scrollers_[5]; }
    QScrollBar* waveviewScroller() const { return scrollers_[6]; }
    // Hides all seven, then shows the pair of the output or scanned-page window whose controller
    // is given (none: all stay hidden).
    void showScrollbarsForWindowController(const WindowController* controller);
    // The vertical and horizontal scroller of a new output (else scanned-page) window: the main
    // window's pair, taken into `frame` from an earlier window's controller and hidden until the
    // main window shows them; without a main window (null) two new ones of the frame's own.
    static std::pair<QScrollBar*, QScrollBar*> TakeScrollers(MainWindow* main, bool output, QWidget* frame);
    // Takes back, hidden, the scrollers that a window about to go had taken into its frame.
    void giveBackScrollers(QWidget* frame);

protected:
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Child {
        QPointer<QWidget> window;
        DocumentWindowKind kind;
    };
    QWidget* area_;
    DocumentView* viewPages_;
    int paneWidth_;
    std::vector<Child> children_;
    QPointer<QScrollBar> scrollers_[7];
};
