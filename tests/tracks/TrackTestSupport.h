// What the track tests share: a clean model, hooks and message capture, and a library folder of
// their own for side files and projects.
#pragma once

#include "platform/TChar.h"

#include <gtest/gtest.h>

#include <string>

std::u16string LastErrorText();
// The last box's key (the test's tables hold no texts, so the key is what is shown), without the
// line naming its file; LastMessageFile gives that file ("" when the box names none).
std::string LastMessageKey();
std::u16string LastMessageFile();
void ClearReports();
std::string TestLibraryFolder();   // file-system form; the score library of the test
// The main score empty: no streams, pages or unsaved changes.
void ResetMainScore();

class TrackTestBase : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
