// Folders over std::filesystem and POSIX; the user's standard folders from the XDG variables and
// Qt's standard paths.
#include "platform/Folders.h"

#include "platform/FileLayer.h"
#include "platform/Messages.h"

#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

TCHAR ProgramRoot[kFolderPathUnits];
char ProgramRoot8[kFolderPathUnits];
TCHAR LibraryRoot[kFolderPathUnits];

namespace {

TCHAR resourceFolder[kFolderPathUnits];
std::string programOverride;
std::string resourceOverride;

const TCHAR kLibraryName[] = u"ZozerEruro_v5";

// Copies units into a buffer of capacity units, cut to fit and terminated.
void Put(TCHAR* out, const std::u16string& text, int capacity = kFolderPathUnits)
{
    if (!out || capacity < 1)
        return;
    size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::copy(text.begin(), text.begin() + static_cast<long>(n), out);
    out[n] = 0;
}

// A built path into a 1,024-unit buffer: whole, or empty when it does not fit, since a path cut to
// fit would name another file (an empty path names none, so whatever uses it fails).
void PutPath(TCHAR* out, const std::u16string& path)
{
    if (!out)
        return;
    if (path.size() >= static_cast<size_t>(kFolderPathUnits)) {
        out[0] = 0;
        return;
    }
    Put(out, path);
}

std::u16string Wide(const std::string& utf8)
{
    const TCHAR* w = NarrowToWide(utf8.c_str());
    return w ? std::u16string(w) : std::u16string();
}

std::u16string Text(const TCHAR* t)
{
    return t ? std::u16string(t) : std::u16string();
}

std::string Posix(const std::u16string& path)
{
    return File_PosixPathString(path.c_str());
}

std::string Posix(const TCHAR* path)
{
    return File_PosixPathString(path);
}

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

std::string DataHome()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return data;
    return HomeFolder() + "/.local/share";
}

std::string ExecutableFolder()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

std::string FindResourceFolder(const std::string& exeFolder)
{
    fs::path exe(exeFolder);
    std::vector<fs::path> candidates = {exe.parent_path() / "Resources", exe / "Resources",
                                        exe.parent_path() / "share" / "vantorelle",
                                        fs::path(VT_INSTALL_PREFIX) / "share" / "vantorelle"};
    std::error_code ec;
    for (const fs::path& c : candidates)
        if (fs::is_directory(c, ec))
            return c.lexically_normal().string();
    return candidates.front().lexically_normal().string();
}

std::u16string LibraryFolder()
{
    return Text(LibraryRoot) + u"/" + kLibraryName;
}

bool Exists(const std::u16string& path)
{
    return File_Exists(path.c_str());
}

void CreateWhenMissing(const std::u16string& path)
{
    if (!Exists(path))
        CreateFolder(path.c_str());
}

std::u16string Hex4(uint32_t value)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04x", value & 0xFFFF);
    return std::u16string(digits, digits + 4);
}

// The path with its folders resolved and its last component kept as it is (a link stays a link);
// empty when the folders cannot be resolved.
fs::path Resolved(const std::string& path)
{
    fs::path p = fs::path(path).lexically_normal();
    if (p.has_filename() == false && p.has_parent_path())
        p = p.parent_path();   // a trailing '/'
    std::error_code ec;
    fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
    if (ec || p.filename().empty() || p.filename() == "." || p.filename() == "..")
        return {};
    return parent / p.filename();
}

bool Within(const fs::path& path, const fs::path& root)
{
    if (root.empty() || path.empty())
        return false;
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r)
            return false;
    return true;
}

// The folders whose contents the program may remove: the library, its own temporary folder and an
// old library beside the program.
bool MayRemove(const fs::path& resolved)
{
    std::error_code ec;
    TCHAR temp[kFolderPathUnits];
    GetTempFolder(temp);
    std::vector<std::string> roots = {Posix(LibraryFolder()), Posix(Text(temp) + u"/Vantorelle"),
                                      Posix(Text(ProgramRoot) + u"ZozerEruro")};
    for (const std::string& root : roots) {
        fs::path r = fs::weakly_canonical(root, ec);
        if (!ec && Within(resolved, r))
            return true;
    }
    return false;
}

bool Guarded(const TCHAR* path, size_t shortest)
{
    return !path || !path[0] || path[0] == u'*' || TCharLength(path) < shortest;
}

