#include "handwriting/HandwritingConversion.h"

#include "handwriting/HandwritingTypesetView.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "pages/OutputHousekeeping.h"
#include "platform/ShellBridges.h"
#include "platform/Tasks.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/PageData.h"
#include "score/PageMargins.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"
#include "score/VoiceColumns.h"
#include "tracks/EventPlacement.h"
#include "tracks/ScoreFromTracks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

std::atomic<bool> scoreMadeFromHandwriting{false};

// A bar of the recognised notation carries a fitted time signature (its whole-bar rests are fitted
// to it, and the signature is restated at the next bar).
constexpr uint8_t kBarFittedTimeSignature = 0x10;
constexpr uint8_t kCodaGapStyle = 5;
constexpr int32_t kWholeBar = 1024;
constexpr int32_t kFillerStopUnits = 8;

uint32_t countPartRecords(int32_t part, int32_t staff, uint32_t* sideTotal)
{
    if (sideTotal)
        *sideTotal = 0;
    const CTrack* track = partAt(part);
    if (!track || staff < 0 || staff > 1)
        return 0;
    MutexGuard lock(HandScoreLock);
    uint32_t records = 0;
    for (const CInkBar* b = track->firstBar; b; b = b->next) {
        if (b->staffNotes[staff].notes)
            records += b->staffNotes[staff].count;
        if (sideTotal && b->notationBlock.bytes)
            *sideTotal += b->notationBlock.length;
    }
    return records;
}

void choosePageSize(bool* portrait, float size[2])
{
    int32_t staves = 0;
    for (int32_t p = 0; p < inkPartCount(); ++p)
        staves += TrackModel.tracks[p].staffCount;
    *portrait = true;
    if (staves <= 12) {
        size[0] = 8.27f, size[1] = 11.69f;
    } else {
        size[0] = 11.69f, size[1] = 16.54f;
    }
}

void setPageSize(PageData& page, bool portrait, const float size[2])
{
    const int32_t w = static_cast<int32_t>(size[0] * 254), h = static_cast<int32_t>(size[1] * 254);
    page.pageWidth = portrait ? w : h;
    page.pageHeight = portrait ? h : w;
    page.resolution = 300;
}

int32_t inkBarLineCode(const InkBarlinePayload* symbol, const CInkBar* bar)
{
    if (!symbol)
        return '0';
    switch (symbol->kind) {
    case 2: return '6';
    case 3: return '0';
    case 4: return '7';
    case 5: return '9';
    default: break;
    }
    switch (symbol->repeat) {
    case 1: return '3';
    case 2: return '2';
    case 3: return '4';
    default: break;
    }
    if (symbol->ending == 2 && bar) {
        // The first of two endings: it opens the repeat that a later second ending closes.
        for (const CInkBar* b = bar->next; b; b = b->next) {
            const InkBarlinePayload* later = findBarlineSymbol(b);
            if (!later)
                continue;
            if (later->repeat || later->kind)
                break;
            if (later->ending == 2)
                return '3';
        }
    }
    return '0';
}

namespace {

struct PendingSignature {
    int16_t numerator = 0, denominator = 0;
};

// The state of one part's walk through its bars.
struct PartWalk {
    int32_t part = 0;
    CTrack* track = nullptr;
    HandwritingConversionWork* work = nullptr;
    PendingSignature pending[2];
    int32_t emptyBars[2][4] = {};
    int32_t skippedBars[2][4] = {};
    float sequence[2] = {};
    // The bars up to the last one with music in this part, counted as the bar numbers count.
    int32_t musicEnd = 0;
    // The running bar of one staff.
    int32_t L = kWholeBar, G = kWholeBar, numerator = 4, denominatorCode = 5;
    int32_t filled[4] = {};
    bool used[4] = {};
    const CInkBar* bar = nullptr;

    int32_t barCount() const { return static_cast<int32_t>(track->valuePairCount); }

