// The wave-view toolbar: a small overlay with a Play and a Stop button over the top-left corner of
// the output window's content, below the score header; the Play button shows the playback state.
#pragma once

#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>

class XHWVToolbarView : public QWidget
{
public:
    // The toolbar unit: the output window's toolbar size.
    static constexpr int ToolbarUnit = 24;

    // play and stop are the target's two actions. inOutputWindow: the view lies in the output
    // window (placed one pixel in and below the header there, at the corner elsewhere).
    XHWVToolbarView(QWidget* parent, std::function<void()> play, std::function<void()> stop, bool inOutputWindow);

    QToolButton* playButton() const { return play_; }
    QToolButton* stopButton() const { return stop_; }
    // The Play button's image name: "tb_play" (0, stopped), "tb_playpause" (1, paused), "tb_pause"
    // (2, playing), none for anything else. Set on the main queue, as playback may report from
    // inside its own call chain.
    void updatePlayButton(unsigned state);
    QString playImage() const { return playImage_; }
    // Moves the view to its place in its parent.
    void updatePosition();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPlayImage(const QString& name);
    QPointer<QToolButton> play_, stop_;
    QString playImage_;
    bool inOutputWindow_;
};

// The toolbar's button images, drawn by the program: "tb_play", "tb_playpause", "tb_pause",
// "tb_stop" (a null icon for any other name).
QIcon ToolbarButtonImage(const QString& name, int size);
