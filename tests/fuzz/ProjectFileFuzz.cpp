// libFuzzer program for the project file reader: the input is a project (".zxh") or, when it
// starts with the backup magic, a handwriting score of a library page (".vlm"). A file the reader
// takes is written again and read back, so that the writer sees every model the reader can make.
#include "platform/Tasks.h"
#include "tracks/HandwritingHooks.h"
#include "tracks/ProjectFile.h"
#include "tracks/TrackModel.h"

#include "FuzzSupport.h"

#include <cstring>
#include <string>

namespace {

bool StartModel()
{
    FuzzScratchFolder();
    SetMainTask();
    CreateHandwritingLocks();
    ResetHandwritingHooks();
    ResetProjectScoreSettings();
    StartTrackModel();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool started = StartModel();
    (void)started;
    const bool backup = size >= 6 && std::memcmp(data, "Backup", 6) == 0;
    const std::u16string path = WriteFuzzFile(backup ? "page.vlm" : "project.zxh", data, size);
    if (readProjectFile(path.c_str(), backup, false, nullptr) >= 0 || TrackModel.trackCount > 0) {
        const std::u16string again = Utf8ToWide((FuzzScratchFolder() + (backup ? "/again.vlm" : "/again.zxh")).c_str());
        if (writeProjectFile(again.c_str(), backup))
            readProjectFile(again.c_str(), backup, false, nullptr);
    }
    ResetAllTracks(TrackModel, false);
    ResetProjectScoreSettings();
    return 0;
}