    static void ForgetEvent(CTrackEvent& e)
    {
        e.items = nullptr, e.itemsLength = 0;
        e.boxes = nullptr, e.boxCount = 0;
    }

    // The copy's event given buffers of its own: the signature waiting for this staff in front, the
    // spanners and time signatures among its items read, the ink's boxes left behind.
    void Entry(CTrackNote& record, CTrackEvent& e, bool listEntry, int32_t staff)
    {
        e.barIndex = barCount();
        const uint8_t* source = e.items && e.itemsLength ? e.items : nullptr;
        uint32_t length = source ? e.itemsLength : 0;
        const CTrackBox* boxes = e.boxes && e.boxCount ? e.boxes : nullptr;
        const uint32_t boxCount = boxes ? e.boxCount : 0;
        PendingSignature& waiting = pending[staff];
        const uint32_t inserted = waiting.numerator ? 2 : 0;
        uint8_t* own = nullptr;
        if (length + inserted > 0) {
            own = static_cast<uint8_t*>(std::malloc(length + inserted));
            if (own) {
                if (inserted) {
                    int32_t log2 = 0;
                    while ((1 << (log2 + 1)) <= waiting.denominator && log2 < 7)
                        ++log2;
                    own[0] = static_cast<uint8_t>(waiting.numerator * 8 + 3);
                    own[1] = static_cast<uint8_t>((7 - log2) + 8);
                }
                if (length)
                    std::memcpy(own + inserted, source, length);
                length += inserted;
            } else {
                length = 0;
            }
        }
        waiting = PendingSignature{};
        e.items = own;
        e.itemsLength = own ? length : 0;
        e.boxes = nullptr;
        e.boxCount = 0;
        if (own)
            WalkItems(record, own, length, boxes, boxCount, staff);
        if (listEntry && (bar->barFlags & kBarFittedTimeSignature) && e.barCount != 0) {
            CTrackEvent fit{};
            const int32_t d = ChooseGapRest(fit, G - L, L, numerator, denominatorCode);
            e.durationExponent = fit.durationExponent;
            e.dots = fit.dots;
            if (record.voice < 4)
                filled[record.voice] = d;
            e.stemByte = record.voice != 0;
        }
    }

    void WalkItems(const CTrackNote& record, const uint8_t* items, uint32_t length, const CTrackBox* boxes,
                   uint32_t boxCount, int32_t staff)
    {
        const int32_t row = staffRowOfPart(part);
        const int32_t unit = staffRowUnit(row);
        const int32_t mid = staffMidY(staff, row);
        uint32_t at = record.extraEventCount == -1 ? 1 : 0, box = 0;
        while (at < length && box < boxCount && work->marks.size() < kMaxSpannerMarks) {
            const uint8_t* item = items + at;
            const int32_t itemLength = GetStreamItemLength(item);
            if (itemLength <= 0 || at + static_cast<uint32_t>(itemLength) > length)
                break;
            const int32_t cls = item[0] & 7;
            if (cls == 6 && ((item[0] >> 3) & 15) == 1 && unit > 0) {
                SpannerMark m;
                m.items = items;
                m.offset = static_cast<int32_t>(at);
                m.y[0] = static_cast<float>((boxes[box].y0 - mid) * 25.4 / unit);
                m.y[1] = static_cast<float>((boxes[box].y1 - mid) * 25.4 / unit);
                work->marks.push_back(m);
            } else if (cls == 3 && itemLength >= 2) {
                const int32_t num = item[0] >> 3;
                const uint8_t b = item[1];
                if (b & 0x80) {
                    if (b & 0x40)
                        std::fill(filled, filled + 4, (num << (b & 7)) << 3);
                } else {
                    L = (num << (b & 7)) << 3;
                    if (!(b & 8)) {
                        numerator = num;
                        denominatorCode = b & 7;
                        G = L;
                    }
                }
            }
            if (!(cls == 0 && (item[0] & 0x80)))
                ++box;
            at += static_cast<uint32_t>(itemLength);
        }
    }

