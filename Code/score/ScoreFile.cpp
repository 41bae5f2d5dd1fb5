#include "score/ScoreFile.h"

#include "platform/AlertBox.h"
#include "platform/Clocks.h"
#include "platform/FileLayer.h"
#include "platform/Messages.h"
#include "platform/Tasks.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "reading/interpretation/ReadingClefTables.h"
#include "score/BarsAndSystems.h"
#include "score/ByteCursor.h"
#include "score/ItemTests.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StreamChecker.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

double TargetVersionForOlderRelease = 0;
double TargetVersionForNotationProgram = 0;
bool PrintGuitarTabRhythm = true;
std::u16string CurrentDocumentPath;
std::u16string OutputDocumentName;
std::vector<std::u16string> RecentDocuments;

namespace {

const ScoreServices& S() { return InstalledScoreServices; }
constexpr char ScoreMagic[] = "Zizuvevo";
constexpr char BackupMagic[] = "Backup";
constexpr char MakerAndProduct[] = "Tolvereth Vantorelle";
constexpr std::size_t MaxScoreFileBytes = std::size_t(1) << 30;

enum class Coordinates { None, Offsets, Positions, Wide };
Coordinates CoordinatesOfKind(int kind)
{
    switch (kind) {
    case 0: case 1: case 2: case 3: case 4: case 9: case 10: case 12: case 14:
    case 21: case 22: case 23: case 24:
        return Coordinates::Offsets;
    case 5: case 6: case 7: case 8: case 13: case 16: case 17: case 20: case 25:
        return Coordinates::Positions;
    case 18: case 19:
        return Coordinates::Wide;
    default:
        return Coordinates::None;
    }
}

uint8_t HalveOffset(uint8_t b) { return uint8_t((((b & 0x7F) + 1) / 2) | (b & 0x80)); }
// An offset of 127 steps (a text dragged as far as it goes) is stored as 64: doubled, it must stay
// within the seven bits of the steps, or it came back as 0 with its sign bit set.
uint8_t DoubleOffset(uint8_t b) { return uint8_t(std::min((b & 0x7F) * 2, 0x7F) | (b & 0x80)); }

// Applies `op` to the coordinate bytes of a text item that lie inside it.
template <class Offset, class Position, class Wide, class Size>
void ForTextCoordinates(uint8_t* item, int length, int version, Offset offset, Position position, Wide wide, Size size)
{
    const int p = version < 3 ? 2 : 3;
    auto in = [&](int n) { return p + n <= length; };
    switch (CoordinatesOfKind(item[0] >> 3)) {
    case Coordinates::Offsets:
        if (in(2)) {
            item[p] = offset(item[p]);
            item[p + 1] = offset(item[p + 1]);
        }
        break;
    case Coordinates::Positions:
        for (int at : {0, 2})
            if (in(at + 2))
                position(item + p + at);
        break;
    case Coordinates::Wide:
        if (in(7)) {
            wide(item + p);
            item[p + 2] = offset(item[p + 2]);
            wide(item + p + 3);
            item[p + 5] = offset(item[p + 5]);
            item[p + 6] = size(item[p + 6]);
        }
        break;
    case Coordinates::None:
        break;
    }
}

void HalveTextCoordinates(uint8_t* item, int length, int version)
{
    ForTextCoordinates(
        item, length, version, HalveOffset,
        [](uint8_t* w) {
            const uint32_t v = (uint32_t(w[0] | w[1] << 8) + 1) / 2;
            w[0] = uint8_t(v);
            w[1] = uint8_t(v >> 8);
        },
        [](uint8_t* w) {
            const uint32_t v = uint32_t(w[0] | w[1] << 8);
            const uint32_t h = (((v & 0x7FFF) + 1) / 2) | (v & 0x8000);
            w[0] = uint8_t(h);
            w[1] = uint8_t(h >> 8);
        },
        [](uint8_t b) { return uint8_t((b + 1) / 2); });
}

} // namespace

void DoubleTextCoordinates(uint8_t* item, int length, int version)
{
    ForTextCoordinates(
        item, length, version, DoubleOffset,
        [](uint8_t* w) {
            const uint32_t v = uint32_t(w[0] | w[1] << 8) * 2;
            w[0] = uint8_t(v);
            w[1] = uint8_t(std::min<uint32_t>(v / 256, 255));
        },
        [](uint8_t* w) {
            const uint32_t v = uint32_t(w[0] | w[1] << 8);
            const uint32_t d = (((v & 0x7FFF) * 2) & 0xFFFF) | (v & 0x8000);
            w[0] = uint8_t(d);
            w[1] = uint8_t(d >> 8);
        },
        [](uint8_t b) { return uint8_t(std::min(b * 2, 255)); });
}

