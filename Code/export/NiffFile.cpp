/*
 * Connects the NIFF writing code to the storage library and to the saved file. StorageSink
 * translates list codes, chunk codes and tag numbers into library calls and answers false for one
 * it does not know, which the writing code turns into an exception. ExportNiff opens a save
 * stream, lets WriteNiffScore fill it through such a sink, and then finishes or cancels the save.
 * The sink exists only inside the try block, so its storage is gone before the stream is finished
 * or cancelled.
 */
#include "export/ExportWriteFailure.h"
#include "export/MusicXMLExport.h"
#include "export/NiffExport.h"
#include "export/NiffStorage.h"
#include "export/NiffWriters.h"
#include "platform/FileLayer.h"
#include "platform/Messages.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"

#include <cerrno>
#include <cstring>

namespace {

// Packs four characters into one number, the first one highest, so that codes can serve as case
// labels; NIFF gives 0x4E494646. Exactly four characters are read, which is why the code for a tie
// ends in a space. The casts to uint8_t keep a negative char from spilling into the higher bytes.
constexpr uint32_t Code(const char* c)
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint8_t(c[3]);
}

// The NIFF export's sink over the storage library: every list, chunk and tag through its writer.
class StorageSink : public NiffSink {
public:
    // The library's write calls below take no storage argument, so this class only owns the
    // object, from here to the destructor. Creation can yield null, which Ready reports and the
    // destructor allows for.
    explicit StorageSink(std::FILE* stream) : storage_(NIFFIOStorageNewSTDC(stream)) {}
    ~StorageSink() override
    {
        if (storage_)
            NIFFIOStorageDelete(storage_);
    }
    StorageSink(const StorageSink&) = delete;
    StorageSink& operator=(const StorageSink&) = delete;
    bool Ready() const { return storage_ != nullptr; }

    bool StartList(const char type[5]) override
    {
        switch (Code(type)) {
        case Code("NIFF"): return NIFFIOStoreFormNiff();
        case Code("setp"): return NIFFIOStartSetupSection();
        case Code("prts"): return NIFFIOStartParts();
        case Code("data"): return NIFFIOStartDataSection();
        case Code("page"): return NIFFIOStartPage();
        case Code("syst"): return NIFFIOStartSystem();
        case Code("staf"): return NIFFIOStartStaff();
        // An unknown type is refused before anything is written for it.
        default: return false;
        }
    }
    bool EndList() override { return NIFFIOStorageListEnd(); }

    bool Chunk(const char code[5], std::initializer_list<int64_t> fields) override
    {
        // Fields not supplied read as 0 and those after the eighth are dropped. The longest chunk
        // here, the part, uses seven.
        int64_t f[8] = {};
        std::size_t n = 0;
        for (int64_t v : fields)
            if (n < 8)
                f[n++] = v;
        // Narrows a field to int. The string offsets, such as fields 1 and 2 of a part, are passed
        // on without it.
        const auto i = [&](int k) { return int(f[k]); };
        // A rational travels as a single field, of which the low 32 bits are used.
        const auto r = [&](int k) { return NIFFIORational(uint32_t(f[k])); };
        switch (Code(code)) {
        // The codes from here to the tuplet take no fields, and values passed with them are
        // ignored.
        case Code("augd"): return NIFFIOchunkAugDot();
        case Code("pghd"): return NIFFIOchunkPageHeader();
        case Code("slur"): return NIFFIOchunkSlur();
        case Code("stem"): return NIFFIOchunkStem();
        case Code("sthd"): return NIFFIOchunkStaffHeader();
        case Code("syhd"): return NIFFIOchunkSystemHeader();
        case Code("tie "): return NIFFIOchunkTie();
        case Code("tupl"): return NIFFIOchunkTuplet();
        case Code("acdl"): return NIFFIOchunkAccidental(i(0));
        case Code("artc"): return NIFFIOchunkArticulation(i(0));
        case Code("barl"): return NIFFIOchunkBarline(i(0), i(1), i(2));
        case Code("beam"): return NIFFIOchunkBeam(i(0), i(1));
        case Code("chrd"): return NIFFIOchunkChordSymbol(f[0]);
        case Code("clef"): return NIFFIOchunkClef(i(0), i(1), i(2));
        case Code("dynm"): return NIFFIOchunkDynamic(i(0));
        case Code("gtgr"): return NIFFIOchunkGuitarGrid(i(0), i(1), f[2]);
        case Code("gttb"): return NIFFIOchunkGuitarTab(i(0), i(1));
        case Code("hrpn"): return NIFFIOchunkHairpin(i(0));
        case Code("keys"): return NIFFIOchunkKeySignature(i(0));
        case Code("lyrc"): return NIFFIOchunkLyric(f[0], i(1));
        case Code("note"): return NIFFIOchunkNotehead(i(0), i(1), r(2));
        case Code("part"): return NIFFIOchunkPart(i(0), f[1], f[2], i(3), i(4), i(5), i(6));
        case Code("rept"): return NIFFIOchunkRepeatSign(i(0), i(1));
        case Code("rest"): return NIFFIOchunkRest(i(0), i(1), r(2));
        case Code("text"): return NIFFIOchunkText(f[0]);
        case Code("time"): return NIFFIOchunkTimeSignature(i(0), i(1));
        case Code("tmsl"): return NIFFIOchunkTimeSlice(i(0), r(1));
        default: return false;
        }
    }

