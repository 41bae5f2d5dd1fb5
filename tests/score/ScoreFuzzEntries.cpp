#include "ScoreFuzzEntries.h"

#include "score/PageDataFile.h"
#include "score/ScoreFile.h"

#include <memory>

int FuzzScoreFileReader(const uint8_t* data, std::size_t size)
{
    // The first byte picks the magic the reader expects; the rest is the file.
    if (size < 1)
        return 0;
    ParsedScoreFile file;
    const char* key = nullptr;
    ParseScoreFile(data + 1, size - 1, (data[0] & 1) != 0, file, &key);
    return 0;
}

int FuzzPageDataReader(const uint8_t* data, std::size_t size)
{
    static std::unique_ptr<PageData> page(new PageData);
    PageDataFileFacts facts;
    DecodePageDataFile(data, size, *page, facts);
    return 0;
}