    static void InsertMultiBarRest(CTrackNote& record, int32_t bars, int32_t barIndex)
    {
        for (int32_t k = record.extraEventCount; k > 0; --k)
            record.extraEvents[k] = record.extraEvents[k - 1];
        CTrackEvent& rest = record.extraEvents[0];
        rest = CTrackEvent{};
        rest.durationExponent = 7;
        rest.barIndex = barIndex;
        rest.barCount = bars;
        rest.stemByte = 2;
        rest.tupletNormal = rest.tupletActual = 1;
        ++record.extraEventCount;
    }

    // A record that only carries items (the time signature a bar's reading puts into a bar with no
    // music) takes no time: the voice stays unused in its bar, so that the bar counts as empty and
    // gets its rest. Counted as used, the bar was left without one and played no time at all, and
    // everything after it came a bar early.
    static bool CarriesItemsOnly(const CTrackNote& r)
    {
        if (r.extraEventCount == -1 || (r.mainEventCount > 0 && EventLength(r.mainEvents, false) != 0) ||
            (r.mainEventCount > 0 && r.mainEvents.barCount != 0))
            return false;
        for (int32_t k = 0; k < std::min<int32_t>(r.extraEventCount, kMaxExtraEvents); ++k)
            if (EventLength(r.extraEvents[k], false) != 0 || r.extraEvents[k].barCount != 0)
                return false;
        return true;
    }

    // Where the voice's own events of this bar end, as the layout counts them; 0 when one of them
    // is a whole-bar or multi-bar rest (those take the bar, whatever they are written as).
    static int32_t VoiceEnd(const CTrackNote* records, uint32_t count, int32_t voice)
    {
        int32_t end = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const CTrackNote& n = records[i];
            if ((n.voice & 3) != voice || n.extraEventCount == -1 || (n.noteFlags & kSmallNoteFlag))
                continue;
            for (int32_t k = 0; k < std::min<int32_t>(n.extraEventCount, kMaxExtraEvents); ++k) {
                if (n.extraEvents[k].barCount != 0)
                    return 0;
                end += EventLength(n.extraEvents[k], false);
            }
            if (n.mainEventCount > 0) {
                if (n.mainEvents.barCount != 0)
                    return 0;
                end += EventLength(n.mainEvents, false);
            }
        }
        return end;
    }

    // Filler rests up to the bar's length for a voice that stopped short; false when the staff takes
    // no more records.
    bool Fill(int32_t staff, int32_t voice)
    {
        int32_t& f = filled[voice];
        int32_t record = -1;
        while (f < L && L - f >= kFillerStopUnits) {
            CTrackStaff& slot = track->staves[staff];
            if (record < 0 || slot.notes[record].extraEventCount >= static_cast<int32_t>(kMaxExtraEvents)) {
                if (!appendTrackNote(TrackModel, static_cast<uint32_t>(part), static_cast<uint32_t>(staff)))
                    return false;
                record = static_cast<int32_t>(track->staves[staff].count - 1);
                CTrackNote& n = track->staves[staff].notes[record];
                n.staff = static_cast<uint8_t>(staff);
                n.voice = static_cast<uint8_t>(voice);
                n.b3 = -1.0f;
                n.mainEventCount = 0;
                n.extraEventCount = 0;
            }
            CTrackNote& n = track->staves[staff].notes[record];
            CTrackEvent rest{};
            const int32_t d = ChooseGapRest(rest, G + f, std::max(0, L - f), numerator, denominatorCode);
            if (d <= 0)
                break;
            rest.barIndex = barCount();
            rest.barCount = 0;
            rest.stemByte = voice != 0;
            rest.tupletNormal = rest.tupletActual = 1;
            rest.tupletPosition = 1;
            rest.tupletUnitExponent = 0;
            n.extraEvents[n.extraEventCount++] = rest;
            f += d;
        }
        return true;
    }

