/*
 * Builds the whole score as one XML text in memory and writes it to disk only when that text is
 * complete. BuildMusicXMLDocument indexes the score first, because the parts take their bar
 * lengths from the indexer's system records, then emits the header, the defaults, the part list
 * and one part for each staff from 1 up. Stream 0 supplies only the header texts. The part list
 * and the parts are tied together by Id and by the drum table, which both compute from the same
 * stream. A failed check throws, and the caller's string is assigned only on success.
 */
#include "export/MusicXMLExport.h"

#include "export/ExportWriteFailure.h"
#include "export/LookAheadReaders.h"
#include "export/MXMLWriter.h"
#include "export/ScoreIndexer.h"
#include "platform/Messages.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/InstrumentDictionary.h"
#include "score/ItemTests.h"
#include "score/PageData.h"
#include "score/PageDataFile.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <cerrno>
#include <cmath>
#include <vector>

namespace {

// One set serves the whole process and is replaced as a unit by each install. The two members
// called in this file are tested for null first.
MusicXMLExportHooks hooks;

// Widening character by character is enough because the text is plain ASCII; staff 3 gives P3. The
// part list and the parts both take their ids from here, which keeps them matching.
std::u16string Id(int staff)
{
    const std::string s = "P" + std::to_string(staff);
    return std::u16string(s.begin(), s.end());
}

// Titles and credits: the first text of each kind on the base stream's first page.
struct HeaderTexts {
    std::u16string title, composer, lyricist, copyright;
};

HeaderTexts CollectHeaderTexts()
{
    HeaderTexts h;
    bool seen[4] = {false, false, false, false};
    const uint8_t* data = StaveStreamTable.data[0];
    const int32_t length = StaveStreamTable.lengths[0];
    for (StreamWalk w(data, length, 0, 0); w.More(); w.Next()) {
        const uint8_t* item = w.Item();
        if (item[0] == PageBreakItem)
            break;
        if (ItemClass(item) != 7)
            continue;
        const int kind = TextKind(item);
        if (kind < 5 || kind > 8 || seen[kind - 5])
            continue;
        seen[kind - 5] = true;
        CNiffDescriptionTextGeneral text;
        text.ReadItemWithPosition(item, 0);
        std::u16string* target[4] = {&h.title, &h.composer, &h.lyricist, &h.copyright};
        *target[kind - 5] = text.Text();
    }
    return h;
}

// The chord items' own lengths agree with what the chord decoder reads.
void CheckChordLengths(int staff)
{
    if (StaffIsTab[staff])
        return;
    const uint8_t* data = StaveStreamTable.data[staff];
    for (StreamWalk w(data, StaveStreamTable.lengths[staff], 0, staff); w.More(); w.Next()) {
        const uint8_t* item = w.Item();
        if (ItemClass(item) != 4)
            continue;
        // Bits 2 to 5 of the second byte hold the length code and the top two bits the number of
        // dots. Code 5 with two dots gives 256 + 128 + 64 = 448 units of 1024. A code above 8
        // gives zero units, to which dots add nothing.
        const int code = (item[1] >> 2) & 15, dots = item[1] >> 6;
        int64_t units = code <= 8 ? 8 << code : 0;
        for (int d = 0, add = int(units); d < dots; ++d) {
            add /= 2;
            units += add;
        }
        CChordRecord chord;
        DecodeChordRecord(item, staff, chord);
        // A single mismatch ends the whole export, not just this part.
        CheckOrThrowExportError(CBeatCounter(units, 1024) == chord.duration);
    }
}

// The staff's bar lengths from start to end, as the indexer made them agree.
CTimeSigQueue StaffTimeSigs(const CQXReaderIndexer& indexer, int staff)
{
    CTimeSigQueue all;
    // Bars are joined in system order, so a position in the queue is a bar's position in the
    // piece. A system with no record for the staff adds nothing.
    for (int s = 0; s < indexer.SystemCount(); ++s)
        if (const CSystemRecord* r = indexer.FindSystem(s, staff))
            all.insert(all.end(), r->barTimeSigs.begin(), r->barTimeSigs.end());
    return all;
}

void WriteHeader(CMXMLWriter& xml)
{
    const HeaderTexts h = CollectHeaderTexts();
    xml.BeginElement(MXN(177));
    xml.WriteTextElement(MXN(179), h.title.c_str());
    xml.EndElement(MXN(177));
    xml.BeginElement(MXN(64));
    xml.WriteTextElement(MXN(35), h.composer.c_str(), MXN(34));
    xml.WriteTextElement(MXN(36), h.lyricist.c_str(), MXN(34));
    xml.WriteTextElement(MXN(123), h.copyright.c_str());
    xml.BeginElement(MXN(52));
    xml.WriteTextElement(MXN(137), MXN(91));
    xml.WriteTextElement(MXN(54), MXN(88));
    xml.EndElement(MXN(52));
    xml.WriteTextElement(MXN(140), MXN(125));
    xml.EndElement(MXN(64));
}

void WriteDefaults(CMXMLWriter& xml)
{
    xml.BeginElement(MXN(38));
    xml.BeginElement(MXN(124));
    // The 400 below is ten times the 40 that BuildMusicXMLDocument divides by the staff height for
    // tenthsPerUnit, so the two numbers have to change together.
    xml.WriteIntElement(MXN(85), ScoreStaffHeight);
    xml.WriteIntElement(MXN(153), 400);
    xml.EndElement(MXN(124));
    xml.BeginElement(MXN(100));
    // Fractions are cut off, not rounded: with a staff height of 80 the factor is 0.5, and a page
    // height of 2101 is written as 1050.
    xml.WriteIntElement(MXN(101), int64_t(std::trunc(ScorePageHeight * xml.tenthsPerUnit)));
    xml.WriteIntElement(MXN(102), int64_t(std::trunc(ScorePageWidth * xml.tenthsPerUnit)));
    xml.EndElement(MXN(100));
    xml.EndElement(MXN(38));
}

// Reads the staff's whole stream and leaves in map, for each of the 32 drum slots, the instrument
// number the XML refers to; a value below 1 means the slot gets no instrument. The used array is a
// second output that is not needed here.
void DrumTable(int staff, int32_t map[32])
{
    uint8_t used[32];
    CQXReaderDrumSoundEnumerator drums;
    drums.Reset({});
    drums.Start(StaveStreamTable.data[staff], staff);
    drums.EnumerateDrumSounds(used, map);
}

void WritePartList(CMXMLWriter& xml)
{
    // Carried from staff to staff, since GetPartInstrumentInfo hands out a channel and moves the
    // counter on.
    int32_t channels = 1;
    xml.BeginElement(MXN(111));
    for (int n = 1; n < ScoreStaffCount(); ++n) {
        const std::u16string id = Id(n);
        xml.BeginElementWithValue(MXN(129), id.c_str());
        const PartInstrumentInfo info = GetPartInstrumentInfo(n, &channels);
        // Filled only for a percussion staff, and read only in the percussion branch below.
        int32_t map[32];
        if (info.percussion)
            DrumTable(n, map);
        xml.WriteTextElement(MXN(112), info.name.c_str());
        xml.WriteTextElement(MXN(106), info.abbreviation.c_str());
        const std::u16string prefix = id + u"-I";
        if (!info.percussion) {
            // Elements whose opening carries a number or an id are opened under one MXN index and
            // closed under another, here 127 with 126 and 82 with 81. The indexes must be changed
            // as pairs.
            xml.BeginElementWithNumber(MXN(127), 1, prefix.c_str());
            xml.WriteTextElement(MXN(67), info.name.c_str());
            xml.EndElement(MXN(126));
            xml.BeginElementWithNumber(MXN(82), 1, prefix.c_str());
            xml.WriteIntElement(MXN(80), info.channel);
            xml.WriteIntElement(MXN(83), info.program);
            xml.EndElement(MXN(81));
        } else {
            // The slots are walked twice so that every instrument of the part is declared before
            // the first block with channel and program. Both loops must skip the same slots, or
            // the ids would not pair up.
            for (int k = 0; k < 32; ++k) {
                if (map[k] < 1)
                    continue;
                const int key = info.drumKeys[k];
                xml.BeginElementWithNumber(MXN(127), map[k], prefix.c_str());
                // Keys 35 to 81 have a name of their own in the table, key 38 at index 291; any
                // other key takes the staff's name.
                xml.WriteTextElement(MXN(67), key >= 35 && key <= 81 ? MXN(key + 253) : info.name.c_str());
                xml.EndElement(MXN(126));
            }
            for (int k = 0; k < 32; ++k) {
                if (map[k] < 1)
                    continue;
                xml.BeginElementWithNumber(MXN(82), map[k], prefix.c_str());
                xml.WriteIntElement(MXN(80), 10);
                xml.WriteIntElement(MXN(83), 1);
                // Written one higher than the stored key and held to 128: key 38 becomes 39, and
                // 127 or more becomes 128.
                xml.WriteIntElement(MXN(84), std::min(int(info.drumKeys[k]) + 1, 128));
                xml.EndElement(MXN(81));
            }
        }
        xml.EndElement(MXN(128));
    }
    xml.EndElement(MXN(111));
}

void WritePart(CMXMLWriter& xml, const CQXReaderIndexer& indexer, int n)
{
    xml.ResetForPart();
    xml.BeginElementWithValue(MXN(110), Id(n).c_str());
    // No counter is passed, because the channels were already given out in the part list.
    const PartInstrumentInfo info = GetPartInstrumentInfo(n, nullptr);
    // Lyric state from the previous staff must not run on into this part.
    xml.lyricStates[0] = xml.lyricStates[1] = xml.lyricStates[2] = xml.lyricStates[3] = 0;
    CheckChordLengths(n);
    CQXReaderDivisionsCalculator divisions;
    divisions.Reset(StaffTimeSigs(indexer, n));
    divisions.Start(StaveStreamTable.data[n], n);
    // The stream is read once just for this value, because SetPartInfo needs it before WriteStaff
    // produces the first bar.
    const int32_t d = divisions.CalculateDivisions();
    xml.SetPartInfo(d, n, 1, info.transposition);
    int32_t map[32];
    // Marks every slot as unused, so a pitched staff also hands the writer a defined table.
    std::fill(std::begin(map), std::end(map), -1);
    if (info.percussion)
        DrumTable(n, map);
    xml.SetDrumTable(map, info.percussion);
    xml.WriteStaff(indexer);
    xml.EndElement(MXN(105));
}

} // namespace

