// libFuzzer program for the files the handwriting layer reads: the first byte picks the reader
// (HandwritingFuzzFiles.h), the rest is the file. Project files and handwriting scores are read with
// the handwriting layer's own bar-list hooks in, as the program runs, and a file the reader takes is
// written again and read back; the state files, the styles and the profile are written back from
// what was read and read once more, so that the writers see every value the readers can make.
#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingScoreFile.h"
#include "handwriting/HandwritingStyles.h"
#include "handwriting/QuiverelState.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkStandardSymbols.h"
#include "handwriting/input/InkSymbolPresets.h"
#include "handwriting/input/UserProfile.h"
#include "pages/PageStore.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Tasks.h"
#include "tracks/HandwritingHooks.h"
#include "tracks/ProjectFile.h"
#include "tracks/TrackModel.h"

#include "FuzzSupport.h"
#include "HandwritingFuzzFiles.h"
#include "ProjectRoundTrip.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::u16string LibraryFile(const char16_t* name)
{
    TCHAR path[kFolderPathUnits];
    GetLibraryFilePath(path, name);
    return path;
}

// The fixed files read beside an input of the other kind.
std::u16string FixedParameters, FixedStyles;

std::u16string WriteText(const std::string& name, const std::string& text)
{
    return WriteFuzzFile(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The bytes as the file at `path` (inside the scratch folder's library).
void WriteAt(const std::string& path, const uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size))
        std::abort();
    std::fclose(f);
}

bool Start()
{
    StartProjectModel();
    ResetPageStore();
    // As the program's start installs them: the bar lists inside project files, and the part
    // headers older files' opening symbols become.
    installHandwritingTrackHooks();
    installStandardSymbolHooks();
    FixedParameters = WriteText("fixed-parameters", HandwritingFuzzParameterFile());
    FixedStyles = WriteText("fixed-styles", HandwritingFuzzStyleFile());
    return true;
}

void MultiPartDocument(const std::u16string& path)
{
    // What the old forms' readers make, the current form's writer writes and its reader takes back.
    if (readMultiPartDocument(path.c_str()) || inkPartCount() > 0)
        WriteModelAndBack(true, true);
    resetInkParts();
}

// As the templates are loaded: read, smoothed, the built-in shapes put in place, then measured.
void PresetFile(const std::u16string& path)
{
    std::FILE* f = File_Open(path.c_str(), kFileOpenRead, false, 0);
    if (!f)
        return;
    uint8_t version = 0;
    CInkBar* list = readPresetFile(f, &version);
    File_Close(f);
    if (!list)
        return;
    for (CInkBar* bar = list; bar; bar = bar->next)
        for (CInkStroke* s = bar->firstStroke; s; s = s->next)
            smoothTemplateStroke(s);
    setPresetTemplateList(list, version);
    fillBuiltInTemplates(list, currentStaffSpacing(), presetTemplateStaffTop());
    for (CInkBar* bar = list; bar; bar = bar->next) {
        InkRect bounds{};
        getTemplateBounds(bar, &bounds);
    }
    setPresetTemplateList(nullptr, 0);
}

// The side file's bytes come first, then the profile's.
void Profile(const uint8_t* data, std::size_t size)
{
    const std::size_t side = size < std::size_t(kProfileExtraBytes) ? size : std::size_t(kProfileExtraBytes);
    WriteAt(WideToUtf8(LibraryFile(u"MainProfile.hnpi.extra").c_str()), data, side);
    WriteAt(WideToUtf8(LibraryFile(u"MainProfile.hnpi").c_str()), data + side, size - side);
    loadUserProfile(false);
    if (userProfileBlock() && saveUserProfile())
        loadUserProfile(false);
    freeUserProfile();
    setProfileSampleCount(0);
    resetUserProfile();
}

void Parameters(const std::u16string& path)
{
    StyleCatalogue() = HNPCatalogue{};
    readHNPParametersFrom(path.c_str());
    readHNPStylesFrom(FixedStyles.c_str());
    const std::u16string written = LibraryFile(u"HNPC_Fuzz");
    for (int32_t s = 0; s < static_cast<int32_t>(StyleCatalogue().styles.size()); ++s)
        writeStyleParameters(written.c_str(), s);
    StyleCatalogue() = HNPCatalogue{};
}

// Read over the fixed parameters; the styles read are the user's once copied, and written and read
// back as the user's file.
void Styles(const std::u16string& path)
{
    StyleCatalogue() = HNPCatalogue{};
    readHNPParametersFrom(FixedParameters.c_str());
    readHNPStylesFrom(path.c_str());
    HNPCatalogue& cat = StyleCatalogue();
    if (!cat.styles.empty()) {
        duplicateStyle(0);
        if (writeHNPStyles())
            readHNPStylesFrom(LibraryFile(u"HNPStyles.txt").c_str());
        readCustomParameters();
    }
    StyleCatalogue() = HNPCatalogue{};
}

void Settings()
{
    HandSettings() = HandwritingSettings{};
    if (readSettingsFile(HandSettings()) >= 0 && writeSettingsFile()) {
        HandwritingSettings again;
        readSettingsFile(again);
    }
    resetQuiverelState();
}

void ViewState()
{
    HandwritingViewState view;
    if (readViewStateFile(view) >= 0 && writeViewStateFile(view)) {
        HandwritingViewState again;
        readViewStateFile(again);
    }
}

void PageDocument(const std::u16string& path)
{
    if (importPageDocument(path.c_str())) {
        for (int32_t i = 0; i < PageStore.PageCount; ++i) {
            TCHAR folder[kFolderPathUnits];
            PageFolderPath(folder, PageStore.records[i].pageId, false);
            std::error_code ec;
            std::filesystem::remove_all(WideToUtf8(folder), ec);
        }
    }
    ResetPageStore();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool started = Start();
    (void)started;
    if (size == 0)
        return 0;
    const auto reader = static_cast<HandwritingFuzzReader>(data[0] % kHandwritingFuzzReaders);
    ++data, --size;
    switch (reader) {
    case HandwritingFuzzReader::Project: ReadProjectAndBack(data, size, false, true); break;
    case HandwritingFuzzReader::Score: ReadProjectAndBack(data, size, true, true); break;
    case HandwritingFuzzReader::MultiPart: MultiPartDocument(WriteFuzzFile("parts.doc", data, size)); break;
    case HandwritingFuzzReader::Presets: PresetFile(WriteFuzzFile("Predefined.vlp", data, size)); break;
    case HandwritingFuzzReader::Profile: Profile(data, size); break;
    case HandwritingFuzzReader::Parameters: Parameters(WriteFuzzFile("HNPParameters", data, size)); break;
    case HandwritingFuzzReader::Styles: Styles(WriteFuzzFile("HNPStyles", data, size)); break;
    case HandwritingFuzzReader::Settings:
        WriteAt(WideToUtf8(statePath(u".prefs").c_str()), data, size);
        Settings();
        break;
    case HandwritingFuzzReader::ViewState:
        WriteAt(WideToUtf8(statePath(u".ui").c_str()), data, size);
        ViewState();
        break;
    case HandwritingFuzzReader::PageDocument: PageDocument(WriteFuzzFile("page.qxi", data, size)); break;
    }
    return 0;
}
