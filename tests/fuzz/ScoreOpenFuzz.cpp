// libFuzzer program for opening a score file as the user does: the input is the .opt file, read
// into the score in memory, then walked by the MusicXML export as a document in memory.
#include "export/MusicXMLExport.h"
#include "platform/Folders.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include "FuzzSupport.h"

#include <string>

namespace {

void ClearScore()
{
    for (int s = 0; s < UsedStreamSlots; ++s) {
        FreeScoreStream(s);
        StaveStreamTable.lengths[s] = 0;
    }
    ResetScoreStreamState();
    ResetScorePages();
}

void SetUp()
{
    FuzzScratchFolder();
    SetUpZozerEruroFolder(false);
    ScoreServices services;
    services.libraryPath = GetLibraryPath;
    InstallScoreServices(services);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool ready = (SetUp(), true);
    (void)ready;
    const std::u16string path = WriteFuzzFile("score.opt", data, size);
    if (ReadScoreFile(path.c_str(), false, false)) {
        std::string document;
        BuildMusicXMLDocument(document);
    }
    ClearScore();
    return 0;
}
