// libFuzzer program for the PDF import: the input is the document, imported quietly at a low
// resolution (small pages), at most its first two pages rendered; the rendered pages are not opened.
#include "pages/OpenQueue.h"
#include "pages/PdfImport.h"
#include "score/PageData.h"

#include "FuzzSupport.h"

#include <poppler/cpp/poppler-global.h>

namespace {

void QuietKit(const std::string&, void*) {}

void SetUp()
{
    FuzzScratchFolder();
    poppler::set_debug_error_function(QuietKit, nullptr);
    ResetOpenQueue();
    ResetOpenQueueServices();
    InstallOpenQueue();
    PdfDialogs().askPageRange = [](const std::u16string&, int32_t, std::u16string& range) {
        range = u"1-2";
        return true;
    };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool ready = (SetUp(), true);
    (void)ready;
    const std::u16string path = WriteFuzzFile("document.pdf", data, size);
    OutputPageData.resolution = 24;
    LoadPDF(path.c_str(), true);
    ResetOpenQueue();
    return 0;
}