    bool Staff(int32_t s, const InkBarlinePayload* barline)
    {
        std::fill(used, used + 4, false);
        std::fill(filled, filled + 4, 0);
        L = G = kWholeBar;
        numerator = 4;
        denominatorCode = 5;
        const CInkStaffNotes& source = bar->staffNotes[s];
        const uint32_t incoming = source.notes ? source.count : 0;
        CTrackStaff& slot = track->staves[s];
        if (slot.count + incoming > slot.capacity) {
            const uint32_t capacity = slot.count + incoming + kSpareStaffRecords;
            auto* grown = static_cast<CTrackNote*>(std::realloc(slot.notes, sizeof(CTrackNote) * capacity));
            if (!grown)
                return false;
            slot.notes = grown;
            slot.capacity = capacity;
        }
        if (incoming)
            std::memcpy(static_cast<void*>(slot.notes + slot.count), source.notes, sizeof(CTrackNote) * incoming);
        const bool codaGap = barline && barline->kind == kCodaGapStyle;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < incoming; ++i) {
            CTrackNote& r = slot.notes[slot.count + kept];
            if (r.extraEventCount != -1)
                sequence[s] += 1;
            r.b3 = sequence[s];
            const int32_t list = r.extraEventCount;
            for (int32_t k = 0; k < static_cast<int32_t>(kMaxExtraEvents); ++k) {
                if (k < list)
                    Entry(r, r.extraEvents[k], true, s);
                else
                    ForgetEvent(r.extraEvents[k]);
            }
            if (r.mainEventCount > 0)
                Entry(r, r.mainEvents, false, s);
            else
                ForgetEvent(r.mainEvents);
            if (r.mainEventCount == 0 && r.extraEventCount == 0) {
                // Nothing to place: the records behind it move down, and it takes no number.
                sequence[s] -= 1;
                for (uint32_t j = slot.count + kept; j + 1 < slot.count + incoming - (i - kept); ++j)
                    slot.notes[j] = slot.notes[j + 1];
                continue;
            }
            const uint8_t v = r.voice & 3;
            if (!used[v] && !codaGap && !CarriesItemsOnly(r)) {
                used[v] = true;
                const int32_t e = emptyBars[s][v];
                if (e != 0 && r.extraEventCount >= 0 && r.extraEventCount <= 7)
                    InsertMultiBarRest(r, e, std::max(0, barCount() - e - skippedBars[s][v]));
            }
            ++kept;
        }
        // The measured length is the bar's content rounded down (to whole units of its signature,
        // and a tuplet's notes count in whole units): a voice that reaches past it is filled from
        // its own end, so that its rests never run past the bar. A bar whose reading left no
        // measure of its content (most bars: only a part's first bar of music is measured) is
        // filled from where each of its voices ends: a half note alone in a bar of four quarters
        // was left without its half rest.
        for (int32_t v = 0; v < 4; ++v)
            if ((filled[v] > 0 && filled[v] < L) || (used[v] && filled[v] == 0))
                filled[v] = std::max(filled[v], VoiceEnd(slot.notes + slot.count, kept, v));
        if (std::any_of(used, used + 4, [](bool u) { return u; }))
            musicEnd = std::max(musicEnd, barCount() + 1);
        slot.count += kept;
        G = G - L;
        for (int32_t v = 0; v < 4; ++v)
            if (filled[v] > 0 && filled[v] < L && !Fill(s, v))
                return false;
        // The header bar holds the part header only: left without notation it is no bar of rest
        // (counted, it put a whole-bar rest into the first bar of music beside its own notes).
        for (int32_t v = 0; v < 4 && bar->prev; ++v) {
            int32_t& empty = emptyBars[s][v];
            int32_t& skipped = skippedBars[s][v];
            if (used[v]) {
                empty = skipped = 0;
            } else if (barline && barline->kind == kCodaGapStyle) {
                ++skipped;
            } else {
                ++empty;
                skipped = 0;
            }
        }
        return true;
    }

    // The main voice of a staff that rests from some bar to the end of the part has no next note
    // to carry its multi-bar rest: it gets one of its own, up to the score's last bar of music
    // (without it, a staff that holds no music, or stops before the others, showed empty bars).
    bool RestToTheEnd(int32_t staff, int32_t scoreEnd)
    {
        const int32_t e = emptyBars[staff][0];
        if (e <= 0)
            return true;
        const int32_t first = std::max(0, barCount() - e - skippedBars[staff][0]);
        const int32_t bars = std::min(e, scoreEnd - first);
        if (bars <= 0)
            return true;
        if (!appendTrackNote(TrackModel, static_cast<uint32_t>(part), static_cast<uint32_t>(staff)))
            return false;
        CTrackNote& n = track->staves[staff].notes[track->staves[staff].count - 1];
        n.staff = static_cast<uint8_t>(staff);
        n.voice = 0;
        n.b3 = -1.0f;
        n.mainEventCount = 0;
        n.extraEventCount = 0;
        InsertMultiBarRest(n, bars, first);
        return true;
    }

    bool Bars(int32_t& codeIndex)
    {
        for (CInkBar* b = track->firstBar; b; b = b->next) {
            bar = b;
            InkBarlinePayload* barline = findBarlineSymbol(b);
            const uint32_t staves = std::min<uint32_t>({b->staffCount, track->staffCount, 2});
            for (uint32_t s = 0; s < staves; ++s)
                if (!Staff(static_cast<int32_t>(s), barline))
                    return false;
            if (b->prev) {
                if (track->valuePairCount < kMaxValuePairs) {
                    const float before = track->valuePairCount ? track->valuePairFloat[track->valuePairCount - 1] : 0.0f;
                    track->valuePairFloat[track->valuePairCount] = before + static_cast<float>(b->width);
                    ++track->valuePairCount;
                }
                if (barline && barline->kind == 0 && barline->repeat == 0 && barline->ending == 0 && b->next) {
                    const InkBarlinePayload* next = findBarlineSymbol(b->next);
                    if (next && next->kind == kCodaGapStyle)
                        barline->kind = 2;   // the bar before a coda gap ends with a double line
                }
                if (codeIndex < kConversionBarLineSlots)
                    work->barLineCodes[static_cast<size_t>(codeIndex++)] = inkBarLineCode(barline, b);
            }
            if (b->notationBlock.bytes && b->notationBlock.length)
                work->sideData.insert(work->sideData.end(), b->notationBlock.bytes,
                                      b->notationBlock.bytes + b->notationBlock.length);
            if (b->barFlags & kBarFittedTimeSignature) {
                CInkBar* at = b;
                int32_t num = 4, den = 4;
                getTimeSignatureAtBar(&at, nullptr, &num, &den, nullptr);
                pending[0] = PendingSignature{static_cast<int16_t>(num), static_cast<int16_t>(den)};
                pending[1] = pending[0];
            }
        }
        return true;
    }
};

}   // namespace

