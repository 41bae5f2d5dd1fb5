// The project file fuzz programs' steps: the input read as a project (".zxh") or a library page's
// handwriting score (".vlm", the backup form); a model the reader makes is written again and read
// back, so that the writer sees every model the reader can make. The model is left empty.
#pragma once

#include "platform/Tasks.h"
#include "tracks/HandwritingHooks.h"
#include "tracks/ProjectFile.h"
#include "tracks/TrackModel.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

inline std::string FuzzFileBytes(const std::u16string& path)
{
    std::ifstream in(WideToUtf8(path.c_str()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The model as it stands written and read back. With `same`, the file is written and read once
// more, and a third write that differs from the second is a fault: the reader did not take back
// what the writer gave it. (The first read back may still change the model: the steps after a
// load typeset the bars a file marks for it.)
inline void WriteModelAndBack(bool backup, bool same)
{
    const std::string ending = backup ? ".vlm" : ".zxh";
    std::u16string files[3];
    for (int i = 0; i < (same ? 3 : 1); ++i) {
        files[i] = Utf8ToWide((FuzzScratchFolder() + "/again-" + std::to_string(i) + ending).c_str());
        if (!writeProjectFile(files[i].c_str(), backup))
            return;
        if (i == 2 && FuzzFileBytes(files[1]) != FuzzFileBytes(files[2])) {
            std::fprintf(stderr, "a project file read back is written otherwise\n");
            std::abort();
        }
        if (i < 2 && readProjectFile(files[i].c_str(), backup, false, nullptr) < 0)
            return;
    }
}

inline void ReadProjectAndBack(const uint8_t* data, std::size_t size, bool backup, bool same = false)
{
    const std::u16string path = WriteFuzzFile(backup ? "page.vlm" : "project.zxh", data, size);
    if (readProjectFile(path.c_str(), backup, false, nullptr) >= 0 || TrackModel.trackCount > 0)
        WriteModelAndBack(backup, same);
    ResetAllTracks(TrackModel, false);
    ResetProjectScoreSettings();
}
