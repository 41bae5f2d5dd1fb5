// Writing the page index of a library of 1,000 pages after a change of one page's reading state,
// as every page change does, with no other program on the library.
#include "pages/PageIndex.h"
#include "pages/PageStore.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/TChar.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Builds a throwaway library on disk, then times the writing of its whole index after one record
// has changed. The records live in the global PageStore, so the Library object must outlive the
// loop: its constructor fills the store and its destructor empties it and deletes the folder.
constexpr int32_t kPages = 1000;

struct Library {
    std::filesystem::path folder;
    Library()
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/vt-bench-pages-XXXXXX";
        folder = mkdtemp(pattern);
        // Has to precede SetUpFolders, so that the library path is worked out inside the temporary
        // folder.
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        SetUpFolders();
        TCHAR library[kFilePathUnits];
        GetLibraryPath(library, u"");
        std::filesystem::create_directories(WideToUtf8(library));
        ResetPageStore();
        for (int32_t i = 0; i < kPages; ++i) {
            CPageRecord& r = PageStore.records[i];
            r = CPageRecord{};
            r.pageId = static_cast<uint16_t>(i);
            r.pageKey = 1000 + i;
            r.dpi = 300;
            // Names repeat after 26 pages; pageId and pageKey tell the records apart.
            const std::u16string name = u"Page " + std::u16string(1, char16_t(u'A' + i % 26)) + u".tif";
            std::copy(name.begin(), name.end(), r.pageName);
        }
        PageStore.PageCount = kPages;
        // Written, cleared and read back, so the loop starts from records loaded from the file.
        WritePageIndex();
        ResetPageStore();
        ReadPageIndex();
    }
    ~Library()
    {
        ResetPageStore();
        // With an error code a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void BM_WritePageIndexAfterAPageChange(benchmark::State& state)
{
    Library library;
    int32_t turn = 0;
    for (auto _ : state) {
        CPageRecord& r = PageStore.records[turn++ % kPages];
        // Switches between 3 and another value, so every pass writes a real change, also when the
        // turn comes round to the same page after 1,000 passes.
        r.readState = static_cast<uint8_t>(r.readState == 3 ? 0 : 3);
        benchmark::DoNotOptimize(WritePageIndex());
    }
}
BENCHMARK(BM_WritePageIndexAfterAPageChange)->Unit(benchmark::kMicrosecond);

} // namespace
