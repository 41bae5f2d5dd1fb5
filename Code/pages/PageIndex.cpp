// Writing and reading the page index, in its current layout and the five older ones.
#include "pages/PageIndex.h"

#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "pages/StandIns.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Messages.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Path units kept in a record: the whole field, so no stored path is ever cut short.
constexpr uint32_t kStoredPathBytes = ScorePathUnits * 2;
// Larger path byte counts than this cannot come from any writer: the file is damaged.
constexpr uint32_t kMaxPathBytes = 65536;

std::atomic<bool> LongPathReported{false};

// Low byte first, into bytes already made room for: the index is written on every page change,
// and a byte appended at a time cost most of the write.
class Writer {
public:
    explicit Writer(uint8_t* at) : at_(at) {}
    void U8(uint8_t v) { *at_++ = v; }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            *at_++ = static_cast<uint8_t>(v >> (8 * i));
    }
    void U64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            *at_++ = static_cast<uint8_t>(v >> (8 * i));
    }
    void Units(const TCHAR* units, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            *at_++ = static_cast<uint8_t>(units[i]);
            *at_++ = static_cast<uint8_t>(units[i] >> 8);
        }
    }
private:
    uint8_t* at_;
};

class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool Has(std::size_t n) const { return at_ <= bytes_.size() && bytes_.size() - at_ >= n; }
    uint32_t U32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(bytes_[at_ + i]) << (8 * i);
        at_ += 4;
        return v;
    }
    uint64_t U64()
    {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= static_cast<uint64_t>(bytes_[at_ + i]) << (8 * i);
        at_ += 8;
        return v;
    }
    uint8_t U8() { return bytes_[at_++]; }
    const uint8_t* Take(std::size_t n)
    {
        const uint8_t* p = bytes_.data() + at_;
        at_ += n;
        return p;
    }

private:
    const std::vector<uint8_t>& bytes_;
    std::size_t at_ = 0;
};

void IndexPath(TCHAR* out, const TCHAR* name) { GetLibraryPath(out, name); }

bool LoadFile(const TCHAR* path, std::vector<uint8_t>& bytes)
{
    std::FILE* f = File_Open(path, kFileOpenRead, true, 0);
    if (!f)
        return false;
    int32_t length = File_Length(f);
    if (length < 0) {
        File_Close(f);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(length));
    int32_t missing = length ? File_ReadBytes(f, bytes.data(), length) : 0;
    File_Close(f);
    return missing == 0;
}

// How the index file stood when this program last read or wrote it. Every write replaces the file
// by a rename, so another program's write gives it another file number or change time; a file
// that still looks so is then only taken to be unchanged when it still holds the same bytes.
struct IndexStamp {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
};