void EncodeItemForVersion(const uint8_t* item, int length, int version, int memoryVersion, uint8_t* out)
{
    std::memcpy(out, item, std::size_t(length));
    const uint8_t b = item[0];
    switch (b & 7) {
    case ItemClassNote:
        if (version < 5 && length > 2)
            out[2] &= uint8_t(~0x1C);
        if (version < 4 && length > 4 && (out[4] & 0x10))
            out[4] = uint8_t((out[4] & 0xE7) - 16);
        break;
    case ItemClassRest:
        if (version < 5 && !(b & 0x08))
            out[1] &= uint8_t(~0x3C);
        if (version < 4 && (out[1] & 0x80))
            out[1] &= uint8_t(~0x40);
        break;
    case ItemClassSpanner:
        if (version < 4 && (out[2] & 0x80))
            out[2] &= uint8_t(~0x40);
        if (version < 5 && (((b >> 3) & 15) == 10 || ((b >> 3) & 15) == 12))
            out[0] = 0xFE;
        break;
    case ItemClassBarLine:
        if (version < 5 && b == BarLineCodaGap)
            out[0] = BarLineStandard;
        break;
    case ItemClassClef:
        if (version < 4 && (b & 0x78) == 0x50)
            out[0] = 9;
        break;
    case ItemClassKeySignature:
        if (version < 5)
            out[0] &= 0x7F;
        break;
    case ItemClassText: {
        const int kind = b >> 3;
        const int p = memoryVersion < 3 ? 2 : 3;
        if (version < 5 && (kind == 9 || kind == 10))
            out[0] = 0x07;
        if (version < 5 && kind == 12) {
            // Kind 12 has one header byte more than kind 0: it goes, and a 0 byte keeps the length.
            out[0] = 0x07;
            if (length > p + 2) {
                std::memmove(out + p + 2, item + p + 3, std::size_t(length - p - 3));
                out[length - 1] = 0;
            }
        }
        HalveTextCoordinates(out, length, memoryVersion);
        // The halving read the kind from the first byte: kinds 9, 10 and 12 share kind 0's rule.
        break;
    }
    default:
        break;
    }
}

uint32_t StaffAttributeWordOf(int s, int version)
{
    int lines = StaffLineCount[s];
    if (version < 4 && lines >= 1 && lines <= 3)
        lines = 5;
    if (version < 3 && lines > 0)
        lines = 5;
    uint32_t word = uint32_t(StaffSpareA[s] & 31) + (uint32_t(StaffSpareB[s] & 31) << 5) +
                    (uint32_t(StaffSpareC[s] & 31) << 10) + (uint32_t(lines & 7) << 18);
    if (StaffIsSmall[s])
        word += 1u << 21;
    if (StaffIsTextStaff[s])
        word += 1u << 22;
    if (StaffIsTab[s]) {
        word += 1u << 23;
        if (version >= 3 && !PrintGuitarTabRhythm)
            word += 1u << 17;
    }
    return word;
}

void SetStaffAttributesFromWord(int s, uint32_t word)
{
    StaffSpareA[s] = uint16_t(word & 31);
    StaffSpareB[s] = uint16_t((word >> 5) & 31);
    StaffSpareC[s] = uint16_t((word >> 10) & 31);
    StaffLineCount[s] = int32_t((word >> 18) & 7);
    StaffIsSmall[s] = uint16_t((word >> 21) & 1);
    StaffIsTextStaff[s] = uint16_t((word >> 22) & 1);
    StaffIsTab[s] = uint16_t((word >> 23) & 1);
    if (StaffIsTab[s])
        PrintGuitarTabRhythm = !((word >> 17) & 1);
}

int PickWriteVersion(int targetKind)
{
    if (FileFormatVersion <= 2)
        return FileFormatVersion;
    if (targetKind == 1 && TargetVersionForOlderRelease >= 3)
        return std::min(5, int(TargetVersionForOlderRelease));
    if (targetKind == 2 && TargetVersionForNotationProgram >= 2)
        return std::min(5, int(std::max(3.0, TargetVersionForNotationProgram)));
    return CurrentFileFormatVersion;
}

void TitleFromFileName(std::u16string& title, const TCHAR* path)
{
    std::u16string p(path ? path : u"");
    const auto slash = p.rfind(u'/');
    title = slash == std::u16string::npos ? p : p.substr(slash + 1);
    const auto dot = title.rfind(u'.');
    if (dot != std::u16string::npos && title.size() - dot <= 5)
        title.resize(dot);
}