bool fillTracksFromHandwriting(HandwritingConversionWork& work)
{
    scoreMadeFromHandwriting = true;
    work.marks.reserve(kMaxSpannerMarks);
    uint32_t side = 0;
    for (int32_t p = 0; p < inkPartCount(); ++p) {
        uint32_t partSide = 0;
        countPartRecords(p, 0, &partSide);
        side += partSide;
    }
    work.sideData.reserve(side);
    const uint8_t shared = TrackModel.sharedStaffArray;
    TrackModel.sharedStaffArray = 0;   // each staff of a part keeps its own array here
    struct RestoreShared {
        uint8_t value;
        ~RestoreShared() { TrackModel.sharedStaffArray = value; }
    } restore{shared};
    std::vector<PartWalk> walks;
    walks.reserve(static_cast<size_t>(std::max(0, inkPartCount())));
    for (int32_t p = 0; p < inkPartCount(); ++p) {
        CTrack& track = TrackModel.tracks[p];
        if (!track.firstBar)
            continue;
        clearTrackNotes(track);
        track.valuePairCount = 0;
        for (uint32_t s = 0; s < std::min<uint32_t>(track.staffCount, 2); ++s) {
            CTrackStaff& slot = track.staves[s];
            slot.count = 0;
            const uint32_t n = countPartRecords(p, static_cast<int32_t>(s), nullptr);
            if (n == 0)
                continue;
            slot.notes = static_cast<CTrackNote*>(std::calloc(n + kSpareStaffRecords, sizeof(CTrackNote)));
            if (!slot.notes) {
                slot.capacity = 0;
                endProgress();
                CurrentScorePage = 0;
                return false;
            }
            slot.capacity = n + kSpareStaffRecords;
        }
        MutexGuard lock(HandScoreLock);
        PartWalk walk;
        walk.part = p;
        walk.track = &track;
        walk.work = &work;
        int32_t codeIndex = 0;   // each part writes the codes from the start: the last one decides
        if (!walk.Bars(codeIndex)) {
            endProgress();
            CurrentScorePage = 0;
            return false;
        }
        work.lineCounts[p] = staffLineCount(0, staffRowOfPart(p));
        std::char_traits<TCHAR>::copy(work.names[p], track.name, kTrackNameUnits - 1);
        work.names[p][kTrackNameUnits - 1] = 0;
        walks.push_back(walk);
    }
    // Where the score's music ends is known once every part is walked.
    int32_t scoreEnd = 0;
    for (const PartWalk& walk : walks)
        scoreEnd = std::max(scoreEnd, walk.musicEnd);
    MutexGuard lock(HandScoreLock);
    for (PartWalk& walk : walks)
        for (uint32_t s = 0; s < std::min<uint32_t>(walk.track->staffCount, 2); ++s)
            if (!walk.RestToTheEnd(static_cast<int32_t>(s), scoreEnd)) {
                endProgress();
                CurrentScorePage = 0;
                return false;
            }
    return true;
}

