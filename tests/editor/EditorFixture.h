// Set-up of the editing tests: a score library in a fresh temporary folder for the undo files, a
// laid-out test page, an empty undo ring and selection, and counters of the beeps.
#pragma once

#include "EditLayout.h"

#include <filesystem>

class EditorTest : public edit_test::EditPageTest {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path home;
    static int beeps;
};
