#include "pages/PdfImport.h"

#include "pages/OpenQueue.h"
#include "pages/PdfUserUnits.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Keys.h"
#include "platform/Messages.h"
#include "platform/PackBits.h"
#include "platform/ShellBridges.h"
#include "score/PageData.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

PdfImportState PdfImport;

namespace {

std::map<std::u16string, int32_t> RenderedResolutions;

std::u16string PdfFolder()
{
    TCHAR folder[kFolderPathUnits];
    GetLibraryPath(folder, u"PDF/");
    return folder;
}

std::u16string Number(int32_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

std::u16string PagePath(const std::u16string& name, int32_t page)
{
    TCHAR path[kFolderPathUnits];
    GetPdfPageImagePath(path, name.c_str(), page);
    return path;
}

void Wipe(std::string& s)
{
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

void Wipe(std::u16string& s)
{
    std::fill(s.begin(), s.end(), u'\0');
    s.clear();
}

void SilentTiff(const char*, const char*, va_list) {}

// The rendering as an 8-bit grey TIFF that records its resolution.
bool WriteGreyTiff(const std::u16string& path, const poppler::image& image, double dpi)
{
    TIFFSetErrorHandler(SilentTiff);
    TIFFSetWarningHandler(SilentTiff);
    const std::string file = WideToUtf8(path.c_str());
    TIFF* tif = TIFFOpen(file.c_str(), "w");
    if (!tif)
        return false;
    const int width = image.width(), height = image.height();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // PackBits, as the program's own grey TIFFs: a rendered page is mostly white paper, whose runs
    // pack to a byte in 64, and the rendering is written and read back while the user waits for the
    // page, where deflate at its fastest took longer than the render itself.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    const uint32_t rowsPerStrip = 64;
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // Each strip packed here, row by row, and written as it stands: the rows of paper go eight
    // bytes a step.
    const uint8_t* data = reinterpret_cast<const uint8_t*>(image.const_data());
    const std::size_t rowBytes = static_cast<std::size_t>(width);
    std::vector<uint8_t> strip(PackBitsRowBound(rowBytes) * rowsPerStrip);
    bool ok = true;
    for (uint32_t s = 0, y = 0; ok && y < static_cast<uint32_t>(height); ++s, y += rowsPerStrip) {
        const uint32_t rows = std::min(rowsPerStrip, static_cast<uint32_t>(height) - y);
        std::size_t packed = 0;
        for (uint32_t r = 0; r < rows; ++r)
            packed += PackBitsRow(data + static_cast<std::ptrdiff_t>(y + r) * image.bytes_per_row(), rowBytes,
                                  strip.data() + packed);
        ok = TIFFWriteRawStrip(tif, s, strip.data(), static_cast<tmsize_t>(packed)) >= 0;
    }
    // The directory goes out last: a full disk there leaves a page file that cannot be read.
    ok = ok && TIFFFlush(tif) == 1;
    TIFFClose(tif);
    return ok;
}

// The library's own error lines ("Incorrect password", damaged objects) are no message to the
// user: what went wrong is said in the program's words.
void QuietPdfLibraryMessage(const std::string&, void*) {}

// The password as UTF-8, then as Latin-1; the texts are wiped after each try.
bool Unlock(poppler::document& document, const std::u16string& password)
{
    std::string forms[2] = {WideToUtf8(password.c_str()), WideToWindowsLatin1(password.c_str())};
    bool unlocked = false;
    for (std::string& form : forms) {
        if (!unlocked && !document.unlock(form, form) && !document.is_locked())
            unlocked = true;
        Wipe(form);
    }
    return unlocked;
}

// Documents larger than this are not searched for their pages' units (their pages take unit 1).
constexpr std::uintmax_t kLargestSearchedDocument = std::uintmax_t{512} << 20;

// The user unit of each offered page, read from the document's bytes; empty when they cannot be
// told for every page.
std::vector<double> PageUserUnits(const std::u16string& path, int32_t pages)
{
    std::vector<double> units;
    std::FILE* f = File_Open(path.c_str(), kFileOpenRead, false, 0);
    if (!f)
        return units;
    const int32_t length = File_Length(f);
    std::vector<uint8_t> bytes;
    if (length > 0 && static_cast<std::uintmax_t>(length) <= kLargestSearchedDocument) {
        bytes.resize(static_cast<std::size_t>(length));
        if (File_ReadBytes(f, bytes.data(), length) != 0)
            bytes.clear();
    }
    File_Close(f);
    units = ReadPdfUserUnits(bytes.data(), bytes.size(), static_cast<std::size_t>(std::max(pages, 0)));
    if (units.size() != static_cast<std::size_t>(std::max(pages, 0)))
        units.clear();
    return units;
}

struct ImportEnd {
    std::u16string copyPath;
    ~ImportEnd()
    {
        endProgress();
        if (!copyPath.empty())
            File_Delete(copyPath.c_str());
    }
};

} // namespace

PdfImportDialogs& PdfDialogs()
{
    static PdfImportDialogs dialogs;
    return dialogs;
}

void EmptyPdfFolder()
{
    const std::u16string folder = PdfFolder();
    DeleteFolderContents(folder.c_str());
    File_MakeDir(folder.c_str());
    RenderedResolutions.clear();
}

void ShutdownPdfKit()
{
    // Poppler holds nothing between documents; what is left is to forget the renderings.
    PdfImport.kitUsed = false;
    RenderedResolutions.clear();
}

std::u16string FormatFullPageRange(int32_t count)
{
    return u"1-" + Number(count);
}

namespace {

// A page number as the range field holds it: leading blanks, then decimal digits up to the first
// other character; no digits read as 0. Huge numbers are capped so they cannot overflow.
int32_t RangeNumber(std::u16string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'), 1000000);
    return static_cast<int32_t>(value);
}

}   // namespace

bool ParsePageRange(const std::u16string& text, int32_t count, uint8_t* selection)
{
    count = std::clamp(count, 0, MaxPdfPages);
    std::fill(selection, selection + MaxPdfPages, 0);
    bool any = false;
    const std::u16string_view all(text);
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find_first_of(u",;", start);
        if (end == std::u16string_view::npos)
            end = all.size();
        const std::u16string_view part = all.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        int32_t first = 0, last = 0;
        const std::size_t dash = part.find(u'-');
        if (dash == std::u16string_view::npos) {
            first = last = RangeNumber(part);
        } else {
            first = dash > 0 ? RangeNumber(part.substr(0, dash)) : 1;
            last = dash + 1 < part.size() ? RangeNumber(part.substr(dash + 1)) : count;
        }
        if (first <= 0 || last <= 0)
            continue;
        last = std::min(last, count);
        for (int32_t p = first; p <= last; ++p) {
            selection[p - 1] = 1;
            any = true;
        }
    }
    return any;
}

double PdfRenderResolution(double width, double height, double userUnit, int32_t dpi)
{
    const double d = dpi;
    const double unit = userUnit > 0 ? userUnit : 1.0;
    // The page's size in inches: one of its units is unit / 72 inch.
    const double wi = width * unit / 72.0, hi = height * unit / 72.0;
    if (std::min(wi, hi) <= 1.4 * 11.69 && std::max(wi, hi) <= 1.4 * 17.0)
        return d;
    // Too large to read whole: the resolution that fits the page into 11.69 x 17 inches. (A fixed
    // image size would record the chosen resolution for pixels of another.)
    return d / std::max(wi / 11.69, hi / 17.0);
}

int32_t RenderedPdfPageResolution(const TCHAR* path)
{
    const auto found = RenderedResolutions.find(path ? path : u"");
    return found == RenderedResolutions.end() ? 0 : found->second;
}

bool LoadPDF(const TCHAR* path, bool quiet)
{
    PdfImportDialogs& dialogs = PdfDialogs();
    EmptyPdfFolder();
    PdfImport.path = path;   // the resolution dialog's title names the document
    if (!quiet) {
        OutputPageData.resolution = 300;
        PdfImport.importFlag = true;
        int32_t dpi = 300;
        const bool chosen = !dialogs.askResolution || dialogs.askResolution(dpi);
        PdfImport.importFlag = false;
        if (!chosen)
            return false;
        OutputPageData.resolution = dpi == 200 || dpi == 400 ? dpi : 300;
    }
    const int32_t resolution = OutputPageData.resolution > 0 ? OutputPageData.resolution : 300;

    TCHAR nameBuffer[256], extension[256];
    SplitPath(path, nullptr, nullptr, nameBuffer, extension);
    const std::u16string name = std::u16string(nameBuffer).substr(0, 21);

    ImportEnd end;
    const std::u16string folder = PdfFolder();
    for (int n = 0; n < 5 && end.copyPath.empty(); ++n) {
        const std::u16string candidate = folder + u"PDF" + Number(n) + extension;
        if (File_Exists(candidate.c_str()))
            File_Delete(candidate.c_str());
        if (!File_Exists(candidate.c_str()))
            end.copyPath = candidate;
    }
    if (end.copyPath.empty()) {
        reportFileMessage(path, "ER_pdfnotemp");
        return false;
    }
    // Working copies, made again by the next import: no syncs to wait for.
    if (File_Copy(path, end.copyPath.c_str(), false)) {
        reportFileMessage(path, "ER_pdfnocopy");
        end.copyPath.clear();
        return false;
    }

    PdfImport.kitUsed = true;
    PdfImport.path = path;
    poppler::set_debug_error_function(QuietPdfLibraryMessage, nullptr);
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_file(WideToUtf8(end.copyPath.c_str())));
    if (!document) {
        reportFileMessage(path, "ER_pdfnoopen");
        return false;
    }
    if (document->is_locked()) {
        bool unlocked = false;
        for (int attempt = 0; attempt < 3 && !unlocked; ++attempt) {
            std::u16string password;
            if (!dialogs.askPassword || !dialogs.askPassword(PdfImport.path, password))
                return false;
            unlocked = Unlock(*document, password);
            Wipe(password);
            if (!unlocked && dialogs.beep)
                dialogs.beep();
        }
        if (!unlocked) {
            reportFileMessage(path, "ER_pdfbadpassword");
            return false;
        }
    }