void InstallMusicXMLExportHooks(const MusicXMLExportHooks& h) { hooks = h; }
const MusicXMLExportHooks& InstalledMusicXMLExportHooks() { return hooks; }

// Looks the staff's name up for program, transposition and drum keys, then lets the kind of staff
// override the result. A staff number out of range keeps an empty name and is treated as a
// five-line staff without tablature.
PartInstrumentInfo GetPartInstrumentInfo(int staff, int32_t* channelCounter)
{
    PartInstrumentInfo info;
    const bool valid = staff >= 0 && staff < PageStaffEntries;
    if (valid)
        info.name = OutputPageData.staffNames[staff];
    const TCHAR* abbreviation = hooks.partAbbreviation ? hooks.partAbbreviation(staff)
                                                       : MakeShortInstrumentName(info.name.c_str());
    // The pointer may be null, from which a string cannot be assigned.
    info.abbreviation = abbreviation ? abbreviation : u"";
    int8_t transposition = 0;
    info.program = LookupInstrument(info.name.c_str(), &transposition, staff, info.drumKeys, nullptr, nullptr);
    info.transposition = transposition;
    const bool tab = valid && StaffIsTab[staff];
    const int lines = valid ? StaffLineCount[staff] : 5;
    // A lookup result of 1000 or more, or fewer than four lines, makes a staff without tablature
    // percussion. It returns before the counter is touched and so uses up no channel.
    if (!tab && (info.program >= 1000 || lines < 4)) {
        info.percussion = true;
        info.program = 1;
        info.channel = 10;
        return info;
    }
    // A tablature staff is never turned into percussion; the same test only replaces its program.
    // With program 1000, four lines give 33 and six lines give 26.
    if (tab && (info.program >= 1000 || lines < 4))
        info.program = lines == 4 ? 33 : 26;
    // A TAB note is written at the pitch its string and fret sound: no transposition on top.
    if (tab)
        info.transposition = 0;
    if (channelCounter) {
        // At 9 the staff gets channel 9 and the counter jumps to 11, which keeps 10 for
        // percussion. From 16 on the staff gets 16 while the counter goes on rising.
        info.channel = *channelCounter <= 15 ? *channelCounter : 16;
        *channelCounter += *channelCounter == 9 ? 2 : 1;
    }
    return info;
}

