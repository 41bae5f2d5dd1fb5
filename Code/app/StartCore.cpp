#include "app/StartCore.h"

#include "handwriting/HandwritingSession.h"
#include "handwriting/input/InkSymbolPresets.h"
#include "app/HandwritingViewActions.h"
#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "app/SubsystemHookup.h"
#include "app/TextDefinitions.h"
#include "export/Playback.h"
#include "export/PlaybackPlayer.h"
#include "handwriting/input/InkSymbolPresets.h"
#include "pages/ScannerPlugin.h"
#include "pages/ScanLog.h"
#include "pages/OutputHousekeeping.h"
#include "pages/PageIndex.h"
#include "pages/PageStore.h"
#include "pages/PdfImport.h"
#include "pages/PageManagerModel.h"
#include "pages/SmallHelpers.h"
#include "pages/StandIns.h"
#include "reading/task/ReadingTask.h"
#include "platform/DialogIcons.h"
#include "render/GlyphTable.h"
#include "platform/FileLayer.h"
#include "score/ScoreServices.h"
#include "platform/Folders.h"
#include "platform/IdleCallbacks.h"
#include "platform/MemoryBlocks.h"
#include "platform/Messages.h"
#include "platform/ScoreFontSet.h"
#include "platform/ShellBridges.h"
#include "platform/WindowHandles.h"
#include "tracks/ProjectFile.h"
#include "tracks/TrackModel.h"

#include <cstdio>
#include <cstdlib>

void* WorkBlocks[kWorkBlockCount] = {};
int32_t MessageLanguage = 0;
uint8_t PlatformAppearanceSwitch = 0;
std::vector<std::string>* StartCoreTrace = nullptr;

namespace {

void Step(const char* name)
{
    if (StartCoreTrace)
        StartCoreTrace->push_back(name);
}

int AskQuestion(const char* key)
{
    TCHAR text[1024];
    lookupMessage(MessageTableReference, key, text, 1024);
    return askErrorQuestion(text);
}

StartCoreServices DefaultServices()
{
    StartCoreServices s;
    s.ask = AskQuestion;
    s.report = [](const char* key) { reportMessage(nullptr, key); };
    s.endProcess = [](int code) { std::exit(code); };
    s.freeDiskSpace = [] { return GetFreeDiskSpace(nullptr); };
    s.allocateBlock = [](void*& block, int32_t size) { return Block_Alloc(block, size); };
    s.loadTextDefinitions = LoadTextDefinitions;
    s.startHandwritingSession = [] {
        InstallProjectFileOpening();
        InstallHandwritingScoreOpening();
        return startHandwritingSession();
    };
    s.installLoopTimer = [] {};
    s.removeLoopTimer = [] {};
    return s;
}

void FreeWorkBlocks()
{
    for (void*& block : WorkBlocks)
        if (block)
            Block_Free(block);
}

void DeleteBackupFile()
{
    TCHAR path[kFolderPathUnits];
    GetBackupFilePath(path);
    if (File_Exists(path))
        File_Delete(path);
}

} // namespace

StartCoreServices& CoreServices()
{
    static StartCoreServices services = DefaultServices();
    return services;
}

ShutDownCoreSteps& ShutDownCoreHooks()
{
    static ShutDownCoreSteps steps;
    return steps;
}

int GetSystemAttribute(uint32_t, int32_t*)
{
    return 0;
}

