#include "handwriting/HandwritingDocuments.h"

#include "handwriting/HandwritingConversion.h"

#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingScoreNames.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/QuiverelState.h"
#include "pages/OpenQueue.h"
#include "pages/OutputHousekeeping.h"
#include "pages/PageIndex.h"
#include "pages/PageManagerLayout.h"
#include "pages/PageManagerModel.h"
#include "pages/PageStore.h"
#include "pages/ScannedWindow.h"
#include "pages/StandIns.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/Tasks.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "render/ScoreZoom.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "tracks/HandwritingHooks.h"
#include "tracks/ProjectFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

TCHAR PathBuffer[kHandwritingPathUnits];
HandwritingDocumentServices Services;
std::vector<TrackDocumentHead> SavedScores;
int32_t CurrentScore = -1;   // index into SavedScores
// The page whose score the track model holds, by its key (indexes move when the list is sorted).
bool HaveOpenPage = false;
int32_t OpenPageKey = 0;
bool LoadRefused = false;
constexpr int32_t kWorkerWaitMs = 10000;
constexpr size_t kTitleUnits = 256;
constexpr size_t kHyphenUnits = 15;
constexpr size_t kLeafUnits = 200;
constexpr size_t kRecordBytes = sizeof(CPageRecord);
constexpr const char* kPartKinds[3] = {"Scan", "Data", "HNPI"};
constexpr size_t kChunk = 0x100000;

std::filesystem::path fsPath(const TCHAR* p)
{
    return std::filesystem::path(WideToUtf8(p));
}

bool terminatedWithin(const TCHAR* text, size_t units)
{
    for (size_t i = 0; i < units; ++i)
        if (!text[i])
            return true;
    return false;
}

bool insideLibrary(const TCHAR* path)
{
    TCHAR library[kHandwritingPathUnits] = {};
    GetLibraryPath(library, u"");
    std::error_code ec;
    const auto root = std::filesystem::weakly_canonical(fsPath(library), ec);
    const auto target = std::filesystem::weakly_canonical(fsPath(path), ec);
    if (ec)
        return false;
    auto r = root.begin(), t = target.begin();
    for (; r != root.end() && !r->empty(); ++r, ++t)
        if (t == target.end() || *r != *t)
            return false;
    return true;
}

bool recordAcceptable(const CPageRecord& r)
{
    if (r.flags & kPageHandwritten)
        return false;
    if (r.readState > 4)
        return false;
    if (!terminatedWithin(r.pageName, PageNameUnits) || !terminatedWithin(r.scorePath, ScorePathUnits))
        return false;
    return !r.scorePath[0] || insideLibrary(r.scorePath);
}

uint16_t smallestFreeId()
{
    for (uint32_t id = 0;; ++id) {
        bool used = false;
        for (int32_t i = 0; i < PageStore.PageCount && !used; ++i)
            used = PageStore.records[i].pageId == id;
        if (!used || id == 0xFFFF)
            return static_cast<uint16_t>(id);
    }
}

bool readU32(std::FILE* f, uint32_t* v)
{
    uint8_t b[4];
    if (std::fread(b, 1, 4, f) != 4)
        return false;
    *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool writeU32(std::FILE* f, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return std::fwrite(b, 1, 4, f) == 4;
}

bool copyBytes(std::FILE* from, std::FILE* to, uint64_t count, std::vector<uint8_t>& buffer)
{
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, kChunk));
        if (std::fread(buffer.data(), 1, n, from) != n || (to && std::fwrite(buffer.data(), 1, n, to) != n))
            return false;
        count -= n;
    }
    return true;
}

// A page name's length within its field, whether or not it ends there.
size_t pageNameLength(const CPageRecord& r)
{
    return size_t(std::find(std::begin(r.pageName), std::end(r.pageName), u'\0') - std::begin(r.pageName));
}

bool currentPageHandwritten()
{
    const int32_t page = PageStore.CurrentPageIndex;
    return page >= 0 && page < PageStore.PageCount && (PageStore.records[page].flags & kPageHandwritten);
}

void rebuildSavedScores()
{
    SavedScores.clear();
    CurrentScore = -1;
    for (int32_t i = 0; i < PageStore.PageCount && int(SavedScores.size()) < kMaxSavedScores; ++i) {
        const CPageRecord& r = PageStore.records[i];
        if (!(r.flags & kPageHandwritten))
            continue;
        TrackDocumentHead entry{};
        std::char_traits<TCHAR>::copy(entry.name, r.pageName, std::min(pageNameLength(r), size_t(kFolderPathUnits - 1)));
        SavedScores.push_back(entry);
    }
}