namespace {

// An 8-bit string of at most `limit` characters up to its NUL; false when the NUL is missing.
bool ReadString8(ByteCursor& in, std::string& text, std::size_t limit)
{
    text.clear();
    for (;;) {
        const uint8_t* b = in.Take(1);
        if (!b)
            return false;
        if (*b == 0)
            return true;
        if (text.size() < limit)
            text.push_back(char(*b));
    }
}
bool ReadString16(ByteCursor& in, std::u16string& text, std::size_t limit)
{
    text.clear();
    for (;;) {
        if (!in.Has(2))
            return false;
        const char16_t c = char16_t(in.LE16());
        if (c == 0)
            return true;
        if (text.size() < limit)
            text.push_back(c);
    }
}

bool Fail(const char** errorKey, const char* key)
{
    if (errorKey)
        *errorKey = key;
    return false;
}

// The streams as the score would hold them (each staff's, the skeleton in every slot after them)
// pass the stream checks: each ends with its end mark and all have the same pages and systems.
bool StreamsAgree(ParsedScoreFile& file)
{
    uint8_t* data[UsedStreamSlots] = {};
    int32_t lengths[UsedStreamSlots] = {};
    const int staffCount = int(file.staves.size());
    for (int s = 0; s < UsedStreamSlots; ++s) {
        std::vector<uint8_t>& stream = s < staffCount ? file.staves[std::size_t(s)].stream : file.skeleton;
        data[s] = stream.data();
        lengths[s] = int32_t(stream.size());
    }
    // The items are measured as the file's version stores them. The program's own version is not
    // switched for it: a save's check runs on the main thread while the reading task writes a
    // page's items by that version.
    return CheckStreams(data, lengths, 0, UsedStreamSlots - 1, false, file.version).empty();
}

} // namespace

namespace {

// ParseScoreFile; without keepPageData every check is made but the pages' data files are only
// measured, not copied (they are most of a score's bytes).
bool ParseScoreFileBytes(const uint8_t* data, std::size_t size, bool backup, ParsedScoreFile& out,
                         const char** errorKey, bool keepPageData)
{
    out = ParsedScoreFile{};
    ByteCursor in(data, size);
    std::string text;
    if (!ReadString8(in, text, 256) || text != (backup ? BackupMagic : ScoreMagic))
        return Fail(errorKey, "ER_badopt");
    out.backup = backup;
    const char* damaged = "ER_badoptdata";
    if (!ReadString8(in, text, 256))
        return Fail(errorKey, damaged);
    out.version = int(in.U8());
    if (!in.Ok() || out.version < 1 || out.version > CurrentFileFormatVersion)
        return Fail(errorKey, damaged);
    if (backup)
        in.Skip(13);
    out.pageWidth = int32_t(in.LE16()) * 2;
    out.pageHeight = int32_t(in.LE16()) * 2;
    out.staffHeight = int32_t(in.U8()) * 2;
    out.staffWidth = int32_t(in.LE16()) * 2;
    const int staffCount = int(in.U8());
    if (!in.Ok())
        return Fail(errorKey, damaged);
    if (staffCount > MaxScoreFileStaves)
        return Fail(errorKey, "ER_toomanystaves");
    int pages = 1;
    for (int s = 0; s < staffCount; ++s) {
        ScoreFileStaff staff;
        staff.attributes = in.LE24();
        std::u16string shortName;
        if (out.version >= 3) {
            if (!ReadString16(in, staff.name, StaffNameLength - 1) || !ReadString16(in, shortName, 1 << 20))
                return Fail(errorKey, damaged);
        } else {
            std::string name8, short8;
            if (!ReadString8(in, name8, StaffNameLength - 1) || !ReadString8(in, short8, 1 << 20))
                return Fail(errorKey, damaged);
            staff.name = MacRomanToWide(name8.data(), name8.size());
        }
        const int32_t length = in.S32();
        // A length the rest of the file cannot hold never reaches a read or a stream growth.
        if (!in.Ok() || length < 0 || std::size_t(length) > in.Remaining())
            return Fail(errorKey, damaged);
        const uint8_t* bytes = in.Take(std::size_t(length));
        staff.stream.assign(bytes, bytes + length);
        int staffPages = 1;
        StreamWalk walk(staff.stream.data(), length, 0, s, out.version);
        for (; walk.More(); walk.Next())
            if (walk.First() == PageBreakItem && walk.After() != EndOfStreamItem)
                ++staffPages;
        if (walk.Damaged())
            return Fail(errorKey, damaged);
        pages = std::max(pages, staffPages);
        out.staves.push_back(std::move(staff));
    }
    const int32_t skeletonLength = in.S32();
    if (!in.Ok() || skeletonLength < 0 || std::size_t(skeletonLength) > in.Remaining())
        return Fail(errorKey, damaged);
    const uint8_t* skeleton = in.Take(std::size_t(skeletonLength));
    out.skeleton.assign(skeleton, skeleton + skeletonLength);
    int skeletonPages = 1;
    for (int32_t i = 0; i < skeletonLength; ++i) {
        if (!IsStructuralItem(skeleton[i]))
            return Fail(errorKey, damaged);
        if (skeleton[i] == PageBreakItem && i + 1 < skeletonLength && skeleton[i + 1] != EndOfStreamItem)
            ++skeletonPages;
    }
    if (skeletonLength > 0)
        pages = std::max(pages, skeletonPages);
    if (pages > MaxScorePages)
        return Fail(errorKey, "ER_pgovld");
    if (!StreamsAgree(out))
        return Fail(errorKey, damaged);
    if (out.version >= 2) {
        if (!in.Has(std::size_t(pages) * 8))
            return Fail(errorKey, damaged);
        for (int p = 0; p < pages; ++p)
            out.savedKeys.push_back(in.S32());
        for (int p = 0; p < pages; ++p)
            out.stamps.push_back(in.S32());
    }
    out.filePageCount = in.S32();
    if (!in.Ok())
        return Fail(errorKey, damaged);
    if (out.filePageCount > 0) {
        for (int p = 0; p < pages; ++p) {
            ScoreFilePage page;
            const int32_t header = int16_t(in.LE16());
            page.id = uint16_t(in.LE16());
            page.resolution = int16_t(in.LE16());
            page.key = in.S32();
            if (header > 8)
                in.Skip(std::size_t(header - 8));
            const int32_t length = in.S32();
            if (!in.Ok() || length < 0 || std::size_t(length) > in.Remaining())
                return Fail(errorKey, damaged);
            const uint8_t* bytes = in.Take(std::size_t(length));
            if (keepPageData)
                page.data.assign(bytes, bytes + length);
            out.pages.push_back(std::move(page));
        }
    }
    return true;
}

} // namespace

