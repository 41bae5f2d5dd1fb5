/*
 * Writes a RIFF-style file through one current storage and keeps the table of fixed chunk lengths.
 * A tag lies inside a chunk and a chunk inside the open lists, so ending works from the inside
 * out: the list end calls the chunk end, which calls the tag end. Starting a chunk or list first
 * runs the chunk end, then creates the new header and remembers it as pending or pushes it on the
 * list stack. These functions need a current storage. A length table is filled in memory, written
 * out entry by entry and then handed to the file, where the tag seek consults it.
 */
#include "NiffStorage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "NiffWriters.h"

// Hash table from chunk id to length, with colliding ids sharing a bucket. An id is stored at most
// once, and count equals the entries of the buckets taken together; the array export sizes its
// allocation by it.
struct NIFFIOCLT {
    static constexpr int kBuckets = 251;
    std::array<std::vector<NIFFIOCLTEntry>, kBuckets> buckets;
    int count = 0;
};

namespace {

// A borrowed pointer: setting another storage frees nothing.
NIFFIOStorage* currentStorage = nullptr;

// The current storage, or a report naming the caller when there is none.
NIFFIOStorage* Current(const char* function)
{
    if (!currentStorage)
        RIFFIOReportError(function, "No current NIFFIOStorage");
    return currentStorage;
}

// The first byte of the id counts as the lowest, so the bucket does not depend on the machine's
// byte order. For "clt " the bytes 99, 108, 116 and 32 give 0x20746C63, whose remainder by 251 is
// bucket 9.
int Bucket(RIFFIOFourCC id)
{
    uint8_t c[4];
    std::memcpy(c, &id, 4);
    const uint32_t littleEndianValue = c[0] | (c[1] << 8) | (c[2] << 16) | (static_cast<uint32_t>(c[3]) << 24);
    return static_cast<int>(littleEndianValue % NIFFIOCLT::kBuckets);
}

// One length shared by a group of ids. The initializer_list merely refers to its array of strings,
// which lives as long as the namespace-scope table below; a copy of a shorter-lived group would
// dangle.
struct DefaultLengths {
    int64_t length;
    std::initializer_list<const char*> ids;
};

// Grouped by length, with -1 for ids whose tags must not be sought. Keep an id in one group,
// because a later mention would overwrite the earlier length.
const DefaultLengths kDefaultCLT[] = {
    {-1, {"clt ", "epsg", "pst1", "pst3", "stbl", "midi", "IARL", "IART", "ICMS", "ICMT", "ICOP", "ICRD",
          "ICRP", "IDIM", "IDPI", "IENG", "IGNR", "IKEY", "ILGT", "IMED", "INAM", "IPLT", "IPRD", "ISBJ",
          "ISFT", "ISHP", "ISRC", "ISRF"}},
    {0, {"pghd", "sthd", "syhd", "augd", "glis", "port", "slur", "stem", "taga", "tagi", "tie ", "tupl"}},
    {1, {"acdl", "arpg", "dynm", "fing", "hrpn", "keys", "keyn", "line", "pren", "pdlp", "pdlo", "ssep",
         "tmpn", "timn"}},
    {2, {"artc", "beam", "cstg", "gttb", "ornm", "time", "tmlo"}},
    {3, {"clef", "rept"}},
    {4, {"barl", "chrd", "figb", "harp", "text"}},
    {5, {"stfg", "tmsl", "altg", "lyrc", "rhrs"}},
    {6, {"gtgr", "note", "rest"}},
    {7, {"font", "octv"}},
    {9, {"meas"}},
    {10, {"tmpo"}},
    {11, {"fntd"}},
    {14, {"dflt", "nnfo", "part"}},
};

// Copies the characters in file order. The text must have at least four, hence the padding blank
// in ids such as "tie ".
RIFFIOFourCC CodeOf(const char* text)
{
    RIFFIOFourCC code;
    std::memcpy(&code, text, 4);
    return code;
}

// Writes a text and its NUL as raw bytes; the count written.
int64_t WriteTextWithNul(NIFFIOFile* file, const char* text, size_t& expected)
{
    // Handed back so the caller can compare it with the returned count and notice a short write:
    // "Ab" expects 3.
    expected = std::strlen(text) + 1;
    return NIFFIOWrite(file, text, expected);
}

}  // namespace

