/*
 * Joins the menus, the toolbar, the scanner plug-in and the scan run by filling in their hooks.
 * The hooks read the switches and settings when they are called, not when they are installed, so
 * later changes take effect without installing again. A scan command's switches are copied into
 * the run's state just before StartScanning.
 */
#include "app/ScanHookup.h"

#include "app/DialogLaunchers.h"
#include "app/MenuCommands.h"
#include "app/Settings.h"
#include "app/ToolbarActions.h"
#include "pages/PageStore.h"
#include "pages/StandIns.h"
#include "pages/ScanBusy.h"
#include "pages/ScanRun.h"
#include "pages/ScannedPage.h"
#include "pages/ScannedWindow.h"
#include "pages/ScannerPlugin.h"
#include "platform/WindowClients.h"
#include "reading/task/PagePreparation.h"
#include "reading/task/ReadingEvents.h"

#include <algorithm>

void InstallScanning()
{
    ToolbarHooks().startScanning = [] {
        const ScanSwitches& s = ScanLoopSwitches;
        RescanMode = s.rescanCurrentPage;
        // The target page is set for a rescan only; otherwise it keeps its earlier value, so
        // RescanMode has to be looked at first.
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
    // The scan commands are off while the scanner's preview is shown.
    const auto offered = [] { return ScanMenuItemsEnabled; };
    // Both menu commands go through the toolbar's actions, so the two ways of starting a scan
    // cannot drift apart.
    InstallMenuAction("menuFileScanPages:", [](int32_t) { RunToolbarAction("scanPages:"); }, offered);
    InstallMenuAction("menuFileScanOnePage:", [](int32_t) { RunToolbarAction("scanOnePage:"); }, offered);

    // A preview in progress counts as busy as the window's own stave search does.
    MenuState().scanBusy = [] { return ScanBusy || ScannedViewState.busy; };
    CoreWindowClients().EndScanBusy = [](std::uint8_t close) { EndScanBusy(close != 0); };
    PagePreparationHooks().scanning = [] { return ScanBusy; };
    // The address is handed over, not the value, so the notice setting and the option in Global
    // stay one and the same.
    ScanClosingNoticeSetting = &Global.showScannedPageWarning;
    // A scan closes the scanned-page window; a rescanned page that is not read again is shown in it.
    PageStoreHooks.showScannedImage = ShowScannedImage;
    PageStoreHooks.scannerPreviewShown = [] { return ScanBusy; };

    ScannerPluginHooks.selectedScanner = [] { return std::u16string(General.selectedScanner); };
    ScannerPluginHooks.setSelectedScanner = [](const std::u16string& name) {
        // Clearing the whole buffer first leaves no tail of a longer old name, and copying at most
        // kScannerNameUnits - 1 units keeps a closing zero. The choice is then stored at once,
        // along with the other general settings.
        std::fill(std::begin(General.selectedScanner), std::end(General.selectedScanner), u'\0');
        std::copy_n(name.begin(), std::min<size_t>(name.size(), kScannerNameUnits - 1), General.selectedScanner);
        WriteGeneralSettings();
    };
    ScannerPluginHooks.scannerResolution = [] { return General.scannerResolution; };
    ScannerPluginHooks.scannerPixelType = [] { return General.scannerPixelType; };
}
