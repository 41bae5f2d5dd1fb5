/*
 * Gives each track test a scratch folder, a recording alert box and a fresh track model, and takes
 * them down again afterwards. Message boxes raised by the tested code collect in the recorder, and
 * the helpers read the last one back as text, key or file name. The main score is not part of the
 * fixture's set-up: tests that use it call ResetMainScore themselves.
 */
#include "TrackTestSupport.h"

#include "../platform/RecordingAlertBox.h"
#include "../platform/ServicesTestSupport.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/TChar.h"
#include "platform/Tasks.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"
#include "tracks/HandwritingHooks.h"
#include "tracks/ProjectFile.h"
#include "tracks/TrackModel.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// Both exist only from SetUp to TearDown, so the report helpers check Alerts before using it.
std::unique_ptr<ScratchFolder> Scratch;
std::unique_ptr<RecordingAlertBox> Alerts;

} // namespace

std::u16string LastErrorText()
{
    return Alerts && !Alerts->alerts.empty() ? Alerts->alerts.back().message : std::u16string();
}

namespace {

// A box about one file opens with the file's path in quotes on a line of its own.
std::size_t FileLineEnd(const std::u16string& m)
{
    // The result is the index of the closing quote, or npos when the message does not open with a
    // quoted line.
    return m.rfind(u"\u201C", 0) == 0 ? m.find(u"\u201D\n") : std::u16string::npos;
}

} // namespace

std::string LastMessageKey()
{
    // Message texts are looked up in the test's own tables, which hold none: the key is shown.
    std::u16string m = LastErrorText();
    const std::size_t end = FileLineEnd(m);
    // Two units are skipped: the closing quote and the line break.
    if (end != std::u16string::npos) m = m.substr(end + 2);
    return std::string(m.begin(), m.end());
}

std::u16string LastMessageFile()
{
    const std::u16string m = LastErrorText();
    const std::size_t end = FileLineEnd(m);
    // For a quoted a.tk the closing quote is at 5, so four units from index 1 are the name without
    // quotes.
    return end == std::u16string::npos ? std::u16string() : m.substr(1, end - 1);
}

void ClearReports()
{
    if (Alerts) Alerts->alerts.clear();
}

std::string TestLibraryFolder()
{
    TCHAR library[kFolderPathUnits];
    GetLibraryPath(library, u"");
    return WideToUtf8(library);
}

void ResetMainScore()
{
    ResetStreamTable(ReadingStreamTable);
    ResetStreamTable(StaveStreamTable);
    ResetScoreStreamState();
    ResetScorePages();
    ResetFileFormatVersion();
    ScoreModified = false;
}

void TrackTestBase::SetUp()
{
    Scratch = std::make_unique<ScratchFolder>();
    Alerts = std::make_unique<RecordingAlertBox>();
    SetMessageTableFolder(Scratch->path());
    // This has to come before SetUpFolders, so that the folders it sets up lie inside the scratch
    // folder.
    setenv("XDG_DATA_HOME", Scratch->path().c_str(), 1);
    SetUpFolders();
    std::filesystem::create_directories(TestLibraryFolder());
    SetMainTask();
    CreateHandwritingLocks();
    ResetHandwritingHooks();
    ResetProjectScoreSettings();
    StartTrackModel();
}

void TrackTestBase::TearDown()
{
    ResetAllTracks(TrackModel, true);
    ResetTrackTableForTests(TrackModel);
    SetProjectWriteFailureForTests(-1);
    DestroyHandwritingLocks();
    unsetenv("XDG_DATA_HOME");
    SetMessageTableFolder("");
    Alerts.reset();
    Scratch.reset();
}
