// Reporting an export file that could not be written, by its cause: a read-only folder, a missing
// folder, a full disk, or another system error with its number.
#pragma once

// The message key for a system error number of a failed write.
const char* WriteFailureMessageKey(int number);
// Shows the message of WriteFailureMessageKey (the number goes into the text of the last kind).
void ReportWriteFailure(int number);
