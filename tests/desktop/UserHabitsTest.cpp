// What users of a desktop program take for granted, tried on the whole program offscreen: every
// window says it is Vantorelle's and no question is captioned "Error", the PDF resolution dialog
// can be cancelled and names its document, File > Open Recent offers the scores used last, also
// after a restart, a box about a file names the file, Play with no sound device says so, and Play
// begins at the selected note.
#include "DesktopTestSupport.h"
#include "ProgramStartTest.h"
#include "desktop/AppDelegate.h"
#include "desktop/DpiDialog.h"
#include "desktop/MainWindow.h"
#include "desktop/XHWVToolbarView.h"
#include "app/FilePanels.h"
#include "app/MenuCommands.h"
#include "app/Settings.h"
#include "editor/OutputScrolling.h"
#include "editor/Selection.h"
#include "export/MidiTimeMap.h"
#include "export/Playback.h"
#include "export/PlaybackPlayer.h"
#include "handwriting/HandwritingCanvasButtons.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingPlayback.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/RecognitionWorker.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "pages/OpenQueue.h"
#include "platform/Clocks.h"
#include "platform/Folders.h"
#include "platform/PrintManager.h"
#include "pages/PageStore.h"
#include "platform/DocumentWindows.h"
#include "platform/Messages.h"
#include "render/ScoreView.h"
#include "score/BarsAndSystems.h"
#include "score/EditRecords.h"
#include "score/OutputPageLayout.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "tracks/TrackModel.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Named, not anonymous: the test files are compiled together, several to a unit.
namespace user_habits {

// Lets events run until the condition holds or the time is up.
bool RunEventsFor(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

// The owner of the answers still waiting: each test's end takes away those no window came for, so
// that they cannot answer a later test's window.
std::unique_ptr<QObject> WaitingAnswers;

// Answers the next modal window of type T once its own loop runs: look gets it and says whether to
// press OK (else Cancel).
template <class T>
void AnswerNext(std::function<bool(T*)> look)
{
    auto* poll = new QTimer(WaitingAnswers.get());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, look] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<QDialog*>(w); window && window->isVisible())
                if (T* wanted = dynamic_cast<T*>(window)) {
                    poll->stop();
                    poll->deleteLater();
                    if (look(wanted))
                        window->accept();
                    else
                        window->reject();
                    return;
                }
    });
    poll->start(20);
}

std::string Narrow(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

std::string MessageText(const char* key)
{
    TCHAR text[512];
    getMessage(key, text, 512);
    return Narrow(text);
}

// Every message box that comes up while it lives is noted (its title and its whole text) and
// closed with its default button; a PDF's resolution dialog takes its proposed resolution.
class BoxWatch
{
public:
    struct Seen {
        std::string title, text;
    };
    BoxWatch()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible())
                    continue;
                if (auto* box = qobject_cast<QMessageBox*>(w)) {
                    seen.push_back({box->windowTitle().toStdString(),
                                    (box->text() + "\n" + box->informativeText()).toStdString()});
                    box->accept();
                } else if (auto* dpi = dynamic_cast<DpiDialogWindowController*>(w)) {
                    dpi->accept();
                }
            }
        });
        timer_.start(20);
    }
    std::vector<Seen> seen;

private:
    QTimer timer_;
};

class UserHabits : public ProgramStartTest
{
protected:
    void SetUp() override
    {
        StartProgram("habits");
        if (HasFatalFailure())
            return;
        // Earlier tests in this process opened scores of their own; a program starts once.
        RecentScoreList = {};
        WaitingAnswers = std::make_unique<QObject>();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        WaitingAnswers.reset();
        ProgramStartTest::TearDown();
    }
    // Opens the score as a file handed to the program and waits until it is the current document.
    bool Open(const fs::path& file)
    {
        delegate->openFiles({QString::fromStdString(file.string())});
        return RunEventsFor([&] { return Narrow(CurrentDocumentPath) == file.string() && ScorePageCount >= 1; }, 10000);
    }
    fs::path Fixture(const std::string& name, const std::string& as)
    {
        const fs::path copy = home / as;
        fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / name, copy, fs::copy_options::overwrite_existing);
        return copy;
    }
    QMenu* RecentMenu()
    {
        for (QAction* top : delegate->mainWindow()->menuBar()->actions())
            if (top->menu() && top->text() == "File")
                for (QAction* item : top->menu()->actions())
                    if (item->menu() && item->text() == "Open Recent")
                        return item->menu();
        return nullptr;
    }
    // The items of File > Open Recent as the user sees them when the submenu opens.
    std::vector<std::string> RecentItems()
    {
        std::vector<std::string> items;
        QMenu* menu = RecentMenu();
        if (!menu)
            return items;
        emit menu->aboutToShow();
        for (QAction* a : menu->actions())
            if (a->isEnabled())
                items.push_back(a->text().toStdString());
        return items;
    }
    // Ends the program as the user does and starts it again on the same settings; whileDown runs
    // in between, as what happens to the files before the next start.
    void Restart(const std::function<void()>& whileDown = {})
    {
        ScoreModified = false;
        delegate->mainWindow()->close();
        delegate.reset();
        QCoreApplication::processEvents();
        if (whileDown)
            whileDown();
        MakeDelegate();
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
        MainWindowCalls().terminate = [] {};
    }
};