bool ParseScoreFile(const uint8_t* data, std::size_t size, bool backup, ParsedScoreFile& out, const char** errorKey)
{
    return ParseScoreFileBytes(data, size, backup, out, errorKey, true);
}

bool ScoreFileAcceptable(const uint8_t* data, std::size_t size, bool backup)
{
    ParsedScoreFile file;
    return ParseScoreFileBytes(data, size, backup, file, nullptr, false);
}

namespace {

void ReportKey(const char* key) { reportMessage(nullptr, key); }

// Every edit writes the score as an undo step. A score in memory that cannot be written would put up
// the same box at each edit: once the user has been told (by a step, a backup or a save), the steps
// fail quietly until a score is written again. A save the user asks for always says why it failed,
// and so does the automatic backup, once a period.
bool RefusalTold = false;

// A message naming the folder the file was to be written in and the cause of the failure; the
// user's own save names its file as well (the backup's name would tell the user nothing).
void ReportWriteFailure(const char* key, const TCHAR* path, int number, bool namingTheFile)
{
    std::u16string folder(path);
    const std::size_t slash = folder.rfind(u'/');
    folder = slash == std::u16string::npos ? u"." : slash == 0 ? u"/" : folder.substr(0, slash);
    const std::u16string where = File_CanonicalPath(folder.c_str());
    const std::u16string cause = File_FailureCause(number);
    if (namingTheFile)
        reportFileMessage(path, key, where.c_str(), cause.c_str());
    else
        reportMessage(nullptr, key, where.c_str(), cause.c_str());
}

// Ids outside 0..0xFFFE and ids an earlier page or a page-list entry holds are renumbered, so that
// no two pages share a data file.
uint16_t UniquePageId(uint16_t id, int page)
{
    auto usedEarlier = [&](uint32_t candidate) {
        for (int q = 0; q < page; ++q)
            if (ScorePageTable[q].id == candidate)
                return true;
        return false;
    };
    auto usedInList = [&](uint32_t candidate) {
        return S().pageListHasId && S().pageListHasId(uint16_t(candidate));
    };
    uint32_t high = 1;
    for (int q = 0; q < page; ++q)
        high = std::max<uint32_t>(high, uint32_t(ScorePageTable[q].id) + 1);
    uint32_t candidate = id;
    for (bool again = true; again;) {
        again = false;
        if (candidate > LargestPageId || usedEarlier(candidate) || usedInList(candidate)) {
            candidate = std::max(candidate + 1, high);
            high = candidate + 1;
            again = true;
        }
        if (candidate > LargestPageId) {
            // Past the largest id: the lowest free id is taken instead.
            candidate = 0;
            while (candidate <= LargestPageId && (usedEarlier(candidate) || usedInList(candidate)))
                ++candidate;
            break;
        }
    }
    return uint16_t(candidate);
}

void UpgradeVoices(uint8_t* stream, int32_t length, int version)
{
    for (StreamWalk w(stream, length, 0, -1, version); w.More(); w.Next()) {
        uint8_t* item = stream + w.Offset();
        const int n = w.ItemLength();
        switch (item[0] & 7) {
        case ItemClassSpanner:
            if (n > 2 && (item[2] & 0x80))
                item[2] &= 0x3F;
            break;
        case ItemClassRest:
            if (n > 1 && (item[1] & 0x80))
                item[1] &= 0x3F;
            break;
        case ItemClassNote:
            if (n > 4 && (item[4] & 0x10))
                item[4] &= uint8_t(~0x18);
            break;
        default:
            break;
        }
    }
}

bool FillSlot(int s, const uint8_t* bytes, int32_t length)
{
    FreeScoreStream(s);
    StaveStreamTable.lengths[s] = 0;
    if (!GrowScoreStream(s, length + 128))
        return false;
    if (length > 0)
        std::memcpy(StaveStreamTable.data[s], bytes, std::size_t(length));
    StaveStreamTable.lengths[s] = length;
    return true;
}

// A read that failed half-way leaves an empty output score.
void EmptyAfterFailedRead()
{
    if (S().clearOutputScore) {
        S().clearOutputScore();
        return;
    }
    for (int s = 0; s < UsedStreamSlots; ++s) {
        FreeScoreStream(s);
        StaveStreamTable.lengths[s] = 0;
    }
    ScorePageCount = 0;
    CurrentScorePage = 0;
    OutputPageData.staffCount = 0;
}

bool AskToSaveChanges()
{
    if (!ScoreModified)
        return true;
    if (!IsMainTask())
        return false;
    TCHAR text[512], title[64];
    getMessage("MGS_unsavedl", text, 512);
    getMessage("MGS_warning", title, 64);
    const int answer = RunAlertBox(text, title, 35);
    if (answer == AlertAnswerCancel)
        return false;
    if (answer == AlertAnswerYes && !(S().saveOutputDocument && S().saveOutputDocument()))
        return false;
    return true;
}

template <class F, class... A> void Call(F f, A... a)
{
    if (f)
        f(a...);
}

std::vector<std::u16string> PathComponents(const std::u16string& path)
{
    std::vector<std::u16string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t next = path.find(u'/', at);
        if (next == std::u16string::npos)
            next = path.size();
        if (next > at && path.compare(at, next - at, u".") != 0)
            parts.push_back(path.substr(at, next - at));
        at = next + 1;
    }
    return parts;
}