// ---- storage objects

NIFFIOStorage* NIFFIOStorageNew()
{
    // Failure gives null and a report, not an exception. A new storage has no file and is not yet
    // current.
    auto* storage = new (std::nothrow) NIFFIOStorage;
    if (storage)
    {
        // The nothrow new does not cover the vector's own allocation, so a bad_alloc from reserve
        // is turned into a null result here.
        try
        {
            storage->lists.records.reserve(10);
            storage->lists.capacity = 10;
        }
        catch (const std::bad_alloc&)
        {
            delete storage;
            storage = nullptr;
        }
    }
    if (!storage)
        RIFFIOReportError("NIFFIOStorageNew", "Failed to allocate memory for NIFFIOStorage");
    return storage;
}

NIFFIOStorage* NIFFIOStorageNewSTDC(std::FILE* stream)
{
    static const char* const fn = "NIFFIOStorageNewSTDC";
    NIFFIOStorage* storage = NIFFIOStorageNew();
    if (!storage)
    {
        RIFFIOReportError(fn, "Failed to create an new NIFFIOStorage");
        return nullptr;
    }
    NIFFIOFile* file = NIFFIOFileNew();
    if (!file)
    {
        RIFFIOReportError(fn, "Failed to allocate a new NIFFIOFile");
        NIFFIOStorageDelete(storage);
        return nullptr;
    }
    if (!NIFFIOFileSetup(file, stream, RIFFIOStdcRead, RIFFIOStdcWrite, RIFFIOStdcSeek, RIFFIOStdcTell))
    {
        RIFFIOReportError(fn, "Failed to initialize a new NIFFIOFile");
        // The storage does not hold the file yet, so deleting the storage alone would leak the
        // file object.
        NIFFIOFileDelete(file);
        NIFFIOStorageDelete(storage);
        return nullptr;
    }
    storage->file = file;
    storage->ownsFile = 1;
    // Done last, so a failed setup leaves the previous current storage in place.
    NIFFIOStorageSetCurrent(storage);
    return storage;
}

// The file stays the caller's and must outlive its use here. Attaching does not make the storage
// current.
bool NIFFIOStorageAttachFile(NIFFIOStorage* storage, NIFFIOFile* file)
{
    storage->file = file;
    storage->ownsFile = 0;
    return true;
}

void NIFFIOStorageDelete(NIFFIOStorage* storage)
{
    if (!storage)
        return;
    // An attached file is left alone; an owned one goes with the storage.
    if (storage->ownsFile)
        NIFFIOFileDelete(storage->file);
    // A deleted storage must never be reached through the current pointer.
    if (currentStorage == storage)
        currentStorage = nullptr;
    delete storage;
}

void NIFFIOStorageSetCurrent(NIFFIOStorage* storage) { currentStorage = storage; }
NIFFIOStorage* NIFFIOStorageGetCurrent() { return currentStorage; }
// This getter and the ones below report nothing when no storage is current: they answer null or
// false.
NIFFIOFile* NIFFIOStorageGetFile() { return currentStorage ? currentStorage->file : nullptr; }
bool NIFFIOStorageIsTagPending() { return currentStorage && currentStorage->tagPending; }
bool NIFFIOStorageIsChunkPending() { return currentStorage && currentStorage->chunkPending; }
bool NIFFIOStorageIsListPending() { return currentStorage && currentStorage->lists.top >= 0; }
// Points into the storage whether or not a tag is pending, so check the pending flag before
// relying on the contents.
NIFFIOTag* NIFFIOStoragePendingTag() { return currentStorage ? &currentStorage->pendingTag : nullptr; }
RIFFIOChunk* NIFFIOStoragePendingChunk() { return currentStorage ? &currentStorage->pendingChunk : nullptr; }

// The pointer leads into the stack's vector. Starting a list may reallocate it and ending one
// removes the record, so do not keep it across those calls.
RIFFIOChunk* NIFFIOStorageTopList()
{
    if (!currentStorage || currentStorage->lists.top < 0)
        return nullptr;
    return &currentStorage->lists.records[currentStorage->lists.top];
}

// ---- ending

