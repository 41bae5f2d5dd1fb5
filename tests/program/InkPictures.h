// What the program tests read off a picture of the handwriting window: the ink's colour, the staff's
// rows, and how many of them a column crosses with a pixel of a given kind.
#pragma once

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdlib>

// The pen's ink (101, 101, 206 as drawn), apart from the staff lines' grey and the selection's blue.
inline bool IsInk(QRgb c)
{
    return qBlue(c) > 140 && qRed(c) < 150 && qGreen(c) < 150 && qBlue(c) - qRed(c) > 60;
}

// Rows from top to bottom with a pixel passing the test within 3 pixels of column x.
template <typename Test>
int Rows(const QImage& a, int x, int top, int bottom, Test test)
{
    int rows = 0;
    for (int y = top; y <= bottom; ++y) {
        bool found = false;
        for (int dx = -3; dx <= 3 && !found; ++dx)
            found = a.rect().contains(x + dx, y) && test(a.pixel(x + dx, y));
        rows += found;
    }
    return rows;
}

// The first and last rows right of the page list crossed by a long dark grey line: the ink row's
// staff, the first one from the top (the typeset strip below draws staves of its own).
inline bool StaffRows(const QImage& a, int* top, int* bottom)
{
    *top = -1;
    for (int y = 100; y < a.height(); ++y) {
        if (*top >= 0 && y - *bottom > 60)
            break;
        int run = 0, longest = 0;
        for (int x = a.width() * 3 / 10; x < a.width(); ++x) {
            const QColor c = a.pixelColor(x, y);
            run = qGray(c.rgb()) < 160 && std::abs(c.blue() - c.red()) < 40 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= a.width() / 4) {
            *top = *top < 0 ? y : *top;
            *bottom = y;
        }
    }
    return *top >= 0;
}
