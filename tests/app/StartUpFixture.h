// A test fixture for start-up and shut-down: a fresh program folder tree under the temporary folder,
// the committed message table, the memory settings backend, and the core services and the export
// writers (which a start installs for the whole program) restored after.
#pragma once

#include "app/FilePanels.h"
#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "app/StartCore.h"
#include "platform/Folders.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

class StartUpFixture : public ::testing::Test
{
protected:
    // `tag` names the temporary tree, so that test programs running side by side never share one.
    explicit StartUpFixture(const char* tag) : tag(tag) {}

    void SetUp() override
    {
        root = std::filesystem::temp_directory_path() / (std::string("vt-") + tag + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "data");
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        SetProgramFoldersForTests((root.string() + "/").c_str(), VT_RESOURCE_DIR);
        SetMessageTableFolder(std::string(VT_RESOURCE_DIR) + "/Messages");
        SetSettingsBackend(nullptr);
        StartupFailed = false;
        saved = CoreServices();
        savedWriters = ExportWriters();
    }
    void TearDown() override
    {
        CoreServices() = saved;
        ExportWriters() = savedWriters;
        SetProgramFoldersForTests(nullptr, nullptr);
        SetMessageTableFolder("");
        std::filesystem::remove_all(root);
    }

    // A start that asks nothing (every question answered No), shows nothing and has disc space.
    static void QuietCoreServices()
    {
        CoreServices().ask = [](const char*) { return 2; };
        CoreServices().report = [](const char*) {};
        CoreServices().freeDiskSpace = [] { return int64_t(0x40000000); };
    }

    const char* tag;
    std::filesystem::path root;
    StartCoreServices saved;
    ExportWriterTable savedWriters;
};
