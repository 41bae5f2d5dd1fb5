// The view-pages window: the page manager's two panes (unread pages above, scores below) in a
// vertical splitter, each with its scroll bar, and a strip to their right with the left-right
// resize pointer. The panes draw through the page manager's drawing and hand the mouse to it.
#pragma once

#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QWidget>

class ViewPagesPaneView : public QWidget
{
public:
    ViewPagesPaneView(int section, QWidget* parent);
    int section() const { return section_; }
    int paneFlags() const { return section_ == 0 ? 1 : 2; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void press(QMouseEvent* event, bool isDouble);
    int section_;
    QPoint pressAt_;
    bool pressed_ = false, dragSent_ = false;
};

class ViewPagesWindowController : public QWidget
{
public:
    explicit ViewPagesWindowController(QWidget* parent);
    ~ViewPagesWindowController() override;

    ViewPagesPaneView* scansAudioView() const { return panes_[0]; }
    ViewPagesPaneView* scoresView() const { return panes_[1]; }
    QSplitter* splitView() const { return split_; }
    QScrollBar* scansScroller() const { return scrollers_[0]; }
    QScrollBar* scoresScroller() const { return scrollers_[1]; }

    void setViewNeedsDisplay();
    void splitViewDidResizeSubviews();
    void scrollSection(int section, double value);
    // A scroll bar's action: page steps, the knob and the slot scroll; line steps do nothing.
    void scrollerAction(int section, int action);

    // The controller the page manager's calls reach (the last one made).
    static ViewPagesWindowController* Current();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QSplitter* split_;
    ViewPagesPaneView* panes_[2];
    QScrollBar* scrollers_[2];
    QWidget* strip_;
};

// The scroll bar of a section (0 pages, 1 scores); none for another section.
QScrollBar* GetViewPagesScroller(int section);
void SetPaneScrollFraction(int section, double fraction);
void SetPaneKnobProportion(int section, double proportion);
void ScrollPaneBy(int section, double delta);
// Puts the view-pages window into a host widget, filling it.
ViewPagesWindowController* AttachViewPagesWindow(QWidget* host);
