// The templates' loader and writer go through the file and message layers; this tool only compiles
// text to bytes in memory and writes them itself, so those layers are left out and answer failure;
// the page binarisation its renders go through reports no progress.
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "reading/stages/ClassifierData.h"

std::FILE* File_Open(const TCHAR*, int, bool, uint32_t) { return nullptr; }
int32_t File_Length(std::FILE*) { return -1; }
int32_t File_ReadBytes(std::FILE*, void*, int32_t count) { return count; }
FileErrorBlock* File_Close(std::FILE*) { return nullptr; }
void GetResourcePath(TCHAR* out, const TCHAR*) { out[0] = 0; }
void reportMessage(void*, const char*, ...) {}
void reportErrorText(void*, const TCHAR*, int) {}
bool SaveDataFile(const TCHAR*, const std::vector<uint8_t>&) { return false; }
void setProgressPercent(int32_t) {}
