// Test helpers for the score and export tests: fill a slot of the score's stream table from a list
// of bytes, and catch the texts of the message boxes shown meanwhile.
#pragma once

#include "platform/AlertBox.h"
#include "reading/interpretation/StaveStreamTable.h"

#include <cstdint>
#include <string>
#include <vector>

void SetScoreStream(int slot, const std::vector<uint8_t>& bytes);

// Installed for its lifetime: every box's text is kept instead of shown.
class CaughtAlerts : public AlertBoxImplementation {
public:
    CaughtAlerts() { previous_ = InstallAlertBox(this); }
    ~CaughtAlerts() override { InstallAlertBox(previous_); }
    int RunAlertBox(const TCHAR* message, const TCHAR*, int, const TCHAR*, const TCHAR*) override
    {
        texts.emplace_back(message);
        return AlertAnswerOK;
    }
    std::vector<std::u16string> texts;

private:
    AlertBoxImplementation* previous_;
};

// The text of a key as the message tables give it.
std::u16string MessageText(const char* key);