// The window manager shows the program's name beside each window's title (and alone where a box
// has none); a message box keeps its own title beside it.
TEST_F(UserHabits, EveryWindowIsCaptionedVantorelle)
{
    EXPECT_EQ(QGuiApplication::applicationDisplayName().toStdString(), "Vantorelle");
    EXPECT_EQ(delegate->mainWindow()->windowTitle().toStdString(), "Vantorelle");
    QString title;
    AnswerNext<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        return true;
    });
    reportErrorText(nullptr, u"The file \u201Cx.opt\u201D could not be read.", 0);
    EXPECT_EQ(title.toStdString(), "Error");
}

// A yes/no question is no error: the start after a crash asks whether to restore the score under
// the program's name (it had been captioned "Error"). No keeps the backup from coming back.
TEST_F(UserHabits, AQuestionIsCaptionedVantorelleNotError)
{
    TCHAR backup[1024];
    GetBackupFilePath(backup);
    const fs::path backupFile = Narrow(backup);
    std::string title, text;
    AnswerNext<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle().toStdString();
        text = (box->text() + " " + box->informativeText()).toStdString();
        return false;
    });
    ASSERT_NO_FATAL_FAILURE(Restart([&] {
        fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / "melody.opt", backupFile,
                      fs::copy_options::overwrite_existing);
    }));
    TCHAR question[512];
    getMessage("MGS_shutdwn", question, 512);
    std::u16string asked(question);
    asked = asked.substr(0, asked.find(u"\n"));
    ASSERT_NE(text.find(Narrow(asked)), std::string::npos) << "asked: " << text;
    EXPECT_NE(title, "Error");
    EXPECT_EQ(title, "Vantorelle");
    EXPECT_FALSE(fs::exists(backupFile)) << "No keeps the backup";
}

// Cancel in the resolution dialog opens nothing and says nothing; the dialog's title names the
// document.
TEST_F(UserHabits, ThePdfResolutionDialogNamesTheDocumentAndCancels)
{
    const fs::path pdf = home / "Lieder.pdf";
    {
        std::ofstream out(pdf, std::ios::binary);
        out << "%PDF-1.4\n%%EOF\n";
    }
    const int32_t pagesBefore = PageStore.PageCount;
    bool asked = false, hasCancel = false;
    std::string dialogTitle;
    bool otherBox = false;
    AnswerNext<DpiDialogWindowController>([&](DpiDialogWindowController* dialog) {
        asked = true;
        dialogTitle = dialog->windowTitle().toStdString();
        for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>())
            hasCancel = hasCancel || box->button(QDialogButtonBox::Cancel) != nullptr;
        dialog->high->setChecked(true);
        return false;
    });
    AnswerNext<QMessageBox>([&](QMessageBox*) { return otherBox = true; });
    delegate->openFiles({QString::fromStdString(pdf.string())});
    EXPECT_TRUE(RunEventsFor([&] { return asked; }, 5000));
    RunEventsFor([] { return false; }, 300);
    EXPECT_TRUE(hasCancel);
    EXPECT_NE(dialogTitle.find("Lieder.pdf"), std::string::npos) << dialogTitle;
    EXPECT_EQ(PageStore.PageCount, pagesBefore);
    EXPECT_FALSE(otherBox) << "a cancelled open tells nothing";
}

