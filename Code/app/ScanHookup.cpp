#include "app/ScanHookup.h"

#include "app/DialogLaunchers.h"
#include "app/MenuCommands.h"
#include "app/Settings.h"
#include "app/ToolbarActions.h"
#include "pages/PageStore.h"
#include "pages/ScanRun.h"
#include "pages/ScannedPage.h"
#include "reading/ReadingEvents.h"

void InstallScanning()
{
    ToolbarHooks().startScanning = [] {
        const ScanSwitches& s = ScanLoopSwitches;
        RescanMode = s.rescanCurrentPage;
        if (RescanMode)
            RescanTargetPage = s.rescanPageIndex;
        ScanRun.askPageName = s.askScannedPageName;
        ScanRun.singlePage = s.scanSinglePage;
        ScanRun.nextPageCounter = s.scanNextPageCounter;
        ScanningInterfaceSetting = General.scanningInterface;
        StartScanning();
    };
    ScanRunCalls.showScanDialog = ShowScanDialog;
    ScanRunCalls.continueReadingRun = ContinueReadingRun;
    InstallMenuAction("menuFileScanPages:", [](int32_t) { RunToolbarAction("scanPages:"); });
    InstallMenuAction("menuFileScanOnePage:", [](int32_t) { RunToolbarAction("scanOnePage:"); });
}
