// Shared set-up of the score-file and score-page tests: a score library in a fresh temporary
// folder, stand-ins for the services of the subsystems above the score model, a small score of
// three pages, and a writer of score files in the older versions.
#pragma once

#include "platform/AlertBox.h"
#include "score/ScoreServices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Alert box stand-in answering a chosen button and counting boxes.
class AnsweringAlerts : public AlertBoxImplementation {
public:
    AnsweringAlerts() { previous_ = InstallAlertBox(this); }
    ~AnsweringAlerts() override { InstallAlertBox(previous_); }
    int RunAlertBox(const TCHAR* message, const TCHAR*, int, const TCHAR*, const TCHAR*) override
    {
        texts.emplace_back(message);
        return answer;
    }
    std::vector<std::u16string> texts;
    int answer = AlertAnswerOK;

private:
    AlertBoxImplementation* previous_;
};

class ScoreLibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Three pages over slots 0-2 (slot 0 has a text item), page tables, staff names and attributes,
    // and the data file of page 1 in the library.
    void BuildScore();
    std::u16string Path(const char* name) const;
    std::vector<uint8_t> Stream(int slot) const;
    AnsweringAlerts alerts;
public:
    static std::string library;
};

// The page-break skeleton and the streams of BuildScore.
std::vector<uint8_t> TestStaffStream();
std::vector<uint8_t> TestTextStream();

// A score file in an older version laid out field by field (coordinates as stored, halved).
struct LegacyStaff {
    uint32_t attributes;
    std::string name;
    std::vector<uint8_t> stream;
};
std::vector<uint8_t> LegacyScoreFile(int version, const std::vector<LegacyStaff>& staves,
                                     const std::vector<uint8_t>& skeleton, int pages,
                                     const std::vector<uint16_t>& ids);
std::vector<uint8_t> ReadBytes(const std::u16string& path);
void WriteBytes(const std::u16string& path, const std::vector<uint8_t>& bytes);