// Open Recent lists the five scores used last, newest first, each by its file name; an item opens
// its score; the list is there again after a restart.
TEST_F(UserHabits, OpenRecentOffersTheLastFiveScores)
{
    ASSERT_NE(RecentMenu(), nullptr);
    EXPECT_TRUE(RecentItems().empty());
    std::vector<fs::path> scores;
    for (int i = 1; i <= 6; ++i)
        scores.push_back(Fixture(i % 2 ? "melody.opt" : "trio.opt", "Score" + std::to_string(i) + ".opt"));
    for (const fs::path& s : scores) {
        ScoreModified = false;
        ASSERT_TRUE(Open(s)) << s;
    }
    const std::vector<std::string> expected = {"1 Score6.opt", "2 Score5.opt", "3 Score4.opt", "4 Score3.opt",
                                               "5 Score2.opt"};
    EXPECT_EQ(RecentItems(), expected);

    // The fourth item opens Score3 and puts it first.
    ScoreModified = false;
    QAction* fourth = RecentMenu()->actions().value(3);
    ASSERT_NE(fourth, nullptr);
    fourth->trigger();
    EXPECT_TRUE(RunEventsFor([&] { return Narrow(CurrentDocumentPath) == scores[2].string(); }, 10000))
        << Narrow(CurrentDocumentPath);
    const std::vector<std::string> reordered = {"1 Score3.opt", "2 Score6.opt", "3 Score5.opt", "4 Score4.opt",
                                                "5 Score2.opt"};
    EXPECT_EQ(RecentItems(), reordered);

    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(RecentItems(), reordered);
}

