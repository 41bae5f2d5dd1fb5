// Press codes of their own for a document view whose window gives every button one meaning: a
// filter on the view turns each press (either button) into a click with the code its rule gives,
// or swallows it when the rule answers -1.
#pragma once

#include <QObject>
#include <QPoint>

#include <cstdint>
#include <functional>

class DocumentView;

using PressCodeRule = std::function<std::int32_t(bool isDouble, bool option)>;

class ViewPressCodes : public QObject
{
public:
    // noDragWithControl: a pointer move with Control held only records the pointer.
    ViewPressCodes(DocumentView* view, PressCodeRule rule, bool noDragWithControl);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DocumentView* view_;
    PressCodeRule rule_;
    bool noDragWithControl_;
};

// The output image strip: either button alike; a double press 4 (1 with Option), any other 1024
// (256 with Option).
std::int32_t OutputImagePressCode(bool isDouble, bool option);
