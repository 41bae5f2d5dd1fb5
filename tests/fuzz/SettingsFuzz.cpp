// libFuzzer program for the settings store: the input is the user's preferences file (the INI
// file the desktop layer keeps), read back into the general and global options as at start-up
// and handed on to the floating windows.
#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "desktop/QtSettingsBackend.h"

#include "FuzzSupport.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzScratchFolder();
    LookUpSibeliusHook = [] { return false; };
    FindDocumentsFolderHook = [](TCHAR*) { return false; };
    // The settings library keeps files it has read by name and time: each input has a name of
    // its own, so that none is answered from what an earlier one held.
    static unsigned run = 0;
    const std::string name = "settings-" + std::to_string(run++ % 4096) + ".ini";
    const std::u16string path = WriteFuzzFile(name, data, size);
    const std::string file = WideToUtf8(path.c_str());
    {
        QtSettingsBackend backend(file.c_str());
        SetSettingsBackend(&backend);
        General = GeneralOptions{};
        Global = GlobalOptions{};
        ReadGeneralSettings();
        ReadGlobalSettings();
        PublishWindowSettings();
        SetSettingsBackend(nullptr);
    }
    std::remove(file.c_str());
    return 0;
}