// Set by the reader's after-load step, which it runs only for a file it took whole (with or
// without parts): what tells an empty score from a damaged file.
bool ReaderTookFile = false;
void (*ChainedAfterLoad)() = nullptr;

// The score file read into the track model under the score's lock; true when it gave parts.
bool readHandwritingScoreFile(const TCHAR* path, const TCHAR* displayName, bool* taken = nullptr)
{
    int32_t result = -1;
    {
        MutexGuard guard(HandScoreLock);
        HandwritingHooks& hooks = TrackHandwritingHooks();
        ChainedAfterLoad = hooks.afterLoad;
        ReaderTookFile = false;
        hooks.afterLoad = [] {
            ReaderTookFile = true;
            if (ChainedAfterLoad)
                ChainedAfterLoad();
        };
        result = readProjectFile(path, true, false, displayName);
        hooks.afterLoad = ChainedAfterLoad;
    }
    if (taken)
        *taken = ReaderTookFile;
    // The bars the file marks for recognition are recognised again at once.
    if (inkPartCount() > 0 && InkServices().transcribeAllBars)
        InkServices().transcribeAllBars(0);
    return result >= 0;
}

} // namespace

HandwritingDocumentServices& DocumentServices()
{
    return Services;
}

int32_t savedScoreCount()
{
    return static_cast<int32_t>(SavedScores.size());
}

const TrackDocumentHead* currentHandwritingScore()
{
    return CurrentScore >= 0 && CurrentScore < savedScoreCount() ? &SavedScores[size_t(CurrentScore)] : nullptr;
}

void forgetHandwritingScoreName()
{
    CurrentScore = -1;
    HaveOpenPage = false;
}

bool currentHandwritingScoreFile(TCHAR* out)
{
    if (!currentHandwritingScore() || !currentPageHandwritten())
        return false;
    const TCHAR* path = getHandwritingScorePath(PageStore.CurrentPageIndex, nullptr);
    std::char_traits<TCHAR>::copy(out, path, std::char_traits<TCHAR>::length(path) + 1);
    return true;
}

namespace {

// Corrupt: the file is there but could not be read; the score open before is open again.
enum class LoadResult { Refused, Read, NotRead, Corrupt };

void keepOpenPageCurrent();

// The open score kept aside while another file is read, to come back when that file fails: an
// empty score in its place would be saved over the open score's own file. The temporary folder is
// shared by every running copy of the program, so the file carries this process's id: another
// copy reopening its own score at the same moment must not overwrite or remove this one.
std::filesystem::path keepOpenScore()
{
    TCHAR folder[kHandwritingPathUnits] = {};
    GetProgramTempFolder(folder);
    std::filesystem::path kept =
        fsPath(folder) / ("open-handwriting-score-" + std::to_string(long(::getpid())) + ".tmp");
    bool written = false;
    {
        MutexGuard guard(HandScoreLock);
        written = writeProjectFile(Utf8ToWide(kept.c_str()).c_str(), true);
    }
    std::error_code ec;
    if (!written)
        std::filesystem::remove(kept, ec);
    return written ? kept : std::filesystem::path();
}

// The score kept by keepOpenScore read back in place of whatever a failed read left; the damage
// is reported.
void restoreKeptScore(const std::filesystem::path& kept, bool keepName)
{
    clearHandwritingScoreParts(keepName);
    std::error_code ec;
    if (!kept.empty()) {
        MutexGuard guard(HandScoreLock);
        readProjectFile(Utf8ToWide(kept.c_str()).c_str(), true, false, nullptr);
    }
    std::filesystem::remove(kept, ec);
    reportMessage(nullptr, "HW_scorecorrupt");
}

// The clearing before a read laid the view out for a score without parts or entry: the prompt for
// a first instrument opened (or stayed open), and the scroll to the start was held half a view
// above, where an empty score's limits put it. The score now open is laid out as it is (its rows,
// buttons and limits; the view only, the score stays as read), from its start, with the prompt
// only when it has no parts.
void layOutOpenedScore()
{
    refreshAfterViewChange(false);
    setScroll(0, 0, false, true);
}

LoadResult loadCurrentPageScore()
{
    if (ViewServices().waitForRecognitionIdle && !ViewServices().waitForRecognitionIdle(kWorkerWaitMs))
        return LoadResult::Refused;
    if (Services.discardMainScore && !Services.discardMainScore())
        return LoadResult::Refused;
    if (Services.dismissScannedAndOutput)
        Services.dismissScannedAndOutput();
    const bool hadOpenPage = HaveOpenPage;
    const int32_t openKey = OpenPageKey;
    const int32_t openEntry = CurrentScore;
    const int32_t page = PageStore.CurrentPageIndex;
    TCHAR name[kHandwritingPathUnits] = {};
    const TCHAR* found = getHandwritingScorePath(page, name);
    const std::u16string path = found ? found : u"";   // the shared buffer is not the reader's to keep
    std::error_code ec;
    const bool exists = !path.empty() && std::filesystem::exists(fsPath(path.c_str()), ec);
    const std::filesystem::path kept = exists && inkPartCount() > 0 ? keepOpenScore() : std::filesystem::path();
    clearHandwritingScoreParts(false);
    HaveOpenPage = page >= 0 && page < PageStore.PageCount;
    OpenPageKey = HaveOpenPage ? PageStore.records[page].pageKey : 0;
    bool taken = false;
    const bool read = exists && readHandwritingScoreFile(path.c_str(), name, &taken);
    if (exists && !taken) {
        // The score open before comes back with its page and its entry; the file is left as it is.
        restoreKeptScore(kept, false);
        HaveOpenPage = hadOpenPage;
        OpenPageKey = openKey;
        keepOpenPageCurrent();
        CurrentScore = openEntry;   // the list is as it was, flags and all
        refreshHandwritingTitle();
        layOutOpenedScore();
        return LoadResult::Corrupt;
    }
    std::filesystem::remove(kept, ec);
    // The title names the page's own score: the entry open before must not rename this page.
    selectPageScoreName(page);
    refreshHandwritingTitle();
    layOutOpenedScore();
    return read ? LoadResult::Read : LoadResult::NotRead;
}

// A refused load keeps the score that is open, so the page it belongs to stays current: saving
// must never write one page's score into another page's file.
void keepOpenPageCurrent()
{
    int32_t found = -1;
    for (int32_t i = 0; HaveOpenPage && i < PageStore.PageCount && found < 0; ++i)
        if (PageStore.records[i].pageKey == OpenPageKey)
            found = i;
    PageStore.CurrentPageIndex = found;
}

} // namespace

