// Reporting an export file (MusicXML, NIFF, MIDI) that could not be written, by its cause and
// naming the folder or file at fault: a read-only or missing folder, a folder or a read-only file
// in the file's place, a full disk, or another system error with its number.
#pragma once

#include "platform/TChar.h"

#include <string>

struct WriteFailureCause {
    const char* key;     // the message key
    std::string named;   // the folder or file the message names, file-system form
};

// The message key for a system error number alone, when the file system shows nothing more.
const char* WriteFailureMessageKey(int number);
// The cause of a failed write of `target` (file-system form), looking at the target and its folder
// as the effective user sees them, then at `number`.
WriteFailureCause FindWriteFailureCause(const std::string& target, int number);
// Shows the message of the cause for the path the user chose, under the file's name when the
// message names its folder; `number` is the failed step's error.
void ReportWriteFailure(const TCHAR* path, int number);
