/*
 * Collects message and error keys alike in one list.
 */
#include "score/ScoreReports.h"

namespace {
std::vector<std::string> reported;
}

void ReportScoreMessage(const char* key) { reported.emplace_back(key); }
void ReportScoreErrorKey(const char* key) { reported.emplace_back(key); }

// Later reports and resets show through this reference.
const std::vector<std::string>& ReportedScoreKeys() { return reported; }
void ResetReportedScoreKeys() { reported.clear(); }