void RemovePageFiles(const std::u16string& folder, uint32_t folderId)
{
    for (uint32_t k = 0; k < 32; ++k) {
        std::u16string file = folder + u"Data" + Hex4(32 * folderId + k);
        if (Exists(file))
            File_Delete(file.c_str());
    }
}

// Moves everything inside `from` into `to` by renaming (folders that exist on both sides are
// merged), the entry named `last` after all others.
bool MoveContentsInto(const fs::path& from, const fs::path& to, const std::string& last)
{
    std::error_code ec;
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(from, ec))
        entries.push_back(entry.path());
    if (ec)
        return false;
    std::stable_partition(entries.begin(), entries.end(), [&](const fs::path& p) { return p.filename() != last; });
    for (const fs::path& entry : entries) {
        const fs::path target = to / entry.filename();
        if (fs::is_directory(entry, ec) && !fs::is_symlink(entry, ec) && fs::is_directory(target, ec)) {
            if (!MoveContentsInto(entry, target, {}))
                return false;
            continue;
        }
        fs::rename(entry, target, ec);
        if (ec)
            return false;
    }
    return true;
}

} // namespace

// ---- Start-up --------------------------------------------------------------------------------------

void SetProgramFoldersForTests(const char* programRoot, const char* resources)
{
    programOverride = programRoot ? programRoot : "";
    resourceOverride = resources ? resources : "";
}

void SetUpFolders()
{
    std::string exe = programOverride.empty() ? ExecutableFolder() : programOverride;
    while (exe.size() > 1 && exe.back() == '/')
        exe.pop_back();
    // The whole folder, however deep: a root cut short would point somewhere else.
    TCHAR folder[kFolderPathUnits - 1];
    Put(folder, Wide(exe), kFolderPathUnits - 1);
    Put(ProgramRoot, Text(folder) + u"/");
    std::string root8 = WideToNarrow(ProgramRoot);
    std::snprintf(ProgramRoot8, sizeof ProgramRoot8, "%s", root8.c_str());
    Put(resourceFolder, Wide(resourceOverride.empty() ? FindResourceFolder(exe) : resourceOverride));
    TCHAR support[kFolderPathUnits];
    GetApplicationSupportFolder(support);
    Put(LibraryRoot, Text(support) + u"/Tolvereth");
}

bool SetUpZozerEruroFolder(bool removeFirst)
{
    // The data folder itself may not exist yet on a new account: make the whole way down.
    if (!File_Exists(LibraryRoot)) {
        std::error_code ec;
        fs::create_directories(Posix(LibraryRoot), ec);
    }
    std::u16string library = LibraryFolder();
    if (removeFirst)
        RemoveFolder(library.c_str());
    CreateWhenMissing(library);
    for (const TCHAR* name : {u"Saved", u"PDF", u"Transfers", u"Working Documents"}) {
        TCHAR path[kFolderPathUnits];
        GetLibraryPath(path, name);
        CreateWhenMissing(path);
    }
    if (Exists(library + u"/!Index"))
        return true;   // the library is in use

    TCHAR besideProgram[kFolderPathUnits];
    GetProgramPath(besideProgram, u"ZozerEruro/!Index");
    std::u16string source;
    if (Exists(besideProgram)) {
        TCHAR s[kFolderPathUnits];
        GetProgramPath(s, u"ZozerEruro/");
        source = s;
    } else if (Exists(Text(LibraryRoot) + u"/ZozerEruro/!Index")) {
        source = Text(LibraryRoot) + u"/ZozerEruro/";
    } else {
        TCHAR s[kFolderPathUnits];
        GetResourcePath(s, u"Default ZozerEruro/");
        source = s;
    }
    // The copy is made in a folder beside the library and moved in only once it is complete, the
    // index last: a library with an index is taken as whole, so a half copy must never show one.
    const fs::path staging = Posix(library + u".copy");
    std::error_code ec;
    fs::remove_all(staging, ec);
    bool copied = CopyFolder(source.c_str(), Wide(staging.string()).c_str()) &&
                  MoveContentsInto(staging, Posix(library), "!Index");
    fs::remove_all(staging, ec);
    if (!copied)
        return false;
    // A library beside the program is moved, but only once its copy is complete.
    if (Exists(besideProgram)) {
        TCHAR old[kFolderPathUnits];
        GetProgramPath(old, u"ZozerEruro");
        RemoveFolder(old);
    }
    return true;
}

