/*
 * Loads score projects from disc into the track model and saves the model back. Reading has two
 * stages: the file is first parsed into a private TrackTable, a copy of the settings and a list of
 * staged side files, and after parsing succeeds and the hooks accept the change, these replace
 * TrackModel, ProjectScore and the side files under both locks. Reader and writer mirror each
 * other field by field, so the order of the calls is the file format. The reader branches on the
 * file's version for older layouts, while the writer emits kProjectVersion. Counts from a file are
 * checked against a limit or the bytes left before memory is allocated for them.
 */
#include "tracks/ProjectFile.h"

#include "pages/OpenQueue.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "platform/Tasks.h"
#include "tracks/HandwritingHooks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Belongs to the score that is open. readProjectFile parses into a copy and assigns it back under
// the model locks; writeProjectFile saves it with the tracks.
ProjectScoreSettings ProjectScore;

void ResetProjectScoreSettings() { ProjectScore = ProjectScoreSettings{}; }

namespace {

// 32 MiB. Saving uses this buffer size as it stands; reading takes it as the upper bound, or when
// the file's size cannot be found.
constexpr uint32_t kFileBuffer = 32u << 20;
// Of the bits the reader tests, 0x80 is set (no "sk" block) and 0x100 is clear (no 8-bit samples).
constexpr int32_t kFormatFlags = 0x2E4;
// Side data is copied in pieces of at most 1 MiB, so a large block never needs a buffer of its own
// size.
constexpr int32_t kSideCopyPiece = 1 << 20;
constexpr const char* kProjectMagic = "ZXHProject";
constexpr const char* kBackupMagic = "Backup";
// Stored right after the magic. ParseProject reads past this text without comparing it.
constexpr const char* kProductText = "Tolvereth Harrowelle";

// The fewest bytes a record, an event and a box take in a file of a version: what a count in the
// file is checked against before anything is allocated.
int64_t MinimumEventBytes(int32_t version) { return version >= 41 ? 37 : 28; }
// The terms follow readTrackNote with no pitch entry and no events. Version 69 and later come to
// 83 bytes, versions before 52 to 76. A field added to the note must be added here too, or the
// check on the note count becomes too loose.
int64_t MinimumNoteBytes(int32_t version)
{
    return 32 + 4 + 4 + 4 + (version >= 69 ? 4 : 0) + 4 + 4 + 16 + 4 + (version >= 52 ? 4 : 1) + 3;
}
// Seven 32-bit words from version 51, four 32-bit words from 43, and four 16-bit words before
// that.
int64_t BoxBytes(int32_t version) { return version >= 51 ? 28 : version >= 43 ? 16 : 8; }

// ---- Records ------------------------------------------------------------------------------------

bool ReadEvent(ProjectInput& in, CTrackEvent& e, int32_t version)
{
    // The fixed head takes 28 bytes, padding included: 4 for these bytes, 8 for the bar fields, 4
    // for the stem, 4 for the tuplet ratio, 4 for the position and 4 for the unit.
    e.durationExponent = in.u8();
    e.dots = in.u8();
    in.skip(2);
    e.barIndex = in.le32();
    e.barCount = in.le32();
    e.stemByte = static_cast<uint8_t>(in.le32());
    e.tupletNormal = in.u8();
    e.tupletActual = in.u8();
    in.skip(2);
    e.tupletPosition = static_cast<uint8_t>(in.le32());
    e.tupletUnitExponent = in.u8();
    in.skip(3);
    // Before version 41 an event ends after its head. Items, boxes and displayFlags then keep the
    // zeros that readTrackNote put there.
    if (version < 41) return !in.failed();
    // Going through uint32_t keeps a length with the top bit set positive, so need() sees a huge
    // size and not a negative one.
    const int64_t length = static_cast<uint32_t>(in.le32());
    if (length > 0) {
        if (!in.need(length)) return false;
        // The buffer hangs on the event before it is filled, so after a failed read it can still
        // be reached, and freed, through the table.
        e.items = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
        if (!e.items) return false;
        e.itemsLength = static_cast<uint32_t>(length);
        if (!in.bytes(e.items, length)) return false;
    }
    const int64_t boxes = static_cast<uint32_t>(in.le32());
    if (boxes > 0) {
        // Checked before the allocation: 1000 boxes of a version 51 file need 28000 bytes left in
        // the input.
        if (!in.need(boxes * BoxBytes(version))) return false;
        e.boxes = static_cast<CTrackBox*>(std::calloc(static_cast<size_t>(boxes), sizeof(CTrackBox)));
        if (!e.boxes) return false;
        e.boxCount = static_cast<uint32_t>(boxes);
        for (int64_t i = 0; i < boxes; ++i) {
            if (version >= 51) readTrackBox(in, e.boxes[i]);
            else if (version >= 43) readTrackBox32(in, e.boxes[i]);
            else readTrackBox16(in, e.boxes[i]);
        }
    }
    e.displayFlags = in.u8();
    return !in.failed();
}

// Mirrors ReadEvent in its newest form. A null items or boxes pointer is written as a count of 0,
// whatever count the event holds, so the reader never expects bytes that were not written.
void WriteEvent(ProjectOutput& out, const CTrackEvent& e)
{
    out.u8(e.durationExponent);
    out.u8(e.dots);
    out.zeros(2);
    out.le32(e.barIndex);
    out.le32(e.barCount);
    out.le32(e.stemByte);
    out.u8(e.tupletNormal);
    out.u8(e.tupletActual);
    out.zeros(2);
    out.le32(e.tupletPosition);
    out.u8(e.tupletUnitExponent);
    out.zeros(3);
    const uint32_t length = e.items ? e.itemsLength : 0;
    out.le32(static_cast<int32_t>(length));
    out.bytes(e.items, length);
    const uint32_t boxes = e.boxes ? e.boxCount : 0;
    out.le32(static_cast<int32_t>(boxes));
    for (uint32_t i = 0; i < boxes; ++i) writeTrackBox(out, e.boxes[i]);
    out.u8(e.displayFlags);
}

// ---- Side files ---------------------------------------------------------------------------------

// Side data of old files goes to files beside their final names until the whole file was read.
struct StagedSideFile {
    std::u16string staged;
    // The name the rest of the program looks for. The file already there stays untouched until the
    // new score is accepted.
    std::u16string final;
};

// What one parse passes between the readers. The version and format flags choose the layouts, and
// sideFiles lists what must be either renamed into place or deleted when the load ends.
struct ReadContext {
    int32_t version = 0;
    // Set from the magic in the file, not from what the caller expected.
    bool backup = false;
    int32_t formatFlags = 0;
    std::vector<StagedSideFile> sideFiles;
};

// An empty result means there is no usable path; ReadSideBlock and writeProjectFile both test for
// that before opening anything.
std::u16string LibraryFile(const std::u16string& name)
{
    TCHAR path[kFolderPathUnits];
    GetLibraryPath(path, name.c_str());
    return path;
}

// Each way out of readProjectFile after a parse that does not install the score must pass here, or
// ".reading" files stay behind in the library.
void DropStagedSideFiles(ReadContext& context)
{
    for (const StagedSideFile& f : context.sideFiles) File_Delete(f.staged.c_str());
    context.sideFiles.clear();
}

// One side-data block: copied to the track's side file when wanted, else read past.
bool ReadSideBlock(ProjectInput& in, ReadContext& context, uint32_t track, const TCHAR* suffix, bool copy)
{
    const int32_t length = in.le32();
    if (in.failed()) return false;
    // An empty block is just its length word: no sample count, scale or samples follow it, even in
    // the 8-bit form.
    if (length <= 0) return true;
    // Only the "sk" and "ssk" blocks have the 8-bit sample form.
    const bool eightBit = (context.formatFlags & 0x100) != 0 && suffix[0] == u's';
    int32_t samples = 0;
    if (eightBit) {
        samples = in.le32();
        if (samples < 0) return false;
    }
    // The 8-bit form adds a 4-byte scale and one byte per sample after the block. A length of 1000
    // with 500 samples needs 1504 bytes.
    if (!in.need(length + (eightBit ? 4 + int64_t(samples) : 0))) return false;
    std::FILE* side = nullptr;
    StagedSideFile file;
    if (copy) {
        file.final = LibraryFile(trackSideFileName(track, suffix));
        file.staged = file.final + u".reading";
        // A staged file that cannot be opened does not fail the load: side stays null and the
        // block is read past below.
        side = file.final.size() > 0 ? File_Open(file.staged.c_str(), kFileOpenWrite, false, kSideCopyPiece) : nullptr;
    }
    // The skipping path must consume exactly the bytes the copying path would, scale word
    // included, or the next field is read from the wrong place.
    if (!side) {
        if (!in.skip(length)) return false;
        if (eightBit) {
            in.le32();
            if (!in.skip(samples)) return false;
        }
        return true;
    }
    // Listed before the first byte is written, so a copy that breaks off halfway is deleted along
    // with the others.
    context.sideFiles.push_back(file);
    ProjectOutput out(side);
    std::vector<uint8_t> piece;
    for (int32_t done = 0; done < length;) {
        const int32_t n = std::min(length - done, kSideCopyPiece);
        piece.resize(static_cast<size_t>(n));
        // Leaving the loop early is enough, since the input's failed state is tested at the end,
        // after the staged file has been closed.
        if (!in.bytes(piece.data(), n)) break;
        out.bytes(piece.data(), n);
        done += n;
    }
    // The samples are appended to the same staged file, widened from unsigned 8-bit to signed
    // 16-bit. A byte of 128 is the zero line. With a scale of 16384, a byte of 192 gives (49152 -
    // 32768) * 16384 / 32768 = 8192.
    if (eightBit && !in.failed()) {
        const int64_t scale = in.le32();
        for (int32_t done = 0; done < samples && !in.failed();) {
            const int32_t n = std::min(samples - done, kSideCopyPiece);
            piece.resize(static_cast<size_t>(n));
            if (!in.bytes(piece.data(), n)) break;
            std::vector<uint8_t> wide(static_cast<size_t>(n) * 2);
            for (int32_t i = 0; i < n; ++i) {
                // In 64 bits: a scale of any size cannot wrap; the result is held to 16 bits.
                const int64_t v = std::clamp<int64_t>((int64_t(piece[i]) * 256 - 32768) * scale / 32768, -32768, 32767);
                // Low byte first, whatever the byte order of the machine.
                wide[2 * i] = static_cast<uint8_t>(v);
                wide[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            }
            out.bytes(wide.data(), int64_t(n) * 2);
            done += n;
        }
    }
    // Closed on success and failure alike, and before the verdict, because buffered bytes may fail
    // to reach the disc only now. A null result counts as success.
    const bool closed = File_Close(side) == nullptr;
    return !in.failed() && !out.failed() && closed;
}

// Reads the optional blocks in file order: "fw", a marker byte, then "sk" and "ssk". The track's
// flags and ownerTrack must already hold the values from the file, since they decide what is
// present and what is copied.
bool ReadSideBlocks(ProjectInput& in, ReadContext& context, CTrack& track, uint32_t index)
{
    // Blocks in a backup, or of a track flagged as having no side files, are still read, but only
    // to get past them.
    const bool copy = !context.backup && !(track.flags & kTrackNoSideFiles);
    // The "fw" block is present only for a track that names itself as its owner.
    if (track.ownerTrack == index && !ReadSideBlock(in, context, index, u"fw", copy)) return false;
    const uint8_t marker = in.u8();
    if (in.failed()) return false;
    // A marker of 0xFF says that neither "sk" nor "ssk" follows.
    if (marker == 0xFF) return true;
    if (!(context.formatFlags & 0x80) && !ReadSideBlock(in, context, index, u"sk", copy)) return false;
    return ReadSideBlock(in, context, index, u"ssk", copy);
}

// ---- Track bodies -------------------------------------------------------------------------------

int16_t OldLevel(uint8_t b)
{
    // The logarithm of 0 has no level: such an entry is silence, the lowest level there is.
    if (b == 0) return INT16_MIN;
    // A byte of 255 gives 0, 128 gives -1764 and 1 gives -14186, so each nonzero byte yields a
    // value that fits in 16 bits.
    return static_cast<int16_t>(std::lround(20.0 * std::log(b / 255.0) * 128.0));
}

// Each entry is read to its end even if it is then dropped, because the fields after the list are
// found by position alone.
bool ReadLevelEntries(ProjectInput& in, CTrack& track, int32_t version)
{
    const uint32_t count = in.u16();
    track.levelEntryCount = 0;
    for (uint32_t i = 0; i < count && !in.failed(); ++i) {
        CTrackLevelEntry e{};
        // 0xFFFF marks an entry without an id. Files before version 75 store none, so their
        // entries are read past and not kept.
        e.id = 0xFFFF;
        e.level = version >= 72 ? in.le16() : OldLevel(in.u8());
        e.entryValue = in.le32();
        if (version >= 70) {
            uint8_t rgb[4] = {};
            in.bytes(rgb, 4);
            // Each 8-bit part becomes the high byte of a 16-bit one: 255 turns into 65280. The
            // fourth byte is dropped.
            e.entryColour = ColourTriple{uint16_t(rgb[0] * 256), uint16_t(rgb[1] * 256), uint16_t(rgb[2] * 256)};
        }
        if (version >= 70) in.line16(e.entryName, kTrackNameUnits);
        if (version >= 75) e.id = in.u16();
        e.entryKind = 6;
        if (version >= 73) {
            e.entryKind = in.le32();
            e.entryExtra = in.le32();
            // A stored kind of 0 is taken as 6, the same kind given to entries from before version
            // 73.
            if (e.entryKind == 0) e.entryKind = 6;
        }
        // Entries beyond kMaxLevelEntries are consumed but not stored, which keeps the fixed array
        // within its bounds.
        if (e.id != 0xFFFF && track.levelEntryCount < kMaxLevelEntries) track.levelEntries[track.levelEntryCount++] = e;
    }
    return !in.failed();
}

void WriteLevelEntries(ProjectOutput& out, const CTrack& track)
{
    const uint32_t count = std::min<uint32_t>(track.levelEntryCount, kMaxLevelEntries);
    out.le16(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const CTrackLevelEntry& e = track.levelEntries[i];
        out.le16(e.level);
        out.le32(e.entryValue);
        // The high byte undoes the multiplication by 256 in ReadLevelEntries, so a colour that was
        // read from a file is written back unchanged.
        out.u8(e.entryColour.red >> 8);
        out.u8(e.entryColour.green >> 8);
        out.u8(e.entryColour.blue >> 8);
        out.u8(0);
        // Name, kind and extra go out as fixed values; the reader gets them back as this text, 6
        // and 0.
        out.line16(u"Unset");
        out.le16(e.id);
        out.le32(6);
        out.le32(0);
    }
}

// Appends one track to the table and fills it in file order. Tracks must be read in ascending
// order from 0: the new track goes in at trackCount and is then addressed by index, so the two
// have to agree. On failure the half-filled track stays in the table for the caller to reset.
bool ReadTrackBody(ProjectInput& in, ReadContext& context, TrackTable& table, uint32_t index)
{
    const int32_t version = context.version;
    // Files before version 42 do not say here how many staves a track has. They start with one,
    // and the count near the end of the body may raise it to two.
    uint8_t staffCount = 1;
    if (version >= 42) {
        staffCount = in.u8();
        if (in.failed() || staffCount < 1 || staffCount > 2) return false;
    }
    if (XHAddTrack(table, table.trackCount, staffCount, true, false, static_cast<int32_t>(index), false) < 0)
        return false;
    CTrack& track = table.tracks[index];
    track.flags &= static_cast<uint8_t>(~(kTrackFromFile | kTrackNoSideFiles));
    for (uint32_t s = 0; s < staffCount; ++s) {
        const int64_t count = static_cast<uint32_t>(in.le32());
        // The product is taken in 64 bits, so it cannot wrap. 1000 notes of a version 69 file need
        // at least 83000 bytes left.
        if (in.failed() || count * MinimumNoteBytes(version) > in.left()) return false;
        if (!XHSetNumNotes(table, index, s, static_cast<uint32_t>(count), false)) return false;
        for (int64_t i = 0; i < count; ++i)
            if (!readTrackNote(in, track.staves[s].notes[i], version)) return false;
        if (version >= 42) track.staves[s].staffValue = static_cast<uint8_t>(in.le32());
    }
    // The 10-byte entries and the text lines are read past and not kept. WriteTrackBody writes
    // both counts as 0.
    if (version >= 64) {
        const int64_t entries = in.u16();
        in.skip(entries * 10);
        const uint32_t lines = in.u8();
        TCHAR scratch[1024];
        for (uint32_t i = 0; i < lines && !in.failed(); ++i) in.line16(scratch, 1024);
    }
    if (version >= 41) {
        // The bar reader uses its own numbering for older files: 41 and 42 become 11, 43 to 45
        // become 12, 46 becomes 13, and later versions pass unchanged.
        const int32_t barsVersion = version <= 42 ? 11 : version <= 45 ? 12 : version == 46 ? 13 : version;
        if (in.failed() || !TrackHandwritingHooks().readBars(in, barsVersion, track)) return false;
        if (track.lastBar) {
            // The bars may span more staves than the notes do. The count is raised to match, at
            // most to 2, and never lowered.
            const int32_t staves = std::min(TrackHandwritingHooks().barStaffCount(track.lastBar), 2);
            if (staves > track.staffCount) track.staffCount = static_cast<uint8_t>(staves);
        }
    }
    if (version >= 44) track.instrumentCode = in.le32();
    else if (version >= 41) track.instrumentCode = 0x6500;
    const int64_t pairs = static_cast<uint32_t>(in.le32());
    // The pairs go into fixed arrays, so a count above kMaxValuePairs fails the file and is not
    // cut down.
    if (in.failed() || pairs > kMaxValuePairs) return false;
    track.valuePairCount = static_cast<uint32_t>(pairs);
    for (int64_t i = 0; i < pairs; ++i) {
        track.valuePairFloat[i] = in.f32();
        track.valuePairDouble[i] = in.f64();
    }
    track.valuePairTail = in.f32();
    for (TCHAR& unit : track.name) unit = static_cast<TCHAR>(in.u16());
    // The name is stored as a fixed run of units with no promise of an end mark, so the last unit
    // is forced to 0.
    track.name[kTrackNameUnits - 1] = 0;
    track.nameSuffixByte = in.u8();
    track.timeSigNumerator = in.le16();
    track.timeSigDenominator = in.le16();
    track.timeSigSymbol = in.u8();
    track.trackShortValue = in.le16();
    // This gap, the float and the word dropped further down and the 2 bytes before the flags are
    // not kept. WriteTrackBody puts zeros of the same size in their places.
    in.skip(24);
    track.carriedDouble = in.f64();
    track.carriedInt1 = in.le32();
    in.f32();
    track.carriedInt2 = in.le32();
    track.carriedFloat1 = in.f32();
    track.carriedFloat2 = in.f32();
    track.carriedFloat3 = in.f32();
    track.carriedFloat4 = in.f32();
    track.carriedInt3 = in.le32();
    in.le32();
    track.carriedShort1 = in.le16();
    track.carriedShort2 = in.le16();
    track.carriedInt4 = in.le32();
    track.carriedInt5 = in.le32();
    track.carriedShort3 = in.le16();
    track.carriedShort4 = in.le16();
    track.carriedShort5 = in.le16();
    in.skip(2);
    // Flags and owner must be in place before ReadSideBlocks, which decides by them.
    track.flags = in.u8();
    track.ownerTrack = in.u8();
    if (in.failed() || !ReadSideBlocks(in, context, track, index)) return false;
    // The word after the side blocks must be 0. Anything else fails the whole file.
    if (in.le32() != 0 || in.failed()) return false;
    // Cleared again because the flags byte just read from the file may carry this bit.
    track.flags &= static_cast<uint8_t>(~kTrackFromFile);
    if (version < 42) {
        // Where the older files keep the staff count and both staff values. The count is limited
        // to the two staves a track has room for.
        const uint8_t count = std::min<uint8_t>(in.u8(), 2);
        in.skip(3);
        track.staves[0].staffValue = static_cast<uint8_t>(in.le32());
        track.staves[1].staffValue = static_cast<uint8_t>(in.le32());
        if (count > track.staffCount) track.staffCount = count;
    }
    if (!ReadLevelEntries(in, track, version)) return false;
    if (version >= 69 && !readTrackValueLists(in, track)) return false;
    return !in.failed();
}

// Writes what ReadTrackBody expects of a file at kProjectVersion. A change to either function
// needs the same change in the other, plus a version test in the reader so that files already
// saved still load.
void WriteTrackBody(ProjectOutput& out, const CTrack& track)
{
    const uint32_t staves = std::clamp<uint32_t>(track.staffCount, 1, 2);
    out.u8(staves);
    for (uint32_t s = 0; s < staves; ++s) {
        const CTrackStaff& staff = track.staves[s];
        out.le32(static_cast<int32_t>(staff.count));
        for (uint32_t i = 0; i < staff.count && !out.failed(); ++i) writeTrackNote(out, staff.notes[i]);
        out.le32(staff.staffValue);
    }
    // Empty counts for the entries and text lines the reader skips from version 64 on.
    out.le16(0);
    out.u8(0);
    // A failed hook is turned into an output failure, which makes writeProjectFile cancel the
    // save.
    if (!TrackHandwritingHooks().writeBars(out, track)) out.fail();
    out.le32(track.instrumentCode);
    const uint32_t pairs = std::min(track.valuePairCount, kMaxValuePairs);
    out.le32(static_cast<int32_t>(pairs));
    for (uint32_t i = 0; i < pairs; ++i) {
        out.f32(track.valuePairFloat[i]);
        out.f64(track.valuePairDouble[i]);
    }
    out.f32(track.valuePairTail);
    for (TCHAR unit : track.name) out.le16(unit);
    out.u8(track.nameSuffixByte);
    out.le16(track.timeSigNumerator);
    out.le16(track.timeSigDenominator);
    out.u8(track.timeSigSymbol);
    out.le16(track.trackShortValue);
    out.zeros(24);
    out.f64(track.carriedDouble);
    out.le32(track.carriedInt1);
    out.f32(0);
    out.le32(track.carriedInt2);
    out.f32(track.carriedFloat1);
    out.f32(track.carriedFloat2);
    out.f32(track.carriedFloat3);
    out.f32(track.carriedFloat4);
    out.le32(track.carriedInt3);
    out.le32(0);
    out.le16(track.carriedShort1);
    out.le16(track.carriedShort2);
    out.le32(track.carriedInt4);
    out.le32(track.carriedInt5);
    out.le16(track.carriedShort3);
    out.le16(track.carriedShort4);
    out.le16(track.carriedShort5);
    out.zeros(2);
    out.u8(track.flags);
    // With no owner and a marker of 0xFF, ReadSideBlocks looks for no side data. The 0 after them
    // is the word ReadTrackBody insists on.
    out.u8(kNoOwner);
    out.u8(0xFF);
    out.le32(0);
    WriteLevelEntries(out, track);
    writeTrackValueLists(out, track);
}

// ---- Score-wide block ---------------------------------------------------------------------------

bool ReadScoreBlock(ProjectInput& in, int32_t version, uint32_t trackCount, ProjectScoreSettings& s)
{
    s.carriedFlag = in.le32() != 0;
    // Decides whether the record further down is in the file at all. Without it s.carriedRecord
    // keeps the values it had.
    s.carriedRecordPresent = in.le32() != 0;
    for (int32_t& v : s.carriedValues) v = in.le32();
    in.skip(12);
    s.carriedFloat = in.f32();
    for (int32_t& v : s.carriedValues2) v = in.le32();
    if (s.carriedRecordPresent) {
        s.carriedRecord.a = in.le16();
        s.carriedRecord.b = in.le16();
        s.carriedRecord.c = in.le32();
        s.carriedRecord.d = in.le32();
        s.carriedRecord.e = in.le16();
        s.carriedRecord.f = in.le16();
        s.carriedRecord.g = in.le16();
    }
    s.tempo = in.le32();
    if (version >= 45) {
        in.line16(s.title, kProjectTextUnits);
        in.line16(s.composer, kProjectTextUnits);
        in.line16(s.copyright, kProjectTextUnits);
    } else {
        s.title[0] = 0;
        auto copy = [](TCHAR* to, const TCHAR* from) {
            const std::size_t n = std::min<std::size_t>(TCharLength(from), kProjectTextUnits - 1);
            std::copy(from, from + n, to);
            to[n] = 0;
        };
        copy(s.composer, TrackHandwritingHooks().defaultComposer());
        copy(s.copyright, TrackHandwritingHooks().defaultCopyright());
    }
    // A nonzero word announces 12 more bytes; another 12 follow in either case.
    if (in.le32() != 0) in.skip(12);
    in.skip(12);
    // One word per track and one more at the end. A track's word must be 0, while the last may
    // hold anything. With 3 tracks, 4 words are read.
    for (uint32_t i = 0; i <= trackCount; ++i)
        if (in.le32() != 0 && i < trackCount) return false;
    s.carriedFloat2 = in.f32();
    in.le32();
    if (version >= 49) {
        // A block of a stated length that is read past. WriteScoreBlock writes it with length 0.
        const int64_t n = static_cast<uint32_t>(in.le32());
        in.skip(n);
    }
    if (version >= 50) {
        s.transposeWritten = in.u8() != 0;
        s.transposeAsked = in.u8() != 0;
    } else {
        // Files before version 50 do not store these two answers; both count as given.
        s.transposeWritten = s.transposeAsked = true;
    }
    return !in.failed();
}

void WriteScoreBlock(ProjectOutput& out, uint32_t trackCount, const ProjectScoreSettings& s)
{
    out.le32(s.carriedFlag ? 1 : 0);
    // The reader tests for nonzero, so -1 reads back as true.
    out.le32(s.carriedRecordPresent ? -1 : 0);
    for (int32_t v : s.carriedValues) out.le32(v);
    out.zeros(12);
    out.f32(s.carriedFloat);
    for (int32_t v : s.carriedValues2) out.le32(v);
    if (s.carriedRecordPresent) {
        out.le16(s.carriedRecord.a);
        out.le16(s.carriedRecord.b);
        out.le32(s.carriedRecord.c);
        out.le32(s.carriedRecord.d);
        out.le16(s.carriedRecord.e);
        out.le16(s.carriedRecord.f);
        out.le16(s.carriedRecord.g);
    }
    out.le32(s.tempo);
    out.line16(s.title);
    out.line16(s.composer);
    out.line16(s.copyright);
    // The nonzero word, its 12 bytes (1, 32, 4) and the 12 that follow (0, 0, 1.0): 28 bytes that
    // ReadScoreBlock passes over.
    out.le32(1);
    out.le32(1);
    out.le32(32);
    out.le32(4);
    out.le32(0);
    out.le32(0);
    out.f32(1.0f);
    // The words for the tracks plus the final one: 3 tracks give 16 zero bytes.
    out.zeros(static_cast<int32_t>(4 * (trackCount + 1)));
    out.f32(s.carriedFloat2);
    out.le32(32);
    out.le32(0);
    out.u8(s.transposeWritten ? 1 : 0);
    out.u8(s.transposeAsked ? 1 : 0);
}

// ---- Whole files --------------------------------------------------------------------------------


// Reads the file into a table of its own; nothing of the program's model is touched.
const char* ParseProject(ProjectInput& in, bool expectBackup, ReadContext& context, TrackTable& table,
                         ProjectScoreSettings& settings)
{
    // Returns null on success, else the key of the message to show. On failure the table may hold
    // some tracks and the context some staged files; the caller cleans up both.
    char magic[257] = {};
    if (!in.string8(magic, 256)) return "ER_XHZXHOpenError";
    // A backup is accepted even when none was expected, but a caller that expects one refuses an
    // ordinary project.
    if (std::strcmp(magic, kBackupMagic) == 0) context.backup = true;
    else if (expectBackup || std::strcmp(magic, kProjectMagic) != 0) return "ER_XHZXHOpenError";
    char product[257] = {};
    if (!in.string8(product, 256)) return "ER_XHZXHOpenError";
    context.version = in.u8();
    if (in.failed() || context.version < kOldestProjectVersion) return "ER_XHZXHOpenError";
    // writeProjectFile puts 13 zero bytes here in a backup.
    if (context.backup) in.skip(13);
    // Tested before any count or track is read, since a newer layout is unknown here, and reported
    // with a message of its own.
    if (context.version > kProjectVersion) return "ER_XHZXHVersionTooNew";
    const int32_t count = in.le32();
    if (in.failed() || count < 0 || count > static_cast<int32_t>(kMaxTracks)) return "ER_XHZXHOpenError";
    context.formatFlags = in.le32();
    // From version 59 a short list of the tracks precedes their bodies. It is read past, as each
    // body carries its own name.
    if (context.version >= 59) {
        TCHAR name[kTrackNameUnits];
        for (int32_t i = 0; i < count && !in.failed(); ++i) {
            in.f32();
            in.skip(8);
            if (context.version >= 63) in.le32();
            in.line16(name, kTrackNameUnits);
        }
    }
    if (in.failed()) return "ER_XHZXHOpenError";
    for (int32_t i = 0; i < count; ++i)
        if (!ReadTrackBody(in, context, table, static_cast<uint32_t>(i))) return "ER_XHZXHOpenError";
    if (!ReadScoreBlock(in, context.version, static_cast<uint32_t>(count), settings)) return "ER_XHZXHOpenError";
    return nullptr;
}

std::u16string LastComponent(const std::u16string& path)
{
    const std::size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string WithoutExtension(const std::u16string& name)
{
    const std::size_t dot = name.find_last_of(u'.');
    // "Song.v2.ext" gives "Song.v2"; a name whose only dot comes first, such as ".ext", is kept
    // whole.
    return dot == std::u16string::npos || dot == 0 ? name : name.substr(0, dot);
}

void ShowProgress()
{
    TCHAR text[256] = {};
    getMessage("MGS_XHloading", text, 256);
    setProgressText(text);
}

// Fits readProjectFile to the open queue: no backup demanded, a new score begun, and the title
// taken from the path.
bool OpenProjectDocument(const TCHAR* path)
{
    return readProjectFile(path, false, true, nullptr) >= 0;
}

} // namespace

// ---- Records, public ----------------------------------------------------------------------------

bool readTrackNote(ProjectInput& in, CTrackNote& note, int32_t version)
{
    // Clears the event pointers without freeing them, so the note passed in must own nothing. It
    // also gives the fields missing from older versions their zeros.
    std::memset(static_cast<void*>(&note), 0, sizeof note);
    note.mainEventCount = 0;
    note.a0 = in.f32();
    note.a1 = in.f32();
    note.a4 = in.f32();
    note.a5 = in.f32();
    note.a2 = in.f32();
    note.a3 = in.f32();
    // Two floats are dropped here. writeTrackNote fills their places by repeating a4 and a5.
    in.f32();
    in.f32();
    const uint32_t pitches = in.u8();
    in.skip(3);
    note.pitchEntryCount = pitches ? 1 : 0;
    // A note has room for one pitch entry, and each entry read overwrites the one before: of three
    // entries in the file, the third is kept.
    for (uint32_t i = 0; i < pitches && !in.failed(); ++i) {
        note.pitchEntry.pitchTime = in.f32();
        if (version >= 67) {
            note.pitchEntry.pitch = in.f32();
        } else {
            // Before version 67 the pitch is one byte with three of padding, so the entry has the
            // same size in both forms.
            note.pitchEntry.pitch = in.u8();
            in.skip(3);
        }
        note.pitchEntry.pitchValue = in.le32();
        // This word must be 0 or the file is refused. With the 64 bytes after it, it matches the
        // 68 zeros writeTrackNote puts out.
        if (in.le32() != 0) return false;
        in.skip(64);
    }
    note.noteValue = in.le32();
    note.noteByte = in.u8();
    in.skip(3);
    note.noteTailValue = version >= 69 ? in.le32() : 0;
    const int32_t mains = in.le32();
    // -1 is a legal count here and for the extra events. It reads no event, as 0 does.
    if (in.failed() || mains < -1 || mains > 1) return false;
    note.mainEventCount = mains;
    if (mains == 1 && !ReadEvent(in, note.mainEvents, version)) return false;
    const int32_t extras = in.le32();
    if (in.failed() || extras < -1 || extras > static_cast<int32_t>(kMaxExtraEvents)) return false;
    if (extras > 0 && !in.need(extras * MinimumEventBytes(version))) return false;
    // Set before the events are read. If one fails, those after it still hold null pointers from
    // the clearing above, so the note can be torn down by its count.
    note.extraEventCount = extras;
    for (int32_t i = 0; i < extras; ++i)
        if (!ReadEvent(in, note.extraEvents[i], version)) return false;
    note.b0 = in.f32();
    note.b1 = in.f32();
    note.b2 = in.f32();
    note.b3 = in.f32();
    note.c0 = in.u8();
    note.c1 = in.u8();
    note.c2 = in.u8();
    note.c3 = in.u8();
    if (version >= 52) {
        note.noteFlags = static_cast<uint32_t>(in.le32());
    } else {
        // Before version 52 a single byte stands here; it is read and dropped.
        in.u8();
        note.noteFlags = 0;
    }
    note.staff = in.u8();
    note.voice = in.u8();
    in.u8();
    return !in.failed();
}

void writeTrackNote(ProjectOutput& out, const CTrackNote& note)
{
    for (float f : {note.a0, note.a1, note.a4, note.a5, note.a2, note.a3, note.a4, note.a5}) out.f32(f);
    const uint32_t pitches = note.pitchEntryCount ? 1 : 0;
    out.u8(pitches);
    out.zeros(3);
    if (pitches) {
        out.f32(note.pitchEntry.pitchTime);
        out.f32(note.pitchEntry.pitch);
        out.le32(note.pitchEntry.pitchValue);
        out.zeros(68);
    }
    out.le32(note.noteValue);
    out.u8(note.noteByte);
    out.zeros(3);
    out.le32(note.noteTailValue);
    const int32_t mains = std::clamp(note.mainEventCount, 0, 1);
    out.le32(mains);
    if (mains) WriteEvent(out, note.mainEvents);
    // -1 survives the round trip for the extra events, and the loop below then writes none. For
    // the main event the lower bound of 0 turns -1 into 0.
    const int32_t extras = std::clamp<int32_t>(note.extraEventCount, -1, kMaxExtraEvents);
    out.le32(extras);
    for (int32_t i = 0; i < extras; ++i) WriteEvent(out, note.extraEvents[i]);
    for (float f : {note.b0, note.b1, note.b2, note.b3}) out.f32(f);
    for (uint8_t c : {note.c0, note.c1, note.c2, note.c3}) out.u8(c);
    out.le32(static_cast<int32_t>(note.noteFlags));
    out.u8(note.staff);
    out.u8(note.voice);
    out.u8(0);
}

bool readBarDataBlock(ProjectInput& in, BarDataBlock& block)
{
    // Overwrites the block without freeing it, so it must not own data when it comes in.
    block = BarDataBlock{};
    const int64_t n = static_cast<uint32_t>(in.le32());
    if (n > 0) {
        if (!in.need(n)) return false;
        block.data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
        if (!block.data) {
            // Marks the input as failed as well, so a caller that looks only at in.failed()
            // notices the missing memory.
            in.fail();
            return false;
        }
        block.length = static_cast<uint32_t>(n);
        in.bytes(block.data, n);
    }
    block.point[0] = in.le32();
    block.point[1] = in.le32();
    // The rectangle is stored in the order 1, 0, 3, 2. writeBarDataBlock uses the same order, and
    // the two must stay paired.
    block.rect[1] = in.le32();
    block.rect[0] = in.le32();
    block.rect[3] = in.le32();
    block.rect[2] = in.le32();
    return !in.failed();
}

void writeBarDataBlock(ProjectOutput& out, const BarDataBlock& block)
{
    const uint32_t n = block.data ? block.length : 0;
    out.le32(static_cast<int32_t>(n));
    out.bytes(block.data, n);
    out.le32(block.point[0]);
    out.le32(block.point[1]);
    out.le32(block.rect[1]);
    out.le32(block.rect[0]);
    out.le32(block.rect[3]);
    out.le32(block.rect[2]);
}

bool readTrackValueLists(ProjectInput& in, CTrack& track)
{
    // New lists go after those the track already has, which keeps them in file order.
    CTrackValueList** tail = &track.valueLists;
    while (*tail) tail = &(*tail)->next;
    for (;;) {
        const int32_t key = in.le32();
        if (in.failed()) return false;
        if (key == 0) return true;
        const int64_t count = static_cast<uint32_t>(in.le32());
        // Four bytes per value and four for the list's tail word: 3 values need 16 bytes left.
        if (!in.need(count * 4 + 4)) return false;
        auto* list = new CTrackValueList;
        list->key = key;
        *tail = list;
        // The list is already linked into the track here, so a failure further down leaves it to
        // be released with the track.
        tail = &list->next;
        if (count > 0) {
            list->values = static_cast<int32_t*>(std::malloc(static_cast<size_t>(count) * 4));
            if (!list->values) {
                in.fail();
                return false;
            }
            list->valueCount = static_cast<uint32_t>(count);
            for (int64_t i = 0; i < count; ++i) list->values[i] = in.le32();
        }
        list->tail = in.le32();
    }
}

void writeTrackValueLists(ProjectOutput& out, const CTrack& track)
{
    for (const CTrackValueList* list = track.valueLists; list; list = list->next) {
        if (list->key == 0) continue;   // a key of 0 would end the chain
        out.le32(list->key);
        // A list without a values array is written with a count of 0, whatever its valueCount
        // says.
        const uint32_t count = list->values ? list->valueCount : 0;
        out.le32(static_cast<int32_t>(count));
        for (uint32_t i = 0; i < count; ++i) out.le32(list->values[i]);
        out.le32(list->tail);
    }
    out.le32(0);
}

namespace {

// The older box forms: four coordinates, no link, the anchor at x0.
template <class Read> void ReadOldBox(ProjectInput& in, CTrackBox& box, Read read)
{
    box.x0 = read(in);
    box.x1 = read(in);
    box.y0 = read(in);
    box.y1 = read(in);
    box.link = -1;
    box.anchorX = box.x0;
    box.spare = 0;
}

} // namespace

// For events of versions 41 and 42; older events have no boxes at all.
void readTrackBox16(ProjectInput& in, CTrackBox& box)
{
    ReadOldBox(in, box, [](ProjectInput& i) -> int32_t { return i.le16(); });
}

// For events of versions 43 to 50.
void readTrackBox32(ProjectInput& in, CTrackBox& box)
{
    ReadOldBox(in, box, [](ProjectInput& i) { return i.le32(); });
}

void readTrackBox(ProjectInput& in, CTrackBox& box)
{
    box.x0 = in.le32();
    box.x1 = in.le32();
    box.y0 = in.le32();
    box.y1 = in.le32();
    box.link = in.le32();
    box.anchorX = in.le32();
    box.spare = in.le32();
}

void writeTrackBox(ProjectOutput& out, const CTrackBox& box)
{
    for (int32_t v : {box.x0, box.x1, box.y0, box.y1, box.link, box.anchorX, box.spare}) out.le32(v);
}

// ---- Whole files, public ------------------------------------------------------------------------

int32_t readProjectFile(const TCHAR* path, bool expectBackup, bool beginScore, const TCHAR* titleName)
{
    // Returns 0 when a score with tracks was installed and -1 otherwise. Nothing of the open score
    // is touched until the whole file has been parsed.
    if (!path || !path[0]) return -1;
    HandwritingHooks& hooks = TrackHandwritingHooks();
    // The read-ahead buffer need not be larger than the file.
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(File_PosixPathString(path), sizeError);
    // A 100000-byte file gets a buffer of 100000 bytes; smaller files get at least 4096 and larger
    // ones at most 32 MiB.
    const uint32_t buffer = sizeError ? kFileBuffer : static_cast<uint32_t>(std::clamp<uintmax_t>(size, 4096, kFileBuffer));
    std::FILE* file = File_Open(path, kFileOpenRead, true, buffer);
    if (!file) return -1;
    ShowProgress();
    const int64_t length = File_Length(file);
    const char* error = nullptr;
    auto table = std::make_unique<TrackTable>();
    ResetTrackTableForTests(*table);
    // Starts from the open score's settings, so what the file does not carry keeps its present
    // value.
    ProjectScoreSettings settings = ProjectScore;
    ReadContext context;
    TCHAR library[kFolderPathUnits];
    GetLibraryPath(library, nullptr);
    // Side data is staged in the library folder, so that is where the room is measured. A negative
    // answer means unknown and skips the check; otherwise a file of 1000000 bytes asks for
    // 1016384.
    const int64_t free = GetFreeDiskSpace(library[0] ? library : nullptr);
    if (length < 0) {
        error = "ER_XHZXHOpenError";
    } else if (free >= 0 && free < length + 16384) {
        error = "ER_XHdiscsptoolow";
    } else {
        ProjectInput in(file, length);
        error = ParseProject(in, expectBackup, context, *table, settings);
    }
    File_Close(file);
    const uint32_t count = table->trackCount;
    if (error) {
        ResetAllTracks(*table, true);   // only its own arrays: the side files on disc are the model's
        DropStagedSideFiles(context);
        reportFileMessage(path, error);
        endProgress();
        return -1;
    }
    // The file is whole: the score open before gives way to it.
    const std::u16string source = titleName ? titleName : path;
    // The order matters: the open score is closed, recognition gets time to come to rest, and then
    // the new score is begun. The first refusal stops the chain, and the parsed table and staged
    // files are thrown away.
    const bool taken = hooks.closeScore() && hooks.waitForRecognitionIdle(10000) &&
                       (!beginScore || hooks.beginScore(LastComponent(path).c_str(), path));
    if (!taken) {
        ResetAllTracks(*table, true);
        DropStagedSideFiles(context);
        endProgress();
        return -1;
    }
    // The score lock is taken before the model lock. Other code that needs both must keep this
    // order, or two threads can block each other.
    Mutex_Lock(&HandScoreLock, kMutexWaitForever);
    Mutex_Lock(&TrackModelLock, kMutexWaitForever);
    // Must come before the staged files are renamed: with false, the reset also covers the old
    // score's side files, which bear the same names as the new ones.
    ResetAllTracks(TrackModel, false);
    // The default track name belongs to the program, not the file, so it is carried into the new
    // table before that overwrites the model.
    std::copy(TrackModel.defaultTrackName, TrackModel.defaultTrackName + kTrackNameUnits, table->defaultTrackName);
    // A plain copy of the bytes hands the note, event and list pointers to TrackModel. The private
    // table is then dropped without a reset, since freeing its arrays would leave the model with
    // dangling pointers.
    std::memcpy(static_cast<void*>(&TrackModel), table.get(), sizeof(TrackTable));
    TrackModel.currentTrack = count > 0 ? 0 : -1;
    TrackModel.sharedStaffArray = 0;
    for (const StagedSideFile& f : context.sideFiles) {
        // The old file is removed first so that the rename finds the name free.
        File_Delete(f.final.c_str());
        File_Rename(f.staged.c_str(), f.final.c_str());
    }
    ProjectScore = settings;
    hooks.setTitle(WithoutExtension(LastComponent(source)).c_str());
    // A backup's path is not remembered as the project's.
    if (!context.backup) hooks.rememberProjectPath(source.c_str());
    if (context.version < 42) hooks.markAllBarsDirty();
    // Released in the reverse order of taking, before the handwriting layer's own steps, which
    // take the score lock themselves: no one holds the model's lock while waiting for the score's.
    Mutex_Unlock(&TrackModelLock);
    Mutex_Unlock(&HandScoreLock);
    hooks.afterLoad();
    hooks.typesetBarsAsInk();
    endProgress();
    // For a file without tracks, -1 comes back after the empty score has been installed.
    return count > 0 ? 0 : -1;
}

// Writes the model under its lock, so the tracks cannot change halfway through. Each early return
// before the tracks are written must release that lock itself.
bool writeProjectFile(const TCHAR* path, bool backupForm)
{
    if (!path || !path[0]) return false;
    Mutex_Lock(&TrackModelLock, kMutexWaitForever);
    const TrackTable& table = TrackModel;
    const uint32_t count = std::min(table.trackCount, kMaxTracks);
    int64_t estimate = 80 + 16384;
    for (uint32_t i = 0; i < count; ++i) {
        const CTrack& t = table.tracks[i];
        // A deliberately rough size per track: 2 value pairs and 100 notes on the first staff give
        // 49160 + 61600 + 320 = 111080 bytes.
        estimate += int64_t(t.valuePairCount) * 24580 + int64_t(t.staves[0].count) * 616 + 320;
        if (!(t.flags & kTrackNoSideFiles)) {
            const std::u16string side = LibraryFile(trackSideFileName(i, u"fw"));
            if (std::FILE* f = side.empty() || !File_Exists(side.c_str()) ? nullptr : File_Open(side.c_str(), kFileOpenRead, false, 0)) {
                estimate += std::max<int32_t>(File_Length(f), 0);
                File_Close(f);
            }
        }
    }
    std::u16string folder(path);
    const std::size_t slash = folder.find_last_of(u'/');
    // "/a/b.ext" is measured in "/a/", a bare file name in the current folder.
    folder = slash == std::u16string::npos ? u"." : folder.substr(0, slash + 1);
    const int64_t free = GetFreeDiskSpace(folder.c_str());
    if (free >= 0 && free < estimate) {
        // The message takes whole MiB and at least 1, so an estimate of 127544 bytes is shown as 1
        // and not 0.
        reportFileMessage(path, "ER_XHdiscsplowondrive2", static_cast<int>(std::max<int64_t>(estimate >> 20, 1)));
        Mutex_Unlock(&TrackModelLock);
        return false;
    }
    FileSave save;
    std::FILE* file = File_BeginSave(&save, path, true, kFileBuffer);
    if (!file) {
        Mutex_Unlock(&TrackModelLock);
        return false;
    }
    ProjectOutput out(file);
    out.string8(backupForm ? kBackupMagic : kProjectMagic);
    out.string8(kProductText);
    out.u8(kProjectVersion);
    if (backupForm) out.zeros(13);
    out.le32(static_cast<int32_t>(count));
    out.le32(kFormatFlags);
    // The short track list that ParseProject reads past: 16 zero bytes and the name for each
    // track.
    for (uint32_t i = 0; i < count; ++i) {
        out.f32(0);
        out.zeros(8);
        out.le32(0);
        out.line16(table.tracks[i].name);
    }
    for (uint32_t i = 0; i < count && !out.failed(); ++i) WriteTrackBody(out, table.tracks[i]);
    WriteScoreBlock(out, count, ProjectScore);
    // What follows touches only the file, so the model is free again before the save is finished
    // or cancelled.
    Mutex_Unlock(&TrackModelLock);
    if (out.failed()) {
        File_CancelSave(&save);
        return false;
    }
    // The save counts as done only when finishing it reports no error, which a null result means.
    return File_FinishSave(&save) == nullptr;
}

// Gives the open queue its way to OpenProjectDocument, which has no name outside this source.
void InstallProjectFileOpening() { OpenQueueServices().openProject = OpenProjectDocument; }
