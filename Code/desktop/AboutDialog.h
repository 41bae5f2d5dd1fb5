// The About box (the program's picture, version, copyright and the credits of the libraries it
// uses) and the text prompt: an alert with a one-line field that the core asks lines of text with.
#pragma once

#include "desktop/QtAlertBox.h"
#include "platform/TChar.h"

#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

class AboutDialogWindowController : public QDialog
{
public:
    explicit AboutDialogWindowController(QWidget* parent = nullptr);
    // However the box is closed, the modal run ends with 1.
    void done(int result) override;
    QPushButton* aboutImage = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* copyrightLabel = nullptr;
    QLabel* thirdParties = nullptr;
};

// The prompt's window: ends with TextPromptOK, TextPromptCancel or TextPromptThird.
class TextPromptAlert : public PlacedLikeAnAlert<QDialog>
{
public:
    TextPromptAlert(const QString& message, const QString& text, const QString& thirdTitle, QWidget* parent = nullptr);
    QLabel* message = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* thirdButton = nullptr;   // null without a third title
};
constexpr int TextPromptCancel = 0, TextPromptOK = 1, TextPromptThird = 2;

// Asks for a line of text; answer holds the default on entry and, on OK, the typed text cut to
// capacity - 1 characters. The third button (only with a callback and a title) calls the callback
// and asks again. False when cancelled (the answer is left as it was).
bool RunTextPromptAlert(const TCHAR* message, TCHAR* answer, std::int32_t capacity, const TCHAR* thirdTitle,
                        void (*callback)());

// Binds the About box to its launcher and the prompt to the core's text prompt.
void InstallAboutDialogAndTextPrompt();