// The path names a file inside the folder (compared component by component, exactly; a path
// that climbs with ".." is never inside).
bool PathInFolder(const std::u16string& path, const std::u16string& folder)
{
    const auto p = PathComponents(path), f = PathComponents(folder);
    if (f.empty() || p.size() <= f.size() || std::find(p.begin(), p.end(), u"..") != p.end())
        return false;
    return std::equal(f.begin(), f.end(), p.begin());
}

std::u16string WorkingDocumentsFolder()
{
    if (!S().libraryPath)
        return {};
    TCHAR folder[kFilePathUnits];
    S().libraryPath(folder, u"Working Documents");
    return folder;
}

// A score the page manager made lives in "Working Documents"; once it is saved elsewhere, that
// working copy has served its turn.
void DeleteWorkingCopy(const TCHAR* newPath)
{
    const int32_t index = S().currentPageListIndex ? S().currentPageListIndex() : -1;
    TCHAR scorePath[kFilePathUnits];
    if (index < 0 || !S().pageListScorePath || !S().pageListScorePath(index, scorePath, kFilePathUnits))
        return;
    // Compared as the system resolves them: a path through a link may name the working copy itself.
    const std::u16string folder = File_CanonicalPath(WorkingDocumentsFolder().c_str());
    const std::u16string working = File_CanonicalPath(scorePath), saved = File_CanonicalPath(newPath);
    if (scorePath[0] && !folder.empty() && PathInFolder(working, folder) && !PathInFolder(saved, folder) &&
        working != saved && File_Exists(scorePath))
        File_Delete(scorePath);
}

// The leaf name of a path cut at a '.' among its last four characters.
std::u16string NameStemOf(const TCHAR* path)
{
    std::u16string leaf(path);
    const std::size_t slash = leaf.rfind(u'/');
    if (slash != std::u16string::npos)
        leaf.erase(0, slash + 1);
    for (std::size_t back = 1; back <= 4 && back <= leaf.size(); ++back)
        if (leaf[leaf.size() - back] == u'.') {
            leaf.resize(leaf.size() - back);
            break;
        }
    return leaf;
}

// The document path kept for a path: one relative to the working folder is made whole, since the
// working folder may change while the score is open.
std::u16string WholePath(const TCHAR* path)
{
    return path[0] == u'/' ? std::u16string(path) : File_CanonicalPath(path);
}

void AddRecentDocument(const std::u16string& path)
{
    RecentDocuments.erase(std::remove(RecentDocuments.begin(), RecentDocuments.end(), path), RecentDocuments.end());
    RecentDocuments.insert(RecentDocuments.begin(), path);
    if (RecentDocuments.size() > 5)
        RecentDocuments.resize(5);
    if (S().rememberRecentScore)
        S().rememberRecentScore(path.c_str());
}

} // namespace