    bool Tag(int tag, std::initializer_list<int64_t> values) override
    {
        // Works like the field array of Chunk, with room for four values; the longest tags here
        // use three.
        int64_t v[4] = {};
        std::size_t n = 0;
        for (int64_t x : values)
            if (n < 4)
                v[n++] = x;
        switch (tag) {
        case 1: return NIFFIOtag1(int(v[0]), int(v[1]));
        case 3: {
            // The writers give a code as the number its characters spell, first character highest.
            const char text[5] = {char(v[0] >> 24), char(v[0] >> 16), char(v[0] >> 8), char(v[0]), 0};
            // The number is taken apart into characters and rebuilt by the library's own function,
            // so its byte order need not match the one used by Code. For example 0x61626364
            // becomes the text abcd.
            return NIFFIOtag3(RIFFIOMakeFourCC(text));
        }
        case 14: return NIFFIOtag14(NIFFIORational(uint32_t(v[0])));
        case 16: return NIFFIOtag16();
        case 17: return NIFFIOtag17(int(v[0]));
        case 18: return NIFFIOtag18(int(v[0]));
        case 19: return NIFFIOtag19();
        case 22: return NIFFIOtag22(int(v[0]), int(v[1]), int(v[2]));
        case 28: return NIFFIOtag28(int(v[0]));
        case 29: return NIFFIOtag29(int(v[0]));
        case 32: return NIFFIOtag32(int(v[0]));
        case 38: return NIFFIOtag38();
        case 44: return NIFFIOtag44(int(v[0]));
        case 45: return NIFFIOtag45(NIFFIORational(uint32_t(v[0])), NIFFIORational(uint32_t(v[1])), int(v[2]));
        case 47: return NIFFIOtag47(int(v[0]));
        case 48: return NIFFIOtag48(int(v[0]));
        default: return false;
        }
    }

    bool NiffInfo(const char* version, int programType, int standardUnits, int absoluteUnits,
                  int midiClocksPerQuarter) override
    {
        return NIFFIOchunkNiffInfo(version, programType, standardUnits, absoluteUnits, midiClocksPerQuarter);
    }
    bool StoreDefaultChunkLengths() override { return NIFFIOStoreDefaultCLT(); }
    bool StoreStrings(const std::vector<std::string>& texts, std::vector<int64_t>& offsets) override
    {
        // The string table chunk has to be started before any string is stored in it.
        if (!NIFFIOchunkStringTable())
            return false;
        // The entries only borrow the characters, so texts must stay unchanged until the store
        // call has returned.
        std::vector<NIFFIOStblEntry> entries(texts.size());
        for (std::size_t k = 0; k < texts.size(); ++k)
            entries[k].str = texts[k].c_str();
        const int count = int(entries.size());
        // An empty list makes no store call and still succeeds, because 0 equals 0.
        const int stored = count > 0 ? NIFFIOStblStore(entries.data(), count) : 0;
        offsets.clear();
        // One offset is handed back per text even if fewer were stored, so the caller has to look
        // at the result before using them.
        for (const NIFFIOStblEntry& e : entries)
            offsets.push_back(e.offset);
        return stored == count;
    }

private:
    NIFFIOStorage* storage_;
};

} // namespace

// Gives null when the library supplied no storage; the half-made sink is destroyed on the way out.
std::unique_ptr<NiffSink> MakeNiffStorageSink(std::FILE* stream)
{
    auto sink = std::make_unique<StorageSink>(stream);
    if (!sink->Ready())
        return nullptr;
    return sink;
}

bool ExportNiff(const TCHAR* path)
{
    if (!path || !*path)
        return false;
    const MusicXMLExportHooks& hooks = InstalledMusicXMLExportHooks();
    if (hooks.findRhythmErrorBars && !hooks.findRhythmErrorBars())
        return false;
    // Comes after the rhythm check, so declining there returns before page data is saved or a file
    // is opened.
    SavePageData(false, true, nullptr);
    // The file is written beside the target and renamed over it only when it is whole, so a
    // failed export leaves no partial file and an older file as it was.
    FileSave save;
    // Cleared so that a failed open cannot be reported with an error left from earlier; EIO stands
    // in when no number was set.
    errno = 0;
    std::FILE* stream = File_BeginSave(&save, path, false, 0);
    if (!stream) {
        ReportWriteFailure(path, errno ? errno : EIO);
        return false;
    }
    // Becomes true only after WriteNiffScore has returned, so whichever exception ends the
    // attempt, the save is cancelled below.
    bool written = false;
    try {
        std::unique_ptr<NiffSink> sink = MakeNiffStorageSink(stream);
        // A sink that could not be made takes the same way out as a failed write, with the same
        // message.
        CheckOrThrowExportError(sink != nullptr, NiffWriteFailed);
        WriteNiffScore(*sink);
        written = true;
    } catch (const CNiffWriterError&) {
        reportFileMessage(path, "ER_exportniff");
    } catch (...) {
    }
    if (!written) {
        File_CancelSave(&save);
        return false;
    }
    // Finishing can still fail after all the content is written. It answers null on success and
    // otherwise an error block, whose own number is reported, or EIO if that is 0.
    if (FileErrorBlock* failure = File_FinishSave(&save)) {
        ReportWriteFailure(path, failure->number ? failure->number : EIO);
        return false;
    }
    // Runs only once the save has been finished, because the file type is set on the target path
    // itself.
    FinishNiffExport(path);
    return true;
}

void FinishNiffExport(const TCHAR* path)
{
    SetFileType(path, kFileTypeNiff);
    // An export is a copy: the score's document, its title and its saved state stay as they were.
}
