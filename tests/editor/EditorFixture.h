// Set-up of the editing tests: a score library in a fresh temporary folder for the undo files, a
// laid-out test page, an empty undo ring and selection, and counters of the beeps.
#pragma once

#include "EditLayout.h"

#include <cstdint>
#include <filesystem>

class EditorTest : public edit_test::EditPageTest {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path home;
    static int beeps;
};

// The output window's editing state reset around each test (selection, presses, drags, keys,
// clipboard, templates), the attach dialogs counted, and presses at page positions.
class OutputEditingTest : public EditorTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A press at a page position (the view's origin puts view pixel 0 at page -1); the
    // modified mark is cleared first. The click's result.
    static bool PressAt(int32_t code, int px, int py);
    // The same on a zoomed view (PressAt assumes one view pixel per page unit).
    static bool PressZoomed(int32_t code, int px, int py);
    // Page positions on the test page: row 0's middle line at y 100, items 20 units apart from
    // x 60; a staff of half-space 6 has 3 page units per stave position.
    static constexpr int Middle = 100;
    static constexpr int Step = 3;
    static int AtPosition(int position) { return Middle - (position - 16) * Step; }
    // Undo steps saved into the ring and through the window's call.
    static int StepsSaved();
    static int dialogs;
};