bool loadPageHandwritingScore()
{
    return loadCurrentPageScore() == LoadResult::Read;
}

bool savePageHandwritingScore()
{
    if (!currentPageHandwritten())
        return false;
    const std::u16string target(getHandwritingScorePath(PageStore.CurrentPageIndex, nullptr));
    const std::filesystem::path file = fsPath(target.c_str());
    std::filesystem::path temporary = file, marker = file;
    temporary += ".tmp";
    marker += ".fsavecrash";
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    bool written = false;
    {
        MutexGuard guard(HandScoreLock);
        std::FILE* crash = std::fopen(marker.c_str(), "wb");
        if (crash)
            std::fclose(crash);
        written = writeProjectFile(Utf8ToWide(temporary.c_str()).c_str(), true);
        std::filesystem::remove(marker, ec);
    }
    // The old file is replaced only by a file written whole.
    if (written)
        std::filesystem::rename(temporary, file, ec);
    if (!written || ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

void refreshHandwritingTitle()
{
    std::u16string title = u"Quiverel";
    if (const TrackDocumentHead* score = currentHandwritingScore()) {
        TCHAR hyphen[64] = {};
        getMessage("MGS_spacedhyphen", hyphen, 64);
        title += std::u16string(hyphen).substr(0, kHyphenUnits);
        title += score->name;
        // Only the page whose score is open is renamed after it.
        if (currentPageHandwritten()) {
            CPageRecord& page = PageStore.records[PageStore.CurrentPageIndex];
            const size_t n = std::min(std::char_traits<TCHAR>::length(score->name), size_t(PageNameUnits - 1));
            std::fill(std::begin(page.pageName), std::end(page.pageName), u'\0');
            std::char_traits<TCHAR>::copy(page.pageName, score->name, n);
            if (Services.redrawPageManager)
                Services.redrawPageManager();
        }
    }
    title.resize(std::min(title.size(), kTitleUnits - 1));
    if (Services.setWindowTitle)
        Services.setWindowTitle(title.c_str());
}

const TrackDocumentHead* savedScoreAt(int32_t index)
{
    return index >= 0 && index < savedScoreCount() ? &SavedScores[size_t(index)] : nullptr;
}

uint32_t* currentHandwritingScoreFlags()
{
    return CurrentScore >= 0 && CurrentScore < savedScoreCount() ? &SavedScores[size_t(CurrentScore)].flags : nullptr;
}

bool selectHandwritingScoreByName(const TCHAR* name)
{
    rebuildSavedScores();
    for (int32_t i = 0; name && name[0] && i < savedScoreCount(); ++i)
        if (std::u16string(name) == SavedScores[size_t(i)].name) {
            CurrentScore = i;
            return true;
        }
    return false;
}

int32_t selectPageScoreName(int32_t page)
{
    // The open score stays current across the rebuild, found again by its name.
    const std::u16string previous = currentHandwritingScore() ? std::u16string(currentHandwritingScore()->name) : u"";
    rebuildSavedScores();
    for (int32_t i = 0; !previous.empty() && i < savedScoreCount() && CurrentScore < 0; ++i)
        if (previous == SavedScores[size_t(i)].name)
            CurrentScore = i;
    if (page < 0 || page >= PageStore.PageCount)
        return savedScoreCount();
    int32_t before = 0;
    for (int32_t i = 0; i < page; ++i)
        before += (PageStore.records[i].flags & kPageHandwritten) ? 1 : 0;
    if ((PageStore.records[page].flags & kPageHandwritten) && before < savedScoreCount()) {
        CurrentScore = before;
        refreshHandwritingTitle();
    }
    return savedScoreCount();
}

bool openHandwrittenPage(int32_t page)
{
    if (page < 0 || page >= PageStore.PageCount || !(PageStore.records[page].flags & kPageHandwritten))
        return false;
    const int32_t previous = PageStore.CurrentPageIndex;
    PageStore.CurrentPageIndex = page;
    const LoadResult result = loadCurrentPageScore();
    if (result == LoadResult::Corrupt)
        return false;
    if (result == LoadResult::Refused) {
        PageStore.CurrentPageIndex = previous;
        return false;
    }
    selectPageScoreName(page);
    return result == LoadResult::Read;
}

bool reopenCurrentHandwritingScore()
{
    TCHAR path[kHandwritingPathUnits];
    if (!currentHandwritingScoreFile(path))
        return false;
    TCHAR name[kHandwritingPathUnits] = {};
    getHandwritingScorePath(PageStore.CurrentPageIndex, name);
    // A file that fails to read leaves the score as it is: an empty one would be saved over it.
    const std::filesystem::path kept = inkPartCount() > 0 ? keepOpenScore() : std::filesystem::path();
    clearHandwritingScoreParts(true);
    bool taken = false;
    const bool read = readHandwritingScoreFile(path, name, &taken);
    std::error_code ec;
    if (!taken)
        restoreKeptScore(kept, true);
    else
        std::filesystem::remove(kept, ec);
    return read;
}

bool canBeginHandwritingScore()
{
    const int32_t reading = PageStoreHooks.readingPageIndex ? PageStoreHooks.readingPageIndex() : -1;
    if (reading < 0)
        return true;
    return reading < PageStore.PageCount && (PageStore.records[reading].flags & 1);
}

std::u16string safeScoreFileLeaf(const TCHAR* scoreName)
{
    std::u16string leaf;
    for (const TCHAR* c = scoreName; c && *c && leaf.size() < kLeafUnits; ++c)
        if (*c != u'/' && *c != u'\\' && *c >= 0x20 && !(leaf.empty() && (*c == u'.' || *c == u' ')))
            leaf += *c;
    return leaf.empty() ? std::u16string(u"Quiverel") : leaf;
}

bool makeMainScoreFromHandwriting()
{
    if (Services.readingRunActive && Services.readingRunActive())
        return false;
    // Asked first: reading the new score replaces the main score.
    if (Services.discardMainScore && !Services.discardMainScore())
        return false;
    const TrackDocumentHead* score = currentHandwritingScore();
    TCHAR path[kHandwritingPathUnits];
    GetLibraryPath(path, (safeScoreFileLeaf(score ? score->name : nullptr) + u".opt").c_str());
    if (!Services.writeScoreFromHandwriting || !Services.writeScoreFromHandwriting(path))
        return false;
    if (Services.dismissScannedAndOutput)
        Services.dismissScannedAndOutput();
    if (!Services.readScoreFile || !Services.readScoreFile(path))
        return false;
    if (Services.showOutputWindow)
        Services.showOutputWindow();
    const double fit = Services.fitPageZoom ? Services.fitPageZoom() : 1.0;
    // Whatever the fit gives (a page of no size gives no number), the zoom stays in 0.1 .. 8.
    const double zoom = std::isnan(fit) ? 0.1 : std::min(std::max(fit, 0.1), 8.0);
    if (Services.showMainScore)
        Services.showMainScore(zoom);
    return true;
}

const TCHAR* getHandwritingScorePath(int32_t page, TCHAR* nameOut)
{
    if (page < 0 || page >= PageStore.PageCount)
        return nullptr;
    const CPageRecord& r = PageStore.records[page];
    PageFilePath(PathBuffer, r.pageId, "VLMX", nullptr);
    if (nameOut) {
        std::u16string name(r.pageName, pageNameLength(r));
        name += u".vlm";
        name.resize(std::min<size_t>(name.size(), kHandwritingPathUnits - 1));
        std::char_traits<TCHAR>::copy(nameOut, name.c_str(), name.size() + 1);
    }
    return PathBuffer;
}

bool importPageDocument(const TCHAR* path)
{
    std::FILE* in = path ? std::fopen(WideToUtf8(path).c_str(), "rb") : nullptr;
    if (!in)
        return false;
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(fsPath(path), ec);
    CPageRecord record;
    uint8_t version = 0;
    bool ok = !ec && std::fread(&version, 1, 1, in) == 1 &&
              std::fread(static_cast<void*>(&record), 1, kRecordBytes, in) == kRecordBytes && recordAcceptable(record);
    // Every part's length must fit in what the file still holds, before anything is written.
    uint64_t at = 1 + kRecordBytes;
    uint32_t lengths[3] = {};
    for (int k = 0; ok && k < 3; ++k) {
        ok = readU32(in, &lengths[k]) && size >= at + 4 && lengths[k] <= size - at - 4;
        at += 4 + uint64_t(lengths[k]);
        ok = ok && std::fseek(in, static_cast<long>(at), SEEK_SET) == 0;
    }
    if (!ok) {
        std::fclose(in);
        return false;
    }
    // Another program on the library may have added pages since this one last wrote the index:
    // they are taken in first, and the lock held until the index names the new page, so that its
    // id is free in both lists and its files overwrite no one's.
    PageIndexLock indexLock;
    TakeInOtherProgramsPages();
    if (PageStore.PageCount >= MaxPages) {
        std::fclose(in);
        reportMessage(nullptr, "ER_maxpges", MaxPages, int(PageStore.PageCount));
        return false;
    }
    const uint16_t id = smallestFreeId();
    TCHAR folder[kHandwritingPathUnits];
    PageFolderPath(folder, id, false);
    std::filesystem::create_directories(fsPath(folder), ec);
    std::vector<uint8_t> buffer(kChunk);
    std::vector<std::u16string> written;
    std::fseek(in, static_cast<long>(1 + kRecordBytes), SEEK_SET);
    for (int k = 0; ok && k < 3; ++k) {
        uint32_t length = 0;
        TCHAR file[kHandwritingPathUnits];
        PageFilePath(file, id, kPartKinds[k], nullptr);
        ok = readU32(in, &length);
        std::FILE* out = ok ? std::fopen(WideToUtf8(file).c_str(), "wb") : nullptr;
        if (out)
            written.emplace_back(file);
        ok = ok && out && copyBytes(in, out, length, buffer);
        if (out && std::fclose(out) != 0)
            ok = false;
    }
    std::fclose(in);
    if (!ok) {
        for (const auto& f : written)
            RemoveLibraryFile(f.c_str());
        return false;
    }
    record.pageId = id;
    record.pageKey = newUniquePageId();
    PageStore.records[PageStore.PageCount] = record;
    ++PageStore.PageCount;
    // The page joins the list only once the index that names it is on disc.
    if (!WritePageIndex()) {
        --PageStore.PageCount;
        for (const auto& f : written)
            RemoveLibraryFile(f.c_str());
        return false;
    }
    if (Services.showScannedPage)
        Services.showScannedPage(PageStore.PageCount - 1);
    return true;
}

bool exportPageDocument(const TCHAR* path, int32_t page)
{
    if (!path || page < 0 || page >= PageStore.PageCount)
        return false;
    const CPageRecord& record = PageStore.records[page];
    if (record.flags & kPageHandwritten)
        return false;
    std::FILE* out = std::fopen(WideToUtf8(path).c_str(), "wb");
    if (!out)
        return false;
    const uint8_t version = 1;
    bool ok = std::fwrite(&version, 1, 1, out) == 1 &&
              std::fwrite(static_cast<const void*>(&record), 1, kRecordBytes, out) == kRecordBytes;
    std::vector<uint8_t> buffer(kChunk);
    TCHAR hnpi[kHandwritingPathUnits] = {};
    for (int k = 0; ok && k < 3; ++k) {
        TCHAR file[kHandwritingPathUnits];
        PageFilePath(file, record.pageId, kPartKinds[k], nullptr);
        if (k == 2)
            std::char_traits<TCHAR>::copy(hnpi, file, std::char_traits<TCHAR>::length(file) + 1);
        std::error_code ec;
        const uint64_t length = std::filesystem::file_size(fsPath(file), ec);
        std::FILE* in = ec ? nullptr : std::fopen(WideToUtf8(file).c_str(), "rb");
        if (!in || length > 0xFFFFFFFFu) {   // a missing part travels as length 0
            if (in)
                std::fclose(in);
            ok = writeU32(out, 0);
            continue;
        }
        ok = writeU32(out, static_cast<uint32_t>(length)) && copyBytes(in, out, length, buffer);
        std::fclose(in);
    }
    if (std::fclose(out) != 0)
        ok = false;
    if (!ok)
        return false;
    std::error_code ec;
    if (std::filesystem::exists(fsPath(hnpi), ec))
        std::filesystem::copy_file(fsPath(hnpi), fsPath((std::u16string(path) + u".vlp").c_str()),
                                   std::filesystem::copy_options::overwrite_existing, ec);
    return true;
}

// ---- The My Scores list ---------------------------------------------------------------------------

namespace {

constexpr size_t kRenamedUnits = 992;
constexpr const char16_t* kExportEndings[3] = {u".xml", u".mid", u".opt"};

// The page of the index-th saved score (entries follow the handwritten pages in order), -1.
int32_t pageOfEntry(int32_t index)
{
    for (int32_t i = 0, seen = 0; i < PageStore.PageCount; ++i)
        if ((PageStore.records[i].flags & kPageHandwritten) && seen++ == index)
            return i;
    return -1;
}

std::filesystem::path libraryFile(const std::u16string& name)
{
    TCHAR path[kHandwritingPathUnits] = {};
    GetLibraryFilePath(path, name.c_str());
    return fsPath(path);
}

void setPageName(CPageRecord& page, const std::u16string& name)
{
    const size_t n = std::min(name.size(), size_t(PageNameUnits - 1));
    std::fill(std::begin(page.pageName), std::end(page.pageName), u'\0');
    std::char_traits<TCHAR>::copy(page.pageName, name.c_str(), n);
}

// The open score's page is found again by its key, so no two pages may share one.
int32_t unusedPageKey()
{
    int32_t key = 1;
    for (int32_t i = 0; i < PageStore.PageCount; ++i)
        key = std::max(key, PageStore.records[i].pageKey + 1);
    return key;
}

void requestRedraw()
{
    if (ViewServices().redraw)
        ViewServices().redraw(true);
}

} // namespace

uint32_t* savedScoreFlagsAt(int32_t index)
{
    return index >= 0 && index < savedScoreCount() ? &SavedScores[size_t(index)].flags : nullptr;
}

int32_t findScoreEntry(TCHAR* text, int32_t n)
{
    if (!text)
        return -1;
    const size_t length = std::char_traits<TCHAR>::length(text);
    if (length > 4 && (CompareTextNoCase(text + length - 4, u".zxh") == 0 || CompareTextNoCase(text + length - 4, u".vlm") == 0))
        text[length - 4] = u'\0';
    const int32_t count = n < 0 ? savedScoreCount() : std::min(n, savedScoreCount());
    for (int32_t i = 0; i < count; ++i)
        if (CompareTextNoCase(SavedScores[size_t(i)].name, text) == 0)
            return i;
    return -1;
}

bool createScoreEntry(const TCHAR* path, const TCHAR* base)
{
    if (savedScoreCount() >= kMaxSavedScores)
        return false;
    // The names as the page list has them now, which may have changed since the list was built.
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < PageStore.PageCount; ++i)
        if (PageStore.records[i].flags & kPageHandwritten)
            names.emplace_back(PageStore.records[i].pageName, pageNameLength(PageStore.records[i]));
    int32_t number = 1;
    const std::u16string name = chooseScoreName(names, path, base, &number);
    const TrackDocumentHead* current = currentHandwritingScore();
    const bool reuse = current && inkPartCount() == 0 && ScorePageCount <= 0 && current->name[0] &&
                       (current->flags & kScoreEntryDefaultName) && currentPageHandwritten();
    // As in every page add, the new id is picked under the library's lock with what other programs
    // added taken in first, and the lock held until the index names the page.
    PageIndexLock indexLock;
    if (!reuse)
        TakeInOtherProgramsPages();
    int32_t page = PageStore.CurrentPageIndex;
    if (!reuse) {
        uint16_t id = 0;
        if (PageStore.PageCount >= MaxPages || !NextFreePageId(&id))
            return false;
        CPageRecord record{};
        record.pageId = id;
        record.pageKey = PageStoreHooks.newUniquePageId ? PageStoreHooks.newUniquePageId() : unusedPageKey();
        record.flags = kPageHandwritten;
        record.readState = 3;
        record.scorePageNumber = 1;
        std::char_traits<TCHAR>::copy(record.scorePath, name.c_str(), std::min(name.size(), size_t(ScorePathUnits - 1)));
        page = PageStore.PageCount;
        PageStore.records[PageStore.PageCount++] = record;
        setPageName(PageStore.records[page], name);
        if (!WritePageIndex()) {
            --PageStore.PageCount;
            return false;
        }
        // The new page's file takes the score saved from now on.
        HaveOpenPage = true;
        OpenPageKey = record.pageKey;
    } else {
        setPageName(PageStore.records[page], name);
    }
    // The entry goes to its place among the handwritten ones (they sort by name) now: left at the end,
    // it moved under the page list's callers at the next sort, when the main score was discarded.
    page = SortPageEntries(false, page);
    PageStore.CurrentPageIndex = page;
    selectPageScoreName(page);
    if (uint32_t* flags = currentHandwritingScoreFlags())
        *flags = kScoreEntryListed | kScoreEntryDefaultName;
    HandSettings().untitledCounter = number + 1;
    return true;
}

bool deleteScore(int32_t index)
{
    const int32_t page = pageOfEntry(index);
    if (page < 0 || index >= savedScoreCount() || !SavedScores[size_t(index)].name[0])
        return false;
    const std::u16string name = SavedScores[size_t(index)].name;
    const bool current = index == CurrentScore;
    std::error_code ec;
    const std::filesystem::path file = fsPath(getHandwritingScorePath(page, nullptr));
    if (std::filesystem::exists(file, ec)) {
        std::filesystem::remove(file, ec);
        for (const char16_t* ending : kExportEndings)
            std::filesystem::remove(libraryFile(safeScoreFileLeaf(name.c_str()) + ending), ec);
    }
    if (current) {
        if (inkPartCount() == 0)
            releaseUntitledNumber(name.c_str());
        clearHandwritingScoreParts(false);
        HaveOpenPage = false;
    }
    const std::u16string open = current || !currentHandwritingScore() ? u"" : currentHandwritingScore()->name;
    DeletePageRecord(page, 0);
    std::vector<uint32_t> flags;
    for (const TrackDocumentHead& entry : SavedScores)
        flags.push_back(entry.flags);
    flags.erase(flags.begin() + index);
    rebuildSavedScores();
    // The entries after it move up with their flags; the open one stays current.
    for (size_t i = 0; i < flags.size() && i < SavedScores.size(); ++i)
        SavedScores[i].flags = flags[i];
    if (!open.empty())
        for (int32_t i = 0; i < savedScoreCount() && CurrentScore < 0; ++i)
            if (open == SavedScores[size_t(i)].name)
                CurrentScore = i;
    if (current)
        refreshHandwritingTitle();
    requestRedraw();
    return true;
}

void purgeDeletedScores()
{
    for (int32_t i = 0; i < savedScoreCount();)
        if ((SavedScores[size_t(i)].flags & kScoreEntryDeleted) && deleteScore(i))
            continue;   // the next entry moved into this place
        else
            ++i;
}

bool renameScore(int32_t index, const TCHAR* name)
{
    const int32_t page = pageOfEntry(index);
    if (page < 0 || index >= savedScoreCount() || !name || !name[0])
        return false;
    std::u16string renamed(name);
    renamed.resize(std::min(renamed.size(), kRenamedUnits));
    // A name is a file name in the library: it must stay inside it and be no other entry's.
    const int32_t open = CurrentScore;
    CurrentScore = index;
    const bool valid = isValidScoreName(renamed.c_str(), true, true);
    CurrentScore = open;
    if (!valid)
        return false;
    const std::u16string oldLeaf = safeScoreFileLeaf(SavedScores[size_t(index)].name);
    const std::u16string newLeaf = safeScoreFileLeaf(renamed.c_str());
    std::error_code ec;
    if (oldLeaf != newLeaf) {
        for (const char16_t* ending : kExportEndings)
            if (std::filesystem::exists(libraryFile(oldLeaf + ending), ec) &&
                std::filesystem::exists(libraryFile(newLeaf + ending), ec))
                return false;
        for (const char16_t* ending : kExportEndings)
            if (std::filesystem::exists(libraryFile(oldLeaf + ending), ec))
                std::filesystem::rename(libraryFile(oldLeaf + ending), libraryFile(newLeaf + ending), ec);
    }
    TrackDocumentHead& entry = SavedScores[size_t(index)];
    std::fill(std::begin(entry.name), std::end(entry.name), u'\0');
    std::char_traits<TCHAR>::copy(entry.name, renamed.c_str(), std::min(renamed.size(), size_t(kFolderPathUnits - 1)));
    entry.flags &= ~kScoreEntryDefaultName;
    setPageName(PageStore.records[page], renamed);
    if (index == CurrentScore)
        requestRedraw();
    refreshHandwritingTitle();
    return true;
}

void installHandwritingDocuments()
{
    OpenQueueServices().importPageDocument = [](const TCHAR* path) { importPageDocument(path); };
    PageManagerHooks().closeHandwritingScore = closeHandwritingScore;
    PageManagerHooks().loadCurrentPageHandwritingScore = [] {
        const LoadResult result = loadCurrentPageScore();
        LoadRefused = result == LoadResult::Refused || result == LoadResult::Corrupt;
        if (LoadRefused)
            keepOpenPageCurrent();
    };
    PageManagerHooks().selectHandwritingPage = [](int32_t page) {
        if (!LoadRefused)
            selectPageScoreName(page);
        LoadRefused = false;
    };
    // A handwritten page shown from the library list opens where it is edited: the load has closed
    // the scanned-page and output windows, and with the handwriting window not up nothing showed.
    // An empty score (nothing read) opens too, to its prompt; a refused or damaged one does not.
    ScannedWindowHooks.openHandwrittenPage = [](int32_t page) {
        const bool read = openHandwrittenPage(page);
        if (PageStore.CurrentPageIndex == page && currentPageHandwritten() && currentHandwritingScore())
            ShowHandwritingWindow();
        return read;
    };
    ScannedWindowHooks.selectHandwrittenPage = [](int32_t page) { selectPageScoreName(page); };
    ScannedWindowHooks.closeHandwritingScore = closeHandwritingScore;
    ViewServices().canBeginHandwritingScore = canBeginHandwritingScore;
    StateServices().purgeDeletedScores = purgeDeletedScores;
    Services.discardMainScore = [] { return DiscardScore(nullptr, true, true); };
    Services.dismissScannedAndOutput = [] {
        if (PageManagerHooks().dismissScannedAndOutput)
            PageManagerHooks().dismissScannedAndOutput();
    };
    Services.setWindowTitle = [](const TCHAR* title) { Wimp_SetTitle(HandwritingWindow, title); };
    Services.redrawPageManager = RedrawPageManager;
    Services.readingRunActive = [] { return PageStoreHooks.readingPageIndex && PageStoreHooks.readingPageIndex() >= 0; };
    Services.showScannedPage = ShowScannedPage;
    Services.readScoreFile = [](const TCHAR* path) { return ReadScoreFile(path, true, false); };
    Services.writeScoreFromHandwriting = writeScoreFromHandwriting;
    Services.showOutputWindow = [] { Wimp_SwitchToWindow(OutputWindow); };
    Services.fitPageZoom = ComputeFitPageZoom;
    Services.showMainScore = [](double zoom) {
        // The score made holds nothing that the handwriting score does not keep. It takes that
        // score's name (the title went on naming the last document read, or the marker of a score
        // without a name), and it is unchanged until the user edits it: quitting or opening another
        // handwriting score asked to save a score the user had not touched.
        const TrackDocumentHead* score = currentHandwritingScore();
        OutputDocumentName = safeScoreFileLeaf(score ? score->name : nullptr);
        CurrentDocumentPath.clear();
        SetScoreModified(true);
        SetScoreZoom(true, zoom);
        ComputeOutputPageMetrics(true, false);
    };
}

bool openHandwritingScoreFile(const TCHAR* path)
{
    std::error_code ec;
    if (!path || !*path || !std::filesystem::is_regular_file(fsPath(path), ec))
        return false;
    if (!canBeginHandwritingScore() || !createScoreEntry(path, nullptr))
        return false;
    const int32_t page = PageStore.CurrentPageIndex;
    const int32_t entry = CurrentScore;
    // The library keeps its own copy, which the window saves over; the file given stays as it is.
    const std::filesystem::path target = fsPath(getHandwritingScorePath(page, nullptr));
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    std::filesystem::create_directories(target.parent_path(), ec);
    bool copied = std::filesystem::copy_file(fsPath(path), temporary, std::filesystem::copy_options::overwrite_existing, ec);
    if (copied)
        std::filesystem::rename(temporary, target, ec);
    copied = copied && !ec;
    if (!copied || !openHandwrittenPage(page)) {
        std::filesystem::remove(temporary, ec);
        // The new entry goes again with its page; a file that would not read was reported by the reader.
        if (CurrentScore == entry && entry >= 0)
            deleteScore(entry);
        return false;
    }
    return true;
}
