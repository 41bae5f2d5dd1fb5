// libFuzzer program for the scan transfer file: the input is "Transfers/Scan.zqxs" of the score
// library, received as a scan (checked, its rows converted, copied into the image area, named and
// stored as a page) into an empty page list.
#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"
#include "pages/ScanLog.h"
#include "pages/ScanNaming.h"
#include "pages/ScanRun.h"
#include "pages/ScannedPage.h"
#include "pages/StandIns.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"

#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

std::string TransferPath()
{
    FuzzScratchFolder();
    const std::string transfers = WideToUtf8(FuzzLibraryFolder().c_str()) + "Transfers";
    std::filesystem::create_directories(transfers);
    SetScanLogPath(FuzzScratchFolder() + "/ScanLog.txt");
    ScanRunCalls.showScanDialog = [] {};
    ScanRunCalls.continueReadingRun = [] {};
    ScanRunCalls.askScanNextPage = [](int) { return false; };
    ScanRunCalls.promptPageName = [](const TCHAR*, const TCHAR* name) -> const TCHAR* { return name; };
    return transfers + "/Scan.zqxs";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const std::string path = TransferPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size))
        std::abort();
    std::fclose(f);
    ResetPageStore();
    ScanRun = ScanRunState{};
    ScanPageNameStem = ScanDefaultStem;
    RescanMode = false;
    SetScanCommand(ScanCommand::ScanOnePage);
    ScanReceived();
    SpriteArea* page = CurrentPageImage.exchange(nullptr);
    Block_Free(page);
    Block_Free(SourceImage);
    SourceImage = nullptr;
    Block_Free(GreyImage);
    GreyImage = nullptr;
    ResetPageStore();
    return 0;
}
