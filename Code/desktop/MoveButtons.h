// The six buttons that move a row of a list dialog: to the top, up four, up, down, down four, to
// the bottom.
#pragma once

#include <array>
#include <functional>

class QBoxLayout;
class QPushButton;
class QWidget;

struct MoveButtons {
    QPushButton *top, *upMore, *up, *down, *downMore, *bottom;
};

// Makes the buttons in that order in `parent`, adds them to `into` and lets each call `move` with
// its own step.
MoveButtons AddMoveButtons(QWidget* parent, QBoxLayout* into, const std::array<int, 6>& steps,
                           const std::function<void(int)>& move);