bool NIFFIOStorageTagEnd()
{
    static const char* const fn = "NIFFIOStorageTagEnd";
    NIFFIOStorage* s = Current(fn);
    if (!s)
        return false;
    // With no tag pending this succeeds, so callers need not check first. After a failure the flag
    // stays set and the tag still counts as pending.
    if (s->tagPending && !NIFFIOTagFinalize(s->file, &s->pendingTag))
    {
        RIFFIOReportError(fn, "Couldn't finalize pending tag");
        return false;
    }
    s->tagPending = 0;
    return true;
}

bool NIFFIOStorageChunkEnd()
{
    static const char* const fn = "NIFFIOStorageChunkEnd";
    NIFFIOStorage* s = Current(fn);
    if (!s)
        return false;
    // The tag belongs to the chunk's contents and must be closed before the chunk itself; if that
    // fails, the chunk stays pending.
    if (!NIFFIOStorageTagEnd())
    {
        RIFFIOReportError(fn, "Failed to finalize possible pending tag");
        return false;
    }
    if (s->chunkPending && !RIFFIOChunkFinalize(s->file, &s->pendingChunk))
    {
        RIFFIOReportError(fn, "Couldn't finalize pending chunk");
        return false;
    }
    s->chunkPending = 0;
    return true;
}

// Closes the innermost list alone, so nested lists take one call apiece. With no list open it
// still ends a pending chunk and tag, and then succeeds.
bool NIFFIOStorageListEnd()
{
    static const char* const fn = "NIFFIOStorageListEnd";
    NIFFIOStorage* s = Current(fn);
    if (!s)
        return false;
    if (!NIFFIOStorageChunkEnd())
    {
        RIFFIOReportError(fn, "Failed to finalize possible pending chunks or tags");
        return false;
    }
    if (s->lists.top < 0)
        return true;
    // Finalized in place before the pop, so a failure keeps the list on the stack.
    if (!RIFFIOChunkFinalize(s->file, &s->lists.records[s->lists.top]))
    {
        RIFFIOReportError(fn, "Couldn't finalize pending list");
        return false;
    }
    // The vector and top move together: the vector's size is top + 1, so closing the second of two
    // lists takes top from 1 to 0.
    s->lists.records.pop_back();
    --s->lists.top;
    return true;
}

// ---- starting

bool NIFFIOStorageTagStart(NIFFIOTag tag)
{
    static const char* const fn = "NIFFIOStorageTagStart";
    NIFFIOStorage* s = Current(fn);
    if (!s)
        return false;
    if (!NIFFIOStorageTagEnd())
    {
        RIFFIOReportError(fn, "Failed to finalize a pending tag");
        return false;
    }
    // Works on the by-value copy, which becomes the pending tag once creation has succeeded. After
    // a failed creation nothing is pending, as the old tag has already been ended.
    if (!NIFFIOTagCreate(s->file, &tag))
    {
        RIFFIOReportError(fn, "Failed to create tag");
        return false;
    }
    s->pendingTag = tag;
    s->tagPending = 1;
    return true;
}

namespace {

// Finalizes the pending chunk and its tags, then writes the new chunk's or list's header.
NIFFIOStorage* FinalizePendingThenCreate(const char* function, RIFFIOChunk& chunk, const char* createFailure)
{
    NIFFIOStorage* s = Current(function);
    if (!s)
        return nullptr;
    // Open lists are not touched, so the new chunk or list ends up inside the innermost one.
    if (!NIFFIOStorageChunkEnd())
    {
        RIFFIOReportError(function, "Failed to finalize a pending chunk or tag");
        return nullptr;
    }
    // The chunk is passed by reference so that the caller can store the record as creation left
    // it; finalizing later uses that stored record.
    if (!RIFFIOChunkCreate(s->file, &chunk))
    {
        RIFFIOReportError(function, "%s", createFailure);
        return nullptr;
    }
    return s;
}

}  // namespace

bool NIFFIOStorageChunkStart(RIFFIOChunk chunk)
{
    NIFFIOStorage* s = FinalizePendingThenCreate("NIFFIOStorageChunkStart", chunk, "Failed to create chunk");
    if (!s)
        return false;
    s->pendingChunk = chunk;
    s->chunkPending = 1;
    return true;
}

