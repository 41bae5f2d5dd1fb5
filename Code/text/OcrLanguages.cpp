/*
 * Maps language numbers to recogniser codes, finds the data folder and keeps a table of the
 * languages whose data file is there. A refresh builds the path for each number through
 * GetOcrLanguageFiles, tests the file and publishes a finished table; the installed queries read
 * only that table and never touch the disk.
 */
#include "text/OcrLanguages.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

// Guards FolderOverride alone; the flags table is swapped atomically and needs no lock.
std::mutex FolderLock;
std::string FolderOverride;
// Starts with a table of zeros rather than null, so it can be dereferenced before the first
// refresh.
std::atomic<std::shared_ptr<const OcrLanguageFlags>> Installed{std::make_shared<const OcrLanguageFlags>()};

// The recogniser's language codes by language number; the languages it does not read have none.
struct CodeOf {
    int language;
    const char* code;
};
// Numbers missing here, such as 5 or 11, have no code and so are never counted as installed.
constexpr CodeOf kCodes[] = {
    {0, "eng"},   {1, "deu"},   {2, "fra"},   {3, "spa"},      {4, "ita"},      {6, "swe"},   {7, "dan"},
    {8, "nor"},   {9, "nld"},   {10, "por"},  {12, "glg"},     {13, "isl"},     {14, "ell"},  {15, "ces"},
    {16, "hun"},  {17, "pol"},  {18, "ron"},  {19, "slk"},     {20, "hrv"},     {21, "srp"},  {22, "slv"},
    {23, "ltz"},  {24, "fin"},  {25, "tur"},  {26, "rus"},     {27, "bel"},     {28, "ukr"},  {29, "mkd"},
    {30, "bul"},  {31, "est"},  {32, "lit"},  {33, "afr"},     {34, "sqi"},     {35, "cat"},  {36, "gle"},
    {37, "gla"},  {38, "eus"},  {39, "bre"},  {40, "cos"},     {41, "fry"},     {43, "ind"},  {44, "msa"},
    {45, "swa"},  {46, "tgl"},  {47, "jpn"},  {48, "kor"},     {49, "chi_sim"}, {50, "chi_tra"},
    {51, "que"},  {53, "fao"},  {56, "hat"},  {59, "kmr"},     {60, "ceb"},     {71, "mri"},  {81, "sun"},
    {83, "ton"},  {88, "jav"},  {90, "oci"},  {102, "srp_latn"}, {103, "lat"},  {104, "lav"}, {105, "heb"},
    {115, "epo"}, {116, "mlt"}, {120, "aze"}, {125, "cym"},    {126, "ara"},    {127, "fas"}, {129, "bos"},
    {134, "kaz"}, {135, "mon"}, {136, "uzb"}, {137, "vie"},
};

// The error_code form keeps a missing or unreadable path from throwing; it just counts as no
// folder.
bool IsFolder(const std::filesystem::path& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

}  // namespace

const char* OcrLanguageCode(int language)
{
    for (const CodeOf& entry : kCodes)
        if (entry.language == language)
            return entry.code;
    return nullptr;
}

void SetOcrDataFolder(const std::string& folder)
{
    const std::lock_guard<std::mutex> hold(FolderLock);
    FolderOverride = folder;
}

std::string OcrDataFolder()
{
    {
        const std::lock_guard<std::mutex> hold(FolderLock);
        // The override is returned without a check that it exists. It is copied out while the lock
        // is held.
        if (!FolderOverride.empty())
            return FolderOverride;
    }
    // The recogniser itself reads this variable first, so the languages listed are those it loads.
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && IsFolder(prefix))
        return prefix;
    for (const char* folder : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                               "/usr/share/tessdata"})
        if (IsFolder(folder))
            return folder;
    return {};
}

bool GetOcrLanguageFiles(int language, std::string& code, std::string& dataFile)
{
    const char* c = OcrLanguageCode(language);
    if (!c)
        return false;
    // Already written when a missing data folder makes the call fail, so callers must go by the
    // return value.
    code = c;
    const std::string folder = OcrDataFolder();
    if (folder.empty())
        return false;
    // For "deu" in /usr/share/tessdata this gives /usr/share/tessdata/deu.traineddata.
    dataFile = (std::filesystem::path(folder) / (code + ".traineddata")).string();
    return true;
}

std::shared_ptr<const OcrLanguageFlags> RefreshInstalledOcrLanguages()
{
    auto flags = std::make_shared<OcrLanguageFlags>();
    std::string code, file;
    for (int language = 0; language < kOcrLanguages; ++language) {
        std::error_code error;
        (*flags)[size_t(language)] =
            GetOcrLanguageFiles(language, code, file) && std::filesystem::is_regular_file(file, error) ? 1 : 0;
    }
    std::shared_ptr<const OcrLanguageFlags> done = std::move(flags);
    // Readers that still hold the previous table keep it alive through their own pointer.
    Installed.store(done);
    return done;
}

std::shared_ptr<const OcrLanguageFlags> InstalledOcrLanguageFlags()
{
    return Installed.load();
}

bool OcrLanguageIsInstalled(int language)
{
    // The range test comes first because it protects the index. The loaded pointer lives to the
    // end of the expression, so a refresh meanwhile cannot free the table being read.
    return language >= 0 && language < kOcrLanguages && (*Installed.load())[size_t(language)] != 0;
}
