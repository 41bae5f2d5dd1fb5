// A PDF page's intake against the render pdftoppm makes of it. BM_PdfIntake is what opening a
// document costs before page preparation: the import (library copy, render, the page file in the
// library's "PDF" folder, queued) and the load of that page file into the source image.
// BM_PdfRender is Poppler's Splash render of the same page to 8-bit grey at the same resolution,
// antialiased, into memory: the work of `pdftoppm -r 300 -gray` without its process start and its
// PGM file, so the stricter yardstick. Both run with the program's allocator settings, under which
// a page's bitmaps take fresh memory each time as they do in pdftoppm's one-page process; left to
// the allocator's own, the same render took 22 or 46 ms by what the runs before it had freed.
#include "pages/ImageFilePages.h"
#include "pages/OpenQueue.h"
#include "pages/PageStore.h"
#include "pages/PdfImport.h"
#include "pages/SmallHelpers.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/MemoryBlocks.h"
#include "platform/TChar.h"
#include "score/PageData.h"

#include <benchmark/benchmark.h>

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Document(const char* where)
{
    if (std::string(where).rfind("fixture:", 0) == 0)
        return std::string(VT_FIXTURES_DIR) + "/pages/" + (where + 8);
    return std::string(VT_RESOURCE_DIR) + "/../testdata/reading/" + where;
}

// A score library of its own under a scratch data folder, for as long as the benchmark runs.
struct ScratchLibrary {
    fs::path root;
    ScratchLibrary()
    {
        char pattern[] = "/tmp/vt-pdf-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        root = pattern;
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        SetUpFolders();
        TCHAR library[kFilePathUnits];
        GetLibraryPath(library, u"");
        fs::create_directories(WideToUtf8(library));
    }
    ~ScratchLibrary()
    {
        std::error_code ignored;
        if (!root.empty())
            fs::remove_all(root, ignored);
        unsetenv("XDG_DATA_HOME");
    }
};

void BM_PdfIntake(benchmark::State& state, const char* where)
{
    const std::string path = Document(where);
    if (!fs::exists(path)) {
        state.SkipWithError("the document was not made");
        return;
    }
    MapLargeBlocksApart();   // as the program runs
    ScratchLibrary library;
    if (library.root.empty()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::u16string document = Utf8ToWide(path.c_str());
    ImageFilePageHooks().preparePage = [](int32_t, bool) { return true; };   // intake only
    PdfDialogs() = {};
    PdfDialogs().askPageRange = [](const std::u16string&, int32_t, std::u16string& range) {
        range.assign(1, u'1');   // the first page
        return true;
    };
    for (auto _ : state) {
        ResetOpenQueue();
        OutputPageData.resolution = 300;
        bool queued = false;
        QueueFileToOpen(document.c_str(), &queued, nullptr);
        if (!queued || !LoadPDF(document.c_str(), true) || OpenQueue.entries.size() != 2) {
            state.SkipWithError("the document did not import");
            break;
        }
        const std::u16string page = OpenQueue.entries[1].path;
        ImageNumberInFile = 0;
        PagePrepared = false;
        if (!LoadPageImage(page.c_str())) {
            state.SkipWithError("the page did not load");
            break;
        }
        benchmark::DoNotOptimize(SourceImage);
        File_Delete(page.c_str());   // as page preparation does once the page is loaded
    }
    if (SourceImage)
        Block_Free(SourceImage);
    ResetOpenQueue();
    ImageFilePageHooks() = {};
    PdfDialogs() = {};
}
BENCHMARK_CAPTURE(BM_PdfIntake, ScaleA4, "fixture:scale.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PdfIntake, Chords, "chords.pdf")->Unit(benchmark::kMillisecond);

void BM_PdfRender(benchmark::State& state, const char* where)
{
    const std::string path = Document(where);
    if (!fs::exists(path)) {
        state.SkipWithError("the document was not made");
        return;
    }
    MapLargeBlocksApart();   // the page's bitmaps in fresh memory, as in pdftoppm's own process
    for (auto _ : state) {
        std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
        std::unique_ptr<poppler::page> page(document ? document->create_page(0) : nullptr);
        if (!page) {
            state.SkipWithError("Poppler did not open the page");
            break;
        }
        poppler::page_renderer renderer;
        renderer.set_image_format(poppler::image::format_gray8);
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        const poppler::image image = renderer.render_page(page.get(), 300, 300);
        benchmark::DoNotOptimize(image.const_data());
    }
}
BENCHMARK_CAPTURE(BM_PdfRender, ScaleA4, "fixture:scale.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PdfRender, Chords, "chords.pdf")->Unit(benchmark::kMillisecond);

}  // namespace
