// What the track tests share: a clean model, hooks and message capture, and a library folder of
// their own for side files and projects.
#pragma once

#include "platform/TChar.h"

#include <gtest/gtest.h>

#include <string>

std::u16string LastErrorText();
std::string LastMessageKey();
void ClearReports();
std::string TestLibraryFolder();   // file-system form; the score library of the test
// The main score empty: no streams, pages or unsaved changes.
void ResetMainScore();

class TrackTestBase : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