int StartCore()
{
    StartCoreServices& s = CoreServices();
    Step("InstallSubsystemHooks");
    InstallSubsystemHooks();
    Step("RegisterFunctionBarDefault");
    RegisterFunctionBarDefault();
    Step("FlushEvents");   // the toolkit's queue holds nothing of ours before the window shows

    Step("SetUpFolders");
    SetUpFolders();
    if (!SetUpZozerEruroFolder(false))
        s.report("ER_nolibrarycopy");
    if (!InstalledScoreServices.libraryPath)
        InstalledScoreServices.libraryPath = GetLibraryPath;
    const CrashMarkerFinding marker = CreateCrashMarker();

    bool restore = false;
    TCHAR backupScore[kFolderPathUnits], backupProject[kFolderPathUnits];
    GetBackupFilePath(backupScore);
    GetBackupScorePath(backupProject);
    if (marker == CrashMarkerFinding::HeldByRunningProgram) {
        // The backups are the auto-saves of a program running now, not what a crash left: neither
        // offered nor deleted.
        Step("BackupOfARunningProgram");
    } else if (File_Exists(backupScore) || File_Exists(backupProject)) {
        Step("AskRestore");
        if (s.ask("MGS_shutdwn") == 1)
            restore = true;
        else
            DeleteBackupFile();
    }

    PlatformAppearanceSwitch = 1;
    MessageLanguage = 0;
    MessageTableReference = 0;

    Step("ReadGeneralSettings");
    ReadGeneralSettings();
    Step("InitScoreFontSet");
    InitScoreFontSet();
    resetIdleCallbacks();
    Step("ReadGlobalSettings");
    ReadGlobalSettings();
    PublishWindowSettings();
    PublishSettingGlobals();
    RestoreRecentScores();
    Step("ResetWindowHandles");
    ResetWindowHandles();
    LookUpSibelius();

    Step("AllocateWorkBlocks");
    FreeWorkBlocks();   // a start after an earlier one takes new blocks, not more of them
    for (void*& block : WorkBlocks)
        if (!s.allocateBlock(block, 4)) {
            s.report("ER_memload");
            StartupFailed = true;
        }

    Step("LoadTextDefinitions");
    if (!s.loadTextDefinitions())
        StartupFailed = true;
    // A stave-group step left empty would be skipped on every page read; said once the messages
    // are there to say it.
    if (const char* step = ReadingStepLeftEmpty()) {
        std::fprintf(stderr, "Vantorelle: the reading step %s is not installed\n", step);
        s.report("ER_readingsteps");
        StartupFailed = true;
    }

    Step("CheckFreeSpace");
    int64_t freeSpace = s.freeDiskSpace();
    if (freeSpace < 0) {
        // Unknown space is not plenty: say so and go on.
        s.report("ER_discspunknown");
    } else if (freeSpace < kFreeSpaceQuit) {
        s.report("ER_discspqu");
        s.endProcess(1);
        return 0;
    } else if (freeSpace <= kFreeSpaceWarn) {
        s.report("ER_discspcr");
    }

    Step("ResetTempFolders");
    ResetTempFolders();
    // The scan log grows across sessions: past its limit the previous one is kept aside.
    RotateScanLog();
    SetScoreModified(true);
    ScoreChangedHook();
    EndBusy();
    Step("InstallLoopTimer");
    s.installLoopTimer();

    Step("StartHandwritingSession");
    if (!s.startHandwritingSession())
        StartupFailed = true;
    // The first backup comes a period after the start, not at the first pointer move.
    StartAutoSavePeriod();
    if (restore) {
        Step("RestoreBackupScore");
        RestoreBackupScore();
    }
    Step("SortPageEntries");
    // At start-up every score but the current one starts collapsed.
    SortPageEntries(true, -1);
    return 0;
}

bool KeepBackupScoreAtShutDown = false;

void ShutDownCore()
{
    Step("ShutDownCore");
    // A page still being read uses the page store, the tables and the work blocks freed below: the
    // task is told to stop and waited for first.
    if (ReadingActive)
        ReadStopFlag = true;
    JoinReadingTask();
    Step("EndHandwritingSession");
    if (ShutDownCoreHooks().endHandwritingSession)
        ShutDownCoreHooks().endHandwritingSession();
    ShutdownScannerPlugin();
    ResetTempFolders();
    // A program still running on the library keeps its auto-saved backup for the case it crashes.
    if (!KeepBackupScoreAtShutDown && !CrashMarkerHeldByAnotherRun())
        DeleteBackupFile();
    FreeGlyphTable();
    freePredefinedSymbols();
    // An index that start-up never read would be replaced by an empty page list.
    if (PageIndexLoaded) {
        WritePageIndex();
        PageIndexLoaded = false;
    }
    TCHAR pdfFolder[kFolderPathUnits];
    GetLibraryPath(pdfFolder, u"PDF");
    DeleteFolderContents(pdfFolder);
    Step("FreeRegionTextures");
    if (ShutDownCoreHooks().freeRegionTextures)
        ShutDownCoreHooks().freeRegionTextures();
    ShutdownPdfKit();
    FreeWorkBlocks();
}

void RunShutDownSequence()
{
    ShutDownCore();
    CollectWindowSettings();
    StoreRecentScores();
    Step("WriteGlobalSettings");
    WriteGlobalSettings();
    Step("WriteGeneralSettings");
    WriteGeneralSettings();
    StopPlayback();
    MidiPlayer_Delete(ProgramMidiPlayer);
    ProgramMidiPlayer = nullptr;
    FreeTextDefinitions();
    Registry_Synchronise();
    CoreServices().removeLoopTimer();
    // A clean close leaves no marker (unless another program still runs), so a marker found at
    // start-up that no running program holds means the last run crashed.
    Step("DeleteCrashMarker");
    DeleteCrashMarker();
}