bool ReadScoreFile(const TCHAR* path, bool replace, bool backup)
{
    const bool reading = S().readingInProgress && S().readingInProgress();
    if (reading && !replace) {
        ReportKey("MGS_noopenoptinread");
        return false;
    }
    if (S().useOutputWindowZoom)
        S().useOutputWindowZoom();
    if (!replace && !AskToSaveChanges())
        return false;

    // Saves of this score killed part way left their temporaries beside it.
    File_RemoveStaleSaves(path);
    std::vector<uint8_t> bytes;
    int failure = 0;
    if (!ReadWholeFile(path, bytes, MaxScoreFileBytes, &failure)) {
        // A file too large to be a score is not one; any other failure is the file's access.
        if (failure == EFBIG)
            reportFileMessage(path, "ER_badopt");
        else
            reportMessage(nullptr, "ER_noreadopt", path, File_FailureCause(failure).c_str());
        return false;
    }
    // Everything is parsed and checked first: a file refused here leaves the score as it was.
    ParsedScoreFile file;
    const char* errorKey = nullptr;
    if (!ParseScoreFile(bytes.data(), bytes.size(), backup, file, &errorKey)) {
        reportFileMessage(path, errorKey);
        return false;
    }
    bytes.clear();
    bytes.shrink_to_fit();

    if (replace) {
        for (int s = 0; s < UsedStreamSlots; ++s) {
            FreeScoreStream(s);
            StaveStreamTable.lengths[s] = 0;
        }
        for (int32_t p = 0; p < ScorePageCount; ++p)
            SavedPageKeys[p] = -1;
    } else {
        TitleFromFileName(OutputDocumentName, path);
        ScoreModified = false;
        DiscardScore(nullptr, true, false);
    }
    FileFormatVersion = uint8_t(file.version);
    ResetReadingClefTables();
    ScorePageWidth = OutputPageData.pageWidth = file.pageWidth;
    ScorePageHeight = OutputPageData.pageHeight = file.pageHeight;
    ScoreStaffHeight = file.staffHeight;
    ScoreStaffWidth = file.staffWidth;
    const int staffCount = int(file.staves.size());
    OutputPageData.staffCount = staffCount;
    for (int s = 0; s < staffCount; ++s) {
        ScoreFileStaff& staff = file.staves[std::size_t(s)];
        SetStaffAttributesFromWord(s, staff.attributes);
        std::fill(std::begin(OutputPageData.staffNames[s]), std::end(OutputPageData.staffNames[s]), 0);
        std::copy(staff.name.begin(), staff.name.end(), OutputPageData.staffNames[s]);
        const int32_t length = int32_t(staff.stream.size());
        if (!file.backup && file.version <= 3 && !replace)
            UpgradeVoices(staff.stream.data(), length, file.version);
        for (StreamWalk w(staff.stream.data(), length, 0, s, file.version); w.More(); w.Next())
            if ((w.First() & 7) == ItemClassText)
                DoubleTextCoordinates(staff.stream.data() + w.Offset(), w.ItemLength(), file.version);
        if (!FillSlot(s, staff.stream.data(), length)) {
            EmptyAfterFailedRead();
            return false;
        }
        std::vector<uint8_t>().swap(staff.stream);
    }
    const int32_t n = int32_t(file.skeleton.size());
    for (int s = staffCount; s < UsedStreamSlots; ++s)
        if (!FillSlot(s, file.skeleton.data(), n)) {
            EmptyAfterFailedRead();
            return false;
        }
    if (!replace)
        CurrentScorePage = 1;
    if (!BuildPageIndex()) {
        ScoreModified = false;
        DiscardScore(nullptr, true, false);
        return false;
    }
    if (!replace && S().cancelOutputSelection)
        S().cancelOutputSelection();
    for (int32_t p = 0; p < ScorePageCount; ++p)
        ScorePageTable[p] = ScorePageEntry{};
    for (int32_t p = 0; p < ScorePageCount; ++p) {
        const std::size_t i = std::size_t(p);
        SavedPageKeys[p] = i < file.savedKeys.size() ? file.savedKeys[i] : -1;
        LayoutStamp[p] = i < file.stamps.size() ? file.stamps[i] : -1;
        uint16_t id;
        int16_t resolution;
        if (SavedPageKeys[p] != -1 && S().pageListEntryForKey &&
            S().pageListEntryForKey(SavedPageKeys[p], &id, &resolution))
            ScorePageTable[p] = ScorePageEntry{id, resolution, SavedPageKeys[p]};
    }
    for (int32_t p = 0; p < ScorePageCount && std::size_t(p) < file.pages.size(); ++p) {
        const ScoreFilePage& page = file.pages[std::size_t(p)];
        ScorePageEntry& entry = ScorePageTable[p];
        entry.id = entry.key == -1 || page.id > LargestPageId ? UniquePageId(page.id, p) : page.id;
        entry.resolution = page.resolution;
        entry.key = page.key;
        if (page.data.empty())
            continue;
        TCHAR dataPath[kFilePathUnits];
        if (!PageDataFilePath(dataPath, entry.id, true, true) || !WriteWorkingFile(dataPath, page.data, kFileTypeData))
            ReportKey("ER_nopagedata");
    }
    // A score put back in place (an Undo's step) can hold pages again that the score it replaces
    // had not, as after a rescore: the page list checks its entries against the pages now in the
    // score, so that theirs stand in the open score's group again.
    if (replace)
        Call(S().sortPageEntries, static_cast<int32_t*>(nullptr));
    if (!replace) {
        if (S().clearUndoHistory)
            S().clearUndoHistory();
        PageHasNoBoxes = true;
        OutputPageData.rectangleCount = 0;
        if (S().clearDrawnItems)
            S().clearDrawnItems();
        CurrentPageStaffCount = 0;
        CurrentPageHasScan = false;
        if (!file.backup) {
            const std::u16string whole = WholePath(path);
            AddRecentDocument(whole);
            CurrentDocumentPath = whole;
        } else {
            // A backup goes on under the score path its pages remember, else under a plain name.
            CurrentDocumentPath.clear();
            TCHAR scorePath[kFilePathUnits];
            for (int32_t p = 0; p < ScorePageCount && CurrentDocumentPath.empty(); ++p) {
                const int32_t index = S().pageListIndexForKey ? S().pageListIndexForKey(ScorePageTable[p].key) : -1;
                if (index >= 0 && S().pageListScorePath && S().pageListScorePath(index, scorePath, kFilePathUnits))
                    CurrentDocumentPath = scorePath;
            }
            if (CurrentDocumentPath.empty()) {
                TCHAR text[256];
                getMessage("MGS_backupscore", text, 256);
                CurrentDocumentPath = text;
            }
            Call(S().linkPagesToScoreFile, static_cast<const TCHAR*>(CurrentDocumentPath.c_str()), true);
        }
        Call(S().pageListAfterScoreRead, static_cast<const TCHAR*>(CurrentDocumentPath.c_str()), file.backup);
        Call(S().setScanNameStem, static_cast<const TCHAR*>(NameStemOf(path).c_str()));
        ScoreModified = false;
        Call(S().setOutputWindowTitle, static_cast<const TCHAR*>(OutputDocumentName.c_str()));
        CurrentScorePage = 0;
        Call(S().cancelPendingAutoSave);
        Call(S().startAutoSavePeriod);
        ShowPage(1, false, true, false);
        if (IsRealWindowHandle(OutputWindow) && !WindowIsVisible(OutputWindow)) {
            Wimp_SwitchToWindow(OutputWindow);
            OrderWindowFront(OutputWindow);
            if (IsRealWindowHandle(OutputImageWindow))
                OrderWindowFront(OutputImageWindow);
        }
        Call(S().scoreChanged);
        findPrevailingTimeSignature();
        if (IsRealWindowHandle(RhythmErrorWindow))
            QueueWindowRedraw(RhythmErrorWindow);
    }
    if (file.version >= 3 && !replace)
        FileFormatVersion = CurrentFileFormatVersion;
    return true;
}

