// The NIFF storage object (open lists, the pending chunk and tag, one storage current per process),
// the chunk length table with its 84 defaults, and the string table store.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "RiffChunks.h"

struct NIFFIOListStack {
    std::vector<RIFFIOChunk> records;  // innermost on top
    int capacity = 0;                  // grows by 10
    int top = -1;                      // -1 when empty
};

struct NIFFIOStorage {
    NIFFIOFile* file = nullptr;
    int ownsFile = 0;
    int chunkPending = 0;
    int tagPending = 0;
    NIFFIOListStack lists;
    RIFFIOChunk pendingChunk;
    NIFFIOTag pendingTag;
};

// Storage objects.
NIFFIOStorage* NIFFIOStorageNew();
NIFFIOStorage* NIFFIOStorageNewSTDC(std::FILE* stream);  // owns its file object, becomes current
bool NIFFIOStorageAttachFile(NIFFIOStorage* storage, NIFFIOFile* file);
// Finalizes nothing and never closes the stream. Deleting the current storage leaves no current one.
void NIFFIOStorageDelete(NIFFIOStorage* storage);
void NIFFIOStorageSetCurrent(NIFFIOStorage* storage);
NIFFIOStorage* NIFFIOStorageGetCurrent();
NIFFIOFile* NIFFIOStorageGetFile();
bool NIFFIOStorageIsTagPending();
bool NIFFIOStorageIsChunkPending();
bool NIFFIOStorageIsListPending();
NIFFIOTag* NIFFIOStoragePendingTag();
RIFFIOChunk* NIFFIOStoragePendingChunk();
RIFFIOChunk* NIFFIOStorageTopList();  // null when no list is open

// Starting a list, chunk or tag first finalizes whatever is pending at that level or below.
bool NIFFIOStorageListStart(RIFFIOChunk list);  // id "RIFX", "RIFF" or "LIST", its type, size 0
bool NIFFIOStorageListEnd();
bool NIFFIOStorageChunkStart(RIFFIOChunk chunk);
bool NIFFIOStorageChunkEnd();
bool NIFFIOStorageTagStart(NIFFIOTag tag);
bool NIFFIOStorageTagEnd();

// String table: the texts (8-bit, NUL-terminated, the caller's) one after another with their NULs;
// an offset is the distance of the text's first byte from the start of the 'stbl' data.
struct NIFFIOStblEntry {
    int64_t offset = 0;
    const char* str = nullptr;
};
int NIFFIOStblStore(NIFFIOStblEntry* entries, int count);  // texts written into the pending 'stbl'
bool NIFFIOStblWrite(NIFFIOFile* file, const RIFFIOChunk* chunk, NIFFIOStblEntry* entry);
bool NIFFIOStoreDefaultCLT();  // the 'clt ' chunk, left pending; the table goes to the file
bool NIFFIOStoreCLT(NIFFIOCLT* table);
bool NIFFIOStoreINFO(RIFFIOFourCC id, const char* text);

// Chunk length table: for each chunk id the byte count of its fixed part (-1: no tags follow).
struct NIFFIOCLTEntry {
    RIFFIOFourCC id = 0;
    int64_t length = 0;
};
NIFFIOCLT* NIFFIOCLTNew();
void NIFFIOCLTDelete(NIFFIOCLT* table);
bool NIFFIOCLTMakeEntry(NIFFIOCLT* table, RIFFIOFourCC id, int64_t length);
bool NIFFIOCLTAddDefaults(NIFFIOCLT* table);
bool NIFFIOCLTLookup(const NIFFIOCLT* table, NIFFIOCLTEntry* entry);
int NIFFIOCLTCount(const NIFFIOCLT* table);
NIFFIOCLTEntry* NIFFIOCLTToArray(const NIFFIOCLT* table);  // new[]; the caller delete[]s it
void NIFFIOCLTForEach(const NIFFIOCLT* table, void (*function)(RIFFIOFourCC id, int64_t length));
bool NIFFIOWriteCLTEntry(NIFFIOFile* file, const NIFFIOCLTEntry* entry);
bool NIFFIOReadCLTEntry(NIFFIOFile* file, NIFFIOCLTEntry* entry);
bool NIFFIOFileAdoptCLT(NIFFIOFile* file, NIFFIOCLT* table);  // writes the sorted entries, then owns it
bool NIFFIOFileReadCLT(NIFFIOFile* file, const RIFFIOChunk* cltChunk);
bool NIFFIOSeekChunkTags(NIFFIOFile* file, const RIFFIOChunk* chunk);