bool NIFFIOStorageListStart(RIFFIOChunk list)
{
    NIFFIOStorage* s = FinalizePendingThenCreate("NIFFIOStorageListStart", list, "Failed to create list");
    if (!s)
        return false;
    try
    {
        // With ten lists open top is 9, and 10 >= 10 raises the reserve to 20. The capacity is
        // increased after the reserve, so it stays correct if the allocation throws.
        if (s->lists.top + 1 >= s->lists.capacity)
        {
            s->lists.records.reserve(static_cast<size_t>(s->lists.capacity) + 10);
            s->lists.capacity += 10;
        }
        s->lists.records.push_back(list);
        ++s->lists.top;
    }
    catch (const std::bad_alloc&)
    {
        RIFFIOReportError("NIFFIOStorageListStart", "Failed to remember new list");
        return false;
    }
    return true;
}

// ---- stores

int NIFFIOStblStore(NIFFIOStblEntry* entries, int count)
{
    static const char* const fn = "NIFFIOStblStore";
    NIFFIOStorage* s = Current(fn);
    if (!s)
        return 0;
    // The result is the number of texts stored, so success means it equals count. A failure at
    // index 2 returns 2, with the first two offsets already set; a negative count gives 0.
    for (int i = 0; i < count; ++i)
    {
        if (!NIFFIOStblWrite(s->file, &s->pendingChunk, &entries[i]))
        {
            RIFFIOReportError(fn, "Failed to write string index %d", i);
            return i;
        }
    }
    return count > 0 ? count : 0;
}

bool NIFFIOStblWrite(NIFFIOFile* file, const RIFFIOChunk* chunk, NIFFIOStblEntry* entry)
{
    // Taken before the write moves the position on. If "Ab" and "C" are written from the start of
    // the data, their offsets become 0 and 3, as the NUL counts too.
    const int64_t position = NIFFIOTell(file);
    size_t expected = 0;
    if (position < 0 || !entry->str || WriteTextWithNul(file, entry->str, expected) != static_cast<int64_t>(expected))
    {
        RIFFIOReportError("NIFFIOStblWrite", "Failed to write string");
        return false;
    }
    entry->offset = position - RIFFIOChunkContentOffset(chunk);
    return true;
}

// Unlike the default length table, this chunk is also ended here. The text must not be null, and a
// chunk that was pending before is finalized first.
bool NIFFIOStoreINFO(RIFFIOFourCC id, const char* text)
{
    static const char* const fn = "NIFFIOStoreINFO";
    RIFFIOChunk chunk;
    chunk.id = id;
    if (!NIFFIOStorageChunkStart(chunk))
    {
        RIFFIOReportError(fn, "Couldn't start chunk");
        return false;
    }
    size_t expected = 0;
    const int64_t written = WriteTextWithNul(NIFFIOStorageGetFile(), text, expected);
    if (written != static_cast<int64_t>(expected))
    {
        RIFFIOReportError(fn, "Only wrote %d bytes out of %d", static_cast<int>(written), static_cast<int>(expected));
        return false;
    }
    if (!NIFFIOStorageChunkEnd())
    {
        RIFFIOReportError(fn, "Couldn't finalize chunk");
        return false;
    }
    return true;
}

bool NIFFIOStoreDefaultCLT()
{
    static const char* const fn = "NIFFIOStoreDefaultCLT";
    NIFFIOCLT* table = NIFFIOCLTNew();
    if (!table)
    {
        RIFFIOReportError(fn, "Failed to allocate a chunk length table");
        return false;
    }
    if (!NIFFIOCLTAddDefaults(table))
    {
        RIFFIOReportError(fn, "Failed to make default entries in CLT");
        NIFFIOCLTDelete(table);
        return false;
    }
    // Must come before the store, which writes the entries at the file's current position. Until
    // the store succeeds the table belongs to this function, so the failure paths delete it.
    if (!NIFFIOchunkCLT())
    {
        RIFFIOReportError(fn, "Failed to start a CLT chunk");
        NIFFIOCLTDelete(table);
        return false;
    }
    if (!NIFFIOStoreCLT(table))
    {
        RIFFIOReportError(fn, "NIFFIOStoreCLT failed");
        NIFFIOCLTDelete(table);  // not adopted: still ours
        return false;
    }
    return true;
}

