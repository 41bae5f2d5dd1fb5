#include "export/ExportWriteFailure.h"

#include "platform/Messages.h"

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
        return "ER_nobytesstored";
    default:
        return "ER_writefailed";
    }
}

void ReportWriteFailure(int number)
{
    const char* key = WriteFailureMessageKey(number);
    if (key == std::string_view("ER_writefailed"))
        reportMessage(nullptr, key, number);
    else
        reportMessage(nullptr, key);
}
