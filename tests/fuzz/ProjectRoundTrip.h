// The project file fuzz programs' step: the input read as a project (".zxh") or a library page's
// handwriting score (".vlm", the backup form); a file the reader takes is written again and read
// back, so that the writer sees every model the reader can make. The model is left empty.
#pragma once

#include "platform/Tasks.h"
#include "tracks/HandwritingHooks.h"
#include "tracks/ProjectFile.h"
#include "tracks/TrackModel.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The scratch library and an empty track model on the main task, the handwriting hooks reset.
inline bool StartProjectModel()
{
    FuzzScratchFolder();
    SetMainTask();
    CreateHandwritingLocks();
    ResetHandwritingHooks();
    ResetProjectScoreSettings();
    StartTrackModel();
    return true;
}

inline void ReadProjectAndBack(const uint8_t* data, std::size_t size, bool backup)
{
    const std::u16string path = WriteFuzzFile(backup ? "page.vlm" : "project.zxh", data, size);
    if (readProjectFile(path.c_str(), backup, false, nullptr) >= 0 || TrackModel.trackCount > 0) {
        const std::u16string again = Utf8ToWide((FuzzScratchFolder() + (backup ? "/again.vlm" : "/again.zxh")).c_str());
        if (writeProjectFile(again.c_str(), backup))
            readProjectFile(again.c_str(), backup, false, nullptr);
    }
    ResetAllTracks(TrackModel, false);
    ResetProjectScoreSettings();
}
