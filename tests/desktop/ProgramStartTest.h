// A test that starts the program as main() does (offscreen), with its settings and data in a folder
// of the test's own that goes at the end. Closing the main window ends nothing here: ending the test
// program's application would make every later event loop (a following test's modal box) return.
#pragma once

#include "DesktopTestSupport.h"
#include "app/MainWindowEvents.h"
#include "app/SettingsStore.h"
#include "desktop/AppDelegate.h"
#include "desktop/MainWindow.h"
#include "desktop/QtSettingsBackend.h"
#include "desktop/WindowController.h"
#include "editor/OutputScrolling.h"
#include "editor/KeypadLayouts.h"
#include "handwriting/HandwritingSession.h"
#include "handwriting/RecognitionWorker.h"
#include "pages/ScannedWindow.h"
#include "platform/AlertBox.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "reading/task/ReadingTask.h"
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
// view at the zoom it was left in (Fit re-fits the page as an edit widens it). The scanned-page
// window's state goes too: a page turn's scan load still pending when that test ended stayed marked
// as registered while the start emptied the idle table, so no later turn registered its load again
// and every page turned to kept the scan of the page before.
inline void StartOnAnEmptyScore()
{
    ResetScoreStreamState();
    ResetScorePages();
    ResetStreamTable(StaveStreamTable);
    ResetScoreView();
    ResetScannedWindow();
}

// What a program started in a test leaves installed in the process once it has gone, taken away so
// that a later test finds the process as a run of its own would: the controllers the start taught
// the window system to make (a later test's scanned-page window would be the program's, showing its
// scrollers when it becomes key; its output window the program's, its scrollers working on the
// program's offsets), the keypad's calls (its controller stays with the window system, which lives
// to the end of the process: a later keypad relayout would reach buttons that are gone), the
// program's alert box (a later test's message would wait for an answer no one gives), the
// handwriting worker with its bar reader (a later test's bars, holding the notes it made up, were
// read again from their ink, and their page texts went) and the handwriting engine of the reading
// (a later test found the read-as-handwritten switch open).
inline void ForgetTheProgramsInstallations()
{
    for (DocumentWindowKind kind : {DocumentWindowKind::Scanned, DocumentWindowKind::Output, DocumentWindowKind::OutputImage,
                                    DocumentWindowKind::RhythmError, DocumentWindowKind::Detail, DocumentWindowKind::Keypad,
                                    DocumentWindowKind::Handwriting})
        SetWindowControllerFactory(kind, nullptr);
    KeypadWindowHooks = KeypadWindowCalls{};
    OutputScrollerHooks = OutputScrollers{};
    InstallAlertBox(nullptr);
    SetSettingsBackend(nullptr);
    resetRecognitionWorker();
    ReadingStages().runHandwritingEngine = nullptr;
    ReadingStages().freeHandwritingEngine = nullptr;
}

// The settings file of a run whose configuration folder is `config`, installed between the
// delegate's making and the start, which reads it. The program makes its settings store once per
// process (Qt keeps the configuration folder it found first), so a later start in the test program
// would read and write the first test's file, gone with that test's folder; a run of its own reads
// its own. The store must outlive the delegate, whose end writes the settings.
inline std::unique_ptr<QtSettingsBackend> InstallTheRunsSettings(const std::filesystem::path& config)
{
    auto settings = std::make_unique<QtSettingsBackend>((config / "Tolvereth" / "vantorelle.ini").c_str());
    SetSettingsBackend(settings.get());
    return settings;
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
        // A start anew (a test may start twice) reads its fresh folder.
        SetSettingsBackend(nullptr);
        settings.reset();
        MakeDelegate();
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
        MainWindowCalls().terminate = [] {};
    }
    // The program's delegate, on the settings of this test's run (made at the first start, kept
    // by a restart).
    void MakeDelegate()
    {
        delegate = std::make_unique<AppDelegate>();
        if (settings)
            SetSettingsBackend(settings.get());
        else
            settings = InstallTheRunsSettings(home / "config");
    }
    void TearDown() override
    {
        if (delegate && delegate->mainWindow()) {
            ScoreModified = false;   // no question at the close
            delegate->mainWindow()->close();
        }
        // The quit has ended the handwriting layer: one still running is a start the test made
        // after its own quit. Left so, its symbol templates stayed loaded, and the new bars of a
        // later test came with barlines of ink that a run of its own does not give them.
        if (handwritingSessionRunning())
            endHandwritingSession();
        delegate.reset();
        ForgetTheProgramsInstallations();
        settings.reset();
        QCoreApplication::processEvents();
        std::filesystem::remove_all(home);
    }

    std::filesystem::path home;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<QtSettingsBackend> settings;
};
