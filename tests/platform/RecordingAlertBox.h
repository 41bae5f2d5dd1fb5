// A stand-in alert box for tests: records every box and answers a chosen button.
#pragma once

#include "platform/AlertBox.h"

#include <string>
#include <vector>

struct RecordedAlert {
    std::u16string message;
    std::u16string title;
    int style;
};

class RecordingAlertBox : public AlertBoxImplementation
{
public:
    // Installs itself and keeps the box that InstallAlertBox hands back, which the destructor puts
    // in place again. Nested recorders must therefore end in reverse order.
    RecordingAlertBox() { previous_ = InstallAlertBox(this); }
    ~RecordingAlertBox() override { InstallAlertBox(previous_); }

    int RunAlertBox(const TCHAR* message, const TCHAR* title, int style, const TCHAR*, const TCHAR*) override
    {
        // A null text is recorded as an empty string, since a std::u16string cannot be built from
        // a null pointer.
        alerts.push_back({message ? message : u"", title ? title : u"", style});
        return answer;
    }
    void BringApplicationToFront() override { ++broughtToFront; }

    std::vector<RecordedAlert> alerts;
    int answer = 1;
    int broughtToFront = 0;

private:
    AlertBoxImplementation* previous_;
};