    const int32_t documentPages = document->pages();
    PdfImport.pageCount = std::min(documentPages, MaxPdfPages);
    std::vector<double> units = PageUserUnits(end.copyPath, PdfImport.pageCount);
    std::fill(std::begin(PdfImport.selection), std::end(PdfImport.selection), 0);
    if (documentPages > MaxPdfPages)
        reportFileMessage(path, "ER_pdftoomanypages");
    if (PdfImport.pageCount >= 2 && !OpenQueue.several && dialogs.askPageRange) {
        TCHAR leaf[1024] = {};
        const std::u16string& p = PdfImport.path;
        const std::size_t slash = p.rfind(u'/');
        const std::u16string title = slash == std::u16string::npos ? p : p.substr(slash + 1);
        std::copy(title.begin(), title.begin() + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(title.size()), 1023), leaf);
        // A text that names no page of the document ("7" of two pages, "5-2") would end the
        // import with nothing opened and nothing said: it beeps and is asked for again, as a
        // wrong password is.
        std::u16string range = FormatFullPageRange(PdfImport.pageCount);
        for (bool named = false; !named;) {
            if (!dialogs.askPageRange(leaf, PdfImport.pageCount, range)) {
                PdfImport.pageCount = 0;
                return false;
            }
            named = ParsePageRange(range.substr(0, 255), PdfImport.pageCount, PdfImport.selection);
            if (!named && dialogs.beep)
                dialogs.beep();
        }
    } else {
        std::fill(PdfImport.selection, PdfImport.selection + PdfImport.pageCount, 1);
    }

    TCHAR progress[256] = {};
    getMessage("MGS_openpdf", progress, 256);
    setProgressText(progress);
    int32_t selected = 0, rendered = 0;
    for (int32_t p = 0; p < PdfImport.pageCount; ++p)
        selected += PdfImport.selection[p] != 0;
    std::vector<std::pair<int32_t, std::u16string>> renderings;
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    for (int32_t p = 1; p <= PdfImport.pageCount; ++p) {
        if (!PdfImport.selection[p - 1])
            continue;
        std::unique_ptr<poppler::page> page(document->create_page(p - 1));
        if (!page) {
            reportFileMessage(path, "ER_pdfnopage", p);
            break;
        }
        const poppler::rectf box = page->page_rect(poppler::media_box);
        const double unit = units.empty() ? 1.0 : units[static_cast<std::size_t>(p - 1)];
        const double dpi = PdfRenderResolution(box.width(), box.height(), unit, resolution);
        // The library renders per 72 of the page's units, whatever they measure.
        const poppler::image image = renderer.render_page(page.get(), dpi * unit, dpi * unit);
        const std::u16string rendering = PagePath(u"PDFBMP", p);
        if (!image.is_valid() || !WriteGreyTiff(rendering, image, dpi)) {
            reportFileMessage(path, "ER_pdfnopage", p);
            break;
        }
        renderings.emplace_back(p, rendering);
        RenderedResolutions[PagePath(name, p)] = static_cast<int32_t>(std::lround(dpi));
        setProgressPercent(++rendered * 100 / std::max(selected, 1));
        if (EscapeRequested())
            break;
    }
    // The renderer's working memory stays with the allocator: the page's load and read that follow
    // take it again, and the read gives back what is free at its end (no higher peak either way),
    // where giving it back here had the next render fault all its pages in anew.
    document.reset();

    std::size_t position = 1;
    bool refused = false;
    for (const auto& [p, rendering] : renderings) {
        if (!OpenQueueCanInsert()) {
            refused = true;
            break;
        }
        const std::u16string pageFile = PagePath(name, p);
        if (File_Exists(pageFile.c_str()))
            File_Delete(pageFile.c_str());
        // The rendering takes the document's name: renamed in its folder, or copied and deleted
        // where the rename is refused.
        const bool renamed = File_Rename(rendering.c_str(), pageFile.c_str()) == nullptr;
        if (!renamed && File_Copy(rendering.c_str(), pageFile.c_str(), false))
            continue;
        InsertIntoOpenQueue(position++, pageFile, u".pdf");
        if (!renamed)
            File_Delete(rendering.c_str());
    }
    if (refused)
        reportFileMessage(path, "ER_pdfqueuefull");
    return !renderings.empty();
}
