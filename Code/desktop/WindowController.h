// Window controllers: one per window the core names by handle, holding the window's widget, its
// view and scroll bars. The generic controllers made here serve until the parts of the program that
// own a window install their own through SetWindowControllerFactory.
#pragma once

#include "desktop/DocumentView.h"
#include "platform/WindowSystem.h"

#include <QList>
#include <QPointer>
#include <QScrollBar>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
struct FloatingWindowRecord;

class WindowController
{
public:
    WindowController(DocumentWindowKind kind, QWidget* window, DocumentView* view);
    virtual ~WindowController();

    DocumentWindowKind kind() const { return kind_; }
    // The interface the controller is made from ("OutputWindow", "ScannedWindow", ...).
    QString interfaceName() const;
    QWidget* window() const { return window_; }
    DocumentView* view() const { return view_; }
    window_handle handle() const { return handle_; }
    virtual void setHandle(window_handle handle);

    virtual void showWindow();
    // The menus that become the application's main menu while the window is key (none: the main
    // menu stays as it is).
    virtual QList<QMenu*> mainMenu() { return {}; }
    virtual void windowDidBecomeKey() {}
    virtual void setViewNeedsDisplay();
    virtual void setViewNeedsDisplayInRect(const QRect& rect);

    void setVerticalScroller(QScrollBar* bar) { vertical_ = bar; }
    void setHorizontalScroller(QScrollBar* bar) { horizontal_ = bar; }
    QScrollBar* verticalScroller() const { return vertical_; }
    QScrollBar* horizontalScroller() const { return horizontal_; }

protected:
    // For controllers that make their view after the window.
    void setView(DocumentView* view) { view_ = view; }

private:
    DocumentWindowKind kind_;
    QPointer<QWidget> window_;
    QPointer<DocumentView> view_;
    QPointer<QScrollBar> vertical_, horizontal_;
    window_handle handle_ = 0;
};

// Makes the controller of a window; parent is the main window for the document and floating
// windows and the output window for the output image window.
typedef std::function<std::unique_ptr<WindowController>(DocumentWindowKind kind, QWidget* parent)>
    ControllerFactory;
void SetWindowControllerFactory(DocumentWindowKind kind, ControllerFactory factory);
std::unique_ptr<WindowController> MakeWindowController(DocumentWindowKind kind, QWidget* parent);
// The generic controllers: a document window with a view and two scroll bars that drive the
// window's scroll offsets, or a floating tool window that reports its moves to its record.
std::unique_ptr<WindowController> MakeGenericController(DocumentWindowKind kind, QWidget* parent);

bool IsMainDocumentKind(DocumentWindowKind kind);
bool IsFloatingKind(DocumentWindowKind kind);
FloatingWindowRecord* FloatingRecordOf(DocumentWindowKind kind);
