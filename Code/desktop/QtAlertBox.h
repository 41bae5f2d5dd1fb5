// The alert box of the message reports as a QMessageBox: message and informative text, title,
// buttons and look from the style, answered as 1 OK, 2 Cancel, 6 Yes, 7 No.
#pragma once

#include "platform/AlertBox.h"

class QShowEvent;
class QWidget;

class QtAlertBox final : public AlertBoxImplementation
{
public:
    int RunAlertBox(const TCHAR* message, const TCHAR* title, int style, const TCHAR* firstButton,
                    const TCHAR* secondButton) override;
    void BringApplicationToFront() override;
};

// While the program ends on a signal no box is shown: each is answered at once with the answer of
// its Escape button (Cancel, No or OK).
void AnswerAlertsWithoutShowing(bool on);

// Puts an alert about to be shown (the message box, the text prompt) where every alert stands:
// across the middle of the free area of the main window's screen and a third of the way down it,
// whichever window is in front. Called once the alert has its size, before it appears.
void PlaceAlert(QWidget* alert);

// A window that comes up where the alerts do: it has its size once its own show has run.
template <class Window>
class PlacedLikeAnAlert : public Window
{
public:
    using Window::Window;

protected:
    void showEvent(QShowEvent* event) override
    {
        Window::showEvent(event);
        PlaceAlert(this);
    }
};

// Installs one QtAlertBox for the message reports (once).
void InstallQtAlertBox();
