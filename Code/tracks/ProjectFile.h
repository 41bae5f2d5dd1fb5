// The project file: the whole track model with the score-wide settings, as projects (".zxh",
// magic "ZXHProject") and as the handwriting scores of library pages (".vlm", the backup form,
// magic "Backup"). Versions 40 to 75 are read, 75 is written; and the record layouts that the
// handwriting layer's bar lists use inside the file.
#pragma once

#include "platform/TChar.h"
#include "tracks/ProjectStreams.h"
#include "tracks/TrackModel.h"

#include <cstdint>

constexpr int32_t kProjectVersion = 75;
constexpr int32_t kOldestProjectVersion = 40;
constexpr uint32_t kProjectTextUnits = 256;

// Score-wide fields the file carries; they stay in force from a read to the next write.
struct ProjectScoreSettings {
    bool carriedFlag = false;
    bool carriedRecordPresent = false;
    int32_t carriedValues[6] = {};
    float carriedFloat = 0;
    int32_t carriedValues2[4] = {};
    struct {
        int16_t a = 0, b = 0;
        int32_t c = 0, d = 0;
        int16_t e = 0, f = 0, g = 0;
    } carriedRecord;
    int32_t tempo = 120;
    TCHAR title[kProjectTextUnits] = {};
    TCHAR composer[kProjectTextUnits] = {};
    TCHAR copyright[kProjectTextUnits] = {};
    float carriedFloat2 = 100.0f;
    bool transposeWritten = true;   // transposing instruments at their transposed pitch
    bool transposeAsked = true;
};
extern ProjectScoreSettings ProjectScore;
void ResetProjectScoreSettings();

// The model index of the file's first track (0), or -1 on failure and when the file holds no
// tracks. A file that cannot be read whole is refused with its message and changes nothing: the
// model, the score open before and the settings stay.
int32_t readProjectFile(const TCHAR* path, bool expectBackup, bool beginScore, const TCHAR* titleName);
// True when the file was written whole; after a failure an earlier file at the path is unchanged.
bool writeProjectFile(const TCHAR* path, bool backupForm);

// One record with its events and boxes (false when the record is damaged).
bool readTrackNote(ProjectInput& in, CTrackNote& note, int32_t version);
void writeTrackNote(ProjectOutput& out, const CTrackNote& note);

struct BarDataBlock {
    uint8_t* data = nullptr;    // malloc'd, length bytes; null when 0
    uint32_t length = 0;
    int32_t point[2] = {};
    int32_t rect[4] = {};
};
bool readBarDataBlock(ProjectInput& in, BarDataBlock& block);
void writeBarDataBlock(ProjectOutput& out, const BarDataBlock& block);

bool readTrackValueLists(ProjectInput& in, CTrack& track);
void writeTrackValueLists(ProjectOutput& out, const CTrack& track);

void readTrackBox16(ProjectInput& in, CTrackBox& box);
void readTrackBox32(ProjectInput& in, CTrackBox& box);
void readTrackBox(ProjectInput& in, CTrackBox& box);
void writeTrackBox(ProjectOutput& out, const CTrackBox& box);

// Opens projects and handwriting scores from the open queue.
void InstallProjectFileOpening();
