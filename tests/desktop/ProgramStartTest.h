// A test that starts the program as main() does (offscreen), with its settings and data in a folder
// of the test's own that goes at the end. Closing the main window ends nothing here: ending the test
// program's application would make every later event loop (a following test's modal box) return.
#pragma once

#include "DesktopTestSupport.h"
#include "app/MainWindowEvents.h"
#include "desktop/AppDelegate.h"
#include "desktop/MainWindow.h"
#include "desktop/WindowController.h"
#include "editor/OutputScrolling.h"
#include "editor/KeypadLayouts.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "render/ScoreView.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

// A program started in a test starts on the empty score and the output view of a process of its
// own: an earlier test's program left its score (its pages, their size and streams) behind, and its
// view at the zoom it was left in (Fit re-fits the page as an edit widens it).
inline void StartOnAnEmptyScore()
{
    ResetScoreStreamState();
    ResetScorePages();
    ResetStreamTable(StaveStreamTable);
    ResetScoreView();
}

class ProgramStartTest : public ::testing::Test
{
protected:
    // `name` tells the test's folder in the temporary folder apart from other suites'; `seed`, when
    // given, fills the fresh settings folder before the program starts.
    void StartProgram(const std::string& name,
                      const std::function<void(const std::filesystem::path& config)>& seed = {})
    {
        namespace fs = std::filesystem;
        home = fs::temp_directory_path() / ("vt-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "data");
        fs::create_directories(home / "config");
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        if (seed)
            seed(home / "config");
        TestApplication();
        StartOnAnEmptyScore();
        QApplication::setOrganizationName("Tolvereth");
        QApplication::setApplicationName("vantorelle");
        delegate = std::make_unique<AppDelegate>();
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
        MainWindowCalls().terminate = [] {};
    }
    void TearDown() override
    {
        if (delegate && delegate->mainWindow()) {
            ScoreModified = false;   // no question at the close
            delegate->mainWindow()->close();
        }
        delegate.reset();
        // The keypad window went with the main window, but its controller stays with the window
        // system (which lives to the end of the process) and its calls stay installed: a later
        // test's keypad relayout would reach buttons that are gone.
        KeypadWindowHooks = KeypadWindowCalls{};
        // The same goes for the output windows the start taught the window system to make and their
        // scroller calls: a later test's own output window would be the program's, its scrollers
        // working on the program's offsets.
        SetWindowControllerFactory(DocumentWindowKind::Output, nullptr);
        SetWindowControllerFactory(DocumentWindowKind::OutputImage, nullptr);
        OutputScrollerHooks = OutputScrollers{};
        QCoreApplication::processEvents();
        std::filesystem::remove_all(home);
    }

    std::filesystem::path home;
    std::unique_ptr<AppDelegate> delegate;
};