// On false the caller still owns the table; on true the current storage's file does.
bool NIFFIOStoreCLT(NIFFIOCLT* table)
{
    static const char* const fn = "NIFFIOStoreCLT";
    NIFFIOFile* file = NIFFIOStorageGetFile();
    if (!file || !NIFFIOFileAdoptCLT(file, table))
    {
        RIFFIOReportError(fn, "Failed to assign CLT to NIFFIOFile");
        return false;
    }
    return true;
}

// ---- chunk length tables

NIFFIOCLT* NIFFIOCLTNew()
{
    auto* table = new (std::nothrow) NIFFIOCLT;
    if (!table)
        RIFFIOReportError("NIFFIOCLTNew", "Failed to allocate a chunk length table");
    return table;
}

void NIFFIOCLTDelete(NIFFIOCLT* table) { delete table; }

bool NIFFIOCLTMakeEntry(NIFFIOCLT* table, RIFFIOFourCC id, int64_t length)
{
    if (!RIFFIOFourCCIsValid(id))
    {
        char text[5];
        RIFFIOFourCCToString(id, text);
        RIFFIOReportError("NIFFIOCLTMakeEntry", "Entry has an invalid chunkName <%s>", text);
        return false;
    }
    auto& bucket = table->buckets[Bucket(id)];
    // An id already present gets the new length and count stays as it is, which keeps ids unique.
    for (NIFFIOCLTEntry& entry : bucket)
        if (entry.id == id)
        {
            entry.length = length;
            return true;
        }
    try
    {
        bucket.push_back({id, length});
    }
    catch (const std::bad_alloc&)
    {
        RIFFIOReportError("NIFFIOCLTMakeEntry", "Failed to allocate memory");
        return false;
    }
    ++table->count;
    return true;
}

// Lengths set earlier for these ids are overwritten, so add special lengths afterwards. A failure
// leaves the entries made so far in the table.
bool NIFFIOCLTAddDefaults(NIFFIOCLT* table)
{
    for (const DefaultLengths& group : kDefaultCLT)
        for (const char* id : group.ids)
            if (!NIFFIOCLTMakeEntry(table, CodeOf(id), group.length))
                return false;
    return true;
}

// The entry carries the id in and the length out, and is unchanged when nothing is found. A null
// table counts as not found, which covers a file without one.
bool NIFFIOCLTLookup(const NIFFIOCLT* table, NIFFIOCLTEntry* entry)
{
    if (!table)
        return false;
    for (const NIFFIOCLTEntry& e : table->buckets[Bucket(entry->id)])
        if (e.id == entry->id)
        {
            entry->length = e.length;
            return true;
        }
    return false;
}

int NIFFIOCLTCount(const NIFFIOCLT* table) { return table ? table->count : 0; }

NIFFIOCLTEntry* NIFFIOCLTToArray(const NIFFIOCLT* table)
{
    // One element more than the entries, left at id 0 and length 0. The entries come in bucket
    // order, so a caller that needs them ordered must sort.
    auto* array = new (std::nothrow) NIFFIOCLTEntry[static_cast<size_t>(table->count) + 1];
    if (!array)
    {
        RIFFIOReportError("NIFFIOCLTToArray", "Failed to allocate memory");
        return nullptr;
    }
    int n = 0;
    for (const auto& bucket : table->buckets)
        for (const NIFFIOCLTEntry& e : bucket)
            array[n++] = e;
    return array;
}

// The function must not add entries to this table, as that could invalidate the running iteration.
void NIFFIOCLTForEach(const NIFFIOCLT* table, void (*function)(RIFFIOFourCC id, int64_t length))
{
    for (const auto& bucket : table->buckets)
        for (const NIFFIOCLTEntry& e : bucket)
            function(e.id, e.length);
}

// An entry is the id followed by a 32-bit length, 8 bytes in all, which is the step the table
// reader checks for. The length -1 survives the narrowing.
bool NIFFIOWriteCLTEntry(NIFFIOFile* file, const NIFFIOCLTEntry* entry)
{
    return RIFFIOWriteFourCC(file, entry->id) && NIFFIOWriteLong(file, static_cast<int32_t>(entry->length));
}

bool NIFFIOReadCLTEntry(NIFFIOFile* file, NIFFIOCLTEntry* entry)
{
    return RIFFIOReadFourCC(file, &entry->id) && NIFFIOReadLong(file, &entry->length);
}