namespace {

// The marker's descriptor while this run holds its share of the marker's lock; -1 otherwise.
int crashMarkerFd = -1;

// A lock on the whole marker owned by the open file description, not the process: a second open of
// the marker sees it whichever process made it, and the kernel drops it when the run ends, however
// it ends. 0 when taken, else the error (EAGAIN or EACCES: another description holds a lock).
int LockMarker(int fd, short type, bool wait)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == -1)
        if (errno != EINTR)
            return errno;
    return 0;
}

bool HeldElsewhere(int error)
{
    return error == EAGAIN || error == EACCES;
}

// Whether the descriptor still names the file at the path (a run that closed may have deleted it).
bool StillThere(int fd, const std::string& path)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

void ReleaseCrashMarker()
{
    if (crashMarkerFd >= 0)
        ::close(crashMarkerFd);
    crashMarkerFd = -1;
}

} // namespace

CrashMarkerFinding CreateCrashMarker()
{
    ReleaseCrashMarker();   // a start after an earlier one in this process looks afresh
    TCHAR path[kFolderPathUnits];
    GetLibraryPath(path, u"crash_check.log");
    if (!path[0])
        return CrashMarkerFinding::None;
    const std::string file = Posix(path);
    bool existed = false;
    // Every run holds a shared lock on the marker while it runs. One that can take the lock alone is
    // the only run: a marker it finds was left by a run that ended without its close.
    for (int attempt = 0; attempt < 4; ++attempt) {
        existed = File_Exists(path);
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return existed ? CrashMarkerFinding::LeftByEndedRun : CrashMarkerFinding::None;
        const int probe = LockMarker(fd, F_WRLCK, false);
        if (probe != 0 && !HeldElsewhere(probe)) {
            // A file system without such locks: the marker says what it said before there were any.
            crashMarkerFd = fd;
            return existed ? CrashMarkerFinding::LeftByEndedRun : CrashMarkerFinding::None;
        }
        const bool alone = probe == 0;
        // Alone, the lock turns shared at once; otherwise another run's exclusive moment (its own
        // start, or its close deleting the marker) is waited out.
        if (LockMarker(fd, F_RDLCK, !alone) == 0 && StillThere(fd, file)) {
            crashMarkerFd = fd;
            if (!alone)
                return CrashMarkerFinding::HeldByRunningProgram;
            return existed ? CrashMarkerFinding::LeftByEndedRun : CrashMarkerFinding::None;
        }
        ::close(fd);   // deleted by a run that closed meanwhile: made anew
    }
    return existed ? CrashMarkerFinding::LeftByEndedRun : CrashMarkerFinding::None;
}

bool CrashMarkerHeldByAnotherRun()
{
    if (crashMarkerFd < 0)
        return false;
    const int error = LockMarker(crashMarkerFd, F_WRLCK, false);
    if (error == 0)
        LockMarker(crashMarkerFd, F_RDLCK, false);
    return HeldElsewhere(error);
}

void DeleteCrashMarker()
{
    TCHAR path[kFolderPathUnits];
    GetLibraryPath(path, u"crash_check.log");
    if (crashMarkerFd >= 0) {
        // A run still going keeps the marker, so that its own crash is still seen by the next start.
        // The lock is kept exclusive until the file is gone, so no start takes the deleted one.
        const int error = LockMarker(crashMarkerFd, F_WRLCK, false);
        if (!HeldElsewhere(error) && StillThere(crashMarkerFd, Posix(path)))
            File_Delete(path);
        ReleaseCrashMarker();
        return;
    }
    File_Delete(path);
}

// ---- Path builders ---------------------------------------------------------------------------------

void GetProgramPath(TCHAR* out, const TCHAR* name)
{
    PutPath(out, Text(ProgramRoot) + Text(name));
}

void GetResourcePath(TCHAR* out, const TCHAR* name)
{
    PutPath(out, Text(resourceFolder) + u"/" + Text(name));
}

void GetLibraryPath(TCHAR* out, const TCHAR* name)
{
    std::u16string path = LibraryFolder();
    if (name)
        path += u"/" + Text(name);
    PutPath(out, path);
}

void GetLibraryFilePath(TCHAR* out, const TCHAR* name)
{
    PutPath(out, LibraryFolder() + u"/" + Text(name));
}

void GetBackupFilePath(TCHAR* out)
{
    GetLibraryPath(out, u"_BackupFile_");
}

