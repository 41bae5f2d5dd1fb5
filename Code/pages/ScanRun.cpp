/*
 * Drives a page scan from the command to what follows the stored page. SetScanCommand sets the
 * mode, StartScanning opens the dialog through a hook, NameScannedPage names an image and
 * AfterScannedPage ends the run or starts the next scan. They share ScanRun, RescanMode and
 * ScanPageNameStem, so the command has to be set before the first scan starts. Each name given
 * leaves its stem behind, and the next default name is built from that stem.
 */
#include "pages/ScanRun.h"

#include "pages/PageStore.h"
#include "pages/ScanLog.h"
#include "pages/ScanNaming.h"
#include "pages/ScannerPlugin.h"
#include "pages/SmallHelpers.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"

ScanRunState ScanRun;
std::u16string ScanPageNameStem = ScanDefaultStem;
ScanRunHooks ScanRunCalls;

namespace {

std::u16string MessageText(const char* key)
{
    TCHAR buffer[256];
    getMessage(key, buffer, 256);
    return buffer;
}

void Continue()
{
    if (ScanRunCalls.continueReadingRun)
        ScanRunCalls.continueReadingRun();
}

} // namespace

void SetScanCommand(ScanCommand command)
{
    RescanMode = command == ScanCommand::Rescan;
    // The target is fixed when the command is given, so turning to another page later does not
    // move it.
    if (RescanMode)
        RescanTargetPage = PageStore.CurrentPageIndex;
    ScanRun.askPageName = true;
    // True for a rescan as well as for one page, so AfterScannedPage ends both after a single
    // image.
    ScanRun.singlePage = command != ScanCommand::ScanPages;
    ScanRun.nextPageCounter = 0;
}

int StartScanning()
{
    WriteScanLog(-1, nullptr);
    // A full page list ends the step before the dialog opens, so no image is scanned that could
    // not be stored.
    if (PageStore.PageCount >= MaxPages) {
        ScanRun.scanAgain = false;
        WriteScanLog(0, "twainacquire", "Maximum scanned images stored (%d)", int(PageStore.PageCount));
        reportMessage(nullptr, "ER_maxpges", MaxPages, int(PageStore.PageCount));
        return 0;
    }
    WriteScanLog(0, "twainacquire", "Open dialog box");
    ScanRun.scanAgain = false;
    if (ScanRunCalls.showScanDialog)
        ScanRunCalls.showScanDialog();
    WriteScanLog(0, nullptr, "Function successful");
    if (WindowIsVisible(ScannedWindow))
        RefreshPageWindows();
    return 0;
}

std::u16string MakeDefaultPageName()
{
    std::vector<std::u16string> names;
    names.reserve(size_t(PageStore.PageCount));
    for (int i = 0; i < PageStore.PageCount; ++i)
        names.emplace_back(PageStore.records[i].pageName);
    std::u16string stem = ScanPageNameStem;
    // Searching backwards from position 0 tests the prefix only: "_BackupFile_7" matches,
    // "A_BackupFile_7" does not.
    if (stem.rfind(u"_BackupFile_", 0) == 0)
        stem = ScanDefaultStem;
    const ScanNameTexts texts{MessageText("MGS_space"), MessageText("MGS_SCORE_"), MessageText("MGS_comma"),
                              MessageText("MGS_PAGE_")};
    return MakeDefaultScanName(names, stem, texts, PageNameUnits);
}

std::u16string NameScannedPage()
{
    std::u16string name = MakeDefaultPageName();
    if (ScanRun.askPageName) {
        ScanRun.askPageName = ScanRun.singlePage;   // a run of pages asks for its first page only
        const TCHAR* question = u"Please enter a name for this scanned page:";
        const TCHAR* answer = ScanRunCalls.promptPageName
                                  ? ScanRunCalls.promptPageName(question, name.c_str())
                                  : promptForText(question, name.c_str(), nullptr, nullptr);
        // A dismissed question (null) and an empty answer are treated alike.
        if (answer && *answer)
            name = CleanScannedName(answer);
        else
            name = MessageText("MGS_1");
    } else {
        ScanRun.askPageName = ScanRun.singlePage;
    }
    // Leaves one unit of the name field for the closing zero. The stem is taken after this cut, so
    // the next default name continues from the name as returned.
    if (name.size() >= size_t(PageNameUnits))
        name.resize(PageNameUnits - 1);
    ScanPageNameStem = MakeNameStem(name.c_str());
    return name;
}

void AfterScannedPage()
{
    ScanRun.scanAgain = false;
    if (RescanMode || ScanRun.singlePage) {
        Continue();
        return;
    }
    // Only holds until StartScanning, which clears it again before showing its dialog.
    ScanRun.scanAgain = true;
    if (ScanFeederPending != 0) {
        // Pages still in the document feeder are scanned without asking.
        RescanMode = false;
        StartScanning();
        return;
    }
    // The counter starts at 0, so the first question offers page 2; it then becomes 1 and the next
    // question offers page 3. Without a hook the answer counts as "Finish".
    const bool next = ScanRunCalls.askScanNextPage && ScanRunCalls.askScanNextPage(ScanRun.nextPageCounter + 2);
    ++ScanRun.nextPageCounter;
    if (!next)
        ScanRun.nextPageCounter = -1;
    if (ScanRun.nextPageCounter == -1)
        ScanRun.scanAgain = false;
    if (ScanRun.scanAgain) {
        RescanMode = false;
        StartScanning();
    } else {
        Continue();
    }
}
