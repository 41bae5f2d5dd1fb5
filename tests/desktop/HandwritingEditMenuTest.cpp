// The program started offscreen with its handwriting window in front: Edit > Undo and Redo follow
// the handwriting score's own history, enabled exactly while there is a step to take, stepping it
// when chosen, and disabled while the score plays.
#include "ProgramStartTest.h"

#include "app/MenuCommands.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingUndo.h"
#include "handwriting/RecognitionWorker.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "platform/DocumentWindows.h"
#include "platform/WindowHandles.h"
#include "tracks/TrackModel.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

bool EditMenuPlaying = false;

// Until the worker has no bar left and its last bar is handed over: one wait returns once a bar is
// done, and the hand-over may set the worker on the next marked bar (each added part's opening bar)
// or find the score still locked by the worker's last steps; an undo then waits two seconds only.
void WaitUntilRecognitionIdle()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!waitForRecognitionIdle(60000) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class HandwritingEditMenu : public ProgramStartTest
{
protected:
    void SetUp() override
    {
        StartProgram("hw-edit-menu");
        OpenQuiverelWindow();
        ASSERT_TRUE(IsRealWindowHandle(HandwritingWindow));
        resetInkParts();
        clearUndoHistory();
        EditMenuPlaying = false;
        UndoServices().isPlaying = [] { return EditMenuPlaying; };
        for (std::uint32_t p = 0; p < 2; ++p)
            XHAddTrack(TrackModel, p, 1, false, false, -1, false);
        TrackModel.currentTrack = 0;
        for (std::int32_t p = 0; p < 2; ++p)
            for (int b = 0; b < 3; ++b)
                insertBar(nullptr, false, p, false, true);
    }
    void TearDown() override
    {
        clearUndoHistory();
        resetInkParts();
        ProgramStartTest::TearDown();
    }
    static bool Enabled(const char* action)
    {
        const MenuCommand* c = FindMenuCommand(action);
        return c && ValidateMenuCommand(*c, nullptr);
    }
    static bool Run(const char* action)
    {
        const MenuCommand* c = FindMenuCommand(action);
        return c && RunMenuCommand(*c);
    }
};

TEST_F(HandwritingEditMenu, UndoIsEnabledExactlyWhenTheHistoryHasAStep)
{
    struct Step {
        const char* what;
        void (*act)();
        int32_t parts;
        bool undo, redo;
    } steps[] = {
        {"no step yet", [] {}, 2, false, false},
        {"a part added", [] {
             UndoStep* step = nullptr;
             addHandwritingPart(99, 1, &step, true, false, u"Flute", nullptr, -1);
         }, 3, true, false},
        {"a second part added", [] {
             UndoStep* step = nullptr;
             addHandwritingPart(0, 1, &step, true, false, u"Oboe", nullptr, -1);
         }, 4, true, false},
        // An undo waits two seconds for the worker, which reads each added part's opening bar; on
        // a loaded machine that reading can take longer, and the undo is then rightly refused: the
        // test lets the worker finish every bar first.
        {"Edit > Undo", [] { WaitUntilRecognitionIdle(); Run("menuEditUndo:"); }, 3, true, true},
        {"Edit > Undo again", [] { WaitUntilRecognitionIdle(); Run("menuEditUndo:"); }, 2, false, true},
        {"Edit > Redo", [] { WaitUntilRecognitionIdle(); Run("menuEditRedo:"); }, 3, true, true},
        {"playing", [] { EditMenuPlaying = true; }, 3, false, false},
        {"Undo while playing does nothing", [] { Run("menuEditUndo:"); }, 3, false, false},
        {"stopped", [] { EditMenuPlaying = false; }, 3, true, true},
        {"an action after the undo drops the redo", [] {
             UndoStep* step = nullptr;
             recordPartMoved(&step, 0, 0);
         }, 3, true, false},
        {"the history cleared", [] { clearUndoHistory(); }, 3, false, false},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(inkPartCount(), s.parts) << s.what;
        EXPECT_EQ(Enabled("menuEditUndo:"), s.undo) << s.what;
        EXPECT_EQ(Enabled("menuEditRedo:"), s.redo) << s.what;
        EXPECT_EQ(canUndo(), s.undo) << s.what;
    }
}

} // namespace