bool convertToMainScore()
{
    // Only an empty score or one made from handwriting goes without asking.
    if (ScorePageCount > 0 && !scoreMadeFromHandwriting) {
        if (!DiscardScore("MGS_XHunsavedl", false, true))
            return false;
    } else if (ScorePageCount > 0) {
        SetScoreModified(true);   // through the title too: its changed mark would stay behind
    }
    HandwritingConversionWork work;
    if (!fillTracksFromHandwriting(work))
        return false;
    bool portrait = true;
    float size[2];
    choosePageSize(&portrait, size);
    PageData page;
    setPageSize(page, portrait, size);
    LayoutStaffAttributes attributes;
    attributes.lineCounts = work.lineCounts;
    attributes.tablature = work.tablature;
    attributes.attributes = work.attributes;
    attributes.names = work.names;
    LayoutPageSetup setup;
    setup.items = work.sideData.empty() ? nullptr : work.sideData.data();
    setup.length = static_cast<int32_t>(work.sideData.size());
    setup.width = page.pageWidth;
    setup.height = page.pageHeight;
    setup.top = StandardPageMargins.top + 300;
    setup.bottom = StandardPageMargins.bottom;
    makeScoreFromTracks(1, size, portrait, &attributes, work.barLineCodes.data(), &setup, &work.marks, true);
    if (ScorePageCount <= 0)
        return false;
    for (int32_t p = ScorePageCount; p >= 1; --p) {
        SetCurrentPage(p, 0, 0, nullptr);
        RefitNoteGroupsOnPage(false);
    }
    // The main score made here holds nothing that the handwriting score does not keep: it is no
    // unsaved work (playing or saving the handwriting score left it changed, and opening another
    // handwriting score then asked to save a main score the user had never seen). The output
    // window's title loses its changed mark with it (the flag SetScoreModified takes is "saved").
    SetScoreModified(true);
    return true;
}

bool writeScoreFromHandwriting(const TCHAR* path)
{
    if (!prepareMainScoreForExport())
        return false;
    return WriteScoreFile(path, true, 0, false, false, true);
}