// A file the program cannot open is named in the box that says so, whatever its kind (the
// messages had said only "this file" or "the PDF document").
TEST_F(UserHabits, AFileThatCannotBeOpenedIsNamedInTheBoxThatSaysSo)
{
    std::string cutScore;
    {
        std::ifstream in(fs::path(VT_FIXTURES_DIR) / "program" / "melody.opt", std::ios::binary);
        cutScore.assign(std::istreambuf_iterator<char>(in), {});
        cutScore.resize(cutScore.size() / 2);
    }
    const struct {
        const char* file;
        std::string bytes;
        const char* key;   // the message the box must still give
    } cases[] = {
        {"Not A Score.opt", "These bytes are no score at all.", "ER_badopt"},
        {"Cut Short.opt", cutScore, "ER_badoptdata"},
        {"Broken Scan.tif", std::string("II*\0\x08\0\0\0\xFF\xFF", 10), "ER_tiffnoopen"},
        {"Broken Scan.bmp", "BM these bytes are no bitmap", "ER_badbitmapfile2"},
        {"Broken Scan.jpg", std::string("\xFF\xD8\xFF\xE0 these bytes are no picture"), "ER_badbitmapfile2"},
        {"Damaged Lieder.pdf", "%PDF-1.4\nthese bytes are no document\n", "ER_pdfnoopen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = home / "My Scans" / c.file;
        fs::create_directories(file.parent_path());
        {
            std::ofstream out(file, std::ios::binary);
            out << c.bytes;
        }
        BoxWatch watch;
        ScoreModified = false;
        delegate->openFiles({QString::fromStdString(file.string())});
        RunEventsFor([&] { return !watch.seen.empty(); }, 5000);
        RunEventsFor([] { return false; }, 100);
        ASSERT_EQ(watch.seen.size(), 1u);
        const std::string& text = watch.seen[0].text;
        EXPECT_NE(text.find("\u201C" + file.string() + "\u201D"), std::string::npos) << text;
        std::string said = MessageText(c.key);
        said = said.substr(0, said.find('\n'));
        EXPECT_NE(text.find(said), std::string::npos) << text;
    }
}

// A Save As into a folder that does not exist names the file as well as the folder (it had named
// only the folder).
TEST_F(UserHabits, ASaveThatFailsNamesItsFile)
{
    ASSERT_TRUE(Open(Fixture("melody.opt", "Melody.opt")));
    const fs::path target = home / "No Such Folder" / "Melody Copy.opt";
    FilePanelInterface panels;
    panels.runSave = [&](const SavePanelRequest&, SavePanelAnswer& answer) {
        answer.path = target.u16string();
        answer.typeIndex = 0;
        return true;
    };
    InstallFilePanels(panels);
    BoxWatch watch;
    RunMenuCommand(*FindMenuCommand("menuFileSaveAs:"));
    RunEventsFor([&] { return !watch.seen.empty(); }, 2000);
    EXPECT_FALSE(fs::exists(target));
    std::string said = MessageText("ER_nosaveoptin");
    said = said.substr(0, said.find("\u201C"));
    bool named = false;
    for (const BoxWatch::Seen& box : watch.seen)
        named = named || (box.text.find("\u201C" + target.string() + "\u201D") != std::string::npos &&
                          box.text.find(said) != std::string::npos);
    EXPECT_TRUE(named) << (watch.seen.empty() ? std::string("no box") : watch.seen.back().text);
}

// A MIDI player on a machine without a sound device: the file loads, the sound output does not
// start.
class NoSoundDevicePlayer : public MidiFilePlayer {
public:
    bool Open(const std::string& path) override { return fs::exists(path); }
    bool Start() override
    {
        ++starts;
        return false;
    }
    void Halt() override {}
    bool Playing() const override { return false; }
    static inline int starts = 0;
};

// Play with no sound device: the command ends at once and says so, once a Play (it had ended
// without a word), nothing counts as playing or paused, a second Play tries again rather than
// resuming, and the program's menus go on working.
TEST_F(UserHabits, PlayWithNoSoundDeviceSaysSoAndTheMenusStayUsable)
{
    ASSERT_TRUE(Open(Fixture("melody.opt", "Melody.opt")));
    BoxWatch watch;
    NoSoundDevicePlayer::starts = 0;
    SetMidiPlayerFactory([]() -> std::unique_ptr<MidiFilePlayer> { return std::make_unique<NoSoundDevicePlayer>(); });
    std::string said = MessageText("ER_nosounddevice");
    said = said.substr(0, said.find('\n'));
    for (int press = 1; press <= 2; ++press) {
        ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuPlayPlayPause:")));
        RunEventsFor([] { return false; }, 300);
        EXPECT_EQ(NoSoundDevicePlayer::starts, press) << "Play " << press << " tried the sound output";
        EXPECT_FALSE(IsPlaybackActive(true)) << "Play " << press;
        EXPECT_NE(PlayerOwner, 1) << "Play " << press;
        ASSERT_EQ(watch.seen.size(), std::size_t(press)) << "Play " << press << ": one box a Play";
        EXPECT_NE(watch.seen.back().text.find(said), std::string::npos) << watch.seen.back().text;
        // The toolbar view has no meta object of its own: findChildren would take every widget.
        int toolbars = 0;
        for (QWidget* w : delegate->mainWindow()->findChildren<QWidget*>())
            if (auto* toolbar = dynamic_cast<XHWVToolbarView*>(w); toolbar && ++toolbars) {
                EXPECT_EQ(toolbar->playImage().toStdString(), "tb_play") << "Play " << press;
            }
        EXPECT_GT(toolbars, 0);
    }
    SetMidiPlayerFactory(nullptr);
    EXPECT_TRUE(RunMenuCommand(*FindMenuCommand("menuPlayStop:")));
    EXPECT_TRUE(RunMenuCommand(*FindMenuCommand("menuViewZoomTo50:")));
    EXPECT_TRUE(RunMenuCommand(*FindMenuCommand("menuViewZoomTo100:")));
    // The score is still there to play once a device is there.
    EXPECT_EQ(Narrow(CurrentDocumentPath), (home / "Melody.opt").string());
}

// A player that plays, silently, until it is stopped.
class SilentPlayer : public MidiFilePlayer {
public:
    bool Open(const std::string& path) override { return fs::exists(path); }
    bool Start() override { return playing_ = true; }
    void Halt() override { playing_ = false; }
    bool Playing() const override { return playing_; }

private:
    bool playing_ = false;
};

// Play with a note selected begins at the note's bar, and with "Playback systems" off only the
// note's staff is heard (Play had always played the whole page, all staves: the output window
// handed playback the selection only in the performance view, and the setting never reached it).
TEST_F(UserHabits, PlayBeginsAtTheSelectedNote)
{
    ASSERT_TRUE(Open(Fixture("trio.opt", "Trio.opt")));
    SetMidiPlayerFactory([]() -> std::unique_ptr<MidiFilePlayer> { return std::make_unique<SilentPlayer>(); });
    const MenuCommand& play = *FindMenuCommand("menuPlayPlayPause:");
    const MenuCommand& stop = *FindMenuCommand("menuPlayStop:");
    ASSERT_TRUE(RunMenuCommand(play));
    ASSERT_TRUE(IsPlaybackActive(false));
    const size_t wholePage = PlaybackBarTable.size();
    ASSERT_TRUE(RunMenuCommand(stop));

    int32_t note = -1;   // the page's last note
    for (int32_t i = 0; i < DrawnItemCount(); ++i)
        if (const uint8_t* r = DrawnItemRecord(i); r && (r[0] & 7) == 4 && DrawnItemAt(i)->staff > 0)
            note = i;
    ASSERT_GE(note, 0);
    const int32_t staff = DrawnItemAt(note)->staff;
    const int32_t staves = OutputPageData.staffCount;
    ASSERT_GT(staves, 2) << "a score of several staves";
    EditItemIndex = note;
    General.playbackSystems = false;
    ASSERT_TRUE(RunMenuCommand(play));
    ASSERT_TRUE(IsPlaybackActive(false));
    EXPECT_LT(PlaybackBarTable.size(), wholePage);
    for (int32_t s = 1; s < staves; ++s)
        EXPECT_EQ(StaffPlayFlags[s] != 0, s == staff) << "staff " << s;
    ASSERT_TRUE(RunMenuCommand(stop));
    General.playbackSystems = true;
    EditItemIndex = -1;
    SetMidiPlayerFactory(nullptr);
}

// Played at 200 %, the page follows the music: each system, below the part of the page in sight
// until it is reached, is scrolled into sight as its bars are played. Following had only redrawn
// the played rows, and on a score opened from its file (no stave table of a read page) not even
// that.
TEST_F(UserHabits, ThePageScrollsToTheSystemBeingPlayed)
{
    ASSERT_TRUE(Open(Fixture("trio.opt", "Trio.opt")));
    SetMidiPlayerFactory([]() -> std::unique_ptr<MidiFilePlayer> { return std::make_unique<SilentPlayer>(); });
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuViewZoomTo200:")));
    QCoreApplication::processEvents();
    // The played notes of a system are in sight when the view's part of the page holds them.
    const auto inSight = [](int32_t system) {
        const double zoom = GetOutputZoom();
        const int32_t height = OutputScrollerHooks.contentHeight();
        int notes = 0, seen = 0;
        for (int32_t i = 0; i < DrawnItemCount(); ++i) {
            const DrawnItemEntry* e = DrawnItemAt(i);
            const uint8_t* r = DrawnItemRecord(i);
            int bars = 0, systems = 0;
            if (!r || (r[0] & 7) != 4 || e->staff <= 0 ||
                !CountBarsToPosition(CurrentScorePage - 1, e->staff, e->offset, &bars, &systems, nullptr) ||
                systems != system)
                continue;
            ++notes;
            seen += e->top * zoom >= OutputScrollY && e->bottom * zoom <= OutputScrollY + height;
        }
        return notes > 0 && seen == notes;
    };
    ASSERT_TRUE(inSight(0));
    ASSERT_FALSE(inSight(1)) << "the second system lies below the part in sight";
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuPlayPlayPause:")));
    ASSERT_TRUE(IsPlaybackActive(false));
    const std::vector<PlaybackBarRecord> bars = PlaybackBarTable;
    ASSERT_GT(bars.size(), 2u);
    ASSERT_EQ(bars.back().system, 1);
    double barStart = 0;
    for (const PlaybackBarRecord& bar : bars) {
        // The clock as it stands a little into the bar.
        PlaybackStartClock = CentisecondClock() - int32_t(barStart * 100) - 5;
        barStart = bar.endTime;
        PlaybackFollowCallback(nullptr, 0);
        QCoreApplication::processEvents();
        ASSERT_EQ(PlayedSystem, bar.system);
        EXPECT_TRUE(inSight(bar.system)) << "system " << bar.system << ", bar " << bar.bar << " played out of sight";
    }
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuPlayStop:")));
    SetMidiPlayerFactory(nullptr);
}

// Play in the handwriting window with no sound device: the Play menu's command and the window's own
// Play button each say so once (they had ended without a word), nothing counts as playing, and the
// next Play tries the sound output again.
TEST_F(UserHabits, PlayInTheHandwritingWindowWithNoSoundDeviceSaysSo)
{
    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    ASSERT_TRUE(addHandwritingPart(0, 1, nullptr, true, true, u"Flute", nullptr, -1));
    OpenQuiverelWindow();
    ASSERT_TRUE(waitForRecognitionIdle(20000));
    // Each bar holds a whole note, as the reading of a written bar leaves it (in place of what the
    // reading left: the header bar's clef, key and time).
    for (CInkBar* bar = TrackModel.tracks[0].firstBar; bar; bar = bar->next) {
        CInkStaffNotes& notes = bar->staffNotes[0];
        freeInkStaffNotes(notes);
        notes.notes = static_cast<CTrackNote*>(std::calloc(1, sizeof(CTrackNote)));
        notes.count = 1;
        CTrackEvent& e = notes.notes[0].extraEvents[0];
        e.durationExponent = 7;
        e.tupletNormal = e.tupletActual = 1;
        notes.notes[0].extraEventCount = 1;
    }
    QCoreApplication::processEvents();
    BoxWatch watch;
    NoSoundDevicePlayer::starts = 0;
    SetMidiPlayerFactory([]() -> std::unique_ptr<MidiFilePlayer> { return std::make_unique<NoSoundDevicePlayer>(); });
    std::string said = MessageText("ER_nosounddevice");
    said = said.substr(0, said.find('\n'));
    const auto told = [&] {
        int n = 0;
        for (const BoxWatch::Seen& box : watch.seen)
            n += box.text.find(said) != std::string::npos;
        return n;
    };
    const std::function<void()> presses[] = {
        [] { ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuPlayPlayPause:"))); },
        [] { ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuPlayPlayPause:"))); },
        [] {
            const CanvasButton* play = findCanvasButton(kTopBar, kButtonPlay);
            ASSERT_NE(play, nullptr);
            const int32_t x = (play->rect.left + play->rect.right) / 2, y = (play->rect.top + play->rect.bottom) / 2;
            EXPECT_TRUE(onCanvasPress(x, y, false));
            EXPECT_TRUE(onCanvasRelease(1));
        },
    };
    int press = 0;
    for (const auto& pressPlay : presses) {
        ++press;
        pressPlay();
        RunEventsFor([&] { return told() >= press; }, 2000);
        RunEventsFor([] { return false; }, 200);
        EXPECT_EQ(NoSoundDevicePlayer::starts, press) << "Play " << press << " tried the sound output";
        EXPECT_EQ(told(), press) << "Play " << press << ": one box a Play";
        EXPECT_FALSE(isHandwritingPlaying()) << "Play " << press;
        EXPECT_FALSE(isPlayingPreview()) << "Play " << press;
        EXPECT_NE(PlayerOwner, 2) << "Play " << press;
        EXPECT_EQ(playedMilliseconds(), -1) << "Play " << press;
    }
    SetMidiPlayerFactory(nullptr);
    EXPECT_TRUE(RunMenuCommand(*FindMenuCommand("menuPlayStop:")));
    EXPECT_EQ(inkPartCount(), 1);
    clearHandwritingScoreParts(false);
}

fs::path PrintInto;
bool PrintIntoFile(PrintSession* session, int)
{
    PrintSession_SetOutputFile(session, PrintInto.string());
    return true;
}

// A file message names its file: printing into a PDF in a folder that does not exist says which
// file could not be written (it had said only that the printer or the file refused the pages).
TEST_F(UserHabits, APrintIntoAFileThatCannotBeWrittenNamesTheFile)
{
    ASSERT_TRUE(Open(Fixture("melody.opt", "Melody.opt")));
    PrintInto = home / "No Such Folder" / "Melody.pdf";
    std::string told;
    AnswerNext<QMessageBox>([&](QMessageBox* box) {
        told = (box->text() + " " + box->informativeText()).toStdString();
        return true;
    });
    InstallPrintPanel(PrintIntoFile);
    const bool printed = RunMenuCommand(*FindMenuCommand("menuFilePrint:"));
    InstallPrintPanel(nullptr);
    RunEventsFor([&] { return !told.empty(); }, 2000);
    EXPECT_FALSE(fs::exists(PrintInto));
    EXPECT_NE(told.find(PrintInto.string()), std::string::npos) << "printed " << printed << ", told: " << told;
}

} // namespace user_habits
