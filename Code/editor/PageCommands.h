// The page commands of the toolbar: previous and next page of the scanned-page window and of the
// output window, by numeric command id.
#pragma once

#include <cstdint>

enum PageCommandId : int32_t {
    PageCommandScannerChoice = 2,
    PageCommandNone = 9,
    PageCommandPreviousScanned = 10,
    PageCommandNextScanned = 11,
    PageCommandPreviousOutput = 19,
    PageCommandNextOutput = 20,
};

struct PageCommandServices {
    void (*showScannedPage)(int32_t index) = nullptr;   // the page record becomes current and is shown
    void (*showWaitImage)() = nullptr;
};
extern PageCommandServices PageCommandHooks;

// True when the id was taken (9, 10, 11, 19 and 20, whether or not a page changed). A change of
// the output page redraws once, after the last of a quick series.
bool RunPageCommand(int32_t id);