void GetBackupScorePath(TCHAR* out)
{
    GetLibraryPath(out, u"BackupScore.zxh");
}

void stateFolderPath(TCHAR* out)
{
    GetLibraryPath(out, u"QuiverelState");
}

void GetProjectFilePath(TCHAR* out, const TCHAR* name, int isProject)
{
    PutPath(out, LibraryFolder() + u"/" + Text(name) + ((isProject & 0xFF) ? u".zxh" : u".vlm"));
}

void GetProjectFilePathFor(TCHAR* out, const TrackDocumentHead* record)
{
    if (!record) {
        Put(out, u"");
        return;
    }
    TCHAR name[kFolderPathUnits];
    Put(name, std::u16string(record->name, std::find(record->name, record->name + kFolderPathUnits - 1, u'\0')));
    GetProjectFilePath(out, name, (record->flags & kTrackDocumentIsProject) ? 1 : 0);
}

void GetDocumentsPath(TCHAR* out, const TCHAR* name)
{
    TCHAR documents[kFolderPathUnits];
    GetDocumentsFolder(documents);
    std::u16string path = Text(documents) + u"/Vantorelle";
    CreateWhenMissing(path);
    if (name)
        path += u"/" + Text(name);
    PutPath(out, path);
}

void GetPdfPageImagePath(TCHAR* out, const TCHAR* documentName, int32_t pageNumber)
{
    TCHAR pageWord[32];
    lookupMessage(MessageTableReference, "MGS_pg", pageWord, 32);
    size_t keep = 248 - TCharLength(pageWord);
    std::u16string name = Text(documentName).substr(0, keep);
    std::string number = std::to_string(pageNumber);
    GetLibraryPath(out, (u"PDF/" + name + pageWord + std::u16string(number.begin(), number.end()) + u".pdf.tif").c_str());
}

void GetProgramTempFolder(TCHAR* out)
{
    TCHAR temp[kFolderPathUnits];
    GetTempFolder(temp);
    std::u16string path = Text(temp) + u"/Vantorelle";
    CreateWhenMissing(path);
    PutPath(out, path);
}

// ---- Folders ---------------------------------------------------------------------------------------

int CreateFolder(const TCHAR* path)
{
    return path && ::mkdir(Posix(path).c_str(), 0755) == 0 ? 0 : -1;
}

int File_MakeDir(const TCHAR* path)
{
    File_ErrorBlock()->number = 0;
    return CreateFolder(path);
}

int RemoveFolder(const TCHAR* path)
{
    if (Guarded(path, 12))
        return 0;
    fs::path target = Resolved(Posix(path));
    if (!MayRemove(target))
        return 0;
    std::error_code ec;
    fs::remove_all(target, ec);   // removes links, never what they point at
    return 0;
}

int DeleteFolderContents(const TCHAR* path)
{
    if (Guarded(path, 20))
        return 0;
    fs::path folder = Resolved(Posix(path));
    std::error_code ec;
    if (!MayRemove(folder) || fs::is_symlink(folder, ec) || !fs::is_directory(folder, ec))
        return 0;
    std::vector<fs::path> doomed;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string()[0] != '.')
            doomed.push_back(entry.path());
    for (const fs::path& p : doomed)
        fs::remove_all(p, ec);
    return 0;
}