IndexStamp StampOf(const TCHAR* path)
{
    struct stat st {};
    if (::stat(File_PosixPathString(path).c_str(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool SameStamp(const IndexStamp& a, const IndexStamp& b)
{
    const auto same = [](const timespec& x, const timespec& y) { return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec; };
    return a.known && b.known && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           same(a.modified, b.modified) && same(a.changed, b.changed);
}

// What this program last read from the index or wrote into it, the base against which another
// program's changes to the file are told from this one's; with the file's bytes and stamp then.
struct IndexBase {
    bool known = false;
    std::vector<CPageRecord> records;
    uint32_t carry = 0;
    IndexStamp stamp;
    std::vector<uint8_t> bytes;
};
IndexBase Base;
// Pages that another program deleted while this one still lists them, by identity.
std::vector<uint64_t> DeletedElsewhere;

// A page's identity across programs: its id alone may be given again once the page is deleted.
uint64_t Identity(const CPageRecord& r)
{
    return static_cast<uint64_t>(r.pageId) << 32 | static_cast<uint32_t>(r.pageKey);
}

bool IsDeletedElsewhere(const CPageRecord& r)
{
    return !DeletedElsewhere.empty() &&
           std::find(DeletedElsewhere.begin(), DeletedElsewhere.end(), Identity(r)) != DeletedElsewhere.end();
}

// The flag bits that the index does not keep over a read.
constexpr uint32_t kStoredFlags = 0xFFFF9FFAu;

std::u16string_view Text(const TCHAR* units, std::size_t capacity)
{
    std::size_t n = 0;
    while (n < capacity && units[n])
        ++n;
    return {units, n};
}

// Whether two records are the same as the index keeps them (what a read clears or raises aside).
bool SameAsStored(const CPageRecord& a, const CPageRecord& b)
{
    auto state = [](const CPageRecord& r) {
        return (r.flags & kPageHandwritten) && r.readState < 3 ? uint8_t{3} : r.readState;
    };
    return a.pageId == b.pageId && a.pageKey == b.pageKey && a.dpi == b.dpi && state(a) == state(b) &&
           (a.flags & kStoredFlags) == (b.flags & kStoredFlags) && a.reserved[0] == b.reserved[0] &&
           a.reserved[1] == b.reserved[1] && a.removedAt == b.removedAt &&
           a.scorePageNumber == b.scorePageNumber &&
           Text(a.pageName, PageNameUnits) == Text(b.pageName, PageNameUnits) &&
           Text(a.scorePath, ScorePathUnits) == Text(b.scorePath, ScorePathUnits);
}

// The list as the file at the path now holds it, in these bytes (none: the file's stamp is not
// kept, and the next write parses the file again).
void RememberListAsBase(const TCHAR* path, std::vector<uint8_t>* bytes)
{
    Base.known = true;
    Base.records.clear();
    Base.records.reserve(static_cast<std::size_t>(std::max(PageStore.PageCount, 0)));
    for (int32_t i = 0; i < PageStore.PageCount; ++i)
        if (!IsDeletedElsewhere(PageStore.records[i]))
            Base.records.push_back(PageStore.records[i]);
    Base.carry = PageStore.IndexCarryWord;
    Base.stamp = bytes ? StampOf(path) : IndexStamp{};
    Base.bytes = bytes ? std::move(*bytes) : std::vector<uint8_t>{};
}

// Whether the file at the path holds these bytes and no more: read a piece at a time against them,
// up to the first difference (the index of a large library is megabytes, read on every write).
bool FileHolds(const TCHAR* path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = File_Open(path, kFileOpenRead, true, 0);
    if (!f)
        return false;
    bool same = File_Length(f) == static_cast<int32_t>(bytes.size());
    uint8_t piece[1 << 16];
    for (std::size_t at = 0; same && at < bytes.size();) {
        const int32_t n = static_cast<int32_t>(std::min(sizeof piece, bytes.size() - at));
        same = File_ReadBytes(f, piece, n) == 0 && std::memcmp(piece, bytes.data() + at, std::size_t(n)) == 0;
        at += std::size_t(n);
    }
    File_Close(f);
    return same;
}

// Whether the file at the path is the one this program last read or wrote, unchanged since. The
// stamp alone may not tell: a program that rewrites the file in place keeps its number, and a
// rewrite within the file system's tick, with as many pages, keeps its size and times too.
bool IndexAsLastSeen(const TCHAR* path)
{
    return Base.known && SameStamp(Base.stamp, StampOf(path)) && FileHolds(path, Base.bytes);
}

int LockDepth = 0;
int LockFd = -1;

} // namespace

PageIndexLock::PageIndexLock()
{
    if (LockDepth++ > 0)
        return;
    TCHAR library[kFilePathUnits];
    GetLibraryPath(library, u"");
    if (!library[0])
        return;
    // The folder itself carries the lock: the index is replaced by renames, and no file is added.
    LockFd = ::open(File_PosixPathString(library).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (LockFd < 0)
        return;
    while (::flock(LockFd, LOCK_EX) == -1)
        if (errno != EINTR)
            break;   // a file system without such locks: the index is written as before
}

PageIndexLock::~PageIndexLock()
{
    if (--LockDepth > 0 || LockFd < 0)
        return;
    ::close(LockFd);   // drops the lock
    LockFd = -1;
}

bool PageDeletedElsewhere(const CPageRecord& record) { return IsDeletedElsewhere(record); }

void ForgetPageIndexBase()
{
    Base = IndexBase{};
    DeletedElsewhere.clear();
}

std::vector<uint8_t> EncodePageIndex()
{
    int32_t count = std::clamp(PageStore.PageCount, 0, MaxPages);
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        kept += IsDeletedElsewhere(PageStore.records[i]) ? 0 : 1;
    constexpr std::size_t kHeadBytes = 4 + 1 + 4 + 4;
    constexpr std::size_t kRecordBytes = 4 + 2 * PageNameUnits + 4 + 1 + 4 + 4 + 3 * 8 + 4 + kStoredPathBytes + 2;
    std::vector<uint8_t> out(kHeadBytes + static_cast<std::size_t>(kept) * kRecordBytes);
    Writer w(out.data());
    w.U32(kPageIndexHeader);
    w.U8(kPageIndexVersion);
    w.U32(static_cast<uint32_t>(kept));
    w.U32(PageStore.IndexCarryWord);
    for (int32_t i = 0; i < count; ++i) {
        const CPageRecord& r = PageStore.records[i];
        if (IsDeletedElsewhere(r))
            continue;
        w.U32(r.pageId);
        w.Units(r.pageName, PageNameUnits);
        w.U32(static_cast<uint32_t>(static_cast<int32_t>(r.dpi)));
        w.U8(r.readState);
        w.U32(r.flags);
        w.U32(static_cast<uint32_t>(r.pageKey));
        w.U64(r.reserved[0]);
        w.U64(r.reserved[1]);
        w.U64(static_cast<uint64_t>(r.removedAt));
        w.U32(kStoredPathBytes);
        w.Units(r.scorePath, ScorePathUnits);
        w.U8(static_cast<uint8_t>(r.scorePageNumber));
        w.U8(static_cast<uint8_t>(static_cast<uint16_t>(r.scorePageNumber) >> 8));
    }
    return out;
}

namespace {

struct ParsedIndex {
    uint32_t count = 0;
    uint32_t carry = 0;
};

// The records go into out (room for MaxPages); false when the bytes are not a whole, sound index.
// Every read is bounded by what is left of the bytes. Quiet parses only check, without messages.
bool ParsePageIndex(const std::vector<uint8_t>& bytes, CPageRecord* out, ParsedIndex& parsed, bool quiet)
{
    Reader in(bytes);
    if (!in.Has(4))
        return false;
    uint32_t first = in.U32();
    int version = 1;
    uint32_t count = 0;
    if (first == kPageIndexHeader) {
        if (!in.Has(1))
            return false;
        version = in.U8();
        if (version < 2 || version > kPageIndexVersion || !in.Has(8))
            return false;
        count = in.U32();
    } else if (first == kPageIndexOldHeader) {
        if (!in.Has(8))
            return false;
        version = 2;
        count = in.U32();
    } else {
        if (!in.Has(4))
            return false;
        count = first;
    }
    uint32_t carry = in.U32();
    if (count > static_cast<uint32_t>(MaxPages))
        return false;
    bool wideNames = version >= 2;
    std::size_t nameBytes = version >= 4 ? 512 : wideNames ? 80 : 40;
    for (uint32_t i = 0; i < count; ++i) {
        CPageRecord& r = out[i];
        r = CPageRecord{};
        if (!in.Has(4 + nameBytes + 4 + 1 + 4 + 4))
            return false;
        r.pageId = static_cast<uint16_t>(in.U32());
        const uint8_t* name = in.Take(nameBytes);
        if (wideNames) {
            std::size_t units = std::min<std::size_t>(nameBytes / 2, PageNameUnits);
            for (std::size_t k = 0; k < units; ++k) {
                uint16_t unit = static_cast<uint16_t>(name[2 * k] | (name[2 * k + 1] << 8));
                r.pageName[k] = version < 6 ? SwapBytes16(unit) : unit;
            }
            r.pageName[PageNameUnits - 1] = 0;
        } else {
            char narrow[41];
            std::memcpy(narrow, name, 40);
            narrow[40] = 0;
            const TCHAR* wide = NarrowToWideStatic(narrow);
            std::size_t k = 0;
            for (; wide && wide[k] && k + 1 < PageNameUnits; ++k)
                r.pageName[k] = wide[k];
            r.pageName[k] = 0;
        }
        r.dpi = static_cast<int16_t>(in.U32());
        r.readState = in.U8();
        r.flags = in.U32() & (version >= 3 ? 0xFFFF9FFAu : 0x000000FAu);
        r.pageKey = static_cast<int32_t>(in.U32());
        if (version >= 3) {
            if (!in.Has(24 + (version >= 5 ? 4 : 0)))
                return false;
            r.reserved[0] = in.U64();
            r.reserved[1] = in.U64();
            r.removedAt = static_cast<int64_t>(in.U64());
            uint32_t pathBytes = version >= 5 ? in.U32() : 260;
            if (pathBytes > kMaxPathBytes || !in.Has(pathBytes + 2u))
                return false;
            const uint8_t* path = in.Take(pathBytes);
            std::size_t length = 0;
            while (length < pathBytes / 2 && (path[2 * length] | path[2 * length + 1]))
                ++length;
            if (length < static_cast<std::size_t>(ScorePathUnits)) {
                for (std::size_t k = 0; k < length; ++k) {
                    uint16_t unit = static_cast<uint16_t>(path[2 * k] | (path[2 * k + 1] << 8));
                    r.scorePath[k] = version < 6 ? SwapBytes16(unit) : unit;
                }
                r.scorePath[length] = 0;
            } else if (!quiet && !LongPathReported.exchange(true)) {
                reportErrorText(nullptr, u"Vantorelle file path too long in ZozerEruro_v5.\n\n"
                                         u"You may not be able open some Vantorelle files from the Scores Pane.");
            }
            const uint8_t* number = in.Take(2);
            r.scorePageNumber = static_cast<int16_t>(number[0] | (number[1] << 8));
        }
        if ((r.flags & kPageHandwritten) && r.readState < 3)
            r.readState = 3;
    }
    parsed.count = count;
    parsed.carry = carry;
    return true;
}

CPageRecord ScratchRecords[MaxPages];   // the list is replaced only by a whole, sound file

// Whether the file at the path holds a sound index (an absent or unreadable file does not).
bool SoundIndexFile(const TCHAR* path)
{
    std::vector<uint8_t> bytes;
    ParsedIndex parsed;
    return File_Exists(path) && LoadFile(path, bytes) && ParsePageIndex(bytes, ScratchRecords, parsed, true);
}

} // namespace

bool DecodePageIndex(const std::vector<uint8_t>& bytes)
{
    PageStore.PageCount = 0;
    ParsedIndex parsed;
    if (!ParsePageIndex(bytes, ScratchRecords, parsed, false))
        return false;
    std::copy(ScratchRecords, ScratchRecords + parsed.count, PageStore.records);
    PageStore.PageCount = static_cast<int32_t>(parsed.count);
    PageStore.IndexCarryWord = parsed.carry;
    return true;
}

namespace {

// TakeInOtherProgramsPages for the index at the path; true when the file is known to hold a sound
// index (the one last seen here, or one just parsed).
bool TakeInChangesOf(const TCHAR* path)
{
    if (!Base.known)
        return false;   // a list never read nor written here replaces the file as it is
    if (IndexAsLastSeen(path))
        return true;   // nobody else wrote it: there is nothing to take in
    std::vector<uint8_t> bytes;
    ParsedIndex parsed;
    if (!File_Exists(path) || !LoadFile(path, bytes) || !ParsePageIndex(bytes, ScratchRecords, parsed, true))
        return false;   // nothing sound to take in: the next write puts this list there
    std::unordered_map<uint64_t, int32_t> mine, base, onDisc;
    for (int32_t i = PageStore.PageCount - 1; i >= 0; --i)
        mine[Identity(PageStore.records[i])] = i;
    for (int32_t i = static_cast<int32_t>(Base.records.size()) - 1; i >= 0; --i)
        base[Identity(Base.records[i])] = i;
    for (int32_t i = static_cast<int32_t>(parsed.count) - 1; i >= 0; --i)
        onDisc[Identity(ScratchRecords[i])] = i;

    for (const CPageRecord& was : Base.records) {
        const uint64_t id = Identity(was);
        if (!onDisc.count(id) && mine.count(id) && !IsDeletedElsewhere(was))
            DeletedElsewhere.push_back(id);
    }
    bool added = false;
    for (uint32_t i = 0; i < parsed.count; ++i) {
        const CPageRecord& there = ScratchRecords[i];
        const uint64_t id = Identity(there);
        auto here = mine.find(id);
        auto was = base.find(id);
        if (here == mine.end()) {
            // Not here and not seen before: another program added it. Seen before: deleted here.
            if (was == base.end() && PageStore.PageCount < MaxPages) {
                mine[id] = PageStore.PageCount;
                PageStore.records[PageStore.PageCount++] = there;
                added = true;
            }
            continue;
        }
        CPageRecord& record = PageStore.records[here->second];
        if (was != base.end() && SameAsStored(record, Base.records[was->second]) &&
            !SameAsStored(there, Base.records[was->second])) {
            // Changed only elsewhere: the change is kept, with what this run alone marks on it.
            const uint32_t ownMarks = record.flags & ~kStoredFlags;
            record = there;
            record.flags = (record.flags & kStoredFlags) | ownMarks;
        }
    }
    if (PageStore.IndexCarryWord == Base.carry)
        PageStore.IndexCarryWord = parsed.carry;
    Base.records.assign(ScratchRecords, ScratchRecords + parsed.count);
    Base.carry = parsed.carry;
    Base.stamp = StampOf(path);
    Base.bytes = std::move(bytes);
    // Joined at the end, an unread page would stand among the scores' pages until the next sort.
    if (added && PageStoreHooks.sortPageEntries)
        PageStoreHooks.sortPageEntries();
    return true;
}

} // namespace

void TakeInOtherProgramsPages()
{
    PageIndexLock lock;
    TCHAR path[kFilePathUnits];
    IndexPath(path, u"!Index");
    TakeInChangesOf(path);
}

bool WritePageIndex()
{
    PageIndexLock lock;
    TCHAR path[kFilePathUnits], previous[kFilePathUnits];
    IndexPath(path, u"!Index");
    IndexPath(previous, u"!Index.previous");
    const bool sound = TakeInChangesOf(path);
    std::vector<uint8_t> bytes = EncodePageIndex();
    FileSave save;
    errno = 0;
    std::FILE* f = File_BeginSave(&save, path, false, 0);
    if (!f) {
        ReportLibraryWriteFailure("ER_noindexsaved", path, errno, nullptr);
        return false;
    }
    if (FileErrorBlock* failed = File_WriteBytes(f, bytes.data(), static_cast<int32_t>(bytes.size()))) {
        int cause = failed->number;
        File_CancelSave(&save);
        ReportLibraryWriteFailure("ER_noindexsaved", path, cause, nullptr);
        return false;
    }
    // Only a sound index becomes the backup: a damaged one left in place must not replace it.
    if (sound || SoundIndexFile(path))
        File_Copy(path, previous);
    if (FileErrorBlock* unsaved = File_FinishSave(&save)) {
        ReportLibraryWriteFailure("ER_noindexsaved", path, unsaved->number, nullptr);
        return false;
    }
    SetFileType(path, kFileTypeData);
    RememberListAsBase(path, &bytes);
    return true;
}

bool ReadPageIndex()
{
    PageIndexLock lock;
    ForgetPageIndexBase();   // a fresh read: what was deleted elsewhere is simply absent now
    PageStore.PageCount = 0;
    // Saves of this library's files killed part way (in an earlier session) left temporaries.
    RemoveStalePageSaves();
    TCHAR path[kFilePathUnits];
    IndexPath(path, u"!Index");
    if (!File_Exists(path) && !WritePageIndex())
        return false;
    std::vector<uint8_t> bytes;
    if (!LoadFile(path, bytes))
        return false;
    bool sound = DecodePageIndex(bytes);
    const bool fileRead = sound;
    if (!sound) {
        TCHAR damaged[kFilePathUnits], previous[kFilePathUnits];
        IndexPath(damaged, u"!Index.damaged");
        IndexPath(previous, u"!Index.previous");
        if (File_Exists(damaged))
            File_Delete(damaged);
        File_Rename(path, damaged);
        reportMessage(nullptr, "ER_badindex");
        std::vector<uint8_t> older;
        if (File_Exists(previous) && LoadFile(previous, older) && DecodePageIndex(older)) {
            sound = true;
            File_Copy(previous, path);
        }
    }
    // Only the file's own sound bytes describe it; a list taken from the previous copy does not.
    RememberListAsBase(path, fileRead ? &bytes : nullptr);
    if (PageStoreHooks.pruneExpiredPages)
        PageStoreHooks.pruneExpiredPages();
    if (PageStoreHooks.layoutPageManager)
        PageStoreHooks.layoutPageManager();
    return sound;
}
