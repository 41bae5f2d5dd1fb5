// The handwriting window's edit commands: Undo and Redo step the history whatever the pen does and
// answer false, Escape cancels a gesture in progress (true) and does nothing without one, every
// other code does nothing.
#include "engine/EditCommands.h"

#include "pages/ScannedKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both hooks and test bodies reach these at namespace scope, so the hook lambdas need no captures.
std::vector<std::string> calls;
bool gesture = false;

class EditCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        calls.clear();
        gesture = false;
        HandwritingEditHooks.stepUndoHistory = [](int32_t undo) {
            // The argument tells the two directions apart: code 26 arrives here as 1 (undo), code
            // 25 as 0 (redo).
            calls.push_back("step " + std::to_string(undo));
            return int32_t(0);
        };
        HandwritingEditHooks.cancelPenGesture = [] {
            calls.push_back("cancel");
            // Clearing the flag lets a case see the cancel twice, in the call list and in
            // gestureAfter.
            gesture = false;
        };
        HandwritingEditHooks.penGestureActive = [] { return gesture; };
    }
    void TearDown() override
    {
        // The hooks are global, so they are emptied for the next test, as is the window's key
        // command that the second test installs.
        HandwritingEditHooks = HandwritingEditServices{};
        HandwritingGlueHooks.keyCommand = nullptr;
    }
};

} // namespace

TEST_F(EditCommands, RoutingByCode)
{
    struct Case
    {
        int32_t code;
        bool gestureBefore;
        bool result;
        std::vector<std::string> calls;
        bool gestureAfter;
    };
    // Undo and Redo appear with and without a gesture and leave it as it was; code 27 answers true
    // only when there is a gesture to cancel.
    const Case cases[] = {
        {26, false, false, {"step 1"}, false},
        {26, true, false, {"step 1"}, true},
        {25, false, false, {"step 0"}, false},
        {25, true, false, {"step 0"}, true},
        {27, true, true, {"cancel"}, false},
        {27, false, false, {}, false},
        {24, true, false, {}, true},   // another Command-letter code the view passes on
        {90, false, false, {}, false},
        {0, true, false, {}, true},
    };
    for (const Case& k : cases)
    {
        calls.clear();
        gesture = k.gestureBefore;
        EXPECT_EQ(handwritingEditCommand(k.code), k.result) << "code " << k.code;
        EXPECT_EQ(calls, k.calls) << "code " << k.code;
        EXPECT_EQ(gesture, k.gestureAfter) << "code " << k.code;
    }
}

TEST_F(EditCommands, EmptyHooksDoNothingAndTheWindowKeyCommandRoutesHere)
{
    HandwritingEditHooks = HandwritingEditServices{};
    for (int32_t code : {25, 26, 27, 1}) EXPECT_FALSE(handwritingEditCommand(code));
    // Called by hand because the hooks were just emptied; it also clears the call list for the
    // check below.
    SetUp();
    InstallHandwritingEditCommands();
    gesture = true;
    EXPECT_TRUE(HandwritingWindowKeyCommand(27));
    EXPECT_FALSE(HandwritingWindowKeyCommand(26));
    // The order shows both codes went through the window's key command: 27 cancelled and ended the
    // gesture, then 26 stepped the history.
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel", "step 1"}));
}