bool BuildMusicXMLDocument(std::string& document, const TCHAR* path)
{
    CMXMLWriter xml;
    try {
        CQXReaderIndexer indexer;
        indexer.Index();
        // Must be set before WriteDefaults, which scales the page size by it. A staff height of
        // zero falls back to 1 instead of dividing by zero.
        xml.tenthsPerUnit = ScoreStaffHeight > 0 ? 40.0 / ScoreStaffHeight : 1.0;
        xml.WriteRaw(MXN(180), MXN(1));
        xml.WriteRaw(MXN(45), MXN(1));
        xml.BeginElementWithValue(MXN(131), u"2.0");
        WriteHeader(xml);
        WriteDefaults(xml);
        WritePartList(xml);
        for (int n = 1; n < ScoreStaffCount(); ++n)
            WritePart(xml, indexer, n);
        xml.EndElement(MXN(130));
    } catch (const CNiffWriterError&) {
        if (path)
            reportFileMessage(path, "ER_exportmxml");
        else
            reportMessage(nullptr, "ER_exportmxml");
        return false;
    }
    document = xml.Document();
    return true;
}

bool ExportMusicXML(const TCHAR* path)
{
    if (!path || !*path)
        return false;
    if (hooks.findRhythmErrorBars && !hooks.findRhythmErrorBars())
        return false;
    // Reached only when the user has agreed to go on, and placed ahead of the build, which reads
    // staff names from OutputPageData.
    SavePageData(false, true, nullptr);
    std::string document;
    if (!BuildMusicXMLDocument(document, path))
        return false;
    const std::vector<uint8_t> bytes(document.begin(), document.end());
    // Cleared so that an older error cannot be reported for this write; if the write fails without
    // setting it, EIO is reported.
    errno = 0;
    if (!WriteFileSafely(path, bytes, 0)) {
        ReportWriteFailure(path, errno ? errno : EIO);
        return false;
    }
    // An export is a copy: the score's document, its title and its saved state stay as they were.
    return true;
}
