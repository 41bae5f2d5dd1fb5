/*
 * Builds the row-moving buttons from a title table and a step array read with one index, so the
 * caller's steps must run from Top to Bottom.
 */
#include "desktop/MoveButtons.h"

#include <QBoxLayout>
#include <QObject>
#include <QPushButton>

MoveButtons AddMoveButtons(QWidget* parent, QBoxLayout* into, const std::array<int, 6>& steps,
                           const std::function<void(int)>& move)
{
    const char* const titles[6] = {"Top", "Up 4", "Up", "Down", "Down 4", "Bottom"};
    QPushButton* made[6];
    for (int i = 0; i < 6; ++i) {
        made[i] = new QPushButton(QObject::tr(titles[i]), parent);
        into->addWidget(made[i]);
        // Copied for each button, as the lambda outlives the caller's array.
        const int step = steps[size_t(i)];
        QObject::connect(made[i], &QPushButton::clicked, parent, [move, step] { move(step); });
    }
    return {made[0], made[1], made[2], made[3], made[4], made[5]};
}
