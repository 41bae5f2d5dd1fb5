// The few text services the file layer, folders, memory blocks and timers need: message lookup,
// reports to the user and UTF-8 paths, gathered in one place so that these services stay small.
#pragma once

#include "platform/TChar.h"

#include <string>

// The key's text, at most capacity - 1 units, terminated.
void ServicesLookup(const char* key, TCHAR* buffer, int capacity);
// Shows a ready text as an error (main task only).
void ServicesReportError(const TCHAR* text);
// Shows the text of a key as a message (main task only).
void ServicesReportMessage(const char* key);

// UTF-16 to UTF-8 and back; an unpaired surrogate or a malformed byte becomes U+FFFD.
std::string ServicesToUtf8(const TCHAR* text);
std::u16string ServicesFromUtf8(const char* text);

// Tests watch the reports here; a null sink restores the normal road.
using ServicesReportSink = void (*)(const TCHAR* text);
void ServicesSetReportSink(ServicesReportSink sink);
