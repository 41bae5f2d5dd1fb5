// The core's start-up and shut-down: StartCore runs once when launching has finished, the shut-down
// sequence once when the main window closes. Steps of subsystems this program does not have yet
// are stand-ins that do nothing and succeed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What start-up asks of the user and of the machine; the program installs the real ones (message
// boxes, the process's end), tests their own.
struct StartCoreServices {
    std::function<int(const char* key)> ask;            // a Yes/No question: 1 for Yes
    std::function<void(const char* key)> report;        // a message to the user
    std::function<void(int code)> endProcess;           // ends the process at once
    std::function<int64_t()> freeDiskSpace;             // bytes free on the library's volume; -1 unknown
    std::function<bool(void*& block, int32_t size)> allocateBlock;
    std::function<bool()> loadTextDefinitions;
    std::function<bool()> startHandwritingSession;
    std::function<void()> installLoopTimer;             // the desktop's idle loop timer
    std::function<void()> removeLoopTimer;
};
StartCoreServices& CoreServices();

// Shut-down steps of subsystems above this library, run in their place in ShutDownCore; an empty
// entry does nothing.
struct ShutDownCoreSteps {
    std::function<void()> freeRegionTextures;
    std::function<void()> endHandwritingSession;   // the handwriting layer's end, its state kept
};
ShutDownCoreSteps& ShutDownCoreHooks();

constexpr int kWorkBlockCount = 4;
extern void* WorkBlocks[kWorkBlockCount];
extern int32_t MessageLanguage;
extern uint8_t PlatformAppearanceSwitch;

// The names of the steps as they run, for tests (null: not kept).
extern std::vector<std::string>* StartCoreTrace;

constexpr int64_t kFreeSpaceQuit = 0x100000;     // below this the program cannot go on
constexpr int64_t kFreeSpaceWarn = 0x3FFFFF;     // at most this: a warning

int StartCore();
// Set when the program ends on a signal with unsaved changes written to the backup score: the
// shut-down keeps that backup, which the next start offers to restore.
extern bool KeepBackupScoreAtShutDown;
void ShutDownCore();
// ShutDownCore, the settings written, the blocks freed, the store synchronised, the loop timer
// removed and the crash marker deleted: the whole close of the program.
void RunShutDownSequence();
// Answers 0 and fills in nothing: there is no such query on this platform.
int GetSystemAttribute(uint32_t selector, int32_t* answer);