// Ownership passes at the very end. If a write fails, the file keeps its former table and the
// caller keeps this one, though some entries may already be in the file.
bool NIFFIOFileAdoptCLT(NIFFIOFile* file, NIFFIOCLT* table)
{
    NIFFIOCLTEntry* array = NIFFIOCLTToArray(table);
    if (!array)
        return false;
    const int count = NIFFIOCLTCount(table);
    // Bucket order follows the hash, so sorting by id gives the file a predictable order.
    std::sort(array, array + count, [](const NIFFIOCLTEntry& a, const NIFFIOCLTEntry& b) {
        return RIFFIOFourCCCompare(a.id, b.id) < 0;
    });
    for (int i = 0; i < count; ++i)
    {
        if (!NIFFIOWriteCLTEntry(file, &array[i]))
        {
            char text[5];
            RIFFIOFourCCToString(array[i].id, text);
            RIFFIOReportError("NIFFIOFileAdoptCLT", "Failed to write chunk length table entry %s, size %lu", text,
                              static_cast<unsigned long>(array[i].length));
            delete[] array;
            return false;
        }
    }
    delete[] array;
    // Adopting the table the file already has must not free it.
    if (file->clt && file->clt != table)
        NIFFIOCLTDelete(file->clt);
    file->clt = table;
    return true;
}

bool NIFFIOFileReadCLT(NIFFIOFile* file, const RIFFIOChunk* cltChunk)
{
    static const char* const fn = "NIFFIOFileReadCLT";
    // The old table goes first, so a failed read leaves the file with none and later lookups fail.
    if (file->clt)
    {
        NIFFIOCLTDelete(file->clt);
        file->clt = nullptr;
    }
    if (!RIFFIOChunkSeekData(file, cltChunk))
    {
        RIFFIOReportError(fn, "Failed to seek to first chunk length table entry");
        return false;
    }
    NIFFIOCLT* table = NIFFIOCLTNew();
    if (!table)
        return false;
    // For a size of 20, entries are read at 0 and 8; at 16 the next would end at 24, past the
    // data, and the read fails.
    const int64_t dataEnd = cltChunk->dataOffset + static_cast<int64_t>(cltChunk->size);
    while (!RIFFIOChunkAtDataEnd(file, cltChunk))
    {
        NIFFIOCLTEntry entry;
        // A size that is not a whole number of entries must not make us read past the chunk.
        if (NIFFIOTell(file) + 8 > dataEnd || !NIFFIOReadCLTEntry(file, &entry))
        {
            RIFFIOReportError(fn, "Failed to read chunk length table entry");
            NIFFIOCLTDelete(table);
            return false;
        }
        // A repeated id does not fail: its last length wins. An invalid id rejects the whole
        // table.
        if (!NIFFIOCLTMakeEntry(table, entry.id, entry.length))
        {
            RIFFIOReportError(fn, "Failed to record chunk length table entry");
            NIFFIOCLTDelete(table);
            return false;
        }
    }
    if (!RIFFIOChunkAscend(file, cltChunk))
    {
        NIFFIOCLTDelete(table);
        return false;
    }
    // Set once the whole chunk has been read and left, so a partly read table is never attached.
    file->clt = table;
    return true;
}

bool NIFFIOSeekChunkTags(NIFFIOFile* file, const RIFFIOChunk* chunk)
{
    static const char* const fn = "NIFFIOSeekChunkTags";
    char text[5];
    RIFFIOFourCCToString(chunk->id, text);
    NIFFIOCLTEntry entry;
    entry.id = chunk->id;
    if (!NIFFIOCLTLookup(file->clt, &entry))
    {
        RIFFIOReportError(fn, "CLT lookup failed, id <%s>", text);
        return false;
    }
    // Checked before the seek, since adding -1 would land one byte before the chunk's data.
    if (entry.length == -1)
    {
        RIFFIOReportError(fn, "Chunk tags not permitted, id <%s>", text);
        return false;
    }
    // Tags begin right after the fixed part: with the default length of 6 for "note", that is 6
    // bytes past the start of its data.
    if (!RIFFIOSeek(file, chunk->dataOffset + entry.length, 0))
    {
        RIFFIOReportError(fn, "Seek failed, id <%s>", text);
        return false;
    }
    return true;
}
