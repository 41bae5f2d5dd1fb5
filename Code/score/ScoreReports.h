// How the score model tells the user about a failure: a message by key, or an error text by key.
// The keys reported are also kept, in order, for the tests.
#pragma once

#include <string>
#include <vector>

// Shows the key's text as a message (nothing off the main task).
void ReportScoreMessage(const char* key);
// Looks the key up and shows it as an error text (nothing off the main task).
void ReportScoreErrorKey(const char* key);

const std::vector<std::string>& ReportedScoreKeys();
void ResetReportedScoreKeys();
