/*
 * Finds out why a write failed and shows a message naming the file or folder to blame.
 * ReportWriteFailure takes the error number, FindWriteFailureCause probes the target and then its
 * folder, and the number decides only when the probes find nothing.
 */
#include "export/ExportWriteFailure.h"

#include "platform/FileLayer.h"
#include "platform/Messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

const char* WriteFailureMessageKey(int number)
{
    switch (number) {
    case EACCES:
    case EPERM:
    case EROFS:
        return "ER_writereadonly";
    case ENOENT:
    case ENOTDIR:
        return "ER_writenofolder";
    case EISDIR:
        return "ER_writeisfolder";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return "ER_writefull";
    default:
        return "ER_writefailed";
    }
}

WriteFailureCause FindWriteFailureCause(const std::string& target, int number)
{
    // The folder of x/a is x, and that of a bare name is the current one. A slash at position 0
    // needs its own case, as the text before it would be empty.
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : target.substr(0, slash);
    struct stat file {};
    const bool exists = !target.empty() && ::stat(target.c_str(), &file) == 0;
    if (exists && S_ISDIR(file.st_mode))
        return {"ER_writeisfolder", target};
    // The effective user decides, as it does for the write itself.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return {"ER_writelocked", target};
    struct stat holder {};
    if (::stat(folder.c_str(), &holder) != 0 || !S_ISDIR(holder.st_mode))
        return {"ER_writenofolder", folder};
    // Creating a file in a folder needs both write and search permission on it.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return {"ER_writereadonly", folder};
    // Reached when target and folder both look usable, for example on a full disk, where ENOSPC
    // gives ER_writefull and names the target.
    const char* key = WriteFailureMessageKey(number);
    const std::string_view byNumber(key);
    // These two texts speak of a folder, so the folder is named: EROFS ends up here if the access
    // tests passed.
    if (byNumber == "ER_writereadonly" || byNumber == "ER_writenofolder")
        return {key, folder};
    return {key, target};
}

void ReportWriteFailure(const TCHAR* path, int number)
{
    const std::string target = File_PosixPathString(path);
    const WriteFailureCause cause = FindWriteFailureCause(target, number);
    const std::u16string named = Utf8ToWide(cause.named.c_str());
    // A text about the folder leaves open which file was lost: the box names that above it. A text
    // about the file itself names it already.
    const auto report = [&](auto... more) {
        if (cause.named == target)
            reportMessage(nullptr, cause.key, named.c_str(), more...);
        else
            reportFileMessage(path, cause.key, named.c_str(), more...);
    };
    // Only the general text is given the error number as an extra argument. The string_view makes
    // this compare characters, not addresses.
    if (cause.key == std::string_view("ER_writefailed"))
        report(number);
    else
        report();
}