int DeletePageFolders(const TCHAR* prefix)
{
    // The folder that holds the page folders is listed once: probing all 65,535 names costs a
    // failed stat each.
    const std::u16string base = Text(prefix);
    const std::string posix = Posix(base);
    const std::size_t slash = posix.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : posix.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? posix : posix.substr(slash + 1);
    std::vector<uint32_t> ids;
    if (DIR* dir = ::opendir(parent.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() != leaf.size() + 4 || name.compare(0, leaf.size(), leaf) != 0)
                continue;
            uint32_t id = 0;
            bool hex = true;
            for (std::size_t i = leaf.size(); i < name.size() && hex; ++i) {
                const char c = name[i];
                hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                id = id * 16 + uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
            }
            if (hex && id <= 0xFFFE)
                ids.push_back(id);
        }
        ::closedir(dir);
    }
    for (const uint32_t id : ids) {
        const std::u16string folder = base + Hex4(id) + u"/";
        struct stat st {};
        if (::stat(Posix(folder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        RemovePageFiles(folder, id);
        ::rmdir(Posix(folder).c_str());   // a folder that still holds other files stays
    }
    return 0;
}

void DeletePageFolderFiles(const TCHAR* folder, int32_t folderId)
{
    std::u16string f = Text(folder);
    if (!f.empty() && f.back() != u'/')
        f += u"/";
    RemovePageFiles(f, static_cast<uint32_t>(folderId));
}

bool CopyFolder(const TCHAR* source, const TCHAR* destination)
{
    if (!source || !destination)
        return false;
    fs::path from = Posix(source), to = Posix(destination);
    std::error_code ec;
    if (!fs::is_directory(from, ec))
        return false;
    fs::create_directories(to, ec);
    if (ec)
        return false;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks, ec);
    return !ec;
}

bool File_ListDirectory(const TCHAR* folder, void** handle, TCHAR* nameOut, bool* isFolderOut)
{
    if (!handle)
        return false;
    if (!*handle) {
        std::string path = folder ? WideToNarrow(folder) : "";
        *handle = ::opendir(path.c_str());
        if (!*handle)
            return false;
    }
    DIR* dir = static_cast<DIR*>(*handle);
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        Put(nameOut, Wide(entry->d_name));
        if (isFolderOut) {
            bool isDir = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                isDir = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
            }
            *isFolderOut = isDir;
        }
        return true;
    }
    ::closedir(dir);
    *handle = nullptr;
    return false;
}

int64_t GetFreeDiskSpace(const TCHAR* path)
{
    std::string p = path ? Posix(path) : Posix(LibraryFolder());
    struct statvfs vfs {};
    if (::statvfs(p.c_str(), &vfs) != 0)
        return -1;
    return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

// ---- Paths -----------------------------------------------------------------------------------------

void SplitPath(const TCHAR* path, TCHAR* driveOut, TCHAR* folderOut, TCHAR* nameOut, TCHAR* extensionOut)
{
    std::u16string p = Text(path);
    size_t slash = p.rfind(u'/');
    size_t start = slash == std::u16string::npos ? 0 : slash + 1;
    std::u16string last = p.substr(start);
    size_t dot = last.rfind(u'.');
    Put(driveOut, u"", 256);
    Put(folderOut, p.substr(0, start), 256);
    Put(nameOut, dot == std::u16string::npos ? last : last.substr(0, dot), 256);
    Put(extensionOut, dot == std::u16string::npos ? u"" : last.substr(dot), 256);
}

int64_t GetFileModificationStamp(const TCHAR* path)
{
    struct stat st {};
    if (!path || ::stat(Posix(path).c_str(), &st) != 0)
        return 0;
    std::tm local {};
    if (!::localtime_r(&st.st_mtime, &local))
        return 0;
    return (local.tm_year + 1900) * 10000000000LL + (local.tm_mon + 1) * 100000000LL + local.tm_mday * 1000000LL +
           local.tm_hour * 10000LL + local.tm_min * 100LL + local.tm_sec;
}

// ---- The user's standard folders -------------------------------------------------------------------

void GetExecutableFolder(int capacity, TCHAR* out)
{
    Put(out, Wide(ExecutableFolder()), capacity);
}

bool GetApplicationSupportFolder(TCHAR* out)
{
    Put(out, Wide(DataHome()));
    return true;
}

namespace {
bool StandardFolder(QStandardPaths::StandardLocation location, TCHAR* out)
{
    QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty()) {
        Put(out, u"");
        return false;
    }
    Put(out, Wide(path.toStdString()));
    return true;
}
} // namespace

bool GetDocumentsFolder(TCHAR* out)
{
    return StandardFolder(QStandardPaths::DocumentsLocation, out);
}

bool GetDesktopFolder(TCHAR* out)
{
    return StandardFolder(QStandardPaths::DesktopLocation, out);
}

bool GetSharedApplicationSupportFolder(TCHAR* out)
{
    std::string dirs = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "";
    std::string first = dirs.substr(0, dirs.find(':'));
    Put(out, Wide(first.empty() || first[0] != '/' ? std::string("/usr/local/share") : first));
    return true;
}

bool GetUserFontsFolder(TCHAR* out)
{
    Put(out, Wide(DataHome() + "/fonts"));
    return true;
}

bool GetSharedFrameworksFolder(TCHAR* out)
{
    Put(out, u"/usr/lib");
    return true;
}

bool GetTempFolder(TCHAR* out)
{
    if (!StandardFolder(QStandardPaths::TempLocation, out))
        Put(out, u"/tmp");
    return true;
}
