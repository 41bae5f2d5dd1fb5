/*
 * Holds the installed window system, the core's client hooks and the message reporter as
 * process-wide state. Installing null restores a built-in default, so neither pointer is ever null
 * when used.
 */
#include "platform/WindowSystem.h"
#include "platform/Messages.h"
#include "platform/WindowClients.h"

#include <cstdio>
#include <string>

namespace {

NoWindowSystem noWindows;
WindowSystem* installed = &noWindows;
std::string lastInternalError;
WindowClients clients;

void ShowMessageByKey(const char* key) { reportMessage(nullptr, key); }

WindowMessageReporter messageReporter = ShowMessageByKey;

}  // namespace

WindowSystem& Windows() { return *installed; }

void InstallWindowSystem(WindowSystem* system) { installed = system ? system : &noWindows; }

void ReportWindowInternalError(const char* text)
{
    // Copies the text, so the caller's buffer may go away; the pointer from
    // LastWindowInternalError holds only until the next report or clear.
    lastInternalError = text;
    std::fprintf(stderr, "window layer: %s\n", text);
}

const char* LastWindowInternalError() { return lastInternalError.c_str(); }
void ClearWindowInternalError() { lastInternalError.clear(); }

WindowClients& CoreWindowClients() { return clients; }
void ResetWindowClients() { clients = WindowClients{}; }

void ReportWindowMessage(const char* key) { messageReporter(key); }

void SetWindowMessageReporter(WindowMessageReporter reporter)
{
    messageReporter = reporter ? reporter : ShowMessageByKey;
}
