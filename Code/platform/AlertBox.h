// The alert box the message reports use. The desktop layer installs the real one; without one,
// the text goes to the standard error stream and the box answers its cautious button.
#pragma once

#include "platform/TChar.h"

#include <string>

// Styles: the low four bits choose the buttons; 0x10 the critical look; 0x20 or 0x40 the
// informational look. Answers: 1 OK, 2 Cancel, 6 Yes, 7 No.
enum AlertButtons { AlertOK = 0, AlertOKCancel = 1, AlertYesNoCancel = 3, AlertYesNo = 4 };
enum AlertLook { AlertCritical = 0x10, AlertInformational = 0x20, AlertNote = 0x40 };
enum AlertAnswer { AlertAnswerOK = 1, AlertAnswerCancel = 2, AlertAnswerYes = 6, AlertAnswerNo = 7 };

class AlertBoxImplementation
{
public:
    virtual ~AlertBoxImplementation() = default;
    // Runs the alert modally on the main thread. firstButton and secondButton, when given, title
    // the two buttons of the OK/Cancel style.
    virtual int RunAlertBox(const TCHAR* message, const TCHAR* title, int style,
                            const TCHAR* firstButton, const TCHAR* secondButton) = 0;
    // Brings the application in front of other programs before a question.
    virtual void BringApplicationToFront() {}
};

// Installs the implementation (null: none); answers the one it replaces.
AlertBoxImplementation* InstallAlertBox(AlertBoxImplementation* implementation);

int RunAlertBox(const TCHAR* message, const TCHAR* title, int style,
                const TCHAR* firstButton = nullptr, const TCHAR* secondButton = nullptr);
void BringApplicationToFront();

// The message proper and the informative text: what follows the first blank line of the text.
void SplitAlertText(const TCHAR* text, std::u16string& message, std::u16string& informative);
