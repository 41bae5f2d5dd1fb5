// The view of a window: keeps a backing image that the core draws into (inside or outside a
// redraw) and shows it, and turns the view's mouse and key events into the core's clicks, drags and
// key words.
#pragma once

#include "platform/WindowHandles.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>

class DocumentView : public QWidget
{
public:
    explicit DocumentView(QWidget* parent = nullptr);

    // The window the view belongs to; events are reported under this handle.
    void setWindowHandle(window_handle window) { window_ = window; }
    window_handle windowHandle() const { return window_; }

    // The image the core draws into; sized to the view.
    QImage& backingImage() { return image_; }

    // Called before the image is shown to draw the content of the dirty rectangle into it (the
    // core's redraw of the window).
    void setRedrawHandler(std::function<void(QImage&, const QRect&)> handler)
    {
        redraw_ = std::move(handler);
    }
    // The key words of keys that no menu item took.
    void setKeyHandler(std::function<void(std::uint32_t keyWord)> handler) { key_ = std::move(handler); }
    // Called after the view's size changed.
    void setResizeHandler(std::function<void()> handler) { resized_ = std::move(handler); }
    // The icon that a drag in this view reports (-1 for none).
    void setDragIcon(std::int32_t icon) { dragIcon_ = icon; }

    // The smallest size of the document the view scrolls over.
    virtual void setDocumentMinimumSize(QSize size) { documentMinimum_ = size; }
    QSize documentMinimumSize() const { return documentMinimum_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void press(QMouseEvent* event, bool isDouble);

    window_handle window_ = 0;
    QImage image_;
    QSize documentMinimum_;
    std::function<void(QImage&, const QRect&)> redraw_;
    std::function<void(std::uint32_t)> key_;
    std::function<void()> resized_;
    std::int32_t dragIcon_ = -1;
};

// The button code of a press (single, with Option or the Control key, double, secondary).
std::int32_t ClickButtonCode(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool isDouble);
