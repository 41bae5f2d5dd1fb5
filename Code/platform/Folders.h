// The program's folders and the score library: path builders for resources, library files,
// backups, the handwriting state and project files; start-up of the library tree; folder
// operations guarded to stay inside the program's own folders; free disk space; paths split into
// their parts; folder listings and the user's standard folders.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

constexpr int kFolderPathUnits = 1024;   // every TCHAR path buffer here

// ---- Path builders (each writes into a 1,024-unit buffer) -----------------------------------------
// A path that does not fit comes back empty, never cut: a cut path would name another file.
void GetProgramPath(TCHAR* out, const TCHAR* name);    // program root + name
void GetResourcePath(TCHAR* out, const TCHAR* name);   // resource folder + "/" + name
// library root + "/ZozerEruro_v5", then "/" + name when a name is given (an empty name: trailing "/")
void GetLibraryPath(TCHAR* out, const TCHAR* name);
void GetLibraryFilePath(TCHAR* out, const TCHAR* name);   // library + "/" + name
void GetBackupFilePath(TCHAR* out);      // library/_BackupFile_
void GetBackupScorePath(TCHAR* out);     // library/BackupScore.zxh
void stateFolderPath(TCHAR* out);        // library/QuiverelState
void GetProjectFilePath(TCHAR* out, const TCHAR* name, int isProject);   // + ".zxh" or ".vlm"

// A track-model document record begins with this: its name, then its flag word.
constexpr uint32_t kTrackDocumentIsProject = 0x800;
struct TrackDocumentHead {
    TCHAR name[kFolderPathUnits];
    uint32_t flags;
};
void GetProjectFilePathFor(TCHAR* out, const TrackDocumentHead* record);
void GetDocumentsPath(TCHAR* out, const TCHAR* name);   // Documents/Vantorelle, created when missing
// library/PDF/<document name><text of "MGS_pg"><page>.pdf.tif, the name cut to fit.
void GetPdfPageImagePath(TCHAR* out, const TCHAR* documentName, int32_t pageNumber);
// The program's own temporary folder (the temporary folder + "/Vantorelle"), created when missing.
void GetProgramTempFolder(TCHAR* out);

// ---- Start-up --------------------------------------------------------------------------------------
// Fixes the roots: the program root (the executable's folder + "/"), its 8-bit copy, the resource
// folder and the library root ($XDG_DATA_HOME or ~/.local/share, + "/Tolvereth").
void SetUpFolders();
extern TCHAR ProgramRoot[kFolderPathUnits];
extern char ProgramRoot8[kFolderPathUnits];
extern TCHAR LibraryRoot[kFolderPathUnits];
// Tests place the program and its resources elsewhere (null: found from the executable again);
// takes effect at the next SetUpFolders.
void SetProgramFoldersForTests(const char* programRoot, const char* resourceFolder);

// Builds the library and its folders and fills a new library from an older one or the default one.
// The first contents are copied beside the library and moved in once complete; false when that
// copy failed (the library then has no index, and the next start copies again).
bool SetUpZozerEruroFolder(bool removeFirst);
// The crash marker, library/crash_check.log (empty), is made at start-up and deleted by a clean close.
// Each run holds a shared lock on it while it runs, so a marker can tell a run that is still going
// (a second program started meanwhile) from one that ended without its close.
enum class CrashMarkerFinding {
    None,                   // no marker: the last run closed cleanly, or there was none
    LeftByEndedRun,         // a marker no running program holds: a run ended without its close
    HeldByRunningProgram,   // another program is running on this library now
};
// Makes the marker when missing, takes this run's share of its lock and says what was found.
CrashMarkerFinding CreateCrashMarker();
// Whether another running program holds the marker with this run (false when this run holds none).
bool CrashMarkerHeldByAnotherRun();
// Gives up this run's share; the marker is deleted unless another running program still holds it.
void DeleteCrashMarker();

// ---- Folders ---------------------------------------------------------------------------------------
int CreateFolder(const TCHAR* path);   // 0755; 0 or -1
int File_MakeDir(const TCHAR* path);   // clears the file error record; 0 or -1
// Both act only on a folder inside the score library, the program's temporary folder or an old
// library beside the program, judged on the resolved path; a symbolic link is removed, never
// followed. Errors are ignored; both answer 0.
int RemoveFolder(const TCHAR* path);            // the folder (or file) with everything in it
int DeleteFolderContents(const TCHAR* path);    // every entry not beginning with '.'
int DeletePageFolders(const TCHAR* prefix);     // prefix + 4 hex digits: its 32 page files, then it
void DeletePageFolderFiles(const TCHAR* folder, int32_t folderId);   // the 32 page files only
bool CopyFolder(const TCHAR* source, const TCHAR* destination);      // contents into destination
// Lists one entry per call (names beginning with '.' skipped); false at the end, handle emptied.
bool File_ListDirectory(const TCHAR* folder, void** handle, TCHAR* nameOut, bool* isFolderOut);
// Bytes free for the user on the volume of the path (null: the library); -1 when it cannot be asked.
int64_t GetFreeDiskSpace(const TCHAR* path);

// ---- Paths -----------------------------------------------------------------------------------------
// Each out-parameter may be null and receives at most 255 characters: drive always empty, folder up
// to and including the last '/', name up to the last '.', extension from that '.'.
void SplitPath(const TCHAR* path, TCHAR* driveOut, TCHAR* folderOut, TCHAR* nameOut, TCHAR* extensionOut);
// yyyyMMddHHmmss of the file's modification time in local time; 0 when it cannot be read.
int64_t GetFileModificationStamp(const TCHAR* path);

// ---- The user's standard folders -------------------------------------------------------------------
void GetExecutableFolder(int capacity, TCHAR* out);
bool GetApplicationSupportFolder(TCHAR* out);
bool GetDocumentsFolder(TCHAR* out);
bool GetDesktopFolder(TCHAR* out);
bool GetSharedApplicationSupportFolder(TCHAR* out);
bool GetUserFontsFolder(TCHAR* out);
bool GetSharedFrameworksFolder(TCHAR* out);
bool GetTempFolder(TCHAR* out);
