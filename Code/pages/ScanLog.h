// The scan log "ScanLog.txt" of the score library: session and step records appended one by one,
// and the start-up rotation that keeps one earlier log.
#pragma once

#include <cstdint>
#include <string>

constexpr int64_t kScanLogRotateBytes = 1024 * 1024;

// The log's path; empty until set, then the library's "ScanLog.txt". Tests point it elsewhere.
void SetScanLogPath(const std::string& path);
std::string ScanLogPath();

// Appends one record: level -1 the session record; otherwise 2*level blanks, "<routine>() -> " with
// the routine last named for the level, and the text or "Last operation successful". A log that
// cannot be opened drops the record.
void WriteScanLog(int level, const char* routine, const char* format = nullptr, ...)
    __attribute__((format(printf, 3, 4)));
// Forgets the routine names of every level.
void ResetScanLogLevels();
// At start-up: a log larger than the limit becomes "ScanLog.old.txt" beside it (the one before is
// replaced). True when it was renamed.
bool RotateScanLog();