bool EncodeScoreFile(int version, bool asBackup, std::vector<uint8_t>& out, const char** errorKey)
{
    out.clear();
    const int staffCount = OutputPageData.staffCount;
    if (staffCount < 0 || staffCount > MaxScoreFileStaves)
        return Fail(errorKey, "ER_toomanystaves");
    const char* magic = asBackup ? BackupMagic : ScoreMagic;
    out.insert(out.end(), magic, magic + std::strlen(magic) + 1);
    out.insert(out.end(), MakerAndProduct, MakerAndProduct + sizeof MakerAndProduct);
    PutU8(out, uint32_t(version));
    if (asBackup) {
        PutU8(out, 0);
        for (int k = 1; k <= 12; ++k)
            PutU8(out, uint32_t(k * CentisecondClock()));
    }
    auto halve = [](int32_t v) { return uint32_t((v + 1) / 2); };
    PutLE16(out, halve(ScorePageWidth));
    PutLE16(out, halve(ScorePageHeight));
    PutU8(out, halve(ScoreStaffHeight));
    PutLE16(out, halve(ScoreStaffWidth));
    PutU8(out, uint32_t(staffCount));
    const int memoryVersion = FileFormatVersion;
    for (int s = 0; s < staffCount; ++s) {
        PutLE24(out, StaffAttributeWordOf(s, version));
        std::u16string name(OutputPageData.staffNames[s],
                            std::find(OutputPageData.staffNames[s], OutputPageData.staffNames[s] + StaffNameLength, 0));
        if (name.size() > 31)
            name.resize(31);
        const TCHAR* shortForm = MakeShortInstrumentName(name.c_str());
        std::u16string shortName(shortForm ? shortForm : u"");
        for (const std::u16string* text : {&name, &shortName}) {
            if (version >= 3) {
                for (char16_t c : *text)
                    PutLE16(out, c);
                PutLE16(out, 0);
            } else {
                const std::string bytes = WideToMacRoman(text->c_str());
                out.insert(out.end(), bytes.begin(), bytes.end());
                PutU8(out, 0);
            }
        }
        const uint8_t* stream = StaveStreamTable.data[s];
        const int32_t length = stream ? StaveStreamTable.lengths[s] : 0;
        PutLE32(out, uint32_t(length));
        const std::size_t start = out.size();
        out.resize(start + std::size_t(length));
        if (length > 0)
            std::memcpy(out.data() + start, stream, std::size_t(length));
        StreamWalk w(stream, length, 0, s, memoryVersion);
        for (; w.More(); w.Next())
            EncodeItemForVersion(w.Item(), w.ItemLength(), version, memoryVersion, out.data() + start + std::size_t(w.Offset()));
        if (w.Damaged())
            return Fail(errorKey, "ER_nosaveopt");
    }
    std::vector<uint8_t> skeleton;
    if (StaveStreamTable.data[1])
        for (StreamWalk w(StaveStreamTable.data[1], StaveStreamTable.lengths[1], 0, 1, memoryVersion); w.More(); w.Next())
            if (IsStructuralItem(w.First()))
                skeleton.push_back(w.First());
    PutLE32(out, uint32_t(skeleton.size()));
    out.insert(out.end(), skeleton.begin(), skeleton.end());
    if (version >= 2) {
        for (int32_t p = 0; p < ScorePageCount; ++p)
            PutLE32(out, uint32_t(SavedPageKeys[p]));
        for (int32_t p = 0; p < ScorePageCount; ++p)
            PutLE32(out, uint32_t(LayoutStamp[p]));
    }
    PutLE32(out, uint32_t(ScorePageCount));
    // Room for the pages at once: grown file by file, the bytes were copied over and over.
    std::size_t pageBytes = 0;
    for (int32_t p = 0; p < ScorePageCount; ++p) {
        TCHAR dataPath[kFilePathUnits];
        const std::size_t size = PageDataFilePath(dataPath, ScorePageTable[p].id, true) ? PlainFileSize(dataPath) : 0;
        pageBytes += 10 + 4 + std::max<std::size_t>(size, 16);
    }
    out.reserve(out.size() + pageBytes);
    for (int32_t p = 0; p < ScorePageCount; ++p) {
        const ScorePageEntry& entry = ScorePageTable[p];
        PutLE16(out, 8);
        PutLE16(out, entry.id);
        PutLE16(out, uint16_t(entry.resolution));
        PutLE32(out, uint32_t(entry.key));
        TCHAR dataPath[kFilePathUnits];
        // A page without a data file is stored in the empty form; one whose file is there but
        // cannot be read is not saved at all, so that the old score file keeps its copy. The file
        // goes straight behind its length: the data files are most of a score's bytes.
        const std::size_t lengthAt = out.size();
        PutLE32(out, 0);
        if (PageDataFilePath(dataPath, entry.id, true) && File_IsPresent(dataPath) &&
            !AppendWholeFile(dataPath, out, std::size_t(64) << 20))
            return Fail(errorKey, "ER_nopagedataread");
        const std::size_t length = out.size() - lengthAt - 4;
        if (length > 0) {
            for (int b = 0; b < 4; ++b)
                out[lengthAt + std::size_t(b)] = uint8_t(length >> (8 * b));
        } else {
            out.resize(lengthAt);
            PutLE32(out, 12);
            PutLE32(out, 256);
            PutLE32(out, 0);
            PutLE32(out, 0);
        }
    }
    // A file the reader would refuse is no save: a stream damaged in memory (an end mark
    // overwritten, pages or systems that differ between staves) is caught here, before the old
    // file is replaced, rather than at the next Open or restore.
    if (!ScoreFileAcceptable(out.data(), out.size(), asBackup))
        return Fail(errorKey, "ER_nosaveopt");
    return true;
}

