// What the reading tools (readpage, readink) share: the temporary program library they run in, the
// program's core started there without windows, and outputs written whole or not at all.
#pragma once

#include "platform/TChar.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The temporary program library, removed however the tool ends.
struct TemporaryLibrary {
    std::filesystem::path root;
    explicit TemporaryLibrary(const char* tool);
    ~TemporaryLibrary();
};

class HeadlessWindows;

// The program's core started in the library, without windows: the user's settings are left alone
// (the tool's live in memory) and every question is answered No. `beforeStart` runs just before the
// core starts. False, reported after the tool's name, without a library or when the program's data
// could not be loaded.
bool StartToolCore(const char* tool, const TemporaryLibrary& library, HeadlessWindows& windows,
                   void (*beforeStart)() = nullptr);

// The outputs are written beside their places first and moved there only when every one is whole,
// so that a failure leaves every named file as it was.
struct Output {
    std::string target;
    std::function<bool(const TCHAR*)> writer;
    const char* what;
    std::filesystem::path temporary;
};

// False (each failure on standard error, after the tool's name) when any output was not written;
// outputs with no target are left out.
bool WriteOutputs(const char* tool, std::vector<Output>& outputs);

// False, reported, when a named output's folder does not exist.
bool OutputFoldersExist(const char* tool, const std::vector<const std::string*>& outputs);
