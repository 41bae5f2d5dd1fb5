// The keypad palette's floating window: one checkable image button per button record of the
// core's current layout, drawn from a background and a glyph image of the resources, with the
// core's tooltip; a click is a press and release of the core's tracking.
#pragma once

#include "desktop/WindowController.h"

#include <QAbstractButton>
#include <QImage>

#include <map>

class KeypadPaletteButton : public QAbstractButton
{
public:
    KeypadPaletteButton(int index, QWidget* parent);
    int buttonIndex() const { return index_; }
    int x() const { return x_; }
    int y() const { return y_; }
    void setOrigin(int x, int y) { x_ = x; y_ = y; }
    void setImages(const QImage& image, const QImage& alternate);
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int index_, x_ = 0, y_ = 0;
    QImage image_, alternate_;
};

class KeypadWindowController : public WindowController
{
public:
    KeypadWindowController(QWidget* window, QWidget* content);
    ~KeypadWindowController() override;

    // The core's calls.
    void placeButton(int index, int left, int top, int width, int height);
    void updateButton(int index);
    void resizeContent(int width, int height);
    void pressButton(KeypadPaletteButton* sender);

    KeypadPaletteButton* button(int index) const;
    QWidget* content() const { return content_; }

private:
    void updateImages(KeypadPaletteButton* button);
    void updateTooltip(KeypadPaletteButton* button);
    std::map<int, KeypadPaletteButton*> buttons_;
    QWidget* content_;
};

// The image of the resources by name (a PNG file "<name>.png"); null when there is none.
QImage KeypadResourceImage(const QString& name);
// The background with the glyph image centred on it; the background itself without a glyph name
// or when the glyph image is missing (reported as a programming error).
QImage AddKeypadGlyphToImage(const QImage& background, const QString& glyphName);

// The keypad window's controller for the window layer, and the core's window calls.
void InstallKeypadWindowController();
// The controller of the keypad window while it exists.
KeypadWindowController* KeypadController();