bool WriteScoreFile(const TCHAR* path, bool quiet, int targetKind, bool asBackup, bool noPageSave, bool skipRhythmCheck)
{
    // The undo ring writes its steps quietly, keeping the current page's data file as it is.
    const bool undoStep = quiet && noPageSave;
    if (!quiet && !skipRhythmCheck && S().findRhythmErrorBars && !S().findRhythmErrorBars())
        return false;
    // The score file copies the current page's data file: a copy that could not be brought up to
    // date is not saved (SavePageData has said why).
    if (!asBackup && !noPageSave && !SavePageData(false, true, nullptr))
        return false;
    const int version = quiet || noPageSave || targetKind == 0 ? FileFormatVersion : PickWriteVersion(targetKind);
    std::vector<uint8_t> bytes;
    const char* errorKey = nullptr;
    if (!EncodeScoreFile(version, asBackup, bytes, &errorKey)) {
        if (!undoStep || !RefusalTold)
            ReportKey(errorKey);
        RefusalTold = true;
        return false;
    }
    RefusalTold = false;
    File_RemoveStaleSaves(path);
    // The old file is replaced only once the new one is completely on disc. An undo step need not
    // wait for the disc: nothing reads it after this run, whose undo ring is in memory.
    if (!(undoStep ? WriteSessionFile : WriteFileSafely)(path, bytes, kFileTypeScore)) {
        ReportWriteFailure(quiet ? "ER_nobackupin" : "ER_nosaveoptin", path, File_ErrorBlock()->number, !quiet);
        return false;
    }
    if (quiet || noPageSave)
        return true;
    ScoreModified = false;
    if (targetKind == 0) {
        DeleteWorkingCopy(path);
        const std::u16string whole = WholePath(path);
        AddRecentDocument(whole);
        CurrentDocumentPath = whole;
        TitleFromFileName(OutputDocumentName, path);
        Call(S().linkPagesToScoreFile, path, false);
        Call(S().setOutputWindowTitle, static_cast<const TCHAR*>(OutputDocumentName.c_str()));
        Call(S().cancelPendingAutoSave);
    }
    if (S().markPagesSaved)
        S().markPagesSaved(SavedPageKeys, ScorePageCount);
    return true;
}
